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
// last row and close the device.
void installInterruptHandlers();
bool interruptRequested();
// Which request it was: SIGINT for Ctrl-C, SIGTERM for SIGTERM (and for
// Ctrl-Break or a closed console on Windows); 0 while there was none.
int interruptSignal();
// For tests and for batch runs: forget an earlier interrupt.
void clearInterrupt();

// $XDG_RUNTIME_DIR, else the temporary directory; the file name carries the
// user so that two users of one machine do not share a board.
std::filesystem::path simulatorStatePath();

// An exclusive lock on a file beside the state file, held while the object
// lives. The lock file itself is never replaced, so the state file can be
// renamed into place under it.
class StateLock {
public:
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

// Reads a small file whole; nullopt when it does not exist or cannot be read.
std::optional<std::string> readSmallFile(const std::filesystem::path& path, std::size_t limit);
// Writes a file through a temporary one renamed into place; false on failure.
bool replaceFile(const std::filesystem::path& path, const std::string& contents, std::string& error);

}  // namespace krvctl

class HidBackend;

namespace krvctl {

// The operating system's HID backend (hidraw on Linux); nullptr where the
// program has none yet.
std::shared_ptr<HidBackend> makeSystemBackend();

}  // namespace krvctl
