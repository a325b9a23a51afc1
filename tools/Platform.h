// The few things krvctl needs from the operating system beyond the standard
// library, behind small functions so that the rest of tools/ stays portable:
// interrupt handling, where the simulated board's state lives, and a lock
// that keeps two runs from touching that state at once.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace krvctl {

// Ctrl-C and SIGTERM (Ctrl-Break and closing the console on Windows) set a
// flag instead of ending the process, so that a running stream can flush its
// last row and close the device. A run that has not ended within a grace
// period under a second (held up by an output that does not move) is ended
// with 128 plus the signal's number.
void installInterruptHandlers();
bool interruptRequested();
// Which request it was: SIGINT for Ctrl-C, SIGTERM for SIGTERM (and for
// Ctrl-Break or a closed console on Windows); 0 while there was none.
int interruptSignal();
// For tests and for batch runs: forget an earlier interrupt.
void clearInterrupt();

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
