#include "link/CommandSet.h"

#include <algorithm>

#include "model/RegisterMap.h"
#include "model/VardenConfiguration.h"

namespace commands {

namespace {

HSSCommand build(HSSCommandCode code, uint8_t address, std::initializer_list<uint8_t> payload) {
    return HSSCommand(code, address, payload.begin(), static_cast<uint8_t>(payload.size()));
}

sHSSReceiveTransaction transaction(uint8_t reportId, uint8_t address, uint8_t size) {
    sHSSReceiveTransaction trans;
    trans.reportID = reportId;
    trans.addr = address;
    trans.receiveSize = size;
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

std::vector<HSSCommand> writeWholeImage(const VardenConfiguration& image) {
    // One snapshot, so a concurrent block update cannot mix two images.
    const VardenRegisters values = image.snapshot();
    std::vector<HSSCommand> result;
    result.reserve(IMAGE_WRITE_ORDER.size() + 1);
    for (uint8_t registerAddress : IMAGE_WRITE_ORDER)
        result.push_back(writeRegister(values.address, registerAddress, values.*findRegister(registerAddress)->field));
    result.push_back(setEnable(values.address, values.enable));
    return result;
}

sHSSReceiveTransaction configRead(uint8_t chip) { return transaction(HSS_CONFIG_ID, chip, CONFIG_RESPONSE_SIZE); }
sHSSReceiveTransaction faultRead(uint8_t chip) { return transaction(HSS_FAULT_ID, chip, FAULT_RESPONSE_SIZE); }
sHSSReceiveTransaction senseRead() { return transaction(HSS_SENSE_ID, SENSE_SETUP_ADDR, SENSE_RESPONSE_SIZE); }
sHSSReceiveTransaction registerRead(uint8_t chip) { return transaction(HSS_RAWREAD_ID, chip, RAWREAD_RESPONSE_SIZE); }

bool send(HSSCommunicationManager& link, const HSSCommand& command) {
    return link.sendPacketData(command.getBufferData(), command.getCommandSize());
}

bool sendWholeImage(HSSCommunicationManager& link, const VardenConfiguration& image) {
    bool allAccepted = true;
    for (const HSSCommand& command : writeWholeImage(image)) {
        // Every command is sent even after a refusal: a link that comes back
        // mid-way still gets the rest, and the switch state always goes last.
        const bool accepted = send(link, command);
        allAccepted = allAccepted && accepted;
    }
    return allAccepted;
}

}  // namespace commands

namespace responses {

namespace {

template <size_t N>
std::optional<std::array<uint8_t, N>> block(const sHSSReceiveTransaction& trans, size_t first) {
    if (trans.recData.size() < first + N) return std::nullopt;
    std::array<uint8_t, N> result{};
    std::copy_n(trans.recData.begin() + static_cast<std::ptrdiff_t>(first), N, result.begin());
    return result;
}

std::optional<uint8_t> byteAt(const sHSSReceiveTransaction& trans, size_t index) {
    if (trans.recData.size() <= index) return std::nullopt;
    return trans.recData[index];
}

}  // namespace

std::optional<std::array<uint8_t, 18>> configBlock(const sHSSReceiveTransaction& trans) { return block<18>(trans, 2); }
std::optional<std::array<uint8_t, 10>> faultBlock(const sHSSReceiveTransaction& trans) { return block<10>(trans, 2); }
std::optional<uint8_t> rawReadValue(const sHSSReceiveTransaction& trans) { return byteAt(trans, 2); }

// The sense data starts one byte earlier than the other answers: chip 0x02 in
// bytes 1..4, chip 0x05 in bytes 5..8.
std::optional<uint8_t> senseReading(const sHSSReceiveTransaction& trans, uint8_t chip, int channel) {
    if (channel < 1 || channel > 4) return std::nullopt;
    if (chip == UNIT_1_ADDR) return byteAt(trans, static_cast<size_t>(channel));
    if (chip == UNIT_2_ADDR) return byteAt(trans, static_cast<size_t>(4 + channel));
    return std::nullopt;
}

std::optional<uint8_t> inputVoltageReading(const sHSSReceiveTransaction& trans) { return byteAt(trans, 9); }

}  // namespace responses
