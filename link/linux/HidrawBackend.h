// The Linux HID backend: lists hidraw nodes through libudev and talks to the
// opened node with the hidraw ioctls. It is the only code that calls open()
// and ioctl() on a HID device. Hardware IDs are built in the Windows form
// (HID\VID_5A3C&PID_000D&REV_0100) so that the link's matching rule is the
// same on every platform.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "link/HidBackend.h"

struct udev_device;

class HidrawBackend : public HidBackend {
public:
    // hidraw nodes sorted by device node, numbers in numeric order
    // (hidraw2 before hidraw10). Nodes without a device node are left out.
    std::optional<std::vector<HidInterfaceInfo>> enumerate() override;
    std::unique_ptr<HidDevice> open(const std::string& path) override;
    std::string lastErrorText() override;
    // True when the last failed open() met EACCES or EPERM: the node exists
    // but this user may not use it (the udev rule is not installed).
    bool lastOpenDeniedPermission() override;

private:
    std::atomic<bool> openDeniedPermission{false};
};

// Hardware IDs in the Windows form, most specific first, from the USB
// device's idVendor/idProduct/bcdDevice when the interface sits on USB,
// otherwise from the HID_ID of the hid device ("0003:00005A3C:0000000D").
// Each argument may be null when the attribute is missing.
std::vector<std::string> hidHardwareIds(const char* hidId, const char* usbVendor,
                                        const char* usbProduct, const char* usbRelease);

// The same for a hidraw node, read from its hid and USB parents. The udev
// monitor uses it so that it recognises the bridge exactly as the link does.
std::vector<std::string> hidrawNodeHardwareIds(udev_device* node);
