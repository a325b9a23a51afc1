// The board every front end without a window opens: the same demo board
// whoever asks, one channel-lock rule decided by who writes, and samples
// decoded once.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "board/BoardOpening.h"
#include "board/BoardSession.h"
#include "link/HSSCommand.h"
#include "model/SenseData.h"
#include "sim/BridgeSimulator.h"

namespace {

using krvctl::BoardSession;

// Hands back the session moved out of the opening's result. ADD_FAILURE records a failure but does
// not end the test, so a failed open comes back as null and the caller must ASSERT_TRUE(session)
// before using it. The move is needed because the unique_ptr inside the variant cannot be copied.
std::unique_ptr<BoardSession> openSimulated(const BoardTarget& target) {
    auto opened = openBoardSession(target);
    if (const OpenError* error = std::get_if<OpenError>(&opened)) {
        ADD_FAILURE() << "did not open: " << error->message;
        return nullptr;
    }
    return std::move(std::get<std::unique_ptr<BoardSession>>(opened));
}

constexpr uint8_t CHIP = 0x02;
constexpr uint8_t CURRENT_LIMITS = 0x21;   // channels 1 and 2 limit: locked while a channel is on

TEST(BoardOpening, EverySimulatedBridgeIsTheDemoBoardWithItsOwnSerial) {
    std::variant<BoardLink, OpenError> reached = reachBoards(BoardTarget::simulated(3));
    ASSERT_TRUE(std::holds_alternative<BoardLink>(reached));
    const BoardLink& link = std::get<BoardLink>(reached);
    ASSERT_EQ(link.simulators.size(), 3u);
    ASSERT_EQ(link.paths.size(), 3u);
    EXPECT_NE(link.notifier, nullptr);
    // The window's demo board: powered up, both chips at the 1 A current limit.
    constexpr uint8_t ONE_AMPERE_LIMITS = 0x07;
    // The serial is the index plus one behind a fixed "SIM0000", so bridge 0 is SIM00001 and
    // bridge 2 is SIM00003. The expectation fits single-digit bridge numbers.
    for (size_t i = 0; i < link.simulators.size(); ++i) {
        const BridgeSimulator& board = *link.simulators[i];
        EXPECT_EQ(board.boardSerialNumber(), "SIM0000" + std::to_string(i + 1));
        // The power-on flag is looked at in a saved state because a fault read would use it up.
        const BridgeSimulatorState state = board.saveState();
        for (size_t chip = 0; chip < state.chips.size(); ++chip) {
            EXPECT_TRUE(state.chips[chip].powerOnResetPending) << "bridge " << i << " chip " << chip;
            EXPECT_EQ(state.chips[chip].registers.config1, ONE_AMPERE_LIMITS) << "bridge " << i << " chip " << chip;
        }
    }
}

TEST(BoardOpening, AFailedOpenIsToldByWhatWasAsked) {
    // No bridge answers at a node that does not exist, on any machine.
    const BoardTarget target = BoardTarget::atNode("/dev/no-such-bridge");
    auto opened = openBoardSession(target);
    ASSERT_TRUE(std::holds_alternative<OpenError>(opened));
    const OpenError& error = std::get<OpenError>(opened);
    // This has to come before the two checks below: a build that cannot reach HID devices fails
    // with its own kind, whatever node was asked for.
    if (error.kind == OpenError::Kind::NoHidAccess) GTEST_SKIP() << "this build has no HID access";
    EXPECT_EQ(error.kind, OpenError::Kind::NoBridgeAtNode);
    EXPECT_EQ(error.message, "no bridge at /dev/no-such-bridge");
}

TEST(BoardSession, TheChannelLockRefusesASettingWriteByWhoWrites) {
    struct Case {
        WriteOrigin origin;
        bool refused;
    };
    const std::vector<Case> cases{
        {WriteOrigin::Krvctl, true},         {WriteOrigin::Python, true},
        {WriteOrigin::Agent, true},          {WriteOrigin::RegisterMap, true},
        {WriteOrigin::Console, false},       {WriteOrigin::DeviceSettings, false},
    };
    for (const Case& c : cases) {
        const std::string name(writeOriginName(c.origin));
        // A new board per case, so neither the origin nor a register changed by the case before
        // carries over.
        std::unique_ptr<BoardSession> session = openSimulated(BoardTarget::simulated(1));
        ASSERT_TRUE(session);
        // The lock is tied to a channel being on, so one is switched on first, before the origin
        // under test is set. The call returns an error or nothing, hence ASSERT_FALSE for success.
        ASSERT_FALSE(session->switchChannels(CHIP, 0x01, true)) << name;
        session->setOrigin(c.origin);
        const uint8_t before = session->simulator()->chipRegisters(CHIP).config1;
        // Flipping the low three bits gives a value that differs from the present one, 0x07
        // becoming 0x00 on the demo board. A refused write and one that went through can then be
        // told apart by the register alone.
        const uint8_t wanted = static_cast<uint8_t>(before ^ 0x07);
        const std::optional<BoardError> error = session->writeRegister(CHIP, CURRENT_LIMITS, wanted);
        // Read from the simulator and not through the session, so the check sees what the chip
        // itself holds.
        const uint8_t after = session->simulator()->chipRegisters(CHIP).config1;
        if (c.refused) {
            ASSERT_TRUE(error) << name;
            EXPECT_EQ(error->kind, BoardError::Kind::Refused) << name;
            EXPECT_NE(error->message.find("cannot be changed while a channel is on"), std::string::npos)
                << name << ": " << error->message;
            EXPECT_EQ(after, before) << name << ": nothing may reach the chip";
        } else {
            EXPECT_FALSE(error) << name << ": " << error.value_or(BoardError{}).message;
            EXPECT_EQ(after, wanted) << name;
        }
    }
}

TEST(BoardSession, ALockedSettingGoesOnceEveryChannelIsOffAndOtherRegistersAlways) {
    std::unique_ptr<BoardSession> session = openSimulated(BoardTarget::simulated(1));
    ASSERT_TRUE(session);
    ASSERT_FALSE(session->switchChannels(CHIP, 0x03, true));
    // The LED registers and the switch state are no settings under the lock.
    EXPECT_FALSE(session->switchLeds(CHIP, 0x81, true));
    // Bit 7 of the mask 0x81 is expected in led2 as bit 3: 0x81 >> 4 = 0x08.
    EXPECT_EQ(session->simulator()->chipRegisters(CHIP).led2 & 0x08, 0x08);
    // The switch-off has to come before the write, since the lock lifts once no channel is on. The
    // 0x05 written next differs from the demo board's 0x07, so the read-back shows that it
    // arrived.
    ASSERT_FALSE(session->switchChannels(CHIP, 0x0F, false));
    EXPECT_FALSE(session->writeRegister(CHIP, CURRENT_LIMITS, 0x05));
    EXPECT_EQ(session->simulator()->chipRegisters(CHIP).config1, 0x05);
}

TEST(BoardSession, ASenseSampleIsDecodedInTheUnitOfTheStreamsSource) {
    std::unique_ptr<BoardSession> session = openSimulated(BoardTarget::simulated(1));
    ASSERT_TRUE(session);
    ASSERT_FALSE(session->switchChannels(CHIP, 0x01, true));
    const SenseSource* current = findSenseSourceByName("current");
    ASSERT_NE(current, nullptr);
    ASSERT_FALSE(session->startSense(*current));
    BoardError error;
    const std::optional<SenseSample> sample = session->readSense(error);
    ASSERT_TRUE(sample) << error.message;
    EXPECT_EQ(sample->sourceCode, current->code);
    for (const uint8_t chip : {uint8_t{0x02}, uint8_t{0x05}}) {
        for (int channel = 1; channel <= 4; ++channel) {
            // rawOf is indexed from 0 while value() counts channels from 1.
            const uint8_t raw = sample->rawOf(chip)[static_cast<size_t>(channel - 1)];
            EXPECT_EQ(sample->value(chip, channel), convertRawADCValue(raw, current->code))
                << "chip " << int(chip) << " channel " << channel;
        }
    }
    // Without this a sample of all zeros would pass the loop above, which compares two forms of
    // the same reading.
    EXPECT_GT(sample->value(CHIP, 1), 0.5f) << "channel 1 of the demo board draws current once on";
    // The supply is decoded as a voltage even though the stream's source is current.
    EXPECT_EQ(sample->supplyVolts, convertRawADCValue(sample->supplyRaw, SENSE_CODE_VOLTAGE));
    EXPECT_FALSE(session->stopSense());
    EXPECT_FALSE(session->simulator()->isSensing());
}

TEST(BoardSession, APowerOnResetAWatcherReadIsKeptForTheNextQuery) {
    std::unique_ptr<BoardSession> session = openSimulated(BoardTarget::simulated(1));
    ASSERT_TRUE(session);
    constexpr uint8_t POWER_ON_RESET = 0x40;
    BoardError error;
    // The simulated chip drops its power-on reset once read, so after the watcher's read the
    // session has to hold the flag itself. The order of the three reads is the test: the watcher
    // sees 0x40, the next ordinary query still gets 0x40, and the one after gets 0.
    const auto watched = session->readFaults(CHIP, error, BoardSession::FaultReader::Watcher);
    ASSERT_TRUE(watched) << error.message;
    EXPECT_EQ(watched->globalFault & POWER_ON_RESET, POWER_ON_RESET);
    const auto asked = session->readFaults(CHIP, error);
    ASSERT_TRUE(asked) << error.message;
    EXPECT_EQ(asked->globalFault & POWER_ON_RESET, POWER_ON_RESET) << "the watcher read it first";
    const auto again = session->readFaults(CHIP, error);
    ASSERT_TRUE(again) << error.message;
    EXPECT_EQ(again->globalFault & POWER_ON_RESET, 0) << "told once, then gone as on the chip";
}

}  // namespace
