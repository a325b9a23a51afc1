/*
 * Turns a register byte into readable lines and converts single bytes to and from text.
 * describeRegister walks the field and caption tables side by side, lets fieldPart word the bits
 * of each matching field, and gathers the bits it has explained in a mask; set bits outside that
 * mask are reported last. The text helpers work on their arguments alone, so no state survives a
 * call.
 */
#include "model/RegisterWords.h"

#include <array>
#include <cstdio>
#include <string_view>

#include "model/RegisterMap.h"
#include "model/SettingCaptions.h"
#include "model/SettingFields.h"

namespace {

std::string checkMark(bool checked, std::string_view caption) {
    std::string text = checked ? "[x]" : "[ ]";
    if (!caption.empty()) {
        text += ' ';
        text += caption;
    }
    return text;
}

// Drops the padding at the end of a row caption, because describeRegister adds its own single
// space before the first part.
std::string trimmedRow(std::string_view row) {
    while (!row.empty() && row.back() == ' ') row.remove_suffix(1);
    return std::string(row);
}

// The part one control contributes to its row's line.
std::string fieldPart(const SettingField& field, const SettingCaption& caption, uint8_t value) {
    const int shown = settingFromRegister(field, value);
    if (field.encoding == FieldEncoding::ItemIndex) {
        const auto items = settingItems(field);
        // A value with no entry in the item list, negative or too large, is shown as its number,
        // e.g. "code 7", instead of indexing past the end.
        std::string item = shown >= 0 && static_cast<size_t>(shown) < items.size()
                               ? std::string(items[static_cast<size_t>(shown)])
                               : "code " + std::to_string(shown);
        return caption.caption.empty() ? item : std::string(caption.caption) + " " + item;
    }
    // A control with a partner caption names the chosen side, so neither state needs a check mark.
    // This test comes before the CheckedClears one and wins when both apply.
    if (!caption.partner.empty()) return std::string(shown != 0 ? caption.caption : caption.partner);
    if (field.encoding == FieldEncoding::CheckedClears) {
        // A check mark beside a _DIS bit reads as "bit set"; the state in
        // words cannot be mistaken for the bit.
        const std::string state = shown != 0 ? "enabled" : "disabled";
        if (caption.caption.empty() || caption.caption == "Enabled") return state;
        return std::string(caption.caption) + " " + state;
    }
    return checkMark(shown != 0, caption.caption);
}

// The channel and LED lists of the first page, four items to a register.
std::string listLine(std::string_view row, std::string_view itemPrefix, int firstItem, uint8_t value) {
    std::string line(row);
    for (int bit = 0; bit < 4; ++bit) {
        line += bit == 0 ? " " : ", ";
        // Bit 0 is the first item: for 0x1D with value 0x05, channels 1 and 3 are checked, 2 and 4
        // are not.
        line += checkMark((value >> bit) & 1u, std::string(itemPrefix) + std::to_string(firstItem + bit));
    }
    return line;
}

}  // namespace

std::vector<std::string> describeRegister(uint8_t address, uint8_t value) {
    if (findRegister(address) == nullptr) return {};

    std::vector<std::string> lines;
    // Collects the bits that some line already accounts for; a field missing from this mask would
    // show up again as unused bits.
    uint8_t owned = 0;
    if (address == 0x1D) {
        lines.push_back(listLine("Channels:", "Channel ", 1, value));
        owned = 0x0F;
    } else if (address == 0x1E || address == 0x1F) {
        lines.push_back(listLine("LEDs:", "LED", address == 0x1E ? 1 : 5, value));
        owned = 0x0F;
    }

    // Rows in the table's order; consecutive controls of one row share a line.
    std::string_view currentRow;
    for (size_t i = 0; i < SETTING_FIELDS.size(); ++i) {
        const SettingField& field = SETTING_FIELDS[i];
        if (field.registerAddress != address) continue;
        // The two tables are parallel: entry i of the captions belongs to entry i of the fields,
        // so they must be kept in the same order.
        const SettingCaption& caption = SETTING_CAPTIONS[i];
        owned |= settingMask(field);
        const std::string part = fieldPart(field, caption, value);
        // The check for an empty list protects lines.back(), since currentRow starts out empty and
        // would match an empty row caption.
        if (!lines.empty() && caption.row == currentRow) {
            lines.back() += ", " + part;
        } else {
            lines.push_back(trimmedRow(caption.row) + " " + part);
            currentRow = caption.row;
        }
    }

    // The complement is computed as an int, so the cast brings it back to eight bits: value 0xF5
    // with owned 0x0F leaves 0xF0.
    const uint8_t unused = static_cast<uint8_t>(value & ~owned);
    if (unused != 0) lines.push_back("Unused bits set: " + hexByteText(unused));
    return lines;
}

std::optional<uint8_t> parseHexByte(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    // Only text longer than two characters loses its prefix, so a bare "0x" stays whole and fails
    // at the 'x' below.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
    if (text.empty() || text.size() > 2) return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        unsigned digit;
        if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
        else return std::nullopt;
        // At most two digits get here, so the result fits a byte: "1F" gives 1 * 16 + 15 = 31.
        value = value * 16 + digit;
    }
    return static_cast<uint8_t>(value);
}

std::string hexByteText(uint8_t value) {
    std::array<char, 8> text{};
    std::snprintf(text.data(), text.size(), "0x%02X", static_cast<unsigned>(value));
    return text.data();
}

std::string binaryByteText(uint8_t value) {
    std::string text;
    for (int bit = 7; bit >= 0; --bit) {
        text += ((value >> bit) & 1u) ? '1' : '0';
        if (bit == 4) text += ' ';
    }
    return text;
}
