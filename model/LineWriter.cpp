#include "model/LineWriter.h"

#include <system_error>

#if !defined(_WIN32)
#include <csignal>
#include <pthread.h>
#endif

namespace {

// How often a writer waiting on a full stream looks whether it is asked to stop.
constexpr std::chrono::milliseconds WAIT_SLICE{50};

// Said when lines are dropped because the target does not keep up.
constexpr std::string_view FELL_BEHIND = "the output does not keep up";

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

}  // namespace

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

LineWriter::LineWriter(std::unique_ptr<Target> target, std::string name, std::size_t capacity)
    : target(std::move(target)), name(std::move(name)), capacity(capacity < 1 ? 1 : capacity) {}

LineWriter::~LineWriter() { close(std::chrono::milliseconds(0)); }

void LineWriter::setProblemListener(ProblemListener newListener) {
    std::lock_guard lock(mutex);
    listener = std::move(newListener);
}

void LineWriter::write(std::string_view line) {
    std::unique_lock lock(mutex);
    if (closing || closed) return;
    if (queue.size() >= capacity) {
        ++lost;
        noteProblem(lock, std::string(FELL_BEHIND));
        return;
    }
    std::string whole;
    whole.reserve(line.size() + 1);
    whole.append(line);
    whole += '\n';
    queue.push_back(std::move(whole));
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
        changed.wait(lock, [this] { return closing || !queue.empty(); });
        if (queue.empty()) return;   // closing with nothing left
        const std::string line = std::move(queue.front());
        queue.pop_front();
        busy = true;
        const bool goOn = writeOne(lock, line);
        busy = false;
        if (!goOn) {
            // Closing, and the target stopped moving: what is left is lost.
            lost += queue.size();
            queue.clear();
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
