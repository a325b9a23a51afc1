// list and dfu: the bridges themselves rather than the chips behind them.
#include <iostream>
#include <memory>
#include <string>

#include "link/BridgeMessages.h"
#include "link/CommandSet.h"
#include "link/HidBackend.h"
#include "tools/ArgumentValues.h"
#include "tools/CommandError.h"
#include "tools/Handlers.h"
#include "platform/Terminal.h"
#include "tools/Runner.h"

namespace krvctl {

namespace {

const std::string DFU_MESSAGE =
    "Device Firmware Update (DFU) entry command sent. Use fwloader.exe to update firmware.";

}  // namespace

json bridgeList(const std::shared_ptr<HidBackend>& backend) {
    const auto interfaces = backend->enumerate();
    if (!interfaces) absent("cannot list HID devices: " + backend->lastErrorText());
    // The same identification the link opens by.
    const HSSCommunicationManager rule(backend);
    json bridges = json::array();
    for (const HidInterfaceInfo& info : *interfaces) {
        if (info.hardwareIds.empty()) continue;
        const std::string& id = info.hardwareIds.front();
        if (id.find(rule.HSS_BOARD_VID) == std::string::npos || id.find(rule.HSS_BOARD_PID) == std::string::npos)
            continue;
        json entry{{"node", info.path}, {"hardwareId", id}};
        std::unique_ptr<HidDevice> device = backend->open(info.path);
        if (!device) {
            entry["accessible"] = false;
            entry["error"] = backend->lastOpenDeniedPermission() ? std::string(BRIDGE_PERMISSION_HINT)
                                                                  : backend->lastErrorText();
        } else {
            entry["accessible"] = true;
            entry["manufacturer"] = device->manufacturerString().value_or("");
            entry["product"] = device->productString().value_or("");
            entry["serial"] = device->serialNumberString().value_or("");
            const auto length = device->featureReportLength();
            entry["featureReportLength"] = length ? json(*length) : json(nullptr);
        }
        bridges.push_back(entry);
    }
    return bridges;
}

void listBridges(Runner& runner, const Invocation&) {
    std::ostream& out = runner.out();
    const json bridges = bridgeList(runner.makeBackend());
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
    if (bridges.empty()) absent("no bridge found");
}

void enterFirmwareUpdate(Runner& runner, const Invocation& call) {
    if (!call.yes) {
        if (call.inBatch) usage("dfu in a batch needs --yes");
        // Nobody is there to answer a pipe or a file: refuse before asking.
        if (!isTerminal(runner.in())) usage("standard input is not a terminal to confirm on; use --yes");
        runner.err()
            << "Put the bridge into firmware-update mode? It leaves the bus until it is updated or replugged. [y/N]"
            << std::endl;
        std::string answer;
        std::getline(runner.in(), answer);
        const std::string reply = lower(answer);
        if (reply != "y" && reply != "yes") board("not confirmed");
    }
    runner.sendOrFail(commands::enterDfu());
    if (runner.globals().json)
        runner.print(json{{"dfu", true}, {"message", DFU_MESSAGE}});
    else
        runner.out() << DFU_MESSAGE << '\n';
}

}  // namespace krvctl
