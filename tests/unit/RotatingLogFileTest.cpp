// The log file: every line kept, rotated at its size limit, a handful of files kept.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "model/RotatingLogFile.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> readLines(const fs::path& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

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
        EXPECT_FALSE(fs::exists(log.rotatedPath(3)));
        for (const fs::path& file : {log.path(), log.rotatedPath(1), log.rotatedPath(2)})
            EXPECT_LE(fs::file_size(file), 50u) << file;
    }
    {
        // A new run appends to the current file.
        RotatingLogFile again(directory, 50, 3);
        ASSERT_TRUE(again.append("line 0023"));
        EXPECT_EQ(readLines(again.path()).size(), 4u);
    }
    // Closed first: Windows refuses to remove a file that is open.
    fs::remove_all(directory.parent_path().parent_path());
}

// Windows keeps the log under the local application data folder instead.
#if !defined(_WIN32)
TEST(RotatingLogFile, DirectoryFollowsTheStateConvention) {
    const char* saved = std::getenv("XDG_STATE_HOME");
    const std::string previous = saved != nullptr ? saved : "";
    ::setenv("XDG_STATE_HOME", "/tmp/state-here", 1);
    EXPECT_EQ(RotatingLogFile::defaultDirectory(), fs::path("/tmp/state-here/krv610h38-configurator"));
    ::setenv("XDG_STATE_HOME", "relative/ignored", 1);
    ::setenv("HOME", ::getenv("HOME") != nullptr ? ::getenv("HOME") : "/root", 1);
    EXPECT_EQ(RotatingLogFile::defaultDirectory(),
              fs::path(::getenv("HOME")) / ".local" / "state" / "krv610h38-configurator");
    if (saved != nullptr)
        ::setenv("XDG_STATE_HOME", previous.c_str(), 1);
    else
        ::unsetenv("XDG_STATE_HOME");
}
#endif

TEST(RotatingLogFile, UnwritablePlaceIsReportedNotThrown) {
    const fs::path blocker = freshDirectory("blocked").parent_path();
    fs::create_directories(blocker.parent_path());
    std::ofstream(blocker) << "a file where the directory should be";
    RotatingLogFile log(blocker / "krv610h38-configurator");
    EXPECT_FALSE(log.append("line"));
    EXPECT_NE(log.lastError().find("cannot open"), std::string::npos) << log.lastError();
    fs::remove_all(blocker.parent_path());
}

}  // namespace
