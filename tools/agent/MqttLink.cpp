#include "tools/agent/MqttLink.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <cstdlib>
#include <mutex>

namespace krvctl {

namespace {

// Backoff between reconnection attempts: 1 s doubling up to this.
constexpr unsigned RECONNECT_DELAY_MAX_SECONDS = 8;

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

MqttLink::MqttLink(MqttSettings settings, std::string clientId, std::optional<Will> will)
    : settings(std::move(settings)) {
    initialiseLibrary();
    client = mosquitto_new(clientId.c_str(), true, this);
    if (!client) return;
    mosquitto_int_option(client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    mosquitto_int_option(client, MOSQ_OPT_RECEIVE_MAXIMUM, this->settings.receiveMaximum);
    mosquitto_reconnect_delay_set(client, 1, RECONNECT_DELAY_MAX_SECONDS, true);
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
    if (!settings.username.empty())
        mosquitto_username_pw_set(client, settings.username.c_str(),
                                  settings.password.empty() ? nullptr : settings.password.c_str());
    if (settings.tls) {
        const int rc = mosquitto_tls_set(client, settings.caFile.empty() ? nullptr : settings.caFile.c_str(),
                                         settings.caFile.empty() ? "/etc/ssl/certs" : nullptr,
                                         settings.certFile.empty() ? nullptr : settings.certFile.c_str(),
                                         settings.keyFile.empty() ? nullptr : settings.keyFile.c_str(), nullptr);
        if (rc != MOSQ_ERR_SUCCESS) return std::string("TLS set-up refused: ") + mosquitto_strerror(rc);
    }
    // A broker that is not there yet is tried again by the network thread.
    const int rc = mosquitto_connect_async(client, settings.host.c_str(), settings.port, settings.keepAliveSeconds);
    if (rc != MOSQ_ERR_SUCCESS && rc != MOSQ_ERR_ERRNO && rc != MOSQ_ERR_NO_CONN)
        return std::string("cannot connect to the broker: ") + mosquitto_strerror(rc);
    if (mosquitto_loop_start(client) != MOSQ_ERR_SUCCESS) return "cannot start the MQTT network thread";
    running = true;
    return std::nullopt;
}

void MqttLink::stop() {
    if (!running) return;
    running = false;
    mosquitto_disconnect_v5(client, MQTT_RC_NORMAL_DISCONNECTION, nullptr);
    mosquitto_loop_stop(client, false);
    isConnected = false;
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

void MqttLink::connected(mosquitto* client, void* self, int rc, int, const mqtt5__property*) {
    auto* link = static_cast<MqttLink*>(self);
    if (rc != 0) return;
    for (const std::string& topic : link->subscriptions)
        mosquitto_subscribe_v5(client, nullptr, topic.c_str(), 1, 0, nullptr);
    link->isConnected = true;
    if (link->onConnection) link->onConnection(true);
}

void MqttLink::disconnected(mosquitto*, void* self, int, const mqtt5__property*) {
    auto* link = static_cast<MqttLink*>(self);
    link->isConnected = false;
    if (link->onConnection) link->onConnection(false);
}

void MqttLink::received(mosquitto*, void* self, const mosquitto_message* message, const mqtt5__property* props) {
    auto* link = static_cast<MqttLink*>(self);
    if (!link->onMessage) return;
    MqttMessage taken;
    taken.topic = message->topic ? message->topic : "";
    if (message->payload && message->payloadlen > 0)
        taken.payload.assign(static_cast<const char*>(message->payload), static_cast<std::size_t>(message->payloadlen));
    taken.qos = message->qos;
    taken.retain = message->retain;
    char* responseTopic = nullptr;
    if (mosquitto_property_read_string(props, MQTT_PROP_RESPONSE_TOPIC, &responseTopic, false)) {
        taken.responseTopic = responseTopic;
        std::free(responseTopic);
    }
    void* correlation = nullptr;
    uint16_t length = 0;
    if (mosquitto_property_read_binary(props, MQTT_PROP_CORRELATION_DATA, &correlation, &length, false)) {
        taken.correlation.assign(static_cast<const char*>(correlation), length);
        std::free(correlation);
    }
    link->onMessage(taken);
}

void MqttLink::published(mosquitto*, void* self, int mid, int reason, const mqtt5__property*) {
    auto* link = static_cast<MqttLink*>(self);
    if (link->onPublished) link->onPublished(mid, reason);
}

}  // namespace krvctl
