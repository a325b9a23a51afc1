// Which bridge is opened when several are attached.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "link/BridgeChoice.h"

namespace {

TEST(BridgeChoice, BridgesAreTheInterfacesWhoseFirstHardwareIdMatches) {
    // Nodes 1 and 5 qualify. Node 1 carries a revision after the product ID, so the match is not
    // on the whole string; node 2 has the wanted ID in second place and is passed over; node 3
    // shows that letter case counts here; node 4 has no first ID to look at. An empty serial or
    // product name does not rule a bridge out.
    const std::vector<HidInterfaceInfo> interfaces = {
        {"/dev/hidraw0", {"HID\\VID_046D&PID_C52B"}, "K1", "Receiver"},
        {"/dev/hidraw1", {"HID\\VID_5A3C&PID_000D&REV_0100", "HID\\VID_5A3C&PID_000D"}, "B1", "Bridge"},
        {"/dev/hidraw2", {"HID\\VID_1234&PID_0001", "HID\\VID_5A3C&PID_000D"}, "X", "Other"},
        {"/dev/hidraw3", {"hid\\vid_5a3c&pid_000d"}, "X", "Lower case"},
        {"/dev/hidraw4", {}, "X", "No IDs"},
        {"/dev/hidraw5", {"HID\\VID_5A3C&PID_000D"}, "", ""},
    };
    const std::vector<BridgeInfo> expected = {{"/dev/hidraw1", "B1", "Bridge"}, {"/dev/hidraw5", "", ""}};
    EXPECT_EQ(bridgesAmong(interfaces, "VID_5A3C", "PID_000D"), expected);
}

TEST(BridgeChoice, TheRememberedBridgeWinsAndTheFirstOtherwise) {
    const std::vector<BridgeInfo> bridges = {
        {"/dev/hidraw1", "S1", "Bridge"},
        {"/dev/hidraw2", "S2", "Bridge"},
        {"/dev/hidraw3", "S2", "Bridge"},   // boards that share a serial number
        {"/dev/hidraw4", "", "Bridge"},     // one that reports none
    };
    // preferred holds a serial and a node, and chosen is an index into bridges. A serial outranks
    // the node, and the node settles a tie between equal serials: S2 with hidraw3 gives index 2,
    // S2 alone gives 1. If a serial is given but not found, the node is ignored, so S9 at hidraw2
    // falls back to index 0.
    struct Case {
        const char* name;
        BridgePreference preferred;
        size_t chosen;
    };
    const std::vector<Case> cases = {
        {"nothing remembered", {}, 0},
        {"by serial, on another node after a replug", {"S1", "/dev/hidraw9"}, 0},
        {"by serial", {"S2", ""}, 1},
        {"shared serial: the node decides", {"S2", "/dev/hidraw3"}, 2},
        {"remembered bridge absent: its old node is another board", {"S9", "/dev/hidraw2"}, 0},
        {"remembered without serial: by node", {"", "/dev/hidraw4"}, 3},
        {"remembered node absent", {"", "/dev/hidraw9"}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(chooseBridge(bridges, c.preferred), std::optional<size_t>(c.chosen)) << c.name;

    // An empty list has no first bridge to fall back to, so the result is empty even with a
    // preference.
    EXPECT_EQ(chooseBridge({}, {"S1", "/dev/hidraw1"}), std::nullopt);
    EXPECT_EQ(chooseBridge({{"/dev/hidraw7", "S7", ""}}, {"S1", ""}), std::optional<size_t>(0)) << "one bridge";
}

}  // namespace

#include <memory>

#include "link/HSSCommunicationManager.h"
#include "link/sim/SimulatedHidBackend.h"
#include "sim/BridgeSimulator.h"

namespace {

TEST(BridgeChoice, TheLinkOpensTheChosenBridgeAndSaysWhichOneItHas) {
    auto first = std::make_shared<BridgeSimulator>();
    auto second = std::make_shared<BridgeSimulator>();
    // A new simulator reports SIM00001, so the second needs a serial of its own before the link
    // can pick it by serial.
    second->setBoardSerialNumber("SIM00002");
    auto backend = std::make_shared<SimulatedHidBackend>(first);
    backend->addBridge(second, "sim:bridge2");
    HSSCommunicationManager link(backend);
    HSSCommunicationManager::setVerboseMode(false);

    const std::vector<BridgeInfo> expected = {{"sim:bridge", "SIM00001", BridgeSimulator::product()},
                                              {"sim:bridge2", "SIM00002", BridgeSimulator::product()}};
    EXPECT_EQ(link.listBridges(), expected);
    EXPECT_EQ(link.connectedBridge(), std::nullopt);

    ASSERT_TRUE(link.openDevice(BridgePreference{"SIM00002", ""}));
    EXPECT_EQ(link.connectedBridge(), expected[1]);
    // Commands reach the chosen board only.
    const uint8_t readConfig[] = {0x3F, 0xEF, 0xBE, 0xFE, 0xCA, 0x03, 0x02};
    ASSERT_TRUE(link.sendPacketData(readConfig, sizeof readConfig));
    EXPECT_EQ(second->receivedCommands().size(), 1u);
    EXPECT_TRUE(first->receivedCommands().empty());

    // Opening again without closing first moves the link from the second bridge to the first.
    ASSERT_TRUE(link.openDevice());
    EXPECT_EQ(link.connectedBridge(), expected[0]) << "without a preference the first is taken";

    second->unplug();
    EXPECT_EQ(link.listBridges(), std::vector<BridgeInfo>{expected[0]});
    ASSERT_TRUE(link.openDevice(BridgePreference{"SIM00002", "sim:bridge2"}));
    EXPECT_EQ(link.connectedBridge(), expected[0]) << "the remembered bridge is away: the first one";
    link.closeDevice();
    EXPECT_EQ(link.connectedBridge(), std::nullopt);
}

TEST(BridgeChoice, OnlyARemovalOfTheBridgeInUseOrOfAnUnknownNodeConcernsTheLink) {
    const BridgeInfo hidraw{"/dev/hidraw3", "B1", "Bridge"};
    const BridgeInfo windows{"\\\\?\\hid#vid_5a3c&pid_000d#7&1a2b&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}", "B2",
                             "Bridge"};
    // concerns is true unless the removed path is known, a bridge is in use and the two paths
    // differ. Paths are compared whole, so /dev/hidraw and /dev/hidraw33 do not match
    // /dev/hidraw3. Letter case does not count for the Windows path: the upper-case spelling
    // matches, while the one with 0001 in place of 0000 does not.
    struct Case {
        const char* removed;
        std::optional<BridgeInfo> inUse;
        bool concerns;
    } const cases[] = {
        {"", hidraw, true},                // the source could not tell: as ever
        {"", std::nullopt, true},
        {"/dev/hidraw3", hidraw, true},
        {"/dev/hidraw4", hidraw, false},   // another bridge left
        {"/dev/hidraw", hidraw, false},    // a prefix is another node
        {"/dev/hidraw33", hidraw, false},
        {"/dev/hidraw4", std::nullopt, true},   // nothing in use: the display retries as ever
        {"\\\\?\\HID#VID_5A3C&PID_000D#7&1A2B&0&0000#{4D1E55B2-F16F-11CF-88CB-001111000030}", windows, true},
        {"\\\\?\\HID#VID_5A3C&PID_000D#7&1A2B&0&0001#{4D1E55B2-F16F-11CF-88CB-001111000030}", windows, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(removalConcernsLink(c.removed, c.inUse), c.concerns)
            << "removed \"" << c.removed << "\" in use " << (c.inUse ? c.inUse->path : "nothing");
}

}  // namespace
