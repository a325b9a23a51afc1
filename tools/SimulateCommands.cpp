// simulate: the simulated board's own knobs from the shell, so that a script
// can raise a fault the way the Python module's and the agent's knobs do.
// What it changes is the board's, kept in the state file with the rest.
#include <string>

#include "sim/BridgeSimulator.h"
#include "sim/SimulatedFaults.h"
#include "tools/ArgumentValues.h"
#include "tools/CommandError.h"
#include "tools/Handlers.h"
#include "tools/Runner.h"

namespace krvctl {

namespace {

const std::string SIMULATE_USAGE = "simulate fault CHIP NAME on|off, or simulate clear CHIP";

}  // namespace

void changeSimulatedBoard(Runner& runner, const Invocation& call) {
    // A bridge opened elsewhere (a script's, the agent's) belongs to no state
    // file; only the board of --simulate is this command's to change.
    if (!runner.globals().simulate) usage("simulate works on the simulated board only (--simulate)");
    const bool fault = call.action == "fault";
    if (!fault && call.action != "clear") usage(SIMULATE_USAGE + "; not \"" + call.action + "\"");
    if (fault ? call.name.empty() || call.value.empty() : !call.name.empty() || !call.value.empty())
        usage(SIMULATE_USAGE);
    const uint8_t chip = parseChips(call.chip, false).front();
    // Checked before the board is touched, so that a typo loads no state.
    const bool present = fault && parseOnOff(call.value);
    const std::shared_ptr<BridgeSimulator> simulator = runner.session().simulator();
    if (!simulator) usage("simulate works on the simulated board only (--simulate)");
    if (!fault) {
        simulator->clearFaults(chip);
        return;
    }
    if (!setSimulatedFault(*simulator, chip, call.name, present))
        usage("unknown fault \"" + call.name + "\" (a name as krvctl faults prints it)");
}

}  // namespace krvctl
