#include "link/windows/Win32Support.h"

#include "platform/Utf8Path.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cwchar>
#include <limits>

namespace win32 {

namespace {

// Larger answers than these are not believed: a path or a hardware-ID list of
// this size means a confused driver, not a device.
constexpr DWORD MAX_DETAIL_BYTES = 64 * 1024;
constexpr DWORD MAX_PROPERTY_BYTES = 64 * 1024;

}  // namespace

UniqueHandle& UniqueHandle::operator=(UniqueHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
}

HANDLE UniqueHandle::release() {
    const HANDLE released = handle;
    handle = INVALID_HANDLE_VALUE;
    return released;
}

void UniqueHandle::reset(HANDLE replacement) {
    if (valid()) {
        // Keeps the caller's last error: a close on a failure path must not
        // overwrite the code that says why the call before it failed.
        const DWORD error = GetLastError();
        CloseHandle(handle);
        SetLastError(error);
    }
    handle = replacement;
}

DeviceInfoSet::~DeviceInfoSet() {
    if (valid()) {
        const DWORD error = GetLastError();
        SetupDiDestroyDeviceInfoList(set);
        SetLastError(error);
    }
}

PreparsedData::~PreparsedData() {
    if (data) HidD_FreePreparsedData(data);
}

std::vector<std::string> splitMultiString(const wchar_t* data, size_t length) {
    std::vector<std::string> strings;
    if (!data) return strings;
    size_t start = 0;
    for (size_t i = 0; i <= length; ++i) {
        if (i == length || data[i] == L'\0') {
            // An empty string ends the list; so does the end of the data.
            if (i == start) break;
            strings.push_back(utf8FromWide(std::wstring_view(data + start, i - start)));
            start = i + 1;
        }
    }
    return strings;
}

GUID hidInterfaceClass() {
    GUID guid;
    HidD_GetHidGuid(&guid);
    return guid;
}

std::optional<InterfaceDetail> interfaceDetail(HDEVINFO set, SP_DEVICE_INTERFACE_DATA& interfaceData) {
    DWORD needed = 0;
    SetupDiGetDeviceInterfaceDetailW(set, &interfaceData, nullptr, 0, &needed, nullptr);
    if (needed < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W) || needed > MAX_DETAIL_BYTES) {
        if (GetLastError() == ERROR_INSUFFICIENT_BUFFER) SetLastError(ERROR_INVALID_DATA);
        return std::nullopt;
    }
    // DWORD elements: the record starts with a DWORD and must be aligned for it.
    std::vector<DWORD> buffer((needed + sizeof(DWORD) - 1) / sizeof(DWORD) + 1, 0);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    InterfaceDetail result;
    result.device.cbSize = sizeof(SP_DEVINFO_DATA);
    if (!SetupDiGetDeviceInterfaceDetailW(set, &interfaceData, detail, needed, nullptr, &result.device))
        return std::nullopt;
    // Bounded by what was asked for, whether or not the system terminated it;
    // the buffer's spare DWORD keeps the last character in reach.
    const size_t maxCharacters = (needed - offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath)) / sizeof(wchar_t);
    result.path = utf8FromWide(std::wstring_view(detail->DevicePath, wcsnlen(detail->DevicePath, maxCharacters)));
    return result;
}

std::optional<std::vector<std::string>> hardwareIds(HDEVINFO set, SP_DEVINFO_DATA& device) {
    DWORD type = 0;
    DWORD needed = 0;
    SetupDiGetDeviceRegistryPropertyW(set, &device, SPDRP_HARDWAREID, &type, nullptr, 0, &needed);
    if (needed == 0 || needed > MAX_PROPERTY_BYTES) {
        if (GetLastError() == ERROR_INSUFFICIENT_BUFFER) SetLastError(ERROR_INVALID_DATA);
        return std::nullopt;
    }
    std::vector<wchar_t> value(needed / sizeof(wchar_t) + 1, L'\0');
    if (!SetupDiGetDeviceRegistryPropertyW(set, &device, SPDRP_HARDWAREID, &type,
                                           reinterpret_cast<BYTE*>(value.data()), needed, &needed))
        return std::nullopt;
    if (type != REG_MULTI_SZ && type != REG_SZ) {
        SetLastError(ERROR_INVALID_DATA);
        return std::nullopt;
    }
    return splitMultiString(value.data(), std::min<size_t>(needed / sizeof(wchar_t), value.size()));
}

bool firstIdNames(const std::vector<std::string>& ids, uint16_t vendorId, uint16_t productId) {
    if (ids.empty()) return false;
    std::array<char, 16> vendor{}, product{};
    std::snprintf(vendor.data(), vendor.size(), "VID_%04X", static_cast<unsigned>(vendorId));
    std::snprintf(product.data(), product.size(), "PID_%04X", static_cast<unsigned>(productId));
    return ids.front().find(vendor.data()) != std::string::npos &&
           ids.front().find(product.data()) != std::string::npos;
}

}  // namespace win32
