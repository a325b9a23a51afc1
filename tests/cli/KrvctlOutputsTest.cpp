// krvctl's outputs when things go wrong: a full disk, a FIFO nobody reads, a
// reader that stops, and links planted by another user in a shared folder.
// Each must end the run with the reason, leave existing files as they were,
// and never hold up an interrupt.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "KrvctlRunner.h"
#include "tests/SmallDisk.h"

namespace {

namespace fs = std::filesystem;
using krvtest::KrvctlRunner;
using krvtest::readText;

constexpr auto GENEROUS = std::chrono::seconds(60);

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

void put(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

int waitOrKill(pid_t pid) { return KrvctlRunner::waitWithin(pid, GENEROUS); }

// A FIFO with a reader that takes nothing, its pipe one page long so that it fills quickly.
struct StoppedReader {
    explicit StoppedReader(const fs::path& path) : path(path) {
        if (::mkfifo(path.c_str(), 0600) == 0) fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
        if (fd >= 0) ::fcntl(fd, F_SETPIPE_SZ, 4096);
    }
    ~StoppedReader() {
        if (fd >= 0) ::close(fd);
    }
    // True once the writer has filled the pipe: as full as lines of up to
    // 256 bytes leave it, since a short write into a pipe is all or nothing.
    bool waitUntilFull() const {
        const int size = ::fcntl(fd, F_GETPIPE_SZ);
        const auto end = std::chrono::steady_clock::now() + GENEROUS;
        while (std::chrono::steady_clock::now() < end) {
            int queued = 0;
            if (::ioctl(fd, FIONREAD, &queued) == 0 && queued > size - 256) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    fs::path path;
    int fd = -1;
};

}  // namespace

TEST(KrvctlOutputs, AFullDiskFailsTheRunWithTheReasonAndLeavesTheFileAsItWas) {
    const std::string old = "what was there before\n";
    struct Case {
        const char* name;
        std::vector<std::string> args;   // "@" stands for the file on the full disk
    };
    const std::vector<Case> cases = {
        {"trace", {"--simulate", "--trace", "@", "switch", "2", "1", "on"}},
        {"sense --output", {"--simulate", "sense", "2", "--source", "current", "--channels", "1", "--count", "3", "--output", "@"}},
        {"save", {"--simulate", "save", "@"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        krvtest::SmallDisk disk;
        if (!disk.available()) GTEST_SKIP() << "mounting a small filesystem needs root";
        const fs::path file = disk.path() / "kept.txt";
        put(file, old);
        ASSERT_TRUE(disk.fill());
        std::vector<std::string> args = c.args;
        for (std::string& arg : args)
            if (arg == "@") arg = file.string();

        KrvctlRunner runner;
        const krvtest::KrvctlResult result = runner.run(args);
        EXPECT_EQ(result.exitCode, 1) << result.err;
        EXPECT_TRUE(contains(result.err, "No space left on device")) << result.err;
        EXPECT_TRUE(contains(result.err, file.string())) << result.err;
        EXPECT_EQ(readText(file), old);
        EXPECT_EQ(std::distance(fs::directory_iterator(disk.path()), fs::directory_iterator()), 2)
            << "no temporary left";
    }
}

TEST(KrvctlOutputs, TheSimulatedBoardOnAFullDiskIsNotKeptAndItsStateStaysAsItWas) {
    krvtest::SmallDisk disk(256 * 1024, "0700");
    if (!disk.available()) GTEST_SKIP() << "mounting a small filesystem needs root";
    KrvctlRunner runner;
    runner.setRuntimeDirectory(disk.path());
    ASSERT_EQ(runner.run({"--simulate", "switch", "2", "1", "on"}).exitCode, 0);
    std::vector<fs::path> stateFiles;
    for (const auto& entry : fs::recursive_directory_iterator(disk.path()))
        if (entry.is_regular_file() && entry.path().extension() == ".state") stateFiles.push_back(entry.path());
    ASSERT_EQ(stateFiles.size(), 1u);
    const std::string before = readText(stateFiles.front());
    ASSERT_TRUE(disk.fill());

    const krvtest::KrvctlResult result = runner.run({"--simulate", "switch", "2", "2", "on"});
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_TRUE(contains(result.err, "No space left on device")) << result.err;
    EXPECT_EQ(readText(stateFiles.front()), before);
}

TEST(KrvctlOutputs, ATraceOrOutputOntoAFifoNobodyReadsIsRefusedAtOnce) {
    KrvctlRunner runner;
    const fs::path fifo = runner.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::vector<std::vector<std::string>> cases = {
        {"--simulate", "--trace", fifo.string(), "status", "2"},
        {"--simulate", "sense", "2", "--source", "current", "--channels", "1", "--count", "1", "--output", fifo.string()},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args[1]);
        const krvtest::KrvctlResult result = runner.run(args);
        EXPECT_EQ(result.exitCode, 1) << result.err;
        EXPECT_TRUE(contains(result.err, "no program is reading it")) << result.err;
    }
}

// The reader stops once the pipe is full; an interrupt must still end the
// run, and a trace or --output that lost lines says so.
TEST(KrvctlOutputs, AReaderThatStopsNeverHoldsUpAnInterrupt) {
    struct Case {
        const char* name;
        std::vector<std::string> args;   // "@" stands for the FIFO
        bool toStandardOutput;
        std::string told;   // on standard error, when not empty
    };
    const std::vector<Case> cases = {
        {"trace", {"--simulate", "--trace", "@", "sense", "2", "--source", "current", "--channels", "1", "--interval", "10"}, false, "does not keep up"},
        {"sense --output", {"--simulate", "sense", "2", "--source", "current", "--channels", "1", "--interval", "10", "--output", "@"}, false, ""},
        {"standard output", {"--simulate", "sense", "2", "--source", "current", "--channels", "1", "--interval", "10"}, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KrvctlRunner runner;
        const StoppedReader reader(runner.file("fifo"));
        ASSERT_GE(reader.fd, 0);
        std::vector<std::string> args = c.args;
        for (std::string& arg : args)
            if (arg == "@") arg = reader.path.string();
        const pid_t run = runner.start(args, c.toStandardOutput ? reader.path : runner.file("stdout"));
        // A failed assertion below must not leave the run sensing forever.
        struct Reaper {
            pid_t pid;
            bool reaped = false;
            ~Reaper() {
                if (reaped) return;
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        } reaper{run};
        // --output fills only once its rows pass the pipe: at 10 ms a row, a page takes a few seconds.
        ASSERT_TRUE(reader.waitUntilFull());
        if (!c.told.empty()) {
            // Rows taken after the pipe filled have trace lines that cannot have reached it.
            const auto rows = [&] { return krvtest::lines(readText(runner.file("stdout"))).size(); };
            const std::size_t atFull = rows();
            const auto end = std::chrono::steady_clock::now() + GENEROUS;
            while (rows() < atFull + 20 && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ASSERT_GE(rows(), atFull + 20);
        }
        ::kill(run, SIGINT);
        const int code = waitOrKill(run);
        reaper.reaped = true;
        EXPECT_NE(code, -2) << "still running long after the interrupt";
        EXPECT_NE(code, -1) << "ended by a signal instead of exiting";
        const std::string err = readText(runner.file(".err-started"));
        if (!c.told.empty()) {
            EXPECT_TRUE(contains(err, c.told)) << err;
        }
    }
}

// Another local user plants links in a shared sticky folder, pointing at a
// file of the user who then runs krvctl there. Run as two ordinary users
// through setpriv, as root; the kernel's own protection is not relied on.
TEST(KrvctlOutputs, LinksAnotherUserPlantedInASharedFolderAreNotWrittenThrough) {
    if (::geteuid() != 0) GTEST_SKIP() << "two users need root to run as";
    if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv is not installed";
    const uid_t user = 61001, other = 61002;
    KrvctlRunner runner;
    ::chmod(runner.directory().c_str(), 0755);
    const fs::path shared = runner.file("shared");
    fs::create_directory(shared);
    ::chmod(shared.c_str(), 01777);
    const fs::path home = runner.file("home");
    fs::create_directory(home);
    ::chown(home.c_str(), user, user);
    ::chmod(home.c_str(), 0700);
    const fs::path victim = home / "precious.txt";
    put(victim, "the user's own\n");
    ::chown(victim.c_str(), user, user);

    // The other user's links, each where the run will write.
    const auto plant = [&](const fs::path& at, const fs::path& to) {
        fs::create_symlink(to, at);
        ASSERT_EQ(::lchown(at.c_str(), other, other), 0);
    };
    plant(shared / "board.cfg", victim);
    plant(shared / "trace.txt", victim);
    plant(shared / "out.csv", victim);
    plant(shared / ("krv610h38-configurator-" + std::to_string(user)), home);   // the private state folder

    struct Case {
        const char* name;
        std::vector<std::string> args;
    };
    const std::vector<Case> cases = {
        {"save", {"--simulate", "save", (shared / "board.cfg").string()}},
        {"trace", {"--simulate", "--trace", (shared / "trace.txt").string(), "status", "2"}},
        {"sense --output", {"--simulate", "sense", "2", "--source", "current", "--channels", "1", "--count", "1", "--output", (shared / "out.csv").string()}},
        {"state", {"--simulate", "switch", "2", "1", "on"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string tag = std::to_string(&c - cases.data());
        const fs::path err = runner.file("err-" + tag);
        const pid_t pid = ::fork();
        if (pid == 0) {
            // The run keeps its state in the shared folder, as under a shared TMPDIR.
            ::unsetenv("XDG_RUNTIME_DIR");
            ::setenv("TMPDIR", shared.c_str(), 1);
            const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            const int nothing = ::open("/dev/null", O_RDWR);
            if (errFd < 0 || nothing < 0 || ::chdir(shared.c_str()) != 0) ::_exit(126);
            ::dup2(nothing, 0);
            ::dup2(nothing, 1);
            ::dup2(errFd, 2);
            std::vector<std::string> words = {"setpriv", "--reuid=" + std::to_string(user),
                                              "--regid=" + std::to_string(user), "--clear-groups", "--",
                                              KrvctlRunner::program()};
            words.insert(words.end(), c.args.begin(), c.args.end());
            std::vector<char*> argv;
            for (std::string& word : words) argv.push_back(word.data());
            argv.push_back(nullptr);
            ::execv("/usr/bin/setpriv", argv.data());
            ::_exit(127);
        }
        EXPECT_EQ(waitOrKill(pid), 1) << readText(err);
        EXPECT_FALSE(readText(err).empty());
        EXPECT_EQ(readText(victim), "the user's own\n");
        std::vector<std::string> inHome;
        for (const auto& entry : fs::directory_iterator(home)) inHome.push_back(entry.path().filename().string());
        EXPECT_EQ(inHome, std::vector<std::string>{"precious.txt"}) << "nothing created through a link";
    }
}
