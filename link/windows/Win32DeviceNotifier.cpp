/*
 * Turns Windows device-interface notices into arrival and removal calls for one bridge.
 * Configuration manager callbacks and messages to a hidden window both end in interfaceNotice(),
 * which judges an arrival by the device's hardware ID and a removal by the set of known interface
 * names. lifecycleMutex puts start and stop in sequence, while listenerMutex guards the listener,
 * the set and the flags that notices read. Tearing down the registration must happen without
 * listenerMutex, because a notice in progress may need it to finish.
 */
#include "link/windows/Win32DeviceNotifier.h"

#include "link/windows/Win32HidBackend.h"
#include "link/windows/Win32Support.h"
#include "platform/Utf8Path.h"

#include <cfgmgr32.h>
#include <dbt.h>

#include <algorithm>
#include <cstddef>
#include <cwchar>
#include <cwctype>
#include <future>

namespace {

using RegisterNotification = CONFIGRET(WINAPI*)(PCM_NOTIFY_FILTER, PVOID, PCM_NOTIFY_CALLBACK, PHCMNOTIFICATION);
using UnregisterNotification = CONFIGRET(WINAPI*)(HCMNOTIFICATION);

constexpr wchar_t WINDOW_CLASS[] = L"krv610h38_device_notices";
constexpr UINT WM_STOP_NOTICES = WM_APP + 1;

// Gives interface paths one spelling for use as set keys, as the same path may arrive in different
// case.
std::wstring lowerCase(std::wstring text) {
    std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return std::towlower(c); });
    return text;
}

// Function pointers from GetProcAddress go through the generic function type,
// which is what keeps the compiler from warning about the cast.
template <typename Function>
Function procedure(HMODULE module, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

DWORD CALLBACK configManagerNotice(HCMNOTIFICATION, PVOID context, CM_NOTIFY_ACTION action,
                                   PCM_NOTIFY_EVENT_DATA data, DWORD dataSize) {
    // The link is the variable-length tail of the record, so its room is whatever dataSize leaves
    // after this offset: 20 bytes beyond it hold at most 10 wide characters. A record that ends at
    // or before the offset has no link and is ignored.
    const size_t linkOffset = offsetof(CM_NOTIFY_EVENT_DATA, u.DeviceInterface.SymbolicLink);
    if (!context || !data || dataSize <= linkOffset || data->FilterType != CM_NOTIFY_FILTER_TYPE_DEVICEINTERFACE)
        return ERROR_SUCCESS;
    if (action != CM_NOTIFY_ACTION_DEVICEINTERFACEARRIVAL && action != CM_NOTIFY_ACTION_DEVICEINTERFACEREMOVAL)
        return ERROR_SUCCESS;
    static_cast<Win32DeviceNotifier*>(context)->interfaceNotice(action == CM_NOTIFY_ACTION_DEVICEINTERFACEARRIVAL,
                                                                data->u.DeviceInterface.SymbolicLink,
                                                                (dataSize - linkOffset) / sizeof(wchar_t));
    return ERROR_SUCCESS;
}

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Posted by stop() from another thread. The quit message has to be posted on the window's own
    // thread, as it ends the message loop of the thread that posts it.
    if (message == WM_STOP_NOTICES) {
        PostQuitMessage(0);
        return 0;
    }
    if (message != WM_DEVICECHANGE) return DefWindowProcW(window, message, wParam, lParam);
    // Null until windowThread() has stored the notifier, so a message sent while the window is
    // being created is passed over.
    auto* self = reinterpret_cast<Win32DeviceNotifier*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam);
    const size_t nameOffset = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name);
    // The general header is checked first; only a device-interface record that is long enough may
    // be read as the larger structure below.
    if (self && header && (wParam == DBT_DEVICEARRIVAL || wParam == DBT_DEVICEREMOVECOMPLETE) &&
        header->dbch_devicetype == DBT_DEVTYP_DEVICEINTERFACE && header->dbch_size > nameOffset) {
        const auto* notice = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(lParam);
        const GUID hidClass = win32::hidInterfaceClass();
        if (IsEqualGUID(notice->dbcc_classguid, hidClass))
            self->interfaceNotice(wParam == DBT_DEVICEARRIVAL, notice->dbcc_name,
                                  (header->dbch_size - nameOffset) / sizeof(wchar_t));
    }
    return TRUE;
}

}  // namespace

// What the window thread tells start() once it has set itself up.
struct WindowStartup {
    // Setting the promise also publishes window to the thread that waits in startWindow().
    std::promise<bool> ready;
    HWND window = nullptr;   // written before ready is set
};

struct Win32DeviceNotifier::Registration {
    // CM_Register_Notification
    HMODULE configManager = nullptr;
    HCMNOTIFICATION notification = nullptr;
    // Points into configManager, so that library must stay loaded until the call has been made.
    UnregisterNotification unregister = nullptr;
    // the message-only window
    HWND window = nullptr;

    ~Registration() {
        if (notification && unregister) unregister(notification);   // waits for callbacks in progress
        if (configManager) FreeLibrary(configManager);
    }
};

Win32DeviceNotifier::Win32DeviceNotifier(uint16_t vendorId, uint16_t productId, Mechanism preferred)
    : vendorId(vendorId), productId(productId), preferred(preferred) {}

Win32DeviceNotifier::~Win32DeviceNotifier() { stop(); }

bool Win32DeviceNotifier::start(Listener listener) { return startNamingNodes(ignoringNode(std::move(listener))); }

// The listener is in place before either mechanism registers, because a notice may come at once on
// another thread. registration is created first as well, since both start functions store their
// handles in it.
bool Win32DeviceNotifier::startNamingNodes(NoticeListener newListener) {
    std::lock_guard lifecycle(lifecycleMutex);
    if (registration) return false;
    {
        std::lock_guard lock(listenerMutex);
        listener = std::move(newListener);
        delivering = true;
        bridgeInterfaces.clear();
    }
    registration = std::make_unique<Registration>();
    Mechanism chosen = Mechanism::None;
    if (preferred == Mechanism::ConfigManager && startConfigManager()) chosen = Mechanism::ConfigManager;
    else if (startWindow()) chosen = Mechanism::WindowMessages;
    if (chosen == Mechanism::None) {
        // Also frees the library handle that a failed startConfigManager() may have left behind.
        registration.reset();
        std::lock_guard lock(listenerMutex);
        listener = nullptr;
        delivering = false;
        return false;
    }

    // A bridge that is already present gets no arrival notice, yet its removal
    // must be reported. Listed after registering, so none falls in between.
    std::optional<std::vector<HidInterfaceInfo>> present = Win32HidBackend().enumerate();
    std::lock_guard lock(listenerMutex);
    active = chosen;
    // Arrivals may already have been noted since registering; the set takes a path found both ways
    // just once. If the listing failed, start still succeeds, but a bridge present before it is
    // then unknown to the removal check.
    if (present)
        for (const HidInterfaceInfo& info : *present)
            if (win32::firstIdNames(info.hardwareIds, vendorId, productId))
                bridgeInterfaces.insert(lowerCase(wideFromUtf8(info.path)));
    return true;
}

void Win32DeviceNotifier::stop() {
    std::lock_guard lifecycle(lifecycleMutex);
    if (!registration) return;
    // Only the window mechanism has a thread. Its window belongs to that thread, so it is asked to
    // finish by message and destroys the window itself.
    if (noticeThread.joinable()) {
        PostMessageW(registration->window, WM_STOP_NOTICES, 0, 0);
        noticeThread.join();
    }
    // Done before listenerMutex is taken: unregistering waits for callbacks in progress, and those
    // take that mutex in interfaceNotice(). Holding it here would leave both sides waiting for
    // each other.
    registration.reset();
    std::lock_guard lock(listenerMutex);
    listener = nullptr;
    delivering = false;
    active = Mechanism::None;
}

// Takes the mutex that is held while the listener runs, so the listener must not call this.
Win32DeviceNotifier::Mechanism Win32DeviceNotifier::mechanism() const {
    std::lock_guard lock(listenerMutex);
    return active;
}

bool Win32DeviceNotifier::startConfigManager() {
    // Looked up at run time: a program that imported it would not even start
    // on a system without it.
    HMODULE module = LoadLibraryExW(L"cfgmgr32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!module) return false;
    // Stored at once, so that each later return leaves the handle to Registration's destructor.
    // After a failure, the library thus stays loaded while the window mechanism takes over.
    registration->configManager = module;
    const auto registerNotification = procedure<RegisterNotification>(module, "CM_Register_Notification");
    const auto unregisterNotification = procedure<UnregisterNotification>(module, "CM_Unregister_Notification");
    if (!registerNotification || !unregisterNotification) return false;

    CM_NOTIFY_FILTER filter{};
    filter.cbSize = sizeof filter;
    filter.FilterType = CM_NOTIFY_FILTER_TYPE_DEVICEINTERFACE;
    filter.u.DeviceInterface.ClassGuid = win32::hidInterfaceClass();
    HCMNOTIFICATION notification = nullptr;
    // The callback gets a plain pointer to this object, which must therefore outlive the
    // registration; the destructor sees to that by calling stop().
    if (registerNotification(&filter, this, configManagerNotice, &notification) != CR_SUCCESS) return false;
    registration->notification = notification;
    registration->unregister = unregisterNotification;
    return true;
}

bool Win32DeviceNotifier::startWindow() {
    // Shared by both threads, so it lasts until the later of them has let go of it.
    auto startup = std::make_shared<WindowStartup>();
    std::future<bool> ready = startup->ready.get_future();
    try {
        noticeThread = std::thread(&Win32DeviceNotifier::windowThread, this, startup);
    } catch (const std::system_error&) {
        return false;
    }
    // Blocks until the window thread has reported success or failure; each path through its setup
    // sets the promise exactly once.
    if (ready.get()) {
        registration->window = startup->window;
        return true;
    }
    // The thread is already on its way out. Joining it leaves noticeThread free for another start
    // and keeps stop() from posting to a window that does not exist.
    noticeThread.join();
    return false;
}

void Win32DeviceNotifier::windowThread(std::shared_ptr<WindowStartup> startup) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = windowProcedure;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = WINDOW_CLASS;
    // A second notifier in the same process finds the class registered already.
    if (!RegisterClassExW(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        startup->ready.set_value(false);
        return;
    }
    // Created on this thread because a window's messages go to the queue of the thread that
    // created it, which is the one the loop below empties.
    HWND window = CreateWindowExW(0, WINDOW_CLASS, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
    if (!window) {
        startup->ready.set_value(false);
        return;
    }
    // Set before registering for notices, so that the first one already finds its notifier.
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));

    DEV_BROADCAST_DEVICEINTERFACE_W filter{};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = win32::hidInterfaceClass();
    HDEVNOTIFY notification = RegisterDeviceNotificationW(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    if (!notification) {
        DestroyWindow(window);
        startup->ready.set_value(false);
        return;
    }
    startup->window = window;
    startup->ready.set_value(true);

    MSG message;
    // GetMessageW returns 0 for the quit message and -1 on an error; both end the loop.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    UnregisterDeviceNotification(notification);
    DestroyWindow(window);
}

// Asks the system for the hardware IDs of the device behind the link. If it answers, the first ID
// alone decides, even against what the link's name says; the name is searched only when the IDs
// cannot be had.
bool Win32DeviceNotifier::namesBridge(const std::wstring& symbolicLink) const {
    win32::DeviceInfoSet set(SetupDiCreateDeviceInfoList(nullptr, nullptr));
    if (set.valid()) {
        SP_DEVICE_INTERFACE_DATA interfaceData{};
        interfaceData.cbSize = sizeof interfaceData;
        if (SetupDiOpenDeviceInterfaceW(set.get(), symbolicLink.c_str(), 0, &interfaceData)) {
            if (std::optional<win32::InterfaceDetail> detail = win32::interfaceDetail(set.get(), interfaceData))
                if (std::optional<std::vector<std::string>> ids = win32::hardwareIds(set.get(), detail->device))
                    return win32::firstIdNames(*ids, vendorId, productId);
        }
    }
    // The device went again before it could be asked: its interface's name
    // carries the vendor and product too, in either case.
    wchar_t marker[32];
    // Four lower-case hex digits each, to match the lowered link: 0x5A3C and 0x000D give
    // "vid_5a3c&pid_000d", 17 characters, well within the buffer.
    std::swprintf(marker, std::size(marker), L"vid_%04x&pid_%04x", static_cast<unsigned>(vendorId),
                  static_cast<unsigned>(productId));
    return lowerCase(symbolicLink).find(marker) != std::wstring::npos;
}

// Runs on a system callback thread or on the window thread. The listener is called with
// listenerMutex held, so after stop() has cleared it under the same mutex no further call can
// begin.
void Win32DeviceNotifier::interfaceNotice(bool arrived, const wchar_t* symbolicLink, size_t maxCharacters) {
    if (!symbolicLink) return;
    // The text may fill its room without a terminator, so the search for its end stops at
    // maxCharacters.
    const std::wstring link(symbolicLink, wcsnlen(symbolicLink, maxCharacters));
    if (link.empty()) return;
    const std::wstring key = lowerCase(link);
    // Asked before taking the lock: the system may take a moment to answer.
    const bool bridge = arrived && namesBridge(link);

    std::lock_guard lock(listenerMutex);
    if (!delivering || !listener) return;
    if (arrived) {
        if (!bridge) return;
        // A repeated arrival leaves the set as it is but is still reported; a repeated removal
        // finds nothing to erase and is dropped.
        bridgeInterfaces.insert(key);
    } else if (bridgeInterfaces.erase(key) == 0) {
        return;
    }
    // Named as the link's enumeration lists it (which may differ in case).
    listener(arrived, utf8FromWide(link));
}
