// The register console's grammar on arbitrary lines. Whatever is typed, every
// send is a correctly framed register read or write to the selected chip, in
// one of the three shapes the console knows, and only "READ" (any case) or
// "WRITE" as the first word sends anything. Well-formed commands built from
// the input send exactly the register and value they name.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzCheck.h"
#include "link/CommandSet.h"
#include "link/RegisterConsole.h"

namespace {

bool isFramedFor(const std::vector<uint8_t>& bytes, uint8_t opCode, size_t payload, uint8_t chip) {
    static constexpr uint8_t HEADER[] = {HSS_FEATURE_ID, 0xEF, 0xBE, 0xFE, 0xCA};
    if (bytes.size() != 7 + payload) return false;
    for (size_t i = 0; i < sizeof HEADER; ++i) {
        if (bytes[i] != HEADER[i]) return false;
    }
    return bytes[5] == opCode && bytes[6] == chip;
}

bool startsWith(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

std::string upper(std::string_view word) {
    std::string out(word);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

using Kind = ConsoleAction::Kind;

void checkLine(std::string_view line, uint8_t chip) {
    const std::vector<ConsoleAction> actions = runConsoleCommand(line, chip);
    FUZZ_CHECK(!actions.empty(), "a line that does nothing at all");

    const std::string_view first = line.substr(0, line.find(' '));
    if (actions.size() == 1) {
        FUZZ_CHECK(actions[0].kind == Kind::Print, "a lone action that is not a message");
        if (upper(first) != "READ" && first != "WRITE")
            FUZZ_CHECK(actions[0].text == "INVALID COMMAND: " + std::string(first), "wrong invalid-command text");
        return;
    }
    FUZZ_CHECK(actions.size() == 3, "an action list of unknown shape");
    FUZZ_CHECK(actions[0].kind == Kind::Send && actions[1].kind == Kind::Print, "a send list of unknown shape");
    if (actions[2].kind == Kind::StartRegisterRead) {
        FUZZ_CHECK(upper(first) == "READ", "a read sent for another command");
        FUZZ_CHECK(isFramedFor(actions[0].bytes, HSS_CMD_READ_REGISTER, 1, chip), "a badly framed read");
        FUZZ_CHECK(startsWith(actions[1].text, "READ REGISTER: 0x"), "a read without its echo");
    } else {
        FUZZ_CHECK(first == "WRITE", "a write sent for another command");
        FUZZ_CHECK(actions[2] == actions[0], "the two writes differ");
        FUZZ_CHECK(isFramedFor(actions[0].bytes, HSS_CMD_WRITE_REGISTER, 2, chip), "a badly framed write");
        FUZZ_CHECK(startsWith(actions[1].text, "WRITE REGISTER: 0x"), "a write without its echo");
    }
}

std::string hexByte(uint8_t value, const char* format) {
    char text[8];
    std::snprintf(text, sizeof text, format, static_cast<unsigned>(value));
    return text;
}

// A command typed as the user's guide shows it sends exactly that register and value.
void checkWellFormed(uint8_t chip, uint8_t reg, uint8_t value, uint8_t style) {
    // A value below 0x10 may also be typed as one digit.
    static const char* FORMATS[] = {"%02X", "0x%02x", "%02x", "0x%02X"};
    static const char* SHORT_FORMATS[] = {"%X", "0x%x", "%x", "0x%X"};
    const auto format = [](uint8_t byte, unsigned pick, bool shortForm) {
        return (shortForm && byte < 0x10 ? SHORT_FORMATS : FORMATS)[pick & 3];
    };
    const std::string regText = hexByte(reg, format(reg, style, style & 0x20));
    const std::string valueText = hexByte(value, format(value, style >> 2, style & 0x40));

    const std::string readLine = std::string((style & 0x10) ? "read " : "READ ") + regText;
    const std::vector<ConsoleAction> read = runConsoleCommand(readLine, chip);
    FUZZ_CHECK(read.size() == 3 && read[0].bytes == commands::readRegister(chip, reg).bytes(),
               "a well-formed read sends another register");
    FUZZ_CHECK(read[1].text == "READ REGISTER: 0x" + regText, "a read echoes another register");

    const std::vector<ConsoleAction> write = runConsoleCommand("WRITE " + regText + " " + valueText, chip);
    FUZZ_CHECK(write.size() == 3 && write[0].bytes == commands::writeRegister(chip, reg, value).bytes(),
               "a well-formed write sends another register or value");
    FUZZ_CHECK(write[1].text == "WRITE REGISTER: 0x" + regText + " 0x" + valueText, "a write echoes other operands");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t chip = (data[0] & 1) ? UNIT_2_ADDR : UNIT_1_ADDR;
    const std::string_view line(reinterpret_cast<const char*>(data + 1), size - 1);
    checkLine(line, chip);
    if (size >= 4) checkWellFormed(chip, data[1], data[2], data[3]);
    return 0;
}
