// The register map's plain rules: every register value in the settings
// page's words, and the channel lock as a verdict on a register write.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "model/RegisterWords.h"
#include "model/SettingCaptions.h"
#include "model/SettingFields.h"
#include "model/SettingLocks.h"

namespace {

// The two tables are matched by index, so a field that is added or moved in one needs the same
// change in the other. The control name in both rows is what reveals a shift.
TEST(SettingCaptions, NameEveryFieldInTheTablesOrder) {
    for (size_t i = 0; i < SETTING_FIELDS.size(); ++i)
        EXPECT_EQ(SETTING_CAPTIONS[i].controlName, SETTING_FIELDS[i].controlName) << "row " << i;
}

// lines must match completely and in order; an empty list means that the address has no
// description.
struct WordsCase {
    uint8_t address;
    uint8_t value;
    std::vector<std::string> lines;
};

// 0x23 = 0xA5 is 1010 0101: the low two bits are 1, bit 2 sets the behavior, bit 5 the range above
// 800mA, and bit 7 reads as disabled. In 0x1F = 0x18 bit 3 is LED8, while bit 4 belongs to no
// field and is reported as unused, 0x10. Unused bits get a line only when set. 0x1C and 0x2F lie
// just outside the described addresses and give no lines.
TEST(RegisterWords, DescribeEachFieldAsThePageShowsIt) {
    const std::vector<WordsCase> cases = {
        {0x1D, 0x05, {"Channels: [x] Channel 1, [ ] Channel 2, [x] Channel 3, [ ] Channel 4"}},
        {0x1F, 0x18, {"LEDs: [ ] LED5, [ ] LED6, [ ] LED7, [x] LED8", "Unused bits set: 0x10"}},
        {0x21, 0xF7, {"Channels 1 and 2: Limit: 1.0A, Duration: 65ms"}},
        {0x23, 0xA5,
         {"Inrush Limit: Current limit 2x level during \"duration\"", "Behavior: Inrush before FET shutoff",
          "Parallel Channels: [ ] 1 and 2, [ ] 3 and 4", "Current Sense Range: > 800mA",
          "Channels 3 and 4: [ ] Use Separate Currrent Limit", "Reverse Current Blocking (RCB): disabled"}},
        {0x24, 0xCA,
         {"Wire Break (on) Threshold: 0.96mA", "Wire Break (off) Pull-up Current: 100uA",
          "Watchdog: Duration: 800ms timeout, [x] Enable"}},
        {0x25, 0xC1,
         {"Fault Bit Latching: disabled", "Watchdog State Keep: [ ] Enable", "Wire Break Blanking Time: 0.4ms",
          "Thermal Shutdown Retry: Latched", "ADC Enable: [ ]", "Unused bits set: 0xC0"}},
        {0x27, 0x81,
         {"Fault Masking: [x] Under Voltage, [ ] Wire Break On, [ ] Wire Break Off, [ ] Short-to-VS, "
          "[ ] Reverse Current, [ ] Current Limit, [ ] Watchdog Error, [x] SPI Error"}},
        // Inverted: a set bit turns sensing off, so the box shows unchecked.
        {0x2B, 0x04, {"Load Current: 1 enabled, 2 enabled, 3 disabled, 4 enabled"}},
        {0x28, 0xF2, {"Wirebreak (Off) Enable: [ ] 1, [x] 2, [ ] 3, [ ] 4", "Unused bits set: 0xF0"}},
        {0x2E, 0x02, {"Conversion Enable: In Voltage enabled, Current disabled, Out Voltage enabled, Temperature enabled"}},
        {0x1C, 0xFF, {}},
        {0x2F, 0x00, {}},
    };
    for (const WordsCase& c : cases)
        EXPECT_EQ(describeRegister(c.address, c.value), c.lines)
            << "register 0x" << std::hex << int(c.address) << " = 0x" << int(c.value);
}

TEST(RegisterWords, EveryValueOfEveryRegisterHasWords) {
    // Covers 18 addresses with 256 values each, 4608 calls in all. The counters are int because a
    // uint8_t never reaches 256 and the inner loop would not end.
    for (int address = 0x1D; address <= 0x2E; ++address)
        for (int value = 0; value < 256; ++value)
            EXPECT_FALSE(describeRegister(uint8_t(address), uint8_t(value)).empty()) << address << " " << value;
}

// enable is the switch state at the time of the write, with channel 1 in bit 0. refusalMentions
// holds pieces of the message and not its full text, so the wording around them may change.
struct LockCase {
    const char* name;
    uint8_t address, oldValue, newValue, enable;
    std::optional<std::vector<std::string>> refusalMentions;   // nullopt: allowed
};

TEST(SettingLocks, RefuseChangesToLockedFieldsWhileAChannelIsOn) {
    using Words = std::vector<std::string>;
    // The verdict depends on which bits differ between old and new. 0x00 to 0x60 changes bits 5
    // and 6, so both fields are named in one refusal; 0x00 to 0x00 changes nothing and passes even
    // with channel 1 on. For enable only bits 0 to 3 count: 0x05 means channels 1 and 3, and 0xF0
    // means that none is on.
    const std::vector<LockCase> cases = {
        {"parallel while channel 1 on", 0x23, 0x00, 0x08, 0x01, Words{"Parallel Channels 1 and 2", "channel 1"}},
        {"parallel with all off", 0x23, 0x00, 0x08, 0x00, std::nullopt},
        {"switch-state bits 4-7 are no channel", 0x23, 0x00, 0x08, 0xF0, std::nullopt},
        {"limit while 1 and 3 on", 0x21, 0x07, 0x08, 0x05, Words{"Channels 1 and 2 Limit", "channels 1, 3"}},
        {"duration 3 and 4", 0x22, 0x05, 0xF5, 0x08, Words{"Channels 3 and 4 Duration"}},
        {"two fields at once", 0x23, 0x00, 0x60, 0x02,
         Words{"Current Sense Range, Channels 3 and 4 Use Separate Currrent Limit"}},
        {"rcb", 0x23, 0x00, 0x80, 0x01, Words{"Reverse Current Blocking (RCB) Enabled"}},
        {"inrush and behaviour", 0x23, 0x00, 0x07, 0x01, Words{"Inrush Limit, Behavior"}},
        {"rcb channel", 0x26, 0x00, 0x01, 0x01, Words{"Reverse Current Blocking Channel Enable 1"}},
        {"unused bit of a locked register", 0x26, 0x00, 0x10, 0x01, std::nullopt},
        {"unlocked field of a locked register", 0x23, 0x00, 0x00, 0x01, std::nullopt},
        {"watchdog is never locked", 0x24, 0x00, 0xFF, 0x0F, std::nullopt},
        {"wire break enables are never locked", 0x28, 0x00, 0x0F, 0x0F, std::nullopt},
        {"the switch state itself", 0x1D, 0x00, 0x0F, 0x01, std::nullopt},
        {"unknown register", 0x40, 0x00, 0xFF, 0x01, std::nullopt},
    };
    for (const LockCase& c : cases) {
        const std::optional<std::string> refusal = lockedChangeRefusal(c.address, c.oldValue, c.newValue, c.enable);
        // Whether there is a refusal is settled first, so that below both optionals are known to
        // be filled or both empty.
        ASSERT_EQ(refusal.has_value(), c.refusalMentions.has_value()) << c.name << ": " << refusal.value_or("");
        if (!refusal) continue;
        for (const std::string& word : *c.refusalMentions)
            EXPECT_NE(refusal->find(word), std::string::npos) << c.name << ": " << *refusal;
    }
}

}  // namespace

namespace {

TEST(RegisterWords, TypedValuesAreOneByteInHexOrRefused) {
    // The prefix may be in either case, one digit is enough, and spaces around the value are
    // dropped, so "  7 " is 0x07. A space inside, a sign, a bare prefix or more than a byte is
    // refused: "0x100" gives no value and is not cut down to 0x00.
    const std::vector<std::pair<std::string, std::optional<uint8_t>>> cases = {
        {"0F", 0x0F}, {"f", 0x0F}, {"0x0a", 0x0A}, {"0XFF", 0xFF}, {"  7 ", 0x07}, {"00", 0x00},
        {"", std::nullopt}, {"0x", std::nullopt}, {"100", std::nullopt}, {"0x100", std::nullopt},
        {"G1", std::nullopt}, {"1 2", std::nullopt}, {"-1", std::nullopt}, {"0xx1", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(parseHexByte(text), expected) << '"' << text << '"';
    // The output is always two upper-case digits with a prefix, so 0x0A keeps its leading zero.
    // The binary text is split into two groups of four, one for each hex digit: A is 1010 and 5 is
    // 0101.
    EXPECT_EQ(hexByteText(0x0A), "0x0A");
    EXPECT_EQ(binaryByteText(0xA5), "1010 0101");
}

}  // namespace
