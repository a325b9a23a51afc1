// What a command line asks krvctl to do: the program's own options, and one
// command with its arguments as the command table has CLI11 fill them in.
#pragma once

#include <memory>
#include <optional>
#include <string>

class LinkTrace;

namespace krvctl {

// The window's sense poller runs at this period; the command line keeps it.
constexpr int DEFAULT_SENSE_INTERVAL_MS = 300;

// The options that go before the command, for the whole run.
struct GlobalOptions {
    bool simulate = false;
    std::string device;
    bool json = false;
    bool verbose = false;
    std::string traceFile;
    std::shared_ptr<LinkTrace> trace;   // the link's traffic, written to traceFile; null without --trace
};

// What one parsed command line, or one batch line, asks for.
struct Invocation {
    std::string command;
    bool inBatch = false;    // a line of a batch, where nobody can be asked anything
    std::string chip;
    std::string name;        // setting, channels, leds, register, file
    std::string value;       // setting value, on/off, register value
    bool watch = false;
    bool yes = false;
    std::string source;
    std::string channels;
    int interval = DEFAULT_SENSE_INTERVAL_MS;
    std::optional<std::string> count;   // as given, checked by sense; none without --count
    std::string output;
    bool metadata = false;   // sense: the CSV begins with "# key: value" lines
};

}  // namespace krvctl
