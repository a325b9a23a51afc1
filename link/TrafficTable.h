// The bridge traffic as a table: the columns the traffic window shows, each
// cell's text, which rows its filters keep, and the rows as CSV. Plain text
// throughout, so the window only hands it on and the tests read it directly.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "link/LinkTraceEntry.h"

enum class TrafficColumn { Time, Delta, Direction, Report, Chip, Command, Meaning, Bytes };
inline constexpr int TRAFFIC_COLUMN_COUNT = 8;

// "Time (ms)", "Delta (ms)", "Direction", ...
std::string_view trafficColumnTitle(TrafficColumn column);
// One cell: "1052.663", "0.355", "IN", "0x3E", "0x02", "HSS_CONFIG_ID", the
// decoded meaning, "01 00 07 ..."; empty where the entry has nothing to say.
std::string trafficCell(const LinkTraceEntry& entry, TrafficColumn column);

// What the window's filters keep. Each part left empty keeps everything.
struct TrafficFilter {
    std::optional<LinkTraceEntry::Direction> direction;
    std::optional<uint8_t> reportId;
    std::optional<uint8_t> chip;
    std::string command;   // a command or answer name, as the Command column shows it
    std::string search;    // text any cell contains, letter case aside (ASCII letters)

    bool keepsEverything() const;
    bool matches(const LinkTraceEntry& entry) const;
};

// A CSV field as RFC 4180 quotes it: in double quotes, inner ones doubled,
// when it holds a comma, a double quote or a line break; as it is otherwise.
std::string csvField(std::string_view text);
// "UTC Time,Time (ms),Delta (ms),Direction,...": the wall clock first, so the
// rows line up with the log and the sense CSVs. No line end.
std::string trafficCsvHeader();
// "2026-12-14T19:31:05.123Z,1052.663,,OUT,0x3F,0x02,...". No line end.
std::string trafficCsvRow(const LinkTraceEntry& entry);
