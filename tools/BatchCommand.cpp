// batch: a file of commands, one a line, run on one open bridge and stopped
// at the first failure; how a line is split into words, and which commands
// a line may hold.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "config/ConfigurationFile.h"
#include "tools/CommandError.h"
#include "tools/CommandTable.h"
#include "tools/Handlers.h"
#include "platform/Interrupts.h"
#include "tools/Runner.h"

namespace krvctl {

namespace {

constexpr std::size_t MAX_BATCH_FILE_SIZE = 1024 * 1024;

// Splits a batch line into words as a POSIX shell quotes them, so that a
// line reads as the command would in a script, but expands nothing (no
// variables, no wildcards): blanks separate words; single quotes keep
// everything up to the next one; double quotes keep everything, except that
// a backslash before " \ $ or ` stands for that character alone; outside
// quotes a backslash keeps the next character; # starts a comment only at
// the start of a word. The carriage return of a line written on Windows is
// a blank.
}  // namespace

std::vector<std::string> splitBatchLine(std::string_view line) {
    constexpr std::string_view ESCAPED_IN_DOUBLE_QUOTES = "\"\\$`";
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            if (inWord) words.push_back(std::move(word));
            word.clear();
            inWord = false;
            continue;
        }
        if (c == '#' && !inWord) break;
        inWord = true;
        if (c == '\\') {
            if (i + 1 == line.size() || (i + 2 == line.size() && line[i + 1] == '\r'))
                usage("a backslash ends the line (a line cannot go on to the next; \\\\ is a backslash)");
            word += line[++i];
        } else if (c == '\'') {
            const std::size_t close = line.find('\'', i + 1);
            if (close == std::string_view::npos)
                usage("the single quote at column " + std::to_string(i + 1) + " is not closed");
            word.append(line.substr(i + 1, close - i - 1));
            i = close;
        } else if (c == '"') {
            const std::size_t open = i;
            for (++i; i < line.size() && line[i] != '"'; ++i) {
                if (line[i] == '\\' && i + 1 < line.size() &&
                    ESCAPED_IN_DOUBLE_QUOTES.find(line[i + 1]) != std::string_view::npos)
                    ++i;
                word += line[i];
            }
            if (i == line.size())
                usage("the double quote at column " + std::to_string(open + 1) +
                      " is not closed (inside double quotes a \" is written \\\")");
        } else {
            word += c;
        }
    }
    if (inWord) words.push_back(std::move(word));
    return words;
}

namespace {

// How a batch file is written; the command's example follows it.
const std::string BATCH_FILE_HELP =
    "Each line is one command as it would follow \"krvctl\" in a shell script, without krvctl's own\n"
    "options (those go before \"batch\"). Its words are quoted as in a POSIX shell; nothing is expanded:\n"
    "  'single quotes' keep every character up to the next single quote;\n"
    "  \"double quotes\" keep every character, except that \\\" \\\\ \\$ \\` stand for \" \\ $ `;\n"
    "  outside quotes a backslash keeps the next character, a blank or a quote too;\n"
    "  # starts a comment at the start of a word; blank lines are skipped.\n"
    "An unclosed quote, or a backslash that ends a line, is a usage error that names the line.\n"
    "Not available inside a batch: list, sense, reset, batch and faults --watch (run each as a\n"
    "command of its own); dfu only with --yes. Interrupted (SIGINT or SIGTERM), a batch runs no\n"
    "further line, says where it stopped and exits 130 or 143.\n\n"
    "Example, steps.txt:\n"
    "  # a gentler inrush on both chips, then channel 1 on\n"
    "  set 2 inrush-limit 'Current limit 0.5x level during \"duration\"'\n"
    "  set 5 inrush-limit \"Current limit 0.5x level during \\\"duration\\\"\"\n"
    "  switch 2 1 on\n"
    "run as:\n"
    "  ";

// A batch line's first word, checked before the line is parsed, so that a
// mistake is named instead of reported as a missing command.
void checkBatchCommand(const std::vector<std::string>& words) {
    const std::string& first = words.front();
    if (first.rfind('-', 0) == 0)
        usage("a line starts with a command, not \"" + first + "\" (krvctl's own options go before \"batch\")");
    const Command* command = findCommand(first);
    if (!command) usage("unknown command \"" + first + "\"");
    // Each of these wants the run to itself: a stream, the whole board, the bridges or another batch.
    if (command->reach == Reach::COMMAND_LINE_ONLY)
        usage(first + " is not available inside a batch; run it as a command of its own");
    for (const Argument& argument : command->arguments) {
        if (argument.commandLineOnly && std::find(words.begin(), words.end(), argument.name) != words.end())
            usage(first + " " + argument.name + " is not available inside a batch; run it as a command of its own");
    }
}

}  // namespace

std::optional<Invocation> parseBatchLine(std::string_view line) {
    std::vector<std::string> words = splitBatchLine(line);
    if (words.empty()) return std::nullopt;
    Invocation step;
    step.inBatch = true;
    CLI::App app{"krvctl batch line"};
    addCommands(app, step, true);
    checkBatchCommand(words);
    const std::string command = words.front();
    std::reverse(words.begin(), words.end());  // CLI11 takes them last first, and uses them up
    try {
        app.parse(words);
    } catch (const CLI::CallForHelp&) {
        usage("--help is not available inside a batch; run krvctl " + command + " --help");
    } catch (const CLI::ParseError& e) {
        usage(e.what());
    }
    return step;
}

std::string batchFooter(const Command& command) { return BATCH_FILE_HELP + command.example; }

void runBatch(Runner& runner, const Invocation& call) {
    std::string text;
    if (call.name == "-") {
        std::ostringstream all;
        all << runner.in().rdbuf();
        text = all.str();
    } else {
        const ReadResult file = readConfigurationFile(call.name);  // regular files only, size-limited
        if (!file.contents) fileFailure(call.name + ": " + file.error);
        text = *file.contents;
    }
    if (text.size() > MAX_BATCH_FILE_SIZE) usage("batch file too large");

    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(std::move(line));
    const int last = static_cast<int>(lines.size());

    // A script that is stopped must not look as if it ran: the lines left are said.
    const auto interrupted = [&](int number) {
        const std::string notRun = number == last ? "line " + std::to_string(last) + " not run"
                                                  : "lines " + std::to_string(number) + " to " +
                                                        std::to_string(last) + " not run";
        return CommandError{EXIT_SIGNAL_BASE + interruptSignal(),
                            "interrupted at line " + std::to_string(number) + "; " + notRun};
    };
    for (int number = 1; number <= last; ++number) {
        try {
            if (splitBatchLine(lines[number - 1]).empty()) continue;
            if (interruptRequested()) throw interrupted(number);
            const std::optional<Invocation> step = parseBatchLine(lines[number - 1]);
            runner.run(*step);
        } catch (const CommandError& e) {
            // A line cut short by the interrupt (a wait it ended) did not run either.
            if (interruptRequested()) throw interrupted(number);
            throw CommandError{e.code, "line " + std::to_string(number) + ": " + e.message, e.kind};
        }
    }
}

}  // namespace krvctl
