// The board as every front end sees it: the link to the bridge, both chips'
// register images, the fault records, the connection watcher and the
// pollers, the dispatch of every answer, the bridge preference and the trace.
// Front ends call its operations and listen to what it announces; the
// announcements come on the board's own threads (or on the caller's, for an
// operation's own log line), and each front end hands them over its own way.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "board/ConnectionQueue.h"
#include "config/ConfigurationFile.h"
#include "link/BridgeChoice.h"
#include "link/HSSCommand.h"
#include "link/HSSCommunicationManager.h"
#include "model/FaultCatalogue.h"
#include "model/HSSFault.h"
#include "model/RegisterMap.h"
#include "model/VardenConfiguration.h"
#include "board/BoardError.h"
#include "board/SenseSample.h"

class DeviceNotifier;
class HidBackend;
class LinkTrace;

// Who asked for a write to the chips, as the log names it: a page or tool
// window of the window, or a front end without one.
enum class WriteOrigin {
    CommandCenter, DeviceSettings, Console, RegisterMap, ConfigurationFile, Menu, Krvctl, Python, Agent
};
std::string_view writeOriginName(WriteOrigin origin);

// Whether the channel lock (a setting of a chip with a channel on may not
// change) refuses origin's register writes. Decided here once for every front
// end: the register map and the front ends without a window are refused; the
// settings page is not, since the same lock disables its controls and the
// page acts exactly as designed; the console sends what the operator typed,
// a raw tool; switching, LEDs, DFU and a configuration load (refused whole
// while a channel is on) write no setting under the lock.
bool channelLockApplies(WriteOrigin origin);


// What the board tells its listeners. Each call comes on the thread that
// made the change (a board thread, or the caller of an operation) and should
// return soon: a poller or a receive worker waits for it.
class BoardListener {
public:
    virtual ~BoardListener() = default;
    // The link opened (with the log line that tells it) or closed (its lines
    // follow through logged, after the retry of the open). Runs inside the
    // connection step (see setConnectionStepRunner).
    virtual void connectionChanged(bool /*connected*/, const std::vector<std::string>& /*lines*/) {}
    // A configuration answer of chip is in its image: the image as it
    // stood once the answer was in.
    virtual void configurationRead(uint8_t /*chip*/, const VardenRegisters& /*registers*/) {}
    // An operation changed chip's image (and sent the change): a switch, a
    // setting, a configuration load. Views other than the one that made it
    // show it from here.
    virtual void imageChanged(uint8_t /*chip*/) {}
    // A fault answer of the selected chip was applied to the fault records;
    // changes lists the sources that rose or fell (edges logged already).
    virtual void faultsRead(uint8_t /*chip*/, const std::vector<FaultChange>& /*changes*/) {}
    // A sample of the sense stream, decoded; its generation is the one it
    // was asked under (isSenseAnswerCurrent tells whether it still counts).
    virtual void senseSampled(const SenseSample& /*sample*/) {}
    // The answer of a single-register read started by runConsoleLine: the
    // value, or nullopt when the bridge never flagged it ready.
    virtual void registerAnswered(uint8_t /*chip*/, std::optional<uint8_t> /*value*/) {}
    // Lines of the operator log, complete with time and chip; lines that
    // belong together (a disconnect and its permission hint) come in one call.
    virtual void logged(const std::vector<std::string>& /*lines*/) {}
    // A command that changes a chip (or the bridge) was handed to the link:
    // who asked, the command in words, and whether the link took it.
    virtual void commandWritten(WriteOrigin /*origin*/, const std::string& /*command*/, bool /*sent*/) {}
};

// How often the board reads the selected chip's faults: the window's poller,
// and every front end that watches faults without it.
inline constexpr std::chrono::milliseconds FAULT_POLL_PERIOD{500};

struct BoardControllerOptions {
    std::shared_ptr<HidBackend> backend;
    std::shared_ptr<DeviceNotifier> notifier;   // may be null: no hot-plug notices
    std::chrono::milliseconds connectionPeriod{200};
    std::chrono::milliseconds sensePeriod{300};
    std::chrono::milliseconds faultPeriod = FAULT_POLL_PERIOD;
    bool verbose = true;                        // link diagnostics on standard output
    std::shared_ptr<LinkTrace> trace;           // recorded from start to end; null: none
};

class BoardController {
public:
    static constexpr uint8_t UNIT_1_ADDR = 0x02;
    static constexpr uint8_t UNIT_2_ADDR = 0x05;
    // Every answer waits for its listeners; while this many reads are still
    // waiting, a poller skips its cycle instead of piling up reads behind a
    // listener that cannot keep up.
    static constexpr int MAX_READS_IN_FLIGHT = 4;

    explicit BoardController(BoardControllerOptions options);
    // Shuts down when that was not done yet, then waits for the link's work.
    ~BoardController();

    BoardController(const BoardController&) = delete;
    BoardController& operator=(const BoardController&) = delete;

    // Listeners are called from the board's threads; one added before open()
    // hears everything. A listener removed may still be in one last call.
    void addListener(std::shared_ptr<BoardListener> listener);
    void removeListener(const std::shared_ptr<BoardListener>& listener);

    // A front end that shows the connection runs the watcher's step for each
    // change on its own thread, in one piece: the display, the retry of the
    // open and the log lines are then never seen apart. runner returns false,
    // without running the step, when it can no longer serve. Set before
    // startWorkers; without one the step runs on the connection thread.
    void setConnectionStepRunner(std::function<bool(const std::function<void()>&)> runner);

    // ---- Start and stop ----
    // Makes the link and the images and subscribes to the answers; the
    // notices of the device watcher start queueing. Nothing is sent yet.
    void open();
    // Starts the connection watcher and the two pollers; the watcher's first
    // act is to ask for an open.
    void startWorkers();
    // Ends the threads (each at the end of its cycle), stops the notices and
    // drops the answer subscription, waiting for answers being dispatched.
    // Once it has begun, no answer reaches a listener.
    void shutdown();
    bool shuttingDown() const { return isShuttingDown; }
    // Whether any of the watcher and the pollers is still to be joined.
    bool workersRunning() const {
        return connThread.joinable() || senseThread.joinable() || faultThread.joinable();
    }
    // Sleeps one worker period; returns early, true, once shutting down.
    bool sleepOrShutdown(std::chrono::milliseconds period);

    // ---- The selected chip ----
    void selectChip(uint8_t chip);
    uint8_t selectedChip() const { return curSelectedDevice; }
    VardenConfiguration& getCurrentVardenConfig();
    // The image of chip (UNIT_1_ADDR or UNIT_2_ADDR; any other gives the second).
    VardenConfiguration& image(uint8_t chip);
    bool isOpen() const { return commManager != nullptr; }
    bool isConnected() const;

    // ---- Operations ----
    // Asks chip for its configuration; the answer goes to its image and to
    // configurationRead. False when nothing could be started.
    bool requestConfiguration(uint8_t chip);
    // Channels of chip switched as mask says: the command, then the image, then the log.
    WriteOutcome switchChannels(uint8_t chip, uint8_t mask, WriteOrigin origin = WriteOrigin::CommandCenter);
    WriteOutcome switchLeds(uint8_t chip, uint8_t led1to4, uint8_t led5to8,
                            WriteOrigin origin = WriteOrigin::CommandCenter);
    // One register of the selected chip's image changed by edit (under the
    // image's lock), then written to the chip; the new register value.
    uint8_t editRegister(uint8_t reg, const std::function<uint8_t(uint8_t)>& edit);
    // Straight to the chip: the image catches up with the read that follows.
    // Refused, with nothing sent, when the channel lock forbids it for origin
    // (judged on chip's image as it is now).
    WriteOutcome writeRegister(uint8_t chip, uint8_t reg, uint8_t value,
                               WriteOrigin origin = WriteOrigin::RegisterMap);
    // Why writing value to reg of chip would be refused for origin now, or nullopt.
    std::optional<std::string> writeRefusal(uint8_t chip, uint8_t reg, uint8_t value, WriteOrigin origin) const;
    // Every register of both images written to the chips; false when the
    // link refused a write of either (both are written anyway).
    bool writeBothImages(bool& firstWritten, bool& secondWritten);
    // Every register of one image written to its chip; false when the link refused a write.
    bool writeImage(const VardenConfiguration& image, WriteOrigin origin = WriteOrigin::ConfigurationFile);
    // A console line for the selected chip: each line it prints goes to
    // print as its turn comes between the commands; a register read's answer
    // comes later through registerAnswered. False when the board is not open.
    bool runConsoleLine(const std::string& line, const std::function<void(const std::string&)>& print);
    // Requests chip's fault block now (the poller's read, on demand).
    void performFaultRead(uint8_t chip);
    // Manual update: the fault poller stops asking.
    void setManualFaultUpdate(bool manual) { manualUpdateEnabled = manual; }
    bool manualFaultUpdate() const { return manualUpdateEnabled; }
    // The sense stream on or off with source (a SENSE_CODE_*): one command;
    // false when the link did not take it. Samples are decoded in the unit
    // of the latest start.
    bool sendSenseMode(uint8_t sourceCode, bool on);
    uint8_t senseSource() const { return senseSourceCode; }
    // A sense answer decoded in the unit of the latest start; nullopt when
    // it never became ready or is too short.
    std::optional<SenseSample> decodeSense(const sHSSReceiveTransaction& answer) const;
    // A single-register read's value; nullopt when it never became ready.
    static std::optional<uint8_t> registerValueOf(const sHSSReceiveTransaction& answer);
    // A register read's value as the console prints it.
    static std::string registerReadLine(uint8_t value);
    // Polling of the stream: while on, the sense poller reads it.
    void startSensePolling() { isCurrentSenseEnabled = true; }
    // Clears the polling flag, then moves the generation on, so that an
    // answer asked for before is no longer current.
    void stopSensePolling();
    // An answer asked for before now no longer counts (a change of source).
    void invalidateSenseAnswers() { ++senseGeneration; }
    bool sensePolling() const { return isCurrentSenseEnabled; }
    uint32_t senseGenerationNow() const { return senseGeneration; }
    bool isSenseAnswerCurrent(uint32_t tag) const { return tag == 0 || tag == senseGeneration; }
    WriteOutcome enterDfu(WriteOrigin origin = WriteOrigin::Menu);

    // ---- Requests that wait for their answer (the board's blocking face) ----
    // Sends command (if any), then reads the answer transaction asks for,
    // retrying a busy bridge a little longer than the pollers do; the
    // answer's bytes from byte 0 on. The answer is dispatched as every
    // answer is (images, fault records, listeners) before it is returned.
    // One such request at a time; safe beside the pollers.
    std::optional<std::vector<uint8_t>> request(const HSSCommand* command, sHSSReceiveTransaction transaction,
                                                BoardError& error);
    // Opens the first bridge the link finds (the preference ignored); for
    // a board without the connection watcher.
    bool openLink();
    // Whether the bridge that was open is still on the bus.
    bool openBridgeStillPresent();

    // ---- Configuration files ----
    // Both images as the configuration file holds them.
    std::string configurationText() const;
    // Writes both images to path; why not, or nullopt.
    std::optional<std::string> saveConfiguration(const std::string& path) const;
    // Whether a channel of either chip is on in its image (a load is refused then).
    bool channelsEnabled() const;
    struct LoadReport {
        enum class Outcome { Loaded, NotWritten, OpenError, WrongFormat, ParseError, ChannelsEnabled };
        Outcome outcome = Outcome::OpenError;
        std::string error;   // OpenError: why the file could not be read; ParseError: where
    };
    // All or nothing: the images take the file's registers, and both chips
    // are written, only once the whole file has parsed and no channel is on
    // (checked on the images as they are now). NotWritten: the images hold
    // the file, but the bridge refused writes of either chip.
    LoadReport loadConfiguration(const std::string& path);

    // ---- Fault records (one set for both chips, catalogue order) ----
    // Applies a fault block to the records and logs each edge; the changes.
    // Calls are applied one at a time, in the order they come.
    std::vector<FaultChange> applyFaults(const VardenRegisters& block);
    HSSFault faultRecord(int catalogueIndex) const;
    HSSFault faultRecord(std::string_view field) const;
    std::array<HSSFault, FAULT_COUNT> faultRecords() const;
    void resetFaultRecord(int catalogueIndex);
    void resetAllFaultRecords();

    // ---- Bridges ----
    std::vector<BridgeInfo> listBridges();
    std::optional<BridgeInfo> connectedBridge() const;
    BridgePreference preferredBridge() const;
    void setPreferredBridge(const BridgePreference& preference);
    // Takes the bridge and, when another one is in use, switches to it
    // through the connection watcher: shown as a disconnect and a connect.
    void chooseBridge(const BridgeInfo& bridge);
    // The link's trace: recorded into while set (null: not recorded).
    void attachTrace(std::shared_ptr<LinkTrace> trace);
    std::shared_ptr<LinkTrace> attachedTrace() const;

    // ---- The operator log ----
    // "[hh:mm:ss] [ADDR n] message" with {0}, {1}, ... filled in, to every listener.
    void logMessage(const std::string& format, const std::vector<std::string>& args = {});
    // Several messages announced together.
    void logMessages(const std::vector<std::string>& messages);
    // Log lines as logMessage writes them, not yet announced.
    std::vector<std::string> logLines(const std::vector<std::string>& messages) const;

    // ---- The design's workers and dispatch, under their own names ----
    static void connectionThreadFunction(BoardController* obj);
    static void senseReadFunctionThread(BoardController* obj);
    static void faultReadFunctionThread(BoardController* obj);
    void bufferReceiveEventHandler(sHSSReceiveTransaction& trans);
    // Connected: tells the listeners, with the log line, then starts the
    // first read. Disconnected: ends sensing, retries the open, then tells
    // the listeners with the log lines (the permission hint once per spell).
    void updateConnectionStatus();

    // ---- The state the design names ----
    // References to the controller's state under the design's names, for
    // the window, which keeps those names at its edge, and for tests. Front
    // ends use the operations above; these let a test watch the link and the
    // flags without making them public fields.
    struct DesignFields {
        std::atomic<uint8_t>& curSelectedDevice;
        ConnectionQueue& connQueue;
        std::atomic<bool>& manualUpdateEnabled;
        std::atomic<bool>& isCurrentSenseEnabled;
        std::atomic<uint32_t>& senseGeneration;
        // Receive events that reached the dispatcher; lets tests prove that
        // nothing is dispatched once the board has shut down.
        std::atomic<int>& dispatchedAnswers;
        std::unique_ptr<HSSCommunicationManager>& commManager;
        std::unique_ptr<VardenConfiguration>& vardenConfig1;
        std::unique_ptr<VardenConfiguration>& vardenConfig2;
    };
    DesignFields designFields();

private:
    BoardControllerOptions options;
    ConnectionQueue connQueue;
    std::atomic<bool> isShuttingDown{false};
    std::atomic<bool> manualUpdateEnabled{false};
    std::atomic<bool> isCurrentSenseEnabled{false};
    // Counts switch-offs and source changes of sensing. The poller tags each
    // sense read with it (read before isCurrentSenseEnabled); an answer whose
    // tag is no longer current was requested before the stream was stopped
    // or its source changed.
    std::atomic<uint32_t> senseGeneration{1};
    // The source of the latest sense start: the unit samples are decoded in.
    std::atomic<uint8_t> senseSourceCode{0};
    std::atomic<uint8_t> curSelectedDevice{0};
    std::atomic<int> dispatchedAnswers{0};
    std::unique_ptr<HSSCommunicationManager> commManager;
    std::unique_ptr<VardenConfiguration> vardenConfig1;
    std::unique_ptr<VardenConfiguration> vardenConfig2;

    // Sends a command that changes a chip and tells the listeners who asked
    // for it; false when there is no link or it refused.
    bool sendWrite(WriteOrigin origin, std::span<const uint8_t> bytes);
    bool sendWrite(WriteOrigin origin, const HSSCommand& command);
    std::vector<std::shared_ptr<BoardListener>> currentListeners() const;
    void applyFaultAnswer(uint8_t chip);
    void logFaultEdges(const std::vector<FaultChange>& changes);
    void announceImageChanged(uint8_t chip);

    mutable std::mutex listenersMutex;
    std::vector<std::shared_ptr<BoardListener>> listeners;

    mutable std::mutex faultsMutex;   // the records, applied in answer order
    std::array<HSSFault, FAULT_COUNT> records;

    std::mutex shutdownMutex;
    std::condition_variable shutdownSignal;
    bool shutDown = false;
    int recHandler = 0;
    std::thread connThread;
    std::thread senseThread;
    std::thread faultThread;
    // The permission hint is logged once per disconnected spell, not on every retry.
    std::atomic<bool> permissionHintShown{false};

    std::function<bool(const std::function<void()>&)> connectionStepRunner;
    void connectionStep();

    mutable std::mutex bridgePreferenceMutex;
    BridgePreference bridgePreference;

    // The blocking request in flight, matched to its answer by a tag of its own.
    std::mutex requestMutex;          // one blocking request at a time
    std::mutex answerMutex;
    std::condition_variable answered;
    uint32_t awaitedTag = 0;
    uint32_t nextRequestTag = 0;
    std::optional<sHSSReceiveTransaction> awaitedAnswer;
};
