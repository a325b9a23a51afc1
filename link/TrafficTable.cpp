/*
 * Renders a decoded trace entry as text, one cell per column, and builds both the filter's text
 * search and the CSV rows on that same rendering. Because of this, a search matches the text the
 * cells show, and a change to a cell's format also changes what searches find and what is
 * exported. Columns are handled by their number, which ties the enum, the titles and the loops
 * together. Nothing is remembered between calls.
 */
#include "link/TrafficTable.h"

#include <algorithm>

#include "link/LinkTrace.h"
#include "model/RegisterWords.h"
#include "model/TimeStamp.h"

namespace {

// Indexed by the numeric value of TrafficColumn, so the order must follow the enum; a swapped pair
// would mislabel both the window and the CSV.
constexpr std::array<std::string_view, TRAFFIC_COLUMN_COUNT> TITLES{
    "Time (ms)", "Delta (ms)", "Direction", "Report", "Chip", "Command", "Meaning", "Bytes",
};

char folded(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool containsFolded(std::string_view text, std::string_view part) {
    return std::search(text.begin(), text.end(), part.begin(), part.end(),
                       [](char a, char b) { return folded(a) == folded(b); }) != text.end();
}

}  // namespace

std::string_view trafficColumnTitle(TrafficColumn column) { return TITLES[static_cast<size_t>(column)]; }

std::string trafficCell(const LinkTraceEntry& entry, TrafficColumn column) {
    switch (column) {
    case TrafficColumn::Time: return LinkTrace::formatMilliseconds(entry.milliseconds);
    case TrafficColumn::Delta:
        return entry.decoded.deltaMilliseconds ? LinkTrace::formatMilliseconds(*entry.decoded.deltaMilliseconds)
                                               : std::string();
    case TrafficColumn::Direction: return entry.direction == LinkTraceEntry::Direction::Out ? "OUT" : "IN";
    case TrafficColumn::Report: return hexByteText(entry.reportId);
    case TrafficColumn::Chip: return entry.decoded.chip ? hexByteText(*entry.decoded.chip) : std::string();
    case TrafficColumn::Command: return entry.decoded.name;
    case TrafficColumn::Meaning: return entry.decoded.meaning;
    case TrafficColumn::Bytes: return LinkTrace::formatBytes(entry);
    }
    return {};
}

bool TrafficFilter::keepsEverything() const {
    return !direction && !reportId && !chip && command.empty() && search.empty();
}

bool TrafficFilter::matches(const LinkTraceEntry& entry) const {
    if (direction && entry.direction != *direction) return false;
    if (reportId && entry.reportId != *reportId) return false;
    // Compares optionals: an entry with no chip differs from any chip asked for, so it is dropped.
    if (chip && entry.decoded.chip != chip) return false;
    if (!command.empty() && entry.decoded.name != command) return false;
    // The cheap comparisons come first, so cells are formatted only for entries that passed them.
    if (search.empty()) return true;
    // Each cell is searched alone: "out" finds "OUT", but "OUT 0x3F" cannot match across two
    // columns.
    for (int column = 0; column < TRAFFIC_COLUMN_COUNT; ++column)
        if (containsFolded(trafficCell(entry, static_cast<TrafficColumn>(column)), search)) return true;
    return false;
}

std::string csvField(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string quoted = "\"";
    for (const char c : text) {
        // Doubles an inner quote: say "hi" becomes "say ""hi""".
        if (c == '"') quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::string trafficCsvHeader() {
    std::string header = "UTC Time";
    for (const std::string_view title : TITLES) header += "," + csvField(title);
    return header;
}

std::string trafficCsvRow(const LinkTraceEntry& entry) {
    std::string row = iso8601Utc(entry.time);
    // Same column order as the header, after the leading time; empty cells still get their comma,
    // so fields stay aligned.
    for (int column = 0; column < TRAFFIC_COLUMN_COUNT; ++column)
        row += "," + csvField(trafficCell(entry, static_cast<TrafficColumn>(column)));
    return row;
}
