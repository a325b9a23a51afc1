// The one interface between the link and the operating system's HID access.
// HSSCommunicationManager talks only to this; each platform (hidraw on Linux,
// Win32 HID on Windows, the in-process simulated board) implements it in its
// own folder below this one. A backend never interprets report contents.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// One present HID interface as the enumeration sees it.
struct HidInterfaceInfo {
    std::string path;                       // what open() takes
    std::vector<std::string> hardwareIds;   // most specific first, e.g. HID\VID_5A3C&PID_000D&REV_0100
    // The device's identity as the system lists it, without opening it;
    // empty when unknown. Lets the operator tell two bridges apart.
    std::string serialNumber = {};
    std::string product = {};
};

// An open HID interface. Calls may come from several threads at once; the
// manager serialises them against close, not against each other.
class HidDevice {
public:
    virtual ~HidDevice() = default;

    // Feature-report length in bytes, report ID byte included, as the device
    // declares it; nullopt when the declaration cannot be read or parsed.
    virtual std::optional<uint32_t> featureReportLength() = 0;

    // Sends one feature report; data[0] is the report ID. False on failure.
    virtual bool setFeature(const uint8_t* data, size_t length) = 0;
    // Reads one feature report; data[0] holds the wanted report ID on entry
    // and whatever the device returns first on exit. False on failure.
    virtual bool getFeature(uint8_t* data, size_t length) = 0;

    virtual std::optional<std::string> serialNumberString() = 0;
    virtual std::optional<std::string> manufacturerString() = 0;
    virtual std::optional<std::string> productString() = 0;

    // The system's text for the last failure of a call on this thread.
    virtual std::string lastErrorText() = 0;
};

class HidBackend {
public:
    virtual ~HidBackend() = default;

    // Present HID interfaces in a stable order; nullopt when the system
    // cannot list them at all.
    virtual std::optional<std::vector<HidInterfaceInfo>> enumerate() = 0;
    // Opens a path for reading and writing; nullptr on failure.
    virtual std::unique_ptr<HidDevice> open(const std::string& path) = 0;
    // The system's text for the last failure of enumerate() or open() on this thread.
    virtual std::string lastErrorText() = 0;
    // True when the last open() failed for lack of permission (the udev rule is missing).
    virtual bool lastOpenDeniedPermission() { return false; }
};
