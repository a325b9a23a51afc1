/*
 * Drives a simulated bridge with two chips, at addresses 0x02 and 0x05, through its feature
 * reports and checks the answers, the chips' registers and the electrical and thermal model behind
 * them. A test sets registers, loads, faults or supply directly on the board, sends a command,
 * then fetches the matching answer report. Byte 0 of an answer is 1 when it is ready and 0 when it
 * is not; the register, fault and config reports need their command first, while the sense report
 * can be read at any time. Model time is moved on by hand, so warming up takes no real waiting. No
 * board is shared between tests.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <functional>
#include <map>
#include <thread>
#include <vector>

#include "link/CommandSet.h"
#include "model/RegisterMap.h"
#include "model/SenseData.h"
#include "sim/BridgeSimulator.h"

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

namespace {

// A transfer that succeeds returns this length, so long(REPORT) is the success value throughout; a
// failed one returns a negative errno value.
constexpr size_t REPORT = BridgeSimulator::FEATURE_REPORT_LENGTH;

// What the link puts on the wire: the command padded with 0xBE.
long send(BridgeSimulator& board, const HSSCommand& command) {
    Bytes report = command.bytes();
    report.resize(REPORT, 0xBE);
    return board.setFeature(report.data(), report.size());
}

// Byte 0 goes in as the report ID and comes back as the ready flag. When the board refuses the
// read the buffer is left alone, so byte 0 still holds the ID; pass result to see the error code.
Bytes read(BridgeSimulator& board, uint8_t reportId, long* result = nullptr) {
    Bytes report(REPORT, 0);
    report[0] = reportId;
    const long r = board.getFeature(report.data(), report.size());
    if (result) *result = r;
    return report;
}

// Asks for the faults of one chip and returns the ten fault bytes, which follow the ready flag and
// one more byte. Calling it has a side effect: a pending power-on reset of that chip is reported
// once and then gone. The checks are EXPECT because ASSERT cannot be used in a function that
// returns a value.
Bytes faultBlockOf(BridgeSimulator& board, uint8_t chip) {
    EXPECT_EQ(send(board, commands::readFault(chip)), long(REPORT));
    const Bytes answer = read(board, 0x3C);
    EXPECT_EQ(answer[0], 1);
    return Bytes(answer.begin() + 2, answer.begin() + 12);
}

// The enumerators of FaultByte double as indices into the ten-byte block.
uint8_t faultByte(const Bytes& block, FaultByte byte) { return block[static_cast<size_t>(byte)]; }

}  // namespace

TEST(BridgeSimulatorTest, ConfigReadAnswersTheChipInBlockOrder) {
    BridgeSimulator board;
    // Each register gets a value made from its own address, with the top bit added for chip 0x02:
    // 0x21 holds 0x21 on one chip and 0xA1 on the other. A swapped register or a mixed-up chip
    // then shows as a wrong byte.
    for (const RegisterInfo& info : REGISTER_MAP) {
        board.setChipRegister(0x05, info.address, info.address);
        board.setChipRegister(0x02, info.address, static_cast<uint8_t>(0x80 | info.address));
    }
    for (uint8_t chip : {uint8_t{0x05}, uint8_t{0x02}}) {
        ASSERT_EQ(send(board, commands::readConfig(chip)), long(REPORT));
        long result = 0;
        const Bytes answer = read(board, 0x3E, &result);
        EXPECT_EQ(result, long(REPORT));
        EXPECT_EQ(answer[0], 1);
        for (const RegisterInfo& info : REGISTER_MAP) {
            const uint8_t expected = chip == 0x05 ? info.address : uint8_t(0x80 | info.address);
            // The register block starts at byte 2, and blockIndex, not the address, gives the
            // place in it.
            EXPECT_EQ(answer[2 + static_cast<size_t>(info.blockIndex)], expected) << info.name;
        }
        EXPECT_EQ(Bytes(answer.begin() + 20, answer.end()), Bytes(REPORT - 20, 0));
    }
}

TEST(BridgeSimulatorTest, RequestReportsAreNotReadyUntilAskedFor) {
    BridgeSimulator board;
    for (uint8_t reportId : {uint8_t{0x3B}, uint8_t{0x3C}, uint8_t{0x3E}}) {
        // Not ready is no transfer error: the read returns its full length and only byte 0 says
        // that there is no answer yet.
        long result = 0;
        EXPECT_EQ(read(board, reportId, &result)[0], 0) << int(reportId);
        EXPECT_EQ(result, long(REPORT));
    }
    // The sense report is always ready; without sensing its readings are zero.
    const Bytes sense = read(board, 0x3D);
    EXPECT_EQ(sense[0], 1);
    EXPECT_EQ(Bytes(sense.begin() + 1, sense.end()), Bytes(REPORT - 1, 0));
}

TEST(BridgeSimulatorTest, CommandsChangeTheAddressedChipOnly) {
    // change is applied to a copy of the registers taken before the command, and the result must
    // equal the whole register set afterwards. This catches side effects in registers the case
    // does not name. The two writes outside the map or to address 0x03 succeed as transfers but
    // change nothing.
    struct Case {
        const char* name;
        HSSCommand command;
        std::function<void(VardenRegisters&)> change;
    } cases[] = {
        {"register write", commands::writeRegister(0x02, 0x25, 0xA5), [](VardenRegisters& r) { r.config5 = 0xA5; }},
        {"write of the switch state keeps every bit", commands::writeRegister(0x05, 0x1D, 0xF3),
         [](VardenRegisters& r) { r.enable = 0xF3; }},
        {"switch command takes channel bits only", commands::setEnable(0x02, 0xF5),
         [](VardenRegisters& r) { r.enable = 0x05; }},
        {"LEDs", commands::setLed(0x05, 0x09, 0x06), [](VardenRegisters& r) { r.led1 = 0x09; r.led2 = 0x06; }},
        {"write outside the map", commands::writeRegister(0x02, 0x2F, 0x01), [](VardenRegisters&) {}},
        {"write to an address with no chip", commands::writeRegister(0x03, 0x21, 0x01), [](VardenRegisters&) {}},
    };
    for (const Case& c : cases) {
        BridgeSimulator board;
        VardenRegisters chip2 = board.chipRegisters(0x02), chip5 = board.chipRegisters(0x05);
        ASSERT_EQ(send(board, c.command), long(REPORT)) << c.name;
        // Byte 6 of a command is the chip address. Address 0x03 falls to the chip 0x02 copy, which
        // does no harm because that case has an empty change.
        const uint8_t address = c.command.bytes()[6];
        c.change(address == 0x05 ? chip5 : chip2);
        EXPECT_EQ(board.chipRegisters(0x02), chip2) << c.name;
        EXPECT_EQ(board.chipRegisters(0x05), chip5) << c.name;
    }
}

TEST(BridgeSimulatorTest, RegisterReadAnswersTheValueInByteTwo) {
    BridgeSimulator board;
    board.setChipRegister(0x02, 0x27, 0x3C);
    ASSERT_EQ(send(board, commands::readRegister(0x02, 0x27)), long(REPORT));
    const Bytes answer = read(board, 0x3B);
    EXPECT_EQ(Bytes(answer.begin(), answer.begin() + 3), (Bytes{1, 0, 0x3C}));

    ASSERT_EQ(send(board, commands::writeRegister(0x05, 0x2B, 0x0E)), long(REPORT));
    ASSERT_EQ(send(board, commands::readRegister(0x05, 0x2B)), long(REPORT));
    EXPECT_EQ(read(board, 0x3B)[2], 0x0E);

    // 0x40 is no register of the map, yet the read gets a ready answer with the value 0. The 0x0E
    // read just before must not linger in it.
    ASSERT_EQ(send(board, commands::readRegister(0x05, 0x40)), long(REPORT));
    EXPECT_EQ(read(board, 0x3B)[2], 0x00);
}

TEST(BridgeSimulatorTest, RecordsEachCommandWithThePayloadOfItsOpcode) {
    BridgeSimulator board;
    const HSSCommand sent[] = {
        commands::setEnable(0x05, 0x05),  commands::setLed(0x02, 0x01, 0x08), commands::readConfig(0x05),
        commands::setSense(0x08, true),   commands::readFault(0x02),          commands::readRegister(0x02, 0x27),
        commands::writeRegister(0x02, 0x21, 0x05),
    };
    for (const HSSCommand& command : sent) ASSERT_EQ(send(board, command), long(REPORT));

    const std::vector<ReceivedCommand> received = board.receivedCommands();
    ASSERT_EQ(received.size(), std::size(sent));
    for (size_t i = 0; i < received.size(); ++i) {
        // The recorded payload stops where the command's own bytes end, while raw keeps the 0xBE
        // padding. The board therefore has to know the payload length of each opcode, since it
        // receives full-length reports.
        const Bytes bytes = sent[i].bytes();
        EXPECT_EQ(received[i].opCode, bytes[5]) << i;
        EXPECT_EQ(received[i].address, bytes[6]) << i;
        EXPECT_EQ(received[i].payload, Bytes(bytes.begin() + 7, bytes.end())) << i;
        Bytes raw = bytes;
        raw.resize(REPORT, 0xBE);
        EXPECT_EQ(received[i].raw, raw) << i;
    }
    EXPECT_TRUE(board.waitForCommandCount(received.size(), 10ms));
    // One command more than was sent: the wait runs out after 10 ms and returns false.
    EXPECT_FALSE(board.waitForCommandCount(received.size() + 1, 10ms));
    board.clearReceivedCommands();
    EXPECT_TRUE(board.receivedCommands().empty());
}

// A board that runs for days (a demo, a simulated rack) keeps the latest
// commands only, and counts them all.
TEST(BridgeSimulatorTest, KeepsTheLatestCommandsAndCountsEveryOne) {
    BridgeSimulator board;
    // Ten more LED commands than the board keeps, and one fault read after them, so the eleven
    // oldest, numbers 0 to 10, drop out. The oldest one kept is number 11, which is what total -
    // RECENT_COMMANDS_KEPT + 1 gives. The number travels in the last payload byte, cut to eight
    // bits on both sides of the comparison.
    const size_t total = BridgeSimulator::RECENT_COMMANDS_KEPT + 10;
    for (size_t n = 0; n < total; ++n)
        ASSERT_EQ(send(board, commands::setLed(0x02, 0x01, static_cast<uint8_t>(n))), long(REPORT));
    ASSERT_EQ(send(board, commands::readFault(0x05)), long(REPORT));

    const std::vector<ReceivedCommand> kept = board.receivedCommands();
    ASSERT_EQ(kept.size(), BridgeSimulator::RECENT_COMMANDS_KEPT);
    EXPECT_EQ(kept.back().opCode, commands::readFault(0x05).bytes()[5]);
    EXPECT_EQ(kept.front().payload.back(), static_cast<uint8_t>(total - BridgeSimulator::RECENT_COMMANDS_KEPT + 1));
    EXPECT_EQ(board.commandCount(), total + 1);
    // The count for one opcode includes commands that are no longer kept and leaves out the fault
    // read.
    EXPECT_EQ(board.commandCount(commands::setLed(0x02, 0x01, 0x00).bytes()[5]), total);
    // The wait goes by the running count. Measured against the kept list it could not get this
    // far, as that list stops at RECENT_COMMANDS_KEPT.
    EXPECT_TRUE(board.waitForCommandCount(total + 1, 10ms));
    board.clearReceivedCommands();
    EXPECT_EQ(board.commandCount(), 0u);
}

TEST(BridgeSimulatorTest, WaitForCommandCountWakesOnACommandFromAnotherThread) {
    BridgeSimulator board;
    std::thread sender([&] { send(board, commands::readFault(0x05)); });
    // The 20 s are an upper bound for a slow machine. The wait ends when the command arrives, or
    // at once if the sender was faster than this thread.
    EXPECT_TRUE(board.waitForCommandCount(1, 20s));
    sender.join();
}

TEST(BridgeSimulatorTest, MalformedReportsAreRefusedAndNotRecorded) {
    BridgeSimulator board;
    auto padded = [](Bytes bytes) {
        bytes.resize(REPORT, 0xBE);
        return bytes;
    };
    // A valid register write for the cases to spoil one way each. If one of them slipped through,
    // config1 would read 0x05 at the end and not 0.
    const Bytes good = padded(commands::writeRegister(0x02, 0x21, 0x05).bytes());
    struct Case {
        // The cut-off lengths follow the layout: byte 5 is the opcode and byte 6 the address, so
        // six bytes lack the address. A register write needs the register and the value at bytes 7
        // and 8, so eight bytes lack the value.
        const char* name;
        Bytes report;
    } cases[] = {
        {"another report ID", [&] { Bytes b = good; b[0] = 0x3E; return b; }()},
        {"wrong marker", [&] { Bytes b = good; b[4] = 0xCB; return b; }()},
        {"no address byte", Bytes(good.begin(), good.begin() + 6)},
        {"payload cut short", Bytes(good.begin(), good.begin() + 8)},
        {"longer than the feature report", [&] { Bytes b = good; b.push_back(0xBE); return b; }()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(board.setFeature(c.report.data(), c.report.size()), -EINVAL) << c.name;
    EXPECT_TRUE(board.receivedCommands().empty());
    EXPECT_EQ(board.chipRegisters(0x02).config1, 0);

    // These IDs have no answer to read, and 0x3F is the one commands are written to. The refused
    // read leaves the buffer as it was, so byte 0 still holds the ID.
    for (uint8_t reportId : {uint8_t{0x3A}, uint8_t{0x3F}, uint8_t{0x00}})
        EXPECT_EQ(read(board, reportId)[0], reportId) << int(reportId);
    long result = 0;
    read(board, 0x3F, &result);
    EXPECT_EQ(result, -EINVAL);
    uint8_t one = 0x3D;
    EXPECT_EQ(board.getFeature(&one, 0), -EINVAL);
    EXPECT_EQ(board.getFeature(nullptr, 10), -EINVAL);
}

TEST(BridgeSimulatorTest, FaultReadReportsInjectedFaultsAndPowerOnResetOnce) {
    BridgeSimulator board;
    // A new board has no power-on reset pending; powerUp sets it for both chips.
    board.powerUp();
    board.setFaultBit(0x02, FaultByte::ShortFault, 2, true);
    board.setFaultByte(0x02, FaultByte::RevCurrentFault, 0x08);
    board.setFaultByte(0x02, FaultByte::FaultType, 0x5A);

    Bytes block = faultBlockOf(board, 0x02);
    EXPECT_EQ(faultByte(block, FaultByte::GlobalFault), 0x40);
    EXPECT_EQ(faultByte(block, FaultByte::ShortFault), 0x04);
    EXPECT_EQ(faultByte(block, FaultByte::RevCurrentFault), 0x08);
    // The channel summary gathers the per-channel fault bytes: 0x04 from the short on bit 2 and
    // 0x08 from the reverse current make 0x0C. The fault type 0x5A is not a channel mask and adds
    // nothing.
    EXPECT_EQ(faultByte(block, FaultByte::ChannelFault), 0x0C);
    EXPECT_EQ(faultByte(block, FaultByte::FaultType), 0x5A);

    // Read-to-clear: the power-on reset is gone, the injected faults stay.
    block = faultBlockOf(board, 0x02);
    EXPECT_EQ(faultByte(block, FaultByte::GlobalFault), 0x00);
    EXPECT_EQ(faultByte(block, FaultByte::ShortFault), 0x04);
    EXPECT_EQ(board.chipRegisters(0x02).shortFault, 0x04);

    // The other chip has its own flags.
    block = faultBlockOf(board, 0x05);
    // The two reads of chip 0x02 have not used up the reset flag of chip 0x05.
    EXPECT_EQ(faultByte(block, FaultByte::GlobalFault), 0x40);
    EXPECT_EQ(faultByte(block, FaultByte::ShortFault), 0x00);

    board.setFaultBit(0x02, FaultByte::ShortFault, 2, false);
    EXPECT_EQ(faultByte(faultBlockOf(board, 0x02), FaultByte::ShortFault), 0x00);
    board.powerUp();
    // clearFaults drops the power-on reset that was just set as well as the faults injected
    // earlier, so all ten bytes are zero.
    board.clearFaults(0x02);
    EXPECT_EQ(faultBlockOf(board, 0x02), Bytes(10, 0));
}

TEST(BridgeSimulatorTest, FaultReadDerivesFaultsFromThePhysicalState) {
    // byte is the fault byte the case is about, expected its value, and expectedChannels the
    // channel summary that goes with it. Supply faults belong to no channel, so their summary is
    // 0.
    struct Case {
        const char* name;
        std::function<void(BridgeSimulator&)> setUp;
        FaultByte byte;
        uint8_t expected;
        uint8_t expectedChannels;
    } cases[] = {
        {"nothing wrong with channel 1 on at a high limit",
         [](BridgeSimulator& b) { b.setChipRegister(0x02, 0x21, 0x0F); b.setChipRegister(0x02, 0x1D, 0x01); },
         FaultByte::IlimFault, 0x00, 0x00},
        {"open load while on, detection enabled",
         [](BridgeSimulator& b) {
             // A load of 0 means an open load, not a short. Bit 1 stands for channel 2 in both
             // registers below: 0x29 enables detection while on, and 0x1D switches the channel on.
             b.setChannelLoad(0x02, 2, 0);
             b.setChipRegister(0x02, 0x29, 0x02);
             b.setChipRegister(0x02, 0x1D, 0x02);
         },
         FaultByte::WireOnStateFault, 0x02, 0x02},
        {"open load while on, detection disabled",
         [](BridgeSimulator& b) { b.setChannelLoad(0x02, 2, 0); b.setChipRegister(0x02, 0x1D, 0x02); },
         FaultByte::WireOnStateFault, 0x00, 0x00},
        {"open load while off, detection enabled",
         [](BridgeSimulator& b) { b.setChannelLoad(0x02, 3, 0); b.setChipRegister(0x02, 0x28, 0x04); },
         FaultByte::WireOffStateFault, 0x04, 0x04},
        {"open load while off is not an on-state break",
         [](BridgeSimulator& b) { b.setChannelLoad(0x02, 3, 0); b.setChipRegister(0x02, 0x29, 0x04); },
         FaultByte::WireOnStateFault, 0x00, 0x00},
        {"1.1 A over the 0.3 A default limit",
         [](BridgeSimulator& b) { b.setChipRegister(0x02, 0x1D, 0x09); },   // 12 and 100 ohms
         FaultByte::IlimFault, 0x01, 0x01},
        {"separate limits: channel 3 takes config2",
         [](BridgeSimulator& b) {
             b.setChannelLoad(0x02, 3, 12);
             b.setChipRegister(0x02, 0x21, 0x0F);
             b.setChipRegister(0x02, 0x22, 0x00);
             // This bit makes channel 3 take its limit from config2, which is 0x00 here. Its 12
             // ohms draw about 1.1 A and exceed that, giving 0x04, while channel 1 stays below the
             // high limit of config1.
             b.setChipRegister(0x02, 0x23, 0x40);
             b.setChipRegister(0x02, 0x1D, 0x05);
         },
         FaultByte::IlimFault, 0x04, 0x04},
        {"shared limits: config1 for every channel",
         [](BridgeSimulator& b) {
             // The same load and limits as in the case above but without the write to 0x23, so the
             // 0x0F of config1 covers channel 3 too and nothing trips.
             b.setChannelLoad(0x02, 3, 12);
             b.setChipRegister(0x02, 0x21, 0x0F);
             b.setChipRegister(0x02, 0x22, 0x00);
             b.setChipRegister(0x02, 0x1D, 0x05);
         },
         FaultByte::IlimFault, 0x00, 0x00},
        {"junction past the warning level",
         [](BridgeSimulator& b) {
             b.setChipRegister(0x02, 0x21, 0x0F);
             // 13.5 V into 7.3 ohms is about 1.85 A, under the 2.6 A limit, so heat is the one
             // thing that can trip. The junction settles near 25 + 40 * 1.85^2 = 162 C.
             b.setChannelLoad(0x02, 1, 7.3);
             b.setChipRegister(0x02, 0x1D, 0x01);
             // The junction starts at ambient and needs model time to warm up; without this step
             // there would be no warning.
             b.advanceModelTime(60s);
         },
         FaultByte::OverTempWarning, 0x01, 0x01},
        {"junction past shutdown",
         [](BridgeSimulator& b) {
             b.setChipRegister(0x02, 0x21, 0x0F);
             // About 2.45 A, still under the 2.6 A limit, which settles near 25 + 40 * 2.45^2 =
             // 265 C.
             b.setChannelLoad(0x02, 4, 5.5);
             b.setChipRegister(0x02, 0x1D, 0x08);
             b.advanceModelTime(60s);
         },
         FaultByte::ThermalFault, 0x08, 0x08},
        {"supply under 8 V", [](BridgeSimulator& b) { b.setSupplyVoltage(7.0); }, FaultByte::GlobalFault, 0x02, 0},
        {"supply under 6 V", [](BridgeSimulator& b) { b.setSupplyVoltage(5.0); }, FaultByte::GlobalFault, 0x03, 0},
    };
    for (const Case& c : cases) {
        BridgeSimulator board;
        c.setUp(board);
        // Both checks below use this one block, because a second read could differ where a byte is
        // cleared by reading.
        const Bytes block = faultBlockOf(board, 0x02);
        EXPECT_EQ(faultByte(block, c.byte), c.expected) << c.name;
        EXPECT_EQ(faultByte(block, FaultByte::ChannelFault), c.expectedChannels) << c.name;
        // Derived faults are not stored as injected ones, and the other chip is untouched.
        EXPECT_EQ(board.chipRegisters(0x02).*FAULT_BLOCK_FIELDS[static_cast<size_t>(c.byte)], 0) << c.name;
        // The supply voltage is set for the whole board and not per chip, so the supply cases make
        // no claim about chip 0x05.
        if (c.byte != FaultByte::GlobalFault) {
            EXPECT_EQ(faultBlockOf(board, 0x05), Bytes(10, 0)) << c.name;
        }
    }
}

TEST(BridgeSimulatorTest, SenseReadingsFollowTheModelForTheChosenSource) {
    BridgeSimulator board;
    board.setChipRegister(0x02, 0x21, 0x0F);   // 2.6 A limits: nothing is clamped
    board.setChipRegister(0x05, 0x21, 0x0F);
    board.setChipRegister(0x02, 0x1D, 0x01);   // chip 0x02 channel 1: 12 ohms
    board.setChannelLoad(0x05, 3, 24);
    board.setChipRegister(0x05, 0x1D, 0x04);   // chip 0x05 channel 3: 24 ohms
    // The supply is 13.5 V: 12 ohms give 1.12 A and 24 ohms 0.56 A, and the output sits slightly
    // below the supply. Channel 2 is off and reads zero for current and voltage, but its junction
    // still has a temperature. No model time passes, so the channels that are on are still at 25
    // C.
    struct Case {
        const char* name;
        uint8_t source;
        float chip2Channel1, chip2Channel2, chip5Channel3, tolerance;
    } cases[] = {
        {"load current", 0x00, 1.12f, 0.0f, 0.56f, 0.06f},
        {"junction temperature at ambient", 0x08, 25.0f, 25.0f, 25.0f, 2.5f},
        {"output voltage", 0x0C, 13.45f, 0.0f, 13.45f, 0.3f},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(send(board, commands::setSense(c.source, true)), long(REPORT));
        EXPECT_TRUE(board.isSensing());
        EXPECT_EQ(board.senseSource(), c.source);
        // The raw report is wrapped in the link's own transaction type so that the reading helpers
        // from the response code find the bytes. The test then does not repeat the channel layout.
        sHSSReceiveTransaction trans;
        trans.recData = read(board, 0x3D);
        EXPECT_EQ(trans.recData[0], 1) << c.name;
        auto value = [&](uint8_t chip, int channel) {
            return convertRawADCValue(*responses::senseReading(trans, chip, channel), c.source);
        };
        EXPECT_NEAR(value(0x02, 1), c.chip2Channel1, c.tolerance) << c.name;
        EXPECT_NEAR(value(0x02, 2), c.chip2Channel2, c.tolerance) << c.name;
        EXPECT_NEAR(value(0x05, 3), c.chip5Channel3, c.tolerance) << c.name;
        // The input voltage comes with every source and is decoded with the voltage code 0x0C, not
        // with the code of the source being streamed.
        EXPECT_NEAR(convertRawADCValue(*responses::inputVoltageReading(trans), 0x0C), 13.5f, 0.15f) << c.name;
    }

    ASSERT_EQ(send(board, commands::setSense(0x0C, false)), long(REPORT));
    EXPECT_FALSE(board.isSensing());
    const Bytes stopped = read(board, 0x3D);
    EXPECT_EQ(stopped[0], 1);
    // Nine bytes: four channels on each of two chips, and the input voltage. After a stop the
    // report is still ready but these all read zero.
    EXPECT_EQ(Bytes(stopped.begin() + 1, stopped.begin() + 10), Bytes(9, 0));
}

TEST(BridgeSimulatorTest, AChannelWhoseSensingIsDisabledReadsZeroForThatSourceOnly) {
    BridgeSimulator board;
    // The channels have to be on, because a channel that is off reads zero current and voltage
    // anyway and would hide whether the disable bit works.
    for (const uint8_t chip : {uint8_t{0x02}, uint8_t{0x05}}) {
        board.setChipRegister(chip, 0x21, 0x0F);   // 2.6 A limits: every channel reads its own load
        board.setChipRegister(chip, 0x1D, 0x0F);   // all four channels on
    }
    struct Case {
        const char* name;
        uint8_t source;
        uint8_t disableRegister;
    } cases[] = {
        {"load current", 0x00, 0x2B},
        {"junction temperature", 0x08, 0x2C},
        {"output voltage", 0x0C, 0x2D},
    };
    // Channels 1 and 3 of chip 0x02 and channel 4 of chip 0x05 are switched off for the source read.
    const std::map<uint8_t, uint8_t> disabled{{0x02, 0x05}, {0x05, 0x08}};
    for (const Case& c : cases) {
        // The three disable registers are written afresh on both chips for each source, so the
        // masks of the case before do not stay behind.
        for (const auto& [chip, mask] : disabled) {
            // The other sources' registers disable every channel: they must not count.
            for (const uint8_t reg : {uint8_t{0x2B}, uint8_t{0x2C}, uint8_t{0x2D}})
                board.setChipRegister(chip, reg, reg == c.disableRegister ? mask : 0x0F);
        }
        ASSERT_EQ(send(board, commands::setSense(c.source, true)), long(REPORT));
        sHSSReceiveTransaction trans;
        trans.recData = read(board, 0x3D);
        EXPECT_EQ(trans.recData[0], 1) << c.name;
        for (const auto& [chip, mask] : disabled) {
            for (int channel = 1; channel <= 4; ++channel) {
                const uint8_t raw = *responses::senseReading(trans, chip, channel);
                // Bit 0 is channel 1. With the mask 0x05, channels 1 and 3 must read zero and
                // channels 2 and 4 must not.
                if ((mask >> (channel - 1)) & 1)
                    EXPECT_EQ(raw, 0) << c.name << ", chip " << int(chip) << ", channel " << channel;
                else
                    EXPECT_NE(raw, 0) << c.name << ", chip " << int(chip) << ", channel " << channel;
            }
        }
        // The board's input voltage is not a channel's: it is always read.
        EXPECT_NEAR(convertRawADCValue(*responses::inputVoltageReading(trans), 0x0C), 13.5f, 0.15f) << c.name;
    }
}

TEST(BridgeSimulatorTest, SensedCurvesMoveAndTheJunctionWarmsUp) {
    BridgeSimulator board;
    board.setChipRegister(0x02, 0x21, 0x0F);
    board.setChipRegister(0x02, 0x1D, 0x01);
    ASSERT_EQ(send(board, commands::setSense(0x00, true)), long(REPORT));
    std::vector<uint8_t> currents;
    // Eight readings 300 ms apart in model time. The check asks just that they are not all equal,
    // so it does not depend on the shape of the curve.
    for (int i = 0; i < 8; ++i) {
        // Byte 1 is channel 1 of chip 0x02, the first reading after the ready flag.
        currents.push_back(read(board, 0x3D)[1]);
        board.advanceModelTime(300ms);
    }
    EXPECT_NE(*std::min_element(currents.begin(), currents.end()),
              *std::max_element(currents.begin(), currents.end()));

    // 1.12 A settles near 25 + 40 * 1.12^2 = 75 C.
    board.advanceModelTime(60s);
    EXPECT_NEAR(board.junctionTemperature(0x02, 1), 75.0, 3.0);
    EXPECT_NEAR(board.junctionTemperature(0x02, 2), 25.0, 0.5);
    // The same temperature again, this time through the sense report, so the model and the encoded
    // reading have to agree.
    ASSERT_EQ(send(board, commands::setSense(0x08, true)), long(REPORT));
    EXPECT_NEAR(convertRawADCValue(read(board, 0x3D)[1], 0x08), 75.0f, 3.0f);

    // Switched off, it cools back down.
    ASSERT_EQ(send(board, commands::setEnable(0x02, 0x00)), long(REPORT));
    // Cooling needs model time just as warming does; right after the switch-off the junction would
    // still be hot.
    board.advanceModelTime(60s);
    EXPECT_NEAR(board.junctionTemperature(0x02, 1), 25.0, 0.5);
}

TEST(BridgeSimulatorTest, NotReadyPollsAndFailingTransfers) {
    BridgeSimulator board;
    ASSERT_EQ(send(board, commands::readConfig(0x02)), long(REPORT));
    // The two not-ready answers are shared by all report IDs: the first goes to 0x3E, the second
    // to 0x3D, although the sense report is otherwise ready at any time, and the third read gets
    // the config answer.
    board.setNotReadyPolls(2);
    EXPECT_EQ(read(board, 0x3E)[0], 0);
    EXPECT_EQ(read(board, 0x3D)[0], 0);
    EXPECT_EQ(read(board, 0x3E)[0], 1);
    // Polls that were answered with not ready are counted too, so 0x3E stands at 2.
    EXPECT_EQ(board.featureReadCount(0x3E), 2);
    EXPECT_EQ(board.featureReadCount(0x3D), 1);
    board.clearFeatureReadCounts();
    EXPECT_EQ(board.featureReadCount(0x3E), 0);

    board.setTransfersFail(true);
    long result = 0;
    read(board, 0x3E, &result);
    EXPECT_EQ(result, -EIO);
    EXPECT_EQ(send(board, commands::readFault(0x02)), -EIO);
    board.setTransfersFail(false);
    EXPECT_EQ(send(board, commands::readFault(0x02)), long(REPORT));
    // The config read and the last fault read. The fault read that failed with -EIO is not
    // recorded.
    EXPECT_EQ(board.receivedCommands().size(), 2u);
}

TEST(BridgeSimulatorTest, UnplugAndReplugAreHeardAndRestartTheBridge) {
    BridgeSimulator board;
    std::vector<bool> heard;
    // Notes down what the listener is told, in order; the size of this list shows whether a
    // repeated call was reported.
    board.setPlugListener([&](bool plugged) { heard.push_back(plugged); });
    board.setChipRegister(0x05, 0x21, 0x07);
    ASSERT_EQ(send(board, commands::setSense(0x00, true)), long(REPORT));
    ASSERT_EQ(send(board, commands::readConfig(0x05)), long(REPORT));
    // Kept to compare after the replug: the number must have changed, which tells a bridge that
    // went away and came back from one that stayed.
    const uint64_t generation = board.plugGeneration();

    board.unplug();
    // A second unplug, like the second plug further down, changes nothing and is not heard, so the
    // list ends up as one false and one true.
    board.unplug();
    EXPECT_FALSE(board.isPlugged());
    EXPECT_EQ(send(board, commands::readFault(0x02)), -ENODEV);
    long result = 0;
    read(board, 0x3E, &result);
    EXPECT_EQ(result, -ENODEV);

    board.plug();
    board.plug();
    EXPECT_EQ(heard, (std::vector<bool>{false, true}));
    EXPECT_NE(board.plugGeneration(), generation);
    // The restart loses what the bridge itself was doing: sensing has stopped, and the config
    // answer asked for before the unplug is no longer ready. The registers of the chips survive
    // it.
    EXPECT_FALSE(board.isSensing());
    EXPECT_EQ(read(board, 0x3E)[0], 0);
    EXPECT_EQ(board.chipRegisters(0x05).config1, 0x07);

    // With the listener taken away the unplug below is not heard, and the list stays at two
    // entries.
    board.setPlugListener(nullptr);
    board.unplug();
    EXPECT_EQ(heard.size(), 2u);
}

TEST(BridgeSimulatorTest, EnterDfuMakesTheBridgeLeaveTheBus) {
    BridgeSimulator board;
    std::vector<bool> heard;
    board.setPlugListener([&](bool plugged) { heard.push_back(plugged); });
    // The transfer itself still succeeds and the command is recorded; after it the bridge is gone,
    // and the listener hears an ordinary unplug.
    EXPECT_EQ(send(board, commands::enterDfu()), long(REPORT));
    EXPECT_TRUE(board.inDfuMode());
    EXPECT_FALSE(board.isPlugged());
    EXPECT_EQ(heard, std::vector<bool>{false});
    EXPECT_EQ(send(board, commands::readFault(0x02)), -ENODEV);
    ASSERT_EQ(board.receivedCommands().size(), 1u);
    EXPECT_EQ(board.receivedCommands()[0].opCode, HSS_CMD_ENTER_DFU);

    // Plugging in again ends the DFU mode, and commands are taken as before.
    board.plug();
    EXPECT_FALSE(board.inDfuMode());
    EXPECT_EQ(send(board, commands::readFault(0x02)), long(REPORT));
}

TEST(BridgeSimulatorTest, DelayedAnswerHoldsNothingElseUp) {
    BridgeSimulator board;
    // Two seconds of real time, not model time. They leave room for the main thread to send,
    // unplug and check before the answer is due.
    board.setResponseDelay(2s);
    std::atomic<bool> answered{false};
    long delayedResult = 0;
    // The config report is read on a second thread, which sits out the delay there.
    std::thread reader([&] {
        read(board, 0x3E, &delayedResult);
        answered = true;
    });
    // Commands and the test API go on while the answer is delayed...
    EXPECT_EQ(send(board, commands::readConfig(0x02)), long(REPORT));
    board.unplug();
    // If the delay kept the board locked, the calls above would have waited for it and the reader
    // would be done by now.
    EXPECT_FALSE(answered);
    // The join has to come before delayedResult is looked at: it is a plain long written by the
    // other thread, and the join is what makes reading it here well defined.
    reader.join();
    // ...and the delayed answer reflects the state at its end.
    EXPECT_EQ(delayedResult, -ENODEV);
}

TEST(BridgeSimulatorTest, DeclaresTheBridgeIdentity) {
    EXPECT_EQ(BridgeSimulator::hardwareId(), "HID\\VID_5A3C&PID_000D&REV_0100");
    const std::vector<uint8_t>& descriptor = BridgeSimulator::reportDescriptor();
    // The comparison below steps five bytes into the descriptor, so a shorter one has to end the
    // test here.
    ASSERT_GE(descriptor.size(), 7u);
    EXPECT_EQ(Bytes(descriptor.begin(), descriptor.begin() + 5), (Bytes{0x06, 0x00, 0xFF, 0x09, 0x01}));
    // Feature reports 0x3B..0x3F are declared, in order.
    Bytes reportIds;
    // 0x85 is the HID item that introduces a report ID, and the byte after it is the ID. The loop
    // stops one byte early so that i + 1 stays inside the descriptor. It is a plain scan and not a
    // parser: a data byte of 0x85 would be taken for an ID too.
    for (size_t i = 0; i + 1 < descriptor.size(); ++i)
        if (descriptor[i] == 0x85) reportIds.push_back(descriptor[i + 1]);
    EXPECT_EQ(reportIds, (Bytes{0x3B, 0x3C, 0x3D, 0x3E, 0x3F}));
}

TEST(BridgeSimulatorTest, ALoadOverTheLimitIsHeldAtTheLimitAndHeatsTheSwitch) {
    BridgeSimulator board;
    board.setChipRegister(0x02, 0x21, 0x07);   // 1.0 A limit; the 12 ohm load wants 1.12 A
    board.setChipRegister(0x02, 0x1D, 0x01);
    ASSERT_EQ(send(board, commands::setSense(0x00, true)), long(REPORT));
    // 13.5 V into 12 ohms would be 1.12 A, outside the tolerance around 1.0 A, so an unlimited
    // current fails here.
    EXPECT_NEAR(convertRawADCValue(read(board, 0x3D)[1], 0x00), 1.0f, 0.05f);
    ASSERT_EQ(send(board, commands::setSense(0x0C, true)), long(REPORT));
    EXPECT_NEAR(convertRawADCValue(read(board, 0x3D)[1], 0x0C), 12.0f, 0.4f);   // 1.0 A into 12 ohms

    // The switch drops the other 1.5 V at 1.0 A: 25 + 45 * 1.5 = 92.5 C.
    board.advanceModelTime(60s);
    // Without the voltage dropped in the switch, 1.0 A would settle near 25 + 40 * 1.0^2 = 65 C,
    // far outside the tolerance. The check therefore proves that limiting adds its own heat.
    EXPECT_NEAR(board.junctionTemperature(0x02, 1), 92.5, 3.0);
}
