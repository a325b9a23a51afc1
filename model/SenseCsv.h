// The sense data as comma-separated text: one row per sample, the same
// columns whether the window exports what it plotted or krvctl streams it.
// Always '.' as the decimal separator and UTC times, so that a file reads the
// same on every machine and in every locale.
#pragma once

#include <chrono>
#include <span>
#include <string>

#include "model/SenseData.h"

// "2026-12-12T20:15:03.123Z": UTC, milliseconds, truncated (never rounded
// into the next second).
std::string iso8601Utc(std::chrono::system_clock::time_point time);

// "time,seconds,CH1 (A),CH3 (A)": channels are 1..4, in the order given; the
// unit is the source's. No line end.
std::string senseCsvHeader(const SenseSource& source, std::span<const int> channels);

// "2026-12-12T20:15:03.123Z,12.300,0.99,1.01": seconds since sensing started
// with three decimals, then one value per channel as the chart's conversion
// gives it. No line end.
std::string senseCsvRow(std::chrono::system_clock::time_point time, double secondsSinceStart,
                        std::span<const float> values);
