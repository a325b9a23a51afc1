// Writing files: a full disk, a planted link, a FIFO nobody reads and a
// reader that stops must neither corrupt an existing file nor hold anyone up.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/LineWriter.h"
#include "platform/OutputFile.h"
#include "tests/SmallDisk.h"

namespace fs = std::filesystem;

namespace {

// A missing or unreadable file gives an empty string, just as an empty file does, so the tests
// compare with non-empty text. Binary mode keeps the comparison byte for byte.
std::string contentsOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The unnamed stream is destroyed at the end of the statement, so the text is flushed and the file
// closed before put returns. An existing file is truncated and keeps its permissions.
void put(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Directory order is unspecified, so the names are sorted before they are compared with a fixed
// list. Names that begin with a dot are listed too, which is how a leftover temporary would show
// up.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Polls every 5 ms and gives up after 30 seconds. The condition is tested before the clock, so one
// that already holds returns without sleeping.
template <typename Condition>
bool waitFor(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Gives a test a folder of its own and removes it with everything inside at scope exit, also when
// an ASSERT or a skip returns early.
class ScratchFolder {
public:
    ScratchFolder() {
        // mkdtemp overwrites the six X characters in place with a unique suffix, so it needs a
        // writable string that outlives the call.
        std::string pattern = (fs::temp_directory_path() / "krv-output-XXXXXX").string();
        folder = ::mkdtemp(pattern.data());
    }
    ~ScratchFolder() {
        // With an error_code remove_all reports a failure there instead of throwing, and an
        // exception must not leave a destructor.
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    const fs::path& path() const { return folder; }

private:
    fs::path folder;
};

}  // namespace

TEST(OutputFileTest, AFullDiskLeavesTheExistingFileByteForByteAndSaysWhy) {
    const std::string old = "old contents\nthat must survive\n";
    const std::string big(64 * 1024, 'N');
    // Both ways of writing are reduced to one string. The fallback "reported success" does not
    // contain the expected disk message, so a write that wrongly succeeds fails the check.
    struct Case {
        const char* name;
        std::function<std::string(const fs::path&)> write;   // the reason it gave
    };
    const std::vector<Case> cases = {
        {"whole file",
         [&](const fs::path& target) { return replaceFile(target, big).value_or("reported success"); }},
        {"lines",
         [&](const fs::path& target) {
             std::string error;
             auto lines = openLineFile(target, "Trace file", error);
             if (!lines) return error;
             // 100 lines of 1000 characters. The loop gets no verdict from write; the outcome is
             // asked for with problem() after close has given the pending lines up to 5 seconds.
             for (int i = 0; i < 100; ++i) lines->write(std::string(1000, 'L'));
             lines->close(std::chrono::seconds(5));
             return lines->problem().value_or("reported success");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        krvtest::SmallDisk disk;
        if (!disk.available()) GTEST_SKIP() << "mounting a small filesystem needs root";
        const fs::path target = disk.path() / "kept.txt";
        // The old file has to exist before the disk is filled, since afterwards there would be no
        // room for it.
        put(target, old);
        ASSERT_TRUE(disk.fill());
        EXPECT_NE(c.write(target).find("No space left on device"), std::string::npos);
        EXPECT_EQ(contentsOf(target), old);
        // The filler file that takes up the space is expected here, and '.' sorts before 'k'. Any
        // third name would be a temporary left behind.
        EXPECT_EQ(namesIn(disk.path()), (std::vector<std::string>{".filler", "kept.txt"})) << "no temporary left";
    }
}

TEST(OutputFileTest, ALineThatFailsHalfWayIsCutOffSoTheNextStartsOnItsOwnLine) {
    krvtest::SmallDisk disk(64 * 1024);
    if (!disk.available()) GTEST_SKIP() << "mounting a small filesystem needs root";
    const fs::path target = disk.path() / "trace.txt";
    std::string error;
    auto lines = openLineFile(target, "Trace file", error);
    ASSERT_TRUE(lines) << error;
    lines->write("first");
    // Waits until the first line is really in the file. If the disk were filled earlier, this line
    // could be lost as well and the checks on the front would fail.
    ASSERT_TRUE(waitFor([&] { return contentsOf(target) == "first\n"; }));
    ASSERT_TRUE(disk.fill());
    // Shorter than a page each, so that several land half-way through one.
    for (int i = 0; i < 200; ++i) lines->write(std::string(700, static_cast<char>('a' + i % 26)));
    // The queue must be empty before space is freed, otherwise lines still waiting would be
    // written after all and the run of failures would not be over when "last" follows.
    ASSERT_TRUE(waitFor([&] { return lines->idle(); }));
    // Deleting the filler gives the space back, so "last" can be written by the same writer after
    // its failures.
    fs::remove(disk.path() / ".filler");
    lines->write("last");
    lines->close(std::chrono::seconds(5));

    // The file's last page took a few lines; the rest failed, some half-way.
    std::istringstream written(contentsOf(target));
    std::vector<std::string> got;
    for (std::string line; std::getline(written, line);) got.push_back(line);
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got.front(), "first");
    EXPECT_EQ(got.back(), "last");
    // Line i must carry letter (i - 1) % 26: got[1] is all 'a', got[2] all 'b'. A remnant of a
    // failed line would show up as a wrong length or as text glued to its neighbour.
    for (size_t i = 1; i + 1 < got.size(); ++i)
        EXPECT_EQ(got[i], std::string(700, static_cast<char>('a' + (i - 1) % 26))) << "line " << i;
    EXPECT_GT(lines->lostLines(), 0u);
    // Every line is either in the file or counted as lost: 1 first + 200 in the loop + 1 last =
    // 202. If 5 of the 200 fitted, got holds 7 lines and lostLines is 195.
    EXPECT_EQ(lines->lostLines() + got.size(), 202u);
    ASSERT_TRUE(lines->problem());
    EXPECT_NE(lines->problem()->find("No space left on device ("), std::string::npos) << *lines->problem();
}

TEST(OutputFileTest, ALinkAnotherUserCouldHavePlantedInASharedFolderIsNotFollowed) {
    if (::geteuid() != 0) GTEST_SKIP() << "a link of another user's needs root to make";
    ScratchFolder scratch;
    const fs::path shared = scratch.path() / "shared";
    fs::create_directory(shared);
    ::chmod(shared.c_str(), 01777);
    // The target lies outside the shared folder, so a write that follows the link shows up in a
    // different place from the link.
    const fs::path victim = scratch.path() / "victim.txt";

    struct Case {
        const char* name;
        uid_t linkOwner;
        bool followed;
    };
    const Case cases[] = {{"planted by another user", 65534, false}, {"the user's own link", ::geteuid(), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written anew for each case, so neither case sees what the other left in the target.
        put(victim, "the victim's own\n");
        const fs::path link = shared / "out.cfg";
        // Removes the link itself and not its target. create_symlink would fail if the name were
        // still taken.
        fs::remove(link);
        fs::create_symlink(victim, link);
        // lchown changes the owner of the link, where chown would follow it and change the target.
        // Only the link's owner differs between the two cases.
        ASSERT_EQ(::lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);

        // Both writers are tried on the same link, and each would leave "new" and a newline in the
        // target, so one expected content serves for both.
        const std::optional<std::string> whole = replaceFile(link, "new\n");
        std::string error;
        auto lines = openLineFile(link, "Trace file", error);
        if (lines) {
            lines->write("new");
            lines->close(std::chrono::seconds(5));
        }
        if (c.followed) {
            EXPECT_FALSE(whole) << *whole;
            EXPECT_TRUE(lines) << error;
            EXPECT_EQ(contentsOf(victim), "new\n");
            // If the new file had been put in place under the link's own name, the link would have
            // become a regular file and the target would have stayed old.
            EXPECT_TRUE(fs::is_symlink(link)) << "the link stays a link";
        } else {
            EXPECT_EQ(whole.value_or(""), PLANTED_LINK_REFUSED);
            EXPECT_FALSE(lines);
            EXPECT_EQ(error, PLANTED_LINK_REFUSED);
            EXPECT_EQ(contentsOf(victim), "the victim's own\n");
        }
        EXPECT_EQ(namesIn(shared), std::vector<std::string>{"out.cfg"}) << "no temporary left";
    }
}

TEST(OutputFileTest, WhatIsNotARegularFileIsRefusedAtOnceUnlessAStreamTakesIt) {
    ScratchFolder scratch;
    const fs::path fifo = scratch.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path folder = scratch.path() / "folder";
    fs::create_directory(folder);

    // The same FIFO gives two reasons: with acceptStreams the trouble is the missing reader,
    // without it the kind of file. A folder is refused either way.
    struct Case {
        const char* name;
        fs::path path;
        bool streams;
        std::string_view reason;
    };
    const Case cases[] = {
        {"FIFO nobody reads, as a stream", fifo, true, NO_READER_REFUSED},
        {"FIFO, as a whole file", fifo, false, NOT_A_REGULAR_FILE_REFUSED},
        {"folder, as a stream", folder, true, NOT_A_REGULAR_FILE_REFUSED},
        {"folder, as a whole file", folder, false, NOT_A_REGULAR_FILE_REFUSED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OutputOptions options;
        options.acceptStreams = c.streams;
        std::string error;
        // A plain open of a FIFO for writing waits for a reader, so a blocking implementation
        // would hang here instead of failing.
        EXPECT_FALSE(OutputFile::open(c.path, options, error));
        EXPECT_EQ(error, c.reason);
    }
    EXPECT_EQ(namesIn(scratch.path()), (std::vector<std::string>{"fifo", "folder"}));
}

TEST(OutputFileTest, AReaderThatStopsReadingCostsLinesButNeverBlocksTheWriterOrItsClose) {
    ScratchFolder scratch;
    const fs::path fifo = scratch.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // O_NONBLOCK lets the reading end open without a writer. It must be open before openLineFile,
    // which would otherwise find no reader, and it is left unread until the writer has closed.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);

    std::string error;
    auto lines = openLineFile(fifo, "Trace file", error, 100);
    ASSERT_TRUE(lines) << error;
    std::vector<std::string> told;
    // The listener may be called from another thread than the test's, so both sides take this
    // mutex before they touch told.
    std::mutex toldMutex;
    lines->setProblemListener([&](const std::string& problem) {
        std::lock_guard lock(toldMutex);
        told.push_back(problem);
    });
    const int count = 20000;   // about 2 MB: far more than the pipe and the queue hold
    for (int i = 0; i < count; ++i) lines->write("line " + std::to_string(i) + std::string(90, '.'));
    // With the reader stalled the pending lines cannot drain, so close has to give up after its
    // 100 ms instead of waiting for them.
    lines->close(std::chrono::milliseconds(100));

    EXPECT_GT(lines->lostLines(), 0u);
    ASSERT_TRUE(lines->problem());
    EXPECT_NE(lines->problem()->find("does not keep up"), std::string::npos) << *lines->problem();
    {
        std::lock_guard lock(toldMutex);
        EXPECT_EQ(told.size(), 1u) << "told once";
    }
    // What did reach the reader are whole lines, in order, from the first on.
    std::string got(1 << 20, '\0');
    // What the pipe took stays readable after the writer has closed, as long as this end is open.
    // One read fetches it.
    const ssize_t size = ::read(reader, got.data(), got.size());
    ::close(reader);
    ASSERT_GT(size, 0);
    got.resize(static_cast<size_t>(size));
    std::istringstream received(got);
    int previous = -1;
    // A last piece without a newline makes getline hit the end of the text, so good() is false and
    // the piece is left out of the checks.
    for (std::string line; std::getline(received, line) && received.good();) {
        ASSERT_EQ(line.size(), 90 + line.find('.'));
        const int number = std::stoi(line.substr(5));
        // Numbers may skip where lines were lost, but must never repeat or go back.
        ASSERT_GT(number, previous);
        if (previous < 0) {
            ASSERT_EQ(number, 0);
        }
        previous = number;
    }
}

TEST(OutputFileTest, ALineFileReplacesTheOldOneOnlyWithItsFirstLine) {
    ScratchFolder scratch;
    const fs::path target = scratch.path() / "trace.txt";
    put(target, "old trace\n");
    ::chmod(target.c_str(), 0640);
    std::string error;
    auto lines = openLineFile(target, "Trace file", error);
    ASSERT_TRUE(lines) << error;
    // Opening alone leaves the old content readable under the name, so a run that never writes a
    // line does not destroy the previous trace.
    EXPECT_EQ(contentsOf(target), "old trace\n");
    for (int i = 0; i < 1000; ++i) lines->write("line " + std::to_string(i));
    lines->close(std::chrono::seconds(5));
    EXPECT_FALSE(lines->problem());

    std::string expected;
    for (int i = 0; i < 1000; ++i) expected += "line " + std::to_string(i) + "\n";
    EXPECT_EQ(contentsOf(target), expected);
    // 0640 is read and write for the owner and read for the group. A new file put in the old one's
    // place would not have these by itself.
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read)
        << "keeps the permissions the user gave it";
    EXPECT_EQ(namesIn(scratch.path()), std::vector<std::string>{"trace.txt"});
}

// A recording's folder deleted between its first write and the moment that
// write is put in place under the file's name: told as the deletion it is.
TEST(OutputFileTest, AFolderDeletedBeforeTheFileIsInPlaceIsToldAsDeleted) {
    ScratchFolder scratch;
    const fs::path folder = scratch.path() / "run";
    fs::create_directory(folder);
    OutputOptions options;
    options.failOnceRemoved = true;
    std::string error;
    auto file = OutputFile::open(folder / "run.csv", options, error);
    ASSERT_TRUE(file) << error;
    // This write succeeds while the folder still exists, so the failure below can only come from
    // the publish step.
    ASSERT_TRUE(file->writeAll("# program: test\n"));
    fs::remove_all(folder);
    // publish has to put the file under its name in a folder that is gone. The error must name the
    // removal and not just a failed system call.
    EXPECT_FALSE(file->publish());
    EXPECT_NE(file->error().find(FILE_REMOVED), std::string::npos) << file->error();
}
