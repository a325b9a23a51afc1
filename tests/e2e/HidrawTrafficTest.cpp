// Commands and answers through the real link, the hidraw backend and the
// kernel's ioctls (as umockdev stands them in) to the simulated board.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "BridgeTestbed.h"
#include "link/CommandSet.h"
#include "link/HSSCommunicationManager.h"
#include "link/linux/HidrawBackend.h"
#include "model/VardenConfiguration.h"

namespace {

using namespace std::chrono_literals;

// Collects the finished transactions the link hands to its receive event.
class ReceivedTransactions {
public:
    explicit ReceivedTransactions(HSSCommunicationManager& link) : link(link) {
        subscription = link.add_hssReceiveBufferDelegate([this](sHSSReceiveTransaction& trans) {
            std::lock_guard lock(mutex);
            finished.push_back(trans);
            changed.notify_all();
        });
    }
    ~ReceivedTransactions() { link.remove_hssReceiveBufferDelegate(subscription); }

    bool waitFor(size_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 15s, [&] { return finished.size() >= count; });
    }
    std::vector<sHSSReceiveTransaction> all() {
        std::lock_guard lock(mutex);
        return finished;
    }

private:
    HSSCommunicationManager& link;
    int subscription = 0;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<sHSSReceiveTransaction> finished;
};

class HidrawTrafficTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestbedDevice device;
        device.simulator = board;
        node = testbed.plug(device);
    }

    BridgeTestbed testbed;
    std::shared_ptr<BridgeSimulator> board = std::make_shared<BridgeSimulator>();
    int node = -1;
    std::shared_ptr<HidrawBackend> backend = std::make_shared<HidrawBackend>();
};

TEST_F(HidrawTrafficTest, ConfigurationReadFillsTheImageEndToEnd) {
    // A different value in each of the eighteen registers, so a byte in the
    // wrong place shows.
    constexpr uint8_t FIRST_REGISTER = 0x1D, LAST_REGISTER = 0x2E;
    for (uint8_t address = FIRST_REGISTER; address <= LAST_REGISTER; ++address)
        board->setChipRegister(UNIT_2_ADDR, address, static_cast<uint8_t>(0x40 + address));
    VardenConfiguration expected(UNIT_2_ADDR);
    expected.assignRegisters(board->chipRegisters(UNIT_2_ADDR));

    HSSCommunicationManager link(backend);
    ASSERT_TRUE(link.openDevice());
    VardenConfiguration image(UNIT_2_ADDR);
    std::mutex mutex;
    std::condition_variable updated;
    bool done = false;
    const int subscription = link.add_hssReceiveBufferDelegate([&](sHSSReceiveTransaction& trans) {
        if (trans.reportID != HSS_CONFIG_ID || trans.addr != UNIT_2_ADDR) return;
        if (const auto block = responses::configBlock(trans)) image.updateFromBuffer(block->data());
        std::lock_guard lock(mutex);
        done = true;
        updated.notify_all();
    });

    ASSERT_TRUE(commands::send(link, commands::readConfig(UNIT_2_ADDR)));
    ASSERT_TRUE(link.getPacketData(commands::configRead(UNIT_2_ADDR)));
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(updated.wait_for(lock, 15s, [&] { return done; }));
    }
    link.remove_hssReceiveBufferDelegate(subscription);

    for (uint8_t address = FIRST_REGISTER; address <= LAST_REGISTER; ++address)
        EXPECT_EQ(image.getRegister(address), expected.getRegister(address))
            << "register 0x" << std::hex << int(address);
    EXPECT_NE(image.getConfig1(), image.getConfig2());
}

TEST_F(HidrawTrafficTest, CommandGoesOutPaddedToTheFeatureLength) {
    HSSCommunicationManager link(backend);
    ASSERT_TRUE(link.openDevice());
    ASSERT_TRUE(commands::send(link, commands::writeRegister(UNIT_1_ADDR, 0x21, 0x05)));

    const auto received = board->receivedCommands();
    ASSERT_EQ(received.size(), 1u);
    std::vector<uint8_t> expected = {0x3F, 0xEF, 0xBE, 0xFE, 0xCA, 0x07, 0x02, 0x21, 0x05};
    expected.resize(BridgeSimulator::FEATURE_REPORT_LENGTH, 0xBE);
    EXPECT_EQ(received[0].raw, expected);
}

TEST_F(HidrawTrafficTest, AnswerThatNeverBecomesReadyIsReadExactlyRetriesTimes) {
    HSSCommunicationManager link(backend);
    ASSERT_TRUE(link.openDevice());
    ReceivedTransactions events(link);

    // No fault read was asked for, so the board never marks report 0x3C ready.
    sHSSReceiveTransaction trans = commands::faultRead(UNIT_1_ADDR);
    trans.retries = 7;
    ASSERT_TRUE(link.getPacketData(trans));
    ASSERT_TRUE(events.waitFor(1));
    link.waitForReceiveThreads();

    EXPECT_EQ(board->featureReadCount(HSS_FAULT_ID), 7);
    const auto finished = events.all();
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_FALSE(finished[0].complete);
    EXPECT_EQ(finished[0].recData[0], HSS_FAULT_ID);
}

TEST_F(HidrawTrafficTest, RemovalWhileTransfersAreInFlightEndsCleanly) {
    const int filesBefore = openFileCount();
    {
        HSSCommunicationManager link(backend);
        ASSERT_TRUE(link.openDevice());
        ReceivedTransactions events(link);

        // Each answer takes a while and never becomes ready, so the reads
        // are still going when the board disappears.
        board->setResponseDelay(20ms);
        const int transactions = 3;
        for (int i = 0; i < transactions; ++i) ASSERT_TRUE(link.getPacketData(commands::faultRead(UNIT_1_ADDR)));
        ASSERT_TRUE(waitUntil([&] { return board->featureReadCount(HSS_FAULT_ID) >= 2; }));

        testbed.unplug(node);
        EXPECT_FALSE(commands::send(link, commands::readFault(UNIT_1_ADDR)));
        // What the connection watcher does on the removal notice.
        link.closeDevice();

        ASSERT_TRUE(events.waitFor(transactions));
        link.waitForReceiveThreads();
        EXPECT_EQ(link.activeReceiveThreads(), 0);
        for (const auto& trans : events.all()) EXPECT_FALSE(trans.complete);
        EXPECT_FALSE(link.isHidDeviceConnected());
        EXPECT_FALSE(link.openDevice());
    }
    // The testbed holds a socket per plugged node; plugged again, it is
    // back where it was before the link opened anything. Its worker thread
    // closes its end of each finished connection a little later, so the
    // count is waited for.
    testbed.replug(node);
    EXPECT_TRUE(waitUntil([&] { return openFileCount() <= filesBefore; }))
        << openFileCount() << " files open, " << filesBefore << " before";
    EXPECT_EQ(testbed.openFilesOnNode(node), 0);
}

}  // namespace
