#include "link/linux/HidrawBackend.h"

#include <fcntl.h>
#include <libudev.h>
#include <linux/hidraw.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <span>
#include <system_error>

#include "link/ReportDescriptor.h"
#include "platform/ErrorText.h"

namespace {

// What went wrong last on this thread, for lastErrorText(). Backend and
// devices each keep their own, as the interface promises per object kind.
thread_local std::string lastBackendError;
thread_local std::string lastDeviceError;

void noteBackendErrno(int error) {
    lastBackendError = errnoText(error);
}

void noteDeviceErrno(int error) {
    lastDeviceError = errnoText(error);
}

struct UdevDeleter {
    void operator()(udev* context) const { udev_unref(context); }
    void operator()(udev_enumerate* enumeration) const { udev_enumerate_unref(enumeration); }
    void operator()(udev_device* device) const { udev_device_unref(device); }
};
using UdevPtr = std::unique_ptr<udev, UdevDeleter>;
using UdevEnumeratePtr = std::unique_ptr<udev_enumerate, UdevDeleter>;
using UdevDevicePtr = std::unique_ptr<udev_device, UdevDeleter>;

// Parses a hexadecimal number as sysfs and uevents print them; nullopt for
// anything else or a value above max.
std::optional<uint32_t> parseHex(const char* text, uint32_t max) {
    if (!text || !*text) return std::nullopt;
    uint64_t value = 0;
    for (const char* c = text; *c; ++c) {
        int digit;
        if (*c >= '0' && *c <= '9') digit = *c - '0';
        else if (*c >= 'a' && *c <= 'f') digit = *c - 'a' + 10;
        else if (*c >= 'A' && *c <= 'F') digit = *c - 'A' + 10;
        else return std::nullopt;
        value = value * 16 + static_cast<uint64_t>(digit);
        if (value > max) return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

struct HidId {
    uint32_t bus = 0;
    uint16_t vendor = 0;
    uint16_t product = 0;
};

// HID_ID of the hid device: "0003:00005A3C:0000000D" (bus:vendor:product).
std::optional<HidId> parseHidId(const char* text) {
    if (!text) return std::nullopt;
    const std::string value(text);
    const auto first = value.find(':');
    const auto second = first == std::string::npos ? first : value.find(':', first + 1);
    if (second == std::string::npos) return std::nullopt;
    const auto bus = parseHex(value.substr(0, first).c_str(), 0xFFFF);
    const auto vendor = parseHex(value.substr(first + 1, second - first - 1).c_str(), 0xFFFF);
    const auto product = parseHex(value.substr(second + 1).c_str(), 0xFFFF);
    if (!bus || !vendor || !product) return std::nullopt;
    return HidId{*bus, static_cast<uint16_t>(*vendor), static_cast<uint16_t>(*product)};
}

// Hardware IDs as Windows writes them: upper-case hex, four digits each.
std::string hardwareId(uint32_t vendor, uint32_t product, std::optional<uint32_t> release = std::nullopt) {
    std::array<char, 64> text{};
    if (release)
        std::snprintf(text.data(), text.size(), "HID\\VID_%04X&PID_%04X&REV_%04X", vendor, product, *release);
    else
        std::snprintf(text.data(), text.size(), "HID\\VID_%04X&PID_%04X", vendor, product);
    return text.data();
}

// Orders device nodes so that embedded numbers compare by value.
bool naturalLess(const std::string& a, const std::string& b) {
    size_t i = 0, j = 0;
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            size_t endA = i, endB = j;
            while (endA < a.size() && isDigit(a[endA])) ++endA;
            while (endB < b.size() && isDigit(b[endB])) ++endB;
            while (i + 1 < endA && a[i] == '0') ++i;
            while (j + 1 < endB && b[j] == '0') ++j;
            const auto runA = a.substr(i, endA - i), runB = b.substr(j, endB - j);
            if (runA.size() != runB.size()) return runA.size() < runB.size();
            if (runA != runB) return runA < runB;
            i = endA;
            j = endB;
        } else {
            if (a[i] != b[j]) return a[i] < b[j];
            ++i;
            ++j;
        }
    }
    return a.size() - i < b.size() - j;
}

// The parents of one hidraw node that carry its identity. The pointers belong
// to the node's udev_device and live as long as it does.
struct NodeParents {
    udev_device* hid = nullptr;
    udev_device* usb = nullptr;
    std::optional<HidId> hidId;
};

NodeParents parentsOf(udev_device* node) {
    NodeParents parents;
    parents.hid = udev_device_get_parent_with_subsystem_devtype(node, "hid", nullptr);
    if (parents.hid)
        parents.hidId = parseHidId(udev_device_get_property_value(parents.hid, "HID_ID"));
    // A Bluetooth or I2C HID device may still have a USB device up its chain
    // (the radio dongle, the host controller); that one is not the device.
    if (!parents.hidId || parents.hidId->bus == BUS_USB)
        parents.usb = udev_device_get_parent_with_subsystem_devtype(node, "usb", "usb_device");
    return parents;
}

// One identity string of a node: the USB device's string descriptor as sysfs
// shows it, else the hid device's property of the same meaning; empty when
// neither is there.
std::string nodeIdentity(udev_device* node, const char* usbAttribute, const char* hidProperty) {
    const NodeParents parents = parentsOf(node);
    const char* value = parents.usb ? udev_device_get_sysattr_value(parents.usb, usbAttribute) : nullptr;
    if ((!value || !*value) && hidProperty && parents.hid)
        value = udev_device_get_property_value(parents.hid, hidProperty);
    return value ? std::string(value) : std::string();
}

// Calls visit(node, devnode) for each hidraw node that has a device node.
// False (errno set) when udev cannot be asked at all.
template <typename Visit>
bool forEachHidrawNode(Visit&& visit) {
    UdevPtr context(udev_new());
    if (!context) return false;
    UdevEnumeratePtr enumeration(udev_enumerate_new(context.get()));
    if (!enumeration) return false;
    if (udev_enumerate_add_match_subsystem(enumeration.get(), "hidraw") < 0) return false;
    if (const int result = udev_enumerate_scan_devices(enumeration.get()); result < 0) {
        errno = -result;
        return false;
    }
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumeration.get())) {
        UdevDevicePtr node(udev_device_new_from_syspath(context.get(), udev_list_entry_get_name(entry)));
        if (!node) continue;   // gone between listing and lookup
        const char* devnode = udev_device_get_devnode(node.get());
        if (!devnode) continue;
        visit(node.get(), std::string(devnode));
    }
    return true;
}

class UniqueFd {
public:
    explicit UniqueFd(int fd) : fd(fd) {}
    ~UniqueFd() {
        if (fd >= 0) ::close(fd);
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int get() const { return fd; }

private:
    int fd;
};

// The largest size a hidraw ioctl can carry in its request number.
constexpr size_t MAX_IOCTL_LENGTH = _IOC_SIZEMASK;

class HidrawDevice : public HidDevice {
public:
    HidrawDevice(int fd, std::string syspath) : fd(fd), syspath(std::move(syspath)) {}

    std::optional<uint32_t> featureReportLength() override {
        int size = 0;
        if (::ioctl(fd.get(), HIDIOCGRDESCSIZE, &size) < 0) {
            noteDeviceErrno(errno);
            return std::nullopt;
        }
        if (size <= 0 || size > HID_MAX_DESCRIPTOR_SIZE) {
            lastDeviceError = "report descriptor size " + std::to_string(size) + " is out of range";
            return std::nullopt;
        }
        hidraw_report_descriptor descriptor{};
        descriptor.size = static_cast<uint32_t>(size);
        if (::ioctl(fd.get(), HIDIOCGRDESC, &descriptor) < 0) {
            noteDeviceErrno(errno);
            return std::nullopt;
        }
        // The size field is the device's again after the call; never trust
        // it beyond what was asked for.
        const size_t length = std::min<size_t>(descriptor.size, static_cast<size_t>(size));
        auto result = parseFeatureReportLength(std::span<const uint8_t>(descriptor.value, length));
        if (!result.length) lastDeviceError = "report descriptor refused: " + result.error;
        return result.length;
    }

    bool setFeature(const uint8_t* data, size_t length) override {
        if (!data || length == 0 || length > MAX_IOCTL_LENGTH) {
            noteDeviceErrno(EINVAL);
            return false;
        }
        const int result = ::ioctl(fd.get(), HIDIOCSFEATURE(length), data);
        if (result < 0) {
            noteDeviceErrno(errno);
            return false;
        }
        // The bridge takes a report whole or not at all.
        if (static_cast<size_t>(result) != length) {
            noteDeviceErrno(EIO);
            return false;
        }
        return true;
    }

    bool getFeature(uint8_t* data, size_t length) override {
        if (!data || length == 0 || length > MAX_IOCTL_LENGTH) {
            noteDeviceErrno(EINVAL);
            return false;
        }
        if (::ioctl(fd.get(), HIDIOCGFEATURE(length), data) < 0) {
            noteDeviceErrno(errno);
            return false;
        }
        return true;
    }

    std::optional<std::string> serialNumberString() override { return identityString("serial", "HID_UNIQ"); }
    std::optional<std::string> manufacturerString() override { return identityString("manufacturer", nullptr); }
    std::optional<std::string> productString() override { return identityString("product", "HID_NAME"); }

    std::string lastErrorText() override { return lastDeviceError; }

private:
    // The USB device's string descriptor as sysfs shows it, else the hid
    // device's property of the same meaning. Looked up on each call, so a
    // device that has gone reports that it has.
    std::optional<std::string> identityString(const char* usbAttribute, const char* hidProperty) const {
        if (syspath.empty()) {
            noteDeviceErrno(ENODEV);
            return std::nullopt;
        }
        UdevPtr context(udev_new());
        UdevDevicePtr node(context ? udev_device_new_from_syspath(context.get(), syspath.c_str()) : nullptr);
        if (!node) {
            noteDeviceErrno(ENODEV);
            return std::nullopt;
        }
        const NodeParents parents = parentsOf(node.get());
        const char* value = parents.usb ? udev_device_get_sysattr_value(parents.usb, usbAttribute) : nullptr;
        if ((!value || !*value) && hidProperty && parents.hid)
            value = udev_device_get_property_value(parents.hid, hidProperty);
        if (!value || !*value) {
            noteDeviceErrno(ENODATA);
            return std::nullopt;
        }
        return std::string(value);
    }

    UniqueFd fd;
    const std::string syspath;
};

}  // namespace

std::vector<std::string> hidHardwareIds(const char* hidId, const char* usbVendor,
                                        const char* usbProduct, const char* usbRelease) {
    const auto hid = parseHidId(hidId);
    const auto vendor = parseHex(usbVendor, 0xFFFF);
    const auto product = parseHex(usbProduct, 0xFFFF);
    const auto release = parseHex(usbRelease, 0xFFFF);

    // The USB device names the interface only when it agrees with the hid
    // device, if there is one to ask.
    const bool usbUsable = vendor && product &&
                           (!hid || (hid->bus == BUS_USB && hid->vendor == *vendor && hid->product == *product));
    if (usbUsable) {
        const std::string plain = hardwareId(*vendor, *product);
        if (!release) return {plain};
        return {hardwareId(*vendor, *product, *release), plain};
    }
    if (hid) return {hardwareId(hid->vendor, hid->product)};
    return {};
}

std::vector<std::string> hidrawNodeHardwareIds(udev_device* node) {
    const NodeParents parents = parentsOf(node);
    const char* hidId = parents.hid ? udev_device_get_property_value(parents.hid, "HID_ID") : nullptr;
    if (!parents.usb) return hidHardwareIds(hidId, nullptr, nullptr, nullptr);
    return hidHardwareIds(hidId, udev_device_get_sysattr_value(parents.usb, "idVendor"),
                          udev_device_get_sysattr_value(parents.usb, "idProduct"),
                          udev_device_get_sysattr_value(parents.usb, "bcdDevice"));
}

std::optional<std::vector<HidInterfaceInfo>> HidrawBackend::enumerate() {
    std::vector<HidInterfaceInfo> interfaces;
    errno = 0;
    const bool listed = forEachHidrawNode([&](udev_device* node, std::string devnode) {
        HidInterfaceInfo info{std::move(devnode), hidrawNodeHardwareIds(node)};
        info.serialNumber = nodeIdentity(node, "serial", "HID_UNIQ");
        info.product = nodeIdentity(node, "product", "HID_NAME");
        interfaces.push_back(std::move(info));
    });
    if (!listed) {
        noteBackendErrno(errno ? errno : ENODEV);
        return std::nullopt;
    }
    std::sort(interfaces.begin(), interfaces.end(),
              [](const HidInterfaceInfo& a, const HidInterfaceInfo& b) { return naturalLess(a.path, b.path); });
    return interfaces;
}

std::unique_ptr<HidDevice> HidrawBackend::open(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        noteBackendErrno(error);
        openDeniedPermission = error == EACCES || error == EPERM;
        return nullptr;
    }
    openDeniedPermission = false;

    // The strings live on the node's parents in sysfs; find the node by the
    // path that was opened. A path udev does not know still works for reports.
    std::string syspath;
    forEachHidrawNode([&](udev_device* node, const std::string& devnode) {
        if (syspath.empty() && devnode == path) syspath = udev_device_get_syspath(node);
    });
    return std::make_unique<HidrawDevice>(fd, std::move(syspath));
}

std::string HidrawBackend::lastErrorText() {
    return lastBackendError;
}

bool HidrawBackend::lastOpenDeniedPermission() {
    return openDeniedPermission;
}
