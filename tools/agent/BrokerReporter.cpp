#include "tools/agent/BrokerReporter.h"

#include <utility>

namespace krvctl {

namespace {

// The states a line tells; a refusal or a TLS failure is its own line, keyed by its words.
const std::string UP = "up";
const std::string AWAY = "away";   // lost or not reachable: either way the agent keeps trying

}  // namespace

BrokerReporter::BrokerReporter(std::string url, std::function<void(const std::string&)> tell)
    : brokerUrl(std::move(url)), tell(std::move(tell)) {}

void BrokerReporter::linkUp() {
    std::lock_guard lock(mutex);
    everUp = true;
    if (++linksUp == 1) tellOnce(UP, "connected to the broker at " + brokerUrl);
}

void BrokerReporter::linkDown(bool asked) {
    std::lock_guard lock(mutex);
    if (linksUp > 0) --linksUp;
    // While another link is up the broker is there: one connection dropped is that bridge's matter.
    if (!asked && linksUp == 0) tellOnce(AWAY, "lost the connection to the broker at " + brokerUrl + "; retrying");
}

void BrokerReporter::attemptFailed(const ConnectionFailure& failure) {
    std::lock_guard lock(mutex);
    if (linksUp > 0) return;
    std::string said;
    switch (failure.kind) {
    case ConnectionFailure::Kind::Unreachable:
        said = "the broker at " + brokerUrl + " is not reachable";
        if (!failure.detail.empty()) said += " (" + failure.detail + ")";
        tellOnce(AWAY, said + "; retrying");
        return;
    case ConnectionFailure::Kind::Refused:
        said = "the broker at " + brokerUrl + " refused the connection: " + failure.detail;
        break;
    case ConnectionFailure::Kind::Tls:
        said = "TLS with the broker at " + brokerUrl + " failed: " + failure.detail;
        break;
    }
    if (failure.lasting && !everUp) {
        if (!refusalAtStart) refusalAtStart = said;
        return;
    }
    tellOnce(said, said + "; retrying");
}

std::optional<std::string> BrokerReporter::lastingRefusal() const {
    std::lock_guard lock(mutex);
    return refusalAtStart;
}

void BrokerReporter::tellOnce(const std::string& state, const std::string& line) {
    if (state == toldState) return;
    toldState = state;
    if (tell) tell(line);
}

}  // namespace krvctl
