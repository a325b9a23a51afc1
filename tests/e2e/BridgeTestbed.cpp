/*
 * Builds a fake device tree in umockdev and answers the hidraw ioctls of its nodes from a
 * simulator or a stored descriptor. A plug creates the node file, attaches an ioctl handler and
 * only then adds the sysfs devices from parent to child; an unplug undoes this from child to
 * parent. Requests arrive on umockdev's worker thread and meet the test's thread in the node's
 * HandlerContext, whose flag turns answers into ENODEV once the device has gone. Handles are
 * indexes into the node list, which only grows, so a handle and its node name stay valid across
 * unplug and replug.
 */
#include "BridgeTestbed.h"

#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <umockdev.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <utility>

namespace {

// Goes into both the "dev" attribute and the MAJOR property of a hidraw device, which have to
// agree.
constexpr int HIDRAW_MAJOR = 241;

// Pads to at least four digits and never cuts: 0x000D gives "000d" or "000D", while a value above
// 0xFFFF comes out longer. The sysfs attributes of a USB device use lower case, the names and IDs
// of a hid device upper case.
std::string hex4(uint32_t value, bool upper) {
    char text[16];
    std::snprintf(text, sizeof text, upper ? "%04X" : "%04x", value);
    return text;
}

// Takes a string umockdev allocated.
std::string adopt(gchar* text) {
    // Null turns into an empty string, which is how addSysfsTree later notices a device that
    // umockdev did not create.
    std::string result = text ? text : "";
    g_free(text);
    return result;
}

}  // namespace

// What one plugged-in node answers with. Lives until the testbed goes.
struct BridgeTestbed::HandlerContext {
    std::shared_ptr<BridgeSimulator> simulator;
    std::vector<uint8_t> descriptor;
    // Cleared at unplug: the kernel answers ENODEV on a file whose device has gone.
    std::atomic<bool> present{true};

    // One hidraw request as the kernel would answer it: {result, errno}.
    std::pair<long, int> answer(unsigned number, size_t size, uint8_t* data) {
        // Looked at before the request itself, so a file on a removed device gets ENODEV whatever
        // it asks for.
        if (!present) return {-1, ENODEV};
        switch (number) {
        case _IOC_NR(HIDIOCGRDESCSIZE): {
            if (size < sizeof(int)) return {-1, EINVAL};
            const int length = static_cast<int>(descriptor.size());
            std::memcpy(data, &length, sizeof length);
            return {0, 0};
        }
        case _IOC_NR(HIDIOCGRDESC): {
            if (size < sizeof(hidraw_report_descriptor)) return {-1, EINVAL};
            // The caller puts the number of bytes it wants into the size field at the start of the
            // struct, so that field is input here and stays as it was.
            uint32_t wanted = 0;
            std::memcpy(&wanted, data, sizeof wanted);
            if (wanted > HID_MAX_DESCRIPTOR_SIZE - 1) return {-1, EINVAL};
            // The shorter of the two lengths wins: asking for 4095 bytes of a 50-byte descriptor
            // copies 50 and leaves the rest of the caller's buffer alone.
            const size_t count = std::min<size_t>(wanted, descriptor.size());
            std::copy_n(descriptor.begin(), count, data + offsetof(hidraw_report_descriptor, value));
            return {0, 0};
        }
        // _IOC_NR drops the length encoded in the request, so the macros with length 0 match
        // feature reports of every length.
        case _IOC_NR(HIDIOCSFEATURE(0)):
        case _IOC_NR(HIDIOCGFEATURE(0)): {
            if (!simulator) return {-1, EIO};
            const long result = number == _IOC_NR(HIDIOCSFEATURE(0)) ? simulator->setFeature(data, size)
                                                                     : simulator->getFeature(data, size);
            // A transfer that was under way when the device went fails as well.
            if (!present) return {-1, ENODEV};
            // The simulator reports failure as a negated errno: -5 becomes a result of -1 with
            // errno 5. Zero or more is passed on as the ioctl's own return value.
            if (result < 0) return {-1, static_cast<int>(-result)};
            return {result, 0};
        }
        default:
            return {-1, ENOTTY};
        }
    }
};

// Runs on umockdev's worker thread.
static gboolean handleIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer userData) {
    // The context pointer was handed over when replug connected the signal; the testbed's context
    // list owns it. Each path below completes the client exactly once and returns TRUE to mark the
    // request as handled.
    auto& context = *static_cast<BridgeTestbed::HandlerContext*>(userData);
    const gulong request = umockdev_ioctl_client_get_request(client);
    // 'H' is the type letter of the hidraw ioctls; a request of another family gets ENOTTY, the
    // usual answer of a driver that does not know it.
    if (_IOC_TYPE(request) != 'H') {
        umockdev_ioctl_client_complete(client, -1, ENOTTY);
        return TRUE;
    }
    // The buffer length is part of the request number: HIDIOCGFEATURE(64) yields 64 here.
    const size_t size = _IOC_SIZE(request);
    GError* error = nullptr;
    // A copy of the caller's buffer; what the handler writes into it goes
    // back to the caller on completion.
    UMockdevIoctlData* data = umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(client), 0, size, &error);
    if (!data) {
        if (error) g_error_free(error);
        umockdev_ioctl_client_complete(client, -1, EFAULT);
        return TRUE;
    }
    const auto [result, errorCode] = context.answer(_IOC_NR(request), size, data->data);
    umockdev_ioctl_client_complete(client, result, errorCode);
    // Released only after the completion, which still needs the buffer to carry the answer back.
    g_object_unref(data);
    return TRUE;
}

// One device the test has plugged in at some time. The wanted device is kept so that replug can
// build it again; handler is set only while an ioctl handler is attached, and context points at
// the entry made by the latest plug.
struct BridgeTestbed::Node {
    TestbedDevice device;
    int minor = 0;
    std::string devnode;
    // Syspaths, parents first; empty entries are not there.
    std::vector<std::string> syspaths;
    UMockdevIoctlBase* handler = nullptr;
    HandlerContext* context = nullptr;
    bool plugged = false;
};

BridgeTestbed::BridgeTestbed() {
    testbed = umockdev_testbed_new();
    // Without the preload library the code under test would see the real
    // /sys and /dev.
    const char* preload = std::getenv("LD_PRELOAD");
    // The wrapper works by preloading the library, so its name in LD_PRELOAD is the sign that the
    // process was started through it.
    if (!preload || !std::strstr(preload, "libumockdev-preload")) {
        // Released by hand, because the destructor does not run for an object whose constructor
        // throws.
        g_object_unref(testbed);
        throw std::runtime_error("the end-to-end tests must run under umockdev-wrapper");
    }
    rootDir = adopt(umockdev_testbed_get_root_dir(testbed));
    // Node files are created below this directory by replug, which does not make it itself.
    std::filesystem::create_directories(rootDir + "/dev");
}

BridgeTestbed::~BridgeTestbed() {
    // The address of the element minus the start of the vector is its index, and that is the
    // handle: the third element gives 2. Unplugging needs the testbed, so it comes before the
    // final unref; the contexts are members and are freed only after this body.
    for (auto& node : nodes)
        if (node->plugged) unplug(static_cast<int>(&node - nodes.data()));
    g_object_unref(testbed);
}

int BridgeTestbed::plug(TestbedDevice device) {
    auto node = std::make_unique<Node>();
    node->device = std::move(device);
    // Entries are never taken out of the list, so its size is a number no earlier device has had.
    // The same number serves as minor, as part of the node name and as handle.
    node->minor = static_cast<int>(nodes.size());
    node->devnode = "/dev/hidraw" + std::to_string(node->minor);
    nodes.push_back(std::move(node));
    const int handle = static_cast<int>(nodes.size()) - 1;
    replug(handle);
    return handle;
}

void BridgeTestbed::replug(int device) {
    // at() throws for an unknown handle; a negative one turns into a huge index and throws as
    // well.
    Node& node = *nodes.at(static_cast<size_t>(device));
    if (node.plugged) return;

    // The node file and its handler come before the hidraw device, whose
    // "add" event tells listeners that they may open it.
    const std::string file = rootDir + node.devnode;
    if (node.device.fifoNode) {
        // mkfifo fails if the file already exists, so a replug depends on unplug having deleted
        // the old node.
        if (::mkfifo(file.c_str(), 0666) != 0) throw std::runtime_error("cannot create " + file);
    } else if (FILE* created = std::fopen(file.c_str(), "w")) {
        std::fclose(created);
    } else {
        throw std::runtime_error("cannot create " + file);
    }

    // Every plug gets a context of its own. A file opened before an unplug keeps the old one,
    // whose flag stays false, and so goes on failing after a replug.
    auto context = std::make_unique<HandlerContext>();
    context->simulator = node.device.simulator;
    context->descriptor = node.device.descriptor.value_or(BridgeSimulator::reportDescriptor());
    node.context = context.get();
    // The list takes ownership; the raw pointer in the node stays good as the list grows, since
    // only the unique_ptr moves and not the context.
    contexts.push_back(std::move(context));

    node.handler = umockdev_ioctl_base_new();
    // Connected before the handler is attached to the node, so no request can reach it without
    // someone to answer.
    g_signal_connect(node.handler, "handle-ioctl", G_CALLBACK(handleIoctl), node.context);
    GError* error = nullptr;
    if (!umockdev_testbed_attach_ioctl(testbed, node.devnode.c_str(), node.handler, &error)) {
        // The text is copied first, because freeing the error frees its message too.
        const std::string message = error ? error->message : "unknown error";
        if (error) g_error_free(error);
        throw std::runtime_error("attach_ioctl: " + message);
    }

    addSysfsTree(node);
    node.plugged = true;
}

void BridgeTestbed::addSysfsTree(Node& node) {
    // Each added device returns its syspath, which becomes the parent of the next one, so the
    // order below is fixed: USB device, interface, hid, hidraw.
    const TestbedDevice& wanted = node.device;
    const std::string vendor = hex4(wanted.vendorId, false);
    const std::string product = hex4(wanted.productId, false);
    // Ports count from 1: the node with minor 0 sits on port "1-1", the next on "1-2".
    const std::string port = "1-" + std::to_string(node.minor + 1);
    // The serial the simulated board was given, so that two bridges differ as real ones do.
    const std::string serial =
        wanted.simulator ? wanted.simulator->boardSerialNumber() : BridgeSimulator::serialNumber();
    // The paths of an earlier plug are still stored after an unplug and must not be removed a
    // second time.
    node.syspaths.clear();

    // Stays null without USB, which makes the hid device the top of its own tree.
    gchar* parent = nullptr;
    if (wanted.onUsb) {
        // As the kernel writes it (vendor/product/release, hex without leading
        // zeros); Wine reads the device's version from it.
        char usbProduct[32];
        // For vendor 0x5A3C, product 0x000D and release 0x0100 this gives "5a3c/d/100".
        std::snprintf(usbProduct, sizeof usbProduct, "%x/%x/%x", static_cast<unsigned>(wanted.vendorId),
                      static_cast<unsigned>(wanted.productId), static_cast<unsigned>(wanted.release));
        // The call takes two lists of name and value pairs, first the sysfs attributes, then the
        // udev properties, each closed by a nullptr.
        gchar* usb = umockdev_testbed_add_device(
            testbed, "usb", ("pci0000:00/0000:00:14.0/usb1/" + port).c_str(), nullptr,
            "idVendor", vendor.c_str(), "idProduct", product.c_str(), "bcdDevice", hex4(wanted.release, false).c_str(),
            "manufacturer", BridgeSimulator::manufacturer().c_str(), "product", BridgeSimulator::product().c_str(),
            "serial", serial.c_str(), nullptr,
            "DEVTYPE", "usb_device", "PRODUCT", usbProduct, nullptr);
        gchar* interface = umockdev_testbed_add_device(
            testbed, "usb", (port + ":1.0").c_str(), usb, "bInterfaceClass", "03", "bInterfaceNumber", "00", nullptr,
            "DEVTYPE", "usb_interface", "DRIVER", "usbhid", "INTERFACE", "3/0/0", nullptr);
        node.syspaths.push_back(adopt(usb));
        // Copied and not adopted, since the hid device below still needs the string as its parent;
        // it is freed after that.
        node.syspaths.push_back(interface ? interface : "");
        parent = interface;
    }

    const std::string bus = wanted.onUsb ? "0003" : "0018";
    // The sequence number rises with every plug, so a replugged device gets a new hid name under
    // its old node name, for example "0003:5A3C:000D.0001" and then "0003:5A3C:000D.0002".
    const std::string hidName = bus + ":" + hex4(wanted.vendorId, true) + ":" + hex4(wanted.productId, true) + "." +
                                hex4(static_cast<uint32_t>(++hidSequence), true);
    // Vendor and product are eight digits wide here: "0003:00005A3C:0000000D".
    const std::string hidId = bus + ":0000" + hex4(wanted.vendorId, true) + ":0000" + hex4(wanted.productId, true);
    gchar* hid = umockdev_testbed_add_device(testbed, "hid", hidName.c_str(), parent, nullptr,
                                             "HID_ID", hidId.c_str(), "HID_NAME", BridgeSimulator::product().c_str(),
                                             "HID_UNIQ", serial.c_str(), nullptr);
    g_free(parent);
    // The same bytes the ioctls answer with, so both ways of reading the descriptor agree. They
    // are in place before the hidraw device is added and announced.
    std::vector<uint8_t>& descriptor = node.context->descriptor;
    umockdev_testbed_set_attribute_binary(testbed, hid, "report_descriptor", descriptor.data(),
                                          static_cast<gint>(descriptor.size()));

    const std::string minor = std::to_string(node.minor);
    const std::string devnum = std::to_string(HIDRAW_MAJOR) + ":" + minor;
    gchar* raw = umockdev_testbed_add_device(testbed, "hidraw", ("hidraw/hidraw" + minor).c_str(), hid,
                                             "dev", devnum.c_str(), nullptr, "DEVNAME", node.devnode.c_str(),
                                             "MAJOR", std::to_string(HIDRAW_MAJOR).c_str(), "MINOR",
                                             minor.c_str(), nullptr);
    // Pushed last and in this order: unplug walks the list backwards, and sendChange takes its
    // last entry for the hidraw device.
    node.syspaths.push_back(adopt(hid));
    node.syspaths.push_back(adopt(raw));
    if (std::any_of(node.syspaths.begin(), node.syspaths.end(), [](const std::string& p) { return p.empty(); }))
        throw std::runtime_error("umockdev refused a device of the testbed");
}

void BridgeTestbed::unplug(int device) {
    Node& node = *nodes.at(static_cast<size_t>(device));
    if (!node.plugged) return;
    // Comes first, so that a transfer already under way fails and no listener woken by a "remove"
    // event finds the device still answering.
    node.context->present = false;
    // Children first, and each "remove" while its sysfs directory is still
    // there: the event is built from it.
    for (auto path = node.syspaths.rbegin(); path != node.syspaths.rend(); ++path) {
        umockdev_testbed_uevent(testbed, path->c_str(), "remove");
        umockdev_testbed_remove_device(testbed, path->c_str());
    }
    umockdev_testbed_detach_ioctl(testbed, node.devnode.c_str(), nullptr);
    g_object_unref(node.handler);
    node.handler = nullptr;
    // The overload with an error code does not throw, which matters because the destructor comes
    // through here too.
    std::error_code ignored;
    std::filesystem::remove(rootDir + node.devnode, ignored);
    node.plugged = false;
}

std::string BridgeTestbed::devnode(int device) const {
    // The path as the code under test sees it, without the testbed's root directory, and it stays
    // the same while the device is unplugged.
    return nodes.at(static_cast<size_t>(device))->devnode;
}

// Mode 0 does not hold back a process with root rights, so tests do their opens through
// asOrdinaryUser. The denial ends with an unplug, since a replug creates a new file.
void BridgeTestbed::denyAccess(int device) {
    // The rest of the testbed stays open to everyone, so that only the node
    // itself is out of reach: the listing under /sys, and the node's ioctl
    // socket, which the preload library connects to before the open itself.
    ::chmod(rootDir.c_str(), 0755);
    ::chmod((rootDir + "/ioctl" + devnode(device)).c_str(), 0777);
    ::chmod((rootDir + devnode(device)).c_str(), 0);
}

void BridgeTestbed::allowAccess(int device) {
    ::chmod((rootDir + devnode(device)).c_str(), 0666);
}

void BridgeTestbed::sendChange(int device) {
    const Node& node = *nodes.at(static_cast<size_t>(device));
    // The paths outlive an unplug, so the flag is what keeps an event from going out for a removed
    // device.
    if (!node.plugged || node.syspaths.empty()) return;
    umockdev_testbed_uevent(testbed, node.syspaths.back().c_str(), "change");
}

int BridgeTestbed::openFilesOnNode(int device) const {
    const std::string file = rootDir + devnode(device);
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        // A descriptor may be closed by another thread between the listing and this read; it is
        // then passed over instead of ending the count with an exception.
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (!error && target.starts_with(file)) ++count;
    }
    return count;
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        // One last look at the deadline, so a condition that came true during the final sleep
        // still counts. Even a timeout of zero evaluates it.
        if (std::chrono::steady_clock::now() >= deadline) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

int openFileCount() {
    // The count includes the descriptor that the directory listing itself holds open, so it is
    // meant for comparing two counts and not as an exact figure.
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
}
