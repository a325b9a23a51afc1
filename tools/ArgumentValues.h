// The values commands take, read as the window's controls would set them:
// chips, lists of channels or LEDs, on and off. A value that does not read
// is a usage error that says what was expected.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace krvctl {

// ASCII only: the words compared are krvctl's own.
std::string lower(std::string text);

// "2", "5", "0x02", "0x05", and "both" where the command allows it.
std::vector<uint8_t> parseChips(const std::string& text, bool allowBoth);

// "1", "1,3", "1-4", "all" → bit n-1 for item n; what names the items in the message.
uint8_t parseItems(const std::string& text, int count, std::string_view what);

// "on" or "off", in any case.
bool parseOnOff(const std::string& text);

// A register number or a register value as read and write take it: one or two
// hex digits, with or without 0x ("2e", "0x2E", "5"); the digits alone, as the
// register console reads them. The window's console reads any other
// character as 0 by design; here a typo must not reach a register, so
// anything else is a usage error naming what (register or value).
std::string registerOperand(const std::string& text, std::string_view what);

// The item numbers whose bits are set in mask, lowest first.
std::vector<int> itemsOf(uint8_t mask, int count);

}  // namespace krvctl
