// The HID backend of the simulated board: it lists the BridgeSimulator as one
// present interface (while it is plugged in) and passes feature reports to it.
// Tests may add decoy interfaces to exercise discovery.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "link/DeviceNotifier.h"
#include "link/HidBackend.h"

class BridgeSimulator;

class SimulatedHidBackend : public HidBackend {
public:
    explicit SimulatedHidBackend(std::shared_ptr<BridgeSimulator> simulator);
    // Where the first bridge (the one given at construction) is listed.
    static constexpr const char* FIRST_BRIDGE_PATH = "sim:bridge";

    std::optional<std::vector<HidInterfaceInfo>> enumerate() override;
    std::unique_ptr<HidDevice> open(const std::string& path) override;
    std::string lastErrorText() override;

    // Another interface listed before or after the bridge; opening it fails
    // unless it is backed by a simulator of its own.
    void addInterface(HidInterfaceInfo info, std::shared_ptr<BridgeSimulator> device = nullptr,
                      bool beforeBridge = false);
    // Another bridge on the bus, listed after those already there and, like
    // the first, only while its board is plugged in.
    void addBridge(std::shared_ptr<BridgeSimulator> board, std::string path);
    // Makes enumerate() fail as a whole.
    void setEnumerationFails(bool fails);
    // Number of open() calls that succeeded, and devices still open.
    int openCount() const;
    int openDevices() const;

private:
    struct Entry;
    mutable std::mutex mutex;
    std::shared_ptr<BridgeSimulator> simulator;
    std::vector<std::shared_ptr<Entry>> entries;
    bool enumerationFails = false;
    int opens = 0;
    std::shared_ptr<int> liveDevices;
};

// Notices from the simulator's plug and unplug.
class SimulatedDeviceNotifier : public DeviceNotifier {
public:
    explicit SimulatedDeviceNotifier(std::shared_ptr<BridgeSimulator> simulator);
    // Notices from the plug and unplug of every one of several boards, each
    // naming the path its bridge is listed under (paths[i] for boards[i];
    // a board without one is reported without a node).
    explicit SimulatedDeviceNotifier(std::vector<std::shared_ptr<BridgeSimulator>> boards,
                                     std::vector<std::string> paths = {});
    ~SimulatedDeviceNotifier() override;
    bool start(Listener listener) override;
    bool startNamingNodes(NoticeListener listener) override;
    void stop() override;

private:
    std::shared_ptr<BridgeSimulator> simulator;
    std::vector<std::shared_ptr<BridgeSimulator>> others;
    std::vector<std::string> paths;
};
