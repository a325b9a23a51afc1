// The board core on the simulated bridge, with no window: what the
// connection watcher, the pollers and the dispatcher announce, the fault
// records and their log lines, a configuration load, and a shutdown while
// answers are still on their way.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "board/BoardController.h"
#include "config/ConfigurationFile.h"
#include "link/CommandSet.h"
#include "link/sim/SimulatedHidBackend.h"
#include "model/SenseData.h"
#include "sim/BridgeSimulator.h"

namespace {

using namespace std::chrono_literals;

// This address is 2, and the tests below spell it out in their expected text, as in "configuration
// 2" and "[ADDR 2]". Selecting another chip in start() means changing those strings too.
constexpr uint8_t CHIP_1 = BoardController::UNIT_1_ADDR;
constexpr uint8_t CHIP_2 = BoardController::UNIT_2_ADDR;

// Everything the board announced, in order, and a way to wait for more.
class Recorder final : public BoardListener {
public:
    // The new state is recorded before its log lines, so positions in events show the order of
    // arrival. Each add() takes the mutex by itself, so an event from another thread may land
    // between two of these lines.
    void connectionChanged(bool connected, const std::vector<std::string>& lines) override {
        add(connected ? "connected" : "disconnected");
        for (const std::string& line : lines) add("log " + line);
    }
    void configurationRead(uint8_t chip, const VardenRegisters&) override {
        add("configuration " + std::to_string(chip));
    }
    // An answer is recorded even when it brings no changes, so the size of faultAnswers counts
    // completed polls. Both vectors are filled under one lock, so a waiter never sees an answer
    // without its changes.
    void faultsRead(uint8_t chip, const std::vector<FaultChange>& changes) override {
        std::lock_guard lock(mutex);
        faultAnswers.push_back(chip);
        for (const FaultChange& change : changes) faultChanges.push_back(change);
        changed.notify_all();
    }
    void senseSampled(const SenseSample& sample) override {
        std::lock_guard lock(mutex);
        senseTags.push_back(sample.generation);
        changed.notify_all();
    }
    void logged(const std::vector<std::string>& lines) override {
        for (const std::string& line : lines) add("log " + line);
    }

    // The condition runs with the mutex held, so it must read the vectors directly: calling
    // count(), eventCount() or waitForEvent() from it would lock the same mutex twice. It is
    // evaluated again when the recorder is notified and at the timeout, so a condition about the
    // board or the simulator relies on further events to be noticed.
    bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 20s) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, timeout, condition);
    }
    // Waits for an event whose text ends with suffix; its position, or -1.
    long waitForEvent(const std::string& suffix, size_t from = 0) {
        // Stays -1 when the time runs out, so check the result before casting it to size_t for a
        // later search. Each wake scans again from the given position, and an event recorded
        // earlier is found at once.
        long found = -1;
        waitFor([&] {
            for (size_t i = from; i < events.size(); ++i) {
                // Matching the end skips prefixes such as "log [ADDR 2] ", but it also means that
                // "connected" matches "disconnected".
                if (events[i].ends_with(suffix)) {
                    found = static_cast<long>(i);
                    return true;
                }
            }
            return false;
        });
        return found;
    }
    size_t count(const std::string& suffix) {
        std::lock_guard lock(mutex);
        return static_cast<size_t>(
            std::count_if(events.begin(), events.end(), [&](const std::string& e) { return e.ends_with(suffix); }));
    }
    // The total grows with whatever the listener hears, so two equal readings mean nothing arrived
    // in between. The fault changes are left out because they only come along with a counted fault
    // answer.
    size_t eventCount() {
        std::lock_guard lock(mutex);
        return events.size() + faultAnswers.size() + senseTags.size();
    }

    // Guards all the vectors below. It is public because tests that read a vector outside
    // waitFor() have to lock it themselves.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> events;
    std::vector<uint8_t> faultAnswers;
    std::vector<FaultChange> faultChanges;
    std::vector<uint32_t> senseTags;

private:
    void add(std::string event) {
        std::lock_guard lock(mutex);
        events.push_back(std::move(event));
        changed.notify_all();
    }
};

// Builds a board on a simulator that each test can alter before or after start(). The periods are
// tens of milliseconds, so several polls fit into a short test.
class BoardControllerTest : public ::testing::Test {
protected:
    std::shared_ptr<BridgeSimulator> simulator = std::make_shared<BridgeSimulator>();
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::shared_ptr<BoardListener> extraListener;   // heard from the start, beside the recorder
    // Declared last and therefore destroyed first, while the fixture still holds the simulator and
    // the listeners.
    std::unique_ptr<BoardController> board;

    void start(std::chrono::milliseconds faultPeriod = 50ms) {
        BoardControllerOptions options;
        options.backend = std::make_shared<SimulatedHidBackend>(simulator);
        options.notifier = std::make_shared<SimulatedDeviceNotifier>(simulator);
        options.connectionPeriod = 20ms;
        options.sensePeriod = 30ms;
        options.faultPeriod = faultPeriod;
        options.verbose = false;
        board = std::make_unique<BoardController>(std::move(options));
        // Listeners are added and the chip is selected before the workers start. Otherwise the
        // first connection could go unheard, or the first configuration read could be for another
        // chip than the tests wait for.
        board->addListener(recorder);
        board->addListener(extraListener);
        board->open();
        board->selectChip(CHIP_1);
        board->startWorkers();
    }

    void startConnected(std::chrono::milliseconds faultPeriod = 50ms) {
        start(faultPeriod);
        // The configuration read comes after the connection and its log lines, so waiting for it
        // covers all three.
        ASSERT_GE(recorder->waitForEvent("configuration 2"), 0);
    }

    // Counts of a fault source's rises and falls seen so far.
    std::pair<int, int> edgesOf(std::string_view indicator) {
        // Takes the recorder's mutex below, so it must not be called from within a waitFor()
        // condition.
        const int source = findFaultSourceByIndicator(indicator);
        std::lock_guard lock(recorder->mutex);
        int rose = 0;
        int fell = 0;
        for (const FaultChange& change : recorder->faultChanges) {
            if (change.sourceIndex != source) continue;
            // Each comparison adds 0 or 1, and a change with FaultEdge::None adds to neither
            // count.
            rose += change.edge == FaultEdge::Rose;
            fell += change.edge == FaultEdge::Fell;
        }
        return {rose, fell};
    }
};

TEST_F(BoardControllerTest, WatcherConnectsReadsTheSelectedChipAndFollowsUnplugAndReplug) {
    simulator->setChipRegister(CHIP_1, 0x21, 0x5A);
    startConnected();

    // Shown first, then logged, then read: the order the window depends on.
    const long shown = recorder->waitForEvent("connected");
    const long logged = recorder->waitForEvent("[ADDR 2] High-side switch device found and connected.");
    const long read = recorder->waitForEvent("configuration 2");
    EXPECT_LT(shown, logged);
    EXPECT_LT(logged, read);
    EXPECT_EQ(board->image(CHIP_1).getConfig1(), 0x5A);
    EXPECT_TRUE(board->isConnected());

    // Started only so that the disconnection has a running poll to end.
    board->startSensePolling();
    simulator->unplug();
    const long gone = recorder->waitForEvent("disconnected");
    ASSERT_GE(gone, 0);
    EXPECT_GE(recorder->waitForEvent("[ADDR 2] High-side switch device disconnected.", static_cast<size_t>(gone)), 0);
    EXPECT_FALSE(board->isConnected());
    EXPECT_FALSE(board->sensePolling()) << "sensing ends with the link";

    // Changed while unplugged: finding 0x33 instead of the earlier 0x5A proves that replugging
    // read the chip again and did not keep the old image.
    simulator->setChipRegister(CHIP_1, 0x21, 0x33);
    simulator->plug();
    // The search starts one past the unplug event because "disconnected" also ends with
    // "connected" and would match at once.
    const long back = recorder->waitForEvent("connected", static_cast<size_t>(gone) + 1);
    ASSERT_GE(back, 0);
    // Searching from the reconnection keeps the configuration read at startup from satisfying this
    // check.
    EXPECT_GE(recorder->waitForEvent("configuration 2", static_cast<size_t>(back)), 0);
    EXPECT_EQ(board->image(CHIP_1).getConfig1(), 0x33);
}

TEST_F(BoardControllerTest, FaultEdgesOfTheSelectedChipAreCountedAndLoggedOnce) {
    startConnected();
    // Bits count from 0 and channels from 1: bit 1 appears as "(ch2)" and in the record
    // "ilim2Fault".
    simulator->setFaultBit(CHIP_1, FaultByte::IlimFault, 1, true);
    ASSERT_GE(recorder->waitForEvent("[ADDR 2] Current limit fault detected (ch2)"), 0);
    EXPECT_EQ(board->faultRecord("ilim2Fault").getFaultCount(), 1u);
    EXPECT_TRUE(board->faultRecord("ilim2Fault").isFaulted());

    // Polls go on while it stays: no new edge, no new line.
    ASSERT_TRUE(recorder->waitFor([&] { return recorder->faultAnswers.size() >= 6; }));
    EXPECT_EQ(edgesOf("ilimFaultBoxCh2"), std::make_pair(1, 0));

    simulator->setFaultBit(CHIP_1, FaultByte::IlimFault, 1, false);
    ASSERT_GE(recorder->waitForEvent("[ADDR 2] Current limit fault recovered (ch2)"), 0);
    // The edge reaches the listeners right after its line.
    const int ilim2 = findFaultSourceByIndicator("ilimFaultBoxCh2");
    // Two real edges are the rise and the fall. The condition walks the vector itself, since
    // edgesOf() would lock the mutex that waitFor() already holds.
    EXPECT_TRUE(recorder->waitFor([&] {
        return std::count_if(recorder->faultChanges.begin(), recorder->faultChanges.end(),
                             [&](const FaultChange& change) {
                                 return change.sourceIndex == ilim2 && change.edge != FaultEdge::None;
                             }) >= 2;
    }));
    EXPECT_EQ(edgesOf("ilimFaultBoxCh2"), std::make_pair(1, 1));
    EXPECT_FALSE(board->faultRecord("ilim2Fault").isFaulted());
    EXPECT_EQ(recorder->count("Current limit fault detected (ch2)"), 1u);

    // The other chip's fault reaches its image only: the records follow the selected chip.
    simulator->setFaultBit(CHIP_2, FaultByte::IlimFault, 2, true);
    board->performFaultRead(CHIP_2);
    // Bit 2, channel 3, is mask 0x04 in the image.
    ASSERT_TRUE(recorder->waitFor([&] { return (board->image(CHIP_2).getCurrentLimitStatus() & 0x04) != 0; }));
    // The image may change before the handler of that answer has finished. Once the receive
    // threads are done, a wrongly written log line or count would be there for the checks below to
    // find.
    board->designFields().commManager->waitForReceiveThreads();
    EXPECT_EQ(recorder->count("Current limit fault detected (ch3)"), 0u);
    EXPECT_EQ(board->faultRecord("ilim3Fault").getFaultCount(), 0u);
}

TEST_F(BoardControllerTest, ManualFaultUpdateStopsThePollerAndResetsClearTheRecords) {
    startConnected();
    simulator->setFaultBit(CHIP_1, FaultByte::ThermalFault, 0, true);
    // Waiting for the line makes sure a record has counted something before the reset is tested.
    ASSERT_GE(recorder->waitForEvent("detected (ch1)"), 0);

    board->setManualFaultUpdate(true);
    // Reads already under way are let finish first, so the count taken next is a steady baseline.
    board->designFields().commManager->waitForReceiveThreads();
    const int readsBefore = simulator->featureReadCount(HSS_FAULT_ID);
    // Long enough for several poller cycles; counted by the board's own sleeps.
    for (int cycle = 0; cycle < 6; ++cycle) board->sleepOrShutdown(50ms);
    // A cycle that looked at the flag just before it was set may still read once.
    EXPECT_LE(simulator->featureReadCount(HSS_FAULT_ID), readsBefore + 1);

    // The simulated fault is still set here. Manual mode keeps the poller from reading it again
    // while the loop below expects every count to be zero.
    board->resetAllFaultRecords();
    for (const HSSFault& record : board->faultRecords()) EXPECT_EQ(record.getFaultCount(), 0u);
}

TEST_F(BoardControllerTest, SenseAnswersCarryTheirGenerationAndStopWithPolling) {
    startConnected();
    board->sendSenseMode(SENSE_CODE_CURRENT, true);
    board->startSensePolling();
    ASSERT_TRUE(recorder->waitFor([&] { return recorder->senseTags.size() >= 2; }));
    uint32_t tag = 0;
    {
        // Answers keep arriving on other threads while polling runs, so the last tag is copied
        // under the lock.
        std::lock_guard lock(recorder->mutex);
        tag = recorder->senseTags.back();
    }
    EXPECT_TRUE(board->isSenseAnswerCurrent(tag));

    board->stopSensePolling();
    EXPECT_FALSE(board->isSenseAnswerCurrent(tag)) << "an answer asked for before the stop no longer counts";
    board->designFields().commManager->waitForReceiveThreads();
    const int reads = simulator->featureReadCount(HSS_SENSE_ID);
    for (int cycle = 0; cycle < 5; ++cycle) board->sleepOrShutdown(30ms);
    board->designFields().commManager->waitForReceiveThreads();
    // A cycle that looked at the flag just before it was cleared may still read once.
    EXPECT_LE(simulator->featureReadCount(HSS_SENSE_ID), reads + 1) << "no reads once polling is off";
}

class BoardConfigurationFileTest : public BoardControllerTest {
protected:
    // The test's name gives each test a directory of its own. GoogleTest builds the fixture while
    // its test is already current, so the name is available in this initializer.
    std::filesystem::path directory =
        std::filesystem::temp_directory_path() /
        ("board-config-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
         ::testing::UnitTest::GetInstance()->current_test_info()->name());

    void SetUp() override { std::filesystem::create_directories(directory); }
    void TearDown() override {
        // Ends the board and its workers before the directory is removed. The fixture's members
        // would otherwise outlive TearDown().
        board.reset();
        std::filesystem::remove_all(directory);
    }
    std::string write(const std::string& name, const std::string& text) {
        const std::filesystem::path path = directory / name;
        // Binary mode keeps the "\r\n" line ends as given on every platform. The temporary stream
        // closes at the end of the statement, so the file is complete when its path is returned.
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }
    // Register writes the board received (the fault poller's reads go on beside).
    size_t registerWrites() {
        size_t writes = 0;
        for (const ReceivedCommand& command : simulator->receivedCommands())
            writes += command.opCode == HSS_CMD_WRITE_REGISTER;
        return writes;
    }
    // Registers of both images, address and fault bytes left out.
    std::pair<std::vector<uint8_t>, std::vector<uint8_t>> registers() {
        std::pair<std::vector<uint8_t>, std::vector<uint8_t>> both;
        // Values are gathered in the order of REGISTER_MAP, so two results are equal only if each
        // mapped register is equal on both chips.
        for (const RegisterInfo& info : REGISTER_MAP) {
            both.first.push_back(board->image(CHIP_1).snapshot().*info.field);
            both.second.push_back(board->image(CHIP_2).snapshot().*info.field);
        }
        return both;
    }
};

TEST_F(BoardConfigurationFileTest, LoadIsAllOrNothingAndSaveWritesWhatLoadReads) {
    startConnected();
    // Everything starts at zero, and each chip gets values in different registers, so a mix-up of
    // the two sections would show.
    VardenRegisters first{};
    VardenRegisters second{};
    first.config1 = 0x11;
    first.led1 = 0x03;
    second.config5 = 0x0C;
    second.faultMask = 0x81;
    const std::string good = writeConfigurationText(first, second);

    // A file whose last line of the second chip's section is no value changes nothing at all.
    const std::string broken = good + "36,seven\r\n";
    const auto before = registers();
    // From here on registerWrites() counts only what the loads send, so the zero checks below
    // cover all the refused loads together.
    simulator->clearReceivedCommands();
    const BoardController::LoadReport refused = board->loadConfiguration(write("broken.txt", broken));
    EXPECT_EQ(refused.outcome, BoardController::LoadReport::Outcome::ParseError);
    EXPECT_FALSE(refused.error.empty()) << "says where";
    EXPECT_EQ(registers(), before);
    EXPECT_EQ(registerWrites(), 0u);

    const BoardController::LoadReport missing = board->loadConfiguration((directory / "none.txt").string());
    EXPECT_EQ(missing.outcome, BoardController::LoadReport::Outcome::OpenError);
    EXPECT_FALSE(missing.error.empty());

    // With a channel on, the load is refused whatever the file says.
    board->image(CHIP_2).setEnable(0x01);
    // The same text loads successfully further down, so the enabled channel is the only reason for
    // this refusal. It is on the second chip while the first is selected, which shows that either
    // chip can block a load.
    EXPECT_EQ(board->loadConfiguration(write("good.txt", good)).outcome,
              BoardController::LoadReport::Outcome::ChannelsEnabled);
    EXPECT_EQ(registerWrites(), 0u);
    board->image(CHIP_2).setEnable(0x00);

    EXPECT_EQ(board->loadConfiguration(write("good.txt", good)).outcome, BoardController::LoadReport::Outcome::Loaded);
    EXPECT_EQ(board->image(CHIP_1).getConfig1(), 0x11);
    EXPECT_EQ(board->image(CHIP_2).getFaultMask(), 0x81);
    // The chips hold it too.
    EXPECT_EQ(simulator->chipRegisters(CHIP_1).config1, 0x11);
    EXPECT_EQ(simulator->chipRegisters(CHIP_2).config5, 0x0C);

    const std::string saved = (directory / "saved.txt").string();
    ASSERT_EQ(board->saveConfiguration(saved), std::nullopt);
    std::ifstream in(saved, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, board->configurationText());
    EXPECT_EQ(text, writeConfigurationText(board->image(CHIP_1).snapshot(), board->image(CHIP_2).snapshot()));
}

TEST_F(BoardControllerTest, ShutdownWithAnswersInFlightEndsEverythingAndAnnouncesNothingAfter) {
    startConnected(20ms);
    // Answers take several polls to become ready, so reads are in flight.
    simulator->setNotReadyPolls(3);
    board->sendSenseMode(SENSE_CODE_CURRENT, true);
    board->startSensePolling();
    ASSERT_TRUE(recorder->waitFor([&] { return board->designFields().commManager->activeReceiveThreads() > 0; }));

    board->shutdown();
    EXPECT_TRUE(board->shuttingDown());
    // Both baselines are taken once shutdown() has returned, and the remaining receive threads are
    // then waited for. An answer they still delivered would raise one of the numbers.
    const int dispatched = board->designFields().dispatchedAnswers.load();
    const size_t heard = recorder->eventCount();
    board->designFields().commManager->waitForReceiveThreads();
    EXPECT_EQ(board->designFields().dispatchedAnswers.load(), dispatched) << "no answer dispatched after shutdown";
    EXPECT_EQ(recorder->eventCount(), heard);
    // A second shutdown and the destructor return at once.
    board->shutdown();
    board.reset();
}

// A listener that holds the answer's thread until released: a shutdown
// while it waits must still end, once the listener lets go.
TEST_F(BoardControllerTest, ShutdownWaitsForAListenerThatIsStillShowingAnAnswer) {
    // Blocks the thread that delivers the configuration. The wait has no timeout, so the test must
    // set release before the board can finish; waiting gives up the mutex, which lets the test see
    // holding and set release.
    struct Holding final : BoardListener {
        std::mutex mutex;
        std::condition_variable changed;
        bool holding = false;
        bool release = false;
        void configurationRead(uint8_t, const VardenRegisters&) override {
            std::unique_lock lock(mutex);
            holding = true;
            changed.notify_all();
            changed.wait(lock, [&] { return release; });
        }
    };
    auto holding = std::make_shared<Holding>();
    // Has to be set before start(), which is where the listener is handed to the board.
    extraListener = holding;
    start();
    {
        std::unique_lock lock(holding->mutex);
        ASSERT_TRUE(holding->changed.wait_for(lock, 20s, [&] { return holding->holding; }));
    }
    // Runs on its own thread because shutdown() may block until the listener returns, and this
    // thread has to stay free to release it. A shutdown that never ended would hang at the join
    // below.
    std::thread closer([&] { board->shutdown(); });
    {
        std::lock_guard lock(holding->mutex);
        holding->release = true;
    }
    holding->changed.notify_all();
    closer.join();
    EXPECT_TRUE(board->shuttingDown());
}

}  // namespace
