// The bridge's arrival and removal on Windows, heard as device-interface
// notices of the HID class. The connection watcher starts one. It registers
// with CM_Register_Notification where the system has it (no window needed);
// where it does not (Wine 8 lacks it), a message-only window on a thread of
// its own registers with RegisterDeviceNotificationW instead. Either way only
// the bridge is reported: an arrival when the first hardware ID of the new
// interface's device names the bridge, a removal for an interface that was
// reported or present at start, each naming the interface path. Windows only.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "link/DeviceNotifier.h"

struct WindowStartup;

class Win32DeviceNotifier : public DeviceNotifier {
public:
    enum class Mechanism { None, ConfigManager, WindowMessages };

    // The device to report, by the vendor and product of its first hardware
    // ID. `preferred` ConfigManager falls back to window messages when the
    // system lacks it; WindowMessages uses them straight away.
    explicit Win32DeviceNotifier(uint16_t vendorId = 0x5A3C, uint16_t productId = 0x000D,
                                 Mechanism preferred = Mechanism::ConfigManager);
    // Stops if still started.
    ~Win32DeviceNotifier() override;

    Win32DeviceNotifier(const Win32DeviceNotifier&) = delete;
    Win32DeviceNotifier& operator=(const Win32DeviceNotifier&) = delete;

    // False when neither mechanism can be set up, or when already started.
    bool start(Listener listener) override;
    bool startNamingNodes(NoticeListener listener) override;
    // Must not be called from the listener itself.
    void stop() override;

    // What start() settled on; None while stopped.
    Mechanism mechanism() const;

    // One interface notice of the HID class, from either mechanism. The
    // link's text is bounded by maxCharacters (it comes from the system's
    // notice record, whose length is given separately).
    void interfaceNotice(bool arrived, const wchar_t* symbolicLink, size_t maxCharacters);

private:
    struct Registration;
    bool startConfigManager();
    bool startWindow();
    void windowThread(std::shared_ptr<WindowStartup> startup);
    bool namesBridge(const std::wstring& symbolicLink) const;

    const uint16_t vendorId;
    const uint16_t productId;
    const Mechanism preferred;

    std::mutex lifecycleMutex;   // start and stop may come from different threads
    std::unique_ptr<Registration> registration;
    std::thread noticeThread;

    // Held while the listener runs, so stop() waits for a notice in progress.
    mutable std::mutex listenerMutex;
    NoticeListener listener;
    bool delivering = false;
    Mechanism active = Mechanism::None;
    // Interfaces of the bridge as announced or found at start, lower case:
    // a removal is reported only for one of these.
    std::set<std::wstring> bridgeInterfaces;
};
