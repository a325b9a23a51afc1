#include "link/RegisterConsole.h"

#include <array>
#include <cstdio>
#include <optional>

#include "link/CommandSet.h"

namespace {

// Every single space separates two words, so doubled, leading and trailing
// spaces give empty words, and those count towards the word total.
std::vector<std::string_view> splitWords(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t start = 0;
    while (true) {
        const std::size_t space = line.find(' ', start);
        if (space == std::string_view::npos) {
            words.push_back(line.substr(start));
            return words;
        }
        words.push_back(line.substr(start, space - start));
        start = space + 1;
    }
}

// ASCII only: the window sets the user's locale, and a locale-aware toupper
// could turn "read" into something other than "READ".
std::string toUpper(std::string_view word) {
    std::string upper(word);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
}

// One left-to-right pass that drops each "0x" it meets; what the removal
// itself joins together (as in "00xx") is not looked at again.
std::string removeHexPrefixes(std::string_view word) {
    std::string out;
    out.reserve(word.size());
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (word[i] == '0' && i + 1 < word.size() && word[i + 1] == 'x') {
            ++i;
            continue;
        }
        out.push_back(word[i]);
    }
    return out;
}

// An operand names one byte: one or two digits. A lone digit is its own value
// rather than a byte hex2bin never forms; anything longer or empty is refused
// so that what is sent is always what was meant.
std::optional<uint8_t> operandByte(std::string_view word) {
    const std::string digits = removeHexPrefixes(word);
    if (digits.size() == 1) return static_cast<uint8_t>(char2int(digits[0]));
    if (digits.size() != 2) return std::nullopt;
    std::array<uint8_t, 1> byte{};
    hex2bin(digits.c_str(), byte.data());
    return byte[0];
}

ConsoleAction send(const HSSCommand& command) {
    return {ConsoleAction::Kind::Send, command.bytes(), {}};
}

ConsoleAction print(std::string text) { return {ConsoleAction::Kind::Print, {}, std::move(text)}; }

// Control characters (a pasted NUL above all) would be cut off by hex2bin,
// which stops at a NUL, while the echo shows the text around them: what is
// sent and what is shown must be the same, so such an operand is refused.
bool allPrintable(std::string_view word) {
    for (const char c : word) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7F) return false;
    }
    return true;
}

bool operandsPrintable(const std::vector<std::string_view>& words) {
    for (std::size_t i = 1; i < words.size(); ++i) {
        if (!allPrintable(words[i])) return false;
    }
    return true;
}

std::vector<ConsoleAction> runRead(const std::vector<std::string_view>& words, uint8_t chip) {
    if (words.size() != 2) return {print(std::string(READ_FORMAT_MESSAGE))};
    if (!operandsPrintable(words)) return {print(std::string(NON_PRINTABLE_OPERAND_MESSAGE))};
    const auto reg = operandByte(words[1]);
    if (!reg) return {print(std::string(READ_FORMAT_MESSAGE))};
    return {
        send(commands::readRegister(chip, *reg)),
        print("READ REGISTER: 0x" + std::string(words[1])),
        {ConsoleAction::Kind::StartRegisterRead, {}, {}},
    };
}

std::vector<ConsoleAction> runWrite(const std::vector<std::string_view>& words, uint8_t chip) {
    if (words.size() != 3) return {print(std::string(WRITE_FORMAT_MESSAGE))};
    if (!operandsPrintable(words)) return {print(std::string(NON_PRINTABLE_OPERAND_MESSAGE))};
    const auto reg = operandByte(words[1]);
    const auto value = operandByte(words[2]);
    if (!reg || !value) return {print(std::string(WRITE_FORMAT_MESSAGE))};
    // The chip gets every console write twice, once on each side of the echo.
    const ConsoleAction write = send(commands::writeRegister(chip, *reg, *value));
    return {
        write,
        print("WRITE REGISTER: 0x" + std::string(words[1]) + " 0x" + std::string(words[2])),
        write,
    };
}

}  // namespace

int char2int(char input) {
    if (input >= '0' && input <= '9') return input - '0';
    if (input >= 'A' && input <= 'F') return input - 'A' + 10;
    if (input >= 'a' && input <= 'f') return input - 'a' + 10;
    return 0;
}

void hex2bin(const char* src, uint8_t* target) {
    while (src[0] != '\0' && src[1] != '\0') {
        *target++ = static_cast<uint8_t>(16 * char2int(src[0]) + char2int(src[1]));
        src += 2;
    }
}

std::vector<ConsoleAction> runConsoleCommand(std::string_view line, uint8_t chipAddress) {
    const std::vector<std::string_view> words = splitWords(line);
    if (toUpper(words[0]) == "READ") return runRead(words, chipAddress);
    if (words[0] == "WRITE") return runWrite(words, chipAddress);
    return {print("INVALID COMMAND: " + std::string(words[0]))};
}

std::string rawReadResultLine(uint8_t value) {
    std::array<char, 3> hex{};
    std::snprintf(hex.data(), hex.size(), "%x", static_cast<unsigned>(value));
    return "Register read result (hex): 0x" + std::string(hex.data());
}
