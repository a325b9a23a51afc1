// Where the program keeps what is the user's alone: one folder name, the
// session's folder only where nobody else can write, and files an earlier
// release kept still found.
#include <gtest/gtest.h>

#if !defined(_WIN32)

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/StateFolder.h"
#include "tests/ScopedEnvironment.h"

namespace fs = std::filesystem;

namespace {

// The process id keeps test runs going on at the same time apart, and whatever an earlier run with
// the same id left behind is removed first.
fs::path freshFolder(const std::string& name) {
    const fs::path folder = fs::temp_directory_path() / ("krv-state-test-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

}  // namespace

TEST(StateFolder, TheSessionFolderIsInTheRuntimeFolderOnlyWhereNobodyElseCanWrite) {
    const fs::path root = freshFolder("session");
    const fs::path temporary = root / "tmp";
    fs::create_directory(temporary);
    // The user's id is part of the name, so users who share one temporary folder get different
    // folders.
    const fs::path fallback = temporary / ("krv610h38-configurator-" + std::to_string(::geteuid()));
    struct Case {
        const char* name;
        const char* runtime;    // created with `mode` when set
        mode_t mode;
        fs::path expected;
    };
    // These strings have to outlive the table, which keeps only their c_str() pointers.
    const std::string own = (root / "own").string();
    const std::string shared = (root / "shared").string();
    const std::string group = (root / "group").string();
    const Case cases[] = {
        {"the user's own runtime folder", own.c_str(), 0700, root / "own" / "krv610h38-configurator"},
        {"a runtime folder everyone may write into", shared.c_str(), 01777, fallback},
        {"a runtime folder the group may write into", group.c_str(), 0770, fallback},
        {"a relative runtime folder", "relative/runtime", 0, fallback},
        {"no runtime folder", nullptr, 0, fallback},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The relative path has mode 0 and the missing one is null, so neither is created on disk.
        if (c.runtime && c.mode) {
            fs::create_directory(c.runtime);
            // The mode is set by a separate chmod because the umask applies when a folder is
            // created and could take away the very group and other write bits these cases need.
            ASSERT_EQ(::chmod(c.runtime, c.mode), 0);
        }
        ScopedEnvironment environment;
        environment.set("XDG_RUNTIME_DIR", c.runtime);
        environment.set("TMPDIR", temporary.c_str());
        // The sticky bit in 01777 makes no difference: a folder others may write into leads to the
        // fallback.
        EXPECT_EQ(privateFolder(Kept::ForTheSession), c.expected);
    }
    fs::remove_all(root);
}

TEST(StateFolder, FilesAnEarlierReleaseKeptAreFoundUntilTheNewFolderExists) {
    const fs::path state = freshFolder("kept");
    const fs::path current = state / "krv610h38-configurator" / "agent-files";
    const fs::path earlier = state / "krv610h38" / "agent-files";
    ScopedEnvironment environment;
    environment.set("XDG_STATE_HOME", state.c_str());

    EXPECT_EQ(keptFolder("agent-files"), current) << "neither exists";
    // The earlier folder is created before the current one so that each stage differs from the
    // last by one folder: the answer goes from current to earlier and back to current.
    fs::create_directories(earlier);
    EXPECT_EQ(keptFolder("agent-files"), earlier) << "only the earlier one exists";
    fs::create_directories(current);
    EXPECT_EQ(keptFolder("agent-files"), current) << "both exist";

    environment.set("XDG_STATE_HOME", nullptr);
    // HOME has to go as well, because the usual default for the state folder lies under it. With
    // neither set, the answer is an empty path.
    environment.set("HOME", nullptr);
    EXPECT_EQ(keptFolder("agent-files"), fs::path()) << "no state folder at all";
    fs::remove_all(state);
}

#endif
