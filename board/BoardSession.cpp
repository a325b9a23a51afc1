#include "board/BoardSession.h"

#include "link/BridgeMessages.h"
#include "link/CommandSet.h"
#include "sim/BridgeSimulator.h"

namespace krvctl {

namespace {

// A script may wait a little longer than the window's pollers: more attempts
// with a short pause, so a busy bridge still answers within a fraction of a second.
constexpr uint8_t REQUEST_RETRIES = 100;
constexpr uint32_t REQUEST_RETRY_DELAY_MS = 2;
// The transaction always finishes (ready or not) well within this.
constexpr std::chrono::seconds ANSWER_TIMEOUT{10};

}  // namespace

namespace {

BoardControllerOptions sessionOptions(std::shared_ptr<HidBackend> backend) {
    BoardControllerOptions options;
    options.backend = std::move(backend);
    // Diagnostics stay as the program has set them.
    options.verbose = HSSCommunicationManager::getVerboseMode();
    return options;
}

}  // namespace

BoardSession::BoardSession(std::shared_ptr<HidBackend> backend, std::shared_ptr<BridgeSimulator> simulator)
    : hidBackend(std::move(backend)), sim(std::move(simulator)), board(sessionOptions(hidBackend)) {
    board.open();
    manager = board.commManager.get();
    subscription = manager->add_hssReceiveBufferDelegate([this](sHSSReceiveTransaction& trans) {
        std::lock_guard lock(mutex);
        // One request at a time, and each waits until its transaction has
        // finished, so an answer always belongs to the request waiting.
        if (waitingFor == 0) return;
        answer = trans;
        answered.notify_all();
    });
}

BoardSession::~BoardSession() {
    manager->remove_hssReceiveBufferDelegate(subscription);
    manager->waitForReceiveThreads();
    manager->closeDevice();
}

std::optional<BoardError> BoardSession::open() {
    if (manager->openDevice()) return std::nullopt;
    if (manager->lastOpenDeniedPermission())
        return BoardError{std::string(BRIDGE_PERMISSION_HINT), BoardError::Kind::NotConnected};
    return BoardError{"no bridge found", BoardError::Kind::NotConnected};
}

BoardError BoardSession::failure(std::string message, BoardError::Kind kind) {
    const std::optional<BridgeInfo> open = manager->connectedBridge();
    bool present = false;
    if (open) {
        for (const BridgeInfo& bridge : manager->listBridges()) present = present || bridge.path == open->path;
    }
    if (!present) return {"the bridge was unplugged", BoardError::Kind::NotConnected};
    return {std::move(message), kind};
}

bool BoardSession::isOpen() const { return manager->isHidDeviceConnected(); }

std::optional<BoardError> BoardSession::send(const HSSCommand& command) {
    if (!commands::send(*manager, command)) return failure("the bridge refused the command", BoardError::Kind::Refused);
    return std::nullopt;
}

std::optional<BoardError> BoardSession::sendBytes(const std::vector<uint8_t>& bytes) {
    if (bytes.size() > UINT8_MAX) return BoardError{"the bridge refused the command"};
    if (!manager->sendPacketData(bytes.data(), static_cast<uint8_t>(bytes.size())))
        return failure("the bridge refused the command", BoardError::Kind::Refused);
    return std::nullopt;
}

std::optional<BoardError> BoardSession::writeImage(const VardenConfiguration& image) {
    if (!board.writeImage(image)) return BoardError{"the bridge refused register writes"};
    return std::nullopt;
}

std::optional<std::vector<uint8_t>> BoardSession::request(const HSSCommand* command,
                                                          sHSSReceiveTransaction transaction, BoardError& error) {
    if (command) {
        if (auto refused = send(*command)) {
            error = *refused;
            return std::nullopt;
        }
    }
    transaction.retries = REQUEST_RETRIES;
    transaction.retryDelayMS = REQUEST_RETRY_DELAY_MS;
    std::unique_lock lock(mutex);
    answer.reset();
    waitingFor = nextSequence++;
    lock.unlock();
    if (!manager->getPacketData(std::move(transaction))) {
        lock.lock();
        waitingFor = 0;
        lock.unlock();
        error = failure("the bridge refused the read request", BoardError::Kind::Refused);
        return std::nullopt;
    }
    lock.lock();
    const bool arrived = answered.wait_for(lock, ANSWER_TIMEOUT, [&] { return answer.has_value(); });
    waitingFor = 0;
    if (!arrived) {
        lock.unlock();
        error = failure("no answer from the bridge", BoardError::Kind::NoAnswer);
        return std::nullopt;
    }
    if (!answer->complete) {
        lock.unlock();
        error = failure("the bridge did not answer (its report never became ready)", BoardError::Kind::NoAnswer);
        return std::nullopt;
    }
    return answer->recData;
}

std::optional<VardenRegisters> BoardSession::readConfiguration(uint8_t chip, BoardError& error) {
    const HSSCommand command = commands::readConfig(chip);
    const auto bytes = request(&command, commands::configRead(chip), error);
    if (!bytes) return std::nullopt;
    sHSSReceiveTransaction trans;
    trans.recData = *bytes;
    const auto block = responses::configBlock(trans);
    if (!block) {
        error = {"short configuration answer", BoardError::Kind::NoAnswer};
        return std::nullopt;
    }
    VardenConfiguration image(chip);
    image.updateFromBuffer(block->data());
    return image.snapshot();
}

std::optional<VardenRegisters> BoardSession::readFaults(uint8_t chip, BoardError& error) {
    const HSSCommand command = commands::readFault(chip);
    const auto bytes = request(&command, commands::faultRead(chip), error);
    if (!bytes) return std::nullopt;
    sHSSReceiveTransaction trans;
    trans.recData = *bytes;
    const auto block = responses::faultBlock(trans);
    if (!block) {
        error = {"short fault answer", BoardError::Kind::NoAnswer};
        return std::nullopt;
    }
    VardenConfiguration image(chip);
    image.setFaultStatus(block->data());
    return image.snapshot();
}

std::optional<std::vector<float>> BoardSession::readSense(uint8_t chip, const SenseSource& source,
                                                         const std::vector<int>& channels, BoardError& error) {
    const auto bytes = request(nullptr, commands::senseRead(), error);
    if (!bytes) return std::nullopt;
    sHSSReceiveTransaction trans;
    trans.recData = *bytes;
    std::vector<float> values;
    for (const int channel : channels) {
        const auto raw = responses::senseReading(trans, chip, channel);
        values.push_back(raw ? convertRawADCValue(*raw, source.code) : 0.0f);
    }
    return values;
}

}  // namespace krvctl
