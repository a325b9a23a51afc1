// The receive workers and the traffic trace under many threads (also run
// under ThreadSanitizer): jobs that wait for each other, workers that end
// and are replaced, a trace attached, read and detached while traffic runs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "link/CommandSet.h"
#include "link/HSSCommunicationManager.h"
#include "link/LinkTrace.h"
#include "link/ReceiveWorkers.h"
#include "link/sim/SimulatedHidBackend.h"
#include "sim/BridgeSimulator.h"

using namespace std::chrono_literals;

namespace {

constexpr auto TIMEOUT = 30s;

// A gate the jobs wait at until the test opens it.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    int arrived = 0;
    bool open = false;

    // False when the gate stayed shut for the whole timeout.
    bool pass() {
        std::unique_lock lock(mutex);
        ++arrived;
        changed.notify_all();
        return changed.wait_for(lock, TIMEOUT, [this] { return open; });
    }
    bool waitForArrivals(int count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, TIMEOUT, [&] { return arrived >= count; });
    }
    void openUp() {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
};

template <typename Condition>
bool eventually(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + TIMEOUT;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

}  // namespace

TEST(ReceiveWorkersTest, NoJobWaitsForAnotherAndSpareWorkersEnd) {
    ReceiveWorkers workers(1, 20ms);
    // Eight jobs that each wait until all eight are running: only possible
    // when none of them queues behind another.
    constexpr int JOBS = 8;
    Gate gate;
    std::atomic<int> passed{0};
    for (int i = 0; i < JOBS; ++i)
        ASSERT_TRUE(workers.submit([&] {
            if (gate.pass()) ++passed;
        }));
    ASSERT_TRUE(gate.waitForArrivals(JOBS));
    EXPECT_EQ(workers.active(), JOBS);
    EXPECT_EQ(workers.threads(), JOBS);
    gate.openUp();
    workers.waitIdle();
    EXPECT_EQ(passed, JOBS);
    EXPECT_EQ(workers.active(), 0);

    // Unused for a while, the spare workers end; one is kept, and work goes on.
    EXPECT_TRUE(eventually([&] { return workers.threads() == 1; })) << workers.threads();
    std::atomic<int> later{0};
    for (int round = 0; round < 100; ++round) ASSERT_TRUE(workers.submit([&] { ++later; }));
    workers.waitIdle();
    EXPECT_EQ(later, 100);
}

TEST(ReceiveWorkersTest, DestructionWaitsForEveryJob) {
    std::atomic<int> finished{0};
    {
        ReceiveWorkers workers;
        for (int i = 0; i < 20; ++i)
            workers.submit([&] {
                std::this_thread::sleep_for(1ms);
                ++finished;
            });
    }
    EXPECT_EQ(finished, 20);
}

TEST(LinkTraceStressTest, TrafficFromManyThreadsWhileTheTraceIsReadAndSwapped) {
    auto simulator = std::make_shared<BridgeSimulator>();
    HSSCommunicationManager link(std::make_shared<SimulatedHidBackend>(simulator));
    ASSERT_TRUE(link.openDevice());
    auto trace = std::make_shared<LinkTrace>(500);
    link.attachTrace(trace);

    std::atomic<int> answers{0};
    const int token = link.add_hssReceiveBufferDelegate([&](sHSSReceiveTransaction&) { ++answers; });
    std::atomic<bool> stop{false};
    std::atomic<int> started{0};

    std::vector<std::thread> senders;
    for (int t = 0; t < 4; ++t)
        senders.emplace_back([&, t] {
            const uint8_t chip = t % 2 == 0 ? UNIT_1_ADDR : UNIT_2_ADDR;
            for (int i = 0; i < 200; ++i) {
                commands::send(link, commands::readFault(chip));
                sHSSReceiveTransaction trans = commands::faultRead(chip);
                trans.retryDelayMS = 0;
                if (link.getPacketData(std::move(trans))) ++started;
            }
        });
    // A window reading what is new, as its timer would.
    std::thread reader([&] {
        uint64_t seen = 0;
        while (!stop) {
            for (const LinkTraceEntry& entry : trace->snapshotSince(seen)) {
                EXPECT_GT(entry.sequence, seen);
                seen = entry.sequence;
                EXPECT_FALSE(LinkTrace::formatLine(entry).empty());
            }
        }
    });
    // Tracing switched off and on again under the traffic.
    std::thread switcher([&] {
        while (!stop) {
            link.attachTrace(nullptr);
            std::this_thread::yield();
            link.attachTrace(trace);
        }
    });

    for (std::thread& sender : senders) sender.join();
    link.waitForReceiveThreads();
    stop = true;
    reader.join();
    switcher.join();
    link.remove_hssReceiveBufferDelegate(token);

    EXPECT_EQ(answers, started.load());
    EXPECT_LE(trace->size(), 500u);
    EXPECT_EQ(link.activeReceiveThreads(), 0);
}
