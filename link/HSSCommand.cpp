/*
 * Builds a packet in two stages: each constructor clamps and stores the payload and sets both
 * sizes, then assemble() lays the frame into the buffer that bytes() copies from.
 */
#include "link/HSSCommand.h"

#include <algorithm>

namespace {

// The address byte takes one of the 127 bytes after the opcode.
constexpr int MAX_ADDRESSED_PAYLOAD = HSSCommand::MAX_DATA_SIZE - 1;

// A null payload counts as empty whatever size claims, so the constructors skip the copy.
uint8_t payloadSize(const uint8_t* payload, uint8_t size, int limit) {
    if (payload == nullptr) return 0;
    return static_cast<uint8_t>(std::min<int>(size, limit));
}

}  // namespace

HSSCommand::HSSCommand(uint8_t opCode, uint8_t addr, const uint8_t* payload, uint8_t size)
    : reportId(0x3F), usbCommand(0xCAFEBEEF), opCode(opCode) {
    const uint8_t count = payloadSize(payload, size, MAX_ADDRESSED_PAYLOAD);
    this->payload[0] = addr;
    if (count > 0) std::copy_n(payload, count, this->payload.begin() + 1);
    dataSize = static_cast<uint8_t>(count + 1);
    // Seven is the report ID, four marker bytes, opcode and address: two payload bytes give
    // dataSize 3 and commandSize 9.
    commandSize = static_cast<uint8_t>(count + 7);
    assemble();
}

HSSCommand::HSSCommand(uint8_t opCode, const uint8_t* payload, uint8_t size)
    : reportId(0x3F), usbCommand(0xCAFEBEEF), opCode(opCode) {
    const uint8_t count = payloadSize(payload, size, MAX_DATA_SIZE);
    if (count > 0) std::copy_n(payload, count, this->payload.begin());
    dataSize = count;
    commandSize = static_cast<uint8_t>(count + 6);
    assemble();
}

// Patches the opcode in the finished frame too, so no reassembly is needed.
void HSSCommand::setCommandCode(uint8_t opcode) {
    opCode = opcode;
    commandBuffer[5] = opcode;
}

std::vector<uint8_t> HSSCommand::bytes() const {
    return {commandBuffer.begin(), commandBuffer.begin() + commandSize};
}

void HSSCommand::assemble() {
    commandBuffer[0] = reportId;
    // The marker travels least significant byte first: EF BE FE CA.
    for (int i = 0; i < 4; ++i) commandBuffer[1 + i] = static_cast<uint8_t>(usbCommand >> (8 * i));
    commandBuffer[5] = opCode;
    // Needs dataSize set beforehand; at its limit of 127 the copy ends at byte 132, the buffer's
    // last.
    std::copy_n(payload.begin(), dataSize, commandBuffer.begin() + 6);
}
