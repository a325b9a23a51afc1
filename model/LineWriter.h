// Lines to a file or a stream on a thread of their own, behind a bounded
// queue, so that a full disk or a reader that stopped reading never holds up
// the board, the window or krvctl. Used for the trace, the log and krvctl's
// --output. Lines that do not fit the queue, or that the target refuses, are
// lost and counted, and the first problem is told once: the window puts it on
// its Log page, krvctl prints it when it ends.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "model/OutputFile.h"

class LineWriter {
public:
    static constexpr std::size_t DEFAULT_CAPACITY = 10000;

    // Where the lines go; called on the writer's thread only.
    class Target {
    public:
        virtual ~Target() = default;
        // One line with its line end: all of it, or (for a stream that is
        // full) WouldBlock with `done` bytes taken, or Failed with the reason.
        virtual OutputFile::Outcome writeLine(std::string_view line, std::size_t& done, std::string& error) = 0;
        // After WouldBlock: true once more can be written, false after `timeout`.
        virtual bool waitWritable(std::chrono::milliseconds) { return true; }
        // The end: flushed and in place; the reason when that failed.
        virtual std::optional<std::string> finish() { return std::nullopt; }
    };
    using ProblemListener = std::function<void(const std::string& problem)>;

    // `name` starts every problem text ("Trace file /tmp/t.txt").
    LineWriter(std::unique_ptr<Target> target, std::string name, std::size_t capacity = DEFAULT_CAPACITY);
    // Closes with no time to spare for a target that does not move.
    ~LineWriter();
    LineWriter(const LineWriter&) = delete;
    LineWriter& operator=(const LineWriter&) = delete;

    // Told the first problem, once, on the thread that met it (set it before
    // the first line); it must be quick and must not write lines itself.
    void setProblemListener(ProblemListener listener);

    // Queues one line (without its line end) and returns at once.
    void write(std::string_view line);

    // Writes what is queued, giving up on the rest once the target has taken
    // nothing for `stall`, and finishes the target. Then problem() is final.
    void close(std::chrono::milliseconds stall);

    // What went wrong, with how many lines were lost, e.g.
    // "Trace file /tmp/t.txt: No space left on device (12 lines not written)".
    std::optional<std::string> problem() const;
    uint64_t lostLines() const;
    // Nothing queued and nothing being written.
    bool idle() const;

private:
    void writerLoop();
    bool writeOne(std::unique_lock<std::mutex>& lock, const std::string& line);
    void noteProblem(std::unique_lock<std::mutex>& lock, const std::string& reason);
    std::string describe() const;

    std::unique_ptr<Target> target;
    const std::string name;
    const std::size_t capacity;
    ProblemListener listener;

    mutable std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::string> queue;
    uint64_t lost = 0;
    std::string firstProblem;
    bool told = false;
    bool busy = false;   // the writer holds a line taken from the queue
    bool closing = false;
    bool closed = false;
    std::chrono::milliseconds stallLimit{0};
    std::thread writer;
};

// Lines into an OutputFile: the file is put in place of the old one with its
// first line, so an earlier file outlives a disk that is full from the start.
std::unique_ptr<LineWriter::Target> outputFileTarget(std::unique_ptr<OutputFile> file);

// Opens `path` as a stream of lines (regular file, pipe or device; see
// OutputFile); nullptr with the reason.
std::unique_ptr<LineWriter> openLineFile(const std::filesystem::path& path, std::string name, std::string& error,
                                         std::size_t capacity = LineWriter::DEFAULT_CAPACITY);
