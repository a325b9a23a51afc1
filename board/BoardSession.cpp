/*
 * Carries out board operations one at a time over a BoardController and hands back either the
 * result or a BoardError. A read sends its command through board.request, together with a
 * description of the expected answer, and decodes the bytes that return. Switching channels or
 * LEDs and changing a setting first read the chip's configuration, work out the new register value
 * from it, and then write through the controller. The constructor starts the controller, but
 * open() must succeed before the bridge can be used. Between calls the session remembers who it
 * writes as, the running sense source and the fault flags a watcher has consumed.
 */
#include "board/BoardSession.h"

#include "config/ConfigurationFile.h"
#include "link/CommandSet.h"
#include "model/SettingNames.h"
#include "model/SwitchState.h"
#include "sim/BridgeSimulator.h"

namespace krvctl {

namespace {

BoardControllerOptions sessionOptions(std::shared_ptr<HidBackend> backend) {
    BoardControllerOptions options;
    options.backend = std::move(backend);
    // Diagnostics stay as the program has set them.
    options.verbose = HSSCommunicationManager::getVerboseMode();
    return options;
}

}  // namespace

BoardSession::BoardSession(std::shared_ptr<HidBackend> backend,
                           std::vector<std::shared_ptr<BridgeSimulator>> simulators, WriteOrigin origin)
    : sims(std::move(simulators)), board(sessionOptions(std::move(backend))), writer(origin) {
    board.open();
}

BoardSession::~BoardSession() { board.shutdown(); }

std::optional<OpenError> BoardSession::open(const BoardTarget& target) {
    if (board.openLink()) return std::nullopt;
    // The error is taken from the same communication manager that just tried to open, as it knows
    // whether permission was denied.
    return openFailure(target, *board.designFields().commManager);
}

bool BoardSession::isOpen() const { return board.isConnected(); }

// Replaces the given error when the bridge has gone, so a caller sees NotConnected instead of a
// refusal or a missing answer. Call it only after an exchange has failed; it does not test for
// success.
BoardError BoardSession::failure(BoardError error) {
    if (!board.openBridgeStillPresent()) return {"the bridge was unplugged", BoardError::Kind::NotConnected};
    return error;
}

std::optional<BoardError> BoardSession::written(const WriteOutcome& outcome, const char* refusedText) {
    // The refusal is looked at first because a write stopped by the rules is also unsent; testing
    // sent first would lose the reason. It bypasses failure(), as nothing went to the bridge.
    if (outcome.refusal) return BoardError{*outcome.refusal, BoardError::Kind::Refused};
    if (!outcome.sent) return failure({refusedText, BoardError::Kind::Refused});
    return std::nullopt;
}

std::optional<VardenRegisters> BoardSession::readConfiguration(uint8_t chip, BoardError& error) {
    const HSSCommand command = commands::readConfig(chip);
    const auto bytes = board.request(&command, commands::configRead(chip), error);
    if (!bytes) {
        error = failure(error);
        return std::nullopt;
    }
    const auto block = responses::configBlock(std::span<const uint8_t>(*bytes));
    // Bytes did arrive but too few to decode, so this is reported as NoAnswer without asking
    // whether the bridge is still present.
    if (!block) {
        error = {"short configuration answer", BoardError::Kind::NoAnswer};
        return std::nullopt;
    }
    VardenConfiguration image(chip);
    image.updateFromBuffer(block->data());
    return image.snapshot();
}

namespace {

// The global fault byte's flags that the chip clears as they are read.
constexpr uint8_t READ_TO_CLEAR_GLOBAL_FAULTS = 0x40;   // power-on reset

}  // namespace

std::optional<VardenRegisters> BoardSession::readFaults(uint8_t chip, BoardError& error, FaultReader reader) {
    const HSSCommand command = commands::readFault(chip);
    const auto bytes = board.request(&command, commands::faultRead(chip), error);
    if (!bytes) {
        error = failure(error);
        return std::nullopt;
    }
    const auto block = responses::faultBlock(std::span<const uint8_t>(*bytes));
    if (!block) {
        error = {"short fault answer", BoardError::Kind::NoAnswer};
        return std::nullopt;
    }
    VardenConfiguration image(chip);
    image.setFaultStatus(block->data());
    VardenRegisters faults = image.snapshot();
    // The first access for a chip creates its entry as zero. Failed and short reads have returned
    // by now, so they leave a kept flag alone.
    uint8_t& kept = unreportedGlobalFaults[chip];
    if (reader == FaultReader::Watcher) {
        // A watcher that reads 0x41 stores 0x40 here and still gets 0x41 itself. If the next query
        // reads 0x01 from the chip, it returns 0x41 and clears the store, so the reset is shown to
        // one query only. Other fault bits are not kept, since the chip does not clear them on
        // reading.
        kept |= static_cast<uint8_t>(faults.globalFault & READ_TO_CLEAR_GLOBAL_FAULTS);
    } else {
        faults.globalFault |= kept;
        kept = 0;
    }
    return faults;
}

std::optional<uint8_t> BoardSession::readRegister(uint8_t chip, uint8_t reg, BoardError& error) {
    const HSSCommand command = commands::readRegister(chip, reg);
    const auto bytes = board.request(&command, commands::registerRead(chip), error);
    if (!bytes) {
        error = failure(error);
        return std::nullopt;
    }
    const std::optional<uint8_t> value = responses::rawReadValue(std::span<const uint8_t>(*bytes));
    if (!value) error = {"short answer", BoardError::Kind::NoAnswer};
    return value;
}

std::optional<BoardError> BoardSession::switchChannels(uint8_t chip, uint8_t mask, bool on, uint8_t* switchedTo) {
    BoardError error;
    const std::optional<VardenRegisters> now = readConfiguration(chip, error);
    if (!now) return error;
    const uint8_t enable = switchedState(now->enable, mask, on);
    // Set before the write is tried, so it holds the intended state even when the write is then
    // refused. It stays untouched if the read failed.
    if (switchedTo) *switchedTo = enable;
    return written(board.switchChannels(chip, enable, writer), "the bridge refused the command");
}

std::optional<BoardError> BoardSession::switchLeds(uint8_t chip, uint8_t mask, bool on) {
    BoardError error;
    const std::optional<VardenRegisters> now = readConfiguration(chip, error);
    if (!now) return error;
    // The mask is split over two registers, low half to led1 and high half to led2. A mask of 0x21
    // gives 0x01 and 0x02, that is LED 1 and LED 6.
    const uint8_t led1 = switchedState(now->led1, static_cast<uint8_t>(mask & 0x0F), on);
    const uint8_t led2 = switchedState(now->led2, static_cast<uint8_t>(mask >> 4), on);
    return written(board.switchLeds(chip, led1, led2, writer), "the bridge refused the command");
}

std::optional<BoardError> BoardSession::writeRegister(uint8_t chip, uint8_t reg, uint8_t value) {
    // The lock is judged on what the chip holds now, not on an older image.
    BoardError error;
    if (!readConfiguration(chip, error)) return error;
    return written(board.writeRegister(chip, reg, value, writer), "the bridge refused the command");
}

std::optional<BoardError> BoardSession::changeSetting(uint8_t chip, const SettingField& field, int value) {
    BoardError error;
    const std::optional<VardenRegisters> now = readConfiguration(chip, error);
    if (!now) return error;
    // An address the register table lacks gives null, so this test must come before info is used
    // to pick the field.
    const RegisterInfo* info = findRegister(field.registerAddress);
    if (!info) return BoardError{"no such register", BoardError::Kind::Refused};
    // info->field is a pointer to member that selects this register's byte from the fresh
    // snapshot; applySetting then places the value in it.
    const uint8_t newValue = applySetting(field, (*now).*info->field, value);
    return written(board.writeRegister(chip, field.registerAddress, newValue, writer),
                   "the bridge refused the command");
}

std::optional<BoardError> BoardSession::writeImage(const VardenConfiguration& image) {
    // The image is sent as given, with no read beforehand, so its values replace whatever the chip
    // holds.
    if (!board.writeImage(image, writer)) return failure({"the bridge refused register writes", BoardError::Kind::Refused});
    return std::nullopt;
}

std::optional<BoardError> BoardSession::enterDfu() {
    return written(board.enterDfu(writer), "the bridge refused the command");
}

std::optional<BoardError> BoardSession::saveConfiguration(const std::string& path) {
    BoardError error;
    // The images take what the chips hold now.
    for (const uint8_t chip : {BoardController::UNIT_1_ADDR, BoardController::UNIT_2_ADDR})
        if (!readConfiguration(chip, error)) return error;
    if (const std::optional<std::string> problem = board.saveConfiguration(path))
        return BoardError{path + ": " + *problem, BoardError::Kind::File};
    return std::nullopt;
}

std::optional<BoardError> BoardSession::loadConfiguration(const std::string& path) {
    BoardError error;
    for (const uint8_t chip : {BoardController::UNIT_1_ADDR, BoardController::UNIT_2_ADDR})
        if (!readConfiguration(chip, error)) return error;
    using Outcome = BoardController::LoadReport::Outcome;
    const BoardController::LoadReport report = board.loadConfiguration(path);
    switch (report.outcome) {
    case Outcome::Loaded:
        return std::nullopt;
    case Outcome::OpenError:
        return BoardError{path + ": " + report.error, BoardError::Kind::File};
    case Outcome::WrongFormat:
        return BoardError{path + ": " + std::string(WRONG_FORMAT_TEXT), BoardError::Kind::File};
    case Outcome::ParseError:
        return BoardError{path + ": " + std::string(PARSE_ERROR_TEXT) + " (" + report.error + ")", BoardError::Kind::File};
    case Outcome::ChannelsEnabled:
        return BoardError{std::string(CHANNELS_ENABLED_TEXT), BoardError::Kind::Refused};
    // Leaves the switch for failure(), because this is the outcome an unplugged bridge can
    // explain. The others concern the file or the channel lock and are returned as they are.
    case Outcome::NotWritten:
        break;
    }
    return failure({"the bridge refused register writes; the chips may not hold " + path, BoardError::Kind::Refused});
}

std::optional<BoardError> BoardSession::startSense(const SenseSource& source) {
    if (!board.sendSenseMode(source.code, true))
        return failure({"the bridge refused the command", BoardError::Kind::Refused});
    // Remembered only once the start was sent, so after a failed start stopSense does not try to
    // stop this source.
    senseSource = source.code;
    return std::nullopt;
}

std::optional<BoardError> BoardSession::stopSense() {
    if (!senseSource) return std::nullopt;
    const uint8_t source = *senseSource;
    // Forgotten before the stop is sent, so a failed stop is reported once and a second call
    // returns without error. The copy is needed because the stop command names the source too.
    senseSource.reset();
    if (!board.sendSenseMode(source, false))
        return failure({"the bridge refused the command", BoardError::Kind::Refused});
    return std::nullopt;
}

std::optional<SenseSample> BoardSession::readSense(BoardError& error) {
    // No command is passed, unlike the other reads: startSense has already set the stream going,
    // and this only waits for a sample.
    const auto bytes = board.request(nullptr, commands::senseRead(), error);
    if (!bytes) {
        error = failure(error);
        return std::nullopt;
    }
    // decodeSense takes a receive transaction, so the finished answer is wrapped in one and marked
    // complete by hand.
    sHSSReceiveTransaction answer;
    answer.recData = *bytes;
    answer.complete = true;
    std::optional<SenseSample> sample = board.decodeSense(answer);
    if (!sample) error = {"short sense answer", BoardError::Kind::NoAnswer};
    return sample;
}

}  // namespace krvctl
