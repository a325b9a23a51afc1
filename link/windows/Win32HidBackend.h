// The Windows HID backend: lists the present HID interfaces through SetupAPI
// and talks to an opened interface with the HidD_ feature-report calls. The
// hardware IDs are the system's own (HID\VID_5A3C&PID_000D&REV_0100), so the
// link's matching rule needs no translation here. Windows only.
#pragma once

#include "link/HidBackend.h"

class Win32HidBackend : public HidBackend {
public:
    // Interfaces of the HID class in SetupAPI's order, each with the
    // hardware IDs of the device it belongs to.
    std::optional<std::vector<HidInterfaceInfo>> enumerate() override;
    // CreateFileW for reading and writing, shared for both.
    std::unique_ptr<HidDevice> open(const std::string& path) override;
    std::string lastErrorText() override;
    // True when the last open() on this thread met ERROR_ACCESS_DENIED.
    bool lastOpenDeniedPermission() override;
};
