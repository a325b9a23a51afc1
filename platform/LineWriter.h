// Lines to a file or a stream on a thread of their own, behind a bounded
// queue, so that a full disk or a reader that stopped reading never holds up
// the board, the window or krvctl. Used for the trace, the log, recordings,
// krvctl's --output and the link's diagnostics on standard output. Lines that
// do not fit the queue, or that the target refuses, are lost and counted, and
// the first problem is told once: the window puts it on its Log page, krvctl
// prints it when it ends. Diagnostics instead put a line in the output that
// says how many were dropped, since nobody reads a problem text there.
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

#include "platform/OutputFile.h"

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
        // True when `bytes` can be written now without blocking. The line is
        // then written on the caller's thread, so that it is in the output
        // when write() returns (a terminal, a file a user is watching).
        virtual bool takesAtOnce(std::size_t) { return false; }
        // The end: flushed and in place; the reason when that failed.
        virtual std::optional<std::string> finish() { return std::nullopt; }
    };
    using ProblemListener = std::function<void(const std::string& problem)>;
    // The line (with its line end) that stands in the output for `count` lines dropped.
    using DroppedNotice = std::function<std::string(uint64_t count)>;

    // `name` starts every problem text ("Trace file /tmp/t.txt"). With a
    // `notice`, dropped lines are also said in the output itself, once it
    // takes lines again; the queue then holds at least two (notice and line).
    LineWriter(std::unique_ptr<Target> target, std::string name, std::size_t capacity = DEFAULT_CAPACITY,
               DroppedNotice notice = {});
    // Closes with no time to spare for a target that does not move.
    ~LineWriter();
    LineWriter(const LineWriter&) = delete;
    LineWriter& operator=(const LineWriter&) = delete;

    // Told the first problem, once, on the thread that met it (set it before
    // the first line); it must be quick and must not write lines itself.
    void setProblemListener(ProblemListener listener);

    // Queues one line (without its line end) and returns at once.
    void write(std::string_view line);
    // The same for text that carries its own line ends (one or more lines).
    void writeText(std::string_view text);

    // Writes what is queued, giving up on the rest once the target has taken
    // nothing for `stall`, and finishes the target. Then problem() is final.
    void close(std::chrono::milliseconds stall);

    // What went wrong, with how many lines were lost, e.g.
    // "Trace file /tmp/t.txt: No space left on device (12 lines not written)".
    std::optional<std::string> problem() const;
    uint64_t lostLines() const;
    // Nothing queued and nothing being written.
    bool idle() const;
    // Lines waiting for the writer's thread (not the one it is writing).
    std::size_t queued() const;

private:
    void enqueue(std::string piece);
    void writerLoop();
    bool writeOne(std::unique_lock<std::mutex>& lock, const std::string& line);
    void noteProblem(std::unique_lock<std::mutex>& lock, const std::string& reason);
    std::string describe() const;

    std::unique_ptr<Target> target;
    const std::string name;
    const std::size_t capacity;
    ProblemListener listener;
    const DroppedNotice notice;

    mutable std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::string> queue;
    uint64_t lost = 0;
    uint64_t droppedSinceNotice = 0;   // with a notice: dropped and not yet said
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

// Lines into a descriptor that stays the caller's (never closed here). A
// line goes out at once while the descriptor has room for it without
// blocking; otherwise the writer's thread writes it and may block as long as
// the output does.
std::unique_ptr<LineWriter::Target> descriptorTarget(int fd);

// The link's verbose lines, on the process's standard output, which may be a
// pipe nobody reads or a paused terminal: a print from the window thread or
// from a thread that holds the device lock must then not stop the program.
// Lives until the process ends, so a writer stuck on a dead pipe never holds
// up the exit and lines of threads still running during exit find it.
LineWriter& diagnosticOutput();
// The line that stands in diagnosticOutput() for `count` dropped lines.
std::string diagnosticDroppedNotice(uint64_t count);

// Opens `path` as a stream of lines (regular file, pipe or device; see
// OutputFile); nullptr with the reason.
std::unique_ptr<LineWriter> openLineFile(const std::filesystem::path& path, std::string name, std::string& error,
                                         std::size_t capacity = LineWriter::DEFAULT_CAPACITY);
