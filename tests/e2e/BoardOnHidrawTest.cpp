// The board core on the real hidraw backend and udev monitor, against the
// emulated node: the connection watcher's steps through a plug, an unplug
// and a replug, and the fault poller's edges on the way.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "BridgeTestbed.h"
#include "board/BoardController.h"
#include "link/linux/HidrawBackend.h"
#include "link/linux/UdevDeviceNotifier.h"

namespace {

using namespace std::chrono_literals;

// Turns the board's callbacks into one ordered list of strings that the test thread can wait on.
// Callbacks append under the mutex and wake the waiter, and the position waitFor returns becomes
// the starting point of the next search, so a message that occurs twice can be told apart by where
// it stands.
class Steps final : public BoardListener {
public:
    void connectionChanged(bool connected, const std::vector<std::string>& lines) override {
        add(connected ? "connected" : "disconnected");
        for (const std::string& line : lines) add(line);
    }
    void configurationRead(uint8_t chip, const VardenRegisters&) override {
        add("configuration " + std::to_string(chip));
    }
    void logged(const std::vector<std::string>& lines) override {
        for (const std::string& line : lines) add(line);
    }

    // Waits for an event ending in suffix after position from; its position, or -1.
    long waitFor(const std::string& suffix, long from = -1) {
        std::unique_lock lock(mutex);
        long found = -1;
        // The predicate runs before the first sleep, so an event already recorded is found at
        // once. Each wake rescans from from + 1, which is index 0 for the default -1; after 30
        // seconds without a match, found is still -1.
        changed.wait_for(lock, 30s, [&] {
            for (size_t i = static_cast<size_t>(from + 1); i < events.size(); ++i) {
                if (events[i].ends_with(suffix)) {
                    found = static_cast<long>(i);
                    return true;
                }
            }
            return false;
        });
        return found;
    }

private:
    void add(std::string event) {
        std::lock_guard lock(mutex);
        events.push_back(std::move(event));
        changed.notify_all();
    }
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> events;
};

TEST(BoardOnHidraw, WatcherFollowsPlugUnplugAndReplugAndThePollerSeesFaults) {
    // First: the testbed exists before anything opens a device or a monitor.
    BridgeTestbed testbed;
    auto simulator = std::make_shared<BridgeSimulator>();
    // Set before the plug so that the first configuration read has a known value to find, 0x5A,
    // checked below through getConfig1.
    simulator->setChipRegister(BoardController::UNIT_1_ADDR, 0x21, 0x5A);
    TestbedDevice device;
    device.simulator = simulator;
    const int bridge = testbed.plug(device);

    auto steps = std::make_shared<Steps>();
    {
        BoardControllerOptions options;
        options.backend = std::make_shared<HidrawBackend>();
        options.notifier = std::make_shared<UdevDeviceNotifier>();
        options.connectionPeriod = 50ms;
        options.faultPeriod = 100ms;
        options.verbose = false;
        BoardController board(std::move(options));
        // The listener is registered before open and startWorkers, so the steps of the first
        // connection are not missed.
        board.addListener(steps);
        board.open();
        board.selectChip(BoardController::UNIT_1_ADDR);
        board.startWorkers();

        const long connected = steps->waitFor("[ADDR 2] High-side switch device found and connected.");
        ASSERT_GE(connected, 0);
        // The image is compared only after this event, since the connected message alone does not
        // show that the registers have been read.
        ASSERT_GE(steps->waitFor("configuration 2", connected), 0);
        EXPECT_EQ(board.image(BoardController::UNIT_1_ADDR).getConfig1(), 0x5A);
        ASSERT_TRUE(board.connectedBridge());
        EXPECT_EQ(board.connectedBridge()->path, testbed.devnode(bridge));

        simulator->setFaultBit(BoardController::UNIT_1_ADDR, FaultByte::ThermalFault, 3, true);
        // Bit 3 counts from zero while the message counts channels from one, hence ch4.
        ASSERT_GE(steps->waitFor("detected (ch4)", connected), 0);
        EXPECT_EQ(board.faultRecord(catalogueIndexOf("tsd4Fault")).getFaultCount(), 1u);

        testbed.unplug(bridge);
        const long gone = steps->waitFor("[ADDR 2] High-side switch device disconnected.", connected);
        // Stopping here matters: a -1 passed on as the next start would search from index 0 and
        // match the first connection again.
        ASSERT_GE(gone, 0);
        EXPECT_FALSE(board.isConnected());

        // Changed while unplugged, and to a value other than 0x5A, so an image left over from the
        // first connection cannot pass the check after the replug.
        simulator->setChipRegister(BoardController::UNIT_1_ADDR, 0x21, 0x22);
        testbed.replug(bridge);
        const long back = steps->waitFor("[ADDR 2] High-side switch device found and connected.", gone);
        ASSERT_GE(back, 0);
        ASSERT_GE(steps->waitFor("configuration 2", back), 0);
        EXPECT_EQ(board.image(BoardController::UNIT_1_ADDR).getConfig1(), 0x22);
        // Shutdown and the end of this scope both come before the open file count is taken.
        board.shutdown();
    }
    // Every file on the node is closed before the testbed goes.
    EXPECT_EQ(testbed.openFilesOnNode(bridge), 0);
}

}  // namespace
