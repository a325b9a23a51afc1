// How the settings page names each of its controls, so that views other than
// the page (the register map, refusal messages) can speak of a setting in the
// page's own words. The texts are the page's, typos included.
#pragma once

#include <array>
#include <string>
#include <string_view>

struct SettingCaption {
    std::string_view controlName;  // as in SETTING_FIELDS
    std::string_view row;          // the caption at the start of the control's row (or its sub-heading)
    std::string_view caption;      // the control's own text; for a combo box the label just before it, if any
    std::string_view partner = {}; // of a radio pair: the caption of the partner button
};

// One entry per row of SETTING_FIELDS, in the same order.
inline constexpr std::array<SettingCaption, 64> SETTING_CAPTIONS{{
    {"keepStateBox1", "Default Watchdog Channel State:", "1"},
    {"keepStateBox2", "Default Watchdog Channel State:", "2"},
    {"keepStateBox3", "Default Watchdog Channel State:", "3"},
    {"keepStateBox4", "Default Watchdog Channel State:", "4"},

    {"chan12CurrentLimitBox", "Channels 1 and 2:", "Limit:"},
    {"chan12DurationBox", "Channels 1 and 2:", "Duration:"},
    {"chan34CurrentLimitBox", "Channels 3 and 4:", "Limit:"},
    {"chan34DurationBox", "Channels 3 and 4:", "Duration:"},

    {"inrushLimitBox", "Inrush Limit:", ""},
    {"ilimBehaviorBox", "Behavior:", ""},
    {"parallel12CheckBox", "Parallel Channels: ", "1 and 2"},
    {"parallel34CheckBox", "Parallel Channels: ", "3 and 4"},
    {"less800mABox", "Current Sense Range:", "<= 800mA", "> 800mA"},
    {"separateIlimBox", "Channels 3 and 4:", "Use Separate Currrent Limit"},
    {"rcbCheckBox", "Reverse Current Blocking (RCB): ", "Enabled"},

    {"wbOnThreshBox", "Wire Break (on) Threshold:", ""},
    {"wbOffCurrrentBox", "Wire Break (off) Pull-up Current: ", ""},
    {"wdTimeoutDurationBox", "Watchdog:", "Duration:"},
    {"wdEnableBox", "Watchdog:", "Enable"},

    {"latchDisableBox", "Fault Bit Latching: ", "Enabled"},
    {"fsKeepBox", "Watchdog State Keep:", "Enable"},
    {"wbBlankBox", "Wire Break Blanking Time:", ""},
    {"latchRadioButton", "Thermal Shutdown Retry: ", "Latched", "Auto-Retry"},
    {"adcEnableBox", "ADC Enable:", ""},

    {"rc1Box", "Reverse Current Blocking Channel Enable:", "1"},
    {"rc2Box", "Reverse Current Blocking Channel Enable:", "2"},
    {"rc3Box", "Reverse Current Blocking Channel Enable:", "3"},
    {"rc4Box", "Reverse Current Blocking Channel Enable:", "4"},

    {"uvloMaskBox", "Fault Masking:", "Under Voltage"},
    {"wbOnMaskBox", "Fault Masking:", "Wire Break On"},
    {"wbOffMaskBox", "Fault Masking:", "Wire Break Off"},
    {"vsShortMaskBox", "Fault Masking:", "Short-to-VS"},
    {"rcbMaskBox", "Fault Masking:", "Reverse Current"},
    {"ilimMaskBox", "Fault Masking:", "Current Limit"},
    {"wdErrorMaskBox", "Fault Masking:", "Watchdog Error"},
    {"spiMaskBox", "Fault Masking:", "SPI Error"},

    {"wbOffCh1", "Wirebreak (Off) Enable:", "1"},
    {"wbOffCh2", "Wirebreak (Off) Enable:", "2"},
    {"wbOffCh3", "Wirebreak (Off) Enable:", "3"},
    {"wbOffCh4", "Wirebreak (Off) Enable:", "4"},

    {"wbOnCh1", "Wirebreak (On) Enable:", "1"},
    {"wbOnCh2", "Wirebreak (On) Enable:", "2"},
    {"wbOnCh3", "Wirebreak (On) Enable:", "3"},
    {"wbOnCh4", "Wirebreak (On) Enable:", "4"},

    {"shtVsCh1", "Short-to-VS Enable:", "1"},
    {"shtVsCh2", "Short-to-VS Enable:", "2"},
    {"shtVsCh3", "Short-to-VS Enable:", "3"},
    {"shtVsCh4", "Short-to-VS Enable:", "4"},

    {"curDisBox1", "Load Current:", "1"},
    {"curDisBox2", "Load Current:", "2"},
    {"curDisBox3", "Load Current:", "3"},
    {"curDisBox4", "Load Current:", "4"},

    {"tsnsDisBox1", "Junction Temperature:", "1"},
    {"tsnsDisBox2", "Junction Temperature:", "2"},
    {"tsnsDisBox3", "Junction Temperature:", "3"},
    {"tsnsDisBox4", "Junction Temperature:", "4"},

    {"voutDisBox1", "Output Voltage:", "1"},
    {"voutDisBox2", "Output Voltage:", "2"},
    {"voutDisBox3", "Output Voltage:", "3"},
    {"voutDisBox4", "Output Voltage:", "4"},

    {"adcInVoltageEnableBox", "Conversion Enable: ", "In Voltage"},
    {"adcCurEnableBox", "Conversion Enable: ", "Current"},
    {"adcOutVoltageEnableBox", "Conversion Enable: ", "Out Voltage"},
    {"adcTempEanableBox", "Conversion Enable: ", "Temperature"},
}};

// The entry of a control, or nullptr.
const SettingCaption* findSettingCaption(std::string_view controlName);

// A setting's name for a sentence: its row and its own caption without the
// trailing colons and blanks, e.g. "Channels 1 and 2 Limit" or
// "Parallel Channels 1 and 2". A radio pair is named by its row alone.
std::string settingDisplayName(const SettingCaption& caption);
