#include "tools/agent/MqttLink.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "tools/agent/BrokerReporter.h"
#include "tools/agent/TlsContext.h"

namespace krvctl {

namespace {

// Backoff between attempts: doubling from the first to the last, and back to
// the first once a connection was accepted.
constexpr std::chrono::seconds RECONNECT_DELAY_MIN{1};
constexpr std::chrono::seconds RECONNECT_DELAY_MAX{8};
// How long the network thread waits in the library at a time; stop() wakes it sooner.
constexpr int LOOP_TIMEOUT_MS = 1000;
// How long a stopping link waits for its goodbye to go out.
constexpr std::chrono::seconds GOODBYE_WAIT{2};

// CONNACK reasons that the same credentials will meet again: at start they end the agent.
bool lastingRefusal(int reason) {
    return reason == MQTT_RC_BAD_USERNAME_OR_PASSWORD || reason == MQTT_RC_NOT_AUTHORIZED ||
           reason == MQTT_RC_BANNED || reason == MQTT_RC_BAD_AUTHENTICATION_METHOD;
}

// The library's and the C library's texts are sentences; ours go after a colon or in parentheses.
std::string inWords(std::string text) {
    if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

void initialiseLibrary() {
    static std::once_flag once;
    std::call_once(once, [] {
        mosquitto_lib_init();
        std::atexit([] { mosquitto_lib_cleanup(); });
    });
}

}  // namespace

std::optional<std::string> parseBrokerUrl(const std::string& url, MqttSettings& settings) {
    std::string rest;
    if (url.rfind("mqtt://", 0) == 0) {
        settings.tls = false;
        settings.port = 1883;
        rest = url.substr(7);
    } else if (url.rfind("mqtts://", 0) == 0) {
        settings.tls = true;
        settings.port = 8883;
        rest = url.substr(8);
    } else {
        return "broker must be mqtt://HOST:PORT or mqtts://HOST:PORT, not \"" + url + "\"";
    }
    if (!rest.empty() && rest.back() == '/') rest.pop_back();
    const std::size_t colon = rest.rfind(':');
    const bool bracketed = !rest.empty() && rest.front() == '[';
    if (colon != std::string::npos && (!bracketed || rest.find(']') < colon)) {
        const std::string port = rest.substr(colon + 1);
        char* end = nullptr;
        const long number = std::strtol(port.c_str(), &end, 10);
        if (port.empty() || *end != '\0' || number < 1 || number > 65535)
            return "broker port must be 1 to 65535, not \"" + port + "\"";
        settings.port = static_cast<int>(number);
        rest = rest.substr(0, colon);
    }
    if (bracketed && rest.size() > 2 && rest.back() == ']') rest = rest.substr(1, rest.size() - 2);
    if (rest.empty() || rest.find_first_of("/@ ") != std::string::npos)
        return "broker host missing or malformed in \"" + url + "\"";
    settings.host = rest;
    return std::nullopt;
}

std::string brokerUrl(const MqttSettings& settings) {
    const bool ipv6 = settings.host.find(':') != std::string::npos;
    return std::string(settings.tls ? "mqtts://" : "mqtt://") + (ipv6 ? "[" + settings.host + "]" : settings.host) +
           ":" + std::to_string(settings.port);
}

MqttLink::MqttLink(MqttSettings settings, std::string clientId, std::optional<Will> will)
    : settings(std::move(settings)) {
    initialiseLibrary();
    client = mosquitto_new(clientId.c_str(), true, this);
    if (!client) return;
    // Our own thread drives the library while others publish.
    mosquitto_threaded_set(client, true);
    mosquitto_int_option(client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    mosquitto_int_option(client, MOSQ_OPT_RECEIVE_MAXIMUM, this->settings.receiveMaximum);
    mosquitto_connect_v5_callback_set(client, &MqttLink::connected);
    mosquitto_disconnect_v5_callback_set(client, &MqttLink::disconnected);
    mosquitto_message_v5_callback_set(client, &MqttLink::received);
    mosquitto_publish_v5_callback_set(client, &MqttLink::published);
    if (will)
        mosquitto_will_set_v5(client, will->topic.c_str(), static_cast<int>(will->payload.size()),
                              will->payload.data(), 1, true, nullptr);
}

MqttLink::~MqttLink() {
    stop();
    if (client) mosquitto_destroy(client);
}

std::optional<std::string> MqttLink::start() {
    if (!client) return "cannot make an MQTT client";
    if (network.joinable()) return std::nullopt;
    if (!settings.username.empty())
        mosquitto_username_pw_set(client, settings.username.c_str(),
                                  settings.password.empty() ? nullptr : settings.password.c_str());
    if (settings.tls) {
        if (!settings.tlsContext)
            settings.tlsContext = std::make_shared<TlsContext>(settings.host, settings.caFile, settings.certFile,
                                                               settings.keyFile);
        if (const auto& problem = settings.tlsContext->problem()) return *problem;
        // Without the library's defaults the context is used as it is: the
        // checks, and the verify callback that keeps why one failed, are ours.
        mosquitto_int_option(client, MOSQ_OPT_SSL_CTX_WITH_DEFAULTS, 0);
        if (mosquitto_void_option(client, MOSQ_OPT_SSL_CTX, settings.tlsContext->handle()) != MOSQ_ERR_SUCCESS)
            return "this libmosquitto cannot take a TLS set-up of ours";
        // Only TLS failures are read from the library's log, and with a
        // callback set it formats every line it has, so plain links go without.
        mosquitto_log_callback_set(client, &MqttLink::logged);
    }
    network = std::thread([this] { serve(); });
    return std::nullopt;
}

void MqttLink::stop() {
    if (!network.joinable()) return;
    {
        std::lock_guard lock(stopMutex);
        stopping = true;
    }
    stopWake.notify_all();
    // Queued after what was published before, and wakes the network thread out of its wait.
    mosquitto_disconnect_v5(client, MQTT_RC_NORMAL_DISCONNECTION, nullptr);
    network.join();
    isConnected = false;
}

bool MqttLink::stopAsked() {
    std::lock_guard lock(stopMutex);
    return stopping;
}

void MqttLink::serve() {
    auto delay = RECONNECT_DELAY_MIN;
    bool first = true;
    bool unclearBefore = false;   // the previous attempt ended as an unclear close of a TLS connection
    while (!stopAsked()) {
        refusal = 0;
        accepted = false;
        errnoAtLoss = 0;
        {
            std::lock_guard lock(tlsErrorMutex);
            tlsError.clear();
        }
        if (settings.tlsContext) settings.tlsContext->takeVerifyFailure();
        errno = 0;
        int rc = first ? mosquitto_connect_async(client, settings.host.c_str(), settings.port,
                                                 settings.keepAliveSeconds)
                       : mosquitto_reconnect_async(client);
        int error = errno;
        first = false;
        if (rc == MOSQ_ERR_SUCCESS) {
            rc = runConnection();
            error = errnoAtLoss ? errnoAtLoss : errno;
            markDown();
        }
        if (stopAsked()) break;
        if (accepted) {
            delay = RECONNECT_DELAY_MIN;
            unclearBefore = false;
        } else if (settings.reporter) {
            try {
                const ConnectionFailure failure = failureOf(rc, error);
                // A broker that refuses the agent's certificate sends its alert
                // and closes; the close may reach the library before the alert
                // is read, and the attempt then ends as a bare protocol error or
                // lost connection (or the system's EPROTO, a reset or a broken
                // pipe). The next attempt mostly reads the alert and says why,
                // so such an end is told only when it comes twice.
                const bool closed = rc == MOSQ_ERR_PROTOCOL || rc == MOSQ_ERR_CONN_LOST ||
                                    (rc == MOSQ_ERR_ERRNO && (error == EPROTO || error == ECONNRESET || error == EPIPE));
                const bool unclear =
                    settings.tlsContext && failure.kind == ConnectionFailure::Kind::Unreachable && closed;
                if (!unclear || unclearBefore) settings.reporter->attemptFailed(failure);
                unclearBefore = unclear && !unclearBefore;
            } catch (...) {
                // Only the line is lost; the next attempt is made all the same.
            }
        }
        std::unique_lock lock(stopMutex);
        if (stopWake.wait_for(lock, delay, [this] { return stopping; })) break;
        delay = std::min(delay * 2, RECONNECT_DELAY_MAX);
    }
}

// Runs the library until the connection ends; its last return code.
int MqttLink::runConnection() {
    std::optional<std::chrono::steady_clock::time_point> leaveBy;
    int rc = MOSQ_ERR_SUCCESS;
    while (rc == MOSQ_ERR_SUCCESS) {
        if (!leaveBy && stopAsked()) {
            // stop() may have said goodbye before this attempt opened its socket; this says it on this one.
            mosquitto_disconnect_v5(client, MQTT_RC_NORMAL_DISCONNECTION, nullptr);
            leaveBy = std::chrono::steady_clock::now() + GOODBYE_WAIT;
        }
        if (leaveBy && std::chrono::steady_clock::now() > *leaveBy) break;
        rc = mosquitto_loop(client, LOOP_TIMEOUT_MS, 1);
    }
    return rc;
}

// A link that was up is down: its owner hears it, and the reporter hears
// whether the owner asked for it.
void MqttLink::markDown() {
    if (!isConnected.exchange(false)) return;
    try {
        if (onConnection) onConnection(false);
    } catch (...) {
    }
    try {
        if (settings.reporter) settings.reporter->linkDown(stopAsked());
    } catch (...) {
    }
}

ConnectionFailure MqttLink::failureOf(int rc, int error) {
    if (refusal != 0)
        return {ConnectionFailure::Kind::Refused, inWords(mosquitto_reason_string(refusal)), lastingRefusal(refusal)};
    if (settings.tlsContext)
        if (auto why = settings.tlsContext->takeVerifyFailure()) return {ConnectionFailure::Kind::Tls, *why, true};
    std::string openssl;
    {
        std::lock_guard lock(tlsErrorMutex);
        openssl = tlsError;
    }
    if (!openssl.empty()) {
        // An alert is the broker ending the handshake, most often over the
        // agent's certificate or protocol versions: trying again meets it again.
        if (openssl.find("alert") != std::string::npos)
            return {ConnectionFailure::Kind::Tls, "it refused the handshake (" + openssl + ")", true};
        return {ConnectionFailure::Kind::Tls, openssl, false};
    }
    if (rc == MOSQ_ERR_TLS) return {ConnectionFailure::Kind::Tls, "the handshake failed", false};
    if (rc == MOSQ_ERR_ERRNO)
        return {ConnectionFailure::Kind::Unreachable, error ? inWords(std::strerror(error)) : "", false};
    if (rc == MOSQ_ERR_CONN_LOST)
        return {ConnectionFailure::Kind::Unreachable, "it closed the connection unanswered", false};
    if (rc == MOSQ_ERR_NO_CONN) return {ConnectionFailure::Kind::Unreachable, "", false};
    return {ConnectionFailure::Kind::Unreachable, inWords(mosquitto_strerror(rc)), false};
}

MqttMessage messageFrom(const mosquitto_message& message, const mosquitto_property* properties) {
    MqttMessage taken;
    taken.topic = message.topic ? message.topic : "";
    if (message.payload && message.payloadlen > 0)
        taken.payload.assign(static_cast<const char*>(message.payload), static_cast<std::size_t>(message.payloadlen));
    taken.qos = message.qos;
    taken.retain = message.retain;
    char* responseTopic = nullptr;
    if (mosquitto_property_read_string(properties, MQTT_PROP_RESPONSE_TOPIC, &responseTopic, false)) {
        if (responseTopic) taken.responseTopic = responseTopic;
        std::free(responseTopic);
    }
    void* correlation = nullptr;
    uint16_t length = 0;
    if (mosquitto_property_read_binary(properties, MQTT_PROP_CORRELATION_DATA, &correlation, &length, false)) {
        if (correlation) taken.correlation.assign(static_cast<const char*>(correlation), length);
        std::free(correlation);
    }
    return taken;
}

std::optional<int> MqttLink::publish(const std::string& topic, const std::string& payload, int qos, bool retain,
                                     const std::string& correlation) {
    mosquitto_property* properties = nullptr;
    if (!correlation.empty())
        mosquitto_property_add_binary(&properties, MQTT_PROP_CORRELATION_DATA, correlation.data(),
                                      static_cast<uint16_t>(correlation.size()));
    int id = 0;
    const int rc = mosquitto_publish_v5(client, &id, topic.c_str(), static_cast<int>(payload.size()), payload.data(),
                                        qos, retain, properties);
    mosquitto_property_free_all(&properties);
    if (rc != MOSQ_ERR_SUCCESS) return std::nullopt;
    return id;
}

// The callbacks run inside the library on the network thread: nothing may
// be thrown back into it.

void MqttLink::connected(mosquitto* client, void* self, int rc, int, const mqtt5__property*) {
    auto* link = static_cast<MqttLink*>(self);
    if (rc != 0) {
        link->refusal = rc;
        return;
    }
    link->accepted = true;
    for (const std::string& topic : link->subscriptions)
        mosquitto_subscribe_v5(client, nullptr, topic.c_str(), 1, 0, nullptr);
    link->isConnected = true;
    // The reporter counts the links that are up: it hears of this one whatever the owner does.
    try {
        if (link->settings.reporter) link->settings.reporter->linkUp();
    } catch (...) {
    }
    try {
        if (link->onConnection) link->onConnection(true);
    } catch (...) {
    }
}

void MqttLink::disconnected(mosquitto*, void* self, int, const mqtt5__property*) {
    auto* link = static_cast<MqttLink*>(self);
    link->errnoAtLoss = errno;
    link->markDown();
}

void MqttLink::received(mosquitto*, void* self, const mosquitto_message* message, const mqtt5__property* props) {
    auto* link = static_cast<MqttLink*>(self);
    if (!link->onMessage) return;
    try {
        if (message) link->onMessage(messageFrom(*message, props));
    } catch (...) {
    }
}

void MqttLink::published(mosquitto*, void* self, int mid, int reason, const mqtt5__property*) {
    auto* link = static_cast<MqttLink*>(self);
    try {
        if (link->onPublished) link->onPublished(mid, reason);
    } catch (...) {
    }
}

// The library tells an OpenSSL failure only here, as "OpenSSL Error[N]:
// error:CODE:LIBRARY:FUNCTION:REASON"; the first one's reason is kept.
void MqttLink::logged(mosquitto*, void* self, int level, const char* text) {
    if (level != MOSQ_LOG_ERR || !text || std::strncmp(text, "OpenSSL Error", 13) != 0) return;
    auto* link = static_cast<MqttLink*>(self);
    try {
        std::string reason = text;
        reason = reason.substr(reason.rfind(':') + 1);
        std::lock_guard lock(link->tlsErrorMutex);
        if (link->tlsError.empty()) link->tlsError = reason;
    } catch (...) {
    }
}

}  // namespace krvctl
