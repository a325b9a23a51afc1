// Standard output redirected to a pipe that nobody reads and that is already
// full, so that the next write to it blocks, as with a stalled terminal or a
// reader that went away without closing. The test can read the pipe later to
// see what reached it; the destructor puts standard output back.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>

namespace krvtest {

class BlockedOutput {
public:
    static constexpr char FILLER = '\x01';

    // Blocks `target` (standard output unless given).
    explicit BlockedOutput(int target = STDOUT_FILENO) : target(target) {
        std::fflush(stdout);
        // A write still blocked when the pipe closes must fail, not end the test program.
        std::signal(SIGPIPE, SIG_IGN);
        if (::pipe(ends) != 0) return;
        // One page: small, so that filling it is quick.
        ::fcntl(ends[1], F_SETPIPE_SZ, 4096);
        // Filled through a second, non-blocking opening of the same pipe, so
        // the descriptor the program writes to stays a blocking one.
        const std::string path = "/proc/self/fd/" + std::to_string(ends[1]);
        const int filler = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (filler < 0) return;
        const std::string chunk(512, FILLER);
        size_t filled = 0;
        for (;;) {
            const ssize_t written = ::write(filler, chunk.data(), chunk.size());
            if (written <= 0) break;
            filled += static_cast<size_t>(written);
        }
        ::close(filler);
        if (filled == 0) return;
        saved = ::dup(target);
        ::dup2(ends[1], target);
        ready = true;
    }

    ~BlockedOutput() {
        restore();
        for (const int end : ends)
            if (end >= 0) ::close(end);
    }

    BlockedOutput(const BlockedOutput&) = delete;
    BlockedOutput& operator=(const BlockedOutput&) = delete;

    // True when the output is redirected and full.
    bool isBlocked() const { return ready; }

    // Reads the pipe (which unblocks the writer) until `text` has arrived or
    // the timeout passed; returns what was read, filler left out.
    std::string readUntil(const std::string& text, std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (received.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd input{ends[0], POLLIN, 0};
            if (::poll(&input, 1, 50) <= 0) continue;
            char buffer[4096];
            const ssize_t count = ::read(ends[0], buffer, sizeof buffer);
            if (count <= 0) break;
            for (ssize_t i = 0; i < count; ++i)
                if (buffer[i] != FILLER) received += buffer[i];
        }
        return received;
    }

    // Standard output back where it was; the pipe stays open for reading.
    void restore() {
        if (saved < 0) return;
        ::dup2(saved, target);
        ::close(saved);
        saved = -1;
    }

private:
    int target;
    int ends[2] = {-1, -1};
    int saved = -1;
    bool ready = false;
    std::string received;
};

}  // namespace krvtest
