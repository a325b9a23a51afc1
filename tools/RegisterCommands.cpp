// read and write: one register at a time, through the register console's
// commands, with operands checked more strictly than the console checks them.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "link/CommandSet.h"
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

void readOneRegister(Runner& runner, const Invocation& call) {
    const uint8_t chip = parseChips(call.chip, false).front();
    const std::vector<ConsoleAction> actions = console("READ " + registerOperand(call.name, "register"), chip);
    BoardSession& link = runner.session();
    std::optional<uint8_t> value;
    for (const ConsoleAction& action : actions) {
        if (action.kind == ConsoleAction::Kind::Send) {
            if (auto refused = link.sendBytes(action.bytes)) fail(*refused);
        } else if (action.kind == ConsoleAction::Kind::Print) {
            if (runner.globals().verbose) runner.out() << action.text << '\n';
        } else {
            BoardError error;
            const auto bytes = link.request(nullptr, commands::registerRead(chip), error);
            if (!bytes) fail(error, "register read failed: ");
            sHSSReceiveTransaction trans;
            trans.recData = *bytes;
            value = responses::rawReadValue(trans);
        }
    }
    if (!value) fail({"short answer", BoardError::Kind::NoAnswer}, "register read failed: ");
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02x", static_cast<unsigned>(*value));
    if (runner.globals().json)
        runner.print(json{{"chip", chip}, {"register", call.name}, {"value", *value}, {"hex", hex}});
    else
        runner.out() << hex << '\n';
}

void writeOneRegister(Runner& runner, const Invocation& call) {
    const uint8_t chip = parseChips(call.chip, false).front();
    const std::vector<ConsoleAction> actions =
        console("WRITE " + registerOperand(call.name, "register") + " " + registerOperand(call.value, "value"), chip);
    BoardSession& link = runner.session();
    for (const ConsoleAction& action : actions) {
        if (action.kind == ConsoleAction::Kind::Send) {
            if (auto refused = link.sendBytes(action.bytes)) fail(*refused);
        } else if (action.kind == ConsoleAction::Kind::Print && runner.globals().verbose) {
            runner.out() << action.text << '\n';
        }
    }
}

}  // namespace krvctl
