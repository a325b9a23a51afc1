/*
 * Fixes the byte layout of HSSCommand: report ID 0x3F, four marker bytes, the opcode, an optional
 * address and the payload. The constructor without an address moves the payload up by one byte,
 * and the length limit covers what follows the opcode.
 */
#include <gtest/gtest.h>

#include <vector>

#include "link/HSSCommand.h"

using Bytes = std::vector<uint8_t>;

TEST(HSSCommandTest, FramesReportIdMarkerOpcodeAddressAndPayload) {
    const uint8_t payload[] = {0x21, 0x05};
    const HSSCommand command(7, 0x02, payload, 2);
    // One report ID, four marker bytes, opcode, address and two payload bytes make 9.
    EXPECT_EQ(command.getCommandSize(), 9);
    EXPECT_EQ(command.bytes(), (Bytes{0x3F, 0xEF, 0xBE, 0xFE, 0xCA, 0x07, 0x02, 0x21, 0x05}));
    EXPECT_EQ(Bytes(command.getBufferData(), command.getBufferData() + command.getCommandSize()), command.bytes());
}

TEST(HSSCommandTest, WithoutAddressThePayloadFollowsTheOpcode) {
    const uint8_t payload[] = {0xAA, 0xBB};
    const HSSCommand command(9, payload, 2);
    EXPECT_EQ(command.bytes(), (Bytes{0x3F, 0xEF, 0xBE, 0xFE, 0xCA, 0x09, 0xAA, 0xBB}));

    const HSSCommand empty(9, nullptr, 0);
    EXPECT_EQ(empty.getCommandSize(), 6);
}

TEST(HSSCommandTest, ZeroSizeReadsNothingFromThePayload) {
    // A null payload with size 0 must not be touched; one with a size is
    // treated as empty rather than read.
    const HSSCommand none(3, 0x05, nullptr, 0);
    EXPECT_EQ(none.bytes(), (Bytes{0x3F, 0xEF, 0xBE, 0xFE, 0xCA, 0x03, 0x05}));
    const HSSCommand nullWithSize(3, 0x05, nullptr, 4);
    EXPECT_EQ(nullWithSize.getCommandSize(), 7);
}

TEST(HSSCommandTest, SetCommandCodeRewritesTheOpcodeByte) {
    const uint8_t payload[] = {0x27};
    HSSCommand command(6, 0x02, payload, 1);
    // Only the byte at index 5 changes; address and payload stay where they are.
    command.setCommandCode(8);
    EXPECT_EQ(command.bytes(), (Bytes{0x3F, 0xEF, 0xBE, 0xFE, 0xCA, 0x08, 0x02, 0x27}));
}

TEST(HSSCommandTest, LongestPayloadFillsThePacketAndLongerIsCut) {
    const std::vector<uint8_t> payload(200, 0x5A);
    struct Case {
        const char* name;
        uint8_t size;
        int expectedSize;
    } cases[] = {
        {"126 bytes: 127 after the opcode, the most that fits", 126, 133},
        {"127 bytes: one too many, cut", 127, 133},
        {"200 bytes: cut", 200, 133},
    };
    // Six bytes up to the opcode plus 127 after it make 133. The address takes one of the 127, so
    // a payload of 126 just fits and longer ones lose their tail.
    for (const Case& c : cases) {
        const HSSCommand command(7, 0x02, payload.data(), c.size);
        EXPECT_EQ(command.getCommandSize(), c.expectedSize) << c.name;
        const Bytes bytes = command.bytes();
        EXPECT_EQ(bytes[6], 0x02) << c.name;
        EXPECT_EQ(bytes.back(), 0x5A) << c.name;
    }
    // Without an address the payload has all 127 bytes to itself, and the total is again 133.
    const HSSCommand bare(7, payload.data(), 200);
    EXPECT_EQ(bare.getCommandSize(), 133);
}
