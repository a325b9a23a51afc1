/*
 * Builds the fault records from the catalogue and turns each status block into one change per
 * source. A source finds its record by catalogue index, because the two tables run in different
 * orders. The caller keeps the records from block to block: an edge is the difference between a
 * new bit and the state the earlier blocks left behind.
 */
#include "model/FaultCatalogue.h"

#include <string>
#include <utility>

namespace {

template <std::size_t... I>
std::array<HSSFault, FAULT_COUNT> makeRecords(std::index_sequence<I...>) {
    // Expands to one constructor call per catalogue entry, in catalogue order, so the array never
    // holds a default-constructed record.
    return {HSSFault(std::string(FAULT_CATALOGUE[I].name), std::string(FAULT_CATALOGUE[I].description))...};
}

}  // namespace

std::array<HSSFault, FAULT_COUNT> makeFaultRecords() {
    return makeRecords(std::make_index_sequence<FAULT_COUNT>{});
}

std::vector<FaultChange> applyFaultBlock(const VardenRegisters& block, std::array<HSSFault, FAULT_COUNT>& records,
                                         std::chrono::system_clock::time_point now) {
    std::vector<FaultChange> changes;
    changes.reserve(FAULT_SOURCES.size());
    for (int i = 0; i < FAULT_COUNT; ++i) {
        const FaultSource& source = FAULT_SOURCES[i];
        HSSFault& record = records[source.catalogueIndex];
        const bool present = ((block.*source.statusByte >> source.bit) & 1u) != 0;
        // Each record is compared with its own previous state only.
        FaultEdge edge = FaultEdge::None;
        if (present && !record.isFaulted()) edge = FaultEdge::Rose;
        if (!present && record.isFaulted()) edge = FaultEdge::Fell;
        // Has to come after both edge tests, which need the state from before this block.
        record.setFaultState(present, now);
        changes.push_back({i, edge, present});
    }
    return changes;
}

int findFaultSourceByIndicator(std::string_view indicator) {
    for (int i = 0; i < FAULT_COUNT; ++i) {
        if (FAULT_SOURCES[i].indicator == indicator) return i;
    }
    return -1;
}
