#include "board/BoardController.h"

#include <ctime>
#include <utility>

#include "link/BridgeMessages.h"
#include "link/CommandSet.h"
#include "link/DeviceNotifier.h"
#include "link/RegisterConsole.h"
#include "model/RegisterMap.h"
#include "model/SenseData.h"
#include "model/SettingLocks.h"
#include "model/TextFormat.h"

namespace {

const std::string CONNECTED_MESSAGE = "High-side switch device found and connected.";
const std::string DISCONNECTED_MESSAGE = "High-side switch device disconnected.";

// The wall clock as the operator's log shows it.
std::tm localNow() {
    const std::time_t seconds = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &seconds);
#else
    localtime_r(&seconds, &local);
#endif
    return local;
}

}  // namespace

BoardController::BoardController(BoardControllerOptions options) : options(std::move(options)), records(makeFaultRecords()) {}

BoardController::~BoardController() {
    shutdown();
    // Last, because it waits for the receive work that may still be polling.
    commManager.reset();
}

void BoardController::addListener(std::shared_ptr<BoardListener> listener) {
    if (!listener) return;
    std::lock_guard lock(listenersMutex);
    listeners.push_back(std::move(listener));
}

void BoardController::removeListener(const std::shared_ptr<BoardListener>& listener) {
    std::lock_guard lock(listenersMutex);
    std::erase(listeners, listener);
}

std::vector<std::shared_ptr<BoardListener>> BoardController::currentListeners() const {
    // Called without the lock held: a listener may hand over to a thread
    // that is itself about to add or remove one.
    std::lock_guard lock(listenersMutex);
    return listeners;
}

void BoardController::open() {
    if (commManager || isShuttingDown) return;
    // The stand-in for the design's hidden notification window: whatever
    // thread the source reports on, the news only goes into the queue.
    if (options.notifier)
        options.notifier->startNamingNodes(
            [this](bool arrived, const std::string& node) { connQueue.push(arrived ? 1 : 0, node); });

    commManager = std::make_unique<HSSCommunicationManager>(options.backend);
    HSSCommunicationManager::setVerboseMode(options.verbose);
    if (options.trace) commManager->attachTrace(options.trace);

    vardenConfig1 = std::make_unique<VardenConfiguration>(UNIT_1_ADDR);
    vardenConfig2 = std::make_unique<VardenConfiguration>(UNIT_2_ADDR);

    recHandler = commManager->add_hssReceiveBufferDelegate(
        [this](sHSSReceiveTransaction& trans) { bufferReceiveEventHandler(trans); });
}

void BoardController::startWorkers() {
    if (!commManager || isShuttingDown || connThread.joinable()) return;
    connThread = std::thread(&BoardController::connectionThreadFunction, this);
    senseThread = std::thread(&BoardController::senseReadFunctionThread, this);
    faultThread = std::thread(&BoardController::faultReadFunctionThread, this);
}

void BoardController::shutdown() {
    {
        // Set under the sleepers' lock, so no worker can miss it between its
        // check and its wait.
        std::lock_guard lock(shutdownMutex);
        if (shutDown) return;
        shutDown = true;
        isShuttingDown = true;
    }
    shutdownSignal.notify_all();

    if (options.notifier && commManager) options.notifier->stop();
    // The fault poller is joined too: it wakes at once, and a thread we
    // started must not outlive the board it reads.
    for (std::thread* worker : {&connThread, &senseThread, &faultThread}) {
        if (worker->joinable()) worker->join();
    }
    // Waits for answers still being dispatched; none is dispatched after.
    if (commManager && recHandler != 0) {
        commManager->remove_hssReceiveBufferDelegate(recHandler);
        recHandler = 0;
    }
}

bool BoardController::sleepOrShutdown(std::chrono::milliseconds period) {
    std::unique_lock lock(shutdownMutex);
    return shutdownSignal.wait_for(lock, period, [this] { return isShuttingDown.load(); });
}

void BoardController::selectChip(uint8_t chip) {
    curSelectedDevice = chip == UNIT_1_ADDR ? UNIT_1_ADDR : UNIT_2_ADDR;
}

VardenConfiguration& BoardController::getCurrentVardenConfig() {
    return image(curSelectedDevice);
}

VardenConfiguration& BoardController::image(uint8_t chip) {
    return chip == UNIT_1_ADDR ? *vardenConfig1 : *vardenConfig2;
}

bool BoardController::isConnected() const {
    return commManager && commManager->isHidDeviceConnected();
}

bool BoardController::requestConfiguration(uint8_t chip) {
    if (!commManager) return false;
    commands::send(*commManager, commands::readConfig(chip));
    return commManager->getPacketData(commands::configRead(chip));
}

namespace {

// The console frames a READ and a WRITE alike; the opcode tells them apart.
bool isChipWrite(const std::vector<uint8_t>& bytes) {
    constexpr size_t OPCODE = 5;
    return bytes.size() > OPCODE && bytes[OPCODE] == HSS_CMD_WRITE_REGISTER;
}

}  // namespace

std::string_view writeOriginName(WriteOrigin origin) {
    switch (origin) {
    case WriteOrigin::CommandCenter: return "Command Center";
    case WriteOrigin::DeviceSettings: return "Device Settings";
    case WriteOrigin::Console: return "Console Writer";
    case WriteOrigin::RegisterMap: return "Register Map";
    case WriteOrigin::ConfigurationFile: return "configuration file";
    case WriteOrigin::Menu: return "menu";
    case WriteOrigin::Krvctl: return "krvctl";
    case WriteOrigin::Python: return "Python";
    case WriteOrigin::Agent: return "agent";
    }
    return "unknown";
}

bool channelLockApplies(WriteOrigin origin) {
    switch (origin) {
    case WriteOrigin::RegisterMap:
    case WriteOrigin::Krvctl:
    case WriteOrigin::Python:
    case WriteOrigin::Agent:
        return true;
    case WriteOrigin::CommandCenter:
    case WriteOrigin::DeviceSettings:
    case WriteOrigin::Console:
    case WriteOrigin::ConfigurationFile:
    case WriteOrigin::Menu:
        break;
    }
    return false;
}

bool BoardController::sendWrite(WriteOrigin origin, std::span<const uint8_t> bytes) {
    if (!commManager) return false;
    const bool sent = commManager->sendPacketData(bytes.data(), static_cast<uint8_t>(bytes.size()));
    const std::string command = commands::describeCommand(bytes);
    for (const auto& listener : currentListeners()) listener->commandWritten(origin, command, sent);
    return sent;
}

bool BoardController::sendWrite(WriteOrigin origin, const HSSCommand& command) {
    return sendWrite(origin, std::span<const uint8_t>(command.getBufferData(), command.getCommandSize()));
}

WriteOutcome BoardController::switchChannels(uint8_t chip, uint8_t mask, WriteOrigin origin) {
    WriteOutcome outcome{sendWrite(origin, commands::setEnable(chip, mask)), std::nullopt};
    if (!vardenConfig1) return outcome;
    image(chip).setEnable(mask);
    announceImageChanged(chip);
    logMessage("Switch enable configuration changed to: 0b{0} ", {toBinary8(mask)});
    return outcome;
}

WriteOutcome BoardController::switchLeds(uint8_t chip, uint8_t led1to4, uint8_t led5to8, WriteOrigin origin) {
    WriteOutcome outcome{sendWrite(origin, commands::setLed(chip, led1to4, led5to8)), std::nullopt};
    if (!vardenConfig1) return outcome;
    image(chip).setLED1(led1to4);
    image(chip).setLED2(led5to8);
    announceImageChanged(chip);
    logMessage("Switch enable configuration changed to: 0b{0} {1} ", {toBinary8(led1to4), toBinary8(led5to8)});
    return outcome;
}

uint8_t BoardController::editRegister(uint8_t reg, const std::function<uint8_t(uint8_t)>& edit) {
    VardenConfiguration& selected = getCurrentVardenConfig();
    const RegisterInfo* info = findRegister(reg);
    if (!info) return 0;
    const uint8_t newValue = selected.modify([&](VardenRegisters& registers) {
        uint8_t& value = registers.*(info->field);
        value = edit(value);
        return value;
    });
    sendWrite(WriteOrigin::DeviceSettings, commands::writeRegister(selected.getDeviceAddress(), reg, newValue));
    announceImageChanged(selected.getDeviceAddress());
    return newValue;
}

std::optional<std::string> BoardController::writeRefusal(uint8_t chip, uint8_t reg, uint8_t value,
                                                          WriteOrigin origin) const {
    if (!channelLockApplies(origin) || !vardenConfig1) return std::nullopt;
    const RegisterInfo* info = findRegister(reg);
    if (!info) return std::nullopt;
    const VardenRegisters now = (chip == UNIT_1_ADDR ? *vardenConfig1 : *vardenConfig2).snapshot();
    return lockedChangeRefusal(reg, now.*info->field, value, now.enable);
}

WriteOutcome BoardController::writeRegister(uint8_t chip, uint8_t reg, uint8_t value, WriteOrigin origin) {
    if (std::optional<std::string> refusal = writeRefusal(chip, reg, value, origin))
        return {false, std::move(refusal)};
    return {sendWrite(origin, commands::writeRegister(chip, reg, value)), std::nullopt};
}

bool BoardController::writeBothImages(bool& firstWritten, bool& secondWritten) {
    firstWritten = vardenConfig1 && writeImage(*vardenConfig1);
    secondWritten = vardenConfig2 && writeImage(*vardenConfig2);
    return firstWritten && secondWritten;
}

bool BoardController::writeImage(const VardenConfiguration& image, WriteOrigin origin) {
    if (!commManager) return false;
    bool allAccepted = true;
    for (const HSSCommand& command : commands::writeWholeImage(image)) {
        // Every command is sent even after a refusal: a link that comes back
        // mid-way still gets the rest, and the switch state always goes last.
        const bool accepted = sendWrite(origin, command);
        allAccepted = allAccepted && accepted;
    }
    return allAccepted;
}

bool BoardController::runConsoleLine(const std::string& line,
                                     const std::function<void(const std::string&)>& print) {
    if (!commManager || !vardenConfig1) return false;
    const uint8_t chip = getCurrentVardenConfig().getDeviceAddress();
    for (const ConsoleAction& action : runConsoleCommand(line, chip)) {
        switch (action.kind) {
        case ConsoleAction::Kind::Send:
            // Like every command, fire and forget: the echo follows either way.
            // Only a WRITE changes the chip; a READ is no news for the log.
            if (isChipWrite(action.bytes))
                sendWrite(WriteOrigin::Console, action.bytes);
            else
                commManager->sendPacketData(action.bytes.data(), static_cast<uint8_t>(action.bytes.size()));
            break;
        case ConsoleAction::Kind::Print:
            print(action.text);
            break;
        case ConsoleAction::Kind::StartRegisterRead:
            commManager->getPacketData(commands::registerRead(chip));
            break;
        }
    }
    return true;
}

// Uses only the link, so the poller may call it from its own thread.
void BoardController::performFaultRead(uint8_t chip) {
    if (!commManager) return;
    commands::send(*commManager, commands::readFault(chip));
    commManager->getPacketData(commands::faultRead(chip));
}

bool BoardController::sendSenseMode(uint8_t sourceCode, bool on) {
    if (on) senseSourceCode = sourceCode;
    return commManager && commands::send(*commManager, commands::setSense(sourceCode, on));
}

std::optional<SenseSample> BoardController::decodeSense(const sHSSReceiveTransaction& answer) const {
    // Without the ready flag the buffer holds no readings, only zeros.
    if (!answer.complete) return std::nullopt;
    const std::optional<responses::SenseReadings> readings = responses::senseReadings(answer);
    if (!readings) return std::nullopt;
    SenseSample sample;
    sample.sourceCode = senseSourceCode;
    sample.raw = readings->raw;
    for (size_t chip = 0; chip < sample.raw.size(); ++chip)
        for (size_t channel = 0; channel < 4; ++channel)
            sample.values[chip][channel] = convertRawADCValue(sample.raw[chip][channel], sample.sourceCode);
    sample.supplyRaw = readings->supplyRaw;
    sample.supplyVolts = convertRawADCValue(readings->supplyRaw, SENSE_CODE_VOLTAGE);
    sample.time = SenseSample::Clock::now();
    sample.generation = answer.requestTag;
    return sample;
}

void BoardController::stopSensePolling() {
    isCurrentSenseEnabled = false;
    ++senseGeneration;
}

std::optional<uint8_t> BoardController::registerValueOf(const sHSSReceiveTransaction& answer) {
    return answer.complete ? responses::rawReadValue(answer) : std::nullopt;
}

std::string BoardController::registerReadLine(uint8_t value) { return rawReadResultLine(value); }

WriteOutcome BoardController::enterDfu(WriteOrigin origin) {
    return {sendWrite(origin, commands::enterDfu()), std::nullopt};
}

namespace {

// A script may wait a little longer than the window's pollers: more attempts
// with a short pause, so a busy bridge still answers within a fraction of a second.
constexpr uint8_t REQUEST_RETRIES = 100;
constexpr uint32_t REQUEST_RETRY_DELAY_MS = 2;
// The transaction always finishes (ready or not) well within this.
constexpr std::chrono::seconds ANSWER_TIMEOUT{10};
// Blocking requests carry tags from here up, apart from the sense
// generations the poller tags its reads with.
constexpr uint32_t FIRST_REQUEST_TAG = 0x80000000u;

}  // namespace

bool BoardController::openLink() { return commManager && commManager->openDevice(); }

bool BoardController::openBridgeStillPresent() {
    const std::optional<BridgeInfo> open = connectedBridge();
    if (!open) return false;
    for (const BridgeInfo& bridge : listBridges())
        if (bridge.path == open->path) return true;
    return false;
}

std::optional<std::vector<uint8_t>> BoardController::request(const HSSCommand* command,
                                                             sHSSReceiveTransaction transaction, BoardError& error) {
    std::lock_guard one(requestMutex);
    if (!commManager) {
        error = {"the board is not open", BoardError::Kind::NotConnected};
        return std::nullopt;
    }
    if (command && !commands::send(*commManager, *command)) {
        error = {"the bridge refused the command", BoardError::Kind::Refused};
        return std::nullopt;
    }
    transaction.retries = REQUEST_RETRIES;
    transaction.retryDelayMS = REQUEST_RETRY_DELAY_MS;
    std::unique_lock lock(answerMutex);
    awaitedAnswer.reset();
    awaitedTag = FIRST_REQUEST_TAG | (nextRequestTag++ & ~FIRST_REQUEST_TAG);
    transaction.requestTag = awaitedTag;
    lock.unlock();
    if (!commManager->getPacketData(std::move(transaction))) {
        lock.lock();
        awaitedTag = 0;
        error = {"the bridge refused the read request", BoardError::Kind::Refused};
        return std::nullopt;
    }
    lock.lock();
    const bool arrived = answered.wait_for(lock, ANSWER_TIMEOUT, [&] { return awaitedAnswer.has_value(); });
    awaitedTag = 0;
    if (!arrived) {
        error = {"no answer from the bridge", BoardError::Kind::NoAnswer};
        return std::nullopt;
    }
    if (!awaitedAnswer->complete) {
        error = {"the bridge did not answer (its report never became ready)", BoardError::Kind::NoAnswer};
        return std::nullopt;
    }
    return awaitedAnswer->recData;
}

BoardController::DesignFields BoardController::designFields() {
    return {curSelectedDevice, connQueue,         manualUpdateEnabled, isCurrentSenseEnabled, senseGeneration,
            dispatchedAnswers, commManager,       vardenConfig1,       vardenConfig2};
}

std::string BoardController::configurationText() const {
    return writeConfigurationText(vardenConfig1->snapshot(), vardenConfig2->snapshot());
}

std::optional<std::string> BoardController::saveConfiguration(const std::string& path) const {
    if (!vardenConfig1) return std::string("the board is not open");
    return saveConfigurationFile(path, configurationText());
}

bool BoardController::channelsEnabled() const {
    return vardenConfig1 && ::channelsEnabled(vardenConfig1->snapshot(), vardenConfig2->snapshot());
}

BoardController::LoadReport BoardController::loadConfiguration(const std::string& path) {
    using Outcome = LoadReport::Outcome;
    if (!vardenConfig1) return {Outcome::OpenError, "the board is not open"};
    const ReadResult file = readConfigurationFile(path);
    if (!file.contents) return {Outcome::OpenError, file.error};

    // The channel check and the parse work on one snapshot of the images as
    // they are now: an answer that arrived meanwhile may have switched a
    // channel on, and registers the file leaves out keep their newest values.
    const LoadResult result =
        prepareConfigurationLoad(*file.contents, vardenConfig1->snapshot(), vardenConfig2->snapshot());
    switch (result.outcome) {
    case LoadOutcome::ChannelsEnabled:
        return {Outcome::ChannelsEnabled, {}};
    case LoadOutcome::WrongFormat:
        return {Outcome::WrongFormat, {}};
    case LoadOutcome::ParseError:
        return {Outcome::ParseError, result.detail};
    case LoadOutcome::Loaded:
        break;
    }

    // Only the registers come from the file; fault bytes a fault read stored
    // in the meantime stay as they are.
    const auto takeRegisters = [](VardenConfiguration& target, const VardenRegisters& loaded) {
        target.modify([&](VardenRegisters& fields) {
            for (const RegisterInfo& info : REGISTER_MAP) fields.*info.field = loaded.*info.field;
        });
    };
    takeRegisters(*vardenConfig1, result.first);
    takeRegisters(*vardenConfig2, result.second);

    // Both chips are always written, even when the first one's writes were refused.
    bool firstWritten = false;
    bool secondWritten = false;
    const bool written = writeBothImages(firstWritten, secondWritten);
    announceImageChanged(UNIT_1_ADDR);
    announceImageChanged(UNIT_2_ADDR);
    return {written ? Outcome::Loaded : Outcome::NotWritten, {}};
}

HSSFault BoardController::faultRecord(int catalogueIndex) const {
    std::lock_guard lock(faultsMutex);
    return records.at(static_cast<size_t>(catalogueIndex < 0 ? 0 : catalogueIndex));
}

HSSFault BoardController::faultRecord(std::string_view field) const {
    return faultRecord(catalogueIndexOf(field));
}

std::array<HSSFault, FAULT_COUNT> BoardController::faultRecords() const {
    std::lock_guard lock(faultsMutex);
    return records;
}

void BoardController::resetFaultRecord(int catalogueIndex) {
    std::lock_guard lock(faultsMutex);
    if (catalogueIndex >= 0 && static_cast<size_t>(catalogueIndex) < records.size())
        records[static_cast<size_t>(catalogueIndex)].resetFaultState();
}

void BoardController::resetAllFaultRecords() {
    std::lock_guard lock(faultsMutex);
    for (HSSFault& record : records) record.resetFaultState();
}

std::vector<BridgeInfo> BoardController::listBridges() {
    return commManager ? commManager->listBridges() : std::vector<BridgeInfo>{};
}

std::optional<BridgeInfo> BoardController::connectedBridge() const {
    return commManager ? commManager->connectedBridge() : std::nullopt;
}

BridgePreference BoardController::preferredBridge() const {
    std::lock_guard lock(bridgePreferenceMutex);
    return bridgePreference;
}

void BoardController::setPreferredBridge(const BridgePreference& preference) {
    std::lock_guard lock(bridgePreferenceMutex);
    bridgePreference = preference;
}

void BoardController::chooseBridge(const BridgeInfo& bridge) {
    setPreferredBridge({bridge.serialNumber, bridge.path});
    const std::optional<BridgeInfo> inUse = connectedBridge();
    if (inUse && inUse->path == bridge.path) return;
    // Through the connection thread, as a removal: the change of board shows
    // as a disconnect and a connect (the disconnected display opens the
    // chosen bridge, and the connection thread shows it), and sensing is
    // switched off rather than carried over to a board that never started it.
    connQueue.push(inUse ? 0 : 1);
}

void BoardController::attachTrace(std::shared_ptr<LinkTrace> trace) {
    if (commManager) commManager->attachTrace(std::move(trace));
}

std::shared_ptr<LinkTrace> BoardController::attachedTrace() const {
    return commManager ? commManager->attachedTrace() : nullptr;
}

void BoardController::logMessage(const std::string& format, const std::vector<std::string>& args) {
    logMessages({formatPlaceholders(format, args)});
}

void BoardController::logMessages(const std::vector<std::string>& messages) {
    const std::vector<std::string> lines = logLines(messages);
    for (const std::shared_ptr<BoardListener>& listener : currentListeners()) listener->logged(lines);
}

std::vector<std::string> BoardController::logLines(const std::vector<std::string>& messages) const {
    const std::tm now = localNow();
    std::vector<std::string> lines;
    lines.reserve(messages.size());
    for (const std::string& message : messages)
        lines.push_back(logLine(now.tm_hour, now.tm_min, now.tm_sec, curSelectedDevice, message));
    return lines;
}

void BoardController::connectionThreadFunction(BoardController* obj) {
    // The first open needs no notice, so a bridge plugged in before start is found.
    obj->connQueue.push(1);
    for (;;) {
        if (obj->sleepOrShutdown(obj->options.connectionPeriod)) return;
        if (const std::optional<ConnectionNotice> notice = obj->connQueue.tryTake()) {
            const uint8_t entry = notice->entry;
            const std::optional<BridgeInfo> closed = entry == 0 ? obj->commManager->connectedBridge() : std::nullopt;
            // Another bridge than the one in use left: the link and its display stay as they are.
            if (entry == 0 && !removalConcernsLink(notice->node, closed)) continue;
            if (entry == 0)
                obj->commManager->closeDevice();
            else
                obj->commManager->openDevice(obj->preferredBridge());
            obj->updateConnectionStatus();
            // The disconnected display's retry found another bridge: shown as
            // connected at the next cycle rather than left as "Disconnected".
            const std::optional<BridgeInfo> reopened = closed ? obj->commManager->connectedBridge() : std::nullopt;
            if (reopened && reopened->path != closed->path) obj->connQueue.push(1);
        }
        if (obj->isShuttingDown) return;
    }
}

void BoardController::setConnectionStepRunner(std::function<bool(const std::function<void()>&)> runner) {
    connectionStepRunner = std::move(runner);
}

void BoardController::updateConnectionStatus() {
    if (connectionStepRunner) {
        connectionStepRunner([this] { connectionStep(); });
        return;
    }
    connectionStep();
}

void BoardController::connectionStep() {
    if (isConnected()) {
        permissionHintShown = false;
        const std::vector<std::string> lines = logLines({CONNECTED_MESSAGE});
        for (const std::shared_ptr<BoardListener>& listener : currentListeners())
            listener->connectionChanged(true, lines);
        requestConfiguration(getCurrentVardenConfig().getDeviceAddress());
        return;
    }

    // Shown as disconnected first, even when the retry below finds another
    // bridge: the watcher shows that one as connected at its next cycle.
    for (const std::shared_ptr<BoardListener>& listener : currentListeners()) listener->connectionChanged(false, {});
    // Sensing ends with the link; the bridge starts with its stream off.
    stopSensePolling();
    if (commManager) commManager->openDevice(preferredBridge());
    std::vector<std::string> messages{DISCONNECTED_MESSAGE};
    if (!permissionHintShown && commManager && commManager->lastOpenDeniedPermission()) {
        permissionHintShown = true;
        messages.emplace_back(formatPlaceholders(BRIDGE_PERMISSION_HINT, {}));
    }
    logMessages(messages);
}

void BoardController::senseReadFunctionThread(BoardController* obj) {
    while (!obj->sleepOrShutdown(obj->options.sensePeriod)) {
        // Read before the flag: a switch-off clears the flag first and then
        // moves the generation on, so a read that still sees the flag set
        // carries the old generation and its answer is dropped.
        const uint32_t generation = obj->senseGeneration.load();
        // No command before the read: while its stream is on, the bridge
        // always holds the latest readings.
        if (obj->commManager->isHidDeviceConnected() && obj->isCurrentSenseEnabled &&
            obj->commManager->activeReceiveThreads() < MAX_READS_IN_FLIGHT) {
            sHSSReceiveTransaction read = commands::senseRead();
            read.requestTag = generation;
            obj->commManager->getPacketData(std::move(read));
        }
    }
}

void BoardController::faultReadFunctionThread(BoardController* obj) {
    while (!obj->sleepOrShutdown(obj->options.faultPeriod)) {
        if (obj->commManager->isHidDeviceConnected() && !obj->manualUpdateEnabled &&
            obj->commManager->activeReceiveThreads() < MAX_READS_IN_FLIGHT) {
            obj->performFaultRead(obj->curSelectedDevice == UNIT_1_ADDR ? UNIT_1_ADDR : UNIT_2_ADDR);
        }
    }
}

void BoardController::bufferReceiveEventHandler(sHSSReceiveTransaction& trans) {
    ++dispatchedAnswers;
    if (trans.recData.empty()) return;
    // A board shutting down takes no more answers.
    if (isShuttingDown) return;

    switch (trans.reportID) {
    case HSS_RAWREAD_ID: {
        // The console tells a missing answer from a value.
        const std::optional<uint8_t> value = registerValueOf(trans);
        for (const std::shared_ptr<BoardListener>& listener : currentListeners())
            listener->registerAnswered(trans.addr, value);
        break;
    }
    case HSS_FAULT_ID: {
        // Stale bytes of a read that never became ready are no fault state.
        if (!trans.complete) break;
        VardenConfiguration* target = trans.addr == UNIT_1_ADDR   ? vardenConfig1.get()
                                      : trans.addr == UNIT_2_ADDR ? vardenConfig2.get()
                                                                  : nullptr;
        const std::optional<std::array<uint8_t, 10>> block = responses::faultBlock(trans);
        if (target == nullptr || !block) break;
        target->setFaultStatus(block->data());
        applyFaultAnswer(trans.addr);
        break;
    }
    case HSS_SENSE_ID:
        if (const std::optional<SenseSample> sample = decodeSense(trans)) {
            for (const std::shared_ptr<BoardListener>& listener : currentListeners()) listener->senseSampled(*sample);
        }
        break;
    case HSS_CONFIG_ID: {
        if (!trans.complete) break;
        const std::optional<std::array<uint8_t, 18>> block = responses::configBlock(trans);
        if (!block) break;
        image(trans.addr).updateFromBuffer(block->data());
        const uint8_t chip = trans.addr == UNIT_1_ADDR ? UNIT_1_ADDR : UNIT_2_ADDR;
        const VardenRegisters registers = image(chip).snapshot();
        for (const std::shared_ptr<BoardListener>& listener : currentListeners())
            listener->configurationRead(chip, registers);
        break;
    }
    default:
        break;
    }
    // A blocking request's answer, dispatched like any other first, so that
    // what it returns is already in the images.
    if (trans.requestTag >= FIRST_REQUEST_TAG) {
        std::lock_guard lock(answerMutex);
        if (trans.requestTag == awaitedTag) {
            awaitedAnswer = trans;
            answered.notify_all();
        }
    }
    // The buffer goes with the transaction once the link's receive work ends it.
}

void BoardController::applyFaultAnswer(uint8_t chip) {
    // The records follow the selected chip only. They take the image as it
    // is now, not the answer's own bytes: answers of two reads in flight may
    // arrive in the other order, and the older one would count false edges.
    std::vector<FaultChange> changes;
    {
        std::lock_guard lock(faultsMutex);
        if (chip != curSelectedDevice) return;
        changes = applyFaultBlock(image(chip).snapshot(), records, std::chrono::system_clock::now());
    }
    logFaultEdges(changes);
    for (const std::shared_ptr<BoardListener>& listener : currentListeners()) listener->faultsRead(chip, changes);
}

void BoardController::announceImageChanged(uint8_t chip) {
    for (const std::shared_ptr<BoardListener>& listener : currentListeners()) listener->imageChanged(chip);
}

std::vector<FaultChange> BoardController::applyFaults(const VardenRegisters& block) {
    std::vector<FaultChange> changes;
    {
        std::lock_guard lock(faultsMutex);
        changes = applyFaultBlock(block, records, std::chrono::system_clock::now());
    }
    logFaultEdges(changes);
    return changes;
}

void BoardController::logFaultEdges(const std::vector<FaultChange>& changes) {
    for (const FaultChange& change : changes) {
        const FaultSource& source = FAULT_SOURCES[static_cast<size_t>(change.sourceIndex)];
        if (change.edge == FaultEdge::Rose) logMessage(std::string(source.detectionMessage));
        if (change.edge == FaultEdge::Fell) logMessage(std::string(source.recoveryMessage));
    }
}
