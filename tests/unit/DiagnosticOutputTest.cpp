// Link diagnostics with an output that does not move: nothing waits for it,
// and what could not be written is dropped, counted and said.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "platform/LineWriter.h"
#include "link/HSSCommunicationManager.h"
#include "link/sim/SimulatedHidBackend.h"
#include "sim/BridgeSimulator.h"
#include "tests/BlockedOutput.h"

using namespace std::chrono_literals;
using krvtest::BlockedOutput;

namespace {

constexpr auto TIMEOUT = 20s;

bool waitUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + TIMEOUT;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

}  // namespace

TEST(DiagnosticOutputTest, WritesAtOnceWhileTheOutputTakesIt) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    {
        LineWriter writer(descriptorTarget(ends[1]), "Diagnostics", 1000, diagnosticDroppedNotice);
        writer.write("first line");
        writer.writeText("second line\n");
        // Already in the pipe when write() returned: no thread in between.
        char buffer[64] = {};
        const ssize_t count = ::read(ends[0], buffer, sizeof buffer - 1);
        EXPECT_EQ(std::string(buffer, count > 0 ? static_cast<size_t>(count) : 0), "first line\nsecond line\n");
        EXPECT_EQ(writer.queued(), 0u);
    }
    ::close(ends[0]);
    ::close(ends[1]);
}

TEST(DiagnosticOutputTest, BlockedOutputQueuesInOrderThenDropsAndCountsTheRest) {
    // A pipe of its own, not standard output, so gtest can still print.
    int spare[2];
    ASSERT_EQ(::pipe(spare), 0);
    BlockedOutput output(spare[1]);
    ASSERT_TRUE(output.isBlocked());
    {
        LineWriter writer(descriptorTarget(spare[1]), "Diagnostics", 4, diagnosticDroppedNotice);
        writer.write("line 1");
        // The writer thread takes the first line and blocks on it, so what
        // follows fills the queue deterministically: four wait, five are dropped.
        ASSERT_TRUE(waitUntil([&] { return writer.queued() == 0; }));
        for (int line = 2; line <= 10; ++line) writer.write("line " + std::to_string(line));
        EXPECT_EQ(writer.queued(), 4u);
        EXPECT_EQ(writer.lostLines(), 5u);

        // Once somebody reads, everything queued arrives in order, then the count.
        const std::string notice = diagnosticDroppedNotice(5);
        EXPECT_EQ(notice, "[5 diagnostic lines dropped: the output was blocked]\n");
        EXPECT_EQ(output.readUntil(notice, TIMEOUT), "line 1\nline 2\nline 3\nline 4\nline 5\n" + notice);

        // Lines after the jam go through again.
        writer.write("line 11");
        EXPECT_EQ(output.readUntil("line 11\n", TIMEOUT),
                  "line 1\nline 2\nline 3\nline 4\nline 5\n" + notice + "line 11\n");
        EXPECT_EQ(writer.lostLines(), 5u);
    }
    output.restore();
    ::close(spare[0]);
    ::close(spare[1]);
}

TEST(DiagnosticOutputTest, AVerboseLinkGoesOnWhileStandardOutputIsBlocked) {
    auto simulator = std::make_shared<BridgeSimulator>();
    auto backend = std::make_shared<SimulatedHidBackend>(simulator);
    HSSCommunicationManager link(backend);
    HSSCommunicationManager::setVerboseMode(true);

    bool opened = false;
    bool sentWhileUnplugged = true;
    std::string received;
    {
        BlockedOutput output;
        ASSERT_TRUE(output.isBlocked());
        // Each of these prints; before the writer each print waited for the
        // pipe, the open while holding the device lock.
        opened = link.openDevice();
        simulator->unplug();
        sentWhileUnplugged = link.sendPacketData(std::vector<uint8_t>(9, 0x3F).data(), 9);
        simulator->plug();
        received = output.readUntil("LastError:", TIMEOUT);
        output.restore();
    }
    HSSCommunicationManager::setVerboseMode(false);

    EXPECT_TRUE(opened);
    EXPECT_FALSE(sentWhileUnplugged);
    // Nothing lost and nothing reordered: the open's lines, then the failed send's.
    const size_t guid = received.find("HidGuid = {");
    const size_t found = received.find("--- High side switch found ---");
    const size_t product = received.find("Product: ");
    const size_t error = received.find("LastError:");
    EXPECT_TRUE(guid < found && found < product && product < error) << received;
}
