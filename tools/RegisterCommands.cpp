// read and write: one register at a time, through the register console's
// commands, with operands checked more strictly than the console checks them.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "link/RegisterConsole.h"
#include "tools/ArgumentValues.h"
#include "tools/CommandError.h"
#include "tools/Handlers.h"
#include "tools/Runner.h"

namespace krvctl {

namespace {

// The console's grammar and refusals: a line it answers with text only is refused.
std::vector<ConsoleAction> console(const std::string& line, uint8_t chip) {
    std::vector<ConsoleAction> actions = runConsoleCommand(line, chip);
    const bool sends = std::any_of(actions.begin(), actions.end(),
                                   [](const ConsoleAction& a) { return a.kind != ConsoleAction::Kind::Print; });
    if (!sends) usage(actions.empty() ? "refused" : actions.front().text);
    return actions;
}

}  // namespace

namespace {

// A register operand as the console has taken it: one or two hex digits.
uint8_t hexOperand(const std::string& text) {
    return static_cast<uint8_t>(std::stoul(text, nullptr, 16));
}

// The console's lines about the command, under --verbose.
void printConsoleLines(Runner& runner, const std::vector<ConsoleAction>& actions) {
    if (!runner.globals().verbose) return;
    for (const ConsoleAction& action : actions)
        if (action.kind == ConsoleAction::Kind::Print) runner.out() << action.text << '\n';
}

}  // namespace

void readOneRegister(Runner& runner, const Invocation& call) {
    const uint8_t chip = parseChips(call.chip, false).front();
    const std::string reg = registerOperand(call.name, "register");
    const std::vector<ConsoleAction> actions = console("READ " + reg, chip);
    BoardError error;
    const std::optional<uint8_t> value = runner.session().readRegister(chip, hexOperand(reg), error);
    printConsoleLines(runner, actions);
    if (!value) fail(error, "register read failed: ");
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02x", static_cast<unsigned>(*value));
    if (runner.globals().json)
        runner.print(json{{"chip", chip}, {"register", call.name}, {"value", *value}, {"hex", hex}});
    else
        runner.out() << hex << '\n';
}

void writeOneRegister(Runner& runner, const Invocation& call) {
    const uint8_t chip = parseChips(call.chip, false).front();
    const std::string reg = registerOperand(call.name, "register");
    const std::string value = registerOperand(call.value, "value");
    const std::vector<ConsoleAction> actions = console("WRITE " + reg + " " + value, chip);
    runner.orFail(runner.session().writeRegister(chip, hexOperand(reg), hexOperand(value)),
                  "chip " + std::to_string(chip) + ": ");
    printConsoleLines(runner, actions);
}

}  // namespace krvctl
