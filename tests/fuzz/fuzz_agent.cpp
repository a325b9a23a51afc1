// The agent's request path on arbitrary messages: the payload's bytes and
// its MQTT 5 properties (response topic, correlation data, payload format
// indicator, a user property) as the network thread receives them, then, for
// a message taken, the worker's handling on a simulated bridge. Every
// message ends in a drop or in one response: JSON in valid UTF-8 with
// krvctl's exit code and, on failure, a one-line error and the failure's
// name; nothing throws but the simulated worker failure a test asks for.
//
// Input: one flag byte (bit 0 a response topic, bit 1 correlation data,
// bit 2 a payload format indicator whose value is bit 3, bit 4 a user
// property, bit 5 the retain flag), two little-endian 16-bit lengths (response topic, correlation),
// those bytes, then the payload.
#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "FuzzCheck.h"
#include "board/BoardSession.h"
#include "link/sim/SimulatedHidBackend.h"
#include "model/TextEscape.h"
#include "sim/BridgeSimulator.h"
#include "tools/Krvctl.h"
#include "tools/agent/AgentRequests.h"
#include "tools/agent/MqttLink.h"

namespace {

struct Bridge {
    std::shared_ptr<BridgeSimulator> simulator = std::make_shared<BridgeSimulator>();
    krvctl::BoardSession session{std::make_shared<SimulatedHidBackend>(simulator), {simulator}, WriteOrigin::Agent};
    krvctl::AgentSettings settings;
    std::unique_ptr<krvctl::RequestHandler> handler;
};

Bridge* bridge = nullptr;

void checkResponse(const nlohmann::json& response) {
    const std::string text = krvctl::responseText(response);
    FUZZ_CHECK(isValidUtf8(text), "a response is not valid UTF-8");
    const nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
    FUZZ_CHECK(!parsed.is_discarded() && parsed.is_object(), "a response is not a JSON object");
    FUZZ_CHECK(parsed.contains("exit") && parsed["exit"].is_number_integer(), "a response without its exit code");
    const int code = parsed["exit"].get<int>();
    FUZZ_CHECK(code == krvctl::EXIT_OK || code == krvctl::EXIT_BOARD || code == krvctl::EXIT_USAGE,
               "a response's exit code is none of krvctl's");
    FUZZ_CHECK(parsed.contains("error") && parsed["error"].is_string(), "a response without its error text");
    if (code == krvctl::EXIT_OK) return;
    const std::string error = parsed["error"].get<std::string>();
    FUZZ_CHECK(error.rfind("krvctl: ", 0) == 0, "a failed request's error does not start as krvctl's do");
    FUZZ_CHECK(error.find('\n') == std::string::npos && error.find('\r') == std::string::npos,
               "a failed request's error is not one line");
    FUZZ_CHECK(parsed.contains("failure") && parsed["failure"].is_string(), "a failed request without its failure kind");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static Bridge made;
    char pattern[] = "/tmp/krv-fuzz-agent-XXXXXX";
    const char* folder = mkdtemp(pattern);
    FUZZ_CHECK(folder != nullptr, "no folder for the agent's files");
    static const std::filesystem::path files = folder;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(files, ignored);
    });
    made.settings.files = files;
    FUZZ_CHECK(!made.session.open(), "the simulated bridge does not open");
    made.handler = std::make_unique<krvctl::RequestHandler>(made.session, made.settings, "krv610h38/SIM-0001");
    bridge = &made;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    const uint8_t flags = data[0];
    const std::size_t topicLength = data[1] | (data[2] << 8);
    const std::size_t correlationLength = data[3] | (data[4] << 8);
    std::size_t at = 5;
    if (topicLength > size - at || correlationLength > size - at - topicLength) return 0;
    const char* bytes = reinterpret_cast<const char*>(data);

    // The properties as the library holds them after reading a packet: what
    // it would refuse on the wire (a string that is not UTF-8) it refuses here.
    const std::string topic(bytes + at, topicLength);
    at += topicLength;
    const std::string correlation(bytes + at, correlationLength);
    at += correlationLength;
    std::string payload(bytes + at, size - at);
    mosquitto_property* properties = nullptr;
    if (flags & 1) mosquitto_property_add_string(&properties, MQTT_PROP_RESPONSE_TOPIC, topic.c_str());
    if (flags & 2)
        mosquitto_property_add_binary(&properties, MQTT_PROP_CORRELATION_DATA, correlation.data(),
                                      static_cast<uint16_t>(correlation.size()));
    if (flags & 4) mosquitto_property_add_byte(&properties, MQTT_PROP_PAYLOAD_FORMAT_INDICATOR, (flags >> 3) & 1);
    if (flags & 0x10) mosquitto_property_add_string_pair(&properties, MQTT_PROP_USER_PROPERTY, "name", topic.c_str());
    char topicName[] = "krv610h38/SIM-0001/request";
    mosquitto_message raw{};
    raw.topic = topicName;
    raw.payload = payload.data();
    raw.payloadlen = static_cast<int>(payload.size());
    raw.qos = 1;
    raw.retain = (flags & 0x20) != 0;
    const krvctl::MqttMessage message = krvctl::messageFrom(raw, properties);
    mosquitto_property_free_all(&properties);
    FUZZ_CHECK(message.payload == payload, "the payload did not arrive whole");

    const krvctl::Admission admission = krvctl::admitRequest(message);
    if (admission.kind == krvctl::Admission::Kind::Drop) return 0;
    FUZZ_CHECK(admission.request.responseTopic.empty() || krvctl::usableResponseTopic(admission.request.responseTopic),
               "a response would go to a topic nobody can publish to");
    if (admission.kind == krvctl::Admission::Kind::Answer) {
        FUZZ_CHECK(admission.answer["exit"] == krvctl::EXIT_USAGE, "a message refused on arrival is no usage error");
        checkResponse(admission.answer);
        return 0;
    }
    FUZZ_CHECK(admission.request.line == message.payload, "a request taken is not the payload sent");
    try {
        const std::optional<nlohmann::json> response = bridge->handler->answer(admission.request);
        if (response) checkResponse(*response);
    } catch (const krvctl::SimulatedWorkerFailure&) {
        // Asked for by the request; the agent ends this bridge's service.
    }
    return 0;
}
