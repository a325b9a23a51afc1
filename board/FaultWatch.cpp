/*
 * Keeps, for each chip, the fault records and the last fault block read. poll() reads a new block,
 * runs the update rule over that chip's records and returns the edges as events. active() does no
 * reading: the stored block decides which faults are listed, the records supply counts and times.
 */
#include "board/FaultWatch.h"

namespace krvctl {

std::optional<std::vector<FaultEvent>> FaultWatch::poll(BoardSession& session, uint8_t chip, BoardError& error,
                                                        BoardSession::FaultReader reader) {
    const std::optional<VardenRegisters> block = session.readFaults(chip, error, reader);
    // A failed read returns before anything is stored, so active() keeps answering from the
    // previous poll. An empty list instead means a good read without edges.
    if (!block) return std::nullopt;
    Chip& watched = chips[chip];
    watched.lastBlock = *block;
    const auto now = std::chrono::system_clock::now();
    std::vector<FaultEvent> events;
    for (const FaultChange& change : applyFaultBlock(*block, watched.records, now)) {
        if (change.edge == FaultEdge::None) continue;
        const FaultSource& source = FAULT_SOURCES[static_cast<std::size_t>(change.sourceIndex)];
        const bool rose = change.edge == FaultEdge::Rose;
        events.push_back({now, chip, rose, FAULT_CATALOGUE[static_cast<std::size_t>(source.catalogueIndex)].name,
                          rose ? source.detectionMessage : source.recoveryMessage});
    }
    return events;
}

std::vector<ActiveFault> FaultWatch::active(uint8_t chip) const {
    std::vector<ActiveFault> list;
    const auto found = chips.find(chip);
    // find() rather than operator[], so asking about an unpolled chip adds no entry.
    if (found == chips.end()) return list;
    for (const FaultSource& source : FAULT_SOURCES) {
        if (((found->second.lastBlock.*source.statusByte >> source.bit) & 1u) == 0) continue;
        const auto index = static_cast<std::size_t>(source.catalogueIndex);
        const HSSFault& record = found->second.records[index];
        list.push_back({FAULT_CATALOGUE[index].name, FAULT_CATALOGUE[index].description, record.getFaultCount(),
                        record.lastFaultTime()});
    }
    return list;
}

}  // namespace krvctl
