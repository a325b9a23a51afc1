// One command packet to the bridge: report ID 0x3F, the marker 0xCAFEBEEF
// (least significant byte first), the opcode, the chip address and the payload.
// Senders make one per transmission and hand getBufferData()/getCommandSize()
// to HSSCommunicationManager::sendPacketData.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

class HSSCommand {
public:
    static constexpr int MAX_DATA_SIZE = 127;     // bytes after the opcode
    static constexpr int BUFFER_SIZE = 133;

    // The form every sender uses: the address byte, then size payload bytes.
    // A payload longer than 126 bytes is cut to fit the packet.
    HSSCommand(uint8_t opCode, uint8_t addr, const uint8_t* payload, uint8_t size);
    // The same framing without an address byte.
    HSSCommand(uint8_t opCode, const uint8_t* payload, uint8_t size);

    const uint8_t* getBufferData() const { return commandBuffer.data(); }
    uint8_t getCommandSize() const { return commandSize; }
    void setCommandCode(uint8_t opcode);

    // The bytes as they go on the wire before padding.
    std::vector<uint8_t> bytes() const;

private:
    void assemble();

    uint8_t reportId;
    uint32_t usbCommand;
    uint8_t opCode;
    std::array<uint8_t, 128> payload{};
    std::array<uint8_t, BUFFER_SIZE> commandBuffer{};
    uint8_t dataSize = 0;
    uint8_t commandSize = 0;
};
