// switch and led: the switch state and the LEDs, each changed as a whole
// from what the chip holds now, as the window's buttons do it.
#include <ostream>
#include <vector>

#include "link/CommandSet.h"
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
        const VardenRegisters image = runner.configuration(chip);
        // The whole switch state in one command, bits 4-7 clear, as the window sends it.
        const uint8_t enable = static_cast<uint8_t>((on ? image.enable | mask : image.enable & ~mask) & 0x0F);
        runner.sendOrFail(commands::setEnable(chip, enable));
        if (runner.globals().verbose)
            runner.out() << "chip " << int(chip) << ": switch state 0b" << toBinary8(enable) << '\n';
    }
}

void switchLeds(Runner& runner, const Invocation& call) {
    const std::vector<uint8_t> chips = parseChips(call.chip, true);
    const uint8_t mask = parseItems(call.name, 8, "LEDs");
    const bool on = parseOnOff(call.value);
    const auto low = static_cast<uint8_t>(mask & 0x0F);
    const auto high = static_cast<uint8_t>(mask >> 4);
    for (const uint8_t chip : chips) {
        const VardenRegisters image = runner.configuration(chip);
        const uint8_t led1 = static_cast<uint8_t>((on ? image.led1 | low : image.led1 & ~low) & 0x0F);
        const uint8_t led2 = static_cast<uint8_t>((on ? image.led2 | high : image.led2 & ~high) & 0x0F);
        runner.sendOrFail(commands::setLed(chip, led1, led2));
    }
}

}  // namespace krvctl
