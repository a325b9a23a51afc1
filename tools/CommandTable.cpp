/*
 * Describes krvctl's commands as data and declares them to CLI11, for the command line and for
 * batch lines alike. The table is built once, on first use, and serves both findCommand() and
 * addCommands(). Arguments name their destination by a pointer to a member of Invocation, so
 * parsing writes straight into the Invocation handed to addCommands(). That object must therefore
 * outlive the parse. What a value means is not checked here beyond its type; the table only says
 * which words a command takes and where they go.
 */
#include "tools/CommandTable.h"

#include <CLI/CLI.hpp>

#include <utility>

#include "tools/Handlers.h"

namespace krvctl {

// CLI11 takes a name without leading dashes as a positional argument, so name must not start with
// one. These are required; a positional that may be left out is written as a plain Argument with
// false in the fourth place, as chipOrBothByDefault() does.
Argument positional(std::string name, std::string Invocation::*target, std::string help) {
    return Argument{std::move(name), std::move(help), target, true, false};
}

// The target may be of any type ArgumentTarget holds, and declare() picks the CLI11 call that fits
// it. A target of optional string lets a handler tell an option that was not given from one that
// was.
Argument option(std::string name, ArgumentTarget target, std::string help, bool required) {
    return Argument{std::move(name), std::move(help), target, required, false};
}

// Takes no value and is not required: leaving the flag out leaves the member as the Invocation
// started.
Argument flag(std::string name, bool Invocation::*target, std::string help) {
    return Argument{std::move(name), std::move(help), target, false, false};
}

// The last field makes addCommands() skip the flag for batch lines, and checkBatchCommand() refuse
// it there by name.
Argument commandLineOnlyFlag(std::string name, bool Invocation::*target, std::string help) {
    return Argument{std::move(name), std::move(help), target, false, true};
}

// Has the same signature as batchFooter(), so a table row can name either as the maker of its help
// footer.
std::string exampleFooter(const Command& command) { return "Example:\n  " + command.example; }

namespace {

constexpr bool REQUIRED = true;

// This and oneChip() fill the same member and differ only in their help text. Parsing accepts any
// word for either, so a wrong chip is not caught at this stage.
Argument chipOrBoth() { return positional("CHIP", &Invocation::chip, "2, 5 or both"); }
Argument oneChip() { return positional("CHIP", &Invocation::chip, "2 or 5"); }
// When the word is missing, call.chip keeps its initial value, and it is up to the handler to take
// that as both chips.
Argument chipOrBothByDefault() {
    return Argument{"CHIP", "2, 5 or both (without it, both)", &Invocation::chip, false, false};
}

// Each row gives name, help, example, arguments, handler, reach and footer, in that order. Rows
// appear in the help in table order, and positionals are filled in the order they are listed, so
// moving one changes the command's syntax. Optional positionals belong after the required ones, as
// NAME and STATE do in simulate: "simulate clear 2" then parses with both left out.
std::vector<Command> makeTable() {
    using I = Invocation;
    const Reach anywhere = Reach::EVERYWHERE;
    // Marks commands that a batch line may not hold: addCommands() leaves them out there, and
    // checkBatchCommand() says why.
    const Reach alone = Reach::COMMAND_LINE_ONLY;
    // Members of Invocation are shared between commands: name carries a setting, a channel list,
    // an LED list, a register, a file or a fault name, depending on the row. Only one command is
    // parsed into an Invocation, so they do not collide, but within one row each argument needs a
    // member of its own.
    return {
        {"list", "List every bridge found, or say why one cannot be opened.", "krvctl list",
         {},
         listBridges, alone, exampleFooter},
        {"status", "Switch state, LEDs and every setting of a chip, in words.", "krvctl --simulate status 2 --json",
         {chipOrBoth()},
         showStatus, anywhere, exampleFooter},
        {"get", "Show one setting.", "krvctl --simulate get 2 current-limit-ch12",
         {chipOrBoth(), positional("SETTING", &I::name, "setting name (see below)")},
         showSetting, anywhere, exampleAndSettingsFooter},
        {"set", "Change one setting (one register write, as the settings page does).",
         "krvctl --simulate set 2 current-limit-ch12 1.2A",
         {chipOrBoth(), positional("SETTING", &I::name, "setting name (see below)"),
          positional("VALUE", &I::value, "value as the settings page shows it")},
         changeSetting, anywhere, exampleAndSettingsFooter},
        {"switch", "Switch channels on or off.", "krvctl --simulate switch 2 1,2 on",
         {chipOrBoth(), positional("CHANNELS", &I::name, "1, 1,3, 1-4 or all"),
          positional("STATE", &I::value, "on or off")},
         switchChannels, anywhere, exampleFooter},
        {"led", "Switch LEDs on or off.", "krvctl --simulate led 5 1-8 on",
         {chipOrBoth(), positional("LEDS", &I::name, "1 to 8: 1, 1,3, 5-8 or all"),
          positional("STATE", &I::value, "on or off")},
         switchLeds, anywhere, exampleFooter},
        {"read", "Read one register (one or two hex digits, with or without 0x).", "krvctl --simulate read 2 0x2e",
         {oneChip(), positional("REG", &I::name, "register address in hex")},
         readOneRegister, anywhere, exampleFooter},
        {"write", "Write one register (address and value one or two hex digits each, with or without 0x).",
         "krvctl --simulate write 2 21 05",
         {oneChip(), positional("REG", &I::name, "register address in hex"),
          positional("VALUE", &I::value, "value in hex")},
         writeOneRegister, anywhere, exampleFooter},
        {"map",
         "Every register with its value, access, reset value and bit fields, as the window's register map "
         "copies it; the configuration and the fault block are read from the board first.",
         "krvctl --simulate map 2",
         {chipOrBothByDefault()},
         showRegisterMap, anywhere, exampleFooter},
        {"faults",
         "Active faults by name and description; --watch prints each rise and recovery as it happens, "
         "until interrupted.",
         "krvctl --simulate faults 2 --json",
         {chipOrBoth(), commandLineOnlyFlag("--watch", &I::watch, "follow the faults every 500 ms until Ctrl-C")},
         showFaults, anywhere, exampleFooter},
        {"sense", "Sense data as CSV: time, seconds since start, one column per channel.",
         "krvctl --simulate sense 2 --source current --channels 1,2 --count 20 --output load.csv",
         {oneChip(), option("--source", &I::source, "current, temperature or voltage", REQUIRED),
          option("--channels", &I::channels, "1, 1,3, 1-4 or all", REQUIRED),
          option("--interval", &I::interval, "milliseconds between samples (default 300)"),
          option("--count", &I::count, "number of rows, 1 or more; without it, until Ctrl-C"),
          option("--output", &I::output, "CSV file instead of standard output"),
          flag("--metadata", &I::metadata,
               "begin the CSV with # lines: program, bridge, chip, source and start time")},
         streamSense, alone, exampleFooter},
        {"save", "Save both chips' configuration to a file (the window's format).", "krvctl --simulate save board.txt",
         {positional("FILE", &I::name, "configuration file")},
         saveConfiguration, anywhere, exampleFooter},
        {"load", "Load a configuration file into both chips (refused while a channel is on).",
         "krvctl --simulate load board.txt",
         {positional("FILE", &I::name, "configuration file")},
         loadConfiguration, anywhere, exampleFooter},
        {"dfu", "Put the bridge into firmware-update mode.", "krvctl dfu --yes",
         {flag("--yes", &I::yes, "do not ask for confirmation")},
         enterFirmwareUpdate, anywhere, exampleFooter},
        {"agent",
         "Serve every attached bridge (or N simulated ones) on an MQTT broker until interrupted: status, "
         "faults and sense data published per bridge serial, requests answered as krvctl would.",
         "krvctl agent --broker mqtt://localhost:1883 --simulate=2",
         {option("--broker", &I::broker, "mqtt://HOST:PORT or mqtts://HOST:PORT", REQUIRED),
          option("--cafile", &I::caFile, "certificate authorities to check an mqtts:// broker against"),
          option("--certfile", &I::certFile, "client certificate for mqtts://"),
          option("--keyfile", &I::keyFile, "the client certificate's private key"),
          option("--username", &I::username, "user name at the broker"),
          option("--password-file", &I::passwordFile, "file whose first line is the password"),
          option("--prefix", &I::prefix, "first level of every topic (default krv610h38)"),
          option("--simulate", &I::simulateBridges, "serve N simulated bridges instead of the attached ones"),
          option("--simulated-serials", &I::simulatedSerials,
                 "serial numbers of the simulated bridges: TEXT-0001, TEXT-0002, ... (default SIM)"),
          option("--sense", &I::senseAtStart, "sense from the start, as CHIP:SOURCE:CHANNELS[:INTERVAL_MS]"),
          option("--files", &I::files, "the only folder file names in requests may name (default: a folder "
                                       "of the agent's own under the user's state folder)"),
          flag("--allow-dfu", &I::allowDfu, "let requests put a bridge into firmware-update mode")},
         runAgent, alone, agentFooter},
        {"reset", "Start the simulated board afresh (with --simulate).", "krvctl --simulate reset",
         {},
         resetSimulatedBoard, alone, exampleFooter},
        {"simulate",
         "Raise or clear a fault of the simulated board (with --simulate), by the name faults prints; "
         "clear takes every fault of the chip away, the power-on reset included.",
         "krvctl --simulate simulate fault 2 \"SPI Watchdog Fault\" on",
         {positional("ACTION", &I::action, "fault or clear"), oneChip(),
          Argument{"NAME", "fault name, for fault", &I::name, false, false},
          Argument{"STATE", "on or off, for fault", &I::value, false, false}},
         changeSimulatedBoard, anywhere, exampleFooter},
        {"batch",
         "Run one command per line of FILE (- for standard input) on one open bridge, stopping at the first "
         "failure; # starts a comment.",
         "krvctl --simulate batch steps.txt",
         {positional("FILE", &I::name, "command file, or -")},
         runBatch, alone, batchFooter},
    };
}

// Declares one argument as CLI11 wants it for the type of its target.
void declare(CLI::App& sub, const Argument& argument, Invocation& call) {
    CLI::Option* declared = nullptr;
    // get_if yields null unless the variant holds that type, so exactly one branch runs. What it
    // finds is a pointer to a pointer to member, hence call.*(*text).
    if (const auto text = std::get_if<std::string Invocation::*>(&argument.target)) {
        // CLI11 keeps a reference to the member and fills it during the parse, not here.
        declared = sub.add_option(argument.name, call.*(*text), argument.help);
    } else if (const auto number = std::get_if<int Invocation::*>(&argument.target)) {
        // CLI11 converts the text itself, so "--count abc" is a parse error and the handler does
        // not see it.
        declared = sub.add_option(argument.name, call.*(*number), argument.help);
    } else if (const auto set = std::get_if<bool Invocation::*>(&argument.target)) {
        declared = sub.add_flag(argument.name, call.*(*set), argument.help);
    } else {
        // std::get throws on any other type, so a type added to ArgumentTarget needs a branch of
        // its own above.
        const auto given = std::get<std::optional<std::string> Invocation::*>(argument.target);
        // The function runs only when the option was given; otherwise the optional is left
        // untouched. It runs during the parse, after declare() has returned, so the local given is
        // captured by value, while call is captured by reference and must still exist then.
        declared = sub.add_option_function<std::string>(
            argument.name, [&call, given](const std::string& text) { call.*given = text; }, argument.help);
    }
    if (argument.required) declared->required();
}

}  // namespace

// A local static is built on the first call, safely even when threads race for it, and is not
// changed afterwards. Pointers and references into the table therefore stay valid until the
// program ends.
const std::vector<Command>& commandTable() {
    static const std::vector<Command> table = makeTable();
    return table;
}

// The match is exact and case-sensitive: "Status" is not found. Null means no such command, which
// a caller must test before use; checkBatchCommand() makes it a usage error. Commands a batch
// cannot run are found too, so that they can be refused by name instead of called unknown.
const Command* findCommand(std::string_view name) {
    for (const Command& command : commandTable()) {
        if (command.name == name) return &command;
    }
    return nullptr;
}

// Only declares; nothing is written to call until app.parse() runs. parseBatchLine() uses a new
// app and a new Invocation for each line, so no value carries over from one line to the next.
void addCommands(CLI::App& app, Invocation& call, bool inBatch) {
    for (const Command& command : commandTable()) {
        // To the parser of a batch line such a command does not exist. Its own error would not say
        // why, so parseBatchLine() calls checkBatchCommand() before parsing.
        if (inBatch && command.reach == Reach::COMMAND_LINE_ONLY) continue;
        CLI::App* sub = app.add_subcommand(command.name, command.help);
        // The row is passed to its own footer function, which puts the row's example into the
        // text.
        sub->footer(command.footer(command));
        // CLI11 calls this once the subcommand has been parsed, and it is what records which
        // command was chosen. The name is captured by value, whereas call is the caller's object.
        sub->callback([&call, name = command.name] { call.command = name; });
        for (const Argument& argument : command.arguments) {
            // In a batch, "faults 2" still works while "--watch" is left undeclared.
            if (inBatch && argument.commandLineOnly) continue;
            declare(*sub, argument, call);
        }
    }
    // Without this, a line that names no command would parse without error and leave call.command
    // unset.
    app.require_subcommand(1);
}

}  // namespace krvctl
