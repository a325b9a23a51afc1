// How the broker treats the agent, told once per change: each bridge has its
// own MqttLink (its own connection), and all of an agent's links report here,
// so a refusal or an outage is one line however many bridges are served.
// Its calls come from the links' network threads.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace krvctl {

// Why one attempt to connect came to nothing.
struct ConnectionFailure {
    enum class Kind {
        Unreachable,   // no broker answered (connection refused, no route, name not found)
        Refused,       // the broker's CONNACK said no
        Tls,           // the TLS handshake failed
    };
    Kind kind = Kind::Unreachable;
    // In words, after the broker's address: "bad username or password", "its certificate is not trusted (...)".
    std::string detail;
    // Retrying will not mend it (credentials, certificates): at start it ends the agent.
    bool lasting = false;
};

class BrokerReporter {
public:
    // url names the broker in each line; tell writes one line (thread-safe).
    BrokerReporter(std::string url, std::function<void(const std::string&)> tell);

    const std::string& url() const { return brokerUrl; }

    // A link has a connection the broker accepted.
    void linkUp();
    // A link that was up is down; asked when its owner closed it (a bridge
    // that left, the agent stopping), which is no news about the broker.
    void linkDown(bool asked);
    void attemptFailed(const ConnectionFailure& failure);

    // A lasting refusal before any link was ever up, in words: the agent's
    // credentials or certificates are wrong, and it ends with this line.
    // Until then such a refusal is not told here, so that it is said once.
    std::optional<std::string> lastingRefusal() const;

private:
    void tellOnce(const std::string& state, const std::string& line);

    const std::string brokerUrl;
    const std::function<void(const std::string&)> tell;
    mutable std::mutex mutex;
    int linksUp = 0;
    bool everUp = false;
    std::string toldState;   // what the last line said of the broker; empty before any
    std::optional<std::string> refusalAtStart;
};

}  // namespace krvctl
