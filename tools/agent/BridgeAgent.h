// One bridge on the broker: its own MQTT connection (whose last will marks
// it offline), and one worker thread that owns the bridge's session and does
// everything on it in turn: requests, the fault poll, the status, sensing.
// Nothing is published from the board's side while the broker is away
// except fault edges, which wait in a bounded queue and go out in order.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "board/BoardSession.h"
#include "board/FaultWatch.h"
#include "model/SenseData.h"
#include "tools/Handlers.h"
#include "tools/Output.h"
#include "tools/agent/MqttLink.h"

namespace krvctl {

// The sense stream a --sense or "sense start" argument asks for:
// "CHIP:SOURCE:CHANNELS[:INTERVAL_MS]", as "2:current:1-4:300", checked as
// sense checks its options. Throws a usage error.
SenseRequest parseSenseArgument(const std::string& text);

// What the agent's owner set for every bridge.
struct AgentSettings {
    std::string prefix = "krv610h38";
    std::filesystem::path files;   // the one folder request file names resolve in
    bool allowDfu = false;
    std::optional<SenseRequest> senseAtStart;
    std::size_t maxPendingRequests = 64;
    std::size_t maxQueuedEdges = 10000;
};

// A plain file name a request may give, resolved inside folder; a usage
// error for anything else (a path, a dot file, a control character).
std::filesystem::path requestFilePath(const std::filesystem::path& folder, const std::string& name);

// Carries out one request line on the session as krvctl would with --json:
// the response {"exit", "result", "error", "failure"}. What the agent adds to
// krvctl's commands ("sense start|stop ...") is handled by the caller.
json runRequestLine(BoardSession& session, const std::string& line, const AgentSettings& settings);

class BridgeAgent {
public:
    BridgeAgent(std::unique_ptr<BoardSession> session, std::string serial, const MqttSettings& broker,
                const AgentSettings& settings);
    ~BridgeAgent();
    BridgeAgent(const BridgeAgent&) = delete;
    BridgeAgent& operator=(const BridgeAgent&) = delete;

    const std::string& serial() const { return bridgeSerial; }
    // The bridge went away (its exchanges fail as unplugged).
    bool gone() const { return lost; }
    // Fault edges published (acknowledged or in flight) and requests answered, for the logs.
    std::string topic(const std::string& leaf) const;

private:
    struct Request {
        std::string line;
        std::string responseTopic;
        std::string correlation;
    };
    struct Outgoing {
        std::string topic;
        std::string payload;
    };

    void work();
    void take(const MqttMessage& message);
    void answer(const Request& request);
    void respond(const Request& request, const json& response);
    void pollFaults();
    void publishStatus(bool force);
    void senseOnce();
    std::optional<json> agentCommand(const std::string& line);
    std::string senseTopic() const;
    void flushEdges();
    void noteFailure(const BoardError& error);

    std::unique_ptr<BoardSession> session;
    std::string bridgeSerial;
    AgentSettings settings;
    MqttLink link;

    std::mutex mutex;   // guards what the network thread hands the worker
    std::condition_variable wake;
    std::deque<Request> requests;
    bool stopping = false;
    bool reconnected = false;
    std::atomic<bool> lost{false};

    // The worker's own.
    FaultWatch faults;
    std::deque<Outgoing> edges;   // fault edges not yet handed to the broker
    std::size_t droppedEdges = 0;
    std::string lastStatus;
    std::string lastFaults[2];
    std::optional<SenseRequest> sensing;
    std::chrono::steady_clock::time_point senseStarted;
    // Requests answered lately, by response topic and correlation, so that a
    // redelivered request is answered again without being carried out twice.
    std::deque<std::pair<std::string, std::string>> answered;

    std::thread worker;
};

}  // namespace krvctl
