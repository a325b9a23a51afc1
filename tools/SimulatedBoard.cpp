/*
 * Carries a simulated board from run to run by pairing an in-memory simulator with a state file
 * and a lock. load() and startAfresh() hold the lock before they set up the simulator, and keep()
 * writes the state before it lets the lock go, so that reading, changing and writing are one step
 * to other runs. The dirty flag makes keep() write once per load or fresh start.
 */
#include "tools/SimulatedBoard.h"

#include <filesystem>
#include <ostream>

#include "sim/BridgeSimulator.h"
#include "sim/SimulatorStateFile.h"
#include "tools/CommandError.h"
#include "tools/Handlers.h"
#include "platform/Interrupts.h"
#include "tools/Runner.h"

namespace krvctl {

namespace {

constexpr std::size_t MAX_STATE_FILE_SIZE = 64 * 1024;

// Another local user must not be able to read the state, pre-write it, block
// it or redirect its writes, so it lives only in the session's private folder.
std::filesystem::path simulatorStatePath() { return privateFolder(Kept::ForTheSession) / "simulated-board.state"; }

}  // namespace

void SimulatedBoard::lockState(const std::filesystem::path& path) {
    std::string error;
    lock = StateLock::acquire(path, error);
    if (lock) return;
    // Stopped while another run held the board: ends as an interrupted command does.
    if (interruptRequested())
        throw CommandError{EXIT_SIGNAL_BASE + interruptSignal(), "interrupted while waiting for the simulated board"};
    board("simulated board: cannot lock its state: " + error);
}

void SimulatedBoard::load(std::ostream& err) {
    const std::filesystem::path path = simulatorStatePath();
    lockState(path);
    simulator = std::make_shared<BridgeSimulator>();
    // The fresh state stands when no text is read, which passes without a warning, and when the
    // text does not parse, which is reported.
    BridgeSimulatorState state = freshSimulatorState();
    if (const auto text = readSmallFile(path, MAX_STATE_FILE_SIZE)) {
        const SimulatorStateParse parsed = parseSimulatorState(*text);
        if (parsed.state) {
            state = *parsed.state;
        } else {
            err << "krvctl: simulated board state " << path.string() << " is damaged (" << parsed.error
                << "); starting afresh\n";
        }
    }
    simulator->restoreState(state);
    dirty = true;
}

void SimulatedBoard::startAfresh() {
    // A lock already held is kept; after keep() has let it go, it is taken again.
    if (!lock) lockState(simulatorStatePath());
    simulator = std::make_shared<BridgeSimulator>();
    simulator->restoreState(freshSimulatorState());
    dirty = true;
}

std::optional<std::string> SimulatedBoard::keep() {
    std::optional<std::string> problem;
    if (simulator && lock && dirty) {
        std::string error;
        if (!replacePrivateFile(simulatorStatePath(), serializeSimulatorState(simulator->saveState()), error))
            problem = "simulated board: cannot keep its state: " + error;
        dirty = false;
    }
    // The lock goes even when the write failed, so this run does not hold up the next.
    lock.reset();
    return problem;
}

void resetSimulatedBoard(Runner& runner, const Invocation&) {
    if (!runner.globals().simulate) usage("reset works on the simulated board only (--simulate)");
    runner.startSimulatedBoardAfresh();
}

}  // namespace krvctl
