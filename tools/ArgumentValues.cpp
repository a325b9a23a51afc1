/*
 * Reads the words of a command into values: chip addresses, item masks, on or off, register
 * digits. A reader either returns a well-formed value or leaves through usage(), which throws, so
 * callers have no error result to check. Nothing is kept between calls. Masks have one layout
 * throughout: parseItems() sets bit n-1 for item n, and itemsOf() reads the same bits back.
 */
#include "tools/ArgumentValues.h"

#include <algorithm>

#include "board/BoardController.h"
#include "model/TextEscape.h"
#include "tools/CommandError.h"

namespace krvctl {

std::string lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// Whole spellings are compared after lowering, so "0X05" reads as chip 5 but "05" is refused.
// "both" gives unit 1 before unit 2, and without allowBoth it ends in the usage error like any
// unknown word.
std::vector<uint8_t> parseChips(const std::string& text, bool allowBoth) {
    const std::string value = lower(text);
    if (value == "2" || value == "0x02" || value == "0x2") return {BoardController::UNIT_1_ADDR};
    if (value == "5" || value == "0x05" || value == "0x5") return {BoardController::UNIT_2_ADDR};
    if (allowBoth && value == "both") return {BoardController::UNIT_1_ADDR, BoardController::UNIT_2_ADDR};
    usage("chip must be 2 or 5" + std::string(allowBoth ? " or both" : "") + ", not \"" + text + "\"");
}

uint8_t parseItems(const std::string& text, int count, std::string_view what) {
    // With count 4 this is 16 - 1 = 0x0F; with count 8 it is 256 - 1 = 0xFF, the most the returned
    // byte can hold.
    if (lower(text) == "all") return static_cast<uint8_t>((1u << count) - 1u);
    auto bad = [&]() -> uint8_t {
        usage(std::string(what) + " must be numbers 1 to " + std::to_string(count) +
              " as 1, 1,3, 1-" + std::to_string(count) + " or all, not \"" + text + "\"");
    };
    auto number = [&](std::string_view part) -> int {
        // The size is tested first, so part[0] is not read from the empty part that "1,,2" or "-3"
        // leaves.
        if (part.size() != 1 || part[0] < '1' || part[0] > '0' + count) bad();
        return part[0] - '0';
    };
    uint8_t mask = 0;
    std::string_view rest = text;
    if (rest.empty()) bad();
    while (true) {
        const std::size_t comma = rest.find(',');
        // Without a comma, substr() gets npos and takes all that is left; the dash below works the
        // same way.
        const std::string_view part = rest.substr(0, comma);
        const std::size_t dash = part.find('-');
        const int from = number(part.substr(0, dash));
        const int to = dash == std::string_view::npos ? from : number(part.substr(dash + 1));
        if (to < from) bad();
        // Or-ing makes repeats and overlaps harmless: "1,3-4,3" gives 0x01 | 0x04 | 0x08 = 0x0D.
        for (int n = from; n <= to; ++n) mask = static_cast<uint8_t>(mask | (1u << (n - 1)));
        if (comma == std::string_view::npos) break;
        // After a trailing comma rest is empty, and number() refuses it on the next round.
        rest = rest.substr(comma + 1);
    }
    return mask;
}

bool parseOnOff(const std::string& text) {
    const std::string value = lower(text);
    if (value == "on") return true;
    if (value == "off") return false;
    usage("state must be on or off, not \"" + text + "\"");
}

std::string registerOperand(const std::string& text, std::string_view what) {
    std::string digits = text;
    // A bare "0x" is too short to lose its prefix, so its x fails the digit check below.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits.erase(0, 2);
    const bool hex = !digits.empty() && digits.size() <= 2 &&
                     std::all_of(digits.begin(), digits.end(), [](char c) {
                         return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
                     });
    if (!hex)
        usage(std::string(what) + " must be one or two hex digits, as 2e or 0x2E, not \"" + printable(text) + "\"");
    return digits;
}

// Bits above count are ignored: 0x15 with count 4 gives 1 and 3. A zero mask gives an empty list.
std::vector<int> itemsOf(uint8_t mask, int count) {
    std::vector<int> items;
    for (int n = 1; n <= count; ++n) {
        if ((mask >> (n - 1)) & 1u) items.push_back(n);
    }
    return items;
}

}  // namespace krvctl
