/*
 * Pins the byte layouts that the command builders produce and the response decoders expect, with
 * no device or link involved. Builders are compared with literal byte strings, so a change to the
 * frame shows here at once. The decoders get buffers of numbered bytes, which turns an expected
 * value into the position it was read from. The receive sizes set in the transactions are what the
 * decoders need, so the two sides must change together.
 */
#include <gtest/gtest.h>

#include <vector>

#include "link/CommandSet.h"
#include "model/VardenConfiguration.h"

using Bytes = std::vector<uint8_t>;

TEST(CommandSetTest, BuildersEncodeEveryCommandByteForByte) {
    struct Case {
        const char* name;
        HSSCommand command;
        // A frame is the same five bytes, then a command code, then the arguments. Channels form a
        // bit mask: 0x05 is bits 0 and 2, so channels 1 and 3. The two sensing commands carry a
        // 0x00 ahead of the selector.
        Bytes expected;
    } cases[] = {
        {"write 0x05 to register 0x21 of chip 0x02", commands::writeRegister(0x02, 0x21, 0x05),
         {0x3F, 0xEF, 0xBE, 0xFE, 0xCA, 0x07, 0x02, 0x21, 0x05}},
        {"read the image of chip 0x05", commands::readConfig(0x05), {0x3F, 0xEF, 0xBE, 0xFE, 0xCA, 0x03, 0x05}},
        {"read register 0x27 of chip 0x02", commands::readRegister(0x02, 0x27),
         {0x3F, 0xEF, 0xBE, 0xFE, 0xCA, 0x06, 0x02, 0x27}},
        {"channels 1 and 3 of chip 0x05 on", commands::setEnable(0x05, 0x05),
         {0x3F, 0xEF, 0xBE, 0xFE, 0xCA, 0x01, 0x05, 0x05}},
        {"LED1 and LED8 on, chip 0x02", commands::setLed(0x02, 0x01, 0x08),
         {0x3F, 0xEF, 0xBE, 0xFE, 0xCA, 0x02, 0x02, 0x01, 0x08}},
        {"start sensing the junction temperature", commands::setSense(0x08, true),
         {0x3F, 0xEF, 0xBE, 0xFE, 0xCA, 0x04, 0x00, 0x08, 0x01}},
        {"stop sensing the output voltage", commands::setSense(0x0C, false),
         {0x3F, 0xEF, 0xBE, 0xFE, 0xCA, 0x04, 0x00, 0x0C, 0x00}},
        {"fault read of chip 0x02", commands::readFault(0x02), {0x3F, 0xEF, 0xBE, 0xFE, 0xCA, 0x05, 0x02}},
        {"enter firmware-update mode", commands::enterDfu(), {0x3F, 0xEF, 0xBE, 0xFE, 0xCA, 0x08, 0x02, 0x00}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.command.bytes(), c.expected) << c.name;
}

TEST(CommandSetTest, WholeImageWritesSeventeenRegistersThenTheSwitchState) {
    VardenConfiguration image(0x05);
    // Each register holds its own address, so the value shows which field was read.
    for (uint8_t address = 0x1E; address <= 0x2E; ++address) image.setRegister(address, address);
    image.setEnable(0x0B);

    const std::vector<HSSCommand> sequence = commands::writeWholeImage(image);
    // Registers 0x21 to 0x26 go first, then 0x1E to 0x20, then 0x27 to 0x2E: 6 + 3 + 8 = 17
    // writes. Comparing index by index makes the order itself part of the test.
    const Bytes order{0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x1E, 0x1F, 0x20,
                      0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E};
    // Must be an ASSERT, because the loop below indexes sequence by the length of order.
    ASSERT_EQ(sequence.size(), order.size() + 1);
    for (size_t i = 0; i < order.size(); ++i)
        EXPECT_EQ(sequence[i].bytes(), commands::writeRegister(0x05, order[i], order[i]).bytes()) << "write " << i;
    EXPECT_EQ(sequence.back().bytes(), commands::setEnable(0x05, 0x0B).bytes());
}

TEST(CommandSetTest, TransactionsNameReportSizeAndChipWithDefaults) {
    struct Case {
        const char* name;
        sHSSReceiveTransaction trans;
        uint8_t reportId, size, addr;
    } cases[] = {
        {"config", commands::configRead(0x05), 0x3E, 20, 0x05},
        {"fault", commands::faultRead(0x02), 0x3C, 12, 0x02},
        {"sense", commands::senseRead(), 0x3D, 10, 0x00},
        {"register", commands::registerRead(0x02), 0x3B, 3, 0x02},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.trans.reportID, c.reportId) << c.name;
        EXPECT_EQ(c.trans.receiveSize, c.size) << c.name;
        EXPECT_EQ(c.trans.addr, c.addr) << c.name;
        EXPECT_EQ(c.trans.retries, 15) << c.name;
        EXPECT_EQ(c.trans.initialDelay, 0u) << c.name;
        EXPECT_EQ(c.trans.retryDelayMS, 1u) << c.name;
        EXPECT_EQ(c.trans.recData, Bytes(128, 0)) << c.name;
    }
}

TEST(CommandSetTest, DecodersTakeTheirFixedPositions) {
    sHSSReceiveTransaction trans;
    // Byte i holds 0x80 + i, so an expected 0x89 means position 9. This relies on a new
    // transaction starting with an empty buffer.
    for (int i = 0; i < 20; ++i) trans.recData.push_back(static_cast<uint8_t>(0x80 + i));

    const auto config = responses::configBlock(trans);
    ASSERT_TRUE(config);
    EXPECT_EQ((*config)[0], 0x82);
    // Index 17 is position 2 + 17 = 19, the last byte of a 20-byte answer.
    EXPECT_EQ((*config)[17], 0x93);
    const auto fault = responses::faultBlock(trans);
    ASSERT_TRUE(fault);
    EXPECT_EQ((*fault)[0], 0x82);
    EXPECT_EQ((*fault)[9], 0x8B);
    EXPECT_EQ(responses::rawReadValue(trans), 0x82);
    EXPECT_EQ(responses::inputVoltageReading(trans), 0x89);

    struct Sense {
        uint8_t chip;
        int channel;
        // Chip 0x02 has positions 1 to 4 and chip 0x05 has 5 to 8. Channel 5 of chip 0x05 would
        // fall on position 9, the input voltage, so it must give no value.
        std::optional<uint8_t> expected;
    } senses[] = {
        {0x02, 1, 0x81}, {0x02, 4, 0x84}, {0x05, 1, 0x85}, {0x05, 4, 0x88},
        {0x03, 1, std::nullopt}, {0x02, 0, std::nullopt}, {0x05, 5, std::nullopt},
    };
    for (const Sense& s : senses)
        EXPECT_EQ(responses::senseReading(trans, s.chip, s.channel), s.expected)
            << "chip " << int(s.chip) << " channel " << s.channel;
}

TEST(CommandSetTest, DecodersRefuseBuffersTooShortForTheirLayout) {
    sHSSReceiveTransaction trans;
    // One byte short for the configuration, yet enough for the fault block, which ends at position
    // 11.
    trans.recData.assign(19, 1);
    EXPECT_FALSE(responses::configBlock(trans));
    EXPECT_TRUE(responses::faultBlock(trans));

    // Nine bytes end at position 8: the last sense value of chip 0x05 fits, the input voltage at
    // position 9 does not.
    trans.recData.assign(9, 1);
    EXPECT_FALSE(responses::inputVoltageReading(trans));
    EXPECT_TRUE(responses::senseReading(trans, 0x05, 4));

    trans.recData.clear();
    EXPECT_FALSE(responses::faultBlock(trans));
    EXPECT_FALSE(responses::rawReadValue(trans));
    EXPECT_FALSE(responses::senseReading(trans, 0x02, 1));
}
