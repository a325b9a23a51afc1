// The few things krvctl needs from the operating system beyond the standard
// library, behind small functions so that the rest of tools/ stays portable:
// whether someone is there to answer, where the simulated board's state
// lives, a lock that keeps two runs from touching that state at once, and
// the files it is kept in. Interrupts have their own file, Interrupts.h.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

namespace krvctl {

// Whether someone can be asked: only the process's own standard input, and
// only when it is a terminal. A test's string stream is not.
bool isTerminal(const std::istream& in);

// Where the simulated board's state lives. Another local user must not be
// able to read it, pre-write it, block it or redirect its writes, so it is
// kept only in a folder that is this user's alone: $XDG_RUNTIME_DIR when
// that is set and is such a folder, else a private folder of this user's
// own in the temporary directory ($TMPDIR/krvctl-<uid>/ on POSIX;
// %LOCALAPPDATA%\krvctl\ on Windows). StateLock::acquire() creates and
// checks the private folder.
std::filesystem::path simulatorStatePath();

// An exclusive lock on a file beside the state file, held while the object
// lives. The lock file itself is never replaced, so the state file can be
// renamed into place under it.
class StateLock {
public:
    // Waits while another run holds the lock, until it is let go or an
    // interrupt is requested (then nullptr, with interruptRequested() true).
    // Refuses, with the reason in error, a private state folder that is not
    // a folder of this user's own with mode 0700, and a lock file that is a
    // link, is not a regular file or belongs to another user.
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
// Writes a file through a temporary one of a fresh name beside it, created
// anew (never an existing file or link), flushed to disk and renamed into
// place; false on failure, with the temporary removed.
bool replaceFile(const std::filesystem::path& path, const std::string& contents, std::string& error);

}  // namespace krvctl
