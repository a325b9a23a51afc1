// Where the program keeps what is the user's alone (the operator log, the
// agent's files, the simulated board krvctl runs share), under one folder
// name, and the lock and small files kept there. Used by the log, krvctl's
// simulated board and the agent.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// The name the installed program has kept its log under from the start
// (and the name of its package, its data folder and its registry key).
inline constexpr std::string_view STATE_FOLDER_NAME = "krv610h38-configurator";

enum class Kept {
    // What must outlive a session: the log, files a user keeps for the agent.
    AcrossSessions,
    // What lasts one session: the simulated board between krvctl runs.
    ForTheSession,
};

// The private folder for what is kept that long; both are STATE_FOLDER_NAME
// inside the place the system sets aside for it:
// - AcrossSessions: $XDG_STATE_HOME when absolute, else $HOME/.local/state
//   when HOME is absolute (Windows: %LOCALAPPDATA% first); else an empty
//   path, and nothing is kept rather than in the working directory, which
//   may be anybody's.
// - ForTheSession: $XDG_RUNTIME_DIR when it is a folder of this user's that
//   nobody else may write into; else STATE_FOLDER_NAME-<uid> in the
//   temporary folder (Windows: %LOCALAPPDATA%, the user's own there).
std::filesystem::path privateFolder(Kept kept);

// Why privateFolder(Kept::AcrossSessions) is empty, in words for the user.
#if defined(_WIN32)
inline constexpr std::string_view NO_STATE_FOLDER =
    "none of LOCALAPPDATA, XDG_STATE_HOME and HOME names an absolute folder";
#else
inline constexpr std::string_view NO_STATE_FOLDER = "neither XDG_STATE_HOME nor HOME names an absolute folder";
#endif

// `part` inside privateFolder(Kept::AcrossSessions); empty when that is.
// Releases before this one kept the agent's files under "krv610h38": while
// the new folder does not exist and that one does, it is the one used, so
// that nothing a user stored there is lost.
std::filesystem::path keptFolder(std::string_view part);

// Makes `folder` (mode 0700) when it is missing and checks it: it may sit in
// a folder everyone writes into, so whatever stands at its name may have been
// put there by someone else. It is used only when it is a real folder (not a
// link), this user's, and closed to everyone else; the reason otherwise.
bool preparePrivateFolder(const std::filesystem::path& folder, std::string& error);

// An exclusive lock on a file beside a state file, held while the object
// lives. The lock file itself is never replaced, so the state file can be
// renamed into place under it.
class StateLock {
public:
    // Prepares the folder when it is privateFolder(Kept::ForTheSession), then
    // waits while another run holds the lock, until it is let go or an
    // interrupt is requested (then nullptr, with interruptRequested() true).
    // Refuses, with the reason in error, a lock file that is a link, is not a
    // regular file or belongs to another user.
    static std::unique_ptr<StateLock> acquire(const std::filesystem::path& stateFile, std::string& error);
    ~StateLock();
    StateLock(const StateLock&) = delete;
    StateLock& operator=(const StateLock&) = delete;

private:
    StateLock() = default;
#if defined(_WIN32)
    void* handle = nullptr;
#else
    int descriptor = -1;
#endif
};

// Reads a small regular file whole; nullopt when it does not exist, cannot
// be read, is larger than limit, or is a link, a pipe or a device (it is
// never followed or waited on).
std::optional<std::string> readSmallFile(const std::filesystem::path& path, std::size_t limit);
// Writes a file of the program's own through replaceFile() (OutputFile.h):
// readable by this user only, a link at the name replaced, never followed.
// False on failure, with "cannot write NAME: why" in error.
bool replacePrivateFile(const std::filesystem::path& path, const std::string& contents, std::string& error);
