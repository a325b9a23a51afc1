// The agent's lines on standard error, written whole from any thread: the
// main thread, each bridge's worker and the MQTT network threads all report.
#pragma once

#include <mutex>
#include <ostream>
#include <string>

namespace krvctl {

class AgentLog {
public:
    explicit AgentLog(std::ostream& out) : out(out) {}

    // One line, "krvctl: agent: " in front; the newline is added here.
    void line(const std::string& text) {
        std::lock_guard lock(mutex);
        out << "krvctl: agent: " << text << std::endl;
    }

private:
    std::mutex mutex;
    std::ostream& out;
};

}  // namespace krvctl
