/*
 * Builds the packets the bridge takes and the transactions that fetch its answers, and decodes
 * both directions into values and log text. A read takes two parts: a command asks for the data,
 * and the transaction with the matching report ID collects it. The commands half frames, sends and
 * describes packets; the responses half picks bytes out of answers at fixed positions and gives
 * nullopt when an answer is too short. Apart from the two send functions, nothing here uses the
 * link.
 */
#include "link/CommandSet.h"

#include <algorithm>
#include <cstdio>

#include "model/RegisterMap.h"
#include "model/VardenConfiguration.h"

namespace commands {

namespace {

// The payload keeps the order in which it is listed, and describeCommand() reads it back by the
// same positions, so a change of order in a builder must be made there too. The length is narrowed
// to one byte, which limits a payload to 255 bytes.
HSSCommand build(HSSCommandCode code, uint8_t address, std::initializer_list<uint8_t> payload) {
    return HSSCommand(code, address, payload.begin(), static_cast<uint8_t>(payload.size()));
}

sHSSReceiveTransaction transaction(uint8_t reportId, uint8_t address, uint8_t size) {
    sHSSReceiveTransaction trans;
    trans.reportID = reportId;
    trans.addr = address;
    trans.receiveSize = size;
    // The buffer is sized and zeroed in full whatever the answer's size; receiveSize alone carries
    // the expected length.
    trans.recData.assign(RECEIVE_BUFFER_SIZE, 0);
    return trans;
}

// The registers a whole-image write touches, in the order the chip takes them.
// The switch state is left out: it goes last, with HSS_CMD_SET_ENABLE.
constexpr std::array<uint8_t, 17> IMAGE_WRITE_ORDER{
    0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x1E, 0x1F, 0x20,
    0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E,
};

}  // namespace

HSSCommand setEnable(uint8_t chip, uint8_t enableBits) { return build(HSS_CMD_SET_ENABLE, chip, {enableBits}); }

HSSCommand setLed(uint8_t chip, uint8_t led1to4, uint8_t led5to8) {
    return build(HSS_CMD_SET_LED, chip, {led1to4, led5to8});
}

HSSCommand readConfig(uint8_t chip) { return build(HSS_CMD_READ_CONFIG, chip, {}); }

// Goes to SENSE_SETUP_ADDR instead of a chip, as one start covers the readings of both. The second
// byte must stay exactly 1 for a start: answerReportFor() expects an answer on that value only.
HSSCommand setSense(uint8_t sourceCode, bool start) {
    return build(HSS_CMD_SET_SENSE, SENSE_SETUP_ADDR, {sourceCode, static_cast<uint8_t>(start ? 1 : 0)});
}

HSSCommand readFault(uint8_t chip) { return build(HSS_CMD_READ_FAULT, chip, {}); }

HSSCommand readRegister(uint8_t chip, uint8_t registerAddress) {
    return build(HSS_CMD_READ_REGISTER, chip, {registerAddress});
}

HSSCommand writeRegister(uint8_t chip, uint8_t registerAddress, uint8_t value) {
    return build(HSS_CMD_WRITE_REGISTER, chip, {registerAddress, value});
}

// The bridge takes this one itself, but it is framed like the others, with
// the first chip's address and a single zero byte.
HSSCommand enterDfu() { return build(HSS_CMD_ENTER_DFU, UNIT_1_ADDR, {0x00}); }

// Gives 18 commands: the 17 registers of IMAGE_WRITE_ORDER, then the switch state. Each address in
// that table must be in the register map, because the result of findRegister() is used here
// without a null check.
std::vector<HSSCommand> writeWholeImage(const VardenConfiguration& image) {
    // One snapshot, so a concurrent block update cannot mix two images.
    const VardenRegisters values = image.snapshot();
    std::vector<HSSCommand> result;
    result.reserve(IMAGE_WRITE_ORDER.size() + 1);
    for (uint8_t registerAddress : IMAGE_WRITE_ORDER)
        result.push_back(writeRegister(values.address, registerAddress, values.*findRegister(registerAddress)->field));
    // Last, so that channels are switched only after the registers that configure them have been
    // written.
    result.push_back(setEnable(values.address, values.enable));
    return result;
}

// These four pair with readConfig(), readFault(), setSense() with start, and readRegister(). The
// report IDs must agree with answerReportFor(), which names the answer each command leads to.
sHSSReceiveTransaction configRead(uint8_t chip) { return transaction(HSS_CONFIG_ID, chip, CONFIG_RESPONSE_SIZE); }
sHSSReceiveTransaction faultRead(uint8_t chip) { return transaction(HSS_FAULT_ID, chip, FAULT_RESPONSE_SIZE); }
sHSSReceiveTransaction senseRead() { return transaction(HSS_SENSE_ID, SENSE_SETUP_ADDR, SENSE_RESPONSE_SIZE); }
sHSSReceiveTransaction registerRead(uint8_t chip) { return transaction(HSS_RAWREAD_ID, chip, RAWREAD_RESPONSE_SIZE); }

bool send(HSSCommunicationManager& link, const HSSCommand& command) {
    return link.sendPacketData(command.getBufferData(), command.getCommandSize());
}

// All commands are built from one snapshot before the first is sent, so a change to the image
// during sending does not reach this write. The result is true only if the link accepted every
// one.
bool sendWholeImage(HSSCommunicationManager& link, const VardenConfiguration& image) {
    bool allAccepted = true;
    for (const HSSCommand& command : writeWholeImage(image)) {
        // Every command is sent even after a refusal: a link that comes back
        // mid-way still gets the rest, and the switch state always goes last.
        const bool accepted = send(link, command);
        // The send has its own statement on purpose: as the right operand of && it would be
        // skipped once allAccepted is false.
        allAccepted = allAccepted && accepted;
    }
    return allAccepted;
}

// An empty name marks an unknown opcode, and describeCommand() relies on that. A new command needs
// a case here or it is logged as unknown.
std::string_view commandName(uint8_t opCode) {
    switch (opCode) {
    case HSS_CMD_SET_ENABLE: return "HSS_CMD_SET_ENABLE";
    case HSS_CMD_SET_LED: return "HSS_CMD_SET_LED";
    case HSS_CMD_READ_CONFIG: return "HSS_CMD_READ_CONFIG";
    case HSS_CMD_SET_SENSE: return "HSS_CMD_SET_SENSE";
    case HSS_CMD_READ_FAULT: return "HSS_CMD_READ_FAULT";
    case HSS_CMD_READ_REGISTER: return "HSS_CMD_READ_REGISTER";
    case HSS_CMD_WRITE_REGISTER: return "HSS_CMD_WRITE_REGISTER";
    case HSS_CMD_ENTER_DFU: return "HSS_CMD_ENTER_DFU";
    default: return {};
    }
}

namespace {

std::string hexByte(uint8_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(value));
    return text;
}

// Eight binary digits, as the log shows switch and LED masks.
std::string binaryByte(uint8_t value) {
    std::string text(8, '0');
    // Bit 7 is written at index 0, so the text reads from the highest bit down: 0x05 gives
    // "00000101", with channel 1 at the right end.
    for (int bit = 0; bit < 8; ++bit)
        if (value & (1u << bit)) text[static_cast<size_t>(7 - bit)] = '1';
    return text;
}

// Falls back to the bare address for a register outside the map, so a log line can still be made
// for any byte.
std::string registerText(uint8_t address) {
    const RegisterInfo* info = findRegister(address);
    if (info == nullptr) return "register " + hexByte(address);
    return std::string(info->name) + " (" + hexByte(address) + ")";
}

}  // namespace

std::optional<CommandParts> parseCommand(std::span<const uint8_t> report) {
    constexpr size_t HEADER = 7;   // report ID, marker, opcode, address byte
    // The length is tested first, which keeps the fixed indexes below within the report. Exactly
    // seven bytes is accepted and leaves an empty payload.
    if (report.size() < HEADER || report[0] != HSS_FEATURE_ID || report[1] != 0xEF || report[2] != 0xBE ||
        report[3] != 0xFE || report[4] != 0xCA)
        return std::nullopt;
    // The payload is a view into the report, not a copy, so the parts must not outlive the buffer
    // they were parsed from.
    return CommandParts{report[5], report[6], report.subspan(HEADER)};
}

// The address byte alone cannot tell: enterDfu() carries the first chip's address although the
// bridge handles it. The opcode therefore decides.
bool addressesChip(uint8_t opCode) { return opCode != HSS_CMD_SET_SENSE && opCode != HSS_CMD_ENTER_DFU; }

// Commands that only set something, and unknown opcodes, give nullopt, meaning no answer report is
// to be expected.
std::optional<uint8_t> answerReportFor(const CommandParts& command) {
    switch (command.opCode) {
    case HSS_CMD_READ_CONFIG: return HSS_CONFIG_ID;
    case HSS_CMD_READ_FAULT: return HSS_FAULT_ID;
    case HSS_CMD_READ_REGISTER: return HSS_RAWREAD_ID;
    case HSS_CMD_SET_SENSE:
        // Only a start is answered. A stop, or a payload too short to hold the start byte, falls
        // through to nullopt; the size test must come before the index.
        if (command.payload.size() > 1 && command.payload[1] == 1) return HSS_SENSE_ID;
        return std::nullopt;
    default: return std::nullopt;
    }
}

// Works on any bytes, since parseCommand() rejects foreign reports and payload() checks every
// index. For HSS_CMD_SET_ENABLE with address 0x02 and payload 0x05 it gives "HSS_CMD_SET_ENABLE
// chip 0x02 channels 00000101"; without the payload byte the text ends after the chip.
std::string describeCommand(std::span<const uint8_t> report) {
    const std::optional<CommandParts> parts = parseCommand(report);
    if (!parts) return "not a bridge command";
    const uint8_t opCode = parts->opCode;
    const std::string_view name = commandName(opCode);
    if (name.empty()) return "unknown command " + hexByte(opCode);
    std::string text(name);
    const uint8_t address = parts->address;
    // Payload bytes beyond the report are shown as missing rather than read.
    const auto payload = [&](size_t index) -> std::optional<uint8_t> {
        if (index >= parts->payload.size()) return std::nullopt;
        return parts->payload[index];
    };
    const auto chip = [&] { text += " chip " + hexByte(address); };
    switch (opCode) {
    case HSS_CMD_SET_ENABLE:
        chip();
        if (const auto bits = payload(0)) text += " channels " + binaryByte(*bits);
        break;
    case HSS_CMD_SET_LED:
        chip();
        if (const auto first = payload(0)) text += " LED1-4 " + binaryByte(*first);
        if (const auto second = payload(1)) text += " LED5-8 " + binaryByte(*second);
        break;
    case HSS_CMD_SET_SENSE:
        if (const auto source = payload(0)) text += " source " + hexByte(*source);
        // Values other than 0 and 1 are shown in hex, so an odd byte stays visible in the log: 2
        // gives " 0x02".
        if (const auto start = payload(1)) text += *start == 1 ? " start" : *start == 0 ? " stop" : " " + hexByte(*start);
        break;
    case HSS_CMD_READ_REGISTER:
        chip();
        // This address is the register's and hides the chip's of the same name, which chip() has
        // already added to the text.
        if (const auto address = payload(0)) text += " " + registerText(*address);
        break;
    case HSS_CMD_WRITE_REGISTER:
        chip();
        if (const auto address = payload(0)) text += " " + registerText(*address);
        if (const auto value = payload(1)) text += " = " + hexByte(*value);
        break;
    case HSS_CMD_ENTER_DFU:
        break;
    // Reached by the configuration and fault reads, which carry no payload; unknown opcodes have
    // returned above.
    default:
        chip();
        break;
    }
    return text;
}

}  // namespace commands

namespace responses {

namespace {

// Copies N bytes starting at index first, all or none: a short answer gives nullopt, not a partly
// filled block.
template <size_t N>
std::optional<std::array<uint8_t, N>> block(std::span<const uint8_t> answer, size_t first) {
    if (answer.size() < first + N) return std::nullopt;
    std::array<uint8_t, N> result{};
    std::copy_n(answer.begin() + static_cast<std::ptrdiff_t>(first), N, result.begin());
    return result;
}

std::optional<uint8_t> byteAt(std::span<const uint8_t> answer, size_t index) {
    if (answer.size() <= index) return std::nullopt;
    return answer[index];
}

// A view of the transaction's own buffer, valid only while the transaction lives and its buffer is
// not resized.
std::span<const uint8_t> bytesOf(const sHSSReceiveTransaction& trans) { return trans.recData; }

}  // namespace

// Bytes 2 to 19, so an answer needs at least 20 bytes; the fault block takes bytes 2 to 11 and
// needs 12.
std::optional<std::array<uint8_t, 18>> configBlock(std::span<const uint8_t> answer) { return block<18>(answer, 2); }
std::optional<std::array<uint8_t, 10>> faultBlock(std::span<const uint8_t> answer) { return block<10>(answer, 2); }
std::optional<uint8_t> rawReadValue(std::span<const uint8_t> answer) { return byteAt(answer, 2); }

// The sense data starts one byte earlier than the other answers: chip 0x02 in
// bytes 1..4, chip 0x05 in bytes 5..8.
std::optional<uint8_t> senseReading(std::span<const uint8_t> answer, uint8_t chip, int channel) {
    if (channel < 1 || channel > 4) return std::nullopt;
    if (chip == UNIT_1_ADDR) return byteAt(answer, static_cast<size_t>(channel));
    // Channel 3 of chip 0x05 is byte 7, where the same channel of chip 0x02 is byte 3.
    if (chip == UNIT_2_ADDR) return byteAt(answer, static_cast<size_t>(4 + channel));
    return std::nullopt;
}

// The supply byte follows the eight channel bytes, so the answer must hold at least 10 bytes.
std::optional<uint8_t> inputVoltageReading(std::span<const uint8_t> answer) { return byteAt(answer, 9); }

// Returns 0 for a wrong chip or channel, which looks the same as a real reading of 0;
// senseReading() gives nullopt in that case.
uint8_t SenseReadings::reading(uint8_t chip, int channel) const {
    if (channel < 1 || channel > 4) return 0;
    const auto index = static_cast<size_t>(channel - 1);
    if (chip == UNIT_1_ADDR) return raw[0][index];
    if (chip == UNIT_2_ADDR) return raw[1][index];
    return 0;
}

// All or nothing: one missing byte refuses the whole sample, so callers never see readings mixed
// with default values.
std::optional<SenseReadings> senseReadings(std::span<const uint8_t> answer) {
    SenseReadings readings;
    const std::optional<uint8_t> supply = inputVoltageReading(answer);
    if (!supply) return std::nullopt;
    readings.supplyRaw = *supply;
    for (size_t i = 0; i < 2; ++i) {
        for (int channel = 1; channel <= 4; ++channel) {
            const std::optional<uint8_t> raw = senseReading(answer, i == 0 ? UNIT_1_ADDR : UNIT_2_ADDR, channel);
            if (!raw) return std::nullopt;
            readings.raw[i][static_cast<size_t>(channel - 1)] = *raw;
        }
    }
    return readings;
}

// The transaction overloads only unwrap the buffer. bytesOf() returns a span, so the call inside
// resolves to the span version and does not recurse.
std::optional<std::array<uint8_t, 18>> configBlock(const sHSSReceiveTransaction& trans) {
    return configBlock(bytesOf(trans));
}
std::optional<std::array<uint8_t, 10>> faultBlock(const sHSSReceiveTransaction& trans) {
    return faultBlock(bytesOf(trans));
}
std::optional<uint8_t> rawReadValue(const sHSSReceiveTransaction& trans) { return rawReadValue(bytesOf(trans)); }
std::optional<uint8_t> senseReading(const sHSSReceiveTransaction& trans, uint8_t chip, int channel) {
    return senseReading(bytesOf(trans), chip, channel);
}
std::optional<uint8_t> inputVoltageReading(const sHSSReceiveTransaction& trans) {
    return inputVoltageReading(bytesOf(trans));
}
std::optional<SenseReadings> senseReadings(const sHSSReceiveTransaction& trans) { return senseReadings(bytesOf(trans)); }

std::string_view answerName(uint8_t reportId) {
    switch (reportId) {
    case HSS_RAWREAD_ID: return "HSS_RAWREAD_ID";
    case HSS_FAULT_ID: return "HSS_FAULT_ID";
    case HSS_SENSE_ID: return "HSS_SENSE_ID";
    case HSS_CONFIG_ID: return "HSS_CONFIG_ID";
    default: return {};
    }
}

std::string describeAnswer(uint8_t reportId, uint8_t addr, std::span<const uint8_t> answer) {
    // Empty for an unknown ID, and its data() may then be null, so the default branch below must
    // not print it. For the known IDs it points at a terminated literal, which %s needs.
    const std::string_view name = answerName(reportId);
    char text[96];
    switch (reportId) {
    case HSS_CONFIG_ID:
        std::snprintf(text, sizeof text, "%s configuration of chip 0x%02X", name.data(), static_cast<unsigned>(addr));
        break;
    case HSS_FAULT_ID:
        std::snprintf(text, sizeof text, "%s faults of chip 0x%02X", name.data(), static_cast<unsigned>(addr));
        break;
    case HSS_SENSE_ID:
        std::snprintf(text, sizeof text, "%s sense readings of both chips", name.data());
        break;
    case HSS_RAWREAD_ID:
        // The same byte rawReadValue() takes; a shorter answer is still described, without a
        // value.
        if (answer.size() > 2)
            std::snprintf(text, sizeof text, "%s chip 0x%02X value 0x%02X", name.data(), static_cast<unsigned>(addr),
                          static_cast<unsigned>(answer[2]));
        else
            std::snprintf(text, sizeof text, "%s chip 0x%02X", name.data(), static_cast<unsigned>(addr));
        break;
    default:
        std::snprintf(text, sizeof text, "unknown report 0x%02X", static_cast<unsigned>(reportId));
        break;
    }
    return text;
}

}  // namespace responses
