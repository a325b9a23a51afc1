// faults: the chips' active faults by name, through the fault catalogue in
// model/; with --watch, each rise and recovery as the window's log shows it.
#include <array>
#include <chrono>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "model/FaultCatalogue.h"
#include "model/SenseCsv.h"
#include "tools/ArgumentValues.h"
#include "tools/CommandError.h"
#include "tools/Handlers.h"
#include "tools/Interrupts.h"
#include "tools/Runner.h"

namespace krvctl {

namespace {

// The window's fault poller runs at this period; the command line keeps it.
constexpr std::chrono::milliseconds FAULT_POLL_PERIOD{500};

json activeFaults(const VardenRegisters& block) {
    json list = json::array();
    for (const FaultSource& source : FAULT_SOURCES) {
        if (((block.*source.statusByte >> source.bit) & 1u) == 0) continue;
        const FaultRecordInfo& record = FAULT_CATALOGUE[static_cast<std::size_t>(source.catalogueIndex)];
        list.push_back(json{{"name", record.name}, {"description", record.description}});
    }
    return list;
}

VardenRegisters faultBlock(Runner& runner, uint8_t chip) {
    BoardError error;
    const auto block = runner.session().readFaults(chip, error);
    if (!block) board("chip " + std::to_string(chip) + ": fault read failed: " + error.message);
    return *block;
}

void watchFaults(Runner& runner, const std::vector<uint8_t>& chips) {
    using Clock = std::chrono::system_clock;
    std::ostream& out = runner.out();
    runner.session();
    runner.releaseStateEarly();
    // One set of records per chip: a script watching both wants each chip's own edges.
    std::map<uint8_t, std::array<HSSFault, FAULT_COUNT>> records;
    for (const uint8_t chip : chips) records.emplace(chip, makeFaultRecords());
    // Sleep first, then read, as the window's poller does.
    while (sleepUnlessInterrupted(FAULT_POLL_PERIOD)) {
        for (const uint8_t chip : chips) {
            const VardenRegisters block = faultBlock(runner, chip);
            const Clock::time_point now = Clock::now();
            for (const FaultChange& change : applyFaultBlock(block, records.at(chip), now)) {
                if (change.edge == FaultEdge::None) continue;
                const FaultSource& source = FAULT_SOURCES[static_cast<std::size_t>(change.sourceIndex)];
                const bool rose = change.edge == FaultEdge::Rose;
                const std::string_view message = rose ? source.detectionMessage : source.recoveryMessage;
                const FaultRecordInfo& record = FAULT_CATALOGUE[static_cast<std::size_t>(source.catalogueIndex)];
                if (runner.globals().json) {
                    out << json{{"time", iso8601Utc(now)}, {"chip", chip}, {"edge", rose ? "rise" : "recovery"},
                                {"fault", record.name}, {"message", message}}
                               .dump()
                        << std::endl;
                } else {
                    out << iso8601Utc(now) << " chip " << int(chip) << ": " << message << std::endl;
                }
            }
        }
    }
}

}  // namespace

void showFaults(Runner& runner, const Invocation& call) {
    const std::vector<uint8_t> chips = parseChips(call.chip, true);
    if (call.watch) {
        watchFaults(runner, chips);
        return;
    }
    json all = json::array();
    for (const uint8_t chip : chips)
        all.push_back(json{{"chip", chip}, {"faults", activeFaults(faultBlock(runner, chip))}});
    if (runner.globals().json) {
        runner.print(oneOrAll(all));
        return;
    }
    std::ostream& out = runner.out();
    for (const json& chip : all) {
        const std::string prefix = chips.size() > 1 ? "chip " + std::to_string(chip["chip"].get<int>()) + ": " : "";
        if (chip["faults"].empty()) out << prefix << "no active faults\n";
        for (const json& fault : chip["faults"])
            out << prefix << fault["name"].get<std::string>() << ": " << fault["description"].get<std::string>()
                << '\n';
    }
}

}  // namespace krvctl
