// The one way the program's files stamp a moment: the sense CSVs, their
// metadata, the log file and the trace file all write the system clock as
// UTC with milliseconds, so that lines of any of them can be put side by side.
#pragma once

#include <chrono>
#include <string>

// "2026-12-12T20:15:03.123Z": UTC, milliseconds, truncated (never rounded
// into the next second).
std::string iso8601Utc(std::chrono::system_clock::time_point time);
