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
    std::string action;      // simulate: fault or clear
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

    // agent: the broker, who the agent is to it, and what it may do.
    std::string broker;
    std::string caFile;
    std::string certFile;
    std::string keyFile;
    std::string username;
    std::string passwordFile;
    std::string prefix = "krv610h38";
    std::optional<std::string> simulateBridges;   // --simulate=N: N simulated bridges instead of the attached ones
    std::string simulatedSerials = "SIM";
    std::string senseAtStart;
    std::string files;
    bool allowDfu = false;
};

}  // namespace krvctl
