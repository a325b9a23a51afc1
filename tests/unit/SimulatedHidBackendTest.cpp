/*
 * Checks the simulated HID layer, which stands in for real devices: a backend lists and opens
 * interfaces, an opened device passes its feature reports to a BridgeSimulator board, and a
 * notifier reports when the board is plugged or unplugged. Each test creates its own board and
 * shares it with the backend or notifier, so plugging, unplugging or failing transfers on the
 * board shows in the objects built on it. The order of these steps matters, because a device
 * handle is bound to the plugged period in which it was opened.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "link/CommandSet.h"
#include "link/sim/SimulatedHidBackend.h"
#include "sim/BridgeSimulator.h"

namespace {

std::vector<std::string> paths(const std::vector<HidInterfaceInfo>& interfaces) {
    std::vector<std::string> result;
    for (const HidInterfaceInfo& info : interfaces) result.push_back(info.path);
    return result;
}

// Sends a read-fault command padded to the full feature report length. The result tells whether
// the device took the report, which makes it a simple probe for a live handle.
bool sendReadFault(HidDevice& device) {
    std::vector<uint8_t> report = commands::readFault(0x02).bytes();
    report.resize(BridgeSimulator::FEATURE_REPORT_LENGTH, 0xBE);
    return device.setFeature(report.data(), report.size());
}

}  // namespace

TEST(SimulatedHidBackendTest, ListsDecoysAroundTheBridgeWhichShowsOnlyWhilePlugged) {
    auto board = std::make_shared<BridgeSimulator>();
    SimulatedHidBackend backend(board);
    // The last argument places this interface ahead of the bridge in the list. Without it, as in
    // the next call, the interface comes after.
    backend.addInterface({"sim:before", {"HID\\VID_046D&PID_C52B"}}, nullptr, true);
    backend.addInterface({"sim:after", {"HID\\VID_5A3C&PID_000E"}});

    auto listed = backend.enumerate();
    ASSERT_TRUE(listed);
    EXPECT_EQ(paths(*listed), (std::vector<std::string>{"sim:before", "sim:bridge", "sim:after"}));
    EXPECT_EQ((*listed)[1].hardwareIds,
              (std::vector<std::string>{"HID\\VID_5A3C&PID_000D&REV_0100", "HID\\VID_5A3C&PID_000D"}));

    board->unplug();
    listed = backend.enumerate();
    ASSERT_TRUE(listed);
    EXPECT_EQ(paths(*listed), (std::vector<std::string>{"sim:before", "sim:after"}));
    // The path was valid a moment ago, but a caller holding an old listing gets null while the
    // board is unplugged.
    EXPECT_EQ(backend.open("sim:bridge"), nullptr);

    backend.setEnumerationFails(true);
    // A failed enumeration gives no list at all, which differs from a list that is merely empty.
    EXPECT_FALSE(backend.enumerate());
}

TEST(SimulatedHidBackendTest, OnlyInterfacesBackedByABoardOpen) {
    auto board = std::make_shared<BridgeSimulator>();
    auto other = std::make_shared<BridgeSimulator>();
    SimulatedHidBackend backend(board);
    backend.addInterface({"sim:decoy", {"HID\\VID_046D&PID_C52B"}});
    backend.addInterface({"sim:second", {BridgeSimulator::hardwareId()}}, other);

    EXPECT_EQ(backend.open("sim:decoy"), nullptr);
    EXPECT_FALSE(backend.lastErrorText().empty());
    EXPECT_EQ(backend.open("sim:nowhere"), nullptr);

    auto second = backend.open("sim:second");
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(sendReadFault(*second));
    // The command must arrive at the board given with the interface, and the backend's main board
    // must stay untouched.
    EXPECT_EQ(other->receivedCommands().size(), 1u);
    EXPECT_TRUE(board->receivedCommands().empty());
    // The refused attempts on the decoy and the unknown path are not counted, only the one that
    // gave a device.
    EXPECT_EQ(backend.openCount(), 1);
}

TEST(SimulatedHidBackendTest, OpenDeviceForwardsToTheBoard) {
    auto board = std::make_shared<BridgeSimulator>();
    SimulatedHidBackend backend(board);
    auto device = backend.open("sim:bridge");
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->featureReportLength(), BridgeSimulator::FEATURE_REPORT_LENGTH);
    EXPECT_EQ(device->serialNumberString(), BridgeSimulator::serialNumber());
    EXPECT_EQ(device->manufacturerString(), BridgeSimulator::manufacturer());
    EXPECT_EQ(device->productString(), BridgeSimulator::product());

    ASSERT_TRUE(sendReadFault(*device));
    std::vector<uint8_t> answer(BridgeSimulator::FEATURE_REPORT_LENGTH, 0);
    // The first byte is preset to something other than the expected 1, so the check below proves
    // that getFeature wrote it.
    answer[0] = 0x3C;
    ASSERT_TRUE(device->getFeature(answer.data(), answer.size()));
    EXPECT_EQ(answer[0], 1);

    board->setTransfersFail(true);
    answer[0] = 0x3C;
    EXPECT_FALSE(device->getFeature(answer.data(), answer.size()));
    // The device reports the failure as the system's text for EIO, an input/output error. An
    // unplugged board gives ENODEV instead, so the two cases can be told apart.
    EXPECT_EQ(device->lastErrorText(), std::strerror(EIO));
}

TEST(SimulatedHidBackendTest, AHandleFromBeforeAnUnplugStaysDeadAfterTheReplug) {
    auto board = std::make_shared<BridgeSimulator>();
    SimulatedHidBackend backend(board);
    auto old = backend.open("sim:bridge");
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(backend.openDevices(), 1);

    board->unplug();
    board->plug();
    // The board is present again, yet the old handle keeps failing. A caller has to open the
    // bridge anew after every unplug.
    EXPECT_FALSE(sendReadFault(*old));
    EXPECT_EQ(old->lastErrorText(), std::strerror(ENODEV));
    EXPECT_FALSE(old->productString());

    auto fresh = backend.open("sim:bridge");
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(sendReadFault(*fresh));
    // openCount is the running total of successful opens, while openDevices counts the handles
    // still held. The dead handle stays in the second number until it is destroyed.
    EXPECT_EQ(backend.openCount(), 2);
    EXPECT_EQ(backend.openDevices(), 2);
    old.reset();
    EXPECT_EQ(backend.openDevices(), 1);
}

TEST(SimulatedHidBackendTest, NotifierRelaysPlugAndUnplugUntilStopped) {
    auto board = std::make_shared<BridgeSimulator>();
    // Declared outside the block because the callback holds a reference to it and the list is read
    // after the notifier is gone.
    std::vector<bool> heard;
    {
        SimulatedDeviceNotifier notifier(board);
        ASSERT_TRUE(notifier.start([&](bool arrived) { heard.push_back(arrived); }));
        board->unplug();
        board->plug();
        notifier.stop();
        board->unplug();
        // The second unplug came after stop, so only the first two changes were heard.
        EXPECT_EQ(heard, (std::vector<bool>{false, true}));

        // A stopped notifier can be started again. The board is unplugged at this point, so the
        // next plug is a real change and adds one true.
        ASSERT_TRUE(notifier.start([&](bool arrived) { heard.push_back(arrived); }));
        board->plug();
    }
    // The notifier's end stops the notices too.
    board->unplug();
    EXPECT_EQ(heard, (std::vector<bool>{false, true, true}));
}
