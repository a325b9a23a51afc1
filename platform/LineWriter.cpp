#include "platform/LineWriter.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <system_error>

#include "platform/ErrorText.h"

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <io.h>
#include <windows.h>
// Windows cannot ask a console or pipe for room without blocking, so only a
// disk file is written at once there; PIPE_BUF only bounds that test.
#ifndef PIPE_BUF
#define PIPE_BUF 512
#endif
#ifndef STDOUT_FILENO
#define STDOUT_FILENO 1
#endif
#else
#include <csignal>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>
#endif

namespace {

// How often a writer waiting on a full stream looks whether it is asked to stop.
constexpr std::chrono::milliseconds WAIT_SLICE{50};

// Said when lines are dropped because the target does not keep up.
constexpr std::string_view FELL_BEHIND = "the output does not keep up";

// Enough for a burst of verbose link lines while a terminal is paused.
constexpr std::size_t DIAGNOSTIC_CAPACITY = 1000;

class FileTarget final : public LineWriter::Target {
public:
    explicit FileTarget(std::unique_ptr<OutputFile> file) : file(std::move(file)) {}

    OutputFile::Outcome writeLine(std::string_view line, std::size_t& done, std::string& error) override {
        const OutputFile::Outcome outcome = file->write(line, done);
        if (outcome == OutputFile::Outcome::Failed) {
            error = file->error();
        } else if (outcome == OutputFile::Outcome::Written && !file->publish()) {
            error = file->error();
            return OutputFile::Outcome::Failed;
        }
        return outcome;
    }

    bool waitWritable(std::chrono::milliseconds timeout) override { return file->waitWritable(timeout); }

    std::optional<std::string> finish() override {
        if (file->commit()) return std::nullopt;
        return file->error();
    }

private:
    std::unique_ptr<OutputFile> file;
};

class DescriptorTarget final : public LineWriter::Target {
public:
    explicit DescriptorTarget(int fd) : fd(fd) {}

    // Blocks while the output does: this runs on the writer's thread, or on
    // the caller's only when takesAtOnce() said there is room.
    OutputFile::Outcome writeLine(std::string_view line, std::size_t& done, std::string& error) override {
        done = 0;
        while (done < line.size()) {
            const std::string_view rest = line.substr(done);
#if defined(_WIN32)
            const int written = ::_write(fd, rest.data(), static_cast<unsigned>(rest.size()));
#else
            const ssize_t written = ::write(fd, rest.data(), rest.size());
#endif
            if (written > 0) {
                done += static_cast<std::size_t>(written);
            } else if (written < 0 && errno == EINTR) {
                continue;
#if !defined(_WIN32)
            } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                // Somebody made the output non-blocking: wait for room instead of spinning.
                pollfd output{fd, POLLOUT, 0};
                ::poll(&output, 1, -1);
#endif
            } else {
                error = errnoText(written < 0 ? errno : EIO);
                return OutputFile::Outcome::Failed;
            }
        }
        return OutputFile::Outcome::Written;
    }

    // A pipe with room takes up to PIPE_BUF bytes without blocking, and files always take them.
    bool takesAtOnce(std::size_t bytes) override {
        if (bytes > PIPE_BUF) return false;
#if defined(_WIN32)
        const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
        return handle != INVALID_HANDLE_VALUE && ::GetFileType(handle) == FILE_TYPE_DISK;
#else
        pollfd output{fd, POLLOUT, 0};
        int ready = 0;
        do {
            ready = ::poll(&output, 1, 0);
        } while (ready < 0 && errno == EINTR);
        // An invalid or failed descriptor fails at once when written, so it is "ready" too.
        return ready > 0;
#endif
    }

private:
    const int fd;
};

}  // namespace

std::unique_ptr<LineWriter::Target> descriptorTarget(int fd) { return std::make_unique<DescriptorTarget>(fd); }

LineWriter& diagnosticOutput() {
    // Never destroyed: its thread may be blocked on a pipe at exit, and the
    // lines of threads still running during exit must find it.
    static LineWriter* const instance = new LineWriter(descriptorTarget(STDOUT_FILENO), "Standard output",
                                                       DIAGNOSTIC_CAPACITY, diagnosticDroppedNotice);
    return *instance;
}

std::string diagnosticDroppedNotice(uint64_t count) {
    return "[" + std::to_string(count) + " diagnostic line" + (count == 1 ? "" : "s") +
           " dropped: the output was blocked]\n";
}

std::unique_ptr<LineWriter::Target> outputFileTarget(std::unique_ptr<OutputFile> file) {
    return std::make_unique<FileTarget>(std::move(file));
}

std::unique_ptr<LineWriter> openLineFile(const std::filesystem::path& path, std::string name, std::string& error,
                                         std::size_t capacity) {
    OutputOptions options;
    options.acceptStreams = true;
    std::unique_ptr<OutputFile> file = OutputFile::open(path, options, error);
    if (!file) return nullptr;
    return std::make_unique<LineWriter>(outputFileTarget(std::move(file)), std::move(name), capacity);
}

LineWriter::LineWriter(std::unique_ptr<Target> target, std::string name, std::size_t capacity, DroppedNotice notice)
    : target(std::move(target)), name(std::move(name)), capacity(std::max<std::size_t>(capacity, notice ? 2 : 1)),
      notice(std::move(notice)) {}

LineWriter::~LineWriter() { close(std::chrono::milliseconds(0)); }

void LineWriter::setProblemListener(ProblemListener newListener) {
    std::lock_guard lock(mutex);
    listener = std::move(newListener);
}

void LineWriter::write(std::string_view line) {
    std::string whole;
    whole.reserve(line.size() + 1);
    whole.append(line);
    whole += '\n';
    enqueue(std::move(whole));
}

void LineWriter::writeText(std::string_view text) {
    if (!text.empty()) enqueue(std::string(text));
}

void LineWriter::enqueue(std::string piece) {
    std::unique_lock lock(mutex);
    if (closing || closed) return;
    // At once only when nothing waits before it, so that lines keep their
    // order; the lock keeps the writer's thread off the target meanwhile.
    if (queue.empty() && !busy && droppedSinceNotice == 0 && target->takesAtOnce(piece.size())) {
        std::size_t done = 0;
        std::string error;
        const OutputFile::Outcome outcome = target->writeLine(piece, done, error);
        if (outcome == OutputFile::Outcome::Written) return;
        if (outcome == OutputFile::Outcome::Failed) {
            ++lost;
            noteProblem(lock, error);
            return;
        }
        piece.erase(0, done);   // the rest waits for the writer's thread
    }
    // A notice, when due, goes before the next line, so both need room.
    const std::size_t needed = droppedSinceNotice > 0 ? 2 : 1;
    if (queue.size() + needed > capacity) {
        ++lost;
        if (notice) ++droppedSinceNotice;
        noteProblem(lock, std::string(FELL_BEHIND));
        return;
    }
    if (droppedSinceNotice > 0) {
        queue.push_back(notice(droppedSinceNotice));
        droppedSinceNotice = 0;
    }
    queue.push_back(std::move(piece));
    if (!writer.joinable()) {
        try {
            writer = std::thread(&LineWriter::writerLoop, this);
        } catch (const std::system_error& failure) {
            // No thread to write with: the lines go, counted, rather than block.
            lost += queue.size();
            queue.clear();
            noteProblem(lock, failure.what());
            return;
        }
    }
    changed.notify_one();
}

void LineWriter::close(std::chrono::milliseconds stall) {
    {
        std::lock_guard lock(mutex);
        if (closed) return;
        closing = true;
        stallLimit = stall;
        changed.notify_all();
    }
    if (writer.joinable()) writer.join();
    std::optional<std::string> finished = target ? target->finish() : std::nullopt;
    std::unique_lock lock(mutex);
    closed = true;
    if (finished) noteProblem(lock, *finished);
}

std::optional<std::string> LineWriter::problem() const {
    std::lock_guard lock(mutex);
    if (firstProblem.empty()) return std::nullopt;
    return describe();
}

uint64_t LineWriter::lostLines() const {
    std::lock_guard lock(mutex);
    return lost;
}

bool LineWriter::idle() const {
    std::lock_guard lock(mutex);
    return queue.empty() && !busy;
}

std::size_t LineWriter::queued() const {
    std::lock_guard lock(mutex);
    return queue.size();
}

std::string LineWriter::describe() const {
    std::string text = name + ": " + firstProblem;
    if (lost > 0) text += " (" + std::to_string(lost) + (lost == 1 ? " line" : " lines") + " not written)";
    return text;
}

void LineWriter::noteProblem(std::unique_lock<std::mutex>& lock, const std::string& reason) {
    if (!firstProblem.empty()) return;
    firstProblem = reason;
    if (told || !listener) return;
    told = true;
    const ProblemListener tell = listener;
    const std::string text = describe();
    // Told without the lock, so that the listener may ask problem() itself.
    lock.unlock();
    tell(text);
    lock.lock();
}

void LineWriter::writerLoop() {
#if !defined(_WIN32)
    // A reader that went away makes a write fail (EPIPE) here instead of
    // ending the whole program: the signal goes to the thread that wrote.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
#endif
    std::unique_lock lock(mutex);
    for (;;) {
        changed.wait(lock, [this] { return closing || !queue.empty() || droppedSinceNotice > 0; });
        std::string line;
        if (!queue.empty()) {
            line = std::move(queue.front());
            queue.pop_front();
        } else if (droppedSinceNotice > 0) {
            // Lines were dropped and none came after them: say so now that the output moves.
            line = notice(droppedSinceNotice);
            droppedSinceNotice = 0;
        } else {
            return;   // closing with nothing left
        }
        busy = true;
        const bool goOn = writeOne(lock, line);
        busy = false;
        if (!goOn) {
            // Closing, and the target stopped moving: what is left is lost.
            lost += queue.size();
            queue.clear();
            droppedSinceNotice = 0;
            return;
        }
    }
}

// False only when asked to close and the target took nothing for the stall limit.
bool LineWriter::writeOne(std::unique_lock<std::mutex>& lock, const std::string& line) {
    std::string_view rest = line;
    auto stalledSince = std::chrono::steady_clock::now();
    for (;;) {
        lock.unlock();
        std::size_t done = 0;
        std::string error;
        const OutputFile::Outcome outcome = target->writeLine(rest, done, error);
        lock.lock();
        if (outcome == OutputFile::Outcome::Written) return true;
        if (outcome == OutputFile::Outcome::Failed) {
            ++lost;
            noteProblem(lock, error);
            return true;
        }
        if (done > 0) {
            rest.remove_prefix(done);
            stalledSince = std::chrono::steady_clock::now();
        }
        // Full: wait for room in slices, so that a close is noticed.
        for (;;) {
            if (closing && std::chrono::steady_clock::now() - stalledSince >= stallLimit) {
                ++lost;
                noteProblem(lock, std::string(FELL_BEHIND));
                return false;
            }
            lock.unlock();
            const bool room = target->waitWritable(WAIT_SLICE);
            lock.lock();
            if (room) break;
        }
    }
}
