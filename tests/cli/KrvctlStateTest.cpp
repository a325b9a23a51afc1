// Where krvctl keeps the simulated board and how it guards it: a folder of
// the user's own when there is no runtime folder, refusals of folders and
// lock files that someone else could have put there, a lock wait that Ctrl-C
// and SIGTERM end, and writes that nothing planted beside the state can block.
// krvctl runs as its own process with XDG_RUNTIME_DIR unset and TMPDIR set
// to a folder of the test's own; the file helpers are tested in-process.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "KrvctlRunner.h"
#include "platform/StateFolder.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using krvtest::KrvctlRunner;
using krvtest::lines;
using krvtest::readText;

// Far beyond any honest wait on a loaded machine; a run still going then is stuck.
constexpr auto RUN_TIMEOUT = std::chrono::seconds(60);
constexpr uid_t OTHER_USER = 65534;   // nobody

struct RunResult {
    int exitCode = -1;   // -1: killed by a signal; -2: still running at the timeout, then killed
    std::string out;
    std::string err;
};

fs::path madeFolder(const char* pattern) {
    std::string name = (fs::temp_directory_path() / pattern).string();
    if (!::mkdtemp(name.data())) return {};
    return fs::canonical(name);
}

std::set<std::string> entries(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) names.insert(entry.path().filename().string());
    return names;
}

bool isRoot() { return ::geteuid() == 0; }

class KrvctlState : public ::testing::Test {
protected:
    fs::path temporary = madeFolder("krvctl-state-tmp-XXXXXX");   // the runs' TMPDIR
    fs::path outputs = madeFolder("krvctl-state-out-XXXXXX");
    fs::path privateFolder = temporary / ("krv610h38-configurator-" + std::to_string(::geteuid()));
    fs::path stateFile = privateFolder / "simulated-board.state";
    fs::path lockFile = privateFolder / "simulated-board.state.lock";
    // XDG_RUNTIME_DIR of the runs; unset while empty.
    std::string runtimeFolder;

    void SetUp() override {
        ASSERT_FALSE(temporary.empty());
        ASSERT_FALSE(outputs.empty());
    }

    void TearDown() override {
        std::error_code ec;
        fs::remove_all(temporary, ec);
        fs::remove_all(outputs, ec);
    }

    pid_t start(const std::vector<std::string>& args) {
        static int sequence = 0;
        const std::string tag = std::to_string(++sequence);
        const fs::path out = outputs / ("out" + tag), err = outputs / ("err" + tag);
        const pid_t pid = ::fork();
        if (pid != 0) {
            runs[pid] = {out, err};
            return pid;
        }
        // The test process has no other thread while it forks.
        if (runtimeFolder.empty())
            ::unsetenv("XDG_RUNTIME_DIR");
        else
            ::setenv("XDG_RUNTIME_DIR", runtimeFolder.c_str(), 1);
        ::setenv("TMPDIR", temporary.c_str(), 1);
        const int in = ::open("/dev/null", O_RDONLY);
        const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || outFd < 0 || errFd < 0 || ::chdir(outputs.c_str()) != 0) ::_exit(126);
        ::dup2(in, 0);
        ::dup2(outFd, 1);
        ::dup2(errFd, 2);
        const std::string program = KrvctlRunner::program();
        std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>("--simulate")};
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }

    // Without reaping it, so that finish() still gets its exit status.
    static bool running(pid_t pid) {
        siginfo_t info{};
        return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
    }

    RunResult finish(pid_t pid) {
        RunResult result;
        result.exitCode = KrvctlRunner::waitWithin(pid, RUN_TIMEOUT);
        result.out = readText(runs[pid].first);
        result.err = readText(runs[pid].second);
        return result;
    }

    RunResult run(const std::vector<std::string>& args) { return finish(start(args)); }

    std::string ok(const std::vector<std::string>& args) {
        const RunResult result = run(args);
        EXPECT_EQ(result.exitCode, 0) << testing::PrintToString(args) << ": " << result.err;
        return result.out;
    }

    // Waits until krvctl has the file open: then it is at, or about to be
    // at, the wait for its lock. Before its exec the child still has the
    // test's own descriptors, so krvctl must be running first.
    static bool waitUntilOpen(pid_t pid, const fs::path& file) {
        const auto end = std::chrono::steady_clock::now() + RUN_TIMEOUT;
        const fs::path process = "/proc/" + std::to_string(pid);
        const fs::path program = fs::canonical(KrvctlRunner::program());
        while (std::chrono::steady_clock::now() < end) {
            std::error_code ec;
            if (fs::read_symlink(process / "exe", ec) != program) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            for (const auto& entry : fs::directory_iterator(process / "fd", ec)) {
                std::error_code linkError;
                if (fs::read_symlink(entry.path(), linkError) == file) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

private:
    std::map<pid_t, std::pair<fs::path, fs::path>> runs;
};

void expectOneLineRefusal(const RunResult& result, const std::string& containing, const std::string& name) {
    EXPECT_EQ(result.exitCode, 1) << name << ": " << result.err;
    EXPECT_EQ(lines(result.err).size(), 1u) << name << ": " << result.err;
    EXPECT_NE(result.err.find(containing), std::string::npos) << name << ": " << result.err;
}

TEST_F(KrvctlState, WithoutARuntimeFolderTheBoardIsKeptInAPrivateFolderOfTheUsersOwn) {
    ok({"switch", "2", "1", "on"});
    EXPECT_EQ(json::parse(ok({"--json", "status", "2"}))["channels"]["1"], true) << "the board was kept";

    struct stat folder {};
    ASSERT_EQ(::lstat(privateFolder.c_str(), &folder), 0);
    EXPECT_TRUE(S_ISDIR(folder.st_mode));
    EXPECT_EQ(folder.st_mode & 07777, 0700u);
    EXPECT_EQ(folder.st_uid, ::geteuid());
    // Nothing under a name of its own in the shared temporary folder.
    EXPECT_EQ(entries(temporary), (std::set<std::string>{privateFolder.filename().string()}));
    // The state and its lock, and no temporaries left over.
    EXPECT_EQ(entries(privateFolder), (std::set<std::string>{"simulated-board.state", "simulated-board.state.lock"}));
    struct stat state {};
    ASSERT_EQ(::lstat(stateFile.c_str(), &state), 0);
    EXPECT_TRUE(S_ISREG(state.st_mode));
    EXPECT_EQ(state.st_mode & 077, 0u) << "only its owner may read it";
}

TEST_F(KrvctlState, ARuntimeFolderOthersCanWriteIntoIsPassedOver) {
    const fs::path shared = temporary / "shared-runtime";
    struct Case {
        std::string name;
        std::function<void()> setUp;
        std::string runtime;
    };
    std::vector<Case> cases = {
        {"writable by everyone", [&] { fs::create_directory(shared); ::chmod(shared.c_str(), 01777); },
         shared.string()},
        {"a relative path", [&] { fs::create_directory(outputs / "run"); }, "run"},
    };
    if (isRoot()) {
        cases.push_back({"another user's",
                         [&] {
                             fs::create_directory(shared);
                             ::chmod(shared.c_str(), 0700);
                             ASSERT_EQ(::chown(shared.c_str(), OTHER_USER, OTHER_USER), 0);
                         },
                         shared.string()});
    }
    for (const Case& c : cases) {
        std::error_code ec;
        fs::remove_all(shared, ec);
        fs::remove_all(privateFolder, ec);
        fs::remove_all(outputs / "run", ec);
        c.setUp();
        runtimeFolder = c.runtime;
        ok({"switch", "5", "2", "on"});
        EXPECT_TRUE(entries(shared).empty()) << c.name;
        EXPECT_TRUE(entries(outputs / "run").empty()) << c.name;
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(stateFile))) << c.name;
    }
}

TEST_F(KrvctlState, AFolderOrLockFileThatSomeoneElseCouldHavePutThereIsRefused) {
    const fs::path elsewhere = temporary / "elsewhere";
    auto privateFolderMade = [&] {
        fs::create_directory(privateFolder);
        ::chmod(privateFolder.c_str(), 0700);
    };
    struct Case {
        std::string name;
        std::function<void()> setUp;
        std::string message;
    };
    std::vector<Case> cases = {
        {"the folder is a link",
         [&] {
             fs::create_directory(elsewhere);
             ::chmod(elsewhere.c_str(), 0700);
             fs::create_directory_symlink(elsewhere, privateFolder);
         },
         privateFolder.string() + " is a symbolic link"},
        {"the folder is a file", [&] { std::ofstream(privateFolder) << "planted"; },
         privateFolder.string() + " is not a folder"},
        {"the folder is open to others",
         [&] {
             fs::create_directory(privateFolder);
             ::chmod(privateFolder.c_str(), 0755);
         },
         "(mode 0755); it must be mode 0700"},
        {"the lock is a link",
         [&] {
             privateFolderMade();
             fs::create_symlink(elsewhere / "victim", lockFile);
         },
         lockFile.string() + " is a symbolic link"},
        {"the lock is a pipe",
         [&] {
             privateFolderMade();
             ASSERT_EQ(::mkfifo(lockFile.c_str(), 0600), 0);
         },
         lockFile.string() + " is not a regular file"},
        {"the lock is a folder",
         [&] {
             privateFolderMade();
             fs::create_directory(lockFile);
         },
         lockFile.string() + " is not a regular file"},
    };
    // Only root can give a file to someone else.
    if (isRoot()) {
        cases.push_back({"the folder is another user's",
                         [&] {
                             privateFolderMade();
                             ASSERT_EQ(::chown(privateFolder.c_str(), OTHER_USER, OTHER_USER), 0);
                         },
                         privateFolder.string() + " belongs to another user"});
        cases.push_back({"the lock is another user's",
                         [&] {
                             privateFolderMade();
                             std::ofstream(lockFile).close();
                             ASSERT_EQ(::chown(lockFile.c_str(), OTHER_USER, OTHER_USER), 0);
                         },
                         "krvctl: switch: simulated board: cannot lock its state: " + lockFile.string() +
                             " belongs to another user"});
    }
    for (const Case& c : cases) {
        std::error_code ec;
        fs::remove_all(privateFolder, ec);
        fs::remove_all(elsewhere, ec);
        c.setUp();
        expectOneLineRefusal(run({"switch", "2", "1", "on"}), c.message, c.name);
        EXPECT_FALSE(fs::exists(fs::symlink_status(stateFile))) << c.name;
        EXPECT_TRUE(entries(elsewhere).empty()) << c.name << ": nothing written through the link";
        // Nor anywhere else in the temporary folder.
        for (const std::string& name : entries(temporary))
            EXPECT_TRUE(name == privateFolder.filename().string() || name == elsewhere.filename().string())
                << c.name << ": " << name;
    }
}

TEST_F(KrvctlState, WaitingForTheBoardEndsOnCtrlCAndSigterm) {
    ok({"reset"});
    for (const int signal : {SIGINT, SIGTERM}) {
        // This test holds the board, as a long run would.
        const int held = ::open(lockFile.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(held, 0);
        ASSERT_EQ(::flock(held, LOCK_EX), 0);
        const pid_t waiting = start({"switch", "2", "1", "on"});
        ASSERT_TRUE(waitUntilOpen(waiting, lockFile)) << signal;
        EXPECT_TRUE(running(waiting)) << "it waits while the board is held";
        ::kill(waiting, signal);
        const RunResult result = finish(waiting);
        ::close(held);

        EXPECT_EQ(result.exitCode, 128 + signal) << result.err;
        EXPECT_EQ(lines(result.err).size(), 1u) << result.err;
        EXPECT_NE(result.err.find("interrupted while waiting for the simulated board"), std::string::npos)
            << result.err;
        EXPECT_EQ(json::parse(ok({"--json", "status", "2"}))["channels"]["1"], false) << "nothing was switched";
    }
}

TEST_F(KrvctlState, AFreshBoardIsTheWindowsDemoBoard) {
    // 1 A limits on both chips, both reporting their power-on reset.
    EXPECT_EQ(ok({"read", "2", "21"}), "0x07\n");
    EXPECT_EQ(ok({"read", "5", "21"}), "0x07\n");
    EXPECT_EQ(ok({"faults", "5"}), "Power on Reset (POR): Indicative of whether a power on reset has occurred.\n");
    // Only channel 1's 12 ohm load wants more than its limit.
    ok({"switch", "2", "all", "on"});
    ok({"faults", "2"});   // the power-on reset, reported once
    const json faults = json::parse(ok({"--json", "faults", "2"}));
    ASSERT_EQ(faults["faults"].size(), 1u) << faults.dump();
    EXPECT_EQ(faults["faults"][0]["name"], "Current Limit Fault (CH1)");
}

// The file helpers themselves, on a folder of the test's own.
class StateFiles : public ::testing::Test {
protected:
    fs::path folder = madeFolder("krvctl-state-files-XXXXXX");
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
};

TEST_F(StateFiles, AReplacedFileIsWrittenWhateverStandsBesideIt) {
    const fs::path file = folder / "board.state";
    const fs::path victim = folder / "victim";
    std::ofstream(victim) << "untouched";
    // Names beside the file that a simpler writer would take for its
    // temporary: a folder there must not block the write, a link must not be followed.
    fs::create_directories(folder / "board.state.new" / "inside");
    fs::create_symlink(victim, folder / "board.state.tmp");
    std::ofstream(file) << "old";
    const std::set<std::string> before = entries(folder);

    std::string error;
    ASSERT_TRUE(replacePrivateFile(file, "new state\n", error)) << error;
    EXPECT_EQ(readText(file), "new state\n");
    EXPECT_EQ(readText(victim), "untouched");
    EXPECT_EQ(entries(folder), before) << "no temporary left over, nothing planted removed";
    struct stat info {};
    ASSERT_EQ(::lstat(file.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 077, 0u);

    // A link at the file's own name is replaced, not written through.
    const fs::path linked = folder / "linked.state";
    fs::create_symlink(victim, linked);
    ASSERT_TRUE(replacePrivateFile(linked, "replaced\n", error)) << error;
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(linked)));
    EXPECT_EQ(readText(victim), "untouched");

    EXPECT_FALSE(replacePrivateFile(folder / "absent" / "board.state", "x", error));
    EXPECT_NE(error.find("absent"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(folder / "absent"));
}

TEST_F(StateFiles, OnlyASmallRegularFileIsRead) {
    const fs::path regular = folder / "regular";
    std::ofstream(regular) << "state";
    const fs::path pipe = folder / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const fs::path link = folder / "link";
    fs::create_symlink(regular, link);

    EXPECT_EQ(readSmallFile(regular, 64), "state");
    EXPECT_EQ(readSmallFile(regular, 4), std::nullopt) << "larger than the limit";
    EXPECT_EQ(readSmallFile(pipe, 64), std::nullopt) << "a pipe is neither read nor waited on";
    EXPECT_EQ(readSmallFile(link, 64), std::nullopt) << "a link is not followed";
    EXPECT_EQ(readSmallFile(folder, 64), std::nullopt);
    EXPECT_EQ(readSmallFile(folder / "absent", 64), std::nullopt);
}

}  // namespace
