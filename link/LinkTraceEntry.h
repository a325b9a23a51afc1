// One report on the link as the trace keeps it: the facts the link saw (time,
// direction, bytes, polls) and what the traffic decoder made of them. The
// trace, its decoder, the traffic table and the window all pass these around.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What a report means to someone reading the traffic, worked out once when it
// is recorded (see TrafficDecoder).
struct TrafficDecoding {
    std::optional<uint8_t> chip;               // the chip it concerns; none for the sense setup and its answer
    std::string name;                          // "HSS_CMD_READ_CONFIG", "HSS_SENSE_ID"; empty when unknown
    std::string meaning;                       // in units and names, with how the transfer went
    std::optional<double> deltaMilliseconds;   // an answer: since the request it answers
};

struct LinkTraceEntry {
    enum class Direction { Out, In };

    uint64_t sequence = 0;          // 1 for the first entry, counting on across clears
    double milliseconds = 0;        // since the trace was made
    std::chrono::system_clock::time_point time;   // the wall clock at the same moment
    Direction direction = Direction::Out;
    uint8_t reportId = 0;
    uint8_t address = 0;            // In: the chip (or the sense setup address) the transaction named
    std::vector<uint8_t> bytes;     // command bytes before padding, or the answer as handed on
    size_t paddingBytes = 0;        // Out: 0xBE bytes that filled the report
    bool transferred = true;        // Out: the bridge took the report; In: at least one read succeeded
    bool ready = true;              // In: the ready flag was seen
    int notReadyPolls = 0;          // In: reads that found the ready flag 0
    int failedReads = 0;            // In: reads the system refused
    std::string meaning;            // the command or answer by name, as the trace file writes it
    TrafficDecoding decoded;
};
