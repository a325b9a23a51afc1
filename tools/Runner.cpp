#include "tools/Runner.h"

#include <utility>
#include <vector>

#include "link/ChosenHidBackend.h"
#include "link/HidBackend.h"
#include "link/sim/SimulatedHidBackend.h"
#include "link/SystemHid.h"
#include "tools/CommandError.h"
#include "tools/CommandTable.h"

namespace krvctl {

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
        held.str({});
        board(*problem);
    }
    releaseOutput();
}

void Runner::startSimulatedBoardAfresh() {
    openSession.reset();
    simulated.startAfresh();
}

std::shared_ptr<HidBackend> Runner::makeBackend() {
    if (options.simulate) {
        if (!simulated.loaded()) simulated.load(errors);
        return std::make_shared<SimulatedHidBackend>(simulated.bridgeSimulator());
    }
    std::shared_ptr<HidBackend> system = makeSystemHidBackend();
    if (!system) absent("this system has no HID backend; use --simulate");
    if (!options.device.empty()) return ChosenHidBackend::atPath(system, options.device);
    return system;
}

BoardSession& Runner::session() {
    if (borrowedSession) return *borrowedSession;
    if (openSession) return *openSession;
    auto backend = makeBackend();
    auto opened = std::make_unique<BoardSession>(backend, simulated.bridgeSimulator());
    if (options.trace) opened->attachTrace(options.trace);
    if (auto error = opened->open()) {
        if (!options.device.empty() && error->message == "no bridge found")
            absent("no bridge at " + options.device);
        fail(*error);
    }
    openSession = std::move(opened);
    return *openSession;
}

VardenRegisters Runner::configuration(uint8_t chip) {
    BoardError error;
    const auto registers = session().readConfiguration(chip, error);
    if (!registers) fail(error, "chip " + std::to_string(chip) + ": configuration read failed: ");
    return *registers;
}

void Runner::sendOrFail(const HSSCommand& command) {
    if (auto error = session().send(command)) fail(*error);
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
