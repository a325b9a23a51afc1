/*
 * Exercises the HID link from opening the device to delivering finished receive transactions,
 * first on a scripted fake and then on the simulated board. A test sets the fake board's
 * behaviour, the manager opens it through the fake backend, and reads requested with getPacketData
 * run on receive threads that report through the receive event. The fake board is shared between
 * test and device, so its counters can still be checked after the manager has closed or destroyed
 * its handle. Tests wait for the event or for the receive threads to end before they look at
 * results. Verbose output is captured from stdout, and its exact text is part of what is checked.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "link/CommandSet.h"
#include "link/HSSCommunicationManager.h"
#include "link/sim/SimulatedHidBackend.h"
#include "sim/BridgeSimulator.h"

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

namespace {

// A ceiling for waits that normally end much sooner; only a run that is going wrong uses all of
// it.
constexpr auto TIMEOUT = 20s;
const std::string BRIDGE_ID = "HID\\VID_5A3C&PID_000D&REV_0100";

// A device whose behaviour the test sets: its declared length, which read
// first shows the ready flag, and whether transfers fail. It records what
// the link writes and how often it reads.
struct FakeBoard {
    // Receive threads call into the device while the test thread polls reads() and handles(), so
    // those two and the device methods take this lock.
    std::mutex mutex;
    std::optional<uint32_t> length = 64;
    int readyAtRead = 1;            // 1-based; 0 = never ready
    bool transfersFail = false;
    bool stringsFail = false;
    std::vector<Bytes> writes;
    // One entry for each getFeature call, failed ones included, so its size is the number of read
    // attempts.
    std::vector<uint8_t> reportIdsAsked;
    // Raised by the FakeDevice constructor and lowered by its destructor. A value of 0 therefore
    // proves the link has destroyed its handle, not merely stopped using it.
    int liveHandles = 0;

    int reads() {
        std::lock_guard lock(mutex);
        return static_cast<int>(reportIdsAsked.size());
    }
    int handles() {
        std::lock_guard lock(mutex);
        return liveHandles;
    }
};

class FakeDevice : public HidDevice {
public:
    // The parameter hides the member of the same name and is empty after the move, so the body has
    // to go through this->board.
    explicit FakeDevice(std::shared_ptr<FakeBoard> board) : board(std::move(board)) {
        std::lock_guard lock(this->board->mutex);
        ++this->board->liveHandles;
    }
    ~FakeDevice() override {
        std::lock_guard lock(board->mutex);
        --board->liveHandles;
    }
    std::optional<uint32_t> featureReportLength() override {
        std::lock_guard lock(board->mutex);
        return board->length;
    }
    bool setFeature(const uint8_t* data, size_t length) override {
        std::lock_guard lock(board->mutex);
        // A failed write leaves no trace in writes, which therefore holds just what reached the
        // board.
        if (board->transfersFail) return false;
        board->writes.emplace_back(data, data + length);
        return true;
    }
    // Byte 0 works in both directions: on entry it is the report ID being asked for, on return it
    // is the ready flag. A caller that polls again must put the ID back first, and reportIdsAsked
    // shows whether it did.
    bool getFeature(uint8_t* data, size_t length) override {
        std::lock_guard lock(board->mutex);
        board->reportIdsAsked.push_back(data[0]);
        if (board->transfersFail) return false;
        // Counted after the push above, so the first read is number 1, matching readyAtRead.
        const int read = static_cast<int>(board->reportIdsAsked.size());
        // Recognisable bytes, different on every read.
        for (size_t i = 1; i < length; ++i) data[i] = static_cast<uint8_t>(read * 16 + i);
        // Once the chosen read is reached, later reads stay ready too. With readyAtRead = 3, reads
        // 1 and 2 return 0 and read 3 returns 1.
        data[0] = (board->readyAtRead != 0 && read >= board->readyAtRead) ? 1 : 0;
        return true;
    }
    std::optional<std::string> serialNumberString() override { return text("0042"); }
    std::optional<std::string> manufacturerString() override { return text("Maker"); }
    std::optional<std::string> productString() override { return text("Bridge"); }
    std::string lastErrorText() override { return "Broken pipe"; }

private:
    std::optional<std::string> text(const char* value) {
        std::lock_guard lock(board->mutex);
        if (board->stringsFail) return std::nullopt;
        return value;
    }
    std::shared_ptr<FakeBoard> board;
};

class FakeBackend : public HidBackend {
public:
    // Returns the board so that a test can script it before or after the link opens it. Interfaces
    // are listed in the order they were added, which is what the discovery tests rely on.
    std::shared_ptr<FakeBoard> add(const std::string& path, std::vector<std::string> hardwareIds) {
        interfaces.push_back({path, std::move(hardwareIds)});
        return boards[path] = std::make_shared<FakeBoard>();
    }
    std::optional<std::vector<HidInterfaceInfo>> enumerate() override { return interfaces; }
    std::unique_ptr<HidDevice> open(const std::string& path) override {
        // Recorded before the permission check, so openedPaths counts attempts and not just
        // successful opens.
        openedPaths.push_back(path);
        if (denyPermission) return nullptr;
        return std::make_unique<FakeDevice>(boards.at(path));
    }
    std::string lastErrorText() override { return "Permission denied"; }
    bool lastOpenDeniedPermission() override { return denyPermission; }

    std::vector<HidInterfaceInfo> interfaces;
    std::map<std::string, std::shared_ptr<FakeBoard>> boards;
    std::vector<std::string> openedPaths;
    bool denyPermission = false;
};

// Collects finished transactions from the receive event.
class Receiver {
public:
    // The handler captures this, so a Receiver must not outlive its registration or the link;
    // tests declare it after the link so that it is destroyed first. Transactions are stored as
    // copies, because the handler is only handed a reference.
    explicit Receiver(HSSCommunicationManager& link) : link(link) {
        token = link.add_hssReceiveBufferDelegate([this](sHSSReceiveTransaction& trans) {
            std::lock_guard lock(mutex);
            received.push_back(trans);
            threads.push_back(std::this_thread::get_id());
            changed.notify_all();
        });
    }
    // Removal waits for a handler that is still running, so the mutex and vectors it uses are
    // alive until it has finished.
    ~Receiver() { link.remove_hssReceiveBufferDelegate(token); }

    // Returns false on timeout. The predicate looks at the stored count, so an event that arrived
    // before the call is not missed.
    bool waitFor(size_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, TIMEOUT, [&] { return received.size() >= count; });
    }
    // Hands out a copy made under the lock, so the caller can inspect it while more events arrive.
    std::vector<sHSSReceiveTransaction> all() {
        std::lock_guard lock(mutex);
        return received;
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<sHSSReceiveTransaction> received;
    // Filled in step with received: entry i is the thread that delivered transaction i.
    std::vector<std::thread::id> threads;

private:
    HSSCommunicationManager& link;
    int token = 0;
};

// Verbose output is process-wide: every test leaves it off.
class QuietLinkTest : public ::testing::Test {
protected:
    // Runs even when an ASSERT ends a test early, so a test that turned verbose mode on cannot
    // affect the next one.
    void TearDown() override { HSSCommunicationManager::setVerboseMode(false); }
};

class LinkTest : public QuietLinkTest {
protected:
    // Some tests call this again inside a loop to get a new board with zero counters for each
    // case. An existing link keeps its old backend, so it has to be reset as well.
    void SetUp() override {
        backend = std::make_shared<FakeBackend>();
        board = backend->add("fake:bridge", {BRIDGE_ID});
    }
    // Keeps a manager that the test has already created, together with its subscribers, and
    // creates one only when there is none.
    void openWithLength(std::optional<uint32_t> length) {
        board->length = length;
        if (!link) link = std::make_unique<HSSCommunicationManager>(backend);
        ASSERT_TRUE(link->openDevice());
    }
    // Starts from a configuration read, which brings report ID 0x3E and a 128-byte buffer. The
    // zero retry delay keeps tests that use up their attempts fast.
    sHSSReceiveTransaction transaction(uint8_t size, uint8_t retries = 15) {
        sHSSReceiveTransaction trans = commands::configRead(0x02);
        trans.receiveSize = size;
        trans.retries = retries;
        trans.retryDelayMS = 0;
        return trans;
    }

    std::shared_ptr<FakeBackend> backend;
    std::shared_ptr<FakeBoard> board;
    std::unique_ptr<HSSCommunicationManager> link;
};

class LinkDiscoveryTest : public QuietLinkTest {};
class SimulatedBoardLinkTest : public QuietLinkTest {};

}  // namespace

// --- Sending

TEST_F(LinkTest, CommandIsPaddedWithBEToTheFeatureLength) {
    openWithLength(64);
    ASSERT_TRUE(commands::send(*link, commands::writeRegister(0x02, 0x21, 0x05)));
    ASSERT_EQ(board->writes.size(), 1u);
    Bytes expected{0x3F, 0xEF, 0xBE, 0xFE, 0xCA, 0x07, 0x02, 0x21, 0x05};
    // The command takes 9 bytes, so resize appends 55 bytes of 0xBE and leaves the command itself
    // untouched.
    expected.resize(64, 0xBE);
    EXPECT_EQ(board->writes[0], expected);
}

TEST_F(LinkTest, CommandOfExactlyTheFeatureLengthGoesUnpaddedAndOneMoreIsRefused) {
    openWithLength(20);
    Bytes exact(20, 0x11);
    EXPECT_TRUE(link->sendPacketData(exact.data(), 20));
    // One byte over the capacity must be refused outright, not cut to fit: writes still holds a
    // single entry afterwards.
    Bytes tooLong(21, 0x22);
    EXPECT_FALSE(link->sendPacketData(tooLong.data(), 21));
    ASSERT_EQ(board->writes.size(), 1u);
    EXPECT_EQ(board->writes[0], exact);
}

// Covers both ways of being disconnected: a manager that was never opened and one that was closed
// again. A refused read must start no transaction, so the receiver hears nothing, not even a
// failure.
TEST_F(LinkTest, NothingIsSentOrReadWhileDisconnected) {
    link = std::make_unique<HSSCommunicationManager>(backend);
    Receiver receiver(*link);
    const HSSCommand command = commands::readConfig(0x02);
    EXPECT_FALSE(link->sendPacketData(command.getBufferData(), command.getCommandSize()));
    EXPECT_FALSE(link->getPacketData(transaction(20)));

    openWithLength(64);
    link->closeDevice();
    EXPECT_FALSE(link->isHidDeviceConnected());
    EXPECT_FALSE(link->sendPacketData(command.getBufferData(), command.getCommandSize()));
    EXPECT_FALSE(link->getPacketData(transaction(20)));
    link->waitForReceiveThreads();
    EXPECT_TRUE(board->writes.empty());
    EXPECT_EQ(board->reads(), 0);
    EXPECT_TRUE(receiver.all().empty());
}

TEST_F(LinkTest, FailedSendReportsFalseAndTheSystemText) {
    openWithLength(64);
    board->transfersFail = true;
    HSSCommunicationManager::setVerboseMode(true);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(commands::send(*link, commands::readFault(0x02)));
    // The text comes from the device's lastErrorText. Comparing the whole output also shows that a
    // failed send prints nothing else.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "LastError: Broken pipe\n");
}

// --- Receive transactions

TEST_F(LinkTest, ReadPollsUntilTheReadyFlagOrTheAttemptsRunOut) {
    struct Case {
        const char* name;
        int readyAtRead;
        // The total number of reads allowed, not extra reads after a first one: 5 gives up after
        // five, and 0 reads nothing but still delivers an incomplete transaction.
        uint8_t retries;
        int expectedReads;
        bool expectedComplete;
    } cases[] = {
        {"ready at once", 1, 15, 1, true},
        {"ready on the third read", 3, 15, 3, true},
        {"never ready", 0, 15, 15, false},
        {"ready too late", 6, 5, 5, false},
        {"no attempts", 1, 0, 0, false},
    };
    for (const Case& c : cases) {
        // The old link goes before SetUp replaces the backend, because openWithLength would
        // otherwise reuse it with the previous board.
        link.reset();
        SetUp();
        openWithLength(64);
        board->readyAtRead = c.readyAtRead;
        Receiver receiver(*link);
        ASSERT_TRUE(link->getPacketData(transaction(20, c.retries))) << c.name;
        ASSERT_TRUE(receiver.waitFor(1)) << c.name;
        // The event fires before its thread has ended. Waiting here lets the checks below read the
        // board's and the receiver's vectors without their locks.
        link->waitForReceiveThreads();

        EXPECT_EQ(board->reads(), c.expectedReads) << c.name;
        const std::vector<sHSSReceiveTransaction> received = receiver.all();
        ASSERT_EQ(received.size(), 1u) << c.name;
        const sHSSReceiveTransaction& trans = received[0];
        EXPECT_EQ(trans.complete, c.expectedComplete) << c.name;
        EXPECT_EQ(trans.reportID, 0x3E) << c.name;
        // The handler must run on a receive thread, not on the one that called getPacketData.
        EXPECT_NE(receiver.threads[0], std::this_thread::get_id()) << c.name;
        // Every read asks for the transaction's report, also after a not-ready answer.
        for (uint8_t asked : board->reportIdsAsked) EXPECT_EQ(asked, 0x3E) << c.name;

        // The ready flag on success; the report ID again after running out.
        EXPECT_EQ(trans.recData[0], c.expectedComplete ? 1 : 0x3E) << c.name;
        // receiveSize bytes of the last report read, nothing beyond.
        const uint8_t lastRead = static_cast<uint8_t>(c.expectedReads * 16);
        // Byte 19 is the last of the 20 requested. Ready on the third read gives 3 * 16 + 19 = 67;
        // after fifteen reads 240 + 19 = 259 wraps to 3, hence the cast. With no reads the buffer
        // keeps its zero.
        EXPECT_EQ(trans.recData[19], c.expectedReads == 0 ? 0 : uint8_t(lastRead + 19)) << c.name;
        EXPECT_EQ(trans.recData[20], 0) << c.name;
    }
}

// Each transaction breaks one rule: size 0, 65 bytes against a capacity of 64, 20 bytes into a
// buffer of 19, and 3 bytes into an empty buffer. Refusal must come before a thread starts, so
// neither a read nor an event may follow.
TEST_F(LinkTest, MalformedTransactionsAreRefusedBeforeAnyRead) {
    openWithLength(64);
    Receiver receiver(*link);
    sHSSReceiveTransaction zero = transaction(0);
    sHSSReceiveTransaction overCapacity = transaction(65);
    sHSSReceiveTransaction overBuffer = transaction(20);
    overBuffer.recData.resize(19);
    sHSSReceiveTransaction noBuffer = transaction(3);
    noBuffer.recData.clear();

    HSSCommunicationManager::setVerboseMode(true);
    testing::internal::CaptureStdout();
    for (const sHSSReceiveTransaction* trans : {&zero, &overCapacity, &overBuffer, &noBuffer})
        EXPECT_FALSE(link->getPacketData(*trans)) << "size " << int(trans->receiveSize);
    const std::string output = testing::internal::GetCapturedStdout();
    HSSCommunicationManager::setVerboseMode(false);
    EXPECT_NE(output.find("ERROR: Transaction size cannot be 0.\n"), std::string::npos);

    // The synchronous read refuses them the same way, leaving the buffer alone.
    zero.recData.assign(128, 0x77);
    EXPECT_FALSE(HSSCommunicationManager::performReceiveTransaction(*link, zero));
    EXPECT_EQ(zero.recData, Bytes(128, 0x77));
    EXPECT_FALSE(HSSCommunicationManager::performReceiveTransaction(*link, overCapacity));

    link->waitForReceiveThreads();
    EXPECT_EQ(board->reads(), 0);
    EXPECT_TRUE(receiver.all().empty());
}

TEST_F(LinkTest, FailedReadsAreRetriedAndEachIsReported) {
    openWithLength(64);
    board->transfersFail = true;
    sHSSReceiveTransaction trans = transaction(12, 3);
    trans.reportID = 0x3C;
    HSSCommunicationManager::setVerboseMode(true);
    testing::internal::CaptureStdout();
    // The synchronous form runs on the calling thread, so its output is complete once it returns
    // and no receiver is needed.
    EXPECT_FALSE(HSSCommunicationManager::performReceiveTransaction(*link, trans));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\n--- HSS Read 0 --- Report ID 0x3c Length 12 FAILED in 3 tries.!\n"
              "\n--- HSS Read 1 --- Report ID 0x3c Length 12 FAILED in 3 tries.!\n"
              "\n--- HSS Read 2 --- Report ID 0x3c Length 12 FAILED in 3 tries.!\n");
    // A failed transfer uses up an attempt just like a not-ready answer does.
    EXPECT_EQ(board->reads(), 3);
    // Nothing was ever read: the report ID and zeros.
    EXPECT_EQ(trans.recData[0], 0x3C);
    // Positions 1 to 11, the rest of the 12 bytes requested after the report ID.
    EXPECT_EQ(Bytes(trans.recData.begin() + 1, trans.recData.begin() + 12), Bytes(11, 0));
    EXPECT_FALSE(trans.complete);
}

TEST_F(LinkTest, CloseDuringATransactionStopsItsReads) {
    openWithLength(64);
    board->readyAtRead = 0;
    Receiver receiver(*link);
    // 255 attempts with 2 ms between them keep the transaction going for about half a second, long
    // enough to close the device in the middle of it.
    sHSSReceiveTransaction trans = transaction(20, 255);
    trans.retryDelayMS = 2;
    ASSERT_TRUE(link->getPacketData(trans));

    // Bounds the polling loop below, so a link that never reads fails the test instead of hanging
    // it.
    const auto deadline = std::chrono::steady_clock::now() + TIMEOUT;
    while (board->reads() < 3 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    link->closeDevice();
    // Taken after closeDevice has returned. An equal count at the end proves that no read slipped
    // in after the close, while reads during the close are allowed.
    const int readsAtClose = board->reads();
    EXPECT_EQ(board->handles(), 0);

    // Closing cuts the transaction short but does not swallow it: the subscriber still gets its
    // event, marked incomplete.
    ASSERT_TRUE(receiver.waitFor(1));
    link->waitForReceiveThreads();
    EXPECT_EQ(board->reads(), readsAtClose);
    EXPECT_FALSE(receiver.all()[0].complete);
    EXPECT_EQ(link->activeReceiveThreads(), 0);
}

// --- The receive event

TEST_F(LinkTest, EverySubscriberHearsEachTransactionUntilRemoved) {
    openWithLength(64);
    // Atomic because the handlers run on receive threads while the test thread reads the counters.
    std::atomic<int> first{0}, second{0};
    const int a = link->add_hssReceiveBufferDelegate([&](sHSSReceiveTransaction&) { ++first; });
    const int b = link->add_hssReceiveBufferDelegate([&](sHSSReceiveTransaction&) { ++second; });
    EXPECT_NE(a, b);

    ASSERT_TRUE(link->getPacketData(transaction(20)));
    // Without this wait the first subscriber could be removed before its event was delivered, and
    // its count would stay 0.
    link->waitForReceiveThreads();
    link->remove_hssReceiveBufferDelegate(a);
    ASSERT_TRUE(link->getPacketData(transaction(20)));
    link->waitForReceiveThreads();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);

    link->remove_hssReceiveBufferDelegate(b);
    sHSSReceiveTransaction trans = transaction(20);
    link->fireReceiveEvent(trans);   // no subscriber: nothing happens
    EXPECT_EQ(second, 2);
}

// Forces a removal to overlap a running handler. The handler signals that it has entered and
// waits, the remover announces itself and calls remove, and only then may the handler finish. The
// recorded order shows whether the removal waited.
TEST_F(LinkTest, RemovalWaitsForTheHandlerThatIsRunning) {
    openWithLength(64);
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> events;
    bool handlerEntered = false;
    bool removerStarted = false;
    auto record = [&](const char* event) {
        std::lock_guard lock(mutex);
        events.emplace_back(event);
    };
    const int token = link->add_hssReceiveBufferDelegate([&](sHSSReceiveTransaction&) {
        {
            // The lock must end with this block: record() takes the same mutex, which is not
            // recursive, so calling it with the lock held would deadlock.
            std::unique_lock lock(mutex);
            handlerEntered = true;
            changed.notify_all();
            changed.wait(lock, [&] { return removerStarted; });
        }
        // Gives a removal that does not wait the chance to return first.
        std::this_thread::sleep_for(50ms);
        record("handler done");
    });

    ASSERT_TRUE(link->getPacketData(transaction(20)));
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, TIMEOUT, [&] { return handlerEntered; }));
    }
    std::thread remover([&] {
        {
            // Released before the removal starts. The handler needs this mutex to wake from its
            // wait, so a removal that waits for the handler while holding it would never return.
            std::lock_guard lock(mutex);
            removerStarted = true;
            changed.notify_all();
        }
        link->remove_hssReceiveBufferDelegate(token);
        record("removed");
    });
    remover.join();
    link->waitForReceiveThreads();
    std::lock_guard lock(mutex);
    EXPECT_EQ(events, (std::vector<std::string>{"handler done", "removed"}));
}

// Five transactions that never become ready are still pending or running when the link is
// destroyed. Each must deliver its event first, because the handler refers to a local of this
// test.
TEST_F(LinkTest, DestructorWaitsForReceiveThreads) {
    openWithLength(64);
    board->readyAtRead = 0;
    std::atomic<int> events{0};
    link->add_hssReceiveBufferDelegate([&](sHSSReceiveTransaction&) { ++events; });
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(link->getPacketData(transaction(20, 20)));
    link.reset();
    EXPECT_EQ(events, 5);
    EXPECT_EQ(board->handles(), 0);
}

// --- Open and close

TEST_F(LinkTest, OpenTakesTheFeatureLengthAndRefusesUnusableOnes) {
    struct Case {
        const char* name;
        // An empty value stands for a device that declares no length. 20 is the smallest length
        // accepted, the size of the configuration answer, and 19 sits just below it.
        std::optional<uint32_t> length;
        bool opens;
        const char* message;
    } cases[] = {
        {"64 bytes", 64, true, nullptr},
        {"20 bytes, just enough", 20, true, nullptr},
        {"19 bytes, too short", 19, false,
         "Error: feature reports of 19 bytes are too short for the bridge's answers \n"},
        {"undeclared", std::nullopt, false, "Error: HidP_GetCaps failed \n"},
    };
    for (const Case& c : cases) {
        SetUp();
        board->length = c.length;
        HSSCommunicationManager manager(backend);
        HSSCommunicationManager::setVerboseMode(true);
        testing::internal::CaptureStdout();
        EXPECT_EQ(manager.openDevice(), c.opens) << c.name;
        const std::string output = testing::internal::GetCapturedStdout();
        HSSCommunicationManager::setVerboseMode(false);
        EXPECT_EQ(manager.isHidDeviceConnected(), c.opens) << c.name;
        // The capacity is taken only from a successful open; a refused handle is released.
        EXPECT_EQ(manager.getFeatureCapacity(), c.opens ? *c.length : 0u) << c.name;
        // The manager is still in scope, so a successful open shows one live handle here.
        EXPECT_EQ(board->handles(), c.opens ? 1 : 0) << c.name;
        if (c.message) {
            EXPECT_NE(output.find(c.message), std::string::npos) << c.name << "\n" << output;
        }
    }
}

TEST_F(LinkTest, VerboseOpenPrintsTheDiscoveryAndOnlyWhenVerbose) {
    link = std::make_unique<HSSCommunicationManager>(backend);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(link->openDevice());
    // The quiet open goes through the same discovery, so empty output shows that the printing
    // depends on verbose mode alone.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    HSSCommunicationManager::setVerboseMode(true);
    board->stringsFail = true;
    testing::internal::CaptureStdout();
    // Opening again without a close in between is allowed: the link replaces the handle and prints
    // the whole discovery once more.
    ASSERT_TRUE(link->openDevice());
    const std::string failedStrings = testing::internal::GetCapturedStdout();
    board->stringsFail = false;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(link->openDevice());
    const std::string output = testing::internal::GetCapturedStdout();

    const std::string head =
        "HidGuid = {4D1E55B2-F16F-11CF-88CB-001111000030}\n"
        "\n--- High side switch found ---\n\n"
        "DevicePath: fake:bridge\n"
        "WriteHandle: ";
    ASSERT_EQ(output.substr(0, head.size()), head);
    // The handle's value differs from run to run, so the comparison skips it: it looks for the end
    // of line after the head and keeps what follows.
    const std::string tail = output.substr(output.find('\n', head.size()) + 1);
    EXPECT_EQ(tail, "Serial number: 0042\nManufacturer: Maker\nProduct: Bridge\n");
    // A failed string query prints the system's text and does not stop the open.
    EXPECT_NE(failedStrings.find("LastError: Broken pipe\nLastError: Broken pipe\nLastError: Broken pipe\n"),
              std::string::npos);
}

TEST_F(LinkTest, DeniedOpenFailsAndIsRemembered) {
    link = std::make_unique<HSSCommunicationManager>(backend);
    backend->denyPermission = true;
    HSSCommunicationManager::setVerboseMode(true);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(link->openDevice());
    const std::string output = testing::internal::GetCapturedStdout();
    HSSCommunicationManager::setVerboseMode(false);
    // The manager remembers the reason for the failure, and the next successful open clears it, as
    // the last check shows.
    EXPECT_TRUE(link->lastOpenDeniedPermission());
    EXPECT_NE(output.find("LastError: Permission denied\n"), std::string::npos);
    EXPECT_NE(output.find("Error: HidD_GetPreparsedData failed \n"), std::string::npos);

    backend->denyPermission = false;
    EXPECT_TRUE(link->openDevice());
    EXPECT_FALSE(link->lastOpenDeniedPermission());
}

TEST_F(LinkTest, OpenWhileConnectedReplacesTheHandle) {
    openWithLength(64);
    ASSERT_TRUE(link->openDevice());
    // Two opens but one live handle: the second open released the first handle instead of leaking
    // it.
    EXPECT_EQ(backend->openedPaths.size(), 2u);
    EXPECT_EQ(board->handles(), 1);
    EXPECT_TRUE(link->isHidDeviceConnected());

    // The old handle goes before the new open, also when that open fails.
    backend->denyPermission = true;
    EXPECT_FALSE(link->openDevice());
    EXPECT_EQ(board->handles(), 0);
    EXPECT_FALSE(link->isHidDeviceConnected());

    backend->denyPermission = false;
    ASSERT_TRUE(link->openDevice());
    link->closeDevice();
    // A second close finds nothing to release, so the handle count stays at 0.
    link->closeDevice();
    EXPECT_EQ(board->handles(), 0);
}

TEST_F(LinkDiscoveryTest, MatchesTheFirstHardwareIdOnly) {
    struct Case {
        const char* name;
        // Both the VID and the PID must appear in the first entry, in either order and in upper
        // case. A full match further down the list does not count.
        std::vector<std::string> hardwareIds;
        bool matches;
    } cases[] = {
        {"the bridge", {"HID\\VID_5A3C&PID_000D&REV_0100"}, true},
        {"PID before VID", {"USB\\PID_000D&VID_5A3C"}, true},
        {"lower case", {"hid\\vid_5a3c&pid_000d&rev_0100"}, false},
        {"another product of the vendor", {"HID\\VID_5A3C&PID_000E&REV_0100"}, false},
        {"only in the second ID", {"HID\\VID_1234&PID_0001", "HID\\VID_5A3C&PID_000D"}, false},
        {"no hardware ID", {}, false},
    };
    for (const Case& c : cases) {
        auto backend = std::make_shared<FakeBackend>();
        // A foreign device is listed first, so the search has to go past a mismatch to reach the
        // candidate.
        backend->add("fake:other", {"HID\\VID_046D&PID_C52B"});
        backend->add("fake:candidate", c.hardwareIds);
        HSSCommunicationManager link(backend);
        EXPECT_EQ(link.openDevice(), c.matches) << c.name;
        // An empty list for the mismatches shows that devices are ruled out by hardware ID before
        // anything is opened.
        EXPECT_EQ(backend->openedPaths, c.matches ? std::vector<std::string>{"fake:candidate"}
                                                  : std::vector<std::string>{})
            << c.name;
    }

    // Enumeration succeeds here with an empty list, which must be a plain failure to open.
    auto nothing = std::make_shared<FakeBackend>();
    HSSCommunicationManager link(nothing);
    EXPECT_FALSE(link.openDevice());
}

// --- On the simulated board

TEST_F(LinkDiscoveryTest, OfTwoBridgesTheFirstListedIsOpened) {
    auto simulator = std::make_shared<BridgeSimulator>();
    auto first = std::make_shared<BridgeSimulator>();
    auto backend = std::make_shared<SimulatedHidBackend>(simulator);
    // The test relies on the last argument, true, listing this interface ahead of the board the
    // backend was built with.
    backend->addInterface({"sim:first", {BridgeSimulator::hardwareId()}}, first, true);
    HSSCommunicationManager link(backend);
    ASSERT_TRUE(link.openDevice());
    ASSERT_TRUE(commands::send(link, commands::readConfig(0x02)));
    // Looking at which simulator received the command tells the two apart, since they share a
    // hardware ID.
    EXPECT_EQ(first->receivedCommands().size(), 1u);
    EXPECT_TRUE(simulator->receivedCommands().empty());
}

TEST_F(SimulatedBoardLinkTest, ConfigReadFromTheSimulatedBoardFillsAnImage) {
    auto simulator = std::make_shared<BridgeSimulator>();
    auto backend = std::make_shared<SimulatedHidBackend>(simulator);
    simulator->setChipRegister(0x05, 0x25, 0x5A);
    simulator->setChipRegister(0x05, 0x20, 0x0C);
    HSSCommunicationManager link(backend);
    ASSERT_TRUE(link.openDevice());
    EXPECT_EQ(link.getFeatureCapacity(), BridgeSimulator::FEATURE_REPORT_LENGTH);

    VardenConfiguration image(0x05);
    Receiver receiver(link);
    // The command names the chip and has to go first; the feature read after it collects the
    // answer.
    ASSERT_TRUE(commands::send(link, commands::readConfig(0x05)));
    ASSERT_TRUE(link.getPacketData(commands::configRead(0x05)));
    ASSERT_TRUE(receiver.waitFor(1));
    // Copied out, because the vector returned by all() is gone at the end of this statement.
    const sHSSReceiveTransaction trans = receiver.all()[0];
    ASSERT_TRUE(trans.complete);
    // The decoded block is a temporary that lives until the end of this statement, so its data
    // pointer is good only during the call.
    image.updateFromBuffer(responses::configBlock(trans)->data());
    EXPECT_EQ(image.getConfig5(), 0x5A);
    EXPECT_EQ(image.getWDFaultChannels(), 0x0C);
    // The simulated board was ready at the first read, so no retry was needed.
    EXPECT_EQ(simulator->featureReadCount(HSS_CONFIG_ID), 1);
}

TEST_F(SimulatedBoardLinkTest, UnplugMakesTransfersFailUntilReopened) {
    auto simulator = std::make_shared<BridgeSimulator>();
    auto backend = std::make_shared<SimulatedHidBackend>(simulator);
    HSSCommunicationManager link(backend);
    ASSERT_TRUE(link.openDevice());
    simulator->unplug();
    // The handle opened before the unplug is still held, yet transfers through it fail.
    EXPECT_FALSE(commands::send(link, commands::readFault(0x02)));
    link.closeDevice();
    EXPECT_EQ(backend->openDevices(), 0);
    // Discovery fails as long as the board is unplugged; after plug() a new open is needed before
    // commands go through again.
    EXPECT_FALSE(link.openDevice());

    simulator->plug();
    ASSERT_TRUE(link.openDevice());
    EXPECT_TRUE(commands::send(link, commands::readFault(0x02)));
    EXPECT_EQ(backend->openDevices(), 1);
}
