#include "link/linux/UdevDeviceNotifier.h"

#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "link/linux/HidrawBackend.h"

namespace {

struct UdevDeleter {
    void operator()(udev* context) const { udev_unref(context); }
    void operator()(udev_monitor* monitor) const { udev_monitor_unref(monitor); }
    void operator()(udev_enumerate* enumeration) const { udev_enumerate_unref(enumeration); }
    void operator()(udev_device* device) const { udev_device_unref(device); }
};

}  // namespace

struct UdevDeviceNotifier::Monitor {
    std::unique_ptr<udev, UdevDeleter> context;
    std::unique_ptr<udev_monitor, UdevDeleter> monitor;
    int wakeFd = -1;   // stop() writes here so that the thread leaves poll() at once
    std::string bridgeIdPrefix;
    // Device nodes of the bridges present, by syspath: on "remove" the node's
    // parents are often gone already, so the node is recognised by where it
    // was, and named as it was should the event lack its name.
    std::map<std::string, std::string> bridgeNodes;

    static std::string devnodeOf(udev_device* node) {
        const char* devnode = udev_device_get_devnode(node);
        return devnode ? devnode : std::string();
    }

    ~Monitor() {
        if (wakeFd >= 0) ::close(wakeFd);
    }

    bool isBridge(udev_device* node) const {
        const auto ids = hidrawNodeHardwareIds(node);
        return !ids.empty() && ids.front().starts_with(bridgeIdPrefix);
    }

    // A node whose parents are gone may still carry the IDs as its own
    // properties (udev's hwdb adds them on many systems).
    bool carriesBridgeIds(udev_device* node) const {
        const auto ids = hidHardwareIds(udev_device_get_property_value(node, "HID_ID"),
                                        udev_device_get_property_value(node, "ID_VENDOR_ID"),
                                        udev_device_get_property_value(node, "ID_MODEL_ID"), nullptr);
        return !ids.empty() && ids.front().starts_with(bridgeIdPrefix);
    }
};

UdevDeviceNotifier::UdevDeviceNotifier(uint16_t vendorId, uint16_t productId)
    : vendorId(vendorId), productId(productId) {}

UdevDeviceNotifier::~UdevDeviceNotifier() {
    stop();
}

bool UdevDeviceNotifier::start(Listener listener) { return startNamingNodes(ignoringNode(std::move(listener))); }

bool UdevDeviceNotifier::startNamingNodes(NoticeListener listener) {
    std::lock_guard lock(lifecycleMutex);
    if (monitorThread.joinable() || !listener) return false;

    auto state = std::make_unique<Monitor>();
    std::array<char, 32> prefix{};
    std::snprintf(prefix.data(), prefix.size(), "HID\\VID_%04X&PID_%04X", vendorId, productId);
    state->bridgeIdPrefix = prefix.data();

    state->context.reset(udev_new());
    if (!state->context) return false;
    state->monitor.reset(udev_monitor_new_from_netlink(state->context.get(), "udev"));
    if (!state->monitor) return false;
    if (udev_monitor_filter_add_match_subsystem_devtype(state->monitor.get(), "hidraw", nullptr) < 0)
        return false;
    if (udev_monitor_enable_receiving(state->monitor.get()) < 0) return false;
    state->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (state->wakeFd < 0) return false;

    // Bridges already present are not announced (the watcher opens those at
    // start anyway), but their removal must be recognised later.
    std::unique_ptr<udev_enumerate, UdevDeleter> enumeration(udev_enumerate_new(state->context.get()));
    if (enumeration && udev_enumerate_add_match_subsystem(enumeration.get(), "hidraw") >= 0 &&
        udev_enumerate_scan_devices(enumeration.get()) >= 0) {
        udev_list_entry* entry = nullptr;
        udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumeration.get())) {
            std::unique_ptr<udev_device, UdevDeleter> node(
                udev_device_new_from_syspath(state->context.get(), udev_list_entry_get_name(entry)));
            if (node && state->isBridge(node.get()))
                state->bridgeNodes[udev_device_get_syspath(node.get())] = Monitor::devnodeOf(node.get());
        }
    }

    monitor = std::move(state);
    monitorThread = std::thread([this, &activeMonitor = *monitor, listener = std::move(listener)] {
        run(activeMonitor, listener);
    });
    return true;
}

void UdevDeviceNotifier::stop() {
    std::lock_guard lock(lifecycleMutex);
    if (!monitorThread.joinable()) return;
    const uint64_t one = 1;
    // Cannot fail short of a full counter, which one write per stop never reaches.
    [[maybe_unused]] const auto written = ::write(monitor->wakeFd, &one, sizeof one);
    monitorThread.join();
    monitor.reset();
}

void UdevDeviceNotifier::run(Monitor& state, const NoticeListener& listener) {
    std::array<pollfd, 2> waits{};
    waits[0] = {udev_monitor_get_fd(state.monitor.get()), POLLIN, 0};
    waits[1] = {state.wakeFd, POLLIN, 0};

    for (;;) {
        waits[0].revents = waits[1].revents = 0;
        if (::poll(waits.data(), waits.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (waits[1].revents) return;
        // A closed socket cannot recover; an error (an overflowed receive
        // queue) is cleared by the next receive, and later events still count.
        if (waits[0].revents & (POLLHUP | POLLNVAL)) return;
        if (!(waits[0].revents & (POLLIN | POLLERR))) continue;

        std::unique_ptr<udev_device, UdevDeleter> node(udev_monitor_receive_device(state.monitor.get()));
        if (!node) continue;
        const char* action = udev_device_get_action(node.get());
        const char* syspath = udev_device_get_syspath(node.get());
        if (!action || !syspath) continue;

        // "change" comes from "udevadm trigger" after a new rule has made the
        // node readable: the bridge was there all along but could not be
        // opened, so it counts as arriving. A connected link reopens, harmlessly.
        if (std::strcmp(action, "add") == 0 || std::strcmp(action, "change") == 0) {
            if (!state.isBridge(node.get())) continue;
            const std::string devnode = Monitor::devnodeOf(node.get());
            state.bridgeNodes[syspath] = devnode;
            listener(true, devnode);
        } else if (std::strcmp(action, "remove") == 0) {
            std::string devnode = Monitor::devnodeOf(node.get());
            const auto known = state.bridgeNodes.find(syspath);
            const bool wasBridge = known != state.bridgeNodes.end();
            if (wasBridge) {
                if (devnode.empty()) devnode = known->second;
                state.bridgeNodes.erase(known);
            }
            if (wasBridge || state.carriesBridgeIds(node.get())) listener(false, devnode);
        }
    }
}
