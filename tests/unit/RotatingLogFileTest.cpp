// The log file: every line kept whole, rotated at its size limit, a handful
// of files kept, with several writers on one folder, on a full disk and
// beside links another user could have planted.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>
#if !defined(_WIN32)
#include <sys/stat.h>
#include <sys/wait.h>
#endif

#include "platform/LineWriter.h"
#include "platform/OutputFile.h"
#include "platform/RotatingLogFile.h"
#include "tests/SmallDisk.h"
#if !defined(_WIN32)
#include "tests/ScopedEnvironment.h"
#endif

namespace {

namespace fs = std::filesystem;

// Line ends are dropped, so an unfinished last line looks like a finished one; tests that care
// about this compare contentsOf instead. A file that cannot be opened gives an empty list.
std::vector<std::string> readLines(const fs::path& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Binary mode keeps line ends as they are on disk, so a missing or doubled one shows up in a
// comparison.
std::string contentsOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The process ID keeps test runs going on at the same time apart, and remove_all clears what a run
// with the same ID may have left. The returned folder is not created: it lies two levels below the
// unique one, so the log has to make the parents itself, and tests clean up through parent_path()
// taken twice.
fs::path freshDirectory(const std::string& name) {
    const fs::path directory = fs::temp_directory_path() / ("krv-log-test-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(directory);
    return directory / "state" / "krv610h38-configurator";
}

TEST(RotatingLogFile, RotatesAtTheLimitAndKeepsTheNewestFiles) {
    const fs::path directory = freshDirectory("rotate");
    {
        // Lines of 10 bytes with their line end: 5 per 50-byte file.
        RotatingLogFile log(directory, 50, 3);
        for (int i = 0; i < 23; ++i) {
            char line[16];
            std::snprintf(line, sizeof line, "line %04d", i);
            ASSERT_TRUE(log.append(line)) << log.lastError();
        }
        EXPECT_EQ(log.path(), directory / "krv610h38-configurator.log");
        EXPECT_EQ(readLines(log.path()), (std::vector<std::string>{"line 0020", "line 0021", "line 0022"}));
        EXPECT_EQ(readLines(log.rotatedPath(1)).front(), "line 0015");
        EXPECT_EQ(readLines(log.rotatedPath(2)).front(), "line 0010");
        // The number of files to keep counts the current one, so a limit of three means rotated
        // files 1 and 2.
        EXPECT_FALSE(fs::exists(log.rotatedPath(3)));
        // Five lines fill a file to exactly 50 bytes, which is still within the limit.
        for (const fs::path& file : {log.path(), log.rotatedPath(1), log.rotatedPath(2)})
            EXPECT_LE(fs::file_size(file), 50u) << file;
#if !defined(_WIN32)
        // The operator's log is theirs alone.
        EXPECT_EQ(fs::status(directory).permissions() & fs::perms::all, fs::perms::owner_all);
#endif
    }
    {
        // A new run appends to the current file.
        RotatingLogFile again(directory, 50, 3);
        ASSERT_TRUE(again.append("line 0023"));
        // The three lines of the earlier run plus this one: opening the log again neither empties
        // nor rotates a file that has room.
        EXPECT_EQ(readLines(again.path()).size(), 4u);
    }
    // Closed first: Windows refuses to remove a file that is open.
    fs::remove_all(directory.parent_path().parent_path());
}

// Lines of a fixed length, e.g. "A 0007 ........", each naming its writer and number.
std::string numberedLine(char writer, int number) {
    // The head takes 7 characters, and dots fill the line up to 39. A fixed length and content
    // lets a reader rebuild the expected line from writer and number, and so notice a torn or
    // mixed one.
    char head[16];
    std::snprintf(head, sizeof head, "%c %04d ", writer, number);
    std::string line = head;
    line.resize(39, '.');
    return line;   // 40 bytes with its line end
}

// Every line of the folder's files, oldest file first.
std::vector<std::string> keptLines(const RotatingLogFile& log, int keep) {
    std::vector<std::string> lines;
    // Generation 0 stands for the current file, since rotated files are numbered from 1 and a
    // higher number is older. Counting down therefore gives the lines in the order they were
    // written.
    for (int generation = keep - 1; generation >= 0; --generation) {
        const fs::path file = generation == 0 ? log.path() : log.rotatedPath(generation);
        for (const std::string& line : readLines(file)) lines.push_back(line);
    }
    return lines;
}

// Opens a log object of its own, so writers share nothing but the folder. A failed ASSERT_TRUE
// leaves this function alone and not the calling test, which goes on to its join or wait and then
// finds the lines missing.
void writeLines(const fs::path& directory, std::size_t maxBytes, int keep, char writer, int count) {
    RotatingLogFile log(directory, maxBytes, keep);
    for (int i = 0; i < count; ++i) ASSERT_TRUE(log.append(numberedLine(writer, i))) << log.lastError();
}

TEST(RotatingLogFile, SeveralWritersOnOneFolderKeepEveryLineWholeWithinTheLimit) {
    constexpr std::size_t MAX_BYTES = 4096;
    constexpr int KEEP = 5;
    // 2 x 220 lines of 40 bytes: 17 600 bytes, past four rotations and
    // within what five files hold (each takes 102 lines).
    constexpr int LINES_EACH = 220;

    enum class Writers { TakingTurns, OnTwoThreads, InTwoProcesses };
    struct Case {
        const char* name;
        Writers writers;
    };
    const Case cases[] = {
        {"taking turns, a busy writer beside a quiet one", Writers::TakingTurns},
        {"on two threads at once", Writers::OnTwoThreads},
#if !defined(_WIN32)
        {"in two processes at once", Writers::InTwoProcesses},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path directory = freshDirectory("writers");
        switch (c.writers) {
        case Writers::TakingTurns: {
            // The quiet writer adds a line now and then while the busy one
            // rotates the file it holds out of the kept ones.
            RotatingLogFile busy(directory, MAX_BYTES, KEEP);
            RotatingLogFile quiet(directory, MAX_BYTES, KEEP);
            int quietLines = 0;
            for (int i = 0; i < LINES_EACH; ++i) {
                ASSERT_TRUE(busy.append(numberedLine('A', i))) << busy.lastError();
                // Adds a quiet line after each eighth busy one, 27 in all. The loop writes 247
                // lines, enough for two rotations, before the quiet writer adds its other 193 by
                // itself.
                if (i % 8 == 7) {
                    ASSERT_TRUE(quiet.append(numberedLine('B', quietLines++))) << quiet.lastError();
                }
            }
            for (; quietLines < LINES_EACH; ++quietLines)
                ASSERT_TRUE(quiet.append(numberedLine('B', quietLines))) << quiet.lastError();
            break;
        }
        case Writers::OnTwoThreads: {
            // The join has to come before the files are read and before the captured locals go
            // away. Destroying a thread that was not joined would end the program.
            std::thread other([&] { writeLines(directory, MAX_BYTES, KEEP, 'B', LINES_EACH); });
            writeLines(directory, MAX_BYTES, KEEP, 'A', LINES_EACH);
            other.join();
            break;
        }
        case Writers::InTwoProcesses: {
#if !defined(_WIN32)
            // Made before the fork, so neither process starts with the folder missing.
            fs::create_directories(directory);
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            // The child reports through its exit status, because a failed assertion would be
            // recorded in its own copy of the test state and be lost. _exit leaves out the exit
            // handlers and the flushing of buffers inherited from the parent.
            if (child == 0) {
                RotatingLogFile log(directory, MAX_BYTES, KEEP);
                bool allWritten = true;
                // append stands left of the && so that it still runs after an earlier failure.
                for (int i = 0; i < LINES_EACH; ++i) allWritten = log.append(numberedLine('B', i)) && allWritten;
                ::_exit(allWritten ? 0 : 1);
            }
            writeLines(directory, MAX_BYTES, KEEP, 'A', LINES_EACH);
            int status = 0;
            // Waiting here makes sure the child has finished writing before its lines are counted.
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            // WEXITSTATUS means something only after a normal exit, so WIFEXITED is asked first; a
            // child killed by a signal fails here too.
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other process wrote every line";
#endif
            break;
        }
        }

        // Appends nothing; it serves to name the files.
        const RotatingLogFile log(directory, MAX_BYTES, KEEP);
        for (int generation = 0; generation < KEEP; ++generation) {
            const fs::path file = generation == 0 ? log.path() : log.rotatedPath(generation);
            // All five must exist: 440 lines fill four files with 102 each, 408 together, and
            // leave 32 for the current one.
            ASSERT_TRUE(fs::exists(file)) << file;
            EXPECT_LE(fs::file_size(file), MAX_BYTES) << file;
        }
        // Every line there once, whole, and each writer's in the order written.
        std::map<char, int> next{{'A', 0}, {'B', 0}};
        for (const std::string& line : keptLines(log, KEEP)) {
            // Checked before the lookup below, because next[...] would quietly add an entry for an
            // unknown letter and line[0] needs a line that is not empty.
            ASSERT_TRUE(!line.empty() && next.count(line[0]) == 1) << "not a whole line: " << line;
            const char writer = line[0];
            // next holds the number due from each writer, so a lost, repeated or swapped line
            // differs from the rebuilt one at once.
            ASSERT_EQ(line, numberedLine(writer, next[writer])) << "writer " << writer;
            ++next[writer];
        }
        // Lines missing at a writer's end leave no mismatch in the loop; the final counts reveal
        // them.
        EXPECT_EQ(next['A'], LINES_EACH);
        EXPECT_EQ(next['B'], LINES_EACH);
        fs::remove_all(directory.parent_path().parent_path());
    }
}

TEST(RotatingLogFile, AFailedWriteLeavesTheLogAsItWasAndTheNextLineStandsAlone) {
    krvtest::SmallDisk disk;
    if (!disk.available()) GTEST_SKIP() << "a small disk of its own needs root to mount";
    const fs::path directory = disk.path() / "state";
    RotatingLogFile log(directory);
    ASSERT_TRUE(log.append("before the disk filled")) << log.lastError();
    // Kept as raw bytes, so that even a single byte left over from the failed write would show.
    const std::string before = contentsOf(log.path());
    ASSERT_TRUE(disk.fill());

    // Longer than what is left of the file's own last page, so that part of
    // it gets in before the disk refuses the rest.
    const std::string longLine(3 * 4096, 'x');
    EXPECT_FALSE(log.append(longLine));
    EXPECT_NE(log.lastError().find("No space left on device"), std::string::npos) << log.lastError();
    EXPECT_EQ(contentsOf(log.path()), before) << "no half line is left behind";

    // Gives the disk room again. The same log object must then recover by itself, without being
    // opened anew.
    fs::remove(disk.path() / ".filler");
    ASSERT_TRUE(log.append("after room was made")) << log.lastError();
    EXPECT_EQ(readLines(log.path()), (std::vector<std::string>{"before the disk filled", "after room was made"}));
}

TEST(RotatingLogFile, ALineLeftUnfinishedIsEndedBeforeTheNext) {
    const fs::path directory = freshDirectory("unfinished");
    {
        RotatingLogFile log(directory);
        ASSERT_TRUE(log.append("whole")) << log.lastError();
        // Another writer that could not cut back its broken line.
        std::ofstream(log.path(), std::ios::app | std::ios::binary) << "half a li";
        // The fragment went into the file behind the log's back while the log object was in use,
        // so append has to go by what the file really ends with, not by its own last write.
        ASSERT_TRUE(log.append("next")) << log.lastError();
        // One line end is put in after the fragment. The fragment itself stays, as the log cannot
        // know whose it is.
        EXPECT_EQ(contentsOf(log.path()), "whole\nhalf a li\nnext\n");
    }
    fs::remove_all(directory.parent_path().parent_path());
}

TEST(RotatingLogFile, UnwritablePlaceIsReportedNotThrown) {
    // The blocker takes the place of the "state" folder as a plain file. No folder can be made
    // below a file, even by root, so the test does not depend on permissions, which root would
    // pass over.
    const fs::path blocker = freshDirectory("blocked").parent_path();
    fs::create_directories(blocker.parent_path());
    std::ofstream(blocker) << "a file where the directory should be";
    // Constructing the log on an impossible path must not throw; the trouble comes out as false
    // from append, with the reason in lastError.
    RotatingLogFile log(blocker / "krv610h38-configurator");
    EXPECT_FALSE(log.append("line"));
    EXPECT_NE(log.lastError().find("cannot open"), std::string::npos) << log.lastError();

    // Through the window's writer thread: told once, with the lines lost.
    std::string told;
    // Declared outside the block because the listener writes to both through references and the
    // writer must be gone before they are.
    int tellings = 0;
    {
        LineWriter writer(rotatingLogTarget(log), "Log file");
        writer.setProblemListener([&](const std::string& problem) {
            told = problem;
            ++tellings;
        });
        writer.write("one");
        writer.write("two");
        // The lines are written on another thread, so the counts below are read after closing.
        writer.close(std::chrono::seconds(30));
        EXPECT_EQ(writer.lostLines(), 2u);
        ASSERT_TRUE(writer.problem());
        // rfind with position 0 tries the very start only, which makes it a test for a prefix.
        EXPECT_EQ(writer.problem()->rfind("Log file: cannot open ", 0), 0u) << *writer.problem();
        EXPECT_NE(writer.problem()->find("(2 lines not written)"), std::string::npos) << *writer.problem();
    }
    // Two lines failed, yet the listener was called once: a lasting problem is not repeated for
    // each line. Checked after the writer's end, so a late second call would count too.
    EXPECT_EQ(tellings, 1);
    EXPECT_EQ(told.rfind("Log file: cannot open ", 0), 0u) << told;
    fs::remove_all(blocker.parent_path());
}

// Windows keeps the log under the local application data folder, and no
// links can be planted there.
#if !defined(_WIN32)

TEST(RotatingLogFile, DirectoryFollowsTheStateConventionAndIsNeverTheWorkingDirectory) {
    // A null pointer stands for a variable that is not set, as opposed to one set to an empty
    // string. An empty expected path means that there is no default folder, rather than one
    // relative to wherever the program was started.
    struct Case {
        const char* name;
        const char* stateHome;
        const char* home;
        fs::path expected;
    };
    const Case cases[] = {
        {"absolute XDG_STATE_HOME", "/tmp/state-here", "/home/operator", "/tmp/state-here/krv610h38-configurator"},
        {"relative XDG_STATE_HOME is ignored", "relative/ignored", "/home/operator",
         "/home/operator/.local/state/krv610h38-configurator"},
        {"only HOME", nullptr, "/home/operator", "/home/operator/.local/state/krv610h38-configurator"},
        {"neither", nullptr, nullptr, fs::path()},
        {"both relative", "relative/state", "relative/home", fs::path()},
        {"empty", "", "", fs::path()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnvironment environment;
        environment.set("XDG_STATE_HOME", c.stateHome);
        environment.set("HOME", c.home);
        EXPECT_EQ(RotatingLogFile::defaultDirectory(), c.expected);
    }
}

TEST(RotatingLogFile, ALinkAnotherUserCouldHavePlantedIsNotFollowed) {
    if (::geteuid() != 0) GTEST_SKIP() << "a link of another user's needs root to make";
    const fs::path scratch = freshDirectory("planted").parent_path().parent_path();
    // Mode 01777 is that of a shared temporary folder: anyone may create entries, but the sticky
    // bit keeps users from removing each other's. chmod sets it outright, as the umask would trim
    // a mode given at creation.
    const fs::path shared = scratch / "shared";
    fs::create_directories(shared);
    ::chmod(shared.c_str(), 01777);
    const fs::path victim = scratch / "victim.txt";

    struct Case {
        const char* name;
        bool atLock;   // the link stands at the lock's name, else at the log's
        uid_t linkOwner;
        bool followed;
    };
    // The test runs as root, so 65534 is some other user and geteuid() the one who writes the log.
    // The owner of the link decides whether it is followed, not the mere fact that it is a link.
    const Case cases[] = {
        {"planted at the log's name", false, 65534, false},
        {"planted at the lock's name", true, 65534, false},
        {"the user's own link at the log's name", false, ::geteuid(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the links, log and lock of the case before. remove takes away a link itself and
        // leaves the victim it points to.
        for (const fs::directory_entry& entry : fs::directory_iterator(shared)) fs::remove(entry.path());
        std::ofstream(victim, std::ios::trunc) << "the victim's own\n";
        // The log object comes first because it knows the names to plant the link at; the link
        // must be in place before the append.
        RotatingLogFile log(shared);
        const fs::path link = c.atLock ? log.lockPath() : log.path();
        fs::create_symlink(victim, link);
        // lchown changes the owner of the link itself, where chown would follow it to the victim.
        ASSERT_EQ(::lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);

        const bool written = log.append("new");
        if (c.followed) {
            EXPECT_TRUE(written) << log.lastError();
            EXPECT_EQ(contentsOf(victim), "the victim's own\nnew\n");
        } else {
            EXPECT_FALSE(written);
            EXPECT_NE(log.lastError().find(PLANTED_LINK_REFUSED), std::string::npos) << log.lastError();
            // Checked beside the return value, since a refusal that came after opening the target
            // could already have changed it.
            EXPECT_EQ(contentsOf(victim), "the victim's own\n");
        }
    }
    fs::remove_all(scratch);
}

#endif

}  // namespace
