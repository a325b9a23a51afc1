// The board's blocking face, for the front ends without a window (krvctl,
// the Python module, the agent): a BoardController without its watcher and
// pollers whose requests wait for their answer, since a command line has
// nothing else to do meanwhile. Every operation goes through the controller,
// so its writes pass the same rules and the same write log as the window's.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "board/BoardController.h"
#include "board/BoardError.h"
#include "board/BoardOpening.h"
#include "board/SenseSample.h"
#include "model/SenseData.h"
#include "model/SettingFields.h"
#include "model/VardenConfiguration.h"

class BridgeSimulator;

namespace krvctl {

using ::BoardError;

class BoardSession {
public:
    // A session on a backend; with the simulated boards behind it, if any.
    // origin names the front end in the write log and for the channel lock.
    BoardSession(std::shared_ptr<HidBackend> backend, std::vector<std::shared_ptr<BridgeSimulator>> simulators,
                 WriteOrigin origin = WriteOrigin::Krvctl);
    ~BoardSession();

    BoardSession(const BoardSession&) = delete;
    BoardSession& operator=(const BoardSession&) = delete;

    // Opens the first bridge the backend lists; why not, told as target asked.
    std::optional<OpenError> open(const BoardTarget& target = {});
    bool isOpen() const;
    // The bridge open (its serial number empty when it gave none).
    std::optional<BridgeInfo> bridge() const { return board.connectedBridge(); }
    // The simulated board, when the session is on one.
    std::shared_ptr<BridgeSimulator> simulator() const { return sims.empty() ? nullptr : sims.front(); }
    // Who the session's writes are logged as.
    void setOrigin(WriteOrigin origin) { writer = origin; }
    // Listeners hear the session's writes, log lines and answers.
    void addListener(std::shared_ptr<BoardListener> listener) { board.addListener(std::move(listener)); }

    // Records the link's traffic into trace from now on.
    void attachTrace(std::shared_ptr<LinkTrace> trace) { board.attachTrace(std::move(trace)); }

    // ---- Reads ----
    // The chip's configuration (registers only, address set) as it reads back now.
    std::optional<VardenRegisters> readConfiguration(uint8_t chip, BoardError& error);
    // Who reads a fault block: a query, which a person or script sees (a
    // faults command), or a watcher that reads on its own (the agent's
    // poller), which tells edges but no one the faults themselves.
    enum class FaultReader { Query, Watcher };
    // The chip's fault block as it reads now. The power-on reset flag is
    // cleared by reading it; one a watcher read is kept for the next query,
    // so that a query never misses it because a watcher was first.
    std::optional<VardenRegisters> readFaults(uint8_t chip, BoardError& error, FaultReader reader = FaultReader::Query);
    // One register as the chip holds it now.
    std::optional<uint8_t> readRegister(uint8_t chip, uint8_t reg, BoardError& error);

    // ---- Writes: each read-modify-write from what the chip holds now ----
    // Channels (bits 0-3 of mask) of chip switched on or off.
    std::optional<BoardError> switchChannels(uint8_t chip, uint8_t mask, bool on, uint8_t* switchedTo = nullptr);
    // LEDs (bits 0-7 of mask: LED 1 to 8) of chip switched on or off.
    std::optional<BoardError> switchLeds(uint8_t chip, uint8_t mask, bool on);
    // One register written; refused under the channel lock.
    std::optional<BoardError> writeRegister(uint8_t chip, uint8_t reg, uint8_t value);
    // One setting changed, the other bits of its register kept; refused under the channel lock.
    std::optional<BoardError> changeSetting(uint8_t chip, const SettingField& field, int value);
    // Every register of image written to its chip.
    std::optional<BoardError> writeImage(const VardenConfiguration& image);
    std::optional<BoardError> enterDfu();

    // ---- Configuration files ----
    // Both chips as they read back now, saved in the window's file format.
    std::optional<BoardError> saveConfiguration(const std::string& path);
    // Both chips loaded from path, all or nothing, as the window loads.
    std::optional<BoardError> loadConfiguration(const std::string& path);

    // ---- The sense stream ----
    std::optional<BoardError> startSense(const SenseSource& source);
    // Stops the stream; a failure is returned, for a caller that reports it.
    std::optional<BoardError> stopSense();
    // The latest sample of the stream started before.
    std::optional<SenseSample> readSense(BoardError& error);

private:
    // A failed exchange, told as an unplug when the open bridge has left the bus.
    BoardError failure(BoardError error);
    std::optional<BoardError> written(const WriteOutcome& outcome, const char* refusedText);

    std::vector<std::shared_ptr<BridgeSimulator>> sims;
    BoardController board;
    WriteOrigin writer;
    std::optional<uint8_t> senseSource;
    std::map<uint8_t, uint8_t> unreportedGlobalFaults;   // by chip: read-to-clear bits a watcher took
};

}  // namespace krvctl
