// The traffic trace: what the link records, how a line reads, and the ring's bound.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "link/CommandSet.h"
#include "link/HSSCommunicationManager.h"
#include "link/LinkTrace.h"
#include "link/sim/SimulatedHidBackend.h"
#include "model/TimeStamp.h"
#include "platform/Utf8Path.h"
#include "sim/BridgeSimulator.h"

using namespace std::chrono_literals;

namespace {

// A simulated board with a trace attached to its link.
class TracedBoard : public ::testing::Test {
protected:
    // The trace is attached before the device is opened, so what the link notes while opening
    // reaches it; a later test reads the bridge's name from the header without doing anything
    // more.
    void SetUp() override {
        link.attachTrace(trace);
        ASSERT_TRUE(link.openDevice());
        // The delegate only counts and wakes the waiting request. It takes the mutex because the
        // answer may be delivered on a thread other than the test's.
        token = link.add_hssReceiveBufferDelegate([this](sHSSReceiveTransaction&) {
            std::lock_guard lock(mutex);
            ++answers;
            changed.notify_all();
        });
    }
    // The delegate captures this and uses the mutex and condition variable, which are declared
    // after link and so are destroyed before it. Removing it here keeps the link from calling into
    // members that are gone.
    void TearDown() override { link.remove_hssReceiveBufferDelegate(token); }

    // One request and its answer, as the window makes them.
    void request(const HSSCommand& command, sHSSReceiveTransaction trans) {
        // The count is taken before sending, so an answer that arrives before the wait begins
        // still satisfies the condition. A failed assertion in this helper returns only from the
        // helper, and the test itself goes on.
        const int before = answerCount();
        ASSERT_TRUE(commands::send(link, command));
        // Without a delay between polls, the cases with many not-ready polls finish quickly. The
        // transaction was passed by value, so the caller's copy keeps its own delay.
        trans.retryDelayMS = 0;
        ASSERT_TRUE(link.getPacketData(std::move(trans)));
        // The lock is taken only after getPacketData has returned, because the delegate needs the
        // same mutex to count the answer.
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 20s, [&] { return answers > before; }));
    }
    int answerCount() {
        std::lock_guard lock(mutex);
        return answers;
    }
    std::vector<std::string> lines() const {
        std::vector<std::string> result;
        // Sequence numbers start at 1, so asking for what follows 0 gives each entry still held.
        for (const LinkTraceEntry& entry : trace->snapshotSince(0)) result.push_back(LinkTrace::formatLine(entry));
        return result;
    }

    // The simulator must be declared before link, whose initializer hands it to the backend. The
    // tests keep this pointer to set registers and provoke failures from the far side of the link.
    std::shared_ptr<BridgeSimulator> simulator = std::make_shared<BridgeSimulator>();
    HSSCommunicationManager link{std::make_shared<SimulatedHidBackend>(simulator)};
    std::shared_ptr<LinkTrace> trace = std::make_shared<LinkTrace>();
    std::mutex mutex;
    std::condition_variable changed;
    int answers = 0;
    int token = 0;
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST_F(TracedBoard, ConfigurationReadShowsTheCommandAndItsAnswerDecoded) {
    simulator->setChipRegister(0x02, 0x21, 0x07);
    request(commands::readConfig(0x02), commands::configRead(0x02));

    const std::vector<LinkTraceEntry> entries = trace->snapshotSince(0);
    // A request leaves exactly two entries, the command and then its answer, which also shows that
    // opening the device in SetUp recorded no traffic.
    ASSERT_EQ(entries.size(), 2u);
    const LinkTraceEntry& command = entries[0];
    EXPECT_EQ(command.direction, LinkTraceEntry::Direction::Out);
    EXPECT_EQ(command.reportId, HSS_FEATURE_ID);
    EXPECT_EQ(command.bytes, (std::vector<uint8_t>{0x3F, 0xEF, 0xBE, 0xFE, 0xCA, 0x03, 0x02}));
    // The command has 7 bytes of its own: report ID, four marker bytes, opcode and chip. The rest
    // of the feature report is only counted, and the formatted line shows that count after a plus
    // sign.
    EXPECT_EQ(command.paddingBytes, BridgeSimulator::FEATURE_REPORT_LENGTH - 7);
    const LinkTraceEntry& answer = entries[1];
    EXPECT_EQ(answer.direction, LinkTraceEntry::Direction::In);
    EXPECT_EQ(answer.reportId, HSS_CONFIG_ID);
    ASSERT_EQ(answer.bytes.size(), CONFIG_RESPONSE_SIZE);
    EXPECT_EQ(answer.bytes[0], 1);       // the ready flag
    EXPECT_EQ(answer.bytes[2], 0x07);    // DEV_CONFIG1 leads the block
    // Equal times are allowed, because a simulated answer can come within the same clock step. The
    // sequence number is what fixes the order.
    EXPECT_LE(command.milliseconds, answer.milliseconds);
    EXPECT_EQ(answer.sequence, command.sequence + 1);

    const std::vector<std::string> text = lines();
    EXPECT_TRUE(contains(text[0], " ms  OUT 0x3F  3F EF BE FE CA 03 02 +" +
                                      std::to_string(BridgeSimulator::FEATURE_REPORT_LENGTH - 7) +
                                      " BE  HSS_CMD_READ_CONFIG chip 0x02"))
        << text[0];
    EXPECT_TRUE(contains(text[1], " ms  IN  0x3E  01 ")) << text[1];
    EXPECT_TRUE(contains(text[1], "  HSS_CONFIG_ID configuration of chip 0x02")) << text[1];
    // The answer was ready at the first poll, so the line must not mention polling.
    EXPECT_FALSE(contains(text[1], "poll")) << text[1];
}

TEST_F(TracedBoard, NotReadyPollsAreCountedOnTheAnswerLine) {
    struct Case {
        const char* name;
        int notReadyPolls;
        uint8_t retries;
        const char* ending;
    } cases[] = {
        {"ready at once", 0, 15, "HSS_RAWREAD_ID chip 0x05 value 0x1C"},
        {"one not-ready poll", 1, 15, ", after 1 not-ready poll"},
        {"three not-ready polls", 3, 15, ", after 3 not-ready polls"},
        {"never ready", 100, 4, ", not ready after 4 polls"},
    };
    simulator->setChipRegister(0x05, 0x2E, 0x1C);
    for (const Case& c : cases) {
        trace->clear();
        simulator->setNotReadyPolls(c.notReadyPolls);
        sHSSReceiveTransaction trans = commands::registerRead(0x05);
        trans.retries = c.retries;
        request(commands::readRegister(0x05, 0x2E), trans);
        const std::vector<std::string> text = lines();
        // Polls that found nothing ready are not listed one by one.
        ASSERT_EQ(text.size(), 2u) << c.name;
        EXPECT_TRUE(contains(text[0], "HSS_CMD_READ_REGISTER chip 0x05 KRV610H38_ADC_CONFIG1 (0x2E)")) << text[0];
        const std::string ending = c.ending;
        // Only the end of the line is compared, since the time and raw bytes come before it. This
        // also proves that an answer ready at once has nothing after its value.
        EXPECT_EQ(text[1].substr(text[1].size() - ending.size()), ending) << c.name << ": " << text[1];
    }
    simulator->setNotReadyPolls(0);
}

TEST_F(TracedBoard, FailedTransfersAndADetachedTraceAreShownAsSuch) {
    simulator->setTransfersFail(true);
    // A command that could not be sent returns false but still gets its line in the trace, marked
    // as not sent.
    EXPECT_FALSE(commands::send(link, commands::setEnable(0x02, 0x05)));
    sHSSReceiveTransaction faults = commands::faultRead(0x02);
    faults.retries = 2;
    faults.retryDelayMS = 0;
    // The transaction is run directly, so its result comes back to the test. The request helper
    // would already stop at the failed send.
    EXPECT_FALSE(HSSCommunicationManager::performReceiveTransaction(link, faults));
    simulator->setTransfersFail(false);
    std::vector<std::string> text = lines();
    // Both failed reads are gathered in one answer line, so with the command there are two entries
    // and not three.
    ASSERT_EQ(text.size(), 2u);
    EXPECT_TRUE(contains(text[0], "HSS_CMD_SET_ENABLE chip 0x02 channels 00000101, not sent")) << text[0];
    EXPECT_TRUE(contains(text[1], "HSS_FAULT_ID faults of chip 0x02, nothing read, 2 reads failed")) << text[1];

    // Detaching affects only the recording: the next command is still sent, while the trace stays
    // at the two entries it had.
    link.attachTrace(nullptr);
    EXPECT_EQ(link.attachedTrace(), nullptr);
    EXPECT_TRUE(commands::send(link, commands::setEnable(0x02, 0x00)));
    EXPECT_EQ(trace->size(), 2u);
}

TEST(LinkTraceTest, RingKeepsTheNewestEntriesAndSnapshotsFromASequence) {
    LinkTrace trace;
    EXPECT_EQ(trace.capacity(), 10000u);
    const HSSCommand command = commands::readFault(0x02);
    // 10005 writes into a ring of 10000 push out the five oldest, so the entries held run from 6
    // to 10005.
    for (int i = 0; i < 10005; ++i) trace.recordWrite(command.getBufferData(), command.getCommandSize(), 64, true);
    EXPECT_EQ(trace.size(), 10000u);
    EXPECT_EQ(trace.lastSequence(), 10005u);

    const std::vector<LinkTraceEntry> all = trace.snapshotSince(0);
    ASSERT_EQ(all.size(), 10000u);
    EXPECT_EQ(all.front().sequence, 6u);
    EXPECT_EQ(all.back().sequence, 10005u);
    // A reader that has seen up to 10002 gets the three after it; one that is
    // up to date gets nothing; one that fell behind the ring gets all held.
    const std::vector<LinkTraceEntry> newer = trace.snapshotSince(10002);
    ASSERT_EQ(newer.size(), 3u);
    EXPECT_EQ(newer.front().sequence, 10003u);
    EXPECT_TRUE(trace.snapshotSince(10005).empty());
    // This reader would need 4 and 5 next, but they have been pushed out. It gets what is held,
    // starting at 6, and can recognize the gap by the jump in sequence numbers.
    EXPECT_EQ(trace.snapshotSince(3).size(), 10000u);

    // Clearing empties the ring; numbers go on.
    trace.clear();
    EXPECT_TRUE(trace.snapshotSince(0).empty());
    trace.recordWrite(command.getBufferData(), command.getCommandSize(), 64, true);
    // The number follows 10005 although the ring was emptied. Starting again at 1 would make a
    // reader that remembers 10005 miss the new entries.
    EXPECT_EQ(trace.snapshotSince(0).at(0).sequence, 10006u);
}

TEST(LinkTraceTest, FileAndSinkGetTheSameLinesAsTheRing) {
    // A name beyond ASCII: on Windows it must reach the system as UTF-16, not through the ANSI code page.
    const std::string path = ::testing::TempDir() + "link-trace-test-\u00e4\u0416.txt";
    LinkTrace trace;
    ASSERT_EQ(trace.writeToFile(path), std::nullopt);
    std::vector<std::string> sunk;
    // The sink is set before the first record, so it sees both lines. It is compared below without
    // waiting, which relies on it having been called by the time each record call returns.
    trace.setLineSink([&](const std::string& line) { sunk.push_back(line); });
    // The two clock readings enclose both record calls, so each entry's time must lie between
    // them.
    const auto before = std::chrono::system_clock::now();
    const HSSCommand write = commands::writeRegister(0x05, 0x25, 0xA5);
    // The 64 is the full report length: the write has 9 bytes of its own, which leaves the 55
    // padding bytes expected in its line.
    trace.recordWrite(write.getBufferData(), write.getCommandSize(), 64, true);
    const std::vector<uint8_t> answer{1, 0, 0x42};
    trace.recordAnswer(HSS_RAWREAD_ID, 0x05, answer, true, 2, 0);
    const auto after = std::chrono::system_clock::now();

    std::vector<std::string> expected;
    std::vector<std::string> expectedInFile;
    for (const LinkTraceEntry& entry : trace.snapshotSince(0)) {
        EXPECT_TRUE(entry.time >= before && entry.time <= after) << "the system clock when it was recorded";
        expected.push_back(LinkTrace::formatLine(entry));
        // The file's line is the same after the wall-clock time the log file and the CSVs stamp with.
        expectedInFile.push_back(iso8601Utc(entry.time) + " " + expected.back());
    }
    EXPECT_EQ(sunk, expected);
    // The file is written on a thread of its own: closing it waits for its lines.
    EXPECT_EQ(trace.closeFile(std::chrono::seconds(30)), std::nullopt);
    std::ifstream file(pathFromUtf8(path));
    std::vector<std::string> fromFile;
    // The header lines begin with a hash sign and are passed over here, as only the traffic is
    // compared.
    for (std::string line; std::getline(file, line);)
        if (!line.starts_with('#')) fromFile.push_back(line);
    EXPECT_EQ(fromFile, expectedInFile);
    ASSERT_EQ(expected.size(), 2u);
    EXPECT_TRUE(contains(expected[0], "OUT 0x3F  3F EF BE FE CA 07 05 25 A5 +55 BE  "
                                      "HSS_CMD_WRITE_REGISTER chip 0x05 KRV610H38_DEV_CONFIG5 (0x25) = 0xA5"))
        << expected[0];
    EXPECT_TRUE(contains(expected[1], "IN  0x3B  01 00 42  HSS_RAWREAD_ID chip 0x05 value 0x42, after 2 not-ready polls"))
        << expected[1];
    // The file is closed before it is removed, because Windows normally refuses to delete an open
    // file. The error_code overload keeps a failed cleanup from throwing.
    file.close();
    std::error_code ignored;
    std::filesystem::remove(pathFromUtf8(path), ignored);

    // A file that cannot be created is reported by the return value; nullopt stands for success.
    EXPECT_NE(trace.writeToFile("/nonexistent-directory/trace.txt"), std::nullopt);
}

TEST(LinkTraceTest, TheFileStartsWithAHeaderNamingProgramBridgeAndStart) {
    const std::string path = ::testing::TempDir() + "link-trace-header-test.txt";
    // Reads the file again for each case. The cases share one path, so finding the title in the
    // first line also shows that a new trace replaces the old content instead of adding to it.
    const auto readLines = [&] {
        std::ifstream file(pathFromUtf8(path));
        std::vector<std::string> result;
        for (std::string line; std::getline(file, line);) result.push_back(line);
        return result;
    };
    const HSSCommand command = commands::readFault(0x02);

    struct Case {
        const char* name;
        bool simulated;
        std::vector<std::string> bridges;   // noted by the link in turn, a command recorded after each
        std::vector<std::string> bridgeLines;
    } cases[] = {
        {"a simulated board", true, {"SIM00001"}, {"# bridge: simulated board SIM00001"}},
        {"a bridge on USB, replugged, then another", false, {"A1B2", "A1B2", "C3D4"},
         {"# bridge: A1B2", "# bridge: C3D4"}},
        {"a bridge that gave no serial number", false, {""}, {"# bridge: unknown"}},
        {"no bridge the whole run", false, {}, {"# bridge: none connected"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinkTrace trace(LinkTraceOrigin{"krvctl 9.8.7", c.simulated});
        ASSERT_EQ(trace.writeToFile(path), std::nullopt);
        // The bridge is noted only after writeToFile has returned, yet it must stand in the
        // header, so the header cannot be finished at that point. With an empty list the closed
        // file says that none was connected.
        for (const std::string& bridge : c.bridges) {
            trace.noteBridge(bridge);
            trace.recordWrite(command.getBufferData(), command.getCommandSize(), 64, true);
        }
        ASSERT_EQ(trace.closeFile(std::chrono::seconds(30)), std::nullopt);
        const std::vector<std::string> lines = readLines();
        // The header takes four lines: title, program, bridge and start. What follows from index 4
        // on is traffic or a change of bridge.
        ASSERT_GE(lines.size(), 4u);
        EXPECT_EQ(lines[0], "# KRV610H38 bridge traffic");
        EXPECT_EQ(lines[1], "# program: krvctl 9.8.7");
        EXPECT_EQ(lines[2], c.bridgeLines.front());
        EXPECT_EQ(lines[3], "# started: " + iso8601Utc(trace.startedAt()));
        // A change of bridge is told where it happened, between the lines of each.
        std::vector<std::string> bridgeLines;
        size_t traffic = 0;
        for (size_t i = 4; i < lines.size(); ++i) {
            if (lines[i].starts_with("# bridge: ")) {
                // Noting A1B2 a second time adds no line, so the only change is the one to C3D4,
                // which must come after the two commands recorded under A1B2.
                EXPECT_EQ(traffic, 2u) << "after the first two lines of traffic";
                bridgeLines.push_back(lines[i]);
            } else {
                ++traffic;
            }
        }
        EXPECT_EQ(traffic, c.bridges.size());
        // The first expected bridge line belongs to the header and was checked there, so the
        // comparison starts with the second.
        EXPECT_EQ(bridgeLines, std::vector<std::string>(c.bridgeLines.begin() + 1, c.bridgeLines.end()));
    }
    std::error_code ignored;
    std::filesystem::remove(pathFromUtf8(path), ignored);
}

TEST_F(TracedBoard, TheLinkNamesItsBridgeAndTheEntriesAreDecodedAsTheyAreRecorded) {
    EXPECT_EQ(trace->header().bridge, BridgeSimulator::serialNumber());
    // 0x05 has bits 0 and 2 set, which the decoded meaning below must name as CH1 and CH3.
    simulator->setChipRegister(0x02, 0x1D, 0x05);
    request(commands::readConfig(0x02), commands::configRead(0x02));
    const std::vector<LinkTraceEntry> entries = trace->snapshotSince(0);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].decoded.name, "HSS_CMD_READ_CONFIG");
    EXPECT_EQ(entries[1].decoded.chip, 0x02);
    EXPECT_EQ(entries[1].decoded.meaning, "channels on: CH1, CH3; LEDs on: none");
    ASSERT_TRUE(entries[1].decoded.deltaMilliseconds.has_value());
    // The answer's delta is the time since the entry before it, here the command that asked for
    // it.
    EXPECT_DOUBLE_EQ(*entries[1].decoded.deltaMilliseconds, entries[1].milliseconds - entries[0].milliseconds);
}

TEST(CommandDescriptionTest, EveryCommandReadsInWordsAndMalformedReportsSaySo) {
    // The rows pair raw command bytes with their description. Register 0x40 has no name and is
    // shown by number, and opcode 0x09 after a correct marker is an unknown command. A wrong
    // report ID, a wrong marker byte or too few bytes make it no bridge command at all, and an
    // empty vector must be accepted too.
    struct Case {
        std::vector<uint8_t> bytes;
        const char* expected;
    } cases[] = {
        {commands::setEnable(0x02, 0x09).bytes(), "HSS_CMD_SET_ENABLE chip 0x02 channels 00001001"},
        {commands::setLed(0x05, 0x01, 0x08).bytes(), "HSS_CMD_SET_LED chip 0x05 LED1-4 00000001 LED5-8 00001000"},
        {commands::readConfig(0x05).bytes(), "HSS_CMD_READ_CONFIG chip 0x05"},
        {commands::setSense(0x08, true).bytes(), "HSS_CMD_SET_SENSE source 0x08 start"},
        {commands::setSense(0x00, false).bytes(), "HSS_CMD_SET_SENSE source 0x00 stop"},
        {commands::readFault(0x02).bytes(), "HSS_CMD_READ_FAULT chip 0x02"},
        {commands::readRegister(0x02, 0x1D).bytes(), "HSS_CMD_READ_REGISTER chip 0x02 KRV610H38_SW_STATE (0x1D)"},
        {commands::readRegister(0x02, 0x40).bytes(), "HSS_CMD_READ_REGISTER chip 0x02 register 0x40"},
        {commands::writeRegister(0x02, 0x27, 0xFF).bytes(),
         "HSS_CMD_WRITE_REGISTER chip 0x02 KRV610H38_FAULT_MASK (0x27) = 0xFF"},
        {commands::enterDfu().bytes(), "HSS_CMD_ENTER_DFU"},
        // A write cut short names what it has and invents nothing.
        {{0x3F, 0xEF, 0xBE, 0xFE, 0xCA, 0x07, 0x02, 0x21}, "HSS_CMD_WRITE_REGISTER chip 0x02 KRV610H38_DEV_CONFIG1 (0x21)"},
        {{0x3F, 0xEF, 0xBE, 0xFE, 0xCA, 0x09, 0x02}, "unknown command 0x09"},
        {{0x3F, 0xEF, 0xBE, 0xFE, 0xCB, 0x03, 0x02}, "not a bridge command"},
        {{0x3E, 0xEF, 0xBE, 0xFE, 0xCA, 0x03, 0x02}, "not a bridge command"},
        {{0x3F, 0xEF, 0xBE}, "not a bridge command"},
        {{}, "not a bridge command"},
    };
    for (const Case& c : cases) EXPECT_EQ(commands::describeCommand(c.bytes), c.expected);
}
