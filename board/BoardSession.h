// The board's blocking face, for one open bridge over the length of a krvctl
// run: a BoardController without its watcher and pollers, the backend under
// it (hidraw, or the simulated board), and requests that wait for their
// answer, since a command line has nothing else to do meanwhile.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <condition_variable>
#include <optional>
#include <string>
#include <vector>

#include "board/BoardController.h"
#include "link/HSSCommand.h"
#include "link/HSSCommunicationManager.h"
#include "model/SenseData.h"
#include "model/VardenConfiguration.h"

class BridgeSimulator;

namespace krvctl {

// Why a board operation failed, in words for the one-line error message, and
// of which kind, so that a script can tell a pulled cable from a refusal.
struct BoardError {
    enum class Kind { Refused, NoAnswer, NotConnected };
    std::string message;
    Kind kind = Kind::Refused;
};

class BoardSession {
public:
    // A session on a backend; with a simulator when the backend is the simulated one.
    BoardSession(std::shared_ptr<HidBackend> backend, std::shared_ptr<BridgeSimulator> simulator);
    ~BoardSession();

    BoardSession(const BoardSession&) = delete;
    BoardSession& operator=(const BoardSession&) = delete;

    // Opens the first bridge the backend lists; nullopt on success.
    std::optional<BoardError> open();
    bool isOpen() const;
    BoardController& controller() { return board; }
    HidBackend& backend() { return *hidBackend; }
    BridgeSimulator* simulator() { return sim.get(); }

    // Records the link's traffic into trace from now on.
    void attachTrace(std::shared_ptr<LinkTrace> trace) { board.attachTrace(std::move(trace)); }

    // Sends one command; an error when the link refuses it.
    std::optional<BoardError> send(const HSSCommand& command);
    // Sends a command already framed as bytes (a console line's); an error when the link refuses it.
    std::optional<BoardError> sendBytes(const std::vector<uint8_t>& bytes);
    // Writes every register of image to its chip; an error when the link refused a write.
    std::optional<BoardError> writeImage(const VardenConfiguration& image);
    // Sends the request command, then reads its answer report; the report's
    // bytes from byte 0 on, or an error when the bridge never flags it ready.
    std::optional<std::vector<uint8_t>> request(const HSSCommand* command, sHSSReceiveTransaction transaction,
                                                BoardError& error);

    // The chip's configuration (registers only, address set) as it reads back now.
    std::optional<VardenRegisters> readConfiguration(uint8_t chip, BoardError& error);
    // The chip's fault block as it reads now.
    std::optional<VardenRegisters> readFaults(uint8_t chip, BoardError& error);
    // One sample of the sense stream (sensing of the source switched on
    // before): the chip's channels in the source's unit, in the order given;
    // a channel the answer leaves out reads 0.
    std::optional<std::vector<float>> readSense(uint8_t chip, const SenseSource& source,
                                                const std::vector<int>& channels, BoardError& error);

private:
    // A failed exchange, told as an unplug when the open bridge has left the bus.
    BoardError failure(std::string message, BoardError::Kind kind);

    std::shared_ptr<HidBackend> hidBackend;
    std::shared_ptr<BridgeSimulator> sim;
    BoardController board;
    HSSCommunicationManager* manager = nullptr;   // the board's link
    int subscription = 0;

    std::mutex mutex;
    std::condition_variable answered;
    uint64_t waitingFor = 0;   // sequence of the request being waited for
    uint64_t nextSequence = 1;
    std::optional<sHSSReceiveTransaction> answer;
};

}  // namespace krvctl
