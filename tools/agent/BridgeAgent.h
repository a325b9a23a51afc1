// One bridge on the broker: its own MQTT connection (whose last will marks
// it offline), and one worker thread that owns the bridge's session and does
// everything on it in turn: requests, the fault poll, the status, sensing.
// Nothing is published from the board's side while the broker is away
// except fault edges, which wait in a bounded queue and go out in order.
// A failure the worker did not foresee ends this bridge's service alone: it
// says so, marks the bridge offline, and the rest of the agent serves on.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "board/BoardSession.h"
#include "board/FaultWatch.h"
#include "tools/agent/AgentRequests.h"
#include "tools/agent/MqttLink.h"

namespace krvctl {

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
    // The bridge's service ended on a failure the worker did not foresee.
    bool failed() const { return ended; }
    std::string topic(const std::string& leaf) const;

private:
    struct Outgoing {
        std::string topic;
        std::string payload;
    };

    void work();
    void serve();
    void endService(const std::string& why);
    json serviceEnded() const;
    void take(const MqttMessage& message);
    void answer(const Request& request);
    void respond(const Request& request, const json& response);
    void pollFaults();
    void publishStatus(bool force);
    void senseOnce();
    void flushEdges();
    void noteFailure(const BoardError& error);

    std::unique_ptr<BoardSession> session;
    std::string bridgeSerial;
    AgentSettings settings;
    RequestHandler requests{*session, settings, settings.prefix + "/" + bridgeSerial};
    MqttLink link;

    std::mutex mutex;   // guards what the network thread hands the worker
    std::condition_variable wake;
    std::deque<Request> pending;
    bool stopping = false;
    bool reconnected = false;
    std::atomic<bool> lost{false};
    std::atomic<bool> ended{false};

    // The worker's own.
    FaultWatch faults;
    std::deque<Outgoing> edges;   // fault edges not yet handed to the broker
    std::size_t droppedEdges = 0;
    std::string lastStatus;
    std::string lastFaults[2];

    std::thread worker;
};

}  // namespace krvctl
