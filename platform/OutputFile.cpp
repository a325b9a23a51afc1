#include "platform/OutputFile.h"

#include <cerrno>
#include <chrono>
#include <random>
#include <system_error>

#include "platform/ErrorText.h"
#include "platform/Utf8Path.h"

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// Tries at a fresh temporary name: each is random, so only a folder full of
// them, or a broken random source, uses them up.
constexpr int TEMPORARY_NAME_TRIES = 100;
// As the kernel's own limit for one path walk.
constexpr int MAX_LINKS = 40;

// ".NAME.tmp-RANDOM" beside the target: hidden, and never a name that stood there before.
fs::path temporaryBeside(const fs::path& target, std::mt19937_64& random) {
    static constexpr char LETTERS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string suffix = ".tmp-";
    std::uniform_int_distribution<std::size_t> pick(0, sizeof LETTERS - 2);
    for (int i = 0; i < 12; ++i) suffix += LETTERS[pick(random)];
    fs::path temporary = target;
    temporary.replace_filename(pathFromUtf8("." + utf8FromPath(target.filename()) + suffix));
    return temporary;
}

std::mt19937_64 seededRandom() {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device(),
                       static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count())};
    return std::mt19937_64(seed);
}

}  // namespace

#if defined(_WIN32)

// Windows has no planted-link problem of the same shape (creating a link
// needs a privilege ordinary users lack), and no non-blocking pipes to
// speak of: a target is a regular file or refused.
struct OutputFile::State {
    fs::path target;
    fs::path temporary;   // empty when written in place
    HANDLE handle = INVALID_HANDLE_VALUE;
    bool published = false;
    long long size = 0;
};

std::optional<fs::path> resolveOwnLinks(const fs::path& path, std::string&) { return path; }

std::unique_ptr<OutputFile> OutputFile::open(const fs::path& path, const OutputOptions& options, std::string& error) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (!ec && fs::exists(status) && !fs::is_regular_file(status)) {
        error = NOT_A_REGULAR_FILE_REFUSED;
        return nullptr;
    }
    auto state = std::make_unique<State>();
    state->target = path;
    std::mt19937_64 random = seededRandom();
    DWORD code = ERROR_SUCCESS;
    for (int attempt = 0; attempt < TEMPORARY_NAME_TRIES; ++attempt) {
        state->temporary = temporaryBeside(path, random);
        // CREATE_NEW: never an existing file or link.
        state->handle = CreateFileW(state->temporary.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        if (state->handle != INVALID_HANDLE_VALUE) break;
        code = GetLastError();
        if (code != ERROR_FILE_EXISTS) break;
    }
    if (state->handle == INVALID_HANDLE_VALUE) {
        if (options.inPlaceWhenFolderIsClosed && code == ERROR_ACCESS_DENIED && fs::is_regular_file(status)) {
            state->temporary.clear();
            state->handle = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
            if (state->handle != INVALID_HANDLE_VALUE)
                return std::unique_ptr<OutputFile>(new OutputFile(std::move(state)));
            code = GetLastError();
        }
        error = windowsErrorText(code);
        return nullptr;
    }
    return std::unique_ptr<OutputFile>(new OutputFile(std::move(state)));
}

OutputFile::Outcome OutputFile::write(std::string_view bytes, std::size_t& done) {
    done = 0;
    if (state->handle == INVALID_HANDLE_VALUE) return Outcome::Failed;
    while (done < bytes.size()) {
        DWORD written = 0;
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
        if (!WriteFile(state->handle, bytes.data() + done, want, &written, nullptr)) {
            failure = windowsErrorText(GetLastError());
            // Cut back to the last whole write, so that a later one starts clean.
            LARGE_INTEGER back{};
            back.QuadPart = state->size;
            SetFilePointerEx(state->handle, back, nullptr, FILE_BEGIN);
            SetEndOfFile(state->handle);
            done = 0;
            return Outcome::Failed;
        }
        done += written;
    }
    state->size += static_cast<long long>(done);
    return Outcome::Written;
}

bool OutputFile::waitWritable(std::chrono::milliseconds) const { return true; }

bool OutputFile::isStream() const { return false; }

bool OutputFile::publish() {
    if (state->published || state->temporary.empty()) return true;
    if (!MoveFileExW(state->temporary.c_str(), state->target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        failure = windowsErrorText(GetLastError());
        return false;
    }
    state->published = true;
    return true;
}

bool OutputFile::commit() {
    if (state->handle == INVALID_HANDLE_VALUE) return false;
    // A file that lost a write is never put in place of the old one.
    if (!failure.empty() && !state->published) {
        discard();
        return false;
    }
    bool ok = FlushFileBuffers(state->handle) != 0;
    DWORD code = ok ? ERROR_SUCCESS : GetLastError();
    if (ok && state->temporary.empty() && !SetEndOfFile(state->handle)) {
        ok = false;
        code = GetLastError();
    }
    if (!CloseHandle(state->handle) && ok) {
        ok = false;
        code = GetLastError();
    }
    state->handle = INVALID_HANDLE_VALUE;
    if (!ok) {
        failure = windowsErrorText(code);
        discard();
        return false;
    }
    if (!publish()) {
        discard();
        return false;
    }
    return true;
}

void OutputFile::discard() {
    if (state->handle != INVALID_HANDLE_VALUE) CloseHandle(state->handle);
    state->handle = INVALID_HANDLE_VALUE;
    if (!state->published && !state->temporary.empty()) DeleteFileW(state->temporary.c_str());
    state->published = true;   // nothing of ours is left to remove
}

#else

struct OutputFile::State {
    fs::path target;      // the regular file that gets the contents, links resolved
    fs::path temporary;   // empty for a stream, or when written in place
    int fd = -1;
    bool stream = false;
    bool inPlace = false;
    bool published = false;
    off_t size = 0;       // bytes written whole so far
    mode_t keepMode = 0;  // the replaced file's permissions, when there was one
    bool hadFile = false;
    bool failOnceRemoved = false;
};

namespace {

bool sharedStickyFolder(const struct stat& folder) {
    return (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
}

fs::path folderOf(const fs::path& path) { return path.has_parent_path() ? path.parent_path() : fs::path("."); }

void syncFolder(const fs::path& path) {
    // The rename is on disk once the folder is.
    const int folder = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return;
    ::fsync(folder);
    ::close(folder);
}

}  // namespace

std::optional<fs::path> resolveOwnLinks(const fs::path& start, std::string& error) {
    fs::path path = start;
    for (int hops = 0; hops < MAX_LINKS; ++hops) {
        struct stat link {};
        if (::lstat(path.c_str(), &link) != 0) {
            if (errno == ENOENT) return path;   // a new file, or a dangling link's end
            error = errnoText(errno);
            return std::nullopt;
        }
        if (!S_ISLNK(link.st_mode)) return path;
        struct stat folder {};
        if (::stat(folderOf(path).c_str(), &folder) != 0) {
            error = errnoText(errno);
            return std::nullopt;
        }
        const bool planted = sharedStickyFolder(folder) && link.st_uid != ::geteuid() && link.st_uid != folder.st_uid;
        if (planted) {
            error = PLANTED_LINK_REFUSED;
            return std::nullopt;
        }
        std::error_code ec;
        const fs::path next = fs::read_symlink(path, ec);
        if (ec) {
            error = ec.message();
            return std::nullopt;
        }
        path = next.is_absolute() ? next : folderOf(path) / next;
    }
    error = errnoText(ELOOP);
    return std::nullopt;
}

namespace {

// A pipe, FIFO or device at `path`, opened non-blocking: a FIFO nobody reads
// is refused at once (ENXIO) rather than waited on.
int openStream(const fs::path& path, std::string& error) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = errno == ENXIO ? std::string(NO_READER_REFUSED) : errnoText(errno);
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) {
        // Swapped for a file since it was looked at: start again the safe way.
        error = NOT_A_REGULAR_FILE_REFUSED;
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

std::unique_ptr<OutputFile> OutputFile::open(const fs::path& path, const OutputOptions& options, std::string& error) {
    if (path.empty()) {
        error = errnoText(ENOENT);
        return nullptr;
    }
    auto state = std::make_unique<State>();
    state->failOnceRemoved = options.failOnceRemoved;

    // Pipes and devices are looked up the kernel's way, so that names such
    // as /dev/stdout, whose links are not paths, reach what they stand for.
    struct stat seen {};
    const int looked = options.followLinks ? ::stat(path.c_str(), &seen) : ::lstat(path.c_str(), &seen);
    if (looked == 0 && !S_ISREG(seen.st_mode) && !S_ISLNK(seen.st_mode)) {
        const bool streamKind = S_ISFIFO(seen.st_mode) || S_ISCHR(seen.st_mode) || S_ISSOCK(seen.st_mode);
        if (!options.acceptStreams || !streamKind) {
            error = NOT_A_REGULAR_FILE_REFUSED;
            return nullptr;
        }
        state->fd = openStream(path, error);
        if (state->fd < 0) return nullptr;
        state->stream = true;
        state->published = true;
        return std::unique_ptr<OutputFile>(new OutputFile(std::move(state)));
    }

    const std::optional<fs::path> target = options.followLinks ? resolveOwnLinks(path, error) : path;
    if (!target) return nullptr;
    state->target = *target;
    struct stat existing {};
    if (::lstat(state->target.c_str(), &existing) == 0 && !(S_ISLNK(existing.st_mode) && !options.followLinks)) {
        if (!S_ISREG(existing.st_mode)) {
            error = NOT_A_REGULAR_FILE_REFUSED;
            return nullptr;
        }
        state->hadFile = true;
        state->keepMode = options.keepPermissions ? existing.st_mode & 07777 : options.newFileMode & 07777;
    }

    std::mt19937_64 random = seededRandom();
    int code = 0;
    for (int attempt = 0; attempt < TEMPORARY_NAME_TRIES; ++attempt) {
        state->temporary = temporaryBeside(state->target, random);
        // O_EXCL with O_NOFOLLOW: only a file created here and now is written,
        // never one, or a link, that stood at the name before.
        state->fd = ::open(state->temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                           static_cast<mode_t>(options.newFileMode));
        if (state->fd >= 0) break;
        code = errno;
        if (code != EEXIST) break;
    }
    if (state->fd >= 0) return std::unique_ptr<OutputFile>(new OutputFile(std::move(state)));

    state->temporary.clear();
    if (options.inPlaceWhenFolderIsClosed && (code == EACCES || code == EPERM) && state->hadFile) {
        state->fd = ::open(state->target.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        struct stat info {};
        if (state->fd >= 0 && ::fstat(state->fd, &info) == 0 && S_ISREG(info.st_mode)) {
            ::fcntl(state->fd, F_SETFL, 0);
            state->inPlace = true;
            state->published = true;
            return std::unique_ptr<OutputFile>(new OutputFile(std::move(state)));
        }
        if (state->fd >= 0) ::close(state->fd);
    }
    error = errnoText(code);
    return nullptr;
}

OutputFile::Outcome OutputFile::write(std::string_view bytes, std::size_t& done) {
    done = 0;
    if (state->fd < 0) return Outcome::Failed;
    if (state->failOnceRemoved && !state->stream) {
        // Unlinked, the file still takes every write: only its link count tells.
        struct stat info {};
        if (::fstat(state->fd, &info) == 0 && info.st_nlink == 0) {
            failure = FILE_REMOVED;
            return Outcome::Failed;
        }
    }
    if (state->inPlace && !bytes.empty()) {
        // Room for everything first, so that a full disk refuses before the
        // first old byte is overwritten.
        const int reserved = ::posix_fallocate(state->fd, state->size, static_cast<off_t>(bytes.size()));
        if (reserved != 0 && reserved != EOPNOTSUPP && reserved != EINVAL) {
            failure = errnoText(reserved);
            return Outcome::Failed;
        }
    }
    while (done < bytes.size()) {
        const ssize_t written = ::write(state->fd, bytes.data() + done, bytes.size() - done);
        if (written > 0) {
            done += static_cast<std::size_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && state->stream) {
            return Outcome::WouldBlock;
        }
        const int code = written < 0 ? errno : ENOSPC;
        failure = errnoText(code);
        if (!state->stream && done > 0) {
            // A file keeps whole writes only: what this one got in is cut off
            // again, so the next write does not continue a broken line.
            if (::ftruncate(state->fd, state->size) == 0) ::lseek(state->fd, state->size, SEEK_SET);
        }
        if (!state->stream) done = 0;
        return Outcome::Failed;
    }
    state->size += static_cast<off_t>(done);
    return Outcome::Written;
}

bool OutputFile::waitWritable(std::chrono::milliseconds timeout) const {
    if (state->fd < 0) return false;
    pollfd output{state->fd, POLLOUT, 0};
    int ready = 0;
    do {
        ready = ::poll(&output, 1, static_cast<int>(timeout.count()));
    } while (ready < 0 && errno == EINTR);
    return ready != 0;   // an error shows at the next write
}

bool OutputFile::isStream() const { return state->stream; }

bool OutputFile::publish() {
    if (state->published) return true;
    // A replaced file keeps the permissions its owner gave it.
    if (state->hadFile) ::fchmod(state->fd, state->keepMode);
    if (::rename(state->temporary.c_str(), state->target.c_str()) != 0) {
        const int code = errno;
        // A folder removed before the first line was put in place: told as
        // the removal it is, as a removal after it would be.
        struct stat info {};
        if (state->failOnceRemoved && ::fstat(state->fd, &info) == 0 && info.st_nlink == 0) {
            failure = FILE_REMOVED;
            discard();
            return false;
        }
        return fail(code);
    }
    state->published = true;
    syncFolder(state->target);
    return true;
}

bool OutputFile::commit() {
    if (state->fd < 0) return false;
    // A file that lost a write is never put in place of the old one.
    if (!failure.empty() && !state->published) {
        discard();
        return false;
    }
    bool ok = true;
    int code = 0;
    if (state->inPlace && ::ftruncate(state->fd, state->size) != 0) {
        ok = false;
        code = errno;
    }
    // Flushed before the rename, so that a crash leaves the old file or the
    // new one, never an empty file under the name.
    if (ok && !state->stream && ::fsync(state->fd) != 0) {
        ok = false;
        code = errno;
    }
    if (ok && !state->published && state->hadFile) ::fchmod(state->fd, state->keepMode);
    if (::close(state->fd) != 0 && ok && errno != EINTR) {
        ok = false;
        code = errno;
    }
    state->fd = -1;
    if (!ok) {
        fail(code);
        return false;
    }
    return publish();
}

bool OutputFile::fail(int code) {
    failure = errnoText(code);
    discard();
    return false;
}

void OutputFile::discard() {
    if (state->fd >= 0) ::close(state->fd);
    state->fd = -1;
    if (!state->published && !state->temporary.empty()) ::unlink(state->temporary.c_str());
    state->published = true;   // nothing of ours is left to remove
}

#endif

OutputFile::OutputFile(std::unique_ptr<State> state) : state(std::move(state)) {}

OutputFile::~OutputFile() { discard(); }

std::optional<std::string> replaceFile(const fs::path& path, std::string_view contents, const OutputOptions& options) {
    std::string error;
    const std::unique_ptr<OutputFile> file = OutputFile::open(path, options, error);
    if (!file) return error;
    if (file->isStream()) return std::string(NOT_A_REGULAR_FILE_REFUSED);
    if (!file->writeAll(contents) || !file->commit()) return file->error();
    return std::nullopt;
}
