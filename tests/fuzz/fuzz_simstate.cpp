// The simulated board's state file on arbitrary contents. A refused file gives
// no state and says why (krvctl then starts a fresh board); a loaded one,
// written again, loads back identically and writes the same text, and a board
// restored from it keeps it.
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "model/RegisterMap.h"
#include "sim/BridgeSimulator.h"
#include "sim/SimulatorStateFile.h"

namespace {

// What the board keeps as it was restored; the junction temperatures move
// with the model's own time, so they are left out.
bool sameKeptState(const BridgeSimulatorState& a, const BridgeSimulatorState& b) {
    if (a.supplyVolts != b.supplyVolts) return false;
    for (std::size_t i = 0; i < a.chips.size(); ++i) {
        const BridgeSimulatorState::Chip& x = a.chips[i];
        const BridgeSimulatorState::Chip& y = b.chips[i];
        for (const RegisterInfo& info : REGISTER_MAP) {
            if (x.registers.*info.field != y.registers.*info.field) return false;
        }
        if (x.faultBytes != y.faultBytes || x.powerOnResetPending != y.powerOnResetPending ||
            x.loadsOhms != y.loadsOhms)
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const SimulatorStateParse parsed = parseSimulatorState(text);
    if (!parsed.state) {
        FUZZ_CHECK(!parsed.error.empty(), "a refused state file without a reason");
        return 0;
    }
    FUZZ_CHECK(parsed.error.empty(), "a loaded state file with an error");
    const BridgeSimulatorState& state = *parsed.state;

    const std::string saved = serializeSimulatorState(state);
    const SimulatorStateParse again = parseSimulatorState(saved);
    FUZZ_CHECK(again.state.has_value(), "a written state file does not load");
    FUZZ_CHECK(*again.state == state, "a written state file loads back a different board");
    FUZZ_CHECK(serializeSimulatorState(*again.state) == saved, "writing the reloaded state differs");

    BridgeSimulator board;
    board.restoreState(state);
    FUZZ_CHECK(sameKeptState(board.saveState(), state), "a restored board does not keep the state it was given");
    return 0;
}
