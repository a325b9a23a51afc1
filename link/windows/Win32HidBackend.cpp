#include "link/windows/Win32HidBackend.h"

#include "link/windows/Win32Support.h"
#include "platform/ErrorText.h"
#include "platform/Utf8Path.h"

extern "C" {
#include <hidpi.h>
}

#include <array>
#include <cstdio>
#include <limits>

namespace {

// The failure each kind of object last met on this thread, for lastErrorText().
// Texts are made when asked for, from the code taken right after the failure.
thread_local std::string lastBackendError;
thread_local std::string lastDeviceError;
thread_local bool openDeniedAccess = false;

void noteBackendError() { lastBackendError = windowsErrorText(GetLastError()); }
void noteDeviceError() { lastDeviceError = windowsErrorText(GetLastError()); }

// A USB string descriptor holds at most 126 characters; one more keeps the
// terminator that HidD_Get*String leaves out when the string fills the buffer.
constexpr size_t STRING_CHARACTERS = 127;

class Win32HidDevice : public HidDevice {
public:
    explicit Win32HidDevice(win32::UniqueHandle handle) : handle(std::move(handle)) {}

    std::optional<uint32_t> featureReportLength() override {
        win32::PreparsedData preparsed;
        if (!HidD_GetPreparsedData(handle.get(), preparsed.receive())) {
            noteDeviceError();
            return std::nullopt;
        }
        HIDP_CAPS caps{};
        const NTSTATUS status = HidP_GetCaps(preparsed.get(), &caps);
        if (status != HIDP_STATUS_SUCCESS) {
            std::array<char, 64> text{};
            std::snprintf(text.data(), text.size(), "HidP_GetCaps returned 0x%08lX",
                          static_cast<unsigned long>(status));
            lastDeviceError = text.data();
            return std::nullopt;
        }
        return caps.FeatureReportByteLength;
    }

    bool setFeature(const uint8_t* data, size_t length) override {
        if (!fitsCall(data, length)) return false;
        // HidD_SetFeature does not write to the buffer; its prototype just lacks the const.
        if (!HidD_SetFeature(handle.get(), const_cast<uint8_t*>(data), static_cast<ULONG>(length))) {
            noteDeviceError();
            return false;
        }
        return true;
    }

    bool getFeature(uint8_t* data, size_t length) override {
        if (!fitsCall(data, length)) return false;
        if (!HidD_GetFeature(handle.get(), data, static_cast<ULONG>(length))) {
            noteDeviceError();
            return false;
        }
        return true;
    }

    std::optional<std::string> serialNumberString() override { return queryString(HidD_GetSerialNumberString); }
    std::optional<std::string> manufacturerString() override { return queryString(HidD_GetManufacturerString); }
    std::optional<std::string> productString() override { return queryString(HidD_GetProductString); }

    std::string lastErrorText() override { return lastDeviceError; }

private:
    static bool fitsCall(const uint8_t* data, size_t length) {
        if (data != nullptr && length > 0 && length <= std::numeric_limits<ULONG>::max()) return true;
        lastDeviceError = windowsErrorText(ERROR_INVALID_PARAMETER);
        return false;
    }

    template <typename Query>
    std::optional<std::string> queryString(Query query) {
        std::array<wchar_t, STRING_CHARACTERS + 1> text{};
        if (!query(handle.get(), text.data(), static_cast<ULONG>(STRING_CHARACTERS * sizeof(wchar_t)))) {
            noteDeviceError();
            return std::nullopt;
        }
        return utf8FromWide(std::wstring_view(text.data(), wcsnlen(text.data(), STRING_CHARACTERS)));
    }

    win32::UniqueHandle handle;
};

}  // namespace

std::optional<std::vector<HidInterfaceInfo>> Win32HidBackend::enumerate() {
    GUID hidClass = win32::hidInterfaceClass();
    win32::DeviceInfoSet set(
        SetupDiGetClassDevsW(&hidClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
    if (!set.valid()) {
        noteBackendError();
        return std::nullopt;
    }

    std::vector<HidInterfaceInfo> interfaces;
    for (DWORD index = 0;; ++index) {
        SP_DEVICE_INTERFACE_DATA interfaceData{};
        interfaceData.cbSize = sizeof interfaceData;
        if (!SetupDiEnumDeviceInterfaces(set.get(), nullptr, &hidClass, index, &interfaceData)) {
            if (GetLastError() != ERROR_NO_MORE_ITEMS) noteBackendError();
            break;
        }
        // Each interface is paired with the device it belongs to, rather than
        // with the device of the same index: the two lists need not line up.
        std::optional<win32::InterfaceDetail> detail = win32::interfaceDetail(set.get(), interfaceData);
        if (!detail) {
            noteBackendError();
            continue;
        }
        HidInterfaceInfo info;
        info.path = std::move(detail->path);
        // An interface whose IDs cannot be read is listed without any, so it can never match.
        if (std::optional<std::vector<std::string>> ids = win32::hardwareIds(set.get(), detail->device))
            info.hardwareIds = std::move(*ids);
        else
            noteBackendError();
        interfaces.push_back(std::move(info));
    }
    return interfaces;
}

std::unique_ptr<HidDevice> Win32HidBackend::open(const std::string& path) {
    openDeniedAccess = false;
    const std::wstring widePath = wideFromUtf8(path);
    if (widePath.empty()) {
        lastBackendError = windowsErrorText(ERROR_INVALID_NAME);
        return nullptr;
    }
    win32::UniqueHandle handle(CreateFileW(widePath.c_str(), GENERIC_READ | GENERIC_WRITE,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!handle.valid()) {
        openDeniedAccess = GetLastError() == ERROR_ACCESS_DENIED;
        noteBackendError();
        return nullptr;
    }
    return std::make_unique<Win32HidDevice>(std::move(handle));
}

std::string Win32HidBackend::lastErrorText() { return lastBackendError; }

bool Win32HidBackend::lastOpenDeniedPermission() { return openDeniedAccess; }
