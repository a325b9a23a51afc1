// The fault records a front end keeps of the chips it watches without the
// board's poller (a command line, a script, the agent): each poll reads one
// chip's fault block and feeds that chip's records as the window's fault
// poller does, so edges, counts and times mean the same everywhere.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "board/BoardSession.h"
#include "model/FaultCatalogue.h"
#include "model/HSSFault.h"

namespace krvctl {

// One rise or recovery of a fault, as a poll saw it.
struct FaultEvent {
    std::chrono::system_clock::time_point time;
    uint8_t chip = 0;
    bool rose = false;
    std::string_view fault;     // the catalogue's name
    std::string_view message;   // the log's detection or recovery line
};

// A fault present in the chip's last block read, with what its record holds.
struct ActiveFault {
    std::string_view name;
    std::string_view description;
    uint32_t count = 0;   // rising edges this watch has seen
    std::optional<std::chrono::system_clock::time_point> lastSeen;
};

class FaultWatch {
public:
    // Reads the chip's fault block and feeds its records; the edges that
    // made, in the order the update rule visits the faults.
    std::optional<std::vector<FaultEvent>> poll(BoardSession& session, uint8_t chip, BoardError& error,
                                                BoardSession::FaultReader reader = BoardSession::FaultReader::Query);
    // The faults set in the chip's last block read; none before its first poll.
    std::vector<ActiveFault> active(uint8_t chip) const;

private:
    struct Chip {
        std::array<HSSFault, FAULT_COUNT> records = makeFaultRecords();
        VardenRegisters lastBlock;
    };
    std::map<uint8_t, Chip> chips;
};

}  // namespace krvctl
