// The simulated board's state as a small text file, so that a command-line
// program that starts a fresh simulator on every run still finds the board it
// left. The file is outside input like any other: parsing checks every line
// and every value, and a file that fails gives no state at all.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "sim/BridgeSimulator.h"

inline constexpr std::string_view SIMULATOR_STATE_MAGIC = "krv610h38-simulated-board 1";

// A fresh board: the demo board of prepareDemoBoard(), as the window's
// --simulate shows it.
BridgeSimulatorState freshSimulatorState();

std::string serializeSimulatorState(const BridgeSimulatorState& state);

struct SimulatorStateParse {
    std::optional<BridgeSimulatorState> state;
    std::string error;  // set when state is nullopt: which line and why
};
SimulatorStateParse parseSimulatorState(std::string_view text);
