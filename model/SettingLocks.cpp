/*
 * Decides whether a register write would change a setting that is locked while channels are on.
 * The write is reduced to the bits it flips, those bits are matched to the fields of that
 * register, and the locked ones are collected by display name. An empty collection means that the
 * write may go ahead.
 */
#include "model/SettingLocks.h"

#include <algorithm>
#include <string_view>

#include "model/RegisterMap.h"
#include "model/SettingCaptions.h"
#include "model/SettingFields.h"

namespace {

bool isLockedControl(std::string_view controlName) {
    return std::find(CHANNEL_LOCK_CONTROLS.begin(), CHANNEL_LOCK_CONTROLS.end(), controlName) !=
           CHANNEL_LOCK_CONTROLS.end();
}

std::string channelsOn(uint8_t enable) {
    std::string list;
    for (int channel = 1; channel <= 4; ++channel) {
        // Channel n is bit n - 1, so an enable of 0x05 lists as "1, 3".
        if (!((enable >> (channel - 1)) & 1u)) continue;
        if (!list.empty()) list += ", ";
        list += std::to_string(channel);
    }
    return list;
}

}  // namespace

std::optional<std::string> lockedChangeRefusal(uint8_t address, uint8_t oldValue, uint8_t newValue,
                                               uint8_t enable) {
    if (!anyChannelOn(enable)) return std::nullopt;
    const uint8_t changed = static_cast<uint8_t>(oldValue ^ newValue);
    // Writing back the same value changes no setting, so it is allowed even with a channel on.
    if (changed == 0) return std::nullopt;

    std::string names;
    for (size_t i = 0; i < SETTING_FIELDS.size(); ++i) {
        const SettingField& field = SETTING_FIELDS[i];
        // Only fields with a flipped bit count: going from 0x00 to 0x08 at 0x23 touches
        // parallel12CheckBox alone.
        if (field.registerAddress != address || (settingMask(field) & changed) == 0) continue;
        if (!isLockedControl(field.controlName)) continue;
        if (!names.empty()) names += ", ";
        // The same index serves both tables, so SETTING_CAPTIONS must keep the order of
        // SETTING_FIELDS; otherwise the refusal names the wrong setting.
        names += settingDisplayName(SETTING_CAPTIONS[i]);
    }
    if (names.empty()) return std::nullopt;
    const std::string on = channelsOn(enable);
    // The separator tells one channel from several: a comma in the list selects the plural.
    return "Refused: " + names + " cannot be changed while a channel is on (on: " +
           (on.find(',') == std::string::npos ? "channel " : "channels ") + on +
           "). Switch the channels off first, as on the Device Settings page.";
}
