/*
 * Checks the table that ties each control of the settings page to a bit field of a chip register.
 * A second list, built by hand in expectedControls, is compared with the table through
 * applySetting, which writes a control's value into a register byte, and settingFromRegister,
 * which reads it back. Further tests walk the whole table for overlapping bits, list lengths and
 * rules between controls, so a new row has to be entered in the expected lists here as well. The
 * tests share only constant tables and helpers and can run in any order.
 */
#include <gtest/gtest.h>

#include <bit>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "model/SettingFields.h"

namespace {

// Combo stores the chosen item's index in the field. Sets and Clears are single bits that differ
// in what a checked box does: Sets writes 1 for checked, Clears writes 0.
enum class Kind { Combo, Sets, Clears };

// The page's controls as the datasheet describes them, written down
// independently of the table under test. '#' stands for channels 1 to 4,
// which own bits firstBit .. firstBit+3 of the register.
struct ExpectedControl {
    std::string name;
    uint8_t address;
    uint8_t mask;
    Kind kind;
};

std::vector<ExpectedControl> expectedControls() {
    std::vector<ExpectedControl> controls = {
        {"chan12CurrentLimitBox", 0x21, 0x0F, Kind::Combo},
        {"chan12DurationBox", 0x21, 0xF0, Kind::Combo},
        {"chan34CurrentLimitBox", 0x22, 0x0F, Kind::Combo},
        {"chan34DurationBox", 0x22, 0xF0, Kind::Combo},
        {"inrushLimitBox", 0x23, 0x03, Kind::Combo},
        {"ilimBehaviorBox", 0x23, 0x04, Kind::Combo},
        {"parallel12CheckBox", 0x23, 0x08, Kind::Sets},
        {"parallel34CheckBox", 0x23, 0x10, Kind::Sets},
        {"less800mABox", 0x23, 0x20, Kind::Clears},
        {"separateIlimBox", 0x23, 0x40, Kind::Sets},
        {"rcbCheckBox", 0x23, 0x80, Kind::Clears},
        {"wbOnThreshBox", 0x24, 0x07, Kind::Combo},
        {"wbOffCurrrentBox", 0x24, 0x18, Kind::Combo},
        {"wdTimeoutDurationBox", 0x24, 0x60, Kind::Combo},
        {"wdEnableBox", 0x24, 0x80, Kind::Sets},
        {"latchDisableBox", 0x25, 0x01, Kind::Clears},
        {"fsKeepBox", 0x25, 0x02, Kind::Sets},
        {"wbBlankBox", 0x25, 0x0C, Kind::Combo},
        {"latchRadioButton", 0x25, 0x10, Kind::Clears},
        {"adcEnableBox", 0x25, 0x20, Kind::Sets},
        {"uvloMaskBox", 0x27, 0x01, Kind::Sets},
        {"wbOnMaskBox", 0x27, 0x02, Kind::Sets},
        {"wbOffMaskBox", 0x27, 0x04, Kind::Sets},
        {"vsShortMaskBox", 0x27, 0x08, Kind::Sets},
        {"rcbMaskBox", 0x27, 0x10, Kind::Sets},
        {"ilimMaskBox", 0x27, 0x20, Kind::Sets},
        {"wdErrorMaskBox", 0x27, 0x40, Kind::Sets},
        {"spiMaskBox", 0x27, 0x80, Kind::Sets},
        {"adcInVoltageEnableBox", 0x2E, 0x01, Kind::Clears},
        {"adcCurEnableBox", 0x2E, 0x02, Kind::Clears},
        {"adcOutVoltageEnableBox", 0x2E, 0x04, Kind::Clears},
        {"adcTempEanableBox", 0x2E, 0x08, Kind::Clears},
    };
    // Eight patterns for four channels add 32 controls to the 32 listed above, 64 in all. The size
    // check in the first test depends on that sum.
    const std::vector<std::tuple<std::string, uint8_t, Kind>> rows = {
        {"keepStateBox#", 0x20, Kind::Sets}, {"rc#Box", 0x26, Kind::Sets},
        {"wbOffCh#", 0x28, Kind::Sets},      {"wbOnCh#", 0x29, Kind::Sets},
        {"shtVsCh#", 0x2A, Kind::Sets},      {"curDisBox#", 0x2B, Kind::Clears},
        {"tsnsDisBox#", 0x2C, Kind::Clears}, {"voutDisBox#", 0x2D, Kind::Clears},
    };
    for (const auto& [pattern, address, kind] : rows) {
        for (int channel = 1; channel <= 4; ++channel) {
            std::string name = pattern;
            // Each pattern must contain a '#', since replace throws when find returns npos. For
            // channel 3, "rc#Box" becomes "rc3Box" with the mask 1 << 2 = 0x04.
            name.replace(name.find('#'), 1, std::to_string(channel));
            controls.push_back({name, address, static_cast<uint8_t>(1u << (channel - 1)), kind});
        }
    }
    return controls;
}

// Throws for an unknown name, so a mistyped control fails its test with that name in the message
// instead of dereferencing a null pointer.
const SettingField& field(std::string_view name) {
    const SettingField* found = findSettingField(name);
    if (found == nullptr) throw std::runtime_error("no setting field " + std::string(name));
    return *found;
}

}  // namespace

TEST(SettingFields, EveryControlOwnsExactlyItsBitsWithItsEncoding) {
    const auto controls = expectedControls();
    // Equal sizes together with a successful lookup of every expected name leave no room for an
    // extra row in the table, as long as the names are unique, which a later test checks.
    ASSERT_EQ(controls.size(), SETTING_FIELDS.size());
    for (const ExpectedControl& expected : controls) {
        SCOPED_TRACE(expected.name);
        const SettingField* row = findSettingField(expected.name);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->registerAddress, expected.address);

        const uint8_t mask = expected.mask;
        // Zeros show bits set by mistake, ones show bits cleared by mistake, and the mixed pattern
        // 0x5A has both kinds in each half of the byte.
        for (const uint8_t background : {uint8_t{0x00}, uint8_t{0xFF}, uint8_t{0x5A}}) {
            SCOPED_TRACE(testing::Message() << "background 0x" << std::hex << int(background));
            uint8_t on = 0;
            uint8_t off = 0;
            // Shifting the mask down by its trailing zeros gives the highest code: for 0x18 there
            // are three, and 0x18 >> 3 = 3, which sets both bits of the field.
            if (expected.kind == Kind::Combo) {
                // The highest code fills the field, code 0 empties it.
                on = applySetting(*row, background, mask >> std::countr_zero(mask));
                off = applySetting(*row, background, 0);
            } else {
                // "on" means that the bits are set, not that the box is checked. A box that clears
                // its bit therefore has to be unchecked, value 0, to give "on".
                const int checkedSets = expected.kind == Kind::Sets ? 1 : 0;
                on = applySetting(*row, background, checkedSets);
                off = applySetting(*row, background, 1 - checkedSets);
            }
            // Both checks compare the whole byte, so they cover the neighbouring bits too. With
            // mask 0x0F on 0x5A the results must be 0x5F and 0x50.
            EXPECT_EQ(on, background | mask);
            EXPECT_EQ(off, background & ~mask);
        }
    }
}

// Worked values from the operator's side, where the value is an item index or 1 for checked.
// Choosing item 1 of wbOffCurrrentBox on 0xFF first empties bits 3 and 4, giving 0xE7, and then
// puts 1 << 3 there, giving 0xEF.
TEST(SettingFields, OperatorChoicesGiveTheRegisterValuesTheChipExpects) {
    struct Case {
        std::string_view control;
        uint8_t before;
        int value;
        uint8_t after;
    };
    const Case cases[] = {
        {"chan12CurrentLimitBox", 0x30, 8, 0x38},   // "1.2A"
        {"chan34DurationBox", 0x05, 15, 0xF5},      // "65ms"
        {"wbOffCh2", 0xF0, 1, 0xF2},
        {"wbOnCh3", 0xF0, 1, 0xF4},
        {"wbOnCh3", 0xF4, 0, 0xF0},
        {"rcbCheckBox", 0x00, 0, 0x80},
        {"rcbCheckBox", 0x80, 1, 0x00},
        {"latchDisableBox", 0x00, 0, 0x01},
        {"adcCurEnableBox", 0x00, 0, 0x02},
        {"curDisBox3", 0x00, 0, 0x04},
        {"ilimBehaviorBox", 0x00, 1, 0x04},         // "Inrush before FET shutoff"
        {"ilimBehaviorBox", 0xFF, 0, 0xFB},         // "Inrush current clamping"
        {"less800mABox", 0x00, 0, 0x20},            // "> 800mA" chosen
        {"less800mABox", 0xFF, 1, 0xDF},            // "<= 800mA" chosen
        {"latchRadioButton", 0x00, 0, 0x10},        // "Auto-Retry" chosen
        {"latchRadioButton", 0xFF, 1, 0xEF},        // "Latched" chosen
        {"fsKeepBox", 0x00, 1, 0x02},
        {"wbBlankBox", 0xC3, 2, 0xCB},              // "2.0ms"; bits 6-7 carried over
        {"wdTimeoutDurationBox", 0x9F, 3, 0xFF},    // "1200ms timeout"
        {"wbOffCurrrentBox", 0xFF, 1, 0xEF},        // "100uA"
    };
    for (const Case& c : cases) {
        // The register value is cast to int for the message because a uint8_t would be streamed as
        // a character.
        EXPECT_EQ(applySetting(field(c.control), c.before, c.value), c.after)
            << c.control << " showing " << c.value << " on 0x" << std::hex << int(c.before);
    }
}

TEST(SettingFields, ComboIndexOutsideTheFieldLeavesTheRegisterAlone) {
    // The field is four bits wide, so 16 is the first index that does not fit. An index that was
    // merely masked would slip through: 1000 & 0x0F is 8 and would change the byte to 0x8A.
    for (const int index : {-1, 16, 1000}) {
        EXPECT_EQ(applySetting(field("chan12DurationBox"), 0x5A, index), 0x5A) << index;
    }
    // A field of one bit has only the codes 0 and 1, so 2 is already outside.
    EXPECT_EQ(applySetting(field("ilimBehaviorBox"), 0x00, 2), 0x00);
}

TEST(SettingFields, ShowingARegisterIsTheReverseOfEditingIt) {
    for (const SettingField& row : SETTING_FIELDS) {
        SCOPED_TRACE(std::string(row.controlName));
        // A combo field of width w has 1 << w codes, for example 16 for four bits. A check box or
        // radio button has two states, whichever way its bit is encoded.
        const int codes = row.encoding == FieldEncoding::ItemIndex ? (1 << row.width) : 2;
        for (int code = 0; code < codes; ++code) {
            for (const uint8_t background : {uint8_t{0x00}, uint8_t{0xFF}}) {
                // Going through a register on both backgrounds shows that reading a field does not
                // pick up bits of its neighbours.
                EXPECT_EQ(settingFromRegister(row, applySetting(row, background, code)), code)
                    << "code " << code << " on 0x" << std::hex << int(background);
            }
        }
    }
    // Inverted boxes show checked for a clear bit, whatever the other bits hold.
    EXPECT_EQ(settingFromRegister(field("rcbCheckBox"), 0x7F), 1);
    // Bit 3 is set in 0x0F, and this box clears its bit when checked, so it shows unchecked.
    EXPECT_EQ(settingFromRegister(field("adcTempEanableBox"), 0x0F), 0);
    // The field is the upper half of the byte, so 0xA5 reads as code 0xA after the shift.
    EXPECT_EQ(settingFromRegister(field("chan12DurationBox"), 0xA5), 0xA);
}

TEST(SettingFields, FieldsNeverShareBitsAndLeaveOnlyTheUnownedBitsFree) {
    // For each register, the bits that some control owns. In 0x25 this is 0x3F, because bits 6 and
    // 7 belong to no control, and an edit has to carry them over.
    const std::map<uint8_t, uint8_t> owned = {
        {0x20, 0x0F}, {0x21, 0xFF}, {0x22, 0xFF}, {0x23, 0xFF}, {0x24, 0xFF},
        {0x25, 0x3F}, {0x26, 0x0F}, {0x27, 0xFF}, {0x28, 0x0F}, {0x29, 0x0F},
        {0x2A, 0x0F}, {0x2B, 0x0F}, {0x2C, 0x0F}, {0x2D, 0x0F}, {0x2E, 0x0F},
    };
    std::map<uint8_t, uint8_t> seen;
    std::set<std::string_view> names;
    for (const SettingField& row : SETTING_FIELDS) {
        SCOPED_TRACE(std::string(row.controlName));
        EXPECT_TRUE(names.insert(row.controlName).second) << "listed twice";
        EXPECT_GE(row.width, 1);
        EXPECT_LE(row.shift + row.width, 8);
        if (row.encoding != FieldEncoding::ItemIndex) {
            EXPECT_EQ(row.width, 1);
        }
        // The map creates a missing entry as 0, so the first field of a register passes. The
        // overlap has to be tested before the mask is merged in, otherwise every field would
        // collide with itself.
        EXPECT_EQ(seen[row.registerAddress] & settingMask(row), 0) << "overlaps another field";
        seen[row.registerAddress] |= settingMask(row);
    }
    // Comparing whole maps also catches a register that appears in only one of them.
    EXPECT_EQ(seen, owned);
}

// A list shorter than its field would leave codes without a text, and a longer one would offer
// items whose index applySetting refuses. Rows that are not lists have no items at all.
TEST(SettingFields, ComboListsFillTheirFieldsExactly) {
    for (const SettingField& row : SETTING_FIELDS) {
        const size_t items = settingItems(row).size();
        if (row.encoding == FieldEncoding::ItemIndex) {
            EXPECT_EQ(items, size_t{1} << row.width) << row.controlName;
        } else {
            EXPECT_EQ(items, 0u) << row.controlName;
        }
    }
    // The lengths alone would not notice a list with swapped or shifted entries, so one entry of
    // each list is pinned to its index.
    EXPECT_EQ(CURRENT_LIMIT_ITEMS[8], "1.2A");
    EXPECT_EQ(DURATION_ITEMS[15], "65ms");
    EXPECT_EQ(INRUSH_LIMIT_ITEMS[2], R"(Current limit 0.5x level during "duration")");
    EXPECT_EQ(ILIM_BEHAVIOR_ITEMS[1], "Inrush before FET shutoff");
    EXPECT_EQ(WB_ON_THRESHOLD_ITEMS[4], "1.60mA");
    EXPECT_EQ(WB_BLANK_ITEMS[2], "2.0ms");
    EXPECT_EQ(WD_TIMEOUT_ITEMS[0], "400us timeout");
}

TEST(SettingFields, OnlyThreeControlsChangeOthersEnabledState) {
    struct Rule {
        std::string_view control;
        // The array always has four places. A rule with fewer dependents fills the rest with empty
        // names, which have to match as well.
        std::array<std::string_view, 4> dependents;
        // True means that the dependents can be used while the box is checked, false that checking
        // it disables them, as fsKeepBox does with the keepStateBox controls.
        bool enabledWhenChecked;
    };
    const Rule rules[] = {
        {"separateIlimBox", {"chan34CurrentLimitBox", "chan34DurationBox", "", ""}, true},
        {"rcbCheckBox", {"rc1Box", "rc2Box", "rc3Box", "rc4Box"}, true},
        {"fsKeepBox", {"keepStateBox1", "keepStateBox2", "keepStateBox3", "keepStateBox4"}, false},
    };
    for (const Rule& rule : rules) {
        const SettingField& row = field(rule.control);
        ASSERT_TRUE(row.alsoChanges.has_value()) << rule.control;
        EXPECT_EQ(row.alsoChanges->controls, rule.dependents) << rule.control;
        EXPECT_EQ(row.alsoChanges->enabledWhenChecked, rule.enabledWhenChecked) << rule.control;
    }
    int withRule = 0;
    // The loop above proves that the three rules exist. This count proves that no other row
    // carries one.
    for (const SettingField& row : SETTING_FIELDS) withRule += row.alsoChanges.has_value() ? 1 : 0;
    EXPECT_EQ(withRule, 3);
}

// The array is compared element by element, so a change of order fails as well as a missing name.
TEST(SettingFields, ChannelLockNamesTheSixteenControlsInOrder) {
    const std::array<std::string_view, 16> expected = {
        "inrushLimitBox",        "ilimBehaviorBox",   "parallel12CheckBox",    "parallel34CheckBox",
        "less800mABox",          "greater800mABox",   "separateIlimBox",       "rcbCheckBox",
        "chan12CurrentLimitBox", "chan12DurationBox", "chan34CurrentLimitBox", "chan34DurationBox",
        "rc1Box",                "rc2Box",            "rc3Box",                "rc4Box",
    };
    EXPECT_EQ(CHANNEL_LOCK_CONTROLS, expected);
    // The partner radio buttons have no handler and therefore no row.
    EXPECT_EQ(findSettingField("greater800mABox"), nullptr);
    // Code that looks up a control by name has to expect null: for the second button of a radio
    // pair, and also for an empty name.
    EXPECT_EQ(findSettingField("retryRadioButton"), nullptr);
    EXPECT_EQ(findSettingField(""), nullptr);
}

// The bit numbers follow from the field's place in the register: wdTimeoutDurationBox has the mask
// 0x60 and is shown as bits 5 to 6, joined by an en dash, while a single bit is shown without a
// range. The second line appears only for controls that clear their bit when checked.
TEST(SettingFields, TooltipNamesRegisterBitsAndInversion) {
    const std::pair<std::string_view, std::string> cases[] = {
        {"separateIlimBox", "KRV610H38_DEV_CONFIG3 (0x23), bit 6"},
        {"chan12CurrentLimitBox", "KRV610H38_DEV_CONFIG1 (0x21), bits 0\u20133"},
        {"wdTimeoutDurationBox", "KRV610H38_DEV_CONFIG4 (0x24), bits 5\u20136"},
        {"ilimBehaviorBox", "KRV610H38_DEV_CONFIG3 (0x23), bit 2"},
        {"rcbCheckBox", "KRV610H38_DEV_CONFIG3 (0x23), bit 7\nChecked clears the bit"},
        {"adcTempEanableBox", "KRV610H38_ADC_CONFIG1 (0x2E), bit 3\nChecked clears the bit"},
        {"keepStateBox4", "KRV610H38_FS_SW_STATE (0x20), bit 3"},
    };
    for (const auto& [control, tooltip] : cases) EXPECT_EQ(settingTooltip(field(control)), tooltip) << control;
}
