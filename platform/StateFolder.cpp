#include "platform/StateFolder.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "platform/ErrorText.h"
#include "platform/Interrupts.h"
#include "platform/OutputFile.h"
#include "platform/Utf8Path.h"

namespace fs = std::filesystem;

namespace {

// How often a run waiting for another's lock looks again, and at the interrupt flag.
constexpr std::chrono::milliseconds LOCK_RETRY_PERIOD{20};

// A path as the messages show it: UTF-8 on Windows, the name's own bytes elsewhere.
std::string shown(const std::filesystem::path& path) { return utf8FromPath(path); }

#if defined(_WIN32)

std::string userTag() {
    const char* user = std::getenv("USERNAME");
    return user ? user : "user";
}

// Read wide: a user name need not fit the ANSI code page.
std::optional<fs::path> localAppData() {
    if (const wchar_t* local = ::_wgetenv(L"LOCALAPPDATA"); local != nullptr && fs::path(local).is_absolute())
        return fs::path(local);
    return std::nullopt;
}

// Windows keeps no runtime folder apart: %LOCALAPPDATA% is the user's own.
std::optional<fs::path> runtimeDirectory() { return localAppData(); }

bool prepareFolder(const fs::path& directory, std::string& error) {
    if (!CreateDirectoryW(directory.wstring().c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        error = shown(directory) + ": " + windowsErrorText(GetLastError());
        return false;
    }
    const DWORD attributes = GetFileAttributesW(directory.wstring().c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        error = shown(directory) + " is not a folder";
        return false;
    }
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        error = shown(directory) + " is a link, not a folder of this user's own";
        return false;
    }
    return true;
}

#else

std::string userTag() { return std::to_string(::geteuid()); }

// The runtime directory counts only as the XDG rules have it: an absolute
// path to a folder of this user's that nobody else may write into.
// Anything else (a shared folder, someone else's) would hand the state to
// whoever else can write there.
std::optional<fs::path> runtimeDirectory() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || runtime[0] != '/') return std::nullopt;
    struct stat info {};
    if (::stat(runtime, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() ||
        (info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return std::nullopt;
    return fs::path(runtime);
}

std::string octalMode(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// The folder's name cannot be swapped once checked: the temporary
// directory's sticky bit lets only its owner rename it.
bool prepareFolder(const fs::path& directory, std::string& error) {
    if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
        error = shown(directory) + ": " + errnoText(errno);
        return false;
    }
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int code = errno;
        struct stat link {};
        if ((code == ELOOP || code == ENOTDIR) && ::lstat(directory.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
            error = shown(directory) + " is a symbolic link, not a folder of this user's own";
        else if (code == ENOTDIR)
            error = shown(directory) + " is not a folder";
        else
            error = shown(directory) + ": " + errnoText(code);
        return false;
    }
    struct stat info {};
    const bool ok = ::fstat(fd, &info) == 0;
    const int code = errno;
    ::close(fd);
    if (!ok) {
        error = shown(directory) + ": " + errnoText(code);
        return false;
    }
    if (info.st_uid != ::geteuid()) {
        error = shown(directory) + " belongs to another user";
        return false;
    }
    if ((info.st_mode & 07777) != 0700) {
        error = shown(directory) + " is open to other users (mode " + octalMode(info.st_mode) +
                "); it must be mode 0700";
        return false;
    }
    return true;
}

#endif

}  // namespace

fs::path privateFolder(Kept kept) {
    if (kept == Kept::ForTheSession) {
        if (const std::optional<fs::path> runtime = runtimeDirectory()) return *runtime / STATE_FOLDER_NAME;
        std::error_code ec;
        fs::path base = fs::temp_directory_path(ec);
        if (ec) base = fs::path("/tmp");
        return base / (std::string(STATE_FOLDER_NAME) + "-" + userTag());
    }
#if defined(_WIN32)
    if (const std::optional<fs::path> local = localAppData()) return *local / STATE_FOLDER_NAME;
#endif
    if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && fs::path(state).is_absolute())
        return fs::path(state) / STATE_FOLDER_NAME;
    if (const char* home = std::getenv("HOME"); home != nullptr && fs::path(home).is_absolute())
        return fs::path(home) / ".local" / "state" / STATE_FOLDER_NAME;
    return {};
}

fs::path keptFolder(std::string_view part) {
    const fs::path folder = privateFolder(Kept::AcrossSessions);
    if (folder.empty()) return {};
    const fs::path current = folder / part;
    const fs::path earlier = folder.parent_path() / "krv610h38" / part;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(current, ec)) && fs::is_directory(fs::symlink_status(earlier, ec)))
        return earlier;
    return current;
}

bool preparePrivateFolder(const fs::path& folder, std::string& error) {
    const fs::path parent = folder.parent_path();
    std::error_code ec;
    if (!parent.empty() && !fs::exists(parent, ec)) {
        fs::create_directories(parent, ec);
        if (ec) {
            error = shown(parent) + ": " + ec.message();
            return false;
        }
    }
    return prepareFolder(folder, error);
}

std::unique_ptr<StateLock> StateLock::acquire(const std::filesystem::path& stateFile, std::string& error) {
    if (stateFile.parent_path() == privateFolder(Kept::ForTheSession) &&
        !preparePrivateFolder(stateFile.parent_path(), error))
        return nullptr;
    std::filesystem::path lockPath = stateFile;
    lockPath += ".lock";
    std::unique_ptr<StateLock> lock(new StateLock());
#if defined(_WIN32)
    HANDLE file = CreateFileW(lockPath.wstring().c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = shown(lockPath) + ": " + windowsErrorText(GetLastError());
        return nullptr;
    }
    lock->handle = file;
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
        error = shown(lockPath) + " is not a regular file";
        return nullptr;
    }
    while (true) {
        OVERLAPPED whole{};
        if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole))
            break;
        const DWORD code = GetLastError();
        if (code != ERROR_LOCK_VIOLATION && code != ERROR_IO_PENDING) {
            error = shown(lockPath) + ": " + windowsErrorText(code);
            return nullptr;
        }
        if (interruptRequested()) {
            error = "interrupted while waiting for " + shown(lockPath);
            return nullptr;
        }
        Sleep(static_cast<DWORD>(LOCK_RETRY_PERIOD.count()));
    }
#else
    // O_NOFOLLOW: a planted link must not make us create or lock some other
    // file; O_NONBLOCK: a pipe planted there must not hold us up.
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) {
        const int code = errno;
        if (code == ELOOP)
            error = shown(lockPath) + " is a symbolic link";
        else if (code == EISDIR)
            error = shown(lockPath) + " is not a regular file";
        else
            error = shown(lockPath) + ": " + errnoText(code);
        return nullptr;
    }
    lock->descriptor = fd;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        error = shown(lockPath) + ": " + errnoText(errno);
        return nullptr;
    }
    if (!S_ISREG(info.st_mode)) {
        error = shown(lockPath) + " is not a regular file";
        return nullptr;
    }
    // Whoever owns the lock file could hold its lock for ever.
    if (info.st_uid != ::geteuid()) {
        error = shown(lockPath) + " belongs to another user";
        return nullptr;
    }
    // In short steps rather than one blocking call: a signal that came just
    // before the call would not wake it, and the run could not be stopped.
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int code = errno;
        if (code != EWOULDBLOCK && code != EINTR) {
            error = shown(lockPath) + ": " + errnoText(code);
            return nullptr;
        }
        if (interruptRequested()) {
            error = "interrupted while waiting for " + shown(lockPath);
            return nullptr;
        }
        std::this_thread::sleep_for(LOCK_RETRY_PERIOD);
    }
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
    std::string contents;
    char chunk[4096];
#if defined(_WIN32)
    HANDLE file = CreateFileW(path.wstring().c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    bool ok = GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info) &&
              !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
    while (ok) {
        DWORD got = 0;
        if (!ReadFile(file, chunk, sizeof chunk, &got, nullptr)) ok = false;
        if (!ok || got == 0) break;
        contents.append(chunk, got);
        if (contents.size() > limit) ok = false;
    }
    CloseHandle(file);
    if (!ok) return std::nullopt;
#else
    // Opened first and looked at afterwards, through the same descriptor, so
    // that nothing can be swapped in between; a pipe or a device at the name
    // is neither waited on nor read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    while (ok) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) ok = false;
        if (got <= 0) break;
        contents.append(chunk, static_cast<std::size_t>(got));
        if (contents.size() > limit) ok = false;
    }
    ::close(fd);
    if (!ok) return std::nullopt;
#endif
    return contents;
}

bool replacePrivateFile(const fs::path& path, const std::string& contents, std::string& error) {
    OutputOptions options;
    options.newFileMode = 0600;   // the state is nobody else's to read
    options.keepPermissions = false;
    options.followLinks = false;
    if (const std::optional<std::string> problem = replaceFile(path, contents, options)) {
        error = "cannot write " + shown(path) + ": " + *problem;
        return false;
    }
    return true;
}
