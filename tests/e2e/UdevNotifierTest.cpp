// The bridge's arrival and removal as the udev monitor reports them.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <utility>

#include "BridgeTestbed.h"
#include "link/linux/UdevDeviceNotifier.h"

namespace {

class UdevNotifierTest : public ::testing::Test {
protected:
    // Before the notifier: a udev monitor made before the testbed hears nothing.
    BridgeTestbed testbed;
    UdevDeviceNotifier notifier;

    std::mutex mutex;
    std::vector<bool> notices;

    void startListening() {
        ASSERT_TRUE(notifier.start([this](bool arrived) {
            std::lock_guard lock(mutex);
            notices.push_back(arrived);
        }));
    }

    // Waits for count notices, then returns all heard so far.
    std::vector<bool> noticesAfter(size_t count) {
        waitUntil([&] {
            std::lock_guard lock(mutex);
            return notices.size() >= count;
        });
        std::lock_guard lock(mutex);
        return notices;
    }

    static TestbedDevice device(uint16_t productId) {
        TestbedDevice wanted;
        wanted.productId = productId;
        return wanted;
    }
};

TEST_F(UdevNotifierTest, ReportsPlugUnplugPlugOfTheBridgeAndNothingElse) {
    startListening();

    // The other device's events all come before the bridge's last one, and
    // the monitor handles events in order: once that one is heard, a notice
    // for the other device would have been heard too.
    // Each step waits for its notice: on a loaded machine the monitor may
    // get to an arrival only after the device is gone again, when nothing is
    // left to tell whether it was a bridge.
    const int other = testbed.plug(device(0x000E));
    const int bridge = testbed.plug(device(BridgeSimulator::PRODUCT_ID));
    noticesAfter(1);
    testbed.unplug(other);
    testbed.unplug(bridge);
    noticesAfter(2);
    testbed.replug(bridge);

    EXPECT_EQ(noticesAfter(3), (std::vector<bool>{true, false, true}));
    notifier.stop();
}

TEST_F(UdevNotifierTest, RemovalOfABridgePresentAtStartIsReported) {
    const int bridge = testbed.plug(device(BridgeSimulator::PRODUCT_ID));
    startListening();

    testbed.unplug(bridge);
    EXPECT_EQ(noticesAfter(1), (std::vector<bool>{false}));
}

// "udevadm trigger" after a new rule sends "change" for nodes already there:
// the bridge's counts as an arrival, another device's is ignored.
TEST_F(UdevNotifierTest, ChangeOfTheBridgeNodeIsReportedAsArrival) {
    const int other = testbed.plug(device(0x000E));
    const int bridge = testbed.plug(device(BridgeSimulator::PRODUCT_ID));
    startListening();

    testbed.sendChange(other);
    testbed.sendChange(bridge);
    noticesAfter(1);
    testbed.unplug(bridge);
    EXPECT_EQ(noticesAfter(2), (std::vector<bool>{true, false}));
}

TEST_F(UdevNotifierTest, StopsPromptlyAndCanStartAgain) {
    startListening();
    EXPECT_FALSE(notifier.start([](bool) {}));   // already running
    notifier.stop();
    notifier.stop();

    // Nothing is heard while stopped; a new start hears what follows.
    const int bridge = testbed.plug(device(BridgeSimulator::PRODUCT_ID));
    startListening();
    testbed.unplug(bridge);
    EXPECT_EQ(noticesAfter(1), (std::vector<bool>{false}));
}

// Each notice names the bridge's node, so that with several bridges the
// watcher can tell which one left.
TEST_F(UdevNotifierTest, NoticesNameTheBridgesNode) {
    const int present = testbed.plug(device(BridgeSimulator::PRODUCT_ID));
    std::vector<std::pair<bool, std::string>> named;
    ASSERT_TRUE(notifier.startNamingNodes([this, &named](bool arrived, const std::string& node) {
        std::lock_guard lock(mutex);
        named.emplace_back(arrived, node);
        notices.push_back(arrived);
    }));

    // One step at a time, for the reason given in the first test.
    const int added = testbed.plug(device(BridgeSimulator::PRODUCT_ID));
    noticesAfter(1);
    testbed.unplug(present);
    testbed.unplug(added);
    noticesAfter(3);
    notifier.stop();

    const std::vector<std::pair<bool, std::string>> expected{
        {true, testbed.devnode(added)}, {false, testbed.devnode(present)}, {false, testbed.devnode(added)}};
    EXPECT_EQ(named, expected);
    EXPECT_NE(testbed.devnode(present), testbed.devnode(added));
}

}  // namespace
