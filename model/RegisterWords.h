// A register value in words: each field of the register as the window shows
// it, in the page's own texts. The register map window shows these lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One line per row of controls that owns bits of the register, e.g.
// "Parallel Channels: [x] 1 and 2, [ ] 3 and 4" or "Wire Break Blanking Time: 2.0ms";
// the switch state and LED registers as the channel and LED lists name them;
// bits that no control owns are listed only when set ("Unused bits set: 0xF0").
// An address outside 0x1D..0x2E gives no lines.
std::vector<std::string> describeRegister(uint8_t address, uint8_t value);

// A register value as typed: one or two hexadecimal digits, with or without
// "0x" in front, blanks around allowed. Anything else is nullopt, so that what
// is written is always what was meant.
std::optional<uint8_t> parseHexByte(std::string_view text);

// "0x0A"
std::string hexByteText(uint8_t value);
// "0000 1010"
std::string binaryByteText(uint8_t value);
