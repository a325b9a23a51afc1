/*
 * Gives settings names and value texts that can be typed and printed, and turns them back into
 * fields and control values. A name leads through SETTING_NAMES to a control name and from there
 * to its row in SETTING_FIELDS, which the other functions take. Values are those of
 * settingFromRegister and applySetting: an item index, or 1/0 for checked. Three kinds of field
 * are told apart throughout: combo boxes by their encoding, radio pairs by a checked text in the
 * table, and check boxes as the rest.
 */
#include "model/SettingNames.h"

#include <algorithm>
#include <cctype>

// Entries are matched by control name, so their order is free, but each name must be spelled as in
// SETTING_FIELDS, odd spellings included. The last two texts are filled for radio pairs only, and
// that is what marks them as such. The array size follows SETTING_FIELDS; an entry left out would
// leave an empty one at the end.
const std::array<SettingName, SETTING_FIELDS.size()> SETTING_NAMES{{
    {"keepStateBox1", "watchdog-default-state-ch1", {}, {}},
    {"keepStateBox2", "watchdog-default-state-ch2", {}, {}},
    {"keepStateBox3", "watchdog-default-state-ch3", {}, {}},
    {"keepStateBox4", "watchdog-default-state-ch4", {}, {}},
    {"chan12CurrentLimitBox", "current-limit-ch12", {}, {}},
    {"chan12DurationBox", "current-limit-duration-ch12", {}, {}},
    {"chan34CurrentLimitBox", "current-limit-ch34", {}, {}},
    {"chan34DurationBox", "current-limit-duration-ch34", {}, {}},
    {"inrushLimitBox", "inrush-limit", {}, {}},
    {"ilimBehaviorBox", "current-limit-behavior", {}, {}},
    {"parallel12CheckBox", "parallel-ch12", {}, {}},
    {"parallel34CheckBox", "parallel-ch34", {}, {}},
    {"less800mABox", "current-sense-range", "<= 800mA", "> 800mA"},
    {"separateIlimBox", "separate-current-limit", {}, {}},
    {"rcbCheckBox", "reverse-current-blocking", {}, {}},
    {"wbOnThreshBox", "wire-break-on-threshold", {}, {}},
    {"wbOffCurrrentBox", "wire-break-off-pullup-current", {}, {}},
    {"wdTimeoutDurationBox", "watchdog-timeout", {}, {}},
    {"wdEnableBox", "watchdog-enable", {}, {}},
    {"latchDisableBox", "fault-bit-latching", {}, {}},
    {"fsKeepBox", "watchdog-state-keep", {}, {}},
    {"wbBlankBox", "wire-break-blanking-time", {}, {}},
    {"latchRadioButton", "thermal-shutdown-retry", "Latched", "Auto-Retry"},
    {"adcEnableBox", "adc-enable", {}, {}},
    {"rc1Box", "reverse-current-blocking-ch1", {}, {}},
    {"rc2Box", "reverse-current-blocking-ch2", {}, {}},
    {"rc3Box", "reverse-current-blocking-ch3", {}, {}},
    {"rc4Box", "reverse-current-blocking-ch4", {}, {}},
    {"uvloMaskBox", "mask-under-voltage", {}, {}},
    {"wbOnMaskBox", "mask-wire-break-on", {}, {}},
    {"wbOffMaskBox", "mask-wire-break-off", {}, {}},
    {"vsShortMaskBox", "mask-short-to-vs", {}, {}},
    {"rcbMaskBox", "mask-reverse-current", {}, {}},
    {"ilimMaskBox", "mask-current-limit", {}, {}},
    {"wdErrorMaskBox", "mask-watchdog-error", {}, {}},
    {"spiMaskBox", "mask-spi-error", {}, {}},
    {"wbOffCh1", "wire-break-off-ch1", {}, {}},
    {"wbOffCh2", "wire-break-off-ch2", {}, {}},
    {"wbOffCh3", "wire-break-off-ch3", {}, {}},
    {"wbOffCh4", "wire-break-off-ch4", {}, {}},
    {"wbOnCh1", "wire-break-on-ch1", {}, {}},
    {"wbOnCh2", "wire-break-on-ch2", {}, {}},
    {"wbOnCh3", "wire-break-on-ch3", {}, {}},
    {"wbOnCh4", "wire-break-on-ch4", {}, {}},
    {"shtVsCh1", "short-to-vs-ch1", {}, {}},
    {"shtVsCh2", "short-to-vs-ch2", {}, {}},
    {"shtVsCh3", "short-to-vs-ch3", {}, {}},
    {"shtVsCh4", "short-to-vs-ch4", {}, {}},
    {"curDisBox1", "load-current-sense-ch1", {}, {}},
    {"curDisBox2", "load-current-sense-ch2", {}, {}},
    {"curDisBox3", "load-current-sense-ch3", {}, {}},
    {"curDisBox4", "load-current-sense-ch4", {}, {}},
    {"tsnsDisBox1", "junction-temperature-sense-ch1", {}, {}},
    {"tsnsDisBox2", "junction-temperature-sense-ch2", {}, {}},
    {"tsnsDisBox3", "junction-temperature-sense-ch3", {}, {}},
    {"tsnsDisBox4", "junction-temperature-sense-ch4", {}, {}},
    {"voutDisBox1", "output-voltage-sense-ch1", {}, {}},
    {"voutDisBox2", "output-voltage-sense-ch2", {}, {}},
    {"voutDisBox3", "output-voltage-sense-ch3", {}, {}},
    {"voutDisBox4", "output-voltage-sense-ch4", {}, {}},
    {"adcInVoltageEnableBox", "adc-in-voltage", {}, {}},
    {"adcCurEnableBox", "adc-current", {}, {}},
    {"adcOutVoltageEnableBox", "adc-out-voltage", {}, {}},
    {"adcTempEanableBox", "adc-temperature", {}, {}},
}};

namespace {

// Finds the table entry of a field by a linear search; nullptr when the table has no entry for its
// control.
const SettingName* nameEntry(const SettingField& field) {
    for (const SettingName& entry : SETTING_NAMES) {
        if (entry.controlName == field.controlName) return &entry;
    }
    return nullptr;
}

bool sameIgnoringCase(std::string_view a, std::string_view b) {
    // The sizes are compared first because std::equal reads as many characters of b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // std::tolower is undefined for negative values, which a plain char can hold for
               // bytes above 0x7F; hence the casts.
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Accepts nullptr, so callers can pass the result of nameEntry unchecked and may use the entry
// once this returns true.
bool isRadio(const SettingName* entry) { return entry && !entry->checkedText.empty(); }

}  // namespace

// The name must match exactly, case included, unlike the value texts. An unknown name gives
// nullptr.
const SettingField* findSettingByName(std::string_view name) {
    for (const SettingName& entry : SETTING_NAMES) {
        if (entry.name == name) return findSettingField(entry.controlName);
    }
    return nullptr;
}

std::string_view settingName(const SettingField& field) {
    const SettingName* entry = nameEntry(field);
    return entry ? entry->name : std::string_view{};
}

// Reads the field out of the whole register value and words it as parseSettingValue accepts it
// back. Inversion is already undone by settingFromRegister: curDisBox1 with its bit set reads
// "unchecked".
std::string settingValueText(const SettingField& field, uint8_t registerValue) {
    const int shown = settingFromRegister(field, registerValue);
    if (field.encoding == FieldEncoding::ItemIndex) {
        const auto items = settingItems(field);
        // A code without an item text is shown as its number instead of indexing past the list.
        if (shown >= 0 && static_cast<std::size_t>(shown) < items.size())
            return std::string(items[static_cast<std::size_t>(shown)]);
        return std::to_string(shown);
    }
    const SettingName* entry = nameEntry(field);
    // For less800mABox, whose bit 5 is inverted, 0x00 gives "<= 800mA" and 0x20 gives "> 800mA".
    if (isRadio(entry)) return std::string(shown != 0 ? entry->checkedText : entry->uncheckedText);
    return shown != 0 ? "checked" : "unchecked";
}

// Returns the value to hand to applySetting, or nullopt for a text that fits no choice of the
// field. The text is not trimmed, so surrounding blanks make it fail.
std::optional<int> parseSettingValue(const SettingField& field, std::string_view text) {
    if (field.encoding == FieldEncoding::ItemIndex) {
        const auto items = settingItems(field);
        for (std::size_t i = 0; i < items.size(); ++i) {
            // Item texts are tried before numbers, so a text that is both would count as the item.
            if (sameIgnoringCase(items[i], text)) return static_cast<int>(i);
        }
        // An item number, as the register field holds it.
        if (text.empty() || text.size() > 2 ||
            !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        // At most two digits are left at this point, so std::stoi can neither throw nor overflow.
        const int index = std::stoi(std::string(text));
        // The index must fit the field's bits and also have an item. For wbOnThreshBox (width 3,
        // eight items) "7" is taken and "8" is refused.
        if (index >= (1 << field.width) || static_cast<std::size_t>(index) >= items.size()) return std::nullopt;
        return index;
    }
    const SettingName* entry = nameEntry(field);
    // A radio pair takes only its two captions; words such as "on" or "1" are refused, as they do
    // not say which button is meant.
    if (isRadio(entry)) {
        if (sameIgnoringCase(text, entry->checkedText)) return 1;
        if (sameIgnoringCase(text, entry->uncheckedText)) return 0;
        return std::nullopt;
    }
    // Check boxes take these words in any case; the value is the state of the box, not of the
    // register bit, which applySetting inverts where needed.
    for (std::string_view yes : {"checked", "on", "yes", "true", "1"}) {
        if (sameIgnoringCase(text, yes)) return 1;
    }
    for (std::string_view no : {"unchecked", "off", "no", "false", "0"}) {
        if (sameIgnoringCase(text, no)) return 0;
    }
    return std::nullopt;
}

// Lists texts that parseSettingValue accepts for the field, with the checked state first for check
// boxes and radio pairs. The synonyms and item numbers it also takes are left out.
std::vector<std::string> settingValueChoices(const SettingField& field) {
    if (field.encoding == FieldEncoding::ItemIndex) {
        const auto items = settingItems(field);
        // The braces hold an iterator range, not two elements: each item is copied into a string
        // of its own, in code order.
        return {items.begin(), items.end()};
    }
    const SettingName* entry = nameEntry(field);
    if (isRadio(entry)) return {std::string(entry->checkedText), std::string(entry->uncheckedText)};
    return {"checked", "unchecked"};
}

// Tells whether the lock covers this setting at all, from the same list that lockedChangeRefusal
// consults; whether a channel is on now is not looked at.
bool settingLockedWhileChannelsOn(const SettingField& field) {
    return std::find(CHANNEL_LOCK_CONTROLS.begin(), CHANNEL_LOCK_CONTROLS.end(), field.controlName) !=
           CHANNEL_LOCK_CONTROLS.end();
}
