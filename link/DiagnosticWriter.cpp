#include "link/DiagnosticWriter.h"

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <poll.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <climits>
#include <cstdio>
#include <system_error>

#if defined(_WIN32)
// Windows cannot ask a console or pipe for room without blocking, so only a
// disk file is written at once there; PIPE_BUF only bounds that test.
#ifndef PIPE_BUF
#define PIPE_BUF 512
#endif
#ifndef STDOUT_FILENO
#define STDOUT_FILENO 1
#endif
#endif

DiagnosticWriter::DiagnosticWriter(int fd, size_t capacity) : fd(fd), capacity(capacity < 2 ? 2 : capacity) {}

DiagnosticWriter::~DiagnosticWriter() {
    {
        std::unique_lock lock(mutex);
        stopping = true;
        changed.notify_all();
    }
    if (writer.joinable()) writer.join();
}

DiagnosticWriter& DiagnosticWriter::standardOutput() {
    // Never destroyed: its thread may be blocked on a pipe at exit, and the
    // lines of threads still running during exit must find it.
    static DiagnosticWriter* const instance = new DiagnosticWriter(STDOUT_FILENO);
    return *instance;
}

std::string DiagnosticWriter::droppedNotice(uint64_t count) {
    return "[" + std::to_string(count) + " diagnostic line" + (count == 1 ? "" : "s") +
           " dropped: the output was blocked]\n";
}

void DiagnosticWriter::write(std::string_view text) {
    if (text.empty()) return;
    std::unique_lock lock(mutex);
    // At once only when nothing waits before it and the output has room for
    // the whole piece: a pipe with room takes up to PIPE_BUF bytes without
    // blocking, and files always take them.
    if (queue.empty() && !writerBusy && droppedPending == 0 && text.size() <= PIPE_BUF && outputReadyNow()) {
        writeAll(text);
        return;
    }
    // A notice, when due, goes before the next line, so both need room.
    const size_t needed = droppedPending > 0 ? 2 : 1;
    if (queue.size() + needed > capacity) {
        ++droppedPending;
        ++droppedTotal;
        return;
    }
    if (droppedPending > 0) {
        queue.push_back(droppedNotice(droppedPending));
        droppedPending = 0;
    }
    queue.emplace_back(text);
    if (!writer.joinable()) {
        try {
            writer = std::thread(&DiagnosticWriter::writerLoop, this);
        } catch (const std::system_error&) {
            // No thread to write with: the lines go, counted, rather than block.
            droppedTotal += queue.size();
            queue.clear();
            return;
        }
    }
    changed.notify_one();
}

uint64_t DiagnosticWriter::droppedLines() const {
    std::lock_guard lock(mutex);
    return droppedTotal;
}

size_t DiagnosticWriter::queued() const {
    std::lock_guard lock(mutex);
    return queue.size();
}

bool DiagnosticWriter::outputReadyNow() const {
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

bool DiagnosticWriter::writeAll(std::string_view text) const {
    while (!text.empty()) {
#if defined(_WIN32)
        const int written = ::_write(fd, text.data(), static_cast<unsigned>(text.size()));
#else
        const ssize_t written = ::write(fd, text.data(), text.size());
#endif
        if (written > 0) {
            text.remove_prefix(static_cast<size_t>(written));
        } else if (written < 0 && errno == EINTR) {
            continue;
#if !defined(_WIN32)
        } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Somebody made the output non-blocking: wait for room instead of spinning.
            pollfd output{fd, POLLOUT, 0};
            ::poll(&output, 1, -1);
#endif
        } else {
            return false;
        }
    }
    return true;
}

void DiagnosticWriter::writerLoop() {
    std::unique_lock lock(mutex);
    for (;;) {
        changed.wait(lock, [this] { return stopping || !queue.empty() || droppedPending > 0; });
        std::string piece;
        if (!queue.empty()) {
            piece = std::move(queue.front());
            queue.pop_front();
        } else if (droppedPending > 0) {
            // Lines were dropped and none came after them: say so now that the output moves.
            piece = droppedNotice(droppedPending);
            droppedPending = 0;
        } else {
            return;   // stopping with nothing left
        }
        writerBusy = true;
        lock.unlock();
        writeAll(piece);
        lock.lock();
        writerBusy = false;
    }
}
