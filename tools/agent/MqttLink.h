// One MQTT 5 connection to the broker, on libmosquitto: its own network
// thread, reconnection with backoff, a last will, subscriptions made again
// on every connect, and request/response properties. Callbacks run on the
// network thread and must not block.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct mosquitto;
struct mosquitto_message;
struct mqtt5__property;

namespace krvctl {

class BrokerReporter;
class TlsContext;
struct ConnectionFailure;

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
    // Shared by all of an agent's links. The TLS set-up is made once because
    // loading the system's CAs takes tens of milliseconds, which adds up over
    // many bridges; a link without one makes its own. The reporter tells the
    // broker's state once for all of them; without one nothing is told.
    std::shared_ptr<TlsContext> tlsContext;
    std::shared_ptr<BrokerReporter> reporter;
};

// "mqtt://HOST:PORT" or "mqtts://HOST:PORT" (the port defaults to 1883 or
// 8883) into settings; an error message when it is neither.
std::optional<std::string> parseBrokerUrl(const std::string& url, MqttSettings& settings);
// The broker as a URL with its port, as the agent's lines name it.
std::string brokerUrl(const MqttSettings& settings);

struct MqttMessage {
    std::string topic;
    std::string payload;
    std::string responseTopic;   // empty when none
    std::string correlation;     // correlation data as bytes; empty when none
    int qos = 0;
    bool retain = false;
};

// A message as the library hands it to the network thread, with the
// properties a request carries; what is absent or unreadable is left empty.
MqttMessage messageFrom(const ::mosquitto_message& message, const mqtt5__property* properties);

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

    // Starts connecting in the background, and keeps trying with backoff
    // whatever the broker answers; an error message when the settings cannot
    // be used (a TLS file missing, say).
    std::optional<std::string> start();
    // Disconnects cleanly (after what was published before) and joins the network thread.
    void stop();

    bool connected() const { return isConnected; }
    // Publishes; the message id, or nullopt when the library refused it (not connected, say).
    std::optional<int> publish(const std::string& topic, const std::string& payload, int qos, bool retain,
                               const std::string& correlation = {});

private:
    // libmosquitto's own loop gives up for good on a refused CONNACK or a
    // failed handshake; this one keeps trying, and knows why each attempt failed.
    void serve();
    int runConnection();
    bool stopAsked();
    void markDown();
    ConnectionFailure failureOf(int rc, int error);

    static void connected(mosquitto*, void* self, int rc, int flags, const mqtt5__property* props);
    static void disconnected(mosquitto*, void* self, int rc, const mqtt5__property* props);
    static void received(mosquitto*, void* self, const ::mosquitto_message* message,
                         const mqtt5__property* props);
    static void published(mosquitto*, void* self, int mid, int reason, const mqtt5__property* props);
    static void logged(mosquitto*, void* self, int level, const char* text);

    MqttSettings settings;
    mosquitto* client = nullptr;
    std::vector<std::string> subscriptions;
    std::atomic<bool> isConnected{false};

    std::thread network;
    std::mutex stopMutex;
    std::condition_variable stopWake;
    bool stopping = false;

    // The network thread's own, about the attempt under way.
    int refusal = 0;            // the CONNACK's reason when the broker said no
    bool accepted = false;      // the broker took this attempt's connection
    int errnoAtLoss = 0;        // errno as the library closed the socket
    std::mutex tlsErrorMutex;   // the library logs from whichever thread calls it
    std::string tlsError;       // the first OpenSSL error the library logged
};

}  // namespace krvctl
