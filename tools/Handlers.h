// The handlers the command table names, one per command, by the file that
// holds them. A handler reads its arguments from the Invocation, works on
// the Runner's board and prints through it; it fails by throwing a
// CommandError.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/CommandTable.h"
#include "tools/Invocation.h"
#include "tools/Output.h"

struct BoardTarget;
struct SenseSource;

namespace krvctl {

struct FaultEvent;

class Runner;

// BridgeCommands.cpp: the bridges themselves.
// Every bridge the backend lists, as list --json prints them (empty when none).
json bridgeList(const BoardTarget& target);
void listBridges(Runner& runner, const Invocation& call);
void enterFirmwareUpdate(Runner& runner, const Invocation& call);

// SettingCommands.cpp: a chip's settings, as the settings page shows them.
void showStatus(Runner& runner, const Invocation& call);
void showSetting(Runner& runner, const Invocation& call);
void changeSetting(Runner& runner, const Invocation& call);
// Every setting with the values it takes, and which are locked while a channel is on.
std::string settingsHelp();
// The example, then every setting with the values it takes: get's and set's help.
std::string exampleAndSettingsFooter(const Command& command);

// SwitchCommands.cpp: channels and LEDs.
void switchChannels(Runner& runner, const Invocation& call);
void switchLeds(Runner& runner, const Invocation& call);

// RegisterCommands.cpp: single registers, through the register console's grammar.
void readOneRegister(Runner& runner, const Invocation& call);
void writeOneRegister(Runner& runner, const Invocation& call);

// MapCommand.cpp: every register down to its bit fields, as the window's register map.
void showRegisterMap(Runner& runner, const Invocation& call);

// FaultCommands.cpp
void showFaults(Runner& runner, const Invocation& call);
// One rise or recovery as faults --watch --json prints it.
json faultEventJson(const FaultEvent& event);

// SenseCommands.cpp
// What a sense command line asks for, checked as sense checks it.
struct SenseRequest {
    uint8_t chip = 0;
    const SenseSource* source = nullptr;
    std::vector<int> channels;
    std::chrono::milliseconds interval{0};
    std::optional<long long> count;   // none: until stopped
};
SenseRequest senseRequest(const Invocation& call);
void streamSense(Runner& runner, const Invocation& call);

// ConfigurationCommands.cpp: the window's configuration files.
void saveConfiguration(Runner& runner, const Invocation& call);
void loadConfiguration(Runner& runner, const Invocation& call);

// agent/AgentCommand.cpp
void runAgent(Runner& runner, const Invocation& call);
// The topics, the request format and the rules for files: agent's help.
std::string agentFooter(const Command& command);

// SimulatedBoard.cpp
void resetSimulatedBoard(Runner& runner, const Invocation& call);

// SimulateCommands.cpp: a fault raised or cleared on the simulated board.
void changeSimulatedBoard(Runner& runner, const Invocation& call);

// BatchCommand.cpp
// A batch line's words, quoted as in a POSIX shell, nothing expanded.
std::vector<std::string> splitBatchLine(std::string_view line);
// One line of a batch as the command it asks for, checked as batch checks it;
// none for a blank or comment line.
std::optional<Invocation> parseBatchLine(std::string_view line);
void runBatch(Runner& runner, const Invocation& call);
// How a batch file is written, with an example: batch's help.
std::string batchFooter(const Command& command);

}  // namespace krvctl
