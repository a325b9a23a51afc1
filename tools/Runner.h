// One run of krvctl: its options, where its results go, the simulated board
// it keeps and the bridge it opens on first use. It runs a command by its row
// in the command table, and each handler works through it.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>

#include "board/BoardSession.h"
#include "tools/Invocation.h"
#include "tools/Output.h"
#include "tools/SimulatedBoard.h"

class HidBackend;

namespace krvctl {

// Runs one command with --json on a bridge opened elsewhere and returns what
// it printed; a front end that keeps a bridge open (a script, the agent)
// gets krvctl's result text, or its CommandError.
std::string runForJson(BoardSession& session, const Invocation& call);

class Runner {
public:
    Runner(GlobalOptions options, std::ostream& output, std::ostream& err, std::istream& in);
    // A run on a bridge opened elsewhere and kept open across runs (a
    // script's board, the agent's): the run neither opens nor closes it.
    Runner(GlobalOptions options, BoardSession& opened, std::ostream& output, std::ostream& err, std::istream& in);
    ~Runner();
    Runner(const Runner&) = delete;
    Runner& operator=(const Runner&) = delete;

    // Runs the command the invocation names with that command's handler.
    void run(const Invocation& call);
    // Writes the simulated board back and lets the next run have it; why it
    // could not be kept, if it could not.
    std::optional<std::string> finish();
    // What the run printed, let out once its board is known to be kept.
    void releaseOutput();

    const GlobalOptions& globals() const { return options; }
    // The results: held back on the simulated board until its state is kept.
    std::ostream& out() { return results; }
    // Questions and warnings, never held back.
    std::ostream& err() { return errors; }
    std::istream& in() { return input; }
    // A result under --json.
    void print(const json& value) { printJson(results, value); }

    // The bridge, opened on first use: the first one found, the one --device
    // names, or the simulated board.
    BoardSession& session();
    // What the session opens: the simulated board, the bridge --device
    // names, or the first one found; list walks it without opening a session.
    BoardTarget target();
    // The chip's registers as they read back now.
    VardenRegisters configuration(uint8_t chip);
    // Fails the command with what the board said, after what was being done.
    void orFail(const std::optional<BoardError>& error, const std::string& doing = {});

    // A stream may run for hours: the board is written back now and the lock
    // let go, so that other runs are not held up, and what follows is printed
    // as it comes. What happens to this run's board from here on (sensing,
    // model time) is not kept. A board that cannot be kept stops the stream
    // before it starts.
    void releaseStateEarly();
    // The session closed and the simulated board started afresh.
    void startSimulatedBoardAfresh();

private:
    GlobalOptions options;
    std::ostream& finalOut;
    // A simulated board's results wait here until its state is kept, so that
    // a run whose changes are lost reports none of them as done.
    std::ostringstream held;
    std::ostream results;   // into held, or straight to finalOut
    std::ostream& errors;
    std::istream& input;

    SimulatedBoard simulated;
    std::unique_ptr<BoardSession> openSession;
    BoardSession* borrowedSession = nullptr;
};

}  // namespace krvctl
