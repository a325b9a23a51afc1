/*
 * Appends whole lines to a log that several writers may share, and moves a full log aside to
 * numbered names. An append takes an exclusive lock on a separate lock file, compares the file at
 * the log's name with the one held open, reopens it if they differ, measures it, rotates if the
 * line would not fit, then writes. The system calls sit behind helper functions written once for
 * Windows and once for POSIX, so the log's own methods are the same on both. Those methods share
 * the pending bytes and the measured size, which holds only while the lock is held.
 */
#include "platform/RotatingLogFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <system_error>

#include "platform/OutputFile.h"
#include "platform/ErrorText.h"
#include "platform/Utf8Path.h"

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// What tells two names of one file apart from two files, and how long it is.
struct FileIdentity {
    uint64_t device = 0;
    // Unique only within one device, so it means nothing without the field above.
    uint64_t index = 0;
    uint64_t size = 0;

    // Size is left out, since one file looked at twice may have grown in between.
    bool sameFileAs(const FileIdentity& other) const { return device == other.device && index == other.index; }
};

}  // namespace

// ---------------------------------------------------------------------------
// The system's side: handles, locks, identities, writes and renames. Each
// function gives the reason in `why` when it fails.
// ---------------------------------------------------------------------------

#if defined(_WIN32)

namespace {

using Handle = HANDLE;
const Handle NO_HANDLE = INVALID_HANDLE_VALUE;

bool ensureFolders(const fs::path& folder, std::string& why) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (!ec && fs::is_directory(folder, ec)) return true;
    // A clear error code here means the name exists but is not a folder.
    why = ec ? ec.message() : std::make_error_code(std::errc::not_a_directory).message();
    return false;
}

// Windows has no links that another user could plant in the user's own
// folder (making one needs a privilege ordinary users lack). Every writer
// shares delete access, so that another one can rotate a file we hold open.
Handle openPrivateFile(const fs::path& path, std::string& why) {
    // OPEN_ALWAYS creates a missing file and leaves the contents of an existing one alone, so
    // earlier lines are kept.
    const Handle handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        why = windowsErrorText(GetLastError());
        return NO_HANDLE;
    }
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        CloseHandle(handle);
        why = NOT_A_REGULAR_FILE_REFUSED;
        return NO_HANDLE;
    }
    return handle;
}

// Takes the handle by reference and resets it, so closing it again does nothing.
void closeHandle(Handle& handle) {
    if (handle != NO_HANDLE) CloseHandle(handle);
    handle = NO_HANDLE;
}

// A zeroed OVERLAPPED puts the locked range at offset 0, and locking and unlocking must name the
// same range.
OVERLAPPED wholeFile() {
    OVERLAPPED from{};
    return from;
}

// Waits until the lock is free, as LOCKFILE_FAIL_IMMEDIATELY is not given. One byte is enough
// because each writer asks for the same one.
bool lockHandle(Handle handle, std::string& why) {
    OVERLAPPED from = wholeFile();
    if (LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &from)) return true;
    why = windowsErrorText(GetLastError());
    return false;
}

void unlockHandle(Handle handle) {
    OVERLAPPED from = wholeFile();
    UnlockFileEx(handle, 0, 1, 0, &from);
}

std::optional<FileIdentity> identityOf(Handle handle) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(handle, &information)) return std::nullopt;
    FileIdentity identity;
    identity.device = information.dwVolumeSerialNumber;
    // Widened before the shift, because shifting a 32-bit value by 32 is undefined. High 1 and low
    // 2 give 0x100000002.
    identity.index = (uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
    identity.size = (uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow;
    return identity;
}

std::optional<FileIdentity> identityAt(const fs::path& path) {
    // Asks for attributes only and shares everything, so the look at the name does not get in the
    // way of writers that have the file open.
    const Handle handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    const std::optional<FileIdentity> identity = identityOf(handle);
    CloseHandle(handle);
    return identity;
}

bool seek(Handle handle, uint64_t offset) {
    LARGE_INTEGER to{};
    to.QuadPart = static_cast<LONGLONG>(offset);
    return SetFilePointerEx(handle, to, nullptr, FILE_BEGIN) != 0;
}

// The size must be above 0, or the offset wraps around. This moves the file pointer, which is why
// writeAtEnd seeks for itself.
bool endsWithLineEnd(Handle handle, uint64_t size) {
    char last = 0;
    DWORD read = 0;
    return seek(handle, size - 1) && ReadFile(handle, &last, 1, &read, nullptr) && read == 1 && last == '\n';
}

// Every writer holds the lock, so the end found is the end written at.
bool writeAtEnd(Handle handle, uint64_t size, std::string_view bytes, bool& cutBack, std::string& why) {
    cutBack = true;
    if (!seek(handle, size)) {
        why = windowsErrorText(GetLastError());
        return false;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD written = 0;
        // At most 1 MiB goes out per call, which also keeps the count within a DWORD.
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
        if (!WriteFile(handle, bytes.data() + done, want, &written, nullptr) || written == 0) {
            const DWORD code = GetLastError();
            why = windowsErrorText(code != ERROR_SUCCESS ? code : ERROR_DISK_FULL);
            // Removes the part of the line that did get written. The size was measured under the
            // lock, so no other writer's line lies beyond it.
            if (done > 0) cutBack = seek(handle, size) && SetEndOfFile(handle);
            return false;
        }
        done += written;
    }
    return true;
}

// A name that is not there is nothing to move.
bool renameReplacing(const fs::path& from, const fs::path& to, std::string& why) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND) return true;
    why = windowsErrorText(code);
    return false;
}

bool removeFile(const fs::path& path, std::string& why) {
    if (DeleteFileW(path.c_str())) return true;
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND) return true;
    why = windowsErrorText(code);
    return false;
}

}  // namespace

#else

namespace {

using Handle = int;
constexpr Handle NO_HANDLE = -1;

// Made 0700: the log says what the operator did, and the folder is theirs alone.
bool ensureFolders(const fs::path& folder, std::string& why) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) return true;
        why = errnoText(ENOTDIR);
        return false;
    }
    // Only a missing folder is made; a refused look, for example, is reported as it is.
    if (errno != ENOENT) {
        why = errnoText(errno);
        return false;
    }
    const fs::path parent = folder.parent_path();
    // Parents come first: for a/b/c with only a present, the recursion stops at a, then b is made,
    // then c.
    if (!parent.empty() && parent != folder && !ensureFolders(parent, why)) return false;
    // EEXIST is accepted because another process may have made the folder since the stat above.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        why = errnoText(errno);
        return false;
    }
    return true;
}

// Opened for appending without following a link another user could have
// planted at the name, and without waiting on a FIFO someone put there.
Handle openPrivateFile(const fs::path& path, std::string& why) {
    const std::optional<fs::path> target = resolveOwnLinks(path, why);
    if (!target) return NO_HANDLE;
    // The links were resolved above, so O_NOFOLLOW makes the open fail if a link has taken the
    // final name since then. A new file is readable and writable by its owner only.
    const int fd =
        ::open(target->c_str(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0) {
        why = errno == ENXIO ? std::string(NOT_A_REGULAR_FILE_REFUSED) : errnoText(errno);
        return NO_HANDLE;
    }
    struct stat info {};
    // Asked of the descriptor rather than the name, so the answer is about the very file that was
    // opened.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        why = NOT_A_REGULAR_FILE_REFUSED;
        return NO_HANDLE;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

void closeHandle(Handle& handle) {
    if (handle != NO_HANDLE) ::close(handle);
    // The system may give the same number to the next file opened, so a stale copy closed later
    // would close that one instead.
    handle = NO_HANDLE;
}

// flock belongs to the open file, not the process, so two logs in one program that each opened the
// lock file also wait for each other. A signal during the wait just starts it again.
bool lockHandle(Handle handle, std::string& why) {
    while (::flock(handle, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        why = errnoText(errno);
        return false;
    }
    return true;
}

void unlockHandle(Handle handle) { ::flock(handle, LOCK_UN); }

FileIdentity identityFrom(const struct stat& info) {
    return {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino), static_cast<uint64_t>(info.st_size)};
}

std::optional<FileIdentity> identityOf(Handle handle) {
    struct stat info {};
    if (::fstat(handle, &info) != 0) return std::nullopt;
    return identityFrom(info);
}

// stat follows links, so a log reached through a link is compared by the file it leads to, which
// is the one openPrivateFile opened.
std::optional<FileIdentity> identityAt(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return identityFrom(info);
}

bool endsWithLineEnd(Handle handle, uint64_t size) {
    char last = 0;
    // Needs a size above 0. pread leaves the file offset where it was.
    return ::pread(handle, &last, 1, static_cast<off_t>(size - 1)) == 1 && last == '\n';
}

// O_APPEND: the line lands at the end whoever else has the file open.
bool writeAtEnd(Handle handle, uint64_t size, std::string_view bytes, bool& cutBack, std::string& why) {
    cutBack = true;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(handle, bytes.data() + done, bytes.size() - done);
        if (written > 0) {
            done += static_cast<std::size_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        // A write that takes nothing without an error is reported as a full disk, so the loop
        // cannot spin on it.
        why = errnoText(written < 0 ? errno : ENOSPC);
        // Cuts back to the size measured under the lock; without the lock this could remove a line
        // another writer had just added.
        if (done > 0) cutBack = ::ftruncate(handle, static_cast<off_t>(size)) == 0;
        return false;
    }
    return true;
}

// A name that is not there is nothing to move.
bool renameReplacing(const fs::path& from, const fs::path& to, std::string& why) {
    if (::rename(from.c_str(), to.c_str()) == 0 || errno == ENOENT) return true;
    why = errnoText(errno);
    return false;
}

bool removeFile(const fs::path& path, std::string& why) {
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) return true;
    why = errnoText(errno);
    return false;
}

}  // namespace

#endif

// Owns both handles and closes them at the end. The lock stays open between appends and is only
// taken and released for each one.
struct RotatingLogFile::Handles {
    Handle file = NO_HANDLE;
    Handle lock = NO_HANDLE;

    Handles() = default;
    ~Handles() {
        closeHandle(file);
        closeHandle(lock);
    }
    Handles(const Handles&) = delete;
    Handles& operator=(const Handles&) = delete;
};

namespace {

// Holds the folder's lock for one append.
class HeldLock {
public:
    // Takes over a lock that is already held. It does not lock by itself, so a failed lockHandle
    // leaves nothing to release.
    explicit HeldLock(Handle handle) : handle(handle) {}
    ~HeldLock() { unlockNow(); }
    void unlockNow() {
        if (handle != NO_HANDLE) unlockHandle(handle);
        // Forgotten once released, so the destructor does not unlock a second time.
        handle = NO_HANDLE;
    }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

private:
    Handle handle;
};

}  // namespace

// ---------------------------------------------------------------------------
// The log itself.
// ---------------------------------------------------------------------------

fs::path RotatingLogFile::defaultDirectory() { return privateFolder(Kept::AcrossSessions); }

// A keep below 1 counts as 1, which means the current file alone with no numbered ones.
RotatingLogFile::RotatingLogFile(fs::path directory, std::size_t maxBytes, int keep)
    : directory(std::move(directory)), maxBytes(maxBytes), keep(keep < 1 ? 1 : keep),
      handles(std::make_unique<Handles>()) {}

// Defined here because the unique_ptr can destroy Handles only where that type is complete.
RotatingLogFile::~RotatingLogFile() = default;

fs::path RotatingLogFile::rotatedPath(int generation) const {
    fs::path rotated = path();
    // += extends the file name itself, where /= would start a new path component: a log named x
    // gives x.1 for generation 1.
    rotated += "." + std::to_string(generation);
    return rotated;
}

// The lock is a file of its own because rotation renames the log, and a lock on the log would move
// away with it.
fs::path RotatingLogFile::lockPath() const {
    fs::path lock = path();
    lock += ".lock";
    return lock;
}

// Returns false so that a caller can record the reason and give up in one statement.
bool RotatingLogFile::fail(const std::string& what, const fs::path& file, const std::string& reason) {
    error = what + " " + utf8FromPath(file) + ": " + reason;
    return false;
}

bool RotatingLogFile::openLock() {
    if (handles->lock != NO_HANDLE) return true;
    std::string why;
    if (!ensureFolders(directory, why)) return fail("cannot open", path(), why);
    handles->lock = openPrivateFile(lockPath(), why);
    if (handles->lock == NO_HANDLE) return fail("cannot open", lockPath(), why);
    return true;
}

bool RotatingLogFile::openCurrent() {
    closeHandle(handles->file);
    // No size equals -1, so the next append looks at the newly opened file's last byte instead of
    // relying on what was known of the old one.
    wholeAt = -1;
    std::string why;
    if (!ensureFolders(directory, why)) return fail("cannot open", path(), why);
    handles->file = openPrivateFile(path(), why);
    if (handles->file == NO_HANDLE) return fail("cannot open", path(), why);
    return true;
}

// Must run with the lock held. After a failure the log is left closed, and the next append opens
// it again.
bool RotatingLogFile::rotate() {
    // Ours is closed first: Windows moves no file its opener did not share.
    closeHandle(handles->file);
    std::string why;
    // Goes from the oldest down so that nothing is overwritten before it has moved. With keep 3,
    // .1 replaces .2, then the log becomes .1: three files with the new one, and the former .2 is
    // gone.
    for (int generation = keep - 1; generation >= 1; --generation) {
        const fs::path from = generation == 1 ? path() : rotatedPath(generation - 1);
        if (!renameReplacing(from, rotatedPath(generation), why)) return fail("cannot rotate", from, why);
    }
    // With keep 1 the loop does not run, so the full log is deleted instead of renamed.
    if (keep == 1 && !removeFile(path(), why)) return fail("cannot rotate", path(), why);
    if (!openCurrent()) return false;
    size = 0;
    return true;
}

bool RotatingLogFile::writeLine(bool startOnNewLine) {
    // A line someone left unfinished is ended before ours, so that ours is whole.
    if (startOnNewLine) pending.insert(pending.begin(), '\n');
    bool cutBack = true;
    std::string why;
    if (!writeAtEnd(handles->file, size, pending, cutBack, why)) {
        // Cut back or not, the end is read again before the next line.
        wholeAt = -1;
        return fail("cannot write", path(), why);
    }
    size += pending.size();
    // Remembers that the file ends with a whole line at this size. If the next append finds the
    // same size, it need not read the last byte.
    wholeAt = static_cast<int64_t>(size);
    return true;
}

bool RotatingLogFile::append(std::string_view line) {
    // Built once, outside the loop: a second round finds it unchanged, since only writeLine adds
    // to it.
    pending.assign(line.data(), line.size());
    pending += '\n';
    // Twice at most: once more when the lock turns out to be a file that
    // was removed with the folder, and the folder made again since.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!openLock()) return false;
        std::string why;
        if (!lockHandle(handles->lock, why)) return fail("cannot lock", lockPath(), why);
        HeldLock held(handles->lock);

        // Compared under the lock, so no other writer can rotate between this check and the write.
        const std::optional<FileIdentity> atName = identityAt(path());
        std::optional<FileIdentity> ours =
            handles->file != NO_HANDLE ? identityOf(handles->file) : std::optional<FileIdentity>();
        if (!atName || !ours || !atName->sameFileAs(*ours)) {
            // Rotated away by another writer, removed, or not opened yet.
            const std::optional<FileIdentity> lockAtName = identityAt(lockPath());
            const std::optional<FileIdentity> lockHeld = identityOf(handles->lock);
            // A lock file that is no longer at its name shuts nobody out, because other writers
            // would open and lock the new one. Both handles are then dropped and opened afresh.
            if (attempt == 0 && (!lockAtName || !lockHeld || !lockAtName->sameFileAs(*lockHeld))) {
                // Must come before the handle is closed, or the destructor would unlock a handle
                // that is closed or already reused.
                held.unlockNow();
                closeHandle(handles->file);
                closeHandle(handles->lock);
                continue;
            }
            if (!openCurrent()) return false;
            ours = identityOf(handles->file);
            if (!ours) return fail("cannot open", path(), "the opened file cannot be examined");
        }
        // Read afresh each time, since other writers may have added lines since our last one.
        size = ours->size;

        bool startOnNewLine = size > 0 && static_cast<int64_t>(size) != wholeAt &&
                              !endsWithLineEnd(handles->file, size);
        const uint64_t length = pending.size() + (startOnNewLine ? 1 : 0);
        // With a limit of 1000 and a size of 980, a 20-byte line still fits exactly, and 21 bytes
        // rotate. An empty file is not rotated, so a line longer than the limit is written whole
        // into it.
        if (size > 0 && size + length > maxBytes) {
            if (!rotate()) return false;
            // The file is new and empty, so there is no unfinished line to end.
            startOnNewLine = false;
        }
        return writeLine(startOnNewLine);
    }
    return fail("cannot lock", lockPath(), "it keeps being replaced");
}

namespace {

// Lets a LineWriter write into the log. It keeps only a reference, so the log must outlive it.
class LogTarget final : public LineWriter::Target {
public:
    explicit LogTarget(RotatingLogFile& log) : log(log) {}

    OutputFile::Outcome writeLine(std::string_view line, std::size_t& done, std::string& error) override {
        std::string_view text = line;
        // append adds its own line end, so one given here is taken off first, or a blank line
        // would follow.
        if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
        if (!log.append(text)) {
            error = log.lastError();
            done = 0;
            return OutputFile::Outcome::Failed;
        }
        // Counts the line end taken off above too, so the caller sees the whole line as written.
        done = line.size();
        return OutputFile::Outcome::Written;
    }

private:
    RotatingLogFile& log;
};

}  // namespace

std::unique_ptr<LineWriter::Target> rotatingLogTarget(RotatingLogFile& log) { return std::make_unique<LogTarget>(log); }
