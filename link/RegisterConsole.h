// The register console's command language, free of any window: a typed line
// becomes the commands to send and the lines to print, in order. The console
// page in ui/ carries the actions out against the selected chip.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The value of one hexadecimal digit ('0'-'9', 'A'-'F', 'a'-'f'); any other
// character counts as 0.
int char2int(char input);

// Converts pairs of hexadecimal digits into bytes at target, one byte per
// pair, until fewer than two characters remain; a lone last digit is ignored.
// target must have room for strlen(src) / 2 bytes.
void hex2bin(const char* src, uint8_t* target);

struct ConsoleAction {
    enum class Kind { Send, Print, StartRegisterRead };
    Kind kind;
    std::vector<uint8_t> bytes;  // Send: the command bytes as framed for the bridge
    std::string text;            // Print: one output line without the CR LF

    bool operator==(const ConsoleAction&) const = default;
};

inline constexpr std::string_view READ_FORMAT_MESSAGE = "INVALID FORMAT! Read Command:  READ <REG_NUM_HEX>";
inline constexpr std::string_view WRITE_FORMAT_MESSAGE =
    "INVALID FORMAT! Read Command:  WRITE <REG_NUM_HEX> <REG_WRITE_DATA_HEX>";
// An operand holding a character that is not printable ASCII is refused.
inline constexpr std::string_view NON_PRINTABLE_OPERAND_MESSAGE =
    "INVALID OPERAND! Operands may hold printable characters only.";

// Runs one command line for the chip at chipAddress and returns, in order,
// what the window must do. StartRegisterRead means: start the 0x3B receive
// transaction for that chip.
std::vector<ConsoleAction> runConsoleCommand(std::string_view line, uint8_t chipAddress);

// The line printed for a register read's answer: "Register read result (hex): 0x"
// and the value in lower-case hex without leading zeros.
std::string rawReadResultLine(uint8_t value);
