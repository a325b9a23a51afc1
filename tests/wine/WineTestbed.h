// What a Windows test program under wine_bridge_launcher shares: finding the
// emulated bridge through the Win32 backend, asking the launcher to change
// the testbed, and getting Wine's device notices going.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "link/windows/Win32DeviceNotifier.h"
#include "link/windows/Win32HidBackend.h"

namespace winetest {

inline constexpr auto TIMEOUT = std::chrono::seconds(20);

inline bool isBridge(const HidInterfaceInfo& info) {
    return !info.hardwareIds.empty() && info.hardwareIds.front().find("VID_5A3C") != std::string::npos &&
           info.hardwareIds.front().find("PID_000D") != std::string::npos;
}

inline std::vector<HidInterfaceInfo> presentBridges() {
    std::vector<HidInterfaceInfo> bridges;
    if (auto interfaces = Win32HidBackend().enumerate())
        for (HidInterfaceInfo& info : *interfaces)
            if (isBridge(info)) bridges.push_back(std::move(info));
    return bridges;
}

// Asks the launcher to change (or look into) the testbed and waits for its
// answer: the number it gave, nullopt when it refused.
inline std::optional<int> askTestbed(const std::string& request) {
    std::printf("@@%s\n", request.c_str());
    std::fflush(stdout);
    char answer[64] = {};
    int number = -1;
    if (!std::fgets(answer, sizeof answer, stdin) || std::sscanf(answer, "@@done %d", &number) != 1)
        return std::nullopt;
    return number;
}

inline bool waitUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + TIMEOUT;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// Notices as the connection watcher would queue them.
class NoticeQueue {
public:
    void push(bool arrived) {
        std::lock_guard lock(mutex);
        notices.push_back(arrived);
        changed.notify_all();
    }
    bool empty() {
        std::lock_guard lock(mutex);
        return notices.empty();
    }
    std::optional<bool> next() {
        std::unique_lock lock(mutex);
        if (!changed.wait_for(lock, TIMEOUT, [this] { return !notices.empty(); })) return std::nullopt;
        const bool arrived = notices.front();
        notices.pop_front();
        return arrived;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<bool> notices;
};

// Wine's device host lists the bridge a moment after it starts, later
// still in a prefix it has never run in.
inline bool waitForFirstBridge() {
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::seconds(90);
    while (presentBridges().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::printf("bridge listed after %lld ms\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - start)
                                           .count()));
    return !presentBridges().empty();
}

// Wine starts its device-notice listener on a thread of its own at a
// process's first registration, and a notice that comes before that thread
// has registered with Wine's plug-and-play service is lost (on Windows a
// registration takes effect at once). So before the tests, a notifier is
// started and the bridge unplugged and replugged until a notice comes
// through: the tests' own notifiers then find Wine's listener running.
inline bool warmUpNotices() {
    NoticeQueue notices;
    Win32DeviceNotifier notifier;
    if (!notifier.start([&notices](bool arrived) { notices.push(arrived); })) return false;
    for (int attempt = 1; attempt <= 5; ++attempt) {
        if (!askTestbed("unplug 0")) return false;
        const std::optional<bool> removal = notices.next();
        if (!askTestbed("replug 0")) return false;
        const bool heard = removal.has_value() || notices.next().has_value();
        if (!waitUntil([] { return presentBridges().size() == 1; })) return false;
        if (heard) {
            std::printf("device notices come through after %d unplug(s)\n", attempt);
            // Whatever else the replug brought is not the tests' concern.
            notifier.stop();
            return true;
        }
    }
    return false;
}

}  // namespace winetest
