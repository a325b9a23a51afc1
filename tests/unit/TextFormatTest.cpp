/*
 * Pins the exact text of the small formatting helpers: binary digits, numbered placeholders, and
 * the time and chip prefix of a log line. The tables hold whole expected strings, trailing spaces
 * included.
 */
#include <gtest/gtest.h>

#include "model/TextFormat.h"

TEST(TextFormat, BinaryHasEightDigitsMostSignificantFirst) {
    const std::pair<uint8_t, std::string> cases[] = {
        {0x00, "00000000"}, {0x04, "00000100"}, {0x80, "10000000"}, {0xA5, "10100101"}, {0xFF, "11111111"},
    };
    for (const auto& [value, expected] : cases) EXPECT_EQ(toBinary8(value), expected);
}

TEST(TextFormat, PlaceholdersAreFilledByIndexAndUnknownOnesKept) {
    struct Case {
        std::string_view format;
        std::vector<std::string> args;
        std::string expected;
    };
    // An index with no argument, such as {2} with two arguments, stays as written, and so do
    // braces without a number. The very long index fits no built-in integer type and must not wrap
    // round to a valid one.
    const Case cases[] = {
        {"Sense enabled on channels changed to: 0b{0} ", {"00000100"},
         "Sense enabled on channels changed to: 0b00000100 "},
        {"{1}={0}, again {1}", {"a", "b"}, "b=a, again b"},
        {"{2} stays", {"a", "b"}, "{2} stays"},
        {"{0}", {}, "{0}"},
        {"{} {x} {0 {", {"a"}, "{} {x} {0 {"},
        {"{99999999999999999999999}", {"a"}, "{99999999999999999999999}"},
        {"no placeholders", {"a"}, "no placeholders"},
    };
    for (const Case& c : cases) EXPECT_EQ(formatPlaceholders(c.format, c.args), c.expected) << c.format;
}

TEST(TextFormat, LogPrefixUsesTheTwelveHourClockWithoutMarker) {
    struct Case {
        int hour, minute, second;
        std::string expected;
    };
    // Hours 0 and 12 both show as 12, and 13 shows as 01.
    const Case cases[] = {
        {13, 5, 7, "[01:05:07] "}, {0, 15, 0, "[12:15:00] "}, {12, 0, 59, "[12:00:59] "},
        {23, 59, 59, "[11:59:59] "}, {9, 30, 5, "[09:30:05] "},
    };
    for (const Case& c : cases) EXPECT_EQ(logTimePrefix(c.hour, c.minute, c.second), c.expected) << c.hour;
}

TEST(TextFormat, LogLineNamesTheSelectedChipInDecimal) {
    EXPECT_EQ(logLine(14, 14, 9, 0x02, "Global POR Fault detected."), "[02:14:09] [ADDR 2] Global POR Fault detected.");
    // An empty message still leaves the prefix and its trailing space.
    EXPECT_EQ(logLine(0, 0, 0, 0x05, ""), "[12:00:00] [ADDR 5] ");
}
