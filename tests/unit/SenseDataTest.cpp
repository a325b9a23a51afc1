/*
 * Checks the way from a raw 8-bit reading to what the user sees: conversion to amperes, degrees or
 * volts, the label with its unit, and the top of the chart axis. The source code picks the
 * conversion, and senseSourceForItem supplies that code with its unit and texts for a list item.
 * Parsing of the sample limit is checked here as well. Floats are compared for exact equality, so
 * even a change in rounding fails.
 */
#include <gtest/gtest.h>

#include "model/SenseData.h"

TEST(SenseConversion, EveryReadingOfTheTableComesOutExactly) {
    struct Case {
        int raw;
        float current, temperature, voltage;
    };
    // Values are rounded up to hundredths. In the voltage column 255 stands for 30 V, so 75 gives
    // 30 * 75 / 255 = 8.8235 and comes out as 8.83. Temperature falls as the raw value rises and
    // crosses zero at 210.
    const Case cases[] = {
        {0, 0.0f, 368.43f, 0.0f},     {1, 0.02f, 366.67f, 0.12f},  {75, 0.99f, 236.85f, 8.83f},
        {76, 1.01f, 235.09f, 8.95f},  {85, 1.12f, 219.3f, 10.0f},  {196, 2.59f, 24.57f, 23.06f},
        {210, 2.77f, 0.0f, 24.71f},   {211, 2.79f, -1.75f, 24.83f}, {255, 3.36f, -78.94f, 30.0f},
    };
    for (const Case& c : cases) {
        const auto raw = static_cast<uint8_t>(c.raw);
        EXPECT_EQ(convertRawADCValue(raw, SENSE_CODE_CURRENT), c.current) << "current, raw " << c.raw;
        EXPECT_EQ(convertRawADCValue(raw, SENSE_CODE_TEMPERATURE), c.temperature) << "temperature, raw " << c.raw;
        EXPECT_EQ(convertRawADCValue(raw, SENSE_CODE_VOLTAGE), c.voltage) << "voltage, raw " << c.raw;
    }
}

// A product a hair above a whole hundredth would be lifted to the next one, 2.24 to 2.25.
// Narrowing to float first drops that tiny excess.
TEST(SenseConversion, NarrowingBeforeTheCeilingKeepsExactHundredths) {
    // Rounding up in double precision would add 0.01 to each of these.
    EXPECT_EQ(convertRawADCValue(170, SENSE_CODE_CURRENT), 2.24f);
    EXPECT_EQ(convertRawADCValue(39, SENSE_CODE_TEMPERATURE), 300.0f);
    EXPECT_EQ(convertRawADCValue(96, SENSE_CODE_TEMPERATURE), 200.0f);
    EXPECT_EQ(convertRawADCValue(153, SENSE_CODE_TEMPERATURE), 100.0f);
}

TEST(SenseConversion, UnknownSourceCodeGivesZero) {
    // The codes in use are 0, 8 and 12. A raw value of 200 is well away from zero volts or
    // amperes, so the zero comes from the unknown code.
    for (const int code : {1, 4, 7, 13, 255}) {
        EXPECT_EQ(convertRawADCValue(200, static_cast<uint8_t>(code)), 0.0f) << code;
    }
}

TEST(SenseLabels, CurrentsBelowOneAmpereInMilliamperesOthersAsTheyAre) {
    // The numbers are the item indexes senseSourceForItem expects; the plain enum converts to int
    // by itself.
    enum Item { Current = 0, Temperature = 1, Voltage = 2 };
    struct Case {
        int raw;
        Item item;
        std::string expected;
    };
    // Raw 75 and 76 lie on either side of one ampere: 0.99 turns into 990mA, 1.01 stays 1.01A.
    // Trailing zeros are dropped, so 10.0 is shown as 10V.
    const Case cases[] = {
        {75, Current, "990mA"},
        {76, Current, "1.01A"},
        {0, Current, "0mA"},
        {19, Current, "260mA"},
        {100, Current, "1.32A"},
        {210, Temperature, "0\u00B0C"},  // never "m" below 1 °C, and never "-0"
        {209, Temperature, "1.76\u00B0C"},
        {196, Temperature, "24.57\u00B0C"},
        {0, Temperature, "368.43\u00B0C"},
        {255, Temperature, "-78.94\u00B0C"},
        {85, Voltage, "10V"},
        {1, Voltage, "0.12V"},
    };
    for (const Case& c : cases) {
        const SenseSource& source = senseSourceForItem(c.item);
        const float value = convertRawADCValue(static_cast<uint8_t>(c.raw), source.code);
        EXPECT_EQ(senseValueLabel(value, source.code, source.unit), c.expected) << "raw " << c.raw;
    }
}

TEST(SenseLabels, NumbersUseTheGivenDecimalSeparator) {
    EXPECT_EQ(senseValueLabel(convertRawADCValue(76, SENSE_CODE_CURRENT), SENSE_CODE_CURRENT, "A", ','), "1,01A");
    EXPECT_EQ(formatSenseNumber(368.43f, ','), "368,43");
    // A whole number gets no separator at all.
    EXPECT_EQ(formatSenseNumber(30.0f, ','), "30");
}

TEST(SenseLabels, GeneralFormatKeepsSevenSignificantDigits) {
    // 12345678 has eight digits, one too many, so it is rounded to 1.234568 and takes an exponent,
    // while 1234567 still fits. Negative zero loses its sign.
    const std::pair<float, std::string> cases[] = {
        {1234567.0f, "1234567"}, {0.5f, "0.5"},           {-0.0f, "0"},
        {1.0f / 3.0f, "0.3333333"}, {12345678.0f, "1.234568E+07"}, {0.0001f, "0.0001"},
    };
    for (const auto& [value, expected] : cases) EXPECT_EQ(formatSenseNumber(value), expected) << expected;
}

TEST(SenseAxis, MaximumFollowsThePeakOfTheShownChannels) {
    struct Case {
        std::array<float, 4> values;
        std::array<bool, 4> shown;
        double expected;
    };
    // Hidden channels do not count: 3.3 is switched off, so 2.64 sets the maximum of 3. A peak of
    // 368.43 plus a tenth is 405.273, and the next whole number is 406. With nothing shown, or no
    // value above zero, the axis still reaches 1.
    const Case cases[] = {
        {{5.0f, 5.0f, 5.0f, 5.0f}, {false, false, false, false}, 1.0},
        {{0.0f, 0.0f, 0.0f, 0.0f}, {true, true, true, true}, 1.0},
        {{2.64f, 3.3f, 0.0f, 0.0f}, {true, false, false, false}, 3.0},
        {{1.0f, 368.43f, 24.57f, -78.94f}, {true, true, true, true}, 406.0},
        {{-78.94f, -1.75f, 0.0f, 0.0f}, {true, true, true, true}, 1.0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(senseAxisMaximum(sensePeak(c.values, c.shown)), c.expected) << c.expected;
    }
}

TEST(SenseWindow, MaxSamplesAcceptsSignedDecimalsOfAtLeastTen) {
    // Blanks are accepted around the number but not inside it or after the sign. Leading zeros do
    // not mean octal: 0050 is 50, not 40. 2147483647 is the largest 32-bit int; one more is
    // refused rather than wrapped to a negative number.
    const std::pair<std::string_view, std::optional<int>> cases[] = {
        {" 20 ", 20},          {"+15", 15},         {"10", 10},
        {"\t0050\n", 50},      {"2147483647", 2147483647},
        {"9", std::nullopt},   {"", std::nullopt},  {"   ", std::nullopt},
        {"abc", std::nullopt}, {"-5", std::nullopt}, {"+", std::nullopt},
        {"1 0", std::nullopt}, {"12.0", std::nullopt}, {"2147483648", std::nullopt},
        {"99999999999999999999999", std::nullopt}, {"- 20", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(parseMaxSamples(text), expected) << '"' << text << '"';
}

TEST(SenseSources, ItemsMapToTheirRowsAndAnyOtherToOutputVoltage) {
    EXPECT_EQ(senseSourceForItem(0).code, 0);
    EXPECT_EQ(senseSourceForItem(1).code, 8);
    // The literal is split because a hex escape takes in all hex digits that follow, and C is one:
    // "\xB0C" would be read as a single oversized character.
    EXPECT_EQ(senseSourceForItem(1).unit, "\xC2\xB0" "C");
    EXPECT_EQ(senseSourceForItem(1).chartTitle, "FET Junction Temperature");
    // Indexes outside the table, negative ones included, must fall back to output voltage instead
    // of reading past its ends.
    for (const int item : {2, -1, 3, 100}) {
        EXPECT_EQ(senseSourceForItem(item).code, 12) << item;
        EXPECT_EQ(senseSourceForItem(item).logMessage, "Sensing source changed to output voltage") << item;
    }
}
