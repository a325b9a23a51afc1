/*
 * Plays the part of HID hardware in memory: the backend keeps a list of entries, enumerate()
 * copies out those present, and open() turns a path into a device that forwards feature reports to
 * a BridgeSimulator. A device remembers the board's plug generation, so an unplug ends it for
 * good. The backend's mutex guards the entries, the failure switch and the count of opens, while
 * error texts are kept per thread. The notifier hooks into the boards' plug listeners and passes
 * each change on with that board's path.
 */
#include "link/sim/SimulatedHidBackend.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include "sim/BridgeSimulator.h"

namespace {


// Like errno: each thread sees the text of its own last failure.
thread_local std::string lastBackendError;
thread_local std::string lastDeviceError;

std::string errorText(long errorNumber) { return std::strerror(static_cast<int>(errorNumber)); }

// An open interface of a simulated board. It belongs to the plug it was
// opened in: once the board has been unplugged it fails for good, even after
// the board comes back, as a hidraw descriptor does.
class SimulatedHidDevice : public HidDevice {
public:
    SimulatedHidDevice(std::shared_ptr<BridgeSimulator> board, uint64_t generation, std::shared_ptr<int> liveDevices)
        : board(std::move(board)), generation(generation), liveDevices(std::move(liveDevices)) {
        // The parameter of the same name has been moved from by now and is empty, so the counter
        // must be reached through the member.
        std::atomic_ref<int>(*this->liveDevices).fetch_add(1);
    }
    // The counter is shared, so a device that outlives its backend still has a valid one to
    // decrease.
    ~SimulatedHidDevice() override { std::atomic_ref<int>(*liveDevices).fetch_sub(1); }

    SimulatedHidDevice(const SimulatedHidDevice&) = delete;
    SimulatedHidDevice& operator=(const SimulatedHidDevice&) = delete;

    std::optional<uint32_t> featureReportLength() override {
        return static_cast<uint32_t>(BridgeSimulator::FEATURE_REPORT_LENGTH);
    }

    bool setFeature(const uint8_t* data, size_t length) override {
        return succeeded(alive() ? board->setFeature(data, length) : -ENODEV);
    }

    bool getFeature(uint8_t* data, size_t length) override {
        return succeeded(alive() ? board->getFeature(data, length) : -ENODEV);
    }

    std::optional<std::string> serialNumberString() override { return text(board->boardSerialNumber()); }
    std::optional<std::string> manufacturerString() override { return text(BridgeSimulator::manufacturer()); }
    std::optional<std::string> productString() override { return text(BridgeSimulator::product()); }

    std::string lastErrorText() override { return lastDeviceError; }

private:
    // Both halves are needed: the first catches a board that is out now, the second one that has
    // been out and come back. A device opened in generation 3 stays dead once the board reports 4,
    // plugged in or not.
    bool alive() const { return board->isPlugged() && board->plugGeneration() == generation; }

    // Zero or more is success; a negative result is a negated errno, so -ENODEV is turned back
    // into ENODEV for its text. Success leaves an older text in place.
    static bool succeeded(long result) {
        if (result >= 0) return true;
        lastDeviceError = errorText(-result);
        return false;
    }

    // The caller has already read the value from the board; it is dropped here if the device's
    // plug has ended.
    std::optional<std::string> text(std::string value) {
        if (alive()) return value;
        lastDeviceError = errorText(ENODEV);
        return std::nullopt;
    }

    std::shared_ptr<BridgeSimulator> board;
    uint64_t generation;
    std::shared_ptr<int> liveDevices;
};

}  // namespace

struct SimulatedHidBackend::Entry {
    HidInterfaceInfo info;
    // Null for an interface that is only listed: open() then refuses it.
    std::shared_ptr<BridgeSimulator> device;
    bool isBridge = false;
};

SimulatedHidBackend::SimulatedHidBackend(std::shared_ptr<BridgeSimulator> simulator)
    : simulator(std::move(simulator)), liveDevices(std::make_shared<int>(0)) {
    auto bridge = std::make_shared<Entry>();
    bridge->info.path = FIRST_BRIDGE_PATH;
    bridge->info.hardwareIds = {BridgeSimulator::hardwareId(), "HID\\VID_5A3C&PID_000D"};
    bridge->device = this->simulator;
    bridge->isBridge = true;
    entries.push_back(std::move(bridge));
}

// An empty list means that nothing is present, nullopt that the listing itself failed. Serial
// number and product are filled in on the copy, so the stored entry stays as it was and each call
// asks the board afresh.
std::optional<std::vector<HidInterfaceInfo>> SimulatedHidBackend::enumerate() {
    std::lock_guard lock(mutex);
    if (enumerationFails) {
        lastBackendError = errorText(EIO);
        return std::nullopt;
    }
    std::vector<HidInterfaceInfo> result;
    for (const std::shared_ptr<Entry>& entry : entries) {
        // The bridge is on the bus only while plugged in (and not in DFU mode).
        if (entry->isBridge && !(entry->device && entry->device->isPlugged())) continue;
        result.push_back(entry->info);
        if (entry->isBridge) {
            result.back().serialNumber = entry->device->boardSerialNumber();
            result.back().product = BridgeSimulator::product();
        }
    }
    return result;
}

// The first entry with this path decides; a later one with the same path is not reached.
std::unique_ptr<HidDevice> SimulatedHidBackend::open(const std::string& path) {
    std::lock_guard lock(mutex);
    for (const std::shared_ptr<Entry>& entry : entries) {
        if (entry->info.path != path) continue;
        if (!entry->device) {
            lastBackendError = errorText(ENXIO);
            return nullptr;
        }
        // An unplugged board ends in ENOENT, just like an unknown path, while an entry without a
        // board gives ENXIO above.
        if (!entry->device->isPlugged()) break;
        ++opens;
        return std::make_unique<SimulatedHidDevice>(entry->device, entry->device->plugGeneration(), liveDevices);
    }
    lastBackendError = errorText(ENOENT);
    return nullptr;
}

// Meaningful only right after a failure on the same thread, since a successful call does not clear
// it.
std::string SimulatedHidBackend::lastErrorText() { return lastBackendError; }

void SimulatedHidBackend::addInterface(HidInterfaceInfo info, std::shared_ptr<BridgeSimulator> device,
                                       bool beforeBridge) {
    auto entry = std::make_shared<Entry>();
    entry->info = std::move(info);
    entry->device = std::move(device);
    // The entry is complete before the lock is taken, so only the insertion itself holds up
    // enumerate() and open().
    std::lock_guard lock(mutex);
    auto position = entries.end();
    if (beforeBridge) {
        for (auto it = entries.begin(); it != entries.end(); ++it)
            if ((*it)->isBridge) position = it;
    }
    entries.insert(position, std::move(entry));
}

void SimulatedHidBackend::addBridge(std::shared_ptr<BridgeSimulator> board, std::string path) {
    auto entry = std::make_shared<Entry>();
    entry->info.path = std::move(path);
    entry->info.hardwareIds = {BridgeSimulator::hardwareId(), "HID\\VID_5A3C&PID_000D"};
    entry->device = std::move(board);
    entry->isBridge = true;
    std::lock_guard lock(mutex);
    entries.push_back(std::move(entry));
}

void SimulatedHidBackend::setEnumerationFails(bool fails) {
    std::lock_guard lock(mutex);
    enumerationFails = fails;
}

int SimulatedHidBackend::openCount() const {
    std::lock_guard lock(mutex);
    return opens;
}

// Takes no mutex: devices change this counter atomically, without knowing the backend's lock.
int SimulatedHidBackend::openDevices() const { return std::atomic_ref<int>(*liveDevices).load(); }

SimulatedDeviceNotifier::SimulatedDeviceNotifier(std::shared_ptr<BridgeSimulator> simulator)
    : simulator(std::move(simulator)) {}

SimulatedDeviceNotifier::~SimulatedDeviceNotifier() { stop(); }

// The first board becomes simulator and the rest go to others, so paths[0] belongs to simulator
// and paths[n + 1] to others[n]. With no boards, the offset of 0 keeps the range from starting
// beyond its end.
SimulatedDeviceNotifier::SimulatedDeviceNotifier(std::vector<std::shared_ptr<BridgeSimulator>> boards,
                                                 std::vector<std::string> paths)
    : simulator(boards.empty() ? nullptr : boards.front()), others(boards.begin() + (boards.empty() ? 0 : 1), boards.end()),
      paths(std::move(paths)) {}

bool SimulatedDeviceNotifier::start(Listener listener) { return startNamingNodes(ignoringNode(std::move(listener))); }

bool SimulatedDeviceNotifier::startNamingNodes(NoticeListener listener) {
    // Each board gets a closure with its own copies of listener and path, so nothing refers to
    // this call's locals later. With two boards and one path, the second board reports an empty
    // path. An empty listener gives an empty function.
    const auto forBoard = [&](size_t index) -> std::function<void(bool)> {
        if (!listener) return nullptr;
        std::string path = index < paths.size() ? paths[index] : std::string();
        return [listener, path = std::move(path)](bool plugged) { listener(plugged, path); };
    };
    for (size_t n = 0; n < others.size(); ++n) others[n]->setPlugListener(forBoard(n + 1));
    if (simulator) simulator->setPlugListener(forBoard(0));
    return true;
}

void SimulatedDeviceNotifier::stop() {
    if (simulator) simulator->setPlugListener(nullptr);
    for (const std::shared_ptr<BridgeSimulator>& board : others) board->setPlugListener(nullptr);
}
