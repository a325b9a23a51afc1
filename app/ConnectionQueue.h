// The connection watcher's queue: 1 = the bridge arrived (open the link),
// 0 = it was removed (close it). Notices append from their own thread, the
// connection thread appends its first entry and takes one entry per cycle,
// so every operation is one indivisible step.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

class ConnectionQueue {
public:
    void push(uint8_t entry) {
        std::lock_guard lock(mutex);
        entries.push_back(entry);
    }

    // Takes the oldest entry, if any.
    std::optional<uint8_t> tryTake() {
        std::lock_guard lock(mutex);
        if (entries.empty()) return std::nullopt;
        const uint8_t entry = entries.front();
        entries.pop_front();
        return entry;
    }

    std::vector<uint8_t> pending() const {
        std::lock_guard lock(mutex);
        return {entries.begin(), entries.end()};
    }

private:
    mutable std::mutex mutex;
    std::deque<uint8_t> entries;
};
