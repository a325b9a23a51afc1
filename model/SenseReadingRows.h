// The register map's rows for the last sense readings of a chip. Report 0x3D
// carries the raw 8-bit readings of each chip's four channels and of the
// board's input supply; they are no chip registers, so their rows name the
// report where a register would show its address, and show each reading
// converted in the unit of the source it was taken under.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "model/SenseData.h"

struct ChipSenseReadings {
    std::array<uint8_t, 4> channels{};   // raw readings of channels 1..4
    uint8_t supply = 0;                  // raw reading of the board's input supply
    uint8_t sourceCode = SENSE_CODE_CURRENT;   // the source in force when they were taken
};

// Channels 1..4, then the input supply.
inline constexpr int SENSE_READING_ROW_COUNT = 5;
inline constexpr std::string_view SENSE_READING_ADDRESS_TEXT = "Report 0x3D";
// Where a register shows its reset value: a reading has none.
inline constexpr std::string_view SENSE_READING_RESET_TEXT = "\u2014";

// "Sense reading CH1" .. "Sense reading CH4", "Input voltage reading".
std::string senseReadingName(int row);
uint8_t senseReadingRaw(int row, const ChipSenseReadings& readings);
// The reading in its unit, as the Command Center labels it: "Load Current:
// 990mA", "FET Temperature: 25.44°C", "Input Voltage: 13.53V".
std::string senseReadingWords(int row, const ChipSenseReadings& readings);
// "[7:0] ADC reading = 0xC4 (R)"
std::string senseReadingBitsText(int row, const ChipSenseReadings& readings);
// One row as the map copies it, in the layout of mapRegisterText().
std::string senseReadingText(int row, const ChipSenseReadings& readings);
