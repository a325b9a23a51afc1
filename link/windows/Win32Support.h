// What the Win32 HID backend and the Win32 device notifier share: owners for
// the system's handles, so that every path releases what it got, and the
// readers of what SetupAPI hands over. Windows only; wide strings and error
// texts are platform/Utf8Path.h's and platform/ErrorText.h's.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <setupapi.h>
extern "C" {
#include <hidsdi.h>
}

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace win32 {

// Owns a handle from CreateFileW; closes it once.
class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(HANDLE handle) : handle(handle) {}
    ~UniqueHandle() { reset(); }
    UniqueHandle(UniqueHandle&& other) noexcept : handle(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept;
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;

    HANDLE get() const { return handle; }
    bool valid() const { return handle != INVALID_HANDLE_VALUE && handle != nullptr; }
    HANDLE release();
    void reset(HANDLE replacement = INVALID_HANDLE_VALUE);

private:
    HANDLE handle = INVALID_HANDLE_VALUE;
};

// Owns a device-information set from SetupDiGetClassDevsW or SetupDiCreateDeviceInfoList.
class DeviceInfoSet {
public:
    explicit DeviceInfoSet(HDEVINFO set) : set(set) {}
    ~DeviceInfoSet();
    DeviceInfoSet(const DeviceInfoSet&) = delete;
    DeviceInfoSet& operator=(const DeviceInfoSet&) = delete;

    HDEVINFO get() const { return set; }
    bool valid() const { return set != INVALID_HANDLE_VALUE && set != nullptr; }

private:
    HDEVINFO set;
};

// Owns preparsed data from HidD_GetPreparsedData.
class PreparsedData {
public:
    PreparsedData() = default;
    ~PreparsedData();
    PreparsedData(const PreparsedData&) = delete;
    PreparsedData& operator=(const PreparsedData&) = delete;

    PHIDP_PREPARSED_DATA get() const { return data; }
    PHIDP_PREPARSED_DATA* receive() { return &data; }

private:
    PHIDP_PREPARSED_DATA data = nullptr;
};

// The strings of a REG_MULTI_SZ value of `length` wide characters. The value
// comes from the device's driver, so a missing terminator is tolerated and
// nothing past `length` is read.
std::vector<std::string> splitMultiString(const wchar_t* data, size_t length);

// The HID device-interface class.
GUID hidInterfaceClass();

// The device path of one interface of a set, and the device it belongs to.
struct InterfaceDetail {
    std::string path;
    SP_DEVINFO_DATA device{};
};
// nullopt (GetLastError set) when the system cannot tell.
std::optional<InterfaceDetail> interfaceDetail(HDEVINFO set, SP_DEVICE_INTERFACE_DATA& interfaceData);

// A device's hardware IDs, most specific first; nullopt (GetLastError set)
// when it has none or they cannot be read.
std::optional<std::vector<std::string>> hardwareIds(HDEVINFO set, SP_DEVINFO_DATA& device);

// The bridge rule of the link: the first hardware ID carries both texts
// (exact, case-sensitive).
bool firstIdNames(const std::vector<std::string>& hardwareIds, uint16_t vendorId, uint16_t productId);

}  // namespace win32
