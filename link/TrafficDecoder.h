// What each report on the link means, for the traffic window and its saved
// tables: the chip it concerns, the command or answer by name, its content in
// units and names, and for an answer how long after its request it came.
//
// Decoding follows the traffic in order, because an answer alone does not say
// everything: sense readings are in the unit of the source the last
// HSS_CMD_SET_SENSE chose, a register answer is the value of the register the
// last read of that chip asked for, and an answer's delta counts from the
// latest command that asked for that report of that chip. The trace decodes
// each entry as it records it, under its lock, so the order is the link's.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "link/LinkTraceEntry.h"

// How the transfer went, as the trace line ends: ", after 2 not-ready polls",
// ", not sent: the bridge refused the report", "" when nothing is worth saying.
std::string transferNote(const LinkTraceEntry& entry);

class TrafficDecoder {
public:
    // The entry's decoding; entries must come in the order they were recorded.
    TrafficDecoding decode(const LinkTraceEntry& entry);
    // Traffic went by unseen: what the decoder remembers of earlier commands
    // may no longer hold, so it forgets it rather than mislead.
    void forgetHistory();
    // The sense source in force, as whoever started the stream knows it, for
    // a trace that did not see the start.
    void assumeSenseSource(uint8_t code) { senseCode = code; }

private:
    TrafficDecoding decodeCommand(const LinkTraceEntry& entry);
    TrafficDecoding decodeAnswer(const LinkTraceEntry& entry);

    // The sense source in force, as the last sense start chose it; none before one is seen.
    std::optional<uint8_t> senseCode;
    // When the latest command asking for (answer report, address) was sent.
    std::map<std::pair<uint8_t, uint8_t>, double> requestTimes;
    // The register the latest read of each chip asked for.
    std::map<uint8_t, uint8_t> registerRead;
};
