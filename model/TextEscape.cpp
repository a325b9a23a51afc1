/*
 * Checks and cleans text with one shared decoder, sequenceLength, which both public functions call
 * at a position below the text's size and then step forward by its answer. isValidUtf8 stops at
 * the first 0; printable escapes that one byte and tries again at the next.
 */
#include "model/TextEscape.h"

#include <cstdint>
#include <cstdio>

namespace {

// The length of the well-formed sequence at text[at], or 0 when none starts there.
std::size_t sequenceLength(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t k) { return static_cast<uint8_t>(text[at + k]); };
    const uint8_t first = byte(0);
    if (first < 0x80) return 1;
    std::size_t length = 0;
    uint8_t low = 0x80;
    uint8_t high = 0xBF;
    if (first >= 0xC2 && first <= 0xDF) {
        length = 2;
    } else if (first >= 0xE0 && first <= 0xEF) {
        length = 3;
        if (first == 0xE0) low = 0xA0;    // overlong
        if (first == 0xED) high = 0x9F;   // surrogates
    } else if (first >= 0xF0 && first <= 0xF4) {
        length = 4;
        if (first == 0xF0) low = 0x90;    // overlong
        if (first == 0xF4) high = 0x8F;   // past U+10FFFF
    } else {
        return 0;
    }
    // Must come before the reads of byte(1) and beyond, which would otherwise run past the end of
    // a sequence cut short.
    if (at + length > text.size()) return 0;
    if (byte(1) < low || byte(1) > high) return 0;
    for (std::size_t k = 2; k < length; ++k) {
        if ((byte(k) & 0xC0) != 0x80) return 0;
    }
    return length;
}

}  // namespace

bool isValidUtf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = sequenceLength(text, at);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

std::string printable(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = sequenceLength(text, at);
        const auto first = static_cast<uint8_t>(text[at]);
        if (length == 0 || (length == 1 && (first < 0x20 || first == 0x7F))) {
            // Room for a backslash, the x, two hex digits and the terminating NUL.
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned>(first));
            shown += escape;
            // Only one byte is consumed, so a cut-short E2 82 comes out as \xe2\x82 and a valid
            // character after it survives.
            ++at;
            continue;
        }
        shown.append(text.substr(at, length));
        at += length;
    }
    return shown;
}
