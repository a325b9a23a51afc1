// The sense stream's numbers: the conversion of a raw ADC reading into amperes,
// degrees or volts, the three sense sources as data, and the rules the chart
// applies to each sample (value labels, axis maximum, window size, peak).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

inline constexpr uint8_t SENSE_CODE_CURRENT = 0;
inline constexpr uint8_t SENSE_CODE_TEMPERATURE = 8;
inline constexpr uint8_t SENSE_CODE_VOLTAGE = 12;

// Raw reading → value in steps of 0.01, always rounded up; 0 for an unknown code.
float convertRawADCValue(uint8_t raw, uint8_t code);
// A reading as the double that prints the way the float does (0.31, not
// 0.3100000023841858): for JSON and Python, which carry doubles.
double readingAsDouble(float value);

struct SenseSource {
    uint8_t code;
    std::string_view itemText;
    std::string_view chartTitle;
    std::string_view axisTitle;
    std::string_view unit;
    std::string_view logMessage;
    // The name a command line and a CSV's metadata give it.
    std::string_view name;
};

// Items 0..2 of the source selector.
inline constexpr std::array<SenseSource, 3> SENSE_SOURCES{{
    {SENSE_CODE_CURRENT, "Load Current", "Current Sense", "Current (A)", "A",
     "Sensing source changed to load current", "current"},
    {SENSE_CODE_TEMPERATURE, "FET Temperature", "FET Junction Temperature", "Temperature (C)", "\u00B0C",
     "Sensing source changed to FET junction temperature", "temperature"},
    {SENSE_CODE_VOLTAGE, "Output Voltage", "Output Voltage", "Voltage (V)", "V",
     "Sensing source changed to output voltage", "voltage"},
}};

// 0 and 1 name their rows; any other item (the selector's third, or none) the third.
const SenseSource& senseSourceForItem(int item);

// A number as the general single-precision format writes it: at most 7
// significant digits, no trailing zeros or point, the given decimal separator.
std::string formatSenseNumber(float value, char decimalSeparator = '.');

// A channel's value label: load currents below 1 A in milliamperes, anything
// else as it is, followed by the unit ("990mA", "1.01A", "24.57°C").
std::string senseValueLabel(float value, uint8_t code, std::string_view unit, char decimalSeparator = '.');

// The vertical axis maximum for a sample's peak: ceiling of peak × 1.1.
double senseAxisMaximum(float peak);

// The smallest window "Max Samples:" accepts, and what it falls back to.
inline constexpr int MIN_MAX_SAMPLES = 10;

// "Max Samples:" as a signed 32-bit decimal (blanks around it and a leading
// sign allowed) of at least 10; nullopt for anything else, after which the
// box is reset to "10".
std::optional<int> parseMaxSamples(std::string_view text);

// The largest value of a shown channel, but never below 0.01.
float sensePeak(const std::array<float, 4>& values, const std::array<bool, 4>& shown);

// A source by the name a command line uses: its name ("current",
// "temperature" or "voltage"), or the selector's item text in kebab case
// ("load-current", "fet-temperature", "output-voltage"); nullptr for anything
// else.
const SenseSource* findSenseSourceByName(std::string_view name);

// The source of a sense code; the first (load current) for an unknown code.
const SenseSource& senseSourceForCode(uint8_t code);
