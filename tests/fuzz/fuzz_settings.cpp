// The typed values of the settings and the register map: setting names and
// value words as krvctl takes them, hexadecimal register values, and the
// channel lock on register writes. An accepted value word written into a
// register image reads back as the same word and touches only the field's
// bits; an accepted hex value is exactly the digits typed; a register write is
// refused exactly when it changes a locked setting while a channel is on.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "model/RegisterMap.h"
#include "model/RegisterWords.h"
#include "model/SettingFields.h"
#include "model/SettingLocks.h"
#include "model/SettingNames.h"

namespace {

bool sameIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

bool allDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void checkValueWord(const SettingField& field, uint8_t registerValue, std::string_view text) {
    const std::optional<int> value = parseSettingValue(field, text);
    if (!value) return;
    const uint8_t mask = settingMask(field);
    const uint8_t written = applySetting(field, registerValue, *value);
    FUZZ_CHECK(((written ^ registerValue) & ~mask) == 0, "a setting changed bits outside its field");
    FUZZ_CHECK(applySetting(field, written, *value) == written, "writing the same value twice differs");
    FUZZ_CHECK(settingFromRegister(field, written) == *value, "a written value reads back different");

    const std::string word = settingValueText(field, written);
    FUZZ_CHECK(parseSettingValue(field, word) == value, "the word shown does not parse to the value written");
    const auto choices = settingValueChoices(field);
    FUZZ_CHECK(std::find(choices.begin(), choices.end(), word) != choices.end(), "the word shown is no choice");
    if (field.encoding == FieldEncoding::ItemIndex) {
        // The item text itself, or its number.
        FUZZ_CHECK(sameIgnoringCase(text, word) || (allDigits(text) && std::atoi(std::string(text).c_str()) == *value),
                   "a combo value read back as another item");
    } else {
        FUZZ_CHECK(*value == 0 || *value == 1, "a two-state setting took a third value");
    }
}

// One or two hex digits, optionally after 0x, blanks around: the rule typed values follow.
std::optional<unsigned> hexByteByHand(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    if (text.size() >= 3 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
    if (text.empty() || text.size() > 2) return std::nullopt;
    if (!std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
        return std::nullopt;
    return static_cast<unsigned>(std::strtoul(std::string(text).c_str(), nullptr, 16));
}

void checkHexByte(std::string_view text) {
    const std::optional<uint8_t> parsed = parseHexByte(text);
    const std::optional<unsigned> expected = hexByteByHand(text);
    FUZZ_CHECK(parsed.has_value() == expected.has_value(), "a hex value accepted or refused against the rule");
    if (!parsed) return;
    FUZZ_CHECK(*parsed == *expected, "a hex value parsed to another number");
    FUZZ_CHECK(parseHexByte(hexByteText(*parsed)) == parsed, "a hex value does not read back from its text");
}

void checkLock(uint8_t address, uint8_t oldValue, uint8_t newValue, uint8_t enable) {
    bool changesLocked = false;
    for (const SettingField& field : SETTING_FIELDS) {
        if (field.registerAddress == address && settingLockedWhileChannelsOn(field) &&
            (settingMask(field) & (oldValue ^ newValue)) != 0)
            changesLocked = true;
    }
    const std::optional<std::string> refusal = lockedChangeRefusal(address, oldValue, newValue, enable);
    FUZZ_CHECK(refusal.has_value() == (anyChannelOn(enable) && changesLocked),
               "a register write refused or allowed against the channel lock");
    if (refusal) FUZZ_CHECK(refusal->rfind("Refused: ", 0) == 0, "a refusal that does not say so");
}

void checkDescription(uint8_t address, uint8_t value) {
    const std::vector<std::string> lines = describeRegister(address, value);
    FUZZ_CHECK(lines.empty() == (findRegister(address) == nullptr), "a register described or not against the map");
    for (const std::string& line : lines) FUZZ_CHECK(!line.empty(), "an empty line in a register's description");
}

}  // namespace

// Input: the field (index into the settings), the register value, the switch
// state, the value written over it, the register address (bit 7 clear: the
// field's own), then the typed text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    const SettingField& field = SETTING_FIELDS[data[0] % SETTING_FIELDS.size()];
    const uint8_t registerValue = data[1];
    const uint8_t enable = data[2];
    const uint8_t newValue = data[3];
    const uint8_t address = (data[4] & 0x80) ? static_cast<uint8_t>(data[4] & 0x7F) : field.registerAddress;
    const std::string_view text(reinterpret_cast<const char*>(data + 5), size - 5);

    checkValueWord(field, registerValue, text);
    if (const SettingField* named = findSettingByName(text))
        FUZZ_CHECK(settingName(*named) == text, "a setting found under another name");
    checkHexByte(text);
    checkLock(address, registerValue, newValue, enable);
    checkDescription(address, registerValue);
    return 0;
}
