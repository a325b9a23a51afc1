// The connection watcher's queue: 1 = the bridge arrived (open the link),
// 0 = it was removed (close it), each with the node the notice named (empty
// when unknown). Notices append from their own thread, the connection thread
// appends its first entry and takes one entry per cycle, so every operation
// is one indivisible step.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct ConnectionNotice {
    uint8_t entry = 0;
    std::string node;
};

class ConnectionQueue {
public:
    void push(uint8_t entry, std::string node = {}) {
        std::lock_guard lock(mutex);
        entries.push_back({entry, std::move(node)});
    }

    // Takes the oldest entry, if any.
    std::optional<ConnectionNotice> tryTake() {
        std::lock_guard lock(mutex);
        if (entries.empty()) return std::nullopt;
        ConnectionNotice notice = std::move(entries.front());
        entries.pop_front();
        return notice;
    }

    std::vector<uint8_t> pending() const {
        std::lock_guard lock(mutex);
        std::vector<uint8_t> result;
        result.reserve(entries.size());
        for (const ConnectionNotice& notice : entries) result.push_back(notice.entry);
        return result;
    }

private:
    mutable std::mutex mutex;
    std::deque<ConnectionNotice> entries;
};
