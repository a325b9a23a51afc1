/*
 * Checks the typed names and values by which settings can be read and changed as text. Each row of
 * the field table has a kebab-case name, settingValueText turns a register byte into the text for
 * that field, and parseSettingValue turns a text back into the value applySetting takes. The tests
 * follow this circle for every field and byte, then pin single texts, refusals and the settings
 * locked while channels are on. The short names of the sense sources are checked at the end.
 */
#include "model/SettingNames.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "model/RegisterMap.h"
#include "model/SenseData.h"

namespace {

TEST(SettingNames, EveryFieldHasOneUniqueKebabCaseName) {
    std::set<std::string_view> names;
    for (std::size_t i = 0; i < SETTING_FIELDS.size(); ++i) {
        const SettingField& field = SETTING_FIELDS[i];
        // The two tables are parallel: entry i of the names belongs to row i of the fields.
        // Inserting or moving a row in one of them without the other fails here.
        EXPECT_EQ(SETTING_NAMES[i].controlName, field.controlName) << i;
        const std::string_view name = settingName(field);
        ASSERT_FALSE(name.empty()) << field.controlName;
        EXPECT_TRUE(names.insert(name).second) << name;
        for (const char c : name) EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') << name;
        // Compares addresses, so the lookup must return the very row of the table and not merely
        // an equal one.
        EXPECT_EQ(findSettingByName(name), &field) << name;
    }
    EXPECT_EQ(findSettingByName("chan12CurrentLimitBox"), nullptr);
}

// What a field shows for any register value reads back into the same bits,
// and the other bits of the register are left alone.
TEST(SettingNames, ValueTextsReadBackToTheSameBits) {
    // All 256 bytes are tried for each field. The parsed value is applied to the same byte it came
    // from, so any change in the result means a wrong code or a touched neighbour bit.
    for (const SettingField& field : SETTING_FIELDS) {
        for (int value = 0; value < 256; ++value) {
            const auto reg = static_cast<uint8_t>(value);
            const std::string text = settingValueText(field, reg);
            const auto parsed = parseSettingValue(field, text);
            ASSERT_TRUE(parsed.has_value()) << field.controlName << " " << text;
            EXPECT_EQ(applySetting(field, reg, *parsed), reg) << field.controlName << " " << text;
        }
    }
}

TEST(SettingNames, ValuesAsThePageShowsThem) {
    struct Case {
        std::string_view name;
        uint8_t registerValue;
        std::string_view text;
    };
    const Case cases[] = {
        {"current-limit-ch12", 0x08, "1.2A"},
        {"current-limit-duration-ch34", 0xF0, "65ms"},
        {"current-sense-range", 0x00, "<= 800mA"},
        {"current-sense-range", 0x20, "> 800mA"},
        {"thermal-shutdown-retry", 0x00, "Latched"},
        {"thermal-shutdown-retry", 0x10, "Auto-Retry"},
        {"reverse-current-blocking", 0x80, "unchecked"},  // a set bit turns blocking off
        {"adc-current", 0x00, "checked"},
        {"wire-break-blanking-time", 0x08, "2.0ms"},
    };
    for (const Case& c : cases) {
        const SettingField* field = findSettingByName(c.name);
        ASSERT_NE(field, nullptr) << c.name;
        EXPECT_EQ(settingValueText(*field, c.registerValue), c.text) << c.name;
    }
}

TEST(SettingNames, TypedValuesAndRefusals) {
    const SettingField& limit = *findSettingByName("current-limit-ch12");
    // Item texts match without regard to case. A number is taken as the item's index, so "15" is
    // the last of the 16 codes and "16" is refused.
    EXPECT_EQ(parseSettingValue(limit, "1.2a"), 8);
    EXPECT_EQ(parseSettingValue(limit, "15"), 15);
    EXPECT_EQ(parseSettingValue(limit, "16"), std::nullopt);
    EXPECT_EQ(parseSettingValue(limit, "1.3A"), std::nullopt);
    EXPECT_EQ(parseSettingValue(limit, ""), std::nullopt);
    const SettingField& inrush = *findSettingByName("inrush-limit");
    EXPECT_EQ(parseSettingValue(inrush, "4"), std::nullopt);  // two bits, four items
    const SettingField& box = *findSettingByName("watchdog-enable");
    EXPECT_EQ(parseSettingValue(box, "on"), 1);
    EXPECT_EQ(parseSettingValue(box, "Unchecked"), 0);
    EXPECT_EQ(parseSettingValue(box, "maybe"), std::nullopt);
    const SettingField& radio = *findSettingByName("thermal-shutdown-retry");
    // Auto-Retry is the unchecked state of this button, hence 0. Its two states are typed by their
    // own texts, and the check box word "on" is refused.
    EXPECT_EQ(parseSettingValue(radio, "auto-retry"), 0);
    EXPECT_EQ(parseSettingValue(radio, "on"), std::nullopt);
}

// Compares the set of rows reported as locked with the page's own list, so a control added to only
// one of them fails.
TEST(SettingNames, LockedSettingsAreTheChannelLocksControls) {
    std::set<std::string_view> locked;
    for (const SettingField& field : SETTING_FIELDS) {
        if (settingLockedWhileChannelsOn(field)) locked.insert(field.controlName);
    }
    // greater800mABox has no row of its own: its partner carries the bit.
    std::set<std::string_view> expected(CHANNEL_LOCK_CONTROLS.begin(), CHANNEL_LOCK_CONTROLS.end());
    expected.erase("greater800mABox");
    EXPECT_EQ(locked, expected);
}

TEST(SenseSourceNames, ShortAndItemNames) {
    EXPECT_EQ(findSenseSourceByName("current"), &SENSE_SOURCES[0]);
    EXPECT_EQ(findSenseSourceByName("fet-temperature"), &SENSE_SOURCES[1]);
    EXPECT_EQ(findSenseSourceByName("voltage"), &SENSE_SOURCES[2]);
    // Source names, unlike setting values, are matched with their exact case.
    EXPECT_EQ(findSenseSourceByName("Current"), nullptr);
    EXPECT_EQ(findSenseSourceByName(""), nullptr);
}

}  // namespace
