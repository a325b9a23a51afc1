// Every control of the settings page as one row of data: which register it
// edits, which bits it owns and how the control's state maps onto them. The
// settings handlers, the refresh, the tooltips and the tests all walk this table.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

enum class FieldEncoding {
    ItemIndex,      // combo box: the field holds the selected item's index
    CheckedSets,    // check box / radio button: checked sets the bit
    CheckedClears,  // the register bit disables what the caption enables
};

// What a control's change does to other controls' enabled state. Unused
// slots of `controls` are empty.
struct DependentRule {
    std::array<std::string_view, 4> controls;
    bool enabledWhenChecked;
};

struct SettingField {
    std::string_view controlName;  // objectName of the control, e.g. "wbBlankBox"
    uint8_t registerAddress;       // 0x20..0x2E
    uint8_t shift;                 // lowest bit of the field
    uint8_t width;                 // bits
    FieldEncoding encoding;
    std::optional<DependentRule> alsoChanges;
};

namespace settingfields_detail {
constexpr SettingField combo(std::string_view name, uint8_t address, uint8_t shift, uint8_t width) {
    return {name, address, shift, width, FieldEncoding::ItemIndex, std::nullopt};
}
constexpr SettingField sets(std::string_view name, uint8_t address, uint8_t bit,
                            std::optional<DependentRule> also = std::nullopt) {
    return {name, address, bit, 1, FieldEncoding::CheckedSets, also};
}
constexpr SettingField clears(std::string_view name, uint8_t address, uint8_t bit,
                              std::optional<DependentRule> also = std::nullopt) {
    return {name, address, bit, 1, FieldEncoding::CheckedClears, also};
}
}  // namespace settingfields_detail

// One row per control. Of each radio pair only the button with a handler has a
// row: its partner has none, and unchecking the row's button is what writes the
// bit when the partner is chosen.
inline constexpr std::array<SettingField, 64> SETTING_FIELDS = [] {
    using namespace settingfields_detail;
    return std::array<SettingField, 64>{{
        sets("keepStateBox1", 0x20, 0),
        sets("keepStateBox2", 0x20, 1),
        sets("keepStateBox3", 0x20, 2),
        sets("keepStateBox4", 0x20, 3),

        combo("chan12CurrentLimitBox", 0x21, 0, 4),
        combo("chan12DurationBox", 0x21, 4, 4),
        combo("chan34CurrentLimitBox", 0x22, 0, 4),
        combo("chan34DurationBox", 0x22, 4, 4),

        combo("inrushLimitBox", 0x23, 0, 2),
        combo("ilimBehaviorBox", 0x23, 2, 1),
        sets("parallel12CheckBox", 0x23, 3),
        sets("parallel34CheckBox", 0x23, 4),
        clears("less800mABox", 0x23, 5),
        sets("separateIlimBox", 0x23, 6,
             DependentRule{{"chan34CurrentLimitBox", "chan34DurationBox", "", ""}, true}),
        clears("rcbCheckBox", 0x23, 7, DependentRule{{"rc1Box", "rc2Box", "rc3Box", "rc4Box"}, true}),

        combo("wbOnThreshBox", 0x24, 0, 3),
        combo("wbOffCurrrentBox", 0x24, 3, 2),
        combo("wdTimeoutDurationBox", 0x24, 5, 2),
        sets("wdEnableBox", 0x24, 7),

        clears("latchDisableBox", 0x25, 0),
        sets("fsKeepBox", 0x25, 1,
             DependentRule{{"keepStateBox1", "keepStateBox2", "keepStateBox3", "keepStateBox4"}, false}),
        combo("wbBlankBox", 0x25, 2, 2),
        clears("latchRadioButton", 0x25, 4),
        sets("adcEnableBox", 0x25, 5),

        sets("rc1Box", 0x26, 0),
        sets("rc2Box", 0x26, 1),
        sets("rc3Box", 0x26, 2),
        sets("rc4Box", 0x26, 3),

        sets("uvloMaskBox", 0x27, 0),
        sets("wbOnMaskBox", 0x27, 1),
        sets("wbOffMaskBox", 0x27, 2),
        sets("vsShortMaskBox", 0x27, 3),
        sets("rcbMaskBox", 0x27, 4),
        sets("ilimMaskBox", 0x27, 5),
        sets("wdErrorMaskBox", 0x27, 6),
        sets("spiMaskBox", 0x27, 7),

        sets("wbOffCh1", 0x28, 0),
        sets("wbOffCh2", 0x28, 1),
        sets("wbOffCh3", 0x28, 2),
        sets("wbOffCh4", 0x28, 3),

        sets("wbOnCh1", 0x29, 0),
        sets("wbOnCh2", 0x29, 1),
        sets("wbOnCh3", 0x29, 2),
        sets("wbOnCh4", 0x29, 3),

        sets("shtVsCh1", 0x2A, 0),
        sets("shtVsCh2", 0x2A, 1),
        sets("shtVsCh3", 0x2A, 2),
        sets("shtVsCh4", 0x2A, 3),

        clears("curDisBox1", 0x2B, 0),
        clears("curDisBox2", 0x2B, 1),
        clears("curDisBox3", 0x2B, 2),
        clears("curDisBox4", 0x2B, 3),

        clears("tsnsDisBox1", 0x2C, 0),
        clears("tsnsDisBox2", 0x2C, 1),
        clears("tsnsDisBox3", 0x2C, 2),
        clears("tsnsDisBox4", 0x2C, 3),

        clears("voutDisBox1", 0x2D, 0),
        clears("voutDisBox2", 0x2D, 1),
        clears("voutDisBox3", 0x2D, 2),
        clears("voutDisBox4", 0x2D, 3),

        clears("adcInVoltageEnableBox", 0x2E, 0),
        clears("adcCurEnableBox", 0x2E, 1),
        clears("adcOutVoltageEnableBox", 0x2E, 2),
        clears("adcTempEanableBox", 0x2E, 3),
    }};
}();

// The row of a control, or nullptr for a control that owns no register bits.
const SettingField* findSettingField(std::string_view controlName);

// The bits of the register that the field owns, already shifted into place.
constexpr uint8_t settingMask(const SettingField& field) {
    return static_cast<uint8_t>(((1u << field.width) - 1u) << field.shift);
}

// New register value when the control shows `value` (item index for ItemIndex,
// nonzero = checked for the others); all other bits keep their value. An item
// index that does not fit the field (an emptied combo box reports -1) leaves
// the register as it is.
uint8_t applySetting(const SettingField& field, uint8_t registerValue, int value);

// What the control shows for a register value: item index, or 1/0 checked.
int settingFromRegister(const SettingField& field, uint8_t registerValue);

// Tooltip for the engineer with the datasheet open, e.g.
// "KRV610H38_DEV_CONFIG3 (0x23), bit 6"; inverted fields add a second line.
std::string settingTooltip(const SettingField& field);

// Controls governed by the channel lock, in order; "loadConfigMenuItem" is a
// menu action and handled by the window separately.
inline constexpr std::array<std::string_view, 16> CHANNEL_LOCK_CONTROLS{
    "inrushLimitBox",        "ilimBehaviorBox",   "parallel12CheckBox",    "parallel34CheckBox",
    "less800mABox",          "greater800mABox",   "separateIlimBox",       "rcbCheckBox",
    "chan12CurrentLimitBox", "chan12DurationBox", "chan34CurrentLimitBox", "chan34DurationBox",
    "rc1Box",                "rc2Box",            "rc3Box",                "rc4Box",
};

// Combo box items; the index of an item is the code it stands for.
inline constexpr std::array<std::string_view, 16> CURRENT_LIMIT_ITEMS{
    "0.3A", "0.4A", "0.5A", "0.6A", "0.7A", "0.8A", "0.9A", "1.0A",
    "1.2A", "1.4A", "1.6A", "1.8A", "2.0A", "2.2A", "2.4A", "2.6A",
};
inline constexpr std::array<std::string_view, 16> DURATION_ITEMS{
    "0ms",  "2ms",  "4ms",  "6ms",  "8ms",  "10ms", "12ms", "16ms",
    "20ms", "24ms", "28ms", "32ms", "40ms", "48ms", "56ms", "65ms",
};
inline constexpr std::array<std::string_view, 4> INRUSH_LIMIT_ITEMS{
    "Current limit 1x level during \"duration\"",
    "Current limit 2x level during \"duration\"",
    "Current limit 0.5x level during \"duration\"",
    "Current limit fixed 2.6A during \"duration\"",
};
inline constexpr std::array<std::string_view, 2> ILIM_BEHAVIOR_ITEMS{
    "Inrush current clamping",
    "Inrush before FET shutoff",
};
inline constexpr std::array<std::string_view, 8> WB_ON_THRESHOLD_ITEMS{
    "0.32mA", "0.62mA", "0.96mA", "1.28mA", "1.60mA", "1.92mA", "2.24mA", "2.56mA",
};
inline constexpr std::array<std::string_view, 4> WB_OFF_CURRENT_ITEMS{"50uA", "100uA", "200uA", "500uA"};
inline constexpr std::array<std::string_view, 4> WB_BLANK_ITEMS{"0.4ms", "1.0ms", "2.0ms", "4.0ms"};
inline constexpr std::array<std::string_view, 4> WD_TIMEOUT_ITEMS{
    "400us timeout", "400ms timeout", "800ms timeout", "1200ms timeout",
};

// The item list of a combo box field, in code order; empty for check boxes and
// radio buttons.
std::span<const std::string_view> settingItems(const SettingField& field);
