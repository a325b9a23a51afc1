// The settings page's controls by name and value in words, for front ends
// that have no page: each row of SETTING_FIELDS gets one kebab-case name, and
// its values read as the page shows them (a combo box's item text, a radio
// pair's caption, a check box's "checked" or "unchecked").
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/SettingFields.h"

struct SettingName {
    std::string_view controlName;  // the SETTING_FIELDS row
    std::string_view name;         // e.g. "current-limit-ch12"
    // For a radio pair: the caption of the choice the row's button stands
    // for, and of its partner. Empty for everything else.
    std::string_view checkedText;
    std::string_view uncheckedText;
};

// One entry per SETTING_FIELDS row, in the same order.
extern const std::array<SettingName, SETTING_FIELDS.size()> SETTING_NAMES;

// The field of a name, or nullptr.
const SettingField* findSettingByName(std::string_view name);
// The name of a field ("" for a field without one).
std::string_view settingName(const SettingField& field);

// What the page shows for the register value: the item text, the radio
// caption, or "checked"/"unchecked".
std::string settingValueText(const SettingField& field, uint8_t registerValue);

// A value as typed: an item text (any case) or an item number for a combo
// box; a caption for a radio pair; checked/unchecked, on/off, yes/no, 1/0,
// true/false for a check box. Returns what applySetting() takes, or nullopt.
std::optional<int> parseSettingValue(const SettingField& field, std::string_view text);

// The values a field accepts, for help texts and error messages.
std::vector<std::string> settingValueChoices(const SettingField& field);

// The channel lock: the setting may not change while a channel of its chip is
// on (the page disables its control; a front end without one refuses).
bool settingLockedWhileChannelsOn(const SettingField& field);
