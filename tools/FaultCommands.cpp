// faults: the chips' active faults by name, through the fault catalogue in
// model/; with --watch, each rise and recovery as the window's log shows it.
#include <array>
#include <chrono>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "board/FaultWatch.h"
#include "model/FaultCatalogue.h"
#include "model/SenseCsv.h"
#include "tools/ArgumentValues.h"
#include "tools/CommandError.h"
#include "tools/Handlers.h"
#include "platform/Interrupts.h"
#include "tools/Runner.h"

namespace krvctl {

namespace {


// Polls the chip once and drops the events that come back; watch.active() is read only afterwards,
// so the list rests on a fresh read. The code after fail() relies on it not returning.
json activeFaults(Runner& runner, FaultWatch& watch, uint8_t chip) {
    BoardError error;
    if (!watch.poll(runner.session(), chip, error)) fail(error, "chip " + std::to_string(chip) + ": fault read failed: ");
    json list = json::array();
    for (const ActiveFault& fault : watch.active(chip))
        list.push_back(json{{"name", fault.name}, {"description", fault.description}});
    return list;
}

void watchFaults(Runner& runner, const std::vector<uint8_t>& chips) {
    std::ostream& out = runner.out();
    // The result is dropped: asking for the session here puts it ahead of releaseStateEarly() and
    // the first sleep, rather than one poll period later in the loop.
    runner.session();
    runner.releaseStateEarly();
    // One set of records per chip: a script watching both wants each chip's own edges.
    FaultWatch watch;
    // Sleep first, then read, as the window's poller does.
    while (sleepUnlessInterrupted(FAULT_POLL_PERIOD)) {
        for (const uint8_t chip : chips) {
            BoardError error;
            const auto events = watch.poll(runner.session(), chip, error);
            // An empty list is a quiet round and prints nothing; no value at all is a failed read,
            // which ends the whole watch, not just this chip's part.
            if (!events) fail(error, "chip " + std::to_string(chip) + ": fault read failed: ");
            for (const FaultEvent& event : *events) {
                if (runner.globals().json) {
                    // dump() without an indent keeps an event on one line, and std::endl flushes
                    // the stream after it instead of at the end of the watch.
                    out << faultEventJson(event).dump() << std::endl;
                } else {
                    // The cast is needed because a uint8_t streams as a character, not as a
                    // number.
                    out << iso8601Utc(event.time) << " chip " << int(chip) << ": " << event.message << std::endl;
                }
            }
        }
    }
}

}  // namespace

json faultEventJson(const FaultEvent& event) {
    return json{{"time", iso8601Utc(event.time)}, {"chip", event.chip}, {"edge", event.rose ? "rise" : "recovery"},
                {"fault", event.fault}, {"message", event.message}};
}

void showFaults(Runner& runner, const Invocation& call) {
    const std::vector<uint8_t> chips = parseChips(call.chip, true);
    if (call.watch) {
        watchFaults(runner, chips);
        return;
    }
    json all = json::array();
    FaultWatch watch;
    // Both chips are read before anything is printed, so a failed read on the second does not
    // leave the first one's faults on the output as if they were the whole answer.
    for (const uint8_t chip : chips) all.push_back(json{{"chip", chip}, {"faults", activeFaults(runner, watch, chip)}});
    if (runner.globals().json) {
        runner.print(oneOrAll(all));
        return;
    }
    std::ostream& out = runner.out();
    for (const json& chip : all) {
        // With two chips a line starts like "chip 2: "; with one chip the prefix is empty.
        const std::string prefix = chips.size() > 1 ? "chip " + std::to_string(chip["chip"].get<int>()) + ": " : "";
        if (chip["faults"].empty()) out << prefix << "no active faults\n";
        for (const json& fault : chip["faults"])
            out << prefix << fault["name"].get<std::string>() << ": " << fault["description"].get<std::string>()
                << '\n';
    }
}

}  // namespace krvctl
