// list and dfu: the bridges themselves rather than the chips behind them.
#include <iostream>
#include <memory>
#include <string>

#include "board/BoardOpening.h"
#include "tools/ArgumentValues.h"
#include "tools/CommandError.h"
#include "tools/Handlers.h"
#include "platform/Terminal.h"
#include "tools/Runner.h"

namespace krvctl {

namespace {

// Plain output and the JSON "message" field share this text.
const std::string DFU_MESSAGE =
    "Device Firmware Update (DFU) entry command sent. Use fwloader.exe to update firmware.";

}  // namespace

// Builds one JSON entry per bridge, which listBridges() prints as it is or turns into text lines.
// A listing that fails as a whole throws through absent(); a single bridge that cannot be opened
// stays in the list with its reason.
json bridgeList(const BoardTarget& target) {
    auto listed = listBridgeInterfaces(target);
    if (const OpenError* error = std::get_if<OpenError>(&listed)) absent(error->message);
    json bridges = json::array();
    for (const BridgeListing& bridge : std::get<std::vector<BridgeListing>>(listed)) {
        json entry{{"node", bridge.node}, {"hardwareId", bridge.hardwareId}, {"accessible", bridge.accessible}};
        // An entry has either "error" or the descriptive fields, so a reader must look at
        // "accessible" before it takes any of them.
        if (!bridge.accessible) {
            entry["error"] = bridge.error;
        } else {
            entry["manufacturer"] = bridge.manufacturer;
            entry["product"] = bridge.product;
            entry["serial"] = bridge.serial;
            // An unknown length is written as null instead of being left out, so the key is there
            // for every accessible bridge.
            entry["featureReportLength"] = bridge.featureReportLength ? json(*bridge.featureReportLength) : json(nullptr);
        }
        bridges.push_back(entry);
    }
    return bridges;
}

void listBridges(Runner& runner, const Invocation&) {
    std::ostream& out = runner.out();
    const json bridges = bridgeList(runner.target());
    if (runner.globals().json) {
        runner.print(bridges);
    } else {
        for (const json& entry : bridges) {
            out << entry["node"].get<std::string>() << "  " << entry["hardwareId"].get<std::string>();
            if (entry["accessible"].get<bool>()) {
                out << "  manufacturer=\"" << entry["manufacturer"].get<std::string>() << "\" product=\""
                    << entry["product"].get<std::string>() << "\" serial=\"" << entry["serial"].get<std::string>()
                    << "\" feature-report-length=";
                if (entry["featureReportLength"].is_null())
                    out << "unknown";
                else
                    out << entry["featureReportLength"].get<uint32_t>();
                out << '\n';
            } else {
                out << "  not accessible: " << entry["error"].get<std::string>() << '\n';
            }
        }
    }
    // This comes after the printing, so with JSON output an empty array is written before the
    // command fails.
    if (bridges.empty()) absent("no bridge found");
}

// Everything that can refuse comes before enterDfu(), because the bridge leaves the bus once it
// has switched mode.
void enterFirmwareUpdate(Runner& runner, const Invocation& call) {
    if (!call.yes) {
        // A batch read from standard input has already used that input up, so no answer could be
        // read from it.
        if (call.inBatch) usage("dfu in a batch needs --yes");
        // Nobody is there to answer a pipe or a file: refuse before asking.
        if (!isTerminal(runner.in())) usage("standard input is not a terminal to confirm on; use --yes");
        // The question goes to the error stream, which keeps standard output for the result alone.
        runner.err()
            << "Put the bridge into firmware-update mode? It leaves the bus until it is updated or replugged. [y/N]"
            << std::endl;
        std::string answer;
        // At end of input the answer stays empty, which counts as no.
        std::getline(runner.in(), answer);
        const std::string reply = lower(answer);
        // Only "y" and "yes" confirm, in any case; "Y" passes, while " y" with a leading blank
        // does not.
        if (reply != "y" && reply != "yes") board("not confirmed");
    }
    runner.orFail(runner.session().enterDfu());
    if (runner.globals().json)
        runner.print(json{{"dfu", true}, {"message", DFU_MESSAGE}});
    else
        runner.out() << DFU_MESSAGE << '\n';
}

}  // namespace krvctl
