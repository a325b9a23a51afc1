/*
 * Converts raw sense readings to physical values, formats them for display, and looks up the sense
 * sources. A reading passes through convertRawADCValue, then formatSenseNumber or senseValueLabel
 * for its text, while sensePeak feeds senseAxisMaximum for the chart's scale. The functions keep
 * no state, and the lookups return references or pointers into the constant SENSE_SOURCES table.
 */
#include "model/SenseData.h"

#include <charconv>
#include <cmath>
#include <limits>

float convertRawADCValue(uint8_t raw, uint8_t code) {
    // Held in hundredths of the unit, so that the ceiling below rounds up to a step of 0.01.
    double scaled = 0.0;
    switch (code) {
    case SENSE_CODE_CURRENT:
        scaled = static_cast<double>(raw) * 3360.0 / 255000.0 * 100.0;
        break;
    case SENSE_CODE_TEMPERATURE: {
        // The slope is a single-precision constant widened to double. Only the
        // narrowing below keeps raw 39 at 300 °C instead of 300.01 °C.
        constexpr float SLOPE = -0.57f;
        // The slope is negative, so a lower raw value means hotter: raw 196 gives 24.57, raw 210
        // gives zero, and anything above 210 is below zero.
        scaled = (static_cast<double>(raw) - 210.0) / static_cast<double>(SLOPE) * 100.0;
        break;
    }
    case SENSE_CODE_VOLTAGE:
        // Raw 100 gives 1176.47 hundredths, which rounds up to 11.77 V.
        scaled = static_cast<double>(raw) * 2.0 / 17.0 * 100.0;
        break;
    default:
        return 0.0f;
    }
    // Narrowing before the ceiling absorbs the double's rounding noise
    // (raw 85 would otherwise read 1.13 A instead of 1.12 A).
    const float hundredths = static_cast<float>(std::ceil(static_cast<float>(scaled)));
    return static_cast<float>(static_cast<double>(hundredths) / 100.0);
}

const SenseSource& senseSourceForItem(int item) {
    if (item == 0 || item == 1) return SENSE_SOURCES[static_cast<size_t>(item)];
    return SENSE_SOURCES[2];
}

std::string formatSenseNumber(float value, char decimalSeparator) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    // A reading rounded up to zero from below is -0; it shows as 0.
    if (value == 0.0f) value = 0.0f;

    // to_chars ignores the C locale, which the GUI toolkit switches to the user's.
    std::array<char, 32> buffer{};
    const auto result =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::general, 7);
    std::string text(buffer.data(), result.ptr);
    for (char& c : text) {
        if (c == '.') c = decimalSeparator;
        if (c == 'e') c = 'E';
    }
    return text;
}

std::string senseValueLabel(float value, uint8_t code, std::string_view unit, char decimalSeparator) {
    std::string text;
    // The limit is strict: 0.99 becomes "990mA", while exactly 1 stays "1A".
    if (value < 1.0f && code == SENSE_CODE_CURRENT) {
        text = formatSenseNumber(static_cast<float>(static_cast<double>(value) * 1000.0), decimalSeparator);
        text += 'm';
    } else {
        text = formatSenseNumber(value, decimalSeparator);
    }
    text += unit;
    return text;
}

// A peak of 2 gives 2.2 and so 3. The 0.01 floor in sensePeak keeps this at 1 or more, so the axis
// never collapses to zero height.
double senseAxisMaximum(float peak) { return std::ceil(static_cast<double>(peak) * 1.1); }

std::optional<int> parseMaxSamples(std::string_view text) {
    constexpr std::string_view BLANKS = " \t\n\v\f\r";
    const size_t first = text.find_first_not_of(BLANKS);
    if (first == std::string_view::npos) return std::nullopt;
    text = text.substr(first, text.find_last_not_of(BLANKS) - first + 1);

    bool negative = false;
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // A sign with no digits after it ends here.
    if (text.empty()) return std::nullopt;

    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        // The check after each digit keeps value within 2147483648, so the next multiplication by
        // ten cannot overflow a long long.
        value = value * 10 + (c - '0');
        // Leading zeros are allowed, so the length says nothing; stop at the first overflow.
        if (value > std::numeric_limits<int32_t>::max() + (negative ? 1LL : 0LL)) return std::nullopt;
    }
    if (negative) value = -value;
    // Also turns away every negative number, so a minus sign parses but is never accepted.
    if (value < MIN_MAX_SAMPLES) return std::nullopt;
    return static_cast<int>(value);
}

float sensePeak(const std::array<float, 4>& values, const std::array<bool, 4>& shown) {
    float peak = 0.01f;
    for (size_t i = 0; i < values.size(); ++i) {
        // A NaN reading compares false and is passed over.
        if (values[i] > peak && shown[i]) peak = values[i];
    }
    return peak;
}

const SenseSource* findSenseSourceByName(std::string_view name) {
    // Must stay in the order of SENSE_SOURCES, as both are read with the same index.
    constexpr std::array<std::string_view, 3> ITEM_NAMES{"load-current", "fet-temperature", "output-voltage"};
    for (std::size_t i = 0; i < SENSE_SOURCES.size(); ++i) {
        if (name == SENSE_SOURCES[i].name || name == ITEM_NAMES[i]) return &SENSE_SOURCES[i];
    }
    return nullptr;
}

const SenseSource& senseSourceForCode(uint8_t code) {
    for (const SenseSource& source : SENSE_SOURCES)
        if (source.code == code) return source;
    return SENSE_SOURCES[0];
}

// Goes through the shortest text that reads back as the same float, then parses that text as a
// double: the float nearest 0.31 prints as "0.31" and comes back as the double 0.31. A plain cast
// would carry the float's rounding error along.
double readingAsDouble(float value) {
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, value);
    // Preset to the plain widening, which remains if the parse yields nothing.
    double decimal = value;
    std::from_chars(text, written.ptr, decimal);
    return decimal;
}
