// Finding and opening the bridge among hidraw nodes: hardware IDs, order,
// the declared feature-report length, strings and refused access.
#include <gtest/gtest.h>

#include "BridgeTestbed.h"
#include "link/CommandSet.h"
#include "link/HSSCommunicationManager.h"
#include "link/linux/HidrawBackend.h"
#include "tests/OrdinaryUser.h"

namespace {

using Ids = std::vector<std::string>;

// Null stands for a value that is absent. The expected lists start with the most specific ID, and
// the one with a release appears only where the USB device supplies it.
TEST(HardwareIdTest, BuildsWindowsStyleIdsFromUsbOrHidIdentity) {
    struct Case {
        const char* name;
        const char* hidId;
        const char* usbVendor;
        const char* usbProduct;
        const char* usbRelease;
        Ids expected;
    };
    // HID_ID takes precedence: on a bus other than 0003, or when its product differs from the USB
    // one, the USB values and their release are left out. In the garbage row "zz" is no hex number
    // and "1000d" does not fit into 16 bits, so neither source yields an ID.
    const std::vector<Case> cases = {
        {"USB device with release", "0003:00005A3C:0000000D", "5a3c", "000d", "0100",
         {"HID\\VID_5A3C&PID_000D&REV_0100", "HID\\VID_5A3C&PID_000D"}},
        {"USB device without release", "0003:00005A3C:0000000D", "5a3c", "000d", nullptr,
         {"HID\\VID_5A3C&PID_000D"}},
        {"no hid parent: USB alone", nullptr, "abcd", "1", "2", {"HID\\VID_ABCD&PID_0001&REV_0002",
                                                                  "HID\\VID_ABCD&PID_0001"}},
        {"no USB device: HID_ID", "0018:000004F3:00003045", nullptr, nullptr, nullptr, {"HID\\VID_04F3&PID_3045"}},
        {"Bluetooth device under a USB radio", "0005:0000046D:0000B023", "8087", "0029", "0001",
         {"HID\\VID_046D&PID_B023"}},
        {"USB device disagreeing with HID_ID", "0003:00005A3C:0000000E", "5a3c", "000d", "0100",
         {"HID\\VID_5A3C&PID_000E"}},
        {"garbage everywhere", "0003:zz:0000000D", "5a3c", "1000d", "x", {}},
        {"nothing", nullptr, nullptr, nullptr, nullptr, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hidHardwareIds(c.hidId, c.usbVendor, c.usbProduct, c.usbRelease), c.expected) << c.name;
}

class HidrawDiscoveryTest : public ::testing::Test {
protected:
    // First member: the testbed exists before anything opens a device.
    BridgeTestbed testbed;
    // Declared after the testbed, so it is created later and destroyed earlier, and the fixture's
    // share of the backend is gone before the testbed is.
    std::shared_ptr<HidrawBackend> backend = std::make_shared<HidrawBackend>();

    // Without an argument the device still gets a simulator of its own, as the feature-report
    // ioctls would otherwise fail with EIO.
    static TestbedDevice bridge(std::shared_ptr<BridgeSimulator> simulator = nullptr) {
        TestbedDevice device;
        device.simulator = simulator ? std::move(simulator) : std::make_shared<BridgeSimulator>();
        return device;
    }

    static TestbedDevice otherDevice(uint16_t vendorId, uint16_t productId, bool onUsb = true) {
        TestbedDevice device;
        device.vendorId = vendorId;
        device.productId = productId;
        device.onUsb = onUsb;
        // The stranger can answer as well, so a command sent to it by mistake would succeed and
        // show up in its list of received commands.
        device.simulator = std::make_shared<BridgeSimulator>();
        return device;
    }

    // Which simulator a fresh manager's open lands on: the one that receives its command.
    static bool sendsTo(HSSCommunicationManager& link, const BridgeSimulator& simulator) {
        // Compares with the count beforehand, so commands the simulator received earlier do not
        // matter. Exactly one more must arrive.
        const size_t before = simulator.receivedCommands().size();
        return commands::send(link, commands::readConfig(UNIT_1_ADDR)) &&
               simulator.receivedCommands().size() == before + 1;
    }
};

TEST_F(HidrawDiscoveryTest, ListsEveryNodeInNumericOrderWithItsHardwareIds) {
    testbed.plug(bridge());
    testbed.plug(otherDevice(0x5A3C, 0x000E));
    testbed.plug(otherDevice(0x04F3, 0x3045, false));
    // Product IDs equal the node numbers, 3 to 10, which brings the total to eleven. Reaching
    // hidraw10 is what tells numeric order from text order, where it would come before hidraw2.
    for (int extra = 3; extra <= 10; ++extra) testbed.plug(otherDevice(0x1234, static_cast<uint16_t>(extra)));

    const auto interfaces = backend->enumerate();
    ASSERT_TRUE(interfaces.has_value()) << backend->lastErrorText();
    ASSERT_EQ(interfaces->size(), 11u);
    for (size_t i = 0; i < interfaces->size(); ++i)
        EXPECT_EQ((*interfaces)[i].path, "/dev/hidraw" + std::to_string(i));
    EXPECT_EQ((*interfaces)[0].hardwareIds, (Ids{BridgeSimulator::hardwareId(), "HID\\VID_5A3C&PID_000D"}));
    EXPECT_EQ((*interfaces)[1].hardwareIds, (Ids{"HID\\VID_5A3C&PID_000E&REV_0100", "HID\\VID_5A3C&PID_000E"}));
    // Off USB there is no bcdDevice to read, hence no ID with a release.
    EXPECT_EQ((*interfaces)[2].hardwareIds, (Ids{"HID\\VID_04F3&PID_3045"}));
    EXPECT_EQ((*interfaces)[10].hardwareIds, (Ids{"HID\\VID_1234&PID_000A&REV_0100", "HID\\VID_1234&PID_000A"}));
}

TEST_F(HidrawDiscoveryTest, OpensTheBridgeAndNotAnotherProductOfItsVendor) {
    // Plugged first, it becomes hidraw0; an open that looked only at the vendor or took the first
    // node would land on it.
    const auto decoy = otherDevice(0x5A3C, 0x000E);
    const auto board = std::make_shared<BridgeSimulator>();
    testbed.plug(decoy);
    const int bridgeHandle = testbed.plug(bridge(board));

    HSSCommunicationManager link(backend);
    ASSERT_TRUE(link.openDevice());
    EXPECT_TRUE(sendsTo(link, *board));
    EXPECT_TRUE(decoy.simulator->receivedCommands().empty());
    link.closeDevice();

    // Only the decoy is left now. The open has to fail as "not there", without claiming that
    // permission was denied.
    testbed.unplug(bridgeHandle);
    EXPECT_FALSE(link.openDevice());
    EXPECT_FALSE(link.isHidDeviceConnected());
    EXPECT_FALSE(link.lastOpenDeniedPermission());
}

TEST_F(HidrawDiscoveryTest, WithTwoBridgesOpensTheFirst) {
    // Both boards carry the same hardware IDs, so the node number alone decides between them.
    const auto first = std::make_shared<BridgeSimulator>();
    const auto second = std::make_shared<BridgeSimulator>();
    testbed.plug(bridge(first));
    testbed.plug(bridge(second));

    HSSCommunicationManager link(backend);
    ASSERT_TRUE(link.openDevice());
    EXPECT_TRUE(sendsTo(link, *first));
    EXPECT_TRUE(second->receivedCommands().empty());
}

// The capacity is the longest feature report the descriptor declares plus one byte for its report
// ID: of 10, 40 and 20 bytes the 40 counts, which makes 41.
TEST_F(HidrawDiscoveryTest, FeatureCapacityIsTheDeclaredLength) {
    using Bytes = std::vector<uint8_t>;
    // Vendor page; byte reports 0x3B of 10, 0x3C of 40 and 0x3D of 20 bytes.
    const Bytes mixedSizes = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x75, 0x08,
                              0x85, 0x3B, 0x95, 10, 0x09, 0x02, 0xB1, 0x02,
                              0x85, 0x3C, 0x95, 40, 0x09, 0x03, 0xB1, 0x02,
                              0x85, 0x3D, 0x95, 20, 0x09, 0x04, 0xB1, 0x02, 0xC0};
    const Bytes truncated(BridgeSimulator::reportDescriptor().begin(), BridgeSimulator::reportDescriptor().begin() + 15);
    struct Case {
        const char* name;
        std::optional<Bytes> descriptor;
        std::optional<uint32_t> capacity;   // nullopt: the open is refused
    };
    // An empty descriptor makes the testbed declare the simulator's own one.
    const std::vector<Case> cases = {
        {"the bridge's own declaration", std::nullopt, BridgeSimulator::FEATURE_REPORT_LENGTH},
        {"several report sizes: the largest plus its ID byte", mixedSizes, 41},
        {"a descriptor cut inside an item", truncated, std::nullopt},
    };
    for (const auto& c : cases) {
        TestbedDevice device = bridge();
        device.descriptor = c.descriptor;
        const int handle = testbed.plug(device);
        {
            // The inner block ends the link's life before the node is unplugged.
            HSSCommunicationManager link(backend);
            EXPECT_EQ(link.openDevice(), c.capacity.has_value()) << c.name;
            if (c.capacity) {
                EXPECT_EQ(link.getFeatureCapacity(), *c.capacity) << c.name;
            }
        }
        // Keeps one bridge present at a time. Otherwise the next case would open this node again,
        // since the lowest number is chosen first.
        testbed.unplug(handle);
    }
}

TEST_F(HidrawDiscoveryTest, StringsComeFromTheUsbDeviceOrElseTheHidDevice) {
    testbed.plug(bridge());
    testbed.plug(otherDevice(0x04F3, 0x3045, false));

    // The path follows from the order of plugging: the first device is hidraw0, the second
    // hidraw1.
    const auto usbDevice = backend->open("/dev/hidraw0");
    ASSERT_NE(usbDevice, nullptr) << backend->lastErrorText();
    EXPECT_EQ(usbDevice->manufacturerString(), BridgeSimulator::manufacturer());
    EXPECT_EQ(usbDevice->productString(), BridgeSimulator::product());
    EXPECT_EQ(usbDevice->serialNumberString(), BridgeSimulator::serialNumber());

    // The testbed names every hid device after the simulated product.
    const auto hidOnly = backend->open("/dev/hidraw1");
    ASSERT_NE(hidOnly, nullptr) << backend->lastErrorText();
    // The hid device has properties for a name and a serial but none for a manufacturer, so this
    // string is missing and the reason is left in the error text.
    EXPECT_EQ(hidOnly->manufacturerString(), std::nullopt);
    EXPECT_FALSE(hidOnly->lastErrorText().empty());
    EXPECT_EQ(hidOnly->productString(), BridgeSimulator::product());
    EXPECT_EQ(hidOnly->serialNumberString(), BridgeSimulator::serialNumber());
}

TEST_F(HidrawDiscoveryTest, NodeWithoutAccessIsReportedAsDeniedPermission) {
    const int handle = testbed.plug(bridge());
    testbed.denyAccess(handle);

    HSSCommunicationManager link(backend);
    // Starts as true, so the expectation below can only hold if the open really ran and failed.
    bool opened = true;
    // File modes do not stop root, and tests may run as root; the open needs ordinary rights for
    // the denial to take effect.
    krvtest::asOrdinaryUser([&] { opened = link.openDevice(); });
    EXPECT_FALSE(opened);
    EXPECT_TRUE(backend->lastOpenDeniedPermission());
    EXPECT_TRUE(link.lastOpenDeniedPermission());

    // Any other failure is not a permission problem.
    EXPECT_EQ(backend->open("/dev/hidraw-none"), nullptr);
    // The flag was true a moment ago, so this also shows that it describes the latest open and
    // does not stick.
    EXPECT_FALSE(backend->lastOpenDeniedPermission());
    EXPECT_FALSE(backend->lastErrorText().empty());
}

}  // namespace
