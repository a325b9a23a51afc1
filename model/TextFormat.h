// Small text helpers of the operator log: binary masks, numbered placeholders
// and the line prefix with the time and the selected chip.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Eight binary digits, most significant first.
std::string toBinary8(uint8_t value);

// Fills {0}, {1}, ... with args; a placeholder may occur several times, and
// one whose index has no argument is left as it stands.
std::string formatPlaceholders(std::string_view format, const std::vector<std::string>& args);

// "[hh:mm:ss] " on the 12-hour clock (01..12), no AM/PM.
std::string logTimePrefix(int hour24, int minute, int second);

// A whole log line without its line end: "[02:14:09] [ADDR 2] message".
std::string logLine(int hour24, int minute, int second, uint8_t selectedAddress, std::string_view message);

// A log line as the log file keeps it: the page's line after the moment it
// was logged, in the UTC form every file of the program stamps with
// ("2026-12-14T19:31:05.123Z [08:31:05] [ADDR 2] message"), so that the file
// lines up with the trace and the sense CSVs across days and time zones.
std::string logFileLine(std::chrono::system_clock::time_point time, std::string_view pageLine);
