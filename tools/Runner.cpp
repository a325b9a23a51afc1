/*
 * Takes one invocation to its handler and settles when its output and the simulated board's state
 * become final. Under simulate, results gather in a buffer; finish() closes the session and writes
 * the state, and releaseOutput() then passes the buffer on. A long stream does the same early
 * through releaseStateEarly(). Handlers reach the board through session(), which opens a bridge on
 * its first call unless the run was lent one.
 */
#include "tools/Runner.h"

#include <utility>
#include <vector>

#include "board/BoardOpening.h"
#include "tools/CommandError.h"
#include "tools/CommandTable.h"

namespace krvctl {

// The parameter has been moved from by the time results is built, so this->options is the one to
// ask; held is declared before results, so its buffer already exists.
Runner::Runner(GlobalOptions options, std::ostream& output, std::ostream& err, std::istream& in)
    : options(std::move(options)), finalOut(output),
      results(this->options.simulate ? held.rdbuf() : output.rdbuf()), errors(err), input(in) {}

Runner::Runner(GlobalOptions options, BoardSession& opened, std::ostream& output, std::ostream& err,
               std::istream& in)
    : Runner(std::move(options), output, err, in) {
    // Its board is no state file's: nothing to hold back or write back.
    this->options.simulate = false;
    results.rdbuf(output.rdbuf());
    borrowedSession = &opened;
}

Runner::~Runner() { finish(); }

void Runner::run(const Invocation& call) {
    const Command* command = findCommand(call.command);
    if (!command) usage("unknown command " + call.command);
    command->handler(*this, call);
}

std::optional<std::string> Runner::finish() {
    // The session closes before keep() saves the simulator. The destructor calls this again after
    // an explicit call, which writes nothing twice, since keep() clears its dirty mark.
    openSession.reset();
    return simulated.keep();
}

void Runner::releaseOutput() {
    finalOut << held.str();
    held.str({});
    results.rdbuf(finalOut.rdbuf());
}

void Runner::releaseStateEarly() {
    if (!simulated.loaded() || !simulated.locked()) return;
    if (const std::optional<std::string> problem = simulated.keep()) {
        // These results tell of changes that were not kept, so they are dropped before the command
        // fails.
        held.str({});
        board(*problem);
    }
    releaseOutput();
}

void Runner::startSimulatedBoardAfresh() {
    openSession.reset();
    simulated.startAfresh();
}

BoardTarget Runner::target() {
    if (options.simulate) {
        if (!simulated.loaded()) simulated.load(errors);
        BoardTarget kept = BoardTarget::simulated(1);
        kept.keptBoard = simulated.bridgeSimulator();
        return kept;
    }
    if (!options.device.empty()) return BoardTarget::atNode(options.device);
    return BoardTarget::firstAttached();
}

BoardSession& Runner::session() {
    if (borrowedSession) return *borrowedSession;
    if (openSession) return *openSession;
    auto opened = openBoardSession(target(), options.trace);
    if (const OpenError* error = std::get_if<OpenError>(&opened)) absent(error->message);
    openSession = std::move(std::get<std::unique_ptr<BoardSession>>(opened));
    return *openSession;
}

VardenRegisters Runner::configuration(uint8_t chip) {
    BoardError error;
    const auto registers = session().readConfiguration(chip, error);
    if (!registers) fail(error, "chip " + std::to_string(chip) + ": configuration read failed: ");
    return *registers;
}

void Runner::orFail(const std::optional<BoardError>& error, const std::string& doing) {
    if (error) fail(*error, doing);
}

std::string runForJson(BoardSession& session, const Invocation& call) {
    std::ostringstream out;
    std::ostringstream err;
    std::istringstream in;
    GlobalOptions options;
    options.json = true;
    Runner runner(options, session, out, err, in);
    runner.run(call);
    return out.str();
}

}  // namespace krvctl
