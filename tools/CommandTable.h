// krvctl's commands as one table: a row names a command, says what it does,
// shows an example, declares its arguments and names its handler. The
// program's command line, every batch line, --help (and so the man page made
// from it) and the dispatch are all made from the table, so a new command is
// one row and one handler.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tools/Invocation.h"

namespace CLI {
class App;
}

namespace krvctl {

class Runner;

// Where an argument lands in the Invocation, which also says how it is
// declared: text or a number is an option or a positional, a bool is a
// flag, and an optional text is an option kept as given, for the handler to
// check (so that a bad value gets the handler's own message).
using ArgumentTarget = std::variant<std::string Invocation::*, int Invocation::*, bool Invocation::*,
                                    std::optional<std::string> Invocation::*>;

// One argument of a command: a positional when its name is in capitals, an
// option or a flag when it starts with --.
struct Argument {
    std::string name;
    std::string help;
    ArgumentTarget target;
    bool required;
    bool commandLineOnly;   // not offered on a batch line
};

// A required positional, e.g. CHIP.
Argument positional(std::string name, std::string Invocation::*target, std::string help);
// An option with a value; required options are marked so in --help.
Argument option(std::string name, ArgumentTarget target, std::string help, bool required = false);
Argument flag(std::string name, bool Invocation::*target, std::string help);
// A flag a batch line cannot take, e.g. faults --watch.
Argument commandLineOnlyFlag(std::string name, bool Invocation::*target, std::string help);

using Handler = void (*)(Runner& runner, const Invocation& call);

// Where a command may run. Some want the run to themselves: a stream, the
// whole board, the bridges or another batch.
enum class Reach { EVERYWHERE, COMMAND_LINE_ONLY };

struct Command;
// The text below a command's arguments in its --help.
using HelpFooter = std::string (*)(const Command& command);

struct Command {
    std::string name;
    std::string help;
    std::string example;
    std::vector<Argument> arguments;
    Handler handler;
    Reach reach;
    HelpFooter footer;
};

// "Example:" and the row's example: the footer of most commands.
std::string exampleFooter(const Command& command);

// Every command, in the order --help lists them.
const std::vector<Command>& commandTable();
// The row of the command of that exact name; nullptr when there is none.
const Command* findCommand(std::string_view name);

// Declares the table's commands as subcommands of app whose arguments fill
// call; a batch line's app gets only what a batch may run.
void addCommands(CLI::App& app, Invocation& call, bool inBatch);

}  // namespace krvctl
