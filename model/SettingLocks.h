// The channel lock as a rule on register values: the settings page disables
// the controls of CHANNEL_LOCK_CONTROLS while a channel of the chip is on, and
// a register write from anywhere else must be refused where the page would
// refuse the change.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Why writing newValue over oldValue to the register at address is refused
// while the switch state is enable, or nullopt when the page would allow it.
// The text names every locked setting that the write would change.
std::optional<std::string> lockedChangeRefusal(uint8_t address, uint8_t oldValue, uint8_t newValue,
                                               uint8_t enable);
