// Faults raised on a simulated board by the names the fault catalogue gives
// them (or the window's field names), for the test and demo knobs of every
// front end.
#pragma once

#include <cstdint>
#include <string_view>

class BridgeSimulator;

// Sets or clears the fault's bit on the chip; false when no fault has that name.
bool setSimulatedFault(BridgeSimulator& simulator, uint8_t chip, std::string_view name, bool present);
