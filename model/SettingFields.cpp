/*
 * Translates between what a settings control shows and the bits it owns in a register, driven by
 * the SETTING_FIELDS row passed in. applySetting and settingFromRegister are inverses for values
 * that fit the field, and both take their mask from settingMask. The remaining functions describe
 * a field by its tooltip and its list of items.
 */
#include "model/SettingFields.h"

#include <cstdio>

#include "model/RegisterMap.h"

const SettingField* findSettingField(std::string_view controlName) {
    for (const SettingField& field : SETTING_FIELDS) {
        if (field.controlName == controlName) return &field;
    }
    return nullptr;
}

uint8_t applySetting(const SettingField& field, uint8_t registerValue, int value) {
    const uint8_t mask = settingMask(field);
    unsigned bits = 0;
    switch (field.encoding) {
    case FieldEncoding::ItemIndex:
        // A field of width 4 takes 0..15; a larger index would lose its upper bits in the mask and
        // select another item.
        if (value < 0 || value >= (1 << field.width)) return registerValue;
        bits = static_cast<unsigned>(value) << field.shift;
        break;
    case FieldEncoding::CheckedSets:
        bits = value != 0 ? mask : 0u;
        break;
    case FieldEncoding::CheckedClears:
        bits = value != 0 ? 0u : mask;
        break;
    }
    // Clears the field's bits, then sets the new ones. For wbBlankBox (shift 2, width 2, mask
    // 0x0C), value 2 over 0x3F gives 0x33 | 0x08 = 0x3B.
    return static_cast<uint8_t>((registerValue & ~mask) | (bits & mask));
}

int settingFromRegister(const SettingField& field, uint8_t registerValue) {
    // Undoes the shift of applySetting: 0x3B under mask 0x0C is 0x08, and shifted down by 2 it is
    // item 2 again.
    const int code = (registerValue & settingMask(field)) >> field.shift;
    switch (field.encoding) {
    case FieldEncoding::ItemIndex:
        return code;
    case FieldEncoding::CheckedSets:
        return code != 0 ? 1 : 0;
    case FieldEncoding::CheckedClears:
        return code != 0 ? 0 : 1;
    }
    // Reached only by an encoding without a case above.
    return 0;
}

std::string settingTooltip(const SettingField& field) {
    // An address that the register map does not know still gets a tooltip, under the plain word
    // "Register".
    const RegisterInfo* info = findRegister(field.registerAddress);
    std::string text = info ? std::string(info->name) : std::string("Register");

    std::array<char, 48> buffer{};
    if (field.width == 1) {
        std::snprintf(buffer.data(), buffer.size(), " (0x%02X), bit %u", field.registerAddress,
                      static_cast<unsigned>(field.shift));
    } else {
        // The range is written with an en dash, as in the datasheet.
        std::snprintf(buffer.data(), buffer.size(), " (0x%02X), bits %u\u2013%u", field.registerAddress,
                      static_cast<unsigned>(field.shift), static_cast<unsigned>(field.shift + field.width - 1));
    }
    text += buffer.data();
    if (field.encoding == FieldEncoding::CheckedClears) text += "\nChecked clears the bit";
    return text;
}

// Lists are chosen by control name, not by address or width. A new combo box needs a branch here:
// with an empty list, settingValueText falls back to the bare number and parseSettingValue accepts
// nothing.
std::span<const std::string_view> settingItems(const SettingField& field) {
    const std::string_view name = field.controlName;
    if (name == "chan12CurrentLimitBox" || name == "chan34CurrentLimitBox") return CURRENT_LIMIT_ITEMS;
    if (name == "chan12DurationBox" || name == "chan34DurationBox") return DURATION_ITEMS;
    if (name == "inrushLimitBox") return INRUSH_LIMIT_ITEMS;
    if (name == "ilimBehaviorBox") return ILIM_BEHAVIOR_ITEMS;
    if (name == "wbOnThreshBox") return WB_ON_THRESHOLD_ITEMS;
    if (name == "wbOffCurrrentBox") return WB_OFF_CURRENT_ITEMS;
    if (name == "wbBlankBox") return WB_BLANK_ITEMS;
    if (name == "wdTimeoutDurationBox") return WD_TIMEOUT_ITEMS;
    return {};
}
