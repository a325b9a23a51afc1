// A switch or LED register after some of its items were switched: every
// front end (the window's lists, krvctl, Python, the agent) changes the
// state the same way, from what the chip holds, as one whole command.
#pragma once

#include <cstdint>

// current with the items of mask switched on or off; only bits 0-3 count
// (a chip has four channels, and each LED register four LEDs).
constexpr uint8_t switchedState(uint8_t current, uint8_t mask, bool on) {
    return static_cast<uint8_t>((on ? current | mask : current & ~mask) & 0x0F);
}
