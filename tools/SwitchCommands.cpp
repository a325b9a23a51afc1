// switch and led: the switch state and the LEDs, each changed as a whole
// from what the chip holds now, as the window's buttons do it.
#include <ostream>
#include <vector>

#include "model/TextFormat.h"
#include "tools/ArgumentValues.h"
#include "tools/Handlers.h"
#include "tools/Runner.h"

namespace krvctl {

void switchChannels(Runner& runner, const Invocation& call) {
    const std::vector<uint8_t> chips = parseChips(call.chip, true);
    const uint8_t mask = parseItems(call.name, 4, "channels");
    const bool on = parseOnOff(call.value);
    for (const uint8_t chip : chips) {
        uint8_t enable = 0;
        runner.orFail(runner.session().switchChannels(chip, mask, on, &enable));
        if (runner.globals().verbose)
            runner.out() << "chip " << int(chip) << ": switch state 0b" << toBinary8(enable) << '\n';
    }
}

void switchLeds(Runner& runner, const Invocation& call) {
    const std::vector<uint8_t> chips = parseChips(call.chip, true);
    const uint8_t mask = parseItems(call.name, 8, "LEDs");
    const bool on = parseOnOff(call.value);
    for (const uint8_t chip : chips)
        runner.orFail(runner.session().switchLeds(chip, mask, on));
}

}  // namespace krvctl
