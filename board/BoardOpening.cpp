/*
 * Turns a description of the wanted bridge into a backend that can reach it, and from there into
 * an open session or a list of bridges. reachBoards makes the choice between simulated and
 * attached bridges, and both openBoardSession and listBridgeInterfaces start from its result. It
 * opens nothing itself: the session's open or the listing's own loop does that afterwards.
 * Failures travel back as the OpenError side of a variant, and openFailure words a failed open by
 * what the target asked for.
 */
#include "board/BoardOpening.h"

#include <cstdio>
#include <utility>

#include "board/BoardSession.h"
#include "link/BridgeMessages.h"
#include "link/ChosenHidBackend.h"
#include "link/HSSCommunicationManager.h"
#include "link/SystemHid.h"
#include "link/sim/SimulatedHidBackend.h"
#include "sim/BridgeSimulator.h"

BoardTarget BoardTarget::atNode(std::string node) {
    BoardTarget target;
    target.kind = Kind::Node;
    target.node = std::move(node);
    return target;
}

BoardTarget BoardTarget::withSerial(std::string serial) {
    BoardTarget target;
    target.kind = Kind::Serial;
    target.serial = std::move(serial);
    return target;
}

BoardTarget BoardTarget::simulated(int count) {
    std::vector<std::string> serials;
    for (int n = 1; n <= count; ++n) {
        char serial[16];
        // n = 1 gives SIM00001, the same text as FIRST_SIMULATED_SERIAL. The longest positive int
        // needs 3 + 10 characters and the terminator, so 16 bytes are enough. A count of 0 or less
        // yields no serials, which reachBoards turns into one default board.
        std::snprintf(serial, sizeof serial, "SIM%05d", n);
        serials.emplace_back(serial);
    }
    return simulatedWithSerials(std::move(serials));
}

BoardTarget BoardTarget::simulatedWithSerials(std::vector<std::string> serials) {
    BoardTarget target;
    target.kind = Kind::Simulated;
    target.simulatedSerials = std::move(serials);
    return target;
}

void showLinkDiagnostics(bool on) { HSSCommunicationManager::setVerboseMode(on); }

std::shared_ptr<BridgeSimulator> makeDemoBoard(const std::string& serial) {
    auto board = std::make_shared<BridgeSimulator>();
    prepareDemoBoard(*board);
    board->setBoardSerialNumber(serial);
    return board;
}

std::variant<BoardLink, OpenError> reachBoards(const BoardTarget& target) {
    BoardLink link;
    if (target.kind == BoardTarget::Kind::Simulated) {
        std::vector<std::string> serials = target.simulatedSerials;
        if (serials.empty()) serials.emplace_back(FIRST_SIMULATED_SERIAL);
        std::shared_ptr<SimulatedHidBackend> backend;
        for (std::size_t i = 0; i < serials.size(); ++i) {
            // A kept board takes the first place as it is: serials[0] is not applied to it, so it
            // keeps the serial number it already has.
            std::shared_ptr<BridgeSimulator> board =
                i == 0 && target.keptBoard ? target.keptBoard : makeDemoBoard(serials[i]);
            // The first board creates the backend, so backend is set before a later pass calls
            // addBridge on it. Later paths count from one: i = 1 gives sim:bridge2.
            if (i == 0) {
                backend = std::make_shared<SimulatedHidBackend>(board);
                link.paths.emplace_back(SimulatedHidBackend::FIRST_BRIDGE_PATH);
            } else {
                link.paths.push_back("sim:bridge" + std::to_string(i + 1));
                backend->addBridge(board, link.paths.back());
            }
            link.simulators.push_back(std::move(board));
        }
        link.backend = std::move(backend);
        // Built after the loop because it takes the complete lists of boards and paths, which must
        // match index by index.
        link.notifier = std::make_shared<SimulatedDeviceNotifier>(link.simulators, link.paths);
        return link;
    }

    std::shared_ptr<HidBackend> system = makeSystemHidBackend();
    if (!system)
        return OpenError{OpenError::Kind::NoHidAccess, "this build has no HID access for this system; use the simulated board"};
    // Only the default case asks for a notifier; a target chosen by node or serial leaves it null.
    // Simulated targets have returned above, so default means the first attached bridge.
    switch (target.kind) {
    case BoardTarget::Kind::Node:
        link.backend = ChosenHidBackend::atPath(std::move(system), target.node);
        break;
    case BoardTarget::Kind::Serial:
        link.backend = ChosenHidBackend::withSerial(std::move(system), target.serial);
        break;
    default:
        link.backend = std::move(system);
        link.notifier = makeSystemDeviceNotifier();
        break;
    }
    return link;
}

OpenError openFailure(const BoardTarget& target, const HSSCommunicationManager& link) {
    // Asked before the target's kind, since a bridge that is present but may not be opened would
    // otherwise be reported as missing.
    if (link.lastOpenDeniedPermission())
        return {OpenError::Kind::PermissionDenied, std::string(BRIDGE_PERMISSION_HINT)};
    switch (target.kind) {
    case BoardTarget::Kind::Node:
        return {OpenError::Kind::NoBridgeAtNode, "no bridge at " + target.node};
    case BoardTarget::Kind::Serial:
        return {OpenError::Kind::NoBridgeWithSerial, "no bridge with serial " + target.serial};
    default:
        return {OpenError::Kind::NoBridge, "no bridge found"};
    }
}

std::variant<std::unique_ptr<krvctl::BoardSession>, OpenError> openBoardSession(const BoardTarget& target,
                                                                                  std::shared_ptr<LinkTrace> trace) {
    std::variant<BoardLink, OpenError> reached = reachBoards(target);
    if (auto* error = std::get_if<OpenError>(&reached)) return *error;
    BoardLink& link = std::get<BoardLink>(reached);
    auto session = std::make_unique<krvctl::BoardSession>(link.backend, link.simulators);
    // Attached before open, so that the trace also covers the traffic of opening.
    if (trace) session->attachTrace(std::move(trace));
    // On failure the session is destroyed on return, and its destructor shuts the controller down.
    if (std::optional<OpenError> error = session->open(target)) return *error;
    return session;
}

std::variant<std::vector<BridgeListing>, OpenError> listBridgeInterfaces(const BoardTarget& target) {
    std::variant<BoardLink, OpenError> reached = reachBoards(target);
    if (auto* error = std::get_if<OpenError>(&reached)) return *error;
    const std::shared_ptr<HidBackend>& backend = std::get<BoardLink>(reached).backend;
    const auto interfaces = backend->enumerate();
    // No value means the enumeration failed; an empty list is a success and gives an empty result.
    if (!interfaces) return OpenError{OpenError::Kind::NoBridge, "cannot list HID devices: " + backend->lastErrorText()};
    // The same identification the link opens by.
    const HSSCommunicationManager rule(backend);
    std::vector<BridgeListing> bridges;
    for (const HidInterfaceInfo& info : *interfaces) {
        if (info.hardwareIds.empty()) continue;
        const std::string& id = info.hardwareIds.front();
        // Both the vendor and the product text must occur in the first hardware ID; an interface
        // without any ID was skipped above.
        if (id.find(rule.HSS_BOARD_VID) == std::string::npos || id.find(rule.HSS_BOARD_PID) == std::string::npos)
            continue;
        BridgeListing entry;
        entry.node = info.path;
        entry.hardwareId = id;
        std::unique_ptr<HidDevice> device = backend->open(info.path);
        if (!device) {
            // The reason is read straight after the failed open, before the next pass opens
            // another interface. The entry is still listed, with accessible left false.
            entry.error = backend->lastOpenDeniedPermission() ? std::string(BRIDGE_PERMISSION_HINT)
                                                              : backend->lastErrorText();
        } else {
            entry.accessible = true;
            // A string the device does not give is listed as empty rather than dropping the entry.
            entry.manufacturer = device->manufacturerString().value_or("");
            entry.product = device->productString().value_or("");
            entry.serial = device->serialNumberString().value_or("");
            entry.featureReportLength = device->featureReportLength();
        }
        bridges.push_back(std::move(entry));
    }
    return bridges;
}

AttachedBridges::AttachedBridges() {
    if (std::shared_ptr<HidBackend> system = makeSystemHidBackend())
        link = std::make_unique<HSSCommunicationManager>(std::move(system));
}

// Defined here, where HSSCommunicationManager is a complete type; the header only declares it, and
// unique_ptr needs the full type to delete it.
AttachedBridges::~AttachedBridges() = default;

// Without HID access the list is empty, just as with no bridge attached; available() tells the two
// apart.
std::vector<BridgeInfo> AttachedBridges::list() { return link ? link->listBridges() : std::vector<BridgeInfo>{}; }
