// The sense data as comma-separated text: one row per sample, the same
// columns whether the window exports what it plotted, records every sample,
// or krvctl streams it. Always '.' as the decimal separator and UTC times, so
// that a file reads the same on every machine and in every locale.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/SenseData.h"
#include "model/TimeStamp.h"

// What a file says about itself before its header: which program wrote it,
// from which bridge and chip, which source, and the moment its "seconds"
// column counts from.
struct SenseCsvMetadata {
    std::string program;   // "KRV610H38 Configurator 1.0.0", "krvctl 1.0.0"
    std::string bridge;    // the bridge's serial number; empty when unknown
    uint8_t chip = 0;
    const SenseSource* source = &SENSE_SOURCES[0];
    std::chrono::system_clock::time_point started;
};

// One line of a file's metadata, "# key: value", the form the sense CSVs and
// the trace file share. No line end.
std::string metadataLine(std::string_view key, std::string_view value);

// The metadata as comment lines, in this order, without line ends:
//   # program: KRV610H38 Configurator 1.0.0
//   # bridge: SIM00001            ("unknown" when the bridge gave none)
//   # chip: 0x02
//   # source: current             (current, temperature or voltage)
//   # started: 2026-12-14T19:31:05.123Z
// Readers that skip lines starting with '#' read the rest as before.
std::vector<std::string> senseCsvMetadataLines(const SenseCsvMetadata& metadata);

// "time,seconds,CH1 (A),CH3 (A)": channels are 1..4, in the order given; the
// unit is the source's. No line end.
std::string senseCsvHeader(const SenseSource& source, std::span<const int> channels);

// "2026-12-12T20:15:03.123Z,12.300,0.99,1.01": seconds since the start with
// three decimals, then one value per channel as the chart's conversion gives
// it. No line end.
std::string senseCsvRow(std::chrono::system_clock::time_point time, double secondsSinceStart,
                        std::span<const float> values);
