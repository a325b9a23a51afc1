#include "link/HSSCommunicationManager.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <optional>

std::atomic<bool> HSSCommunicationManager::verboseMode{false};

namespace {

// The HID device-interface class, printed in the form the bridge's users know
// from the Windows build, so logs from both platforms read alike.
struct HidClassGuid {
    unsigned long data1;
    unsigned short data2;
    unsigned short data3;
    unsigned char data4[8];
};
constexpr HidClassGuid HID_CLASS_GUID{
    0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};

// mingw's printf follows the C standard (hh, z) rather than the Microsoft
// runtime's rules, which its compiler checks plain "printf" formats against.
#if defined(__MINGW32__)
#define KRV_PRINTF_FORMAT gnu_printf
#else
#define KRV_PRINTF_FORMAT printf
#endif

__attribute__((format(KRV_PRINTF_FORMAT, 1, 2))) void verbosePrint(const char* format, ...) {
    if (!HSSCommunicationManager::getVerboseMode()) return;
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::fflush(stdout);
}

void sleepMilliseconds(uint32_t milliseconds) {
    if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// Why a transaction cannot run against a report of `capacity` bytes, or
// nullopt when it can. A read buffer of that size must hold receiveSize
// bytes, and recData must take them.
std::optional<std::string> transactionProblem(const sHSSReceiveTransaction& trans, uint32_t capacity) {
    if (trans.receiveSize == 0) return "ERROR: Transaction size cannot be 0.\n";
    if (trans.receiveSize > capacity || trans.receiveSize > trans.recData.size()) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "ERROR: Transaction size %u does not fit the feature report (%u) or the receive buffer (%lu).\n",
                      static_cast<unsigned>(trans.receiveSize), static_cast<unsigned>(capacity),
                      static_cast<unsigned long>(trans.recData.size()));
        return std::string(text);
    }
    return std::nullopt;
}

}  // namespace

HSSCommunicationManager::HSSCommunicationManager(std::shared_ptr<HidBackend> backend) : backend(std::move(backend)) {}

HSSCommunicationManager::~HSSCommunicationManager() {
    waitForReceiveThreads();
    closeDevice();
}

bool HSSCommunicationManager::openDevice() { return openDevice(BridgePreference{}); }

bool HSSCommunicationManager::openDevice(const BridgePreference& preferred) {
    verbosePrint("HidGuid = {%08lX-%04hX-%04hX-%02hhX%02hhX-%02hhX%02hhX%02hhX%02hhX%02hhX%02hhX}\n",
                 HID_CLASS_GUID.data1, HID_CLASS_GUID.data2, HID_CLASS_GUID.data3, HID_CLASS_GUID.data4[0],
                 HID_CLASS_GUID.data4[1], HID_CLASS_GUID.data4[2], HID_CLASS_GUID.data4[3],
                 HID_CLASS_GUID.data4[4], HID_CLASS_GUID.data4[5], HID_CLASS_GUID.data4[6],
                 HID_CLASS_GUID.data4[7]);

    openDeniedPermission = false;
    const std::optional<std::vector<HidInterfaceInfo>> interfaces = backend->enumerate();
    if (!interfaces || interfaces->empty()) return false;

    // Only the first, most specific hardware ID counts; without a preference
    // the first match wins.
    const std::vector<BridgeInfo> bridges = bridgesAmong(*interfaces, HSS_BOARD_VID, HSS_BOARD_PID);
    const std::optional<size_t> chosen = chooseBridge(bridges, preferred);
    if (!chosen) return false;
    const BridgeInfo* bridge = &bridges[*chosen];

    verbosePrint("\n--- High side switch found ---\n\n");
    verbosePrint("DevicePath: %s\n", bridge->path.c_str());

    auto lock = lockDeviceExclusive();
    // A second arrival notice can ask for an open while connected: the old
    // handle goes first, so no handle is ever leaked.
    hHidDeviceObject.reset();
    deviceConnected = false;

    std::unique_ptr<HidDevice> device = backend->open(bridge->path);
    const bool deniedPermission = device == nullptr && backend->lastOpenDeniedPermission();
    verbosePrint("WriteHandle: %p\n", static_cast<void*>(device.get()));

    if (device) {
        GetSerialNumberString(*device);
        GetManufacturerString(*device);
        GetProductString(*device);
    } else {
        // As each string query on the invalid handle would fail.
        const std::string error = backend->lastErrorText();
        for (int query = 0; query < 3; ++query) PrintLastError(error);
        verbosePrint("Error: HidD_GetPreparsedData failed \n");
        openDeniedPermission = deniedPermission;
        return false;
    }

    const std::optional<uint32_t> length = device->featureReportLength();
    if (!length) {
        verbosePrint("Error: HidP_GetCaps failed \n");
        return false;
    }
    if (*length < MIN_FEATURE_CAPACITY) {
        verbosePrint("Error: feature reports of %u bytes are too short for the bridge's answers \n",
                     static_cast<unsigned>(*length));
        return false;
    }

    hHidDeviceObject = std::move(device);
    featureCapacity = *length;
    deviceConnected = true;
    openBridge = *bridge;
    return true;
}

std::vector<BridgeInfo> HSSCommunicationManager::listBridges() {
    const std::optional<std::vector<HidInterfaceInfo>> interfaces = backend->enumerate();
    if (!interfaces) return {};
    return bridgesAmong(*interfaces, HSS_BOARD_VID, HSS_BOARD_PID);
}

std::optional<BridgeInfo> HSSCommunicationManager::connectedBridge() const {
    auto lock = lockDeviceShared();
    if (!deviceConnected) return std::nullopt;
    return openBridge;
}

void HSSCommunicationManager::closeDevice() {
    auto lock = lockDeviceExclusive();
    hHidDeviceObject.reset();
    deviceConnected = false;
}

bool HSSCommunicationManager::isHidDeviceConnected() const {
    auto lock = lockDeviceShared();
    return deviceConnected;
}

void HSSCommunicationManager::setVerboseMode(bool verbose) { verboseMode = verbose; }

bool HSSCommunicationManager::getVerboseMode() { return verboseMode; }

uint32_t HSSCommunicationManager::getFeatureCapacity() const {
    auto lock = lockDeviceShared();
    return featureCapacity;
}

bool HSSCommunicationManager::lastOpenDeniedPermission() const { return openDeniedPermission; }

bool HSSCommunicationManager::sendPacketData(const uint8_t* data, uint8_t len) {
    if (data == nullptr && len > 0) return false;
    auto lock = lockDeviceShared();
    if (!deviceConnected || !hHidDeviceObject) return false;
    if (len > featureCapacity) return false;

    // The bridge always takes a whole feature report; the unused tail is 0xBE.
    std::vector<uint8_t> buffer(featureCapacity, 0xBE);
    std::copy_n(data, len, buffer.begin());
    if (!hHidDeviceObject->setFeature(buffer.data(), buffer.size())) {
        PrintLastError(hHidDeviceObject->lastErrorText());
        return false;
    }
    return true;
}

bool HSSCommunicationManager::getPacketData(sHSSReceiveTransaction trans) {
    {
        auto lock = lockDeviceShared();
        if (!deviceConnected) return false;
        // Refused here rather than on the receive thread, so a malformed request
        // neither reads nor raises an event and its buffer stays with the caller.
        if (const std::optional<std::string> problem = transactionProblem(trans, featureCapacity)) {
            verbosePrint("%s", problem->c_str());
            return false;
        }
    }

    reapFinishedThreads();
    std::lock_guard lock(threadsMutex);
    ++runningThreads;
    // Started while threadsMutex is held, so the thread is in the list before
    // it can report itself finished.
    try {
        receiveThreads.emplace_back(&HSSCommunicationManager::receiveThreadMethod, this, std::move(trans));
    } catch (const std::system_error&) {
        // Out of threads: a refused request, not an exception through the
        // caller, and no count left behind for the destructor to wait on.
        --runningThreads;
        verbosePrint("Error: no thread for the receive transaction \n");
        return false;
    }
    return true;
}

bool HSSCommunicationManager::performReceiveTransaction(HSSCommunicationManager& commManager,
                                                        sHSSReceiveTransaction& recTransaction) {
    uint32_t capacity = 0;
    {
        auto lock = commManager.lockDeviceShared();
        capacity = commManager.featureCapacity;
    }
    if (const std::optional<std::string> problem = transactionProblem(recTransaction, capacity)) {
        verbosePrint("%s", problem->c_str());
        recTransaction.complete = false;
        return false;
    }

    // Zeroed, so a read that never succeeds hands on zeros rather than garbage.
    std::vector<uint8_t> buffer(capacity, 0);
    buffer[0] = recTransaction.reportID;
    sleepMilliseconds(recTransaction.initialDelay);

    bool result = false;
    for (int attempt = 0; attempt < recTransaction.retries; ++attempt) {
        bool transferred = false;
        {
            // Held for the call only: a close waits for this read, never for the sleeps.
            auto lock = commManager.lockDeviceShared();
            if (commManager.deviceConnected && commManager.hHidDeviceObject)
                transferred = commManager.hHidDeviceObject->getFeature(buffer.data(), buffer.size());
        }
        if (transferred && buffer[0] == 1) {
            result = true;
            break;
        }
        if (!transferred)
            verbosePrint("\n--- HSS Read %d --- Report ID 0x%x Length %d FAILED in %d tries.!\n", attempt,
                         static_cast<unsigned>(recTransaction.reportID),
                         static_cast<int>(recTransaction.receiveSize), static_cast<int>(recTransaction.retries));
        sleepMilliseconds(recTransaction.retryDelayMS);
        buffer[0] = recTransaction.reportID;
    }

    std::copy_n(buffer.begin(), recTransaction.receiveSize, recTransaction.recData.begin());
    recTransaction.complete = result;
    return result;
}

void HSSCommunicationManager::fireReceiveEvent(sHSSReceiveTransaction& trans) {
    std::shared_lock lock(receiveHandlersMutex);
    for (auto& [token, handler] : receiveHandlers) handler(trans);
}

int HSSCommunicationManager::add_hssReceiveBufferDelegate(HSSDeviceReceiveFinished handler) {
    std::unique_lock lock(receiveHandlersMutex);
    const int token = nextSubscription++;
    receiveHandlers.emplace(token, std::move(handler));
    return token;
}

void HSSCommunicationManager::remove_hssReceiveBufferDelegate(int subscription) {
    // Exclusive: waits for every raise in progress, so the handler is not
    // running once this returns.
    std::unique_lock lock(receiveHandlersMutex);
    receiveHandlers.erase(subscription);
}

int HSSCommunicationManager::add_hssConectionDelegate(HSSConnectionEventDelegate handler) {
    std::unique_lock lock(receiveHandlersMutex);
    const int token = nextSubscription++;
    connectionHandlers.emplace(token, std::move(handler));
    return token;
}

void HSSCommunicationManager::remove_hssConectionDelegate(int subscription) {
    std::unique_lock lock(receiveHandlersMutex);
    connectionHandlers.erase(subscription);
}

int HSSCommunicationManager::activeReceiveThreads() const {
    std::lock_guard lock(threadsMutex);
    return runningThreads;
}

void HSSCommunicationManager::waitForReceiveThreads() {
    std::list<std::thread> finished;
    {
        std::unique_lock lock(threadsMutex);
        threadsChanged.wait(lock, [this] { return runningThreads == 0; });
        finished.swap(receiveThreads);
        finishedThreads.clear();
    }
    for (std::thread& thread : finished) thread.join();
}

std::shared_lock<std::shared_mutex> HSSCommunicationManager::lockDeviceShared() const {
    std::lock_guard gate(deviceGate);
    return std::shared_lock(deviceMutex);
}

std::unique_lock<std::shared_mutex> HSSCommunicationManager::lockDeviceExclusive() const {
    std::lock_guard gate(deviceGate);
    return std::unique_lock(deviceMutex);
}

void HSSCommunicationManager::PrintLastError(const std::string& text) const {
    verbosePrint("LastError: %s\n", text.c_str());
}

void HSSCommunicationManager::GetManufacturerString(HidDevice& device) {
    if (const std::optional<std::string> text = device.manufacturerString())
        verbosePrint("Manufacturer: %s\n", text->c_str());
    else
        PrintLastError(device.lastErrorText());
}

void HSSCommunicationManager::GetProductString(HidDevice& device) {
    if (const std::optional<std::string> text = device.productString())
        verbosePrint("Product: %s\n", text->c_str());
    else
        PrintLastError(device.lastErrorText());
}

void HSSCommunicationManager::GetSerialNumberString(HidDevice& device) {
    if (const std::optional<std::string> text = device.serialNumberString())
        verbosePrint("Serial number: %s\n", text->c_str());
    else
        PrintLastError(device.lastErrorText());
}

void HSSCommunicationManager::receiveThreadMethod(sHSSReceiveTransaction trans) {
    performReceiveTransaction(*this, trans);
    fireReceiveEvent(trans);
    // The transaction and its buffer go with this thread; the event's
    // receivers have used them by now.
    trans = sHSSReceiveTransaction{};

    std::lock_guard lock(threadsMutex);
    finishedThreads.push_back(std::this_thread::get_id());
    --runningThreads;
    threadsChanged.notify_all();
}

void HSSCommunicationManager::reapFinishedThreads() {
    std::list<std::thread> finished;
    {
        std::lock_guard lock(threadsMutex);
        for (const std::thread::id id : finishedThreads) {
            const auto thread = std::find_if(receiveThreads.begin(), receiveThreads.end(),
                                             [id](const std::thread& t) { return t.get_id() == id; });
            if (thread != receiveThreads.end()) finished.splice(finished.end(), receiveThreads, thread);
        }
        finishedThreads.clear();
    }
    // Each of these has done its last work under threadsMutex; joining is quick.
    for (std::thread& thread : finished) thread.join();
}
