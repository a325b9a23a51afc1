// The bridge's arrival and removal on Linux, heard from the udev monitor. The
// connection watcher starts one; a thread of its own waits on the monitor and
// reports only the bridge's hidraw node, by its device node: arrival once the
// node exists (its "add" event) or has changed (a "change", as after a new
// udev rule), removal on its "remove" event.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "link/DeviceNotifier.h"

class UdevDeviceNotifier : public DeviceNotifier {
public:
    // The device to report, by the vendor and product of its first hardware ID.
    explicit UdevDeviceNotifier(uint16_t vendorId = 0x5A3C, uint16_t productId = 0x000D);
    // Stops the monitor thread if it still runs.
    ~UdevDeviceNotifier() override;

    UdevDeviceNotifier(const UdevDeviceNotifier&) = delete;
    UdevDeviceNotifier& operator=(const UdevDeviceNotifier&) = delete;

    // False when udev's monitor cannot be set up, or when already started.
    bool start(Listener listener) override;
    bool startNamingNodes(NoticeListener listener) override;
    // Returns promptly; must not be called from the listener itself.
    void stop() override;

private:
    struct Monitor;
    void run(Monitor& monitor, const NoticeListener& listener);

    const uint16_t vendorId;
    const uint16_t productId;
    std::mutex lifecycleMutex;   // start and stop may come from different threads
    std::unique_ptr<Monitor> monitor;
    std::thread monitorThread;
};
