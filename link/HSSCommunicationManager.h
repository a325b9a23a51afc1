// The program's one link to the bridge board: finds and opens it through a
// HID backend, sends commands as padded feature reports, and runs polled
// receive transactions on receive workers, each finished by the receive
// event. Safe to use from any thread; a close waits for the HID call in
// progress, and no request ever runs on a closed handle. Diagnostics are
// handed to a writer that never blocks (diagnosticOutput()), and never while
// the device lock is held.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "link/BridgeChoice.h"
#include "link/HidBackend.h"
#include "link/ReceiveWorkers.h"

class LinkTrace;

inline constexpr uint8_t HSS_FEATURE_ID = 0x3F;
inline constexpr uint8_t HSS_CONFIG_ID = 0x3E;
inline constexpr uint8_t HSS_SENSE_ID = 0x3D;
inline constexpr uint8_t HSS_FAULT_ID = 0x3C;
inline constexpr uint8_t HSS_RAWREAD_ID = 0x3B;
inline constexpr uint32_t HSS_USB_CMD = 0xCAFEBEEF;

// Every response the program reads fits in this many bytes of a feature report.
inline constexpr uint32_t MIN_FEATURE_CAPACITY = 20;
inline constexpr int RECEIVE_BUFFER_SIZE = 128;

// One polled read of a response report.
struct sHSSReceiveTransaction {
    uint8_t reportID = 0;
    uint8_t addr = 0;
    uint8_t receiveSize = 0;
    uint8_t retries = 15;
    uint32_t initialDelay = 0;      // milliseconds
    uint32_t retryDelayMS = 1;      // milliseconds
    // The receive buffer; the senders make it RECEIVE_BUFFER_SIZE zeroed bytes.
    // It travels with the transaction and is released with it once the
    // receiver of the finish event has used it. Empty means no buffer.
    std::vector<uint8_t> recData;
    // Set by the link: true only when a report with the ready flag was read,
    // so receivers can tell a real answer from stale bytes.
    bool complete = false;
    // The requester's own mark, carried to the receive event untouched (0: none).
    uint32_t requestTag = 0;
};

using HSSDeviceReceiveFinished = std::function<void(sHSSReceiveTransaction& recTrans)>;
using HSSConnectionEventDelegate = std::function<void(bool connected)>;

class HSSConnectionEventInterface {
public:
    virtual ~HSSConnectionEventInterface() = default;
    virtual int add_hssReceiveBufferDelegate(HSSDeviceReceiveFinished handler) = 0;
    virtual void remove_hssReceiveBufferDelegate(int subscription) = 0;
    virtual int add_hssConectionDelegate(HSSConnectionEventDelegate handler) = 0;
    virtual void remove_hssConectionDelegate(int subscription) = 0;
};

class HSSCommunicationManager : public HSSConnectionEventInterface {
public:
    explicit HSSCommunicationManager(std::shared_ptr<HidBackend> backend);
    // Waits for every receive transaction still running.
    ~HSSCommunicationManager() override;

    HSSCommunicationManager(const HSSCommunicationManager&) = delete;
    HSSCommunicationManager& operator=(const HSSCommunicationManager&) = delete;

    // Identification of the bridge.
    const std::string HSS_BOARD_VID = "VID_5A3C";
    const std::string HSS_BOARD_PID = "PID_000D";
    const std::string HSS_BOARD_USAGE_PAGE = "FF00";
    const int HSS_BOARD_USAGE = 1;

    // Opens the first bridge found, as openDevice(BridgePreference{}) does.
    bool openDevice();
    // Opens the bridge chooseBridge() picks for the preference among those
    // present; a second bridge is opened only when it is the one preferred.
    bool openDevice(const BridgePreference& preferred);
    // Every bridge present now, in enumeration order; empty when none (or
    // when the system cannot list its devices).
    std::vector<BridgeInfo> listBridges();
    // The bridge the link has open, while connected.
    std::optional<BridgeInfo> connectedBridge() const;
    void closeDevice();
    bool isHidDeviceConnected() const;
    static void setVerboseMode(bool verboseMode);
    static bool getVerboseMode();

    bool sendPacketData(const uint8_t* data, uint8_t len);
    // Starts the transaction on a receive worker; false (nothing started, no
    // event) when no device is connected or the transaction is malformed.
    bool getPacketData(sHSSReceiveTransaction trans);
    static bool performReceiveTransaction(HSSCommunicationManager& commManager,
                                          sHSSReceiveTransaction& recTransaction);
    void fireReceiveEvent(sHSSReceiveTransaction& trans);

    int add_hssReceiveBufferDelegate(HSSDeviceReceiveFinished handler) override;
    // After it returns, the handler is neither running nor called again.
    void remove_hssReceiveBufferDelegate(int subscription) override;
    int add_hssConectionDelegate(HSSConnectionEventDelegate handler) override;
    void remove_hssConectionDelegate(int subscription) override;

    uint32_t getFeatureCapacity() const;
    // True when the last failed open found the bridge but was denied access.
    bool lastOpenDeniedPermission() const;
    // Receive transactions started and not yet finished (their event raised
    // and their buffer released). The name is from the time each had a thread.
    int activeReceiveThreads() const;
    // Blocks until every receive transaction started so far has finished.
    void waitForReceiveThreads();
    // Threads the receive workers hold now.
    int receiveWorkerThreads() const;

    // Records the traffic into `trace` from now on (null: stop recording).
    // A trace once attached lives as long as the manager, so a transfer in
    // flight may still finish its record after a detach.
    void attachTrace(std::shared_ptr<LinkTrace> trace);
    std::shared_ptr<LinkTrace> attachedTrace() const;

private:
    // Lines printed together once no lock is held.
    class DiagnosticLines;

    void PrintLastError(const std::string& text, DiagnosticLines& out) const;
    void GetManufacturerString(HidDevice& device, DiagnosticLines& out);
    void GetProductString(HidDevice& device, DiagnosticLines& out);
    void GetSerialNumberString(HidDevice& device, DiagnosticLines& out);
    void receiveThreadMethod(sHSSReceiveTransaction& trans);

    std::shared_ptr<HidBackend> backend;

    // Guards hHidDeviceObject, featureCapacity and deviceConnected: HID calls
    // hold it shared, open and close hold it exclusively.
    mutable std::shared_mutex deviceMutex;
    // Taken before deviceMutex by both sides, so that a waiting open or close
    // stops new HID calls from starting and is not starved by a stream of them.
    mutable std::mutex deviceGate;
    std::shared_lock<std::shared_mutex> lockDeviceShared() const;
    std::unique_lock<std::shared_mutex> lockDeviceExclusive() const;
    std::unique_ptr<HidDevice> hHidDeviceObject;
    uint32_t featureCapacity = 0;
    bool deviceConnected = false;
    BridgeInfo openBridge;
    std::atomic<bool> openDeniedPermission{false};

    static std::atomic<bool> verboseMode;

    // Receive event subscribers; a raise holds the shared side so that a
    // removal can wait for handlers that are running.
    mutable std::shared_mutex receiveHandlersMutex;
    std::map<int, HSSDeviceReceiveFinished> receiveHandlers;
    std::map<int, HSSConnectionEventDelegate> connectionHandlers;
    int nextSubscription = 1;

    // The trace being recorded into, read with one atomic load per transfer.
    std::atomic<LinkTrace*> trace{nullptr};
    mutable std::mutex tracesMutex;
    std::vector<std::shared_ptr<LinkTrace>> traces;   // every one attached, kept alive

    // Last, so that its workers end before anything they use goes.
    ReceiveWorkers receiveWorkers;
};
