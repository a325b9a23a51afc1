// A umockdev testbed that shows HID devices the way the kernel does
// (usb_device -> usb_interface -> hid -> hidraw node), each node's ioctls
// answered by a BridgeSimulator. The end-to-end tests run the real hidraw
// backend and udev monitor against it; the process must run under
// umockdev-wrapper (LD_PRELOAD of libumockdev-preload).
//
// Rules the tests follow, because the preload library demands them: build
// the testbed before anything opens a device or a udev monitor; do not retry
// failing opens in a loop (each failure costs a slot of a small table in the
// preload library); close every device before the testbed goes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sim/BridgeSimulator.h"

struct _UMockdevTestbed;

// One device to plug in.
struct TestbedDevice {
    uint16_t vendorId = BridgeSimulator::VENDOR_ID;
    uint16_t productId = BridgeSimulator::PRODUCT_ID;
    uint16_t release = BridgeSimulator::RELEASE;
    // False: the hid device hangs off no USB device (an I2C or Bluetooth
    // device would), so only its HID_ID names it.
    bool onUsb = true;
    // Answers the feature-report ioctls; without one they fail with EIO.
    std::shared_ptr<BridgeSimulator> simulator;
    // What the node declares instead of BridgeSimulator::reportDescriptor().
    std::optional<std::vector<uint8_t>> descriptor;
    // A FIFO instead of an empty file as the node: a reader that polls the
    // node for input reports (Wine's HID bus) then blocks as on a real
    // device, where an empty file would always be readable and make it spin.
    bool fifoNode = false;
};

class BridgeTestbed {
public:
    BridgeTestbed();
    // Unplugs whatever is still plugged in and removes the testbed.
    ~BridgeTestbed();

    BridgeTestbed(const BridgeTestbed&) = delete;
    BridgeTestbed& operator=(const BridgeTestbed&) = delete;

    // Plugs a new device in, its hidraw node numbered after every earlier
    // one; returns its handle. The node and its ioctls work before the
    // hidraw "add" event goes out, as with the kernel.
    int plug(TestbedDevice device);
    // Sends "remove" for the node and its parents (children first), then
    // removes them. Files opened on the node fail with ENODEV from now on,
    // also after a replug.
    void unplug(int device);
    // The same device again, under the same node name.
    void replug(int device);

    std::string devnode(int device) const;
    // Takes every permission away from the node's file.
    void denyAccess(int device);
    // Opens the node's file to everyone again, as a freshly applied udev rule would.
    void allowAccess(int device);
    // Sends "change" for the hidraw node, as "udevadm trigger" does.
    void sendChange(int device);
    // Files of this process open on the node (the preload library opens the
    // node's file in the testbed for each open of the device).
    int openFilesOnNode(int device) const;

    // What a node's ioctl handler answers from (internal).
    struct HandlerContext;

private:
    struct Node;
    void addSysfsTree(Node& node);

    _UMockdevTestbed* testbed = nullptr;
    std::string rootDir;
    std::vector<std::unique_ptr<Node>> nodes;
    // Kept until the testbed is gone: a file opened before an unplug still
    // reaches its old handler, which must find its context.
    std::vector<std::unique_ptr<HandlerContext>> contexts;
    int hidSequence = 0;
};

// Polls a condition until it holds or the timeout passes; the result of the
// last look.
bool waitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(15));

// Open file descriptors of this process.
int openFileCount();
