/*
 * Takes a simulated board through its text form and back, damages that text to see it refused, and
 * checks the board a new session starts from. The sample board gives every test known numbers, and
 * the damage cases search the text for those numbers, so the sample and the cases have to change
 * together. The last test talks to the board as a host would, sending a command report and then
 * fetching an answer report.
 */
#include "sim/SimulatorStateFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/CommandSet.h"
#include "model/RegisterMap.h"

namespace {

// Pads the command to the full report length with 0xBE, so the bytes after the command are not
// zero. Success means that the board reports the whole length as taken.
bool command(BridgeSimulator& board, const HSSCommand& sent) {
    std::vector<uint8_t> bytes = sent.bytes();
    bytes.resize(BridgeSimulator::FEATURE_REPORT_LENGTH, 0xBE);
    return board.setFeature(bytes.data(), bytes.size()) == long(bytes.size());
}

// The wanted report's id goes in as byte 0 and the answer comes back in the same buffer. The
// result of getFeature is not looked at, so a read that wrote nothing would show as the id
// followed by zeros.
std::vector<uint8_t> report(BridgeSimulator& board, uint8_t reportId) {
    std::vector<uint8_t> bytes(BridgeSimulator::FEATURE_REPORT_LENGTH, 0);
    bytes[0] = reportId;
    board.getFeature(bytes.data(), bytes.size());
    return bytes;
}

BridgeSimulatorState sampleState() {
    BridgeSimulator simulator;
    simulator.setChipRegister(0x02, 0x1D, 0x03);
    simulator.setChipRegister(0x05, 0x21, 0x7A);
    simulator.setFaultByte(0x05, FaultByte::ShortFault, 0x04);
    // Channels count from 1 here, while the saved loads are an array from 0: channel 2 of chip
    // 0x02 is read back below as chips[0].loadsOhms[1].
    simulator.setChannelLoad(0x02, 2, 3.25);
    simulator.setSupplyVoltage(12.1);
    return simulator.saveState();
}

TEST(SimulatorState, ABoardRestoredFromItsFileIsTheSameBoard) {
    const BridgeSimulatorState state = sampleState();
    const SimulatorStateParse parsed = parseSimulatorState(serializeSimulatorState(state));
    ASSERT_TRUE(parsed.state.has_value()) << parsed.error;
    EXPECT_EQ(*parsed.state, state);

    BridgeSimulator restored;
    restored.restoreState(*parsed.state);
    EXPECT_EQ(restored.chipRegisters(0x02).enable, 0x03);
    EXPECT_EQ(restored.chipRegisters(0x05).config1, 0x7A);
    EXPECT_EQ(restored.chipRegisters(0x05).shortFault, 0x04);
    EXPECT_EQ(restored.saveState().chips[0].loadsOhms[1], 3.25);
}

TEST(SimulatorState, DamagedFilesAreRefused) {
    const std::string good = serializeSimulatorState(sampleState());
    // Changes the first match only. A pattern that is not in the text fails the expectation and
    // then makes replace() throw, so a case cannot quietly run on undamaged text.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        const auto at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return text.replace(at, from.size(), to);
    };
    const std::string registersLine = good.substr(good.find("chip 0 registers"));
    // The patterns lean on sampleState(): "registers 3" is the enable value 0x03, and 256 is one
    // more than a byte holds.
    const std::string cases[] = {
        "",
        "krv610h38-simulated-board 2\n",
        good.substr(0, good.size() / 2),                  // cut short
        good + good.substr(good.find("chip 0 loads")),    // an item twice
        replaced("chip 0 registers 3", "chip 0 registers 256"),
        replaced("chip 0 registers 3", "chip 0 registers -1"),
        replaced("chip 1 ", "chip 2 "),
        replaced("supply 12.1", "supply nan"),
        replaced("supply 12.1", "supply 1e9"),
        replaced("chip 0 loads 12", "chip 0 loads -12"),
        replaced("chip 0 por 0", "chip 0 por 2"),
        good + "extra line\n",
        replaced("chip 0 faults", "chip 0 faults 1"),
    };
    for (const std::string& text : cases) {
        const SimulatorStateParse parsed = parseSimulatorState(text);
        EXPECT_FALSE(parsed.state.has_value()) << text;
        EXPECT_FALSE(parsed.error.empty());
    }
    // The undamaged text still parses, so the refusals above come from the damage.
    EXPECT_TRUE(parseSimulatorState(good).state.has_value());
}

// krvctl's fresh board is the window's demo board: both chips just switched
// on, with 1 A limits that hold channel 1's 12 ohm load, and no other, at its limit.
TEST(SimulatorState, AFreshBoardIsTheDemoBoard) {
    const BridgeSimulatorState fresh = freshSimulatorState();
    BridgeSimulator demo;
    demo.restoreState(fresh);
    // Both chips are switched on in one demo board, but the power-on checks read the fresh state,
    // which the commands do not touch.
    for (const uint8_t chip : {uint8_t{0x02}, uint8_t{0x05}}) {
        const BridgeSimulatorState::Chip& state = fresh.chips[chip == 0x02 ? 0 : 1];
        EXPECT_TRUE(state.powerOnResetPending) << int(chip);
        EXPECT_EQ(state.registers.config1, 0x07) << int(chip);
        EXPECT_EQ(state.registers.enable, 0) << int(chip);

        ASSERT_TRUE(command(demo, commands::setEnable(chip, 0x0F)));
        ASSERT_TRUE(command(demo, commands::readFault(chip)));
        const std::vector<uint8_t> answer = report(demo, 0x3C);
        // The fault bytes start at byte 2 of the answer. All four channels were switched on with
        // 0x0F, so 0x01 shows channel 1 alone at its limit.
        EXPECT_EQ(answer[2 + static_cast<std::size_t>(FaultByte::IlimFault)], 0x01) << int(chip);
    }
}

}  // namespace
