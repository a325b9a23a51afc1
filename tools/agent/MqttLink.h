// One MQTT 5 connection to the broker, on libmosquitto: its own network
// thread, reconnection with backoff, a last will, subscriptions made again
// on every connect, and request/response properties. Callbacks run on the
// network thread and must not block.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct mosquitto;
struct mosquitto_message;
struct mqtt5__property;

namespace krvctl {

// Where the broker is and who the agent is to it.
struct MqttSettings {
    std::string host = "localhost";
    int port = 1883;
    bool tls = false;
    std::string caFile;
    std::string certFile;
    std::string keyFile;
    std::string username;
    std::string password;
    int keepAliveSeconds = 30;
    // Incoming QoS 1 messages the broker may have in flight to us at once.
    int receiveMaximum = 20;
};

// "mqtt://HOST:PORT" or "mqtts://HOST:PORT" (the port defaults to 1883 or
// 8883) into settings; an error message when it is neither.
std::optional<std::string> parseBrokerUrl(const std::string& url, MqttSettings& settings);

struct MqttMessage {
    std::string topic;
    std::string payload;
    std::string responseTopic;   // empty when none
    std::string correlation;     // correlation data as bytes; empty when none
    int qos = 0;
    bool retain = false;
};

class MqttLink {
public:
    struct Will {
        std::string topic;
        std::string payload;
    };

    MqttLink(MqttSettings settings, std::string clientId, std::optional<Will> will);
    ~MqttLink();
    MqttLink(const MqttLink&) = delete;
    MqttLink& operator=(const MqttLink&) = delete;

    // Topics subscribed at QoS 1 on every connect.
    void subscribeOnConnect(std::vector<std::string> topics) { subscriptions = std::move(topics); }
    std::function<void(const MqttMessage&)> onMessage;
    // True on every connect, false on every loss of the connection.
    std::function<void(bool connected)> onConnection;
    // A QoS 1 publish the broker acknowledged (or refused, reason >= 128), by its id.
    std::function<void(int id, int reason)> onPublished;

    // Starts connecting in the background; an error message when the
    // settings cannot be used (a TLS file missing, say).
    std::optional<std::string> start();
    // Publishes a clean "offline"-style last message if wanted, then disconnects and stops the thread.
    void stop();

    bool connected() const { return isConnected; }
    // Publishes; the message id, or nullopt when the library refused it (not connected, say).
    std::optional<int> publish(const std::string& topic, const std::string& payload, int qos, bool retain,
                               const std::string& correlation = {});

private:
    static void connected(mosquitto*, void* self, int rc, int flags, const mqtt5__property* props);
    static void disconnected(mosquitto*, void* self, int rc, const mqtt5__property* props);
    static void received(mosquitto*, void* self, const ::mosquitto_message* message,
                         const mqtt5__property* props);
    static void published(mosquitto*, void* self, int mid, int reason, const mqtt5__property* props);

    MqttSettings settings;
    mosquitto* client = nullptr;
    std::vector<std::string> subscriptions;
    std::atomic<bool> isConnected{false};
    bool running = false;
};

}  // namespace krvctl
