// agent: every attached bridge (or N simulated ones) on an MQTT broker, one
// BridgeAgent each, until interrupted. Bridges that arrive are served, and
// bridges that leave are marked offline.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "board/BoardOpening.h"
#include "tools/CommandError.h"
#include "tools/Handlers.h"
#include "platform/Interrupts.h"
#include "platform/StateFolder.h"
#include "tools/Runner.h"
#include "tools/agent/AgentLog.h"
#include "tools/agent/BridgeAgent.h"
#include "tools/agent/BrokerReporter.h"
#include "tools/agent/TlsContext.h"

namespace krvctl {

namespace {

// Sets how often attached bridges are listed again and how soon a lasting refusal by the broker is
// noticed.
constexpr std::chrono::milliseconds DISCOVERY_PERIOD{500};
constexpr int MAX_SIMULATED_BRIDGES = 1000;

const std::string AGENT_HELP =
    "Topics, per bridge by its serial number (PREFIX is --prefix):\n"
    "  PREFIX/SERIAL/availability        retained online/offline (the broker's last will says offline)\n"
    "  PREFIX/SERIAL/status              retained JSON of both chips, as krvctl --json status both\n"
    "  PREFIX/SERIAL/CHIP/faults         retained JSON of the chip's active faults\n"
    "  PREFIX/SERIAL/CHIP/fault-events   each rise and recovery (QoS 1), as krvctl --json faults --watch\n"
    "  PREFIX/SERIAL/fault-events-dropped  how many edges a long broker outage made the agent drop\n"
    "  PREFIX/SERIAL/CHIP/sense/SOURCE   sense rows as JSON while sensing is on\n"
    "  PREFIX/SERIAL/request             requests: MQTT 5 with a response topic and correlation data\n"
    "A request is one krvctl batch line (\"switch 2 1-4 on\"); the response is\n"
    "  {\"exit\": CODE, \"result\": JSON or null, \"error\": \"krvctl: ...\"}\n"
    "as krvctl --json would give them. \"sense start CHIP:SOURCE:CHANNELS[:INTERVAL_MS]\" and\n"
    "\"sense stop\" switch the sense topic on and off. A request delivered twice is carried out once.\n"
    "save NAME and load NAME take a plain file name (no path, no leading dot, no control characters),\n"
    "resolved inside the --files folder; a link there is not followed. dfu is refused unless the agent\n"
    "runs with --allow-dfu. Up to 64 requests wait per bridge; more are answered \"busy\" at once.\n"
    "Simulated bridges (--simulate=N) also take \"simulate fault CHIP NAME on|off\" and, for tests,\n"
    "\"simulate worker-failure\", which ends that bridge's service as an unforeseen failure would.\n"
    "A request that is not UTF-8, holds a NUL, is empty or longer than 4096 bytes is answered with\n"
    "exit 2; one whose response topic nobody can publish to, or that is retained, is dropped.\n"
    "What the broker does is said once per change on standard error (refused, TLS failed, lost,\n"
    "connected). Credentials or certificates refused before the broker ever took the agent end it\n"
    "with exit 1; a broker not there yet, and any failure after the first connection, is retried.\n\n";

// A serial becomes one level of an MQTT topic, where / splits levels and + and # are wildcards, so
// these and control characters turn into underscores: "AB/12#" becomes "AB_12_". The cast matters
// where char is signed: without it, UTF-8 bytes from 0x80 up would be negative, count as below
// 0x20 and be replaced as well.
std::string topicSafe(const std::string& text) {
    std::string safe;
    for (const char c : text) safe += (c == '/' || c == '+' || c == '#' || static_cast<unsigned char>(c) < 0x20) ? '_' : c;
    return safe;
}

// Only the first line counts, and the carriage return of a Windows line ending is taken off it;
// spaces stay part of the password. An empty file gives an empty password.
std::string readPassword(const std::string& file) {
    std::ifstream in(file);
    if (!in) fileFailure(file + ": " + std::strerror(errno));
    std::string line;
    std::getline(in, line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// The folder request file names resolve in: the one given (made 0700 when
// missing, used only when it is a real folder, not a link), or the agent's
// own in the program's state folder.
std::filesystem::path filesFolder(const std::string& given) {
    namespace fs = std::filesystem;
    fs::path folder;
    if (!given.empty()) {
        folder = given;
    } else {
        // The program's own state folder, under the one rule and name every part keeps.
        folder = keptFolder("agent-files");
        if (folder.empty()) usage(std::string(NO_STATE_FOLDER) + ": give --files DIR");
        std::error_code ec;
        fs::create_directories(folder.parent_path(), ec);
        std::string error;
        if (!preparePrivateFolder(folder, error)) fileFailure(folder.string() + ": " + error);
        return fs::absolute(folder);
    }
    // mkdir makes the last level only, so a missing parent ends the command here. A name that
    // already exists goes on to the check below, with its permissions left as they are.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        fileFailure(folder.string() + ": " + std::strerror(errno));
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) fileFailure(folder.string() + ": " + std::strerror(errno));
    if (!S_ISDIR(info.st_mode)) fileFailure(folder.string() + " is not a folder");
    return fs::absolute(folder);
}

}  // namespace

std::string agentFooter(const Command& command) { return AGENT_HELP + exampleFooter(command); }

// Checks the broker, prefix, sense argument and files folder before any bridge is opened, then
// hands each opened bridge to a BridgeAgent of its own. With simulated bridges the set is fixed at
// the start; otherwise the list of attached bridges is compared with the agents on every pass.
// Both ways run until an interrupt or a lasting refusal, and leaving the function destroys the
// agents.
void runAgent(Runner& runner, const Invocation& call) {
    MqttSettings broker;
    if (const auto error = parseBrokerUrl(call.broker, broker)) usage(*error);
    broker.caFile = call.caFile;
    broker.certFile = call.certFile;
    broker.keyFile = call.keyFile;
    broker.username = call.username;
    if (!call.passwordFile.empty()) broker.password = readPassword(call.passwordFile);
    // The serial follows the prefix after a slash, so a slash at either end would add an empty
    // topic level. "lab/bench" passes; "/lab" and "lab/#" are refused.
    if (call.prefix.empty() || call.prefix.find_first_of("+#") != std::string::npos || call.prefix.front() == '/' ||
        call.prefix.back() == '/')
        usage("prefix must be topic levels without + or # and without a leading or trailing /");

    AgentSettings settings;
    settings.prefix = call.prefix;
    settings.allowDfu = call.allowDfu;
    if (!call.senseAtStart.empty()) settings.senseAtStart = parseSenseArgument(call.senseAtStart);
    settings.files = filesFolder(call.files);

    // Declared before agents, so it is destroyed after them; they are given its address in
    // settings.
    AgentLog log(runner.err());
    settings.log = &log;
    broker.reporter =
        std::make_shared<BrokerReporter>(brokerUrl(broker), [&log](const std::string& line) { log.line(line); });
    // One context is built up front and goes to each agent within broker, so a problem with it
    // ends the command once, before any bridge is served.
    if (broker.tls) {
        broker.tlsContext =
            std::make_shared<TlsContext>(broker.host, broker.caFile, broker.certFile, broker.keyFile);
        if (const auto& problem = broker.tlsContext->problem()) fileFailure(*problem);
    }
    // Credentials or certificates the broker refused before it ever took the
    // agent will be refused again: the agent ends with the broker's answer.
    // Once it was in, every failure is retried.
    const auto endOnLastingRefusal = [&] {
        if (const auto refusal = broker.reporter->lastingRefusal()) board(*refusal);
    };
    std::map<std::string, std::unique_ptr<BridgeAgent>> agents;   // by node
    // Opens a bridge and puts an agent for it under its node. False means the open failed: the
    // reason is logged and agents is unchanged. The board's own serial is used when it has one,
    // otherwise the fallback, and either is made fit for a topic.
    const auto serve = [&](const std::string& node, const BoardTarget& target, const std::string& fallbackSerial) {
        auto opened = openBoardSession(target);
        if (const OpenError* error = std::get_if<OpenError>(&opened)) {
            log.line(node + ": " + error->message);
            return false;
        }
        auto session = std::move(std::get<std::unique_ptr<BoardSession>>(opened));
        session->setOrigin(WriteOrigin::Agent);
        std::string serial = session->bridge().value_or(BridgeInfo{}).serialNumber;
        if (serial.empty()) serial = fallbackSerial;
        serial = topicSafe(serial);
        agents[node] = std::make_unique<BridgeAgent>(std::move(session), serial, broker, settings);
        log.line("serving bridge " + serial + " (" + node + ") on " + call.broker);
        return true;
    };

    if (call.simulateBridges) {
        char* end = nullptr;
        // strtol stops at the first character it cannot use, so "12x" leaves end on the x and is
        // refused. A number too large for long comes back as the limit of the type and fails the
        // range check.
        const long count = std::strtol(call.simulateBridges->c_str(), &end, 10);
        if (call.simulateBridges->empty() || *end != '\0' || count < 1 || count > MAX_SIMULATED_BRIDGES)
            usage("--simulate takes a number of bridges, 1 to " + std::to_string(MAX_SIMULATED_BRIDGES));
        for (long n = 1; n <= count; ++n) {
            char serial[64];
            // With simulatedSerials set to SIM, the seventh bridge is SIM-0007. The one string
            // serves as the agent's key, the simulated board's serial and the fallback.
            std::snprintf(serial, sizeof serial, "%s-%04ld", call.simulatedSerials.c_str(), n);
            serve(serial, BoardTarget::simulatedWithSerials({serial}), serial);
        }
        while (sleepUnlessInterrupted(DISCOVERY_PERIOD)) endOnLastingRefusal();
        return;
    }

    AttachedBridges lister;
    if (!lister.available()) absent("this build has no HID access for this system; use --simulate=N");
    std::map<std::string, bool> refused;   // nodes that would not open, not retried until they leave
    // The first pass runs before any wait. Departures are handled before arrivals, so a bridge
    // whose agent is gone but which is still listed loses that agent and is opened again in the
    // same pass.
    do {
        endOnLastingRefusal();
        const std::vector<BridgeInfo> present = lister.list();
        for (auto it = agents.begin(); it != agents.end();) {
            const bool listed = std::any_of(present.begin(), present.end(),
                                            [&](const BridgeInfo& bridge) { return bridge.path == it->first; });
            if (it->second->gone() || !listed) {
                log.line("bridge " + it->second->serial() + " (" + it->first + ") left");
                // Erasing destroys the agent and invalidates its iterator, so the loop goes on
                // from the one erase returns.
                it = agents.erase(it);
            } else {
                ++it;
            }
        }
        // A node that failed to open is forgotten once a pass no longer finds it listed, so a
        // bridge that is plugged in again gets another try.
        for (auto it = refused.begin(); it != refused.end();) {
            const bool listed = std::any_of(present.begin(), present.end(),
                                            [&](const BridgeInfo& bridge) { return bridge.path == it->first; });
            it = listed ? std::next(it) : refused.erase(it);
        }
        for (const BridgeInfo& bridge : present) {
            if (agents.count(bridge.path) || refused.count(bridge.path)) continue;
            // For a bridge without a serial, a node such as /dev/hidraw3 gives node-hidraw3.
            const std::string fallback = "node-" + std::filesystem::path(bridge.path).filename().string();
            if (!serve(bridge.path, BoardTarget::atNode(bridge.path), fallback))
                refused[bridge.path] = true;
        }
    } while (sleepUnlessInterrupted(DISCOVERY_PERIOD));
}

}  // namespace krvctl
