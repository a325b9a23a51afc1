/*
 * Feeds typed console lines to runConsoleCommand and compares the returned list of actions with
 * the expected one, element by element and in order. The command is given only the line and the
 * chip address and returns its sends, prints and read starts as data, so no device is needed and
 * the cases do not depend on each other. Small builder functions make the expected actions and
 * frames, and describe turns a list into text for failure messages. The remaining tests check the
 * helpers for hex digits, hex strings and the read result line directly.
 */
#include "link/RegisterConsole.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Kind = ConsoleAction::Kind;
using Bytes = std::vector<uint8_t>;

// Each builder fills only the member that belongs to its kind and leaves the other one empty.
ConsoleAction sent(Bytes bytes) { return {Kind::Send, std::move(bytes), {}}; }
ConsoleAction printed(std::string text) { return {Kind::Print, {}, std::move(text)}; }
ConsoleAction startRead() { return {Kind::StartRegisterRead, {}, {}}; }

// Frame of every command: report 0x3F, marker 0xCAFEBEEF low byte first.
Bytes readCommand(uint8_t chip, uint8_t reg) { return {0x3F, 0xEF, 0xBE, 0xFE, 0xCA, 0x06, chip, reg}; }
// Same frame as a read, but with 0x07 in place of 0x06 and the value as a ninth byte: chip 0x02,
// register 0x21, value 0x05 end in 07 02 21 05.
Bytes writeCommand(uint8_t chip, uint8_t reg, uint8_t value) {
    return {0x3F, 0xEF, 0xBE, 0xFE, 0xCA, 0x07, chip, reg, value};
}

// Used only in failure messages, where it shows the actions in readable form and in their order.
std::string describe(const std::vector<ConsoleAction>& actions) {
    std::string out;
    for (const ConsoleAction& action : actions) {
        switch (action.kind) {
        case Kind::Send:
            out += "send[";
            for (uint8_t b : action.bytes) {
                // Room for two digits, the space and the terminating zero; snprintf would cut
                // anything longer.
                std::array<char, 4> hex{};
                std::snprintf(hex.data(), hex.size(), "%02X ", b);
                out += hex.data();
            }
            out += "] ";
            break;
        case Kind::Print: out += "print\"" + action.text + "\" "; break;
        case Kind::StartRegisterRead: out += "startRead "; break;
        }
    }
    return out;
}

// The chip address is an input like the line itself and must come back as the byte before the
// register in each frame.
struct ConsoleCase {
    std::string line;
    uint8_t chip;
    std::vector<ConsoleAction> expected;
};

const std::string READ_FORMAT(READ_FORMAT_MESSAGE);
const std::string WRITE_FORMAT(WRITE_FORMAT_MESSAGE);

// For "READ 0x1F" the prefix is dropped before conversion, so 0x1F is sent. The echo puts its own
// "0x" before the untouched operand and so reads 0x0x1F. The read is started only after the send
// and the echo.
TEST(RegisterConsole, CommandLinesGiveTheSendsAndLinesInOrder) {
    const std::vector<ConsoleCase> cases = {
        // The command word READ is accepted in any case; the echo repeats the operand as typed.
        {"read 2e", 0x02, {sent(readCommand(0x02, 0x2E)), printed("READ REGISTER: 0x2e"), startRead()}},
        {"ReAd 1d", 0x05, {sent(readCommand(0x05, 0x1D)), printed("READ REGISTER: 0x1d"), startRead()}},
        {"READ 0x1F", 0x02, {sent(readCommand(0x02, 0x1F)), printed("READ REGISTER: 0x0x1F"), startRead()}},
        // Non-hex characters count as 0.
        {"READ G1", 0x02, {sent(readCommand(0x02, 0x01)), printed("READ REGISTER: 0xG1"), startRead()}},
        {"READ ZZ", 0x02, {sent(readCommand(0x02, 0x00)), printed("READ REGISTER: 0xZZ"), startRead()}},
        // WRITE goes out twice, once on each side of its echo.
        {"WRITE 21 05",
         0x02,
         {sent(writeCommand(0x02, 0x21, 0x05)), printed("WRITE REGISTER: 0x21 0x05"),
          sent(writeCommand(0x02, 0x21, 0x05))}},
        {"WRITE 0x2a 0xfF",
         0x05,
         {sent(writeCommand(0x05, 0x2A, 0xFF)), printed("WRITE REGISTER: 0x0x2a 0x0xfF"),
          sent(writeCommand(0x05, 0x2A, 0xFF))}},
        // WRITE only in upper case.
        {"write 21 05", 0x02, {printed("INVALID COMMAND: write")}},
        {"Write 21 05", 0x02, {printed("INVALID COMMAND: Write")}},
        {"", 0x02, {printed("INVALID COMMAND: ")}},
        {" READ 1F", 0x02, {printed("INVALID COMMAND: ")}},
        {"PEEK 1F", 0x02, {printed("INVALID COMMAND: PEEK")}},
        // Every space separates words, so extra spaces change the word count.
        {"READ  1F", 0x02, {printed(READ_FORMAT)}},
        {"READ 1F ", 0x02, {printed(READ_FORMAT)}},
        {"READ", 0x02, {printed(READ_FORMAT)}},
        {"READ 1F 2", 0x02, {printed(READ_FORMAT)}},
        {"WRITE 21", 0x02, {printed(WRITE_FORMAT)}},
        {"WRITE 21  05", 0x02, {printed(WRITE_FORMAT)}},
        {"WRITE 21 05 ", 0x02, {printed(WRITE_FORMAT)}},
    };
    for (const ConsoleCase& c : cases) {
        const auto actions = runConsoleCommand(c.line, c.chip);
        EXPECT_EQ(actions, c.expected) << "line \"" << c.line << "\" gave " << describe(actions);
    }
}

// In "READ 10x0x" both "0x" pairs are removed, which leaves "1" and sends register 0x01. In "READ
// 0X1F" the upper-case prefix stays, so four characters remain and the operand is refused. For
// WRITE one bad operand is enough to stop the whole command.
TEST(RegisterConsole, OperandsAreOneOrTwoDigitsOtherwiseRefusedWithNothingSent) {
    const std::vector<ConsoleCase> cases = {
        // A single digit is read as its own value.
        {"READ 5", 0x02, {sent(readCommand(0x02, 0x05)), printed("READ REGISTER: 0x5"), startRead()}},
        {"READ 0xa", 0x02, {sent(readCommand(0x02, 0x0A)), printed("READ REGISTER: 0x0xa"), startRead()}},
        {"WRITE 2 7",
         0x05,
         {sent(writeCommand(0x05, 0x02, 0x07)), printed("WRITE REGISTER: 0x2 0x7"),
          sent(writeCommand(0x05, 0x02, 0x07))}},
        // Every lower-case "0x" goes, wherever it stands.
        {"READ 10x0x", 0x02, {sent(readCommand(0x02, 0x01)), printed("READ REGISTER: 0x10x0x"), startRead()}},
        // More than two characters left, or none at all: the format message, nothing sent.
        {"READ 123", 0x02, {printed(READ_FORMAT)}},
        {"READ 0X1F", 0x02, {printed(READ_FORMAT)}},
        {"READ 0x", 0x02, {printed(READ_FORMAT)}},
        {"WRITE 123 05", 0x02, {printed(WRITE_FORMAT)}},
        {"WRITE 21 0X05", 0x02, {printed(WRITE_FORMAT)}},
        {"WRITE 21 0x", 0x02, {printed(WRITE_FORMAT)}},
        {"WRITE 0x 05", 0x02, {printed(WRITE_FORMAT)}},
    };
    for (const ConsoleCase& c : cases) {
        const auto actions = runConsoleCommand(c.line, c.chip);
        EXPECT_EQ(actions, c.expected) << "line \"" << c.line << "\" gave " << describe(actions);
    }
}

TEST(RegisterConsole, OperandsWithCharactersThatAreNotPrintableAreRefused) {
    using namespace std::string_literals;
    // The s suffix keeps the length of the literal, so an embedded or trailing zero byte is part
    // of the line. Converted from a plain C string, the line would end at that byte and the case
    // would test nothing.
    const std::vector<std::string> lines = {
        "WRITE 21 5\0"s, "WRITE 2\01 05"s, "READ 2e\0"s, "READ \x01"s, "WRITE 21 0\t"s, "READ 2\x7f"s, "WRITE 21 \xc3\xa9"s,
    };
    for (const std::string& line : lines) {
        const auto actions = runConsoleCommand(line, 0x02);
        // Exactly one action means that the refusal replaces the send and the echo and does not
        // merely join them.
        ASSERT_EQ(actions.size(), 1u) << describe(actions);
        EXPECT_EQ(actions[0], printed(std::string(NON_PRINTABLE_OPERAND_MESSAGE))) << describe(actions);
    }
    // The command word is not an operand: an unknown one still says so.
    EXPECT_EQ(runConsoleCommand("RE\0AD 21", 0x02)[0].text.substr(0, 17), "INVALID COMMAND: ");
}

// The value 0 still prints one digit, so dropping leading zeros must not empty the number.
TEST(RegisterConsole, ReadResultIsLowerCaseHexWithoutLeadingZeros) {
    EXPECT_EQ(rawReadResultLine(0x0A), "Register read result (hex): 0xa");
    EXPECT_EQ(rawReadResultLine(0x00), "Register read result (hex): 0x0");
    EXPECT_EQ(rawReadResultLine(0x05), "Register read result (hex): 0x5");
    EXPECT_EQ(rawReadResultLine(0xFF), "Register read result (hex): 0xff");
}

// '/', ':', '@' and '`' are the direct neighbours of the ranges 0-9, A-F and a-f in ASCII, so a
// range check that is off by one fails here. A zero result does not tell '0' from an invalid
// character; callers have to check validity separately.
TEST(RegisterConsole, Char2intGivesDigitValuesAndZeroForOtherCharacters) {
    const std::vector<std::pair<char, int>> cases = {
        {'0', 0}, {'9', 9}, {'A', 10}, {'F', 15}, {'a', 10}, {'f', 15},
        {'G', 0}, {'g', 0}, {'x', 0}, {' ', 0}, {'/', 0}, {':', 0}, {'@', 0}, {'`', 0}, {'\0', 0},
    };
    for (const auto& [input, value] : cases) EXPECT_EQ(char2int(input), value) << "'" << input << "'";
}

TEST(RegisterConsole, Hex2binConvertsPairsAndIgnoresALoneLastDigit) {
    // The guard byte after the expected output must stay untouched.
    const std::vector<std::pair<std::string, Bytes>> cases = {
        {"", {}},
        {"7", {}},
        {"2e", {0x2E}},
        {"A0ff1", {0xA0, 0xFF}},
        {"G1zz", {0x01, 0x00}},
    };
    // "A0ff1" has five digits: two pairs give A0 and FF and the last 1 is dropped. "G1" still
    // writes a byte, 0x01, since G counts as 0.
    for (const auto& [src, expected] : cases) {
        // The longest expected output is two bytes, so the byte after it is always inside the
        // array.
        std::array<uint8_t, 4> target;
        // 0xEE occurs in no expected output, so a byte that still holds it was not written.
        target.fill(0xEE);
        hex2bin(src.c_str(), target.data());
        // Only as many bytes as expected are compared here. For "" and "7" that is none, and the
        // check below then looks at the very first byte.
        Bytes written(target.begin(), target.begin() + static_cast<std::ptrdiff_t>(expected.size()));
        EXPECT_EQ(written, expected) << src;
        EXPECT_EQ(target[expected.size()], 0xEE) << src << ": wrote past the last pair";
    }
}

}  // namespace
