// Where every front end's board comes from: an attached bridge (the first,
// the one at a node, the one with a serial number) or simulated bridges, each
// the same demo board. The window, krvctl, the Python module, the agent and
// the benchmarks open through here, so that "the simulated board" is one
// board whichever of them is asked, and a failed open is told by its kind.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "link/BridgeChoice.h"

class BridgeSimulator;
class DeviceNotifier;
class HidBackend;
class HSSCommunicationManager;
class LinkTrace;

namespace krvctl {
class BoardSession;
}

// The serial number of the first simulated bridge; the next ones count on.
inline constexpr const char* FIRST_SIMULATED_SERIAL = "SIM00001";

struct BoardTarget {
    enum class Kind { FirstAttached, Node, Serial, Simulated };
    Kind kind = Kind::FirstAttached;
    std::string node;     // Node: as the bridge list names it
    std::string serial;   // Serial: the bridge's serial number
    // Simulated: one demo board per serial, in bus order; none given is one
    // board with FIRST_SIMULATED_SERIAL.
    std::vector<std::string> simulatedSerials;
    // Simulated: the first bridge is this board, as it stands (krvctl's,
    // kept between runs), instead of a fresh demo board.
    std::shared_ptr<BridgeSimulator> keptBoard;

    static BoardTarget firstAttached() { return {}; }
    static BoardTarget atNode(std::string node);
    static BoardTarget withSerial(std::string serial);
    // count bridges with serials SIM00001, SIM00002, ...
    static BoardTarget simulated(int count = 1);
    // Bridges with the serials given.
    static BoardTarget simulatedWithSerials(std::vector<std::string> serials);
};

// Why no board could be opened.
struct OpenError {
    enum class Kind {
        NoHidAccess,        // this build has no HID access for its system
        NoBridge,           // no bridge is attached
        NoBridgeAtNode,     // nothing at the node asked for
        NoBridgeWithSerial, // no attached bridge has that serial number
        PermissionDenied,   // a bridge is there but may not be opened
    };
    Kind kind = Kind::NoBridge;
    std::string message;   // one line, as every front end prints it
};

// What a board is built on: the backend, its arrival and removal notices,
// and the simulated boards behind it (none for an attached bridge).
struct BoardLink {
    std::shared_ptr<HidBackend> backend;
    std::shared_ptr<DeviceNotifier> notifier;   // null: the system tells no hot-plug
    std::vector<std::shared_ptr<BridgeSimulator>> simulators;
    std::vector<std::string> paths;             // simulators[i] is listed at paths[i]
};

// The link's diagnostics on standard output (krvctl --verbose), for every
// board opened from now on.
void showLinkDiagnostics(bool on);

// A fresh demo board: powered up (so the chips report their power-on
// reset), with the 1 A current limits the window has always shown.
std::shared_ptr<BridgeSimulator> makeDemoBoard(const std::string& serial = FIRST_SIMULATED_SERIAL);

// The link to target, nothing opened yet; NoHidAccess when an attached
// bridge is asked for on a build without HID access.
std::variant<BoardLink, OpenError> reachBoards(const BoardTarget& target);

// The error for a bridge that did not open on link, by what was asked.
OpenError openFailure(const BoardTarget& target, const HSSCommunicationManager& link);

// Opens target's bridge for requests that wait for their answer (krvctl,
// the Python module, the agent); the trace records from the start.
std::variant<std::unique_ptr<krvctl::BoardSession>, OpenError> openBoardSession(
    const BoardTarget& target, std::shared_ptr<LinkTrace> trace = nullptr);

// One interface the link takes for a bridge, as the list commands show it:
// opened briefly to read its strings, or why it could not be.
struct BridgeListing {
    std::string node;
    std::string hardwareId;
    bool accessible = false;
    std::string error;   // not accessible: why
    std::string manufacturer;
    std::string product;
    std::string serial;
    std::optional<uint32_t> featureReportLength;
};
// Every bridge interface on target's backend (the attached ones, or the
// simulated board); an error when the system cannot list its devices.
std::variant<std::vector<BridgeListing>, OpenError> listBridgeInterfaces(const BoardTarget& target);

// Every bridge attached to this computer, as the list commands show them;
// nullopt on a build without HID access. The agent asks again and again, so
// the backend is made once.
class AttachedBridges {
public:
    AttachedBridges();
    ~AttachedBridges();
    bool available() const { return link != nullptr; }
    std::vector<BridgeInfo> list();

private:
    std::unique_ptr<HSSCommunicationManager> link;
};
