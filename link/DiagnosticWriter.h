// Where the link's verbose lines go: a writer that never blocks the caller.
// The window prints its link diagnostics to standard output, which may be a
// pipe nobody reads or a paused terminal; a print from the window thread or
// from a thread that holds the device lock must then not stop the program.
//
// A line is written at once, on the caller's thread, when the output can take
// it without blocking and nothing is waiting before it (so a caller that
// redirects standard output to a file sees its lines as soon as the call
// returns). Otherwise it is queued for the writer's own thread, which writes
// the queue in order and may block as long as the output does. When the
// queue is full, new lines are dropped and counted, and one line saying how
// many were dropped takes their place once the output moves again.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

class DiagnosticWriter {
public:
    static constexpr size_t DEFAULT_CAPACITY = 1000;

    // Writes to fd, which stays the caller's (it is never closed here).
    explicit DiagnosticWriter(int fd, size_t capacity = DEFAULT_CAPACITY);
    // Waits for the queue to be written: the output must be moving again by then.
    ~DiagnosticWriter();

    DiagnosticWriter(const DiagnosticWriter&) = delete;
    DiagnosticWriter& operator=(const DiagnosticWriter&) = delete;

    // Takes one piece of text (usually one or more whole lines) and returns at once.
    void write(std::string_view text);
    // Lines dropped so far because the queue was full.
    uint64_t droppedLines() const;
    // Pieces waiting for the writer thread.
    size_t queued() const;

    // The process's standard output; lives until the process ends, so a
    // writer stuck on a dead pipe never holds up the exit.
    static DiagnosticWriter& standardOutput();

    // The line that stands for `count` dropped lines.
    static std::string droppedNotice(uint64_t count);

private:
    bool outputReadyNow() const;
    // False when the output failed for good (closed, a dead pipe).
    bool writeAll(std::string_view text) const;
    void writerLoop();

    const int fd;
    const size_t capacity;
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::string> queue;
    bool writerBusy = false;        // the writer thread holds a piece taken from the queue
    uint64_t droppedPending = 0;    // dropped since the last notice
    uint64_t droppedTotal = 0;
    bool stopping = false;
    std::thread writer;             // started with the first queued piece
};
