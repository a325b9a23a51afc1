/*
 * Supplies krvctl with stop requests, the simulated board's state path, its lock and file access,
 * and the HID backend, with separate Windows and POSIX branches where the systems differ. A signal
 * or console event only stores a number in one process-wide flag, which running code has to poll.
 * For the state, a caller takes the path, acquires the lock beside it, and must keep the StateLock
 * object alive across both the read and the replacement of the file, since destroying it lets the
 * next run in.
 */
#include "tools/Platform.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace krvctl {

namespace {

// The signal that asked to stop, 0 while none has.
volatile std::sig_atomic_t interrupted = 0;

#if defined(_WIN32)
// Console events are mapped to signal numbers so that the rest of the program sees the same values
// as on POSIX. TRUE marks the event as handled, which keeps the default handler from ending the
// process on Ctrl+C.
BOOL WINAPI consoleHandler(DWORD event) {
    if (event == CTRL_C_EVENT) {
        interrupted = SIGINT;
        return TRUE;
    }
    if (event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
        interrupted = SIGTERM;
        return TRUE;
    }
    return FALSE;
}
#else
// Does nothing but assign a volatile sig_atomic_t, which a signal handler may do at any moment; a
// later signal overwrites an earlier one.
extern "C" void onSignal(int number) { interrupted = number; }
#endif

// Keeps the state files of users who share a directory apart: uid 1000 gives
// krvctl-1000-simulated-board.state.
std::string userTag() {
#if defined(_WIN32)
    const char* user = std::getenv("USERNAME");
    return user ? user : "user";
#else
    return std::to_string(::getuid());
#endif
}

}  // namespace

void installInterruptHandlers() {
#if defined(_WIN32)
    SetConsoleCtrlHandler(consoleHandler, TRUE);
#else
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a read waiting on the terminal returns, and the loop looks at the flag.
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
#endif
}

bool interruptRequested() { return interrupted != 0; }
// The number feeds the 128 + N exit code: SIGINT is 2, hence 130.
int interruptSignal() { return interrupted; }
// The flag stays set until this is called, which matters when runKrvctl() runs more than once in a
// process.
void clearInterrupt() { interrupted = 0; }

std::filesystem::path simulatorStatePath() {
    std::filesystem::path directory;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime) {
        directory = runtime;
    } else {
        std::error_code ec;
        directory = std::filesystem::temp_directory_path(ec);
        if (ec) directory = ".";
    }
    return directory / ("krvctl-" + userTag() + "-simulated-board.state");
}

std::unique_ptr<StateLock> StateLock::acquire(const std::filesystem::path& stateFile, std::string& error) {
    std::filesystem::path lockPath = stateFile;
    // Appends to the file name rather than adding a path component, so the lock sits in the state
    // file's own directory.
    lockPath += ".lock";
    std::unique_ptr<StateLock> lock(new StateLock());
#if defined(_WIN32)
    // Sharing read and write lets a second run open the file too and wait at LockFileEx, instead
    // of failing here.
    HANDLE file = CreateFileW(lockPath.wstring().c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = "cannot open " + lockPath.string();
        return nullptr;
    }
    OVERLAPPED whole{};
    // Offset zero with both length halves at MAXDWORD covers the whole range, and without
    // LOCKFILE_FAIL_IMMEDIATELY the call blocks until the lock is free.
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) {
        CloseHandle(file);
        error = "cannot lock " + lockPath.string();
        return nullptr;
    }
    lock->handle = file;
#else
    // O_NOFOLLOW: in a shared temporary directory a planted link must not
    // make us create or lock some other file.
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error = lockPath.string() + ": " + std::generic_category().message(errno);
        return nullptr;
    }
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        // The message is built before close(), which may change errno.
        error = lockPath.string() + ": " + std::generic_category().message(errno);
        ::close(fd);
        return nullptr;
    }
    lock->descriptor = fd;
#endif
    return lock;
}

StateLock::~StateLock() {
#if defined(_WIN32)
    if (handle) CloseHandle(static_cast<HANDLE>(handle));
#else
    if (descriptor >= 0) ::close(descriptor);  // closing releases the lock
#endif
}

std::optional<std::string> readSmallFile(const std::filesystem::path& path, std::size_t limit) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ec))) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string contents;
    char chunk[4096];
    // The last, short read sets the fail state but still delivers bytes, hence the gcount() test:
    // 5000 bytes arrive as 4096 and then 904. A file of exactly limit bytes is accepted.
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        contents.append(chunk, static_cast<std::size_t>(in.gcount()));
        if (contents.size() > limit) return std::nullopt;
    }
    return contents;
}

bool replaceFile(const std::filesystem::path& path, const std::string& contents, std::string& error) {
    std::filesystem::path temporary = path;
    temporary += ".new";
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);  // a stale leftover, or a planted link
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << contents;
        out.flush();
        if (!out) {
            error = "cannot write " + temporary.string();
            return false;
        }
    }
    std::error_code ec;
    // The stream's block has ended by now, so the file is closed before it is renamed; Windows can
    // refuse to rename an open one.
    std::filesystem::rename(temporary, path, ec);
    if (ec) {
        error = path.string() + ": " + ec.message();
        std::filesystem::remove(temporary, ec);
        return false;
    }
    return true;
}

}  // namespace krvctl

#if !defined(_WIN32)
#include "link/HidrawBackend.h"
#endif

namespace krvctl {

// The Windows build returns a null pointer, so the result needs a test before use.
std::shared_ptr<HidBackend> makeSystemBackend() {
#if defined(_WIN32)
    return nullptr;
#else
    return std::make_shared<HidrawBackend>();
#endif
}

}  // namespace krvctl
