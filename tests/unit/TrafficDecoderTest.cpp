// The traffic decoder: answers in units and names, following the commands
// that came before them, and each answer's time since its request.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "link/CommandSet.h"
#include "link/TrafficDecoder.h"
#include "link/TrafficTable.h"
#include "model/SenseData.h"

namespace {

// The address field is left unset, so the chip can only be learned from the command's own bytes.
LinkTraceEntry sent(const HSSCommand& command, double milliseconds = 0) {
    LinkTraceEntry entry;
    entry.direction = LinkTraceEntry::Direction::Out;
    entry.reportId = HSS_FEATURE_ID;
    entry.bytes = command.bytes();
    entry.milliseconds = milliseconds;
    return entry;
}

// Unlike a command, an answer is given its chip separately: the bytes passed in hold the payload
// without naming the chip or the report.
LinkTraceEntry answered(uint8_t reportId, uint8_t address, std::vector<uint8_t> bytes, double milliseconds = 0) {
    LinkTraceEntry entry;
    entry.direction = LinkTraceEntry::Direction::In;
    entry.reportId = reportId;
    entry.address = address;
    entry.bytes = std::move(bytes);
    entry.milliseconds = milliseconds;
    return entry;
}

// A sense answer: ready flag, chip 0x02's four readings, chip 0x05's four, the input voltage.
LinkTraceEntry senseAnswer(uint8_t chip2Channel1, uint8_t chip5Channel4, uint8_t supply) {
    return answered(HSS_SENSE_ID, SENSE_SETUP_ADDR, {1, chip2Channel1, 0, 0, 0, 0, 0, 0, chip5Channel4, supply});
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST(TrafficDecoder, SenseReadingsAreInTheUnitOfTheLastSenseStart) {
    struct Case {
        uint8_t code;
        uint8_t raw;
        const char* chip2Channel1;
        const char* chip5Channel4;
    } cases[] = {
        {SENSE_CODE_CURRENT, 76, "0x02: CH1 1.01 A,", "CH4 1.01 A;"},
        {SENSE_CODE_TEMPERATURE, 196, "0x02: CH1 24.57 \u00B0C,", "CH4 24.57 \u00B0C;"},
        {SENSE_CODE_VOLTAGE, 102, "0x02: CH1 12 V,", "CH4 12 V;"},
        // Back to the first source: the unit follows the latest start, not the first.
        {SENSE_CODE_CURRENT, 0, "0x02: CH1 0 A,", "CH4 0 A;"},
    };
    // One decoder serves the whole test, because what is tested is the state it carries from one
    // entry to the next.
    TrafficDecoder decoder;
    // With no start decoded yet there is no unit to apply, so the reading is shown as its raw
    // number.
    const std::string before = decoder.decode(senseAnswer(76, 76, 102)).meaning;
    EXPECT_TRUE(contains(before, "CH1 raw 76")) << before;
    EXPECT_TRUE(contains(before, "no sense start seen")) << before;

    for (const Case& c : cases) {
        // Decoding the start is what sets the unit, so it must come before the answer. The same
        // raw 102 would otherwise be read in the unit of the case before.
        const TrafficDecoding start = decoder.decode(sent(commands::setSense(c.code, true)));
        EXPECT_EQ(start.name, "HSS_CMD_SET_SENSE");
        EXPECT_EQ(start.chip, std::nullopt) << "the sense setup addresses both chips";
        // The raw value goes into the first and the last of the eight channel readings, at bytes 1
        // and 8, so a shift in the layout shows at either end. The supply stays at 102, which must
        // read 12 V in every case.
        const TrafficDecoding answer = decoder.decode(senseAnswer(c.raw, c.raw, 102));
        SCOPED_TRACE(answer.meaning);
        EXPECT_EQ(answer.name, "HSS_SENSE_ID");
        EXPECT_TRUE(contains(answer.meaning, c.chip2Channel1));
        EXPECT_TRUE(contains(answer.meaning, c.chip5Channel4));
        // The input voltage is in volts whatever the channels' source.
        EXPECT_TRUE(contains(answer.meaning, "input 12 V"));
    }

    // A stop leaves the last source's unit on answers still read.
    decoder.decode(sent(commands::setSense(SENSE_CODE_VOLTAGE, true)));
    // The stop carries the voltage code too, only with the flag off. Raw 102 must still read as 12
    // V afterwards rather than fall back to a raw number.
    decoder.decode(sent(commands::setSense(SENSE_CODE_VOLTAGE, false)));
    EXPECT_TRUE(contains(decoder.decode(senseAnswer(102, 0, 102)).meaning, "0x02: CH1 12 V,"));
}

TEST(TrafficDecoder, AFaultAnswerNamesTheFaultsThatAreSet) {
    TrafficDecoder decoder;
    decoder.decode(sent(commands::readFault(UNIT_2_ADDR)));
    // Fault block from byte 2: type, channel, global (POR is bit 6), short, wire break off and on, current limit (CH1 bit 0)...
    const TrafficDecoding faults =
        decoder.decode(answered(HSS_FAULT_ID, UNIT_2_ADDR, {1, 0, 0, 0, 0x40, 0, 0, 0, 0x01, 0, 0, 0}));
    // The block starts at byte 2, so 0x40 at byte 4 is its third byte, the global faults, and 0x01
    // at byte 8 is its seventh, the current limit. Bit 0 there stands for CH1.
    EXPECT_EQ(faults.name, "HSS_FAULT_ID");
    EXPECT_EQ(faults.chip, UNIT_2_ADDR);
    EXPECT_EQ(faults.meaning, "faults: Power on Reset (POR), Current Limit Fault (CH1)");

    // Twelve bytes are the two leading ones and the ten of the fault block, so this answer is
    // complete and merely has nothing set.
    const TrafficDecoding none = decoder.decode(answered(HSS_FAULT_ID, UNIT_2_ADDR, std::vector<uint8_t>(12, 0)));
    EXPECT_EQ(none.meaning, "no faults");
    // A short answer says so instead of reading past its end.
    EXPECT_EQ(decoder.decode(answered(HSS_FAULT_ID, UNIT_2_ADDR, {1, 0, 0})).meaning, "too short for a fault block");
}

TEST(TrafficDecoder, RegistersAreNamedInWritesAndInTheAnswersToReads) {
    TrafficDecoder decoder;
    const TrafficDecoding write = decoder.decode(sent(commands::writeRegister(UNIT_1_ADDR, 0x1D, 0x05)));
    EXPECT_EQ(write.chip, UNIT_1_ADDR);
    EXPECT_TRUE(contains(write.meaning, "KRV610H38_SW_STATE (0x1D) = 0x05")) << write.meaning;

    // A raw read's answer holds the value at byte 2 but not the register, so the decoder has to
    // remember the register from the request. Were one register remembered for both chips, chip
    // 0x05's answer would be named after 0x2E, the later read.
    decoder.decode(sent(commands::readRegister(UNIT_2_ADDR, 0x21)));
    decoder.decode(sent(commands::readRegister(UNIT_1_ADDR, 0x2E)));
    // Each chip's answer is the register its own latest read asked for.
    const TrafficDecoding chip5 = decoder.decode(answered(HSS_RAWREAD_ID, UNIT_2_ADDR, {1, 0, 0x07}));
    // Only the start is compared, which leaves the decoder free to add an explanation of the value
    // after it.
    EXPECT_TRUE(chip5.meaning.starts_with("KRV610H38_DEV_CONFIG1 (0x21) = 0x07")) << chip5.meaning;
    const TrafficDecoding chip2 = decoder.decode(answered(HSS_RAWREAD_ID, UNIT_1_ADDR, {1, 0, 0x1C}));
    EXPECT_TRUE(chip2.meaning.starts_with("KRV610H38_ADC_CONFIG1 (0x2E) = 0x1C")) << chip2.meaning;
}

TEST(TrafficDecoder, AnAnswersDeltaCountsFromTheLatestRequestForItsReportAndChip) {
    TrafficDecoder decoder;
    // A request has no delta of its own; it only sets the time from which its answer is counted.
    EXPECT_EQ(decoder.decode(sent(commands::readFault(UNIT_1_ADDR), 10.0)).deltaMilliseconds, std::nullopt);
    decoder.decode(sent(commands::readFault(UNIT_2_ADDR), 12.0));
    decoder.decode(sent(commands::readConfig(UNIT_1_ADDR), 12.5));
    // The second request for the same report and chip replaces the first: the answer at 15.5
    // counts from 14.0 and gives 1.5, not 5.5 from the request at 10.0.
    decoder.decode(sent(commands::readFault(UNIT_1_ADDR), 14.0));

    // Report and chip together pick the request. Chip 0x05's faults at 16.0 count from 12.0,
    // although chip 0x02 was asked later, and chip 0x02's configuration at 17.0 counts from 12.5.
    struct Case {
        const char* name;
        uint8_t reportId;
        uint8_t chip;
        double at;
        std::optional<double> delta;
    } cases[] = {
        {"the latest of two requests for chip 0x02's faults", HSS_FAULT_ID, UNIT_1_ADDR, 15.5, 1.5},
        {"chip 0x05's faults, asked for between them", HSS_FAULT_ID, UNIT_2_ADDR, 16.0, 4.0},
        {"chip 0x02's configuration", HSS_CONFIG_ID, UNIT_1_ADDR, 17.0, 4.5},
        {"chip 0x05's configuration, never asked for", HSS_CONFIG_ID, UNIT_2_ADDR, 17.5, std::nullopt},
        {"a register nobody read", HSS_RAWREAD_ID, UNIT_1_ADDR, 18.0, std::nullopt},
    };
    for (const Case& c : cases) {
        const TrafficDecoding answer = decoder.decode(answered(c.reportId, c.chip, std::vector<uint8_t>(20, 0), c.at));
        // This has to be an ASSERT: it ends the test before an empty delta could be dereferenced
        // below.
        ASSERT_EQ(answer.deltaMilliseconds.has_value(), c.delta.has_value()) << c.name;
        if (c.delta) {
            EXPECT_DOUBLE_EQ(*answer.deltaMilliseconds, *c.delta) << c.name;
        }
    }

    // A command the bridge refused asked for nothing.
    LinkTraceEntry refused = sent(commands::readConfig(UNIT_2_ADDR), 20.0);
    refused.transferred = false;
    EXPECT_TRUE(contains(decoder.decode(refused).meaning, "not sent")) << "the transfer's fate is part of the meaning";
    // Had the refused request been remembered, this answer would show a delta of 1.0.
    EXPECT_EQ(decoder.decode(answered(HSS_CONFIG_ID, UNIT_2_ADDR, std::vector<uint8_t>(20, 0), 21.0)).deltaMilliseconds,
              std::nullopt);
}

TEST(TrafficTable, CsvFieldsAreQuotedAsRfc4180Says) {
    // A comma, a quote or a line break is what puts a field in quotes, and a quote inside it is
    // doubled. Plain and empty fields stay bare.
    struct Case {
        const char* text;
        const char* field;
    } cases[] = {
        {"HSS_CONFIG_ID", "HSS_CONFIG_ID"},
        {"", ""},
        {"faults: Power on Reset (POR), Current Limit Fault (CH1)",
         "\"faults: Power on Reset (POR), Current Limit Fault (CH1)\""},
        {"Current limit 0.5x level during \"duration\"", "\"Current limit 0.5x level during \"\"duration\"\"\""},
        {"two\nlines", "\"two\nlines\""},
    };
    for (const Case& c : cases) EXPECT_EQ(csvField(c.text), c.field) << c.text;
}
