/*
 * Checks the text of a sensing CSV export piece by piece: time stamps, column header, data rows
 * and the metadata lines. The expected strings are written out in full, so a change of format
 * shows here. Fixed time points and the shared SENSE_SOURCES table serve as input, and no file is
 * written.
 */
#include <gtest/gtest.h>

#include <array>
#include <clocale>
#include <string>
#include <vector>

#include "model/SenseCsv.h"

using namespace std::chrono;

TEST(SenseCsv, TimesAreUtcWithTruncatedMilliseconds) {
    struct Case {
        long long millisecondsSinceEpoch;
        const char* text;
    };
    // The case of -1 ms needs rounding down to the earlier second: 23:59:59 plus 999 ms. Plain
    // division would cut towards zero and leave a negative remainder.
    const Case cases[] = {
        {0, "1970-01-01T00:00:00.000Z"},
        {1'797'106'503'123, "2026-12-12T20:15:03.123Z"},
        {951'782'400'999, "2000-02-29T00:00:00.999Z"},
        {-1, "1969-12-31T23:59:59.999Z"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(iso8601Utc(system_clock::time_point(milliseconds(c.millisecondsSinceEpoch))), c.text)
            << c.millisecondsSinceEpoch;
    }
    // Microseconds below the millisecond never round up into it.
    EXPECT_EQ(iso8601Utc(system_clock::time_point(microseconds(1'999'999))), "1970-01-01T00:00:01.999Z");
}

TEST(SenseCsv, HeaderNamesEachChannelWithTheSourceUnit) {
    const std::array<int, 2> channels{1, 3};
    EXPECT_EQ(senseCsvHeader(SENSE_SOURCES[0], channels), "time,seconds,CH1 (A),CH3 (A)");
    EXPECT_EQ(senseCsvHeader(SENSE_SOURCES[1], channels), "time,seconds,CH1 (\u00B0C),CH3 (\u00B0C)");
    const std::array<int, 4> all{1, 2, 3, 4};
    EXPECT_EQ(senseCsvHeader(SENSE_SOURCES[2], all), "time,seconds,CH1 (V),CH2 (V),CH3 (V),CH4 (V)");
}

TEST(SenseCsv, RowsUseADecimalPointWhateverTheLocale) {
    // A comma-decimal locale must not leak into the file; not every machine has one.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied, because the next setlocale call may overwrite the string behind the pointer.
    const std::string saved = previous ? previous : "C";
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    const std::array<float, 3> values{0.99f, 24.57f, -1.75f};
    const auto row = senseCsvRow(system_clock::time_point(milliseconds(1'500)), 12.3, values);
    // Restored before the check, so other tests get their locale back whatever the result.
    std::setlocale(LC_NUMERIC, saved.c_str());
    // Seconds have three decimals and readings two: 12.3 becomes 12.300. A decimal comma would
    // also split a value into two columns.
    EXPECT_EQ(row, "1970-01-01T00:00:01.500Z,12.300,0.99,24.57,-1.75");
}

TEST(SenseCsv, MetadataLinesSayWhoWroteWhatAndWhenTheSecondsStart) {
    SenseCsvMetadata metadata;
    metadata.program = "KRV610H38 Configurator 1.0.0";
    metadata.bridge = "SIM00001";
    metadata.chip = 0x05;
    metadata.source = &SENSE_SOURCES[1];
    metadata.started = system_clock::time_point(milliseconds(1'797'106'503'123));
    EXPECT_EQ(senseCsvMetadataLines(metadata),
              (std::vector<std::string>{"# program: KRV610H38 Configurator 1.0.0", "# bridge: SIM00001", "# chip: 0x05",
                                        "# source: temperature", "# started: 2026-12-12T20:15:03.123Z"}));

    // A bridge that gave no serial number still gets its line, so every file has the same five.
    metadata.bridge.clear();
    metadata.chip = 0x02;
    metadata.source = &SENSE_SOURCES[2];
    const std::vector<std::string> lines = senseCsvMetadataLines(metadata);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[1], "# bridge: unknown");
    EXPECT_EQ(lines[2], "# chip: 0x02");
    EXPECT_EQ(lines[3], "# source: voltage");
    // Each names its source as krvctl's --source does.
    for (const SenseSource& source : SENSE_SOURCES) {
        metadata.source = &source;
        const std::string line = senseCsvMetadataLines(metadata)[3];
        // Compares addresses, so the name must lead back to the very same table entry. For "#
        // source: voltage" the text after ": " is "voltage".
        EXPECT_EQ(findSenseSourceByName(line.substr(line.find(": ") + 2)), &source) << line;
    }
}
