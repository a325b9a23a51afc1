// What the agent does with a request message, apart from the broker: the
// checks a message passes as it arrives, the lines the agent adds to
// krvctl's ("sense start|stop", "simulate ..."), file names kept inside the
// agent's folder, and a response that always encodes, whatever bytes the
// request held. BridgeAgent runs it on its threads; the fuzz target and the
// tests run it alone on a simulated bridge.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "board/BoardSession.h"
#include "model/SenseData.h"
#include "tools/Handlers.h"
#include "tools/Output.h"
#include "tools/agent/AgentLog.h"
#include "tools/agent/MqttLink.h"

namespace krvctl {

// The longest request line the agent reads; a longer one is refused unread.
inline constexpr std::size_t MAX_REQUEST_LENGTH = 4096;

// What the agent's owner set for every bridge.
struct AgentSettings {
    std::string prefix = "krv610h38";
    std::filesystem::path files;   // the one folder request file names resolve in
    bool allowDfu = false;
    std::optional<SenseRequest> senseAtStart;
    std::size_t maxPendingRequests = 64;
    std::size_t maxQueuedEdges = 10000;
    // Where a bridge's service reports what ended it; none in tests that run requests alone.
    AgentLog* log = nullptr;
};

// The sense stream a --sense or "sense start" argument asks for:
// "CHIP:SOURCE:CHANNELS[:INTERVAL_MS]", as "2:current:1-4:300", checked as
// sense checks its options. Throws a usage error.
SenseRequest parseSenseArgument(const std::string& text);

// A plain file name a request may give, resolved inside folder; a usage
// error for anything else (a path, a dot file, a control character).
std::filesystem::path requestFilePath(const std::filesystem::path& folder, const std::string& name);

// Carries out one request line on the session as krvctl would with --json:
// the response {"exit", "result", "error", "failure"}. What the agent adds to
// krvctl's commands ("sense start|stop ...") is handled by RequestHandler.
// Never throws: whatever the line, the response says what became of it.
json runRequestLine(BoardSession& session, const std::string& line, const AgentSettings& settings);

// A request as the worker carries it out, and where its answer goes.
struct Request {
    std::string line;
    std::string responseTopic;   // empty: nobody waits for an answer
    std::string correlation;
};

// What becomes of a message as it arrives, decided before it waits anywhere.
struct Admission {
    enum class Kind {
        Queue,    // a line to carry out
        Answer,   // refused at once with `answer` (exit 2), nothing carried out
        Drop,     // no answer can reach the sender: nothing carried out, nothing sent
    };
    Kind kind = Kind::Drop;
    Request request;
    json answer;
};
Admission admitRequest(const MqttMessage& message);

// A topic a response may be published to: not empty, UTF-8 without NUL,
// no wildcard, short enough for a packet.
bool usableResponseTopic(const std::string& topic);

// A refusal as a response: exit code, the one line (bad bytes escaped), the failure's name.
json refusal(int exitCode, const std::string& message, const char* failure);

// The response's payload: JSON in valid UTF-8 whatever its strings hold.
std::string responseText(const json& response);

// What tells a request delivered again from a new one: its response topic
// and correlation data, whole when short, else their SHA-256 digest, so that
// what a bridge remembers stays small whatever the requests carry. Empty for
// a request without correlation data, which cannot be told apart.
std::string requestKey(const Request& request);

// What "simulate worker-failure" throws on a simulated bridge: a failure the
// request path does not turn into a response, so that it reaches the worker
// as one the agent did not foresee would.
struct SimulatedWorkerFailure {
    const char* what() const { return "a simulated failure of the bridge's worker"; }
};

// One bridge's requests on the worker's side: krvctl's lines and the agent's
// own, the sense stream they switch, and the requests carried out lately, so
// that a request delivered twice (QoS 1 after a reconnect) is done once.
class RequestHandler {
public:
    RequestHandler(BoardSession& session, const AgentSettings& settings, std::string topicBase);

    // The response to one request, or nullopt when the same request (response
    // topic and correlation) was carried out lately. Throws nothing but
    // SimulatedWorkerFailure.
    std::optional<json> answer(const Request& request);

    // Switches on the sense stream the agent's owner asked for at start; an
    // error when the bridge refused.
    std::optional<BoardError> startSensingAtStart();
    // Switches the sense stream off if on (the agent is leaving).
    void stopSensing();

    const std::optional<SenseRequest>& sensing() const { return stream; }
    std::chrono::steady_clock::time_point senseStarted() const { return started; }
    std::string senseTopic() const;

private:
    std::optional<json> agentCommand(const std::string& line);

    BoardSession& session;
    const AgentSettings& settings;
    std::string topicBase;   // PREFIX/SERIAL
    std::optional<SenseRequest> stream;
    std::chrono::steady_clock::time_point started;
    // The requests carried out lately, by requestKey.
    std::deque<std::string> answered;
};

}  // namespace krvctl
