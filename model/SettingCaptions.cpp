/*
 * Looks up a control's caption entry by exact name and joins its row and own caption into one
 * readable setting name.
 */
#include "model/SettingCaptions.h"

namespace {

// Strips any mix of trailing blanks and colons, so "Fault Bit Latching: " becomes "Fault Bit
// Latching"; a text of nothing else ends up empty.
std::string_view withoutTrailingColon(std::string_view text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == ':')) text.remove_suffix(1);
    return text;
}

}  // namespace

const SettingCaption* findSettingCaption(std::string_view controlName) {
    for (const SettingCaption& caption : SETTING_CAPTIONS) {
        if (caption.controlName == controlName) return &caption;
    }
    return nullptr;
}

std::string settingDisplayName(const SettingCaption& caption) {
    std::string name(withoutTrailingColon(caption.row));
    const std::string_view own = withoutTrailingColon(caption.caption);
    if (caption.partner.empty() && !own.empty()) {
        if (!name.empty()) name += ' ';
        name += own;
    }
    return name;
}
