#include "tools/agent/AgentRequests.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <sstream>
#include <system_error>
#include <utility>
#include <vector>

#include "model/TextEscape.h"
#include "model/TimeStamp.h"
#include "sim/BridgeSimulator.h"
#include "sim/SimulatedFaults.h"
#include "tools/ArgumentValues.h"
#include "tools/CommandError.h"
#include "tools/Invocation.h"
#include "tools/Runner.h"

namespace krvctl {

namespace {

constexpr std::size_t ANSWERS_REMEMBERED = 256;
// A response topic and correlation data together longer than this are
// remembered by their digest: a correlation may be 64 KiB, and a bridge
// remembers hundreds of requests.
constexpr std::size_t SHORT_KEY_BYTES = 128;
constexpr std::size_t MAX_FILE_NAME_BYTES = 255;
// MQTT's strings carry a 16-bit length.
constexpr std::size_t MAX_TOPIC_BYTES = 65535;
// How much of a refused request its refusal shows.
constexpr std::size_t SHOWN_REQUEST_BYTES = 80;

const std::string FILE_NAME_RULE =
    "file names in requests are plain names inside the agent's folder (no path, no leading dot)";

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    if (from.empty()) return text;
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The start of a request as its refusal quotes it.
std::string quoted(const std::string& line) {
    const bool cut = line.size() > SHOWN_REQUEST_BYTES;
    return "\"" + printable(std::string_view(line).substr(0, SHOWN_REQUEST_BYTES)) + (cut ? "\"..." : "\"");
}

}  // namespace

SenseRequest parseSenseArgument(const std::string& text) {
    std::vector<std::string> parts;
    std::stringstream stream(text);
    for (std::string part; std::getline(stream, part, ':');) parts.push_back(part);
    if (parts.size() != 3 && parts.size() != 4)
        usage("sense must be CHIP:SOURCE:CHANNELS[:INTERVAL_MS], as 2:current:1-4:300, not \"" + text + "\"");
    Invocation call;
    call.command = "sense";
    call.chip = parts[0];
    call.source = parts[1];
    call.channels = parts[2];
    if (parts.size() == 4) {
        char* end = nullptr;
        const long interval = std::strtol(parts[3].c_str(), &end, 10);
        if (parts[3].empty() || *end != '\0' || interval < 0 || interval > 86400000)
            usage("sense interval must be milliseconds, not \"" + parts[3] + "\"");
        call.interval = static_cast<int>(interval);
    }
    return senseRequest(call);
}

std::filesystem::path requestFilePath(const std::filesystem::path& folder, const std::string& name) {
    const bool control = std::any_of(name.begin(), name.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
    if (name.empty() || name.size() > MAX_FILE_NAME_BYTES || name.find('/') != std::string::npos ||
        name.find('\\') != std::string::npos || name.front() == '.' || control || !isValidUtf8(name))
        usage("\"" + name + "\" refused: " + FILE_NAME_RULE);
    const std::filesystem::path path = folder / name;
    std::error_code ec;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec)))
        usage("\"" + name + "\" refused: it is a link, and a link in the agent's folder is not followed");
    return path;
}

json refusal(int exitCode, const std::string& message, const char* failure) {
    return json{{"exit", exitCode}, {"result", nullptr}, {"error", printable(message)}, {"failure", failure}};
}

std::string responseText(const json& response) {
    // Every string put in is made printable first; this is the last guard, so
    // that no board text can turn a response into an exception.
    return response.dump(-1, ' ', false, json::error_handler_t::replace);
}

json runRequestLine(BoardSession& session, const std::string& line, const AgentSettings& settings) {
    json response{{"exit", 0}, {"result", nullptr}, {"error", ""}};
    std::string command;
    std::string plainName;
    std::string resolved;
    try {
        if (line.size() > MAX_REQUEST_LENGTH) usage("request too long");
        if (!isValidUtf8(line)) usage("a request is UTF-8 text; this one is not: " + quoted(line));
        if (line.find('\n') != std::string::npos) usage("a request is one line");
        std::optional<Invocation> call = parseBatchLine(line);
        if (!call) usage("an empty request");
        command = call->command;
        if (command == "dfu" && !settings.allowDfu)
            usage("dfu is not allowed over the broker (the agent's owner allows it with --allow-dfu)");
        if (command == "save" || command == "load") {
            plainName = call->name;
            resolved = requestFilePath(settings.files, call->name).string();
            call->name = resolved;
        }
        const std::string text = runForJson(session, *call);
        if (!text.empty()) response["result"] = json::parse(text, nullptr, false);
    } catch (const CommandError& e) {
        // The agent's folder stays its own: a message names the file as the request did.
        const std::string message = replaceAll(e.message, resolved, plainName);
        return refusal(e.code, "krvctl: " + (command.empty() ? std::string() : command + ": ") + message,
                       failureName(e.kind));
    } catch (const std::exception& e) {
        // Nothing a request holds may end the bridge's service: what was not
        // foreseen is still this request's failure alone.
        return refusal(EXIT_USAGE, "krvctl: " + (command.empty() ? std::string() : command + ": ") +
                                       "cannot carry out " + quoted(line) + ": " + e.what(),
                       "usage");
    }
    return response;
}

bool usableResponseTopic(const std::string& topic) {
    return !topic.empty() && topic.size() <= MAX_TOPIC_BYTES && topic.find_first_of(std::string("+#\0", 3)) ==
                                                                    std::string::npos &&
           isValidUtf8(topic);
}

Admission admitRequest(const MqttMessage& message) {
    Admission admission;
    admission.request.responseTopic = message.responseTopic;
    admission.request.correlation = message.correlation;
    // A response topic that cannot be published to means no answer can reach
    // the sender: the request is not carried out either, since nobody would
    // learn whether it was. No response topic at all is a request that wants none.
    if (!message.responseTopic.empty() && !usableResponseTopic(message.responseTopic)) return admission;
    // A retained request would be carried out again on every reconnect, long
    // after whoever sent it stopped waiting.
    if (message.retain) return admission;
    const std::string& payload = message.payload;
    if (payload.size() > MAX_REQUEST_LENGTH) {
        admission.kind = Admission::Kind::Answer;
        admission.answer = refusal(EXIT_USAGE,
                                   "krvctl: request too long (" + std::to_string(payload.size()) +
                                       " bytes; a request is one line of at most " +
                                       std::to_string(MAX_REQUEST_LENGTH) + ")",
                                   "usage");
    } else if (!isValidUtf8(payload)) {
        admission.kind = Admission::Kind::Answer;
        admission.answer =
            refusal(EXIT_USAGE, "krvctl: a request is UTF-8 text; this one is not: " + quoted(payload), "usage");
    } else if (payload.find('\0') != std::string::npos) {
        admission.kind = Admission::Kind::Answer;
        admission.answer = refusal(EXIT_USAGE, "krvctl: a request holds no NUL byte: " + quoted(payload), "usage");
    } else {
        admission.kind = Admission::Kind::Queue;
        admission.request.line = payload;
    }
    if (admission.kind == Admission::Kind::Answer && message.responseTopic.empty())
        admission.kind = Admission::Kind::Drop;
    return admission;
}

std::string requestKey(const Request& request) {
    if (request.correlation.empty()) return {};
    std::string key = request.responseTopic;
    key += '\0';
    key += request.correlation;
    if (key.size() <= SHORT_KEY_BYTES) return key;
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_Digest(key.data(), key.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1)
        return key.substr(0, SHORT_KEY_BYTES);   // never seen: the digest of bytes in memory does not fail
    // A digest is never as short as a key kept whole, so the two kinds never meet.
    return std::string(SHORT_KEY_BYTES + 1, '#') + std::string(reinterpret_cast<const char*>(digest.data()), length);
}

RequestHandler::RequestHandler(BoardSession& session, const AgentSettings& settings, std::string topicBase)
    : session(session), settings(settings), topicBase(std::move(topicBase)) {}

std::optional<BoardError> RequestHandler::startSensingAtStart() {
    if (!settings.senseAtStart) return std::nullopt;
    stream = settings.senseAtStart;
    started = std::chrono::steady_clock::now();
    return session.startSense(*stream->source);
}

void RequestHandler::stopSensing() {
    if (stream) session.stopSense();
    stream.reset();
}

std::string RequestHandler::senseTopic() const {
    return topicBase + "/" + std::to_string(stream->chip) + "/sense/" + std::string(stream->source->name);
}

std::optional<json> RequestHandler::answer(const Request& request) {
    std::string key = requestKey(request);
    if (!key.empty() && std::find(answered.begin(), answered.end(), key) != answered.end()) {
        // Delivered again (QoS 1): carried out once already.
        return std::nullopt;
    }
    json response;
    try {
        if (std::optional<json> own = agentCommand(request.line))
            response = std::move(*own);
        else
            response = runRequestLine(session, request.line, settings);
    } catch (const std::exception& e) {
        response = refusal(EXIT_USAGE, std::string("krvctl: cannot carry out ") + quoted(request.line) + ": " +
                                           e.what(),
                           "usage");
    }
    if (!key.empty()) {
        answered.push_back(std::move(key));
        if (answered.size() > ANSWERS_REMEMBERED) answered.pop_front();
    }
    return response;
}

// What the agent adds to krvctl's lines: "sense start CHIP:SOURCE:CHANNELS[:INTERVAL_MS]",
// "sense stop", and on a simulated bridge "simulate fault CHIP NAME on|off" and
// "simulate worker-failure"; nullopt for any other line.
std::optional<json> RequestHandler::agentCommand(const std::string& line) {
    if (line.size() > MAX_REQUEST_LENGTH || !isValidUtf8(line)) return std::nullopt;   // krvctl's refusal says why
    std::vector<std::string> words;
    try {
        words = splitBatchLine(line);
    } catch (const CommandError&) {
        return std::nullopt;   // krvctl's own parse says what is wrong
    }
    if (words.empty() || (words[0] != "sense" && words[0] != "simulate")) return std::nullopt;
    json response{{"exit", 0}, {"result", nullptr}, {"error", ""}};
    try {
        if (words[0] == "simulate") {
            const std::shared_ptr<BridgeSimulator> simulator = session.simulator();
            if (!simulator) usage("simulate works on simulated bridges only");
            if (words.size() == 2 && words[1] == "worker-failure") {
                // For the tests of what a failure the agent did not foresee
                // does: it ends this bridge's service, and only this one's.
                throw SimulatedWorkerFailure{};
            }
            if (words.size() != 5 || words[1] != "fault" || (words[4] != "on" && words[4] != "off"))
                usage("simulate fault CHIP NAME on|off");
            const uint8_t chip = parseChips(words[2], false).front();
            if (!setSimulatedFault(*simulator, chip, words[3], words[4] == "on"))
                usage("unknown fault \"" + words[3] + "\"");
            // When it was raised, for whoever measures how soon the edge arrives.
            response["result"] = json{{"injected", iso8601Utc(std::chrono::system_clock::now())}};
        } else if (words.size() == 2 && words[1] == "stop") {
            if (stream) {
                if (const auto error = session.stopSense()) fail(*error);
            }
            stream.reset();
            response["result"] = json{{"sensing", false}};
        } else if (words.size() == 3 && words[1] == "start") {
            SenseRequest wanted = parseSenseArgument(words[2]);
            if (stream && stream->source != wanted.source) session.stopSense();
            if (const auto error = session.startSense(*wanted.source)) fail(*error);
            stream = std::move(wanted);
            started = std::chrono::steady_clock::now();
            response["result"] = json{{"sensing", true},
                                      {"topic", senseTopic()},
                                      {"channels", stream->channels},
                                      {"unit", stream->source->unit}};
        } else {
            usage("sense over the broker is \"sense start CHIP:SOURCE:CHANNELS[:INTERVAL_MS]\" or \"sense stop\"");
        }
    } catch (const CommandError& e) {
        return refusal(e.code, "krvctl: " + words[0] + ": " + e.message, failureName(e.kind));
    }
    return response;
}

}  // namespace krvctl
