#include "tools/agent/BridgeAgent.h"

#include <algorithm>
#include <sstream>
#include <system_error>
#include <utility>

#include "link/CommandSet.h"
#include "model/SenseCsv.h"
#include "sim/BridgeSimulator.h"
#include "sim/SimulatedFaults.h"
#include "tools/ArgumentValues.h"
#include "tools/CommandError.h"
#include "tools/Handlers.h"
#include "tools/Invocation.h"
#include "tools/Runner.h"

namespace krvctl {

namespace {

constexpr std::chrono::milliseconds FAULT_POLL_PERIOD{500};
// The status is read again after every request; this catches what changed
// the chips otherwise (another program on the same bridge).
constexpr std::chrono::seconds STATUS_REFRESH{2};
constexpr std::size_t ANSWERS_REMEMBERED = 256;
constexpr std::size_t MAX_REQUEST_LENGTH = 4096;
constexpr std::size_t MAX_FILE_NAME_BYTES = 255;

const char* failureName(FailureKind kind) {
    switch (kind) {
    case FailureKind::Usage:
        return "usage";
    case FailureKind::NoAnswer:
        return "no-answer";
    case FailureKind::NotConnected:
        return "not-connected";
    case FailureKind::File:
        return "file";
    case FailureKind::Refused:
        break;
    }
    return "refused";
}

const std::string FILE_NAME_RULE =
    "file names in requests are plain names inside the agent's folder (no path, no leading dot)";

// Well-formed UTF-8: no stray continuation byte, no overlong two-byte form,
// nothing past U+10FFFF, no sequence cut short.
bool validUtf8(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        if (byte < 0x80)
            length = 1;
        else if (byte >= 0xC2 && byte <= 0xDF)
            length = 2;
        else if ((byte & 0xF0) == 0xE0)
            length = 3;
        else if (byte >= 0xF0 && byte <= 0xF4)
            length = 4;
        if (length == 0 || i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        }
        i += length;
    }
    return true;
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    if (from.empty()) return text;
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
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
        name.find('\\') != std::string::npos || name.front() == '.' || control || !validUtf8(name))
        usage("\"" + name + "\" refused: " + FILE_NAME_RULE);
    const std::filesystem::path path = folder / name;
    std::error_code ec;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec)))
        usage("\"" + name + "\" refused: it is a link, and a link in the agent's folder is not followed");
    return path;
}

json runRequestLine(BoardSession& session, const std::string& line, const AgentSettings& settings) {
    json response{{"exit", 0}, {"result", nullptr}, {"error", ""}};
    std::string command;
    std::string plainName;
    std::string resolved;
    try {
        if (line.size() > MAX_REQUEST_LENGTH) usage("request too long");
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
        response["exit"] = e.code;
        // The agent's folder stays its own: a message names the file as the request did.
        const std::string message = replaceAll(e.message, resolved, plainName);
        response["error"] = "krvctl: " + (command.empty() ? std::string() : command + ": ") + message;
        response["failure"] = failureName(e.kind);
    }
    return response;
}

BridgeAgent::BridgeAgent(std::unique_ptr<BoardSession> opened, std::string serial, const MqttSettings& broker,
                         const AgentSettings& settings)
    : session(std::move(opened)), bridgeSerial(std::move(serial)), settings(settings),
      link(broker, settings.prefix + "-" + bridgeSerial,
           MqttLink::Will{settings.prefix + "/" + bridgeSerial + "/availability", "offline"}) {
    sensing = settings.senseAtStart;
    link.subscribeOnConnect({topic("request")});
    link.onMessage = [this](const MqttMessage& message) { take(message); };
    link.onConnection = [this](bool up) {
        if (!up) return;
        link.publish(topic("availability"), "online", 1, true);
        std::lock_guard lock(mutex);
        reconnected = true;
        wake.notify_all();
    };
    if (sensing) {
        if (const auto error = session->send(commands::setSense(sensing->source->code, true))) noteFailure(*error);
        senseStarted = std::chrono::steady_clock::now();
    }
    if (const auto problem = link.start()) board(*problem);
    worker = std::thread([this] { work(); });
}

BridgeAgent::~BridgeAgent() {
    {
        std::lock_guard lock(mutex);
        stopping = true;
        wake.notify_all();
    }
    worker.join();
    if (sensing && !lost) session->send(commands::setSense(sensing->source->code, false));
    // A clean goodbye does not fire the will: the bridge says offline itself.
    if (link.connected()) link.publish(topic("availability"), "offline", 1, true);
    link.stop();
}

std::string BridgeAgent::topic(const std::string& leaf) const { return settings.prefix + "/" + bridgeSerial + "/" + leaf; }

void BridgeAgent::take(const MqttMessage& message) {
    Request request{message.payload, message.responseTopic, message.correlation};
    std::lock_guard lock(mutex);
    if (requests.size() >= settings.maxPendingRequests) {
        // Answered at once from here, so that a flood waits nowhere in the agent.
        respond(request, json{{"exit", EXIT_BOARD},
                              {"result", nullptr},
                              {"error", "krvctl: busy: " + std::to_string(requests.size()) +
                                            " requests wait for this bridge; try again later"},
                              {"failure", "busy"}});
        return;
    }
    requests.push_back(std::move(request));
    wake.notify_all();
}

void BridgeAgent::respond(const Request& request, const json& response) {
    if (request.responseTopic.empty()) return;
    link.publish(request.responseTopic, response.dump(), 1, false, request.correlation);
}

void BridgeAgent::work() {
    using Clock = std::chrono::steady_clock;
    auto nextFaultPoll = Clock::now();
    auto nextStatus = Clock::now();
    auto nextSense = Clock::now() + (sensing ? sensing->interval : std::chrono::milliseconds(0));
    std::unique_lock lock(mutex);
    while (!stopping) {
        if (!requests.empty()) {
            Request request = std::move(requests.front());
            requests.pop_front();
            lock.unlock();
            answer(request);
            nextStatus = Clock::now();
            lock.lock();
            continue;
        }
        const bool flush = reconnected;
        reconnected = false;
        lock.unlock();
        const auto now = Clock::now();
        if (flush) {
            publishStatus(true);
            nextStatus = now + STATUS_REFRESH;
        }
        if (!lost && now >= nextFaultPoll) {
            pollFaults();
            nextFaultPoll = now + FAULT_POLL_PERIOD;
        }
        if (!lost && now >= nextStatus) {
            publishStatus(false);
            nextStatus = now + STATUS_REFRESH;
        }
        if (!lost && sensing && now >= nextSense) {
            senseOnce();
            nextSense = now + sensing->interval;
        }
        flushEdges();
        auto due = std::min(nextFaultPoll, nextStatus);
        if (sensing) due = std::min(due, nextSense);
        if (lost) due = Clock::now() + std::chrono::seconds(1);
        lock.lock();
        wake.wait_until(lock, due, [&] { return stopping || !requests.empty() || reconnected; });
    }
}

void BridgeAgent::noteFailure(const BoardError& error) {
    if (error.kind == BoardError::Kind::NotConnected) lost = true;
}

void BridgeAgent::answer(const Request& request) {
    const std::pair<std::string, std::string> key{request.responseTopic, request.correlation};
    if (!request.correlation.empty() && std::find(answered.begin(), answered.end(), key) != answered.end()) {
        // Delivered again (QoS 1): carried out once already.
        return;
    }
    json response;
    if (std::optional<json> own = agentCommand(request.line))
        response = *own;
    else
        response = runRequestLine(*session, request.line, settings);
    if (response.value("failure", "") == "not-connected") lost = true;
    respond(request, response);
    if (!request.correlation.empty()) {
        answered.push_back(key);
        if (answered.size() > ANSWERS_REMEMBERED) answered.pop_front();
    }
}

// What the agent adds to krvctl's lines: "sense start CHIP:SOURCE:CHANNELS[:INTERVAL_MS]",
// "sense stop", and on a simulated bridge "simulate fault CHIP NAME on|off";
// nullopt for any other line.
std::optional<json> BridgeAgent::agentCommand(const std::string& line) {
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
            BridgeSimulator* simulator = session->simulator();
            if (!simulator) usage("simulate works on simulated bridges only");
            if (words.size() != 5 || words[1] != "fault" || (words[4] != "on" && words[4] != "off"))
                usage("simulate fault CHIP NAME on|off");
            const uint8_t chip = parseChips(words[2], false).front();
            if (!setSimulatedFault(*simulator, chip, words[3], words[4] == "on"))
                usage("unknown fault \"" + words[3] + "\"");
            // When it was raised, for whoever measures how soon the edge arrives.
            response["result"] = json{{"injected", iso8601Utc(std::chrono::system_clock::now())}};
        } else if (words.size() == 2 && words[1] == "stop") {
            if (sensing) {
                if (const auto error = session->send(commands::setSense(sensing->source->code, false)))
                    fail(*error);
            }
            sensing.reset();
            response["result"] = json{{"sensing", false}};
        } else if (words.size() == 3 && words[1] == "start") {
            SenseRequest wanted = parseSenseArgument(words[2]);
            if (sensing && sensing->source != wanted.source)
                session->send(commands::setSense(sensing->source->code, false));
            if (const auto error = session->send(commands::setSense(wanted.source->code, true))) fail(*error);
            sensing = std::move(wanted);
            senseStarted = std::chrono::steady_clock::now();
            response["result"] = json{{"sensing", true},
                                      {"topic", senseTopic()},
                                      {"channels", sensing->channels},
                                      {"unit", sensing->source->unit}};
        } else {
            usage("sense over the broker is \"sense start CHIP:SOURCE:CHANNELS[:INTERVAL_MS]\" or \"sense stop\"");
        }
    } catch (const CommandError& e) {
        response["exit"] = e.code;
        response["error"] = "krvctl: " + words[0] + ": " + e.message;
        response["failure"] = failureName(e.kind);
    }
    return response;
}

std::string BridgeAgent::senseTopic() const {
    return topic(std::to_string(sensing->chip) + "/sense/" + std::string(sensing->source->name));
}

void BridgeAgent::pollFaults() {
    for (const uint8_t chip : {uint8_t{2}, uint8_t{5}}) {
        BoardError error;
        const auto events = faults.poll(*session, chip, error);
        if (!events) {
            noteFailure(error);
            return;
        }
        for (const FaultEvent& event : *events) {
            if (edges.size() >= settings.maxQueuedEdges) {
                edges.pop_front();
                ++droppedEdges;
            }
            edges.push_back({topic(std::to_string(chip) + "/fault-events"), faultEventJson(event).dump()});
        }
        json active = json::array();
        for (const ActiveFault& fault : faults.active(chip))
            active.push_back(json{{"name", fault.name}, {"description", fault.description}});
        std::string text = json{{"chip", chip}, {"faults", active}}.dump();
        std::string& last = lastFaults[chip == 2 ? 0 : 1];
        if (text != last && link.connected() &&
            link.publish(topic(std::to_string(chip) + "/faults"), text, 1, true))
            last = std::move(text);
    }
}

void BridgeAgent::flushEdges() {
    if (!link.connected()) return;
    if (droppedEdges > 0) {
        const json note{{"dropped", droppedEdges}};
        if (!link.publish(topic("fault-events-dropped"), note.dump(), 1, false)) return;
        droppedEdges = 0;
    }
    while (!edges.empty()) {
        const Outgoing& edge = edges.front();
        if (!link.publish(edge.topic, edge.payload, 1, false)) return;
        edges.pop_front();
    }
}

void BridgeAgent::publishStatus(bool force) {
    Invocation call;
    call.command = "status";
    call.chip = "both";
    std::string printed;
    try {
        printed = runForJson(*session, call);
    } catch (const CommandError& e) {
        if (e.kind == FailureKind::NotConnected) lost = true;
        return;
    }
    std::string text = json::parse(printed, nullptr, false).dump();
    if (!force && text == lastStatus) return;
    if (link.connected() && link.publish(topic("status"), text, 1, true)) lastStatus = std::move(text);
}

void BridgeAgent::senseOnce() {
    BoardError error;
    const auto values = session->readSense(sensing->chip, *sensing->source, sensing->channels, error);
    if (!values) {
        noteFailure(error);
        return;
    }
    if (!link.connected()) return;
    json row = json::object();
    for (std::size_t i = 0; i < sensing->channels.size(); ++i)
        row[std::to_string(sensing->channels[i])] = readingAsDouble((*values)[i]);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - senseStarted).count();
    link.publish(senseTopic(),
                 json{{"time", iso8601Utc(std::chrono::system_clock::now())},
                      {"seconds", seconds},
                      {"unit", sensing->source->unit},
                      {"values", row}}
                     .dump(),
                 0, false);
}

}  // namespace krvctl
