// The fault view on the simulated board: indicators, log lines and statistics
// follow the chips' fault bits edge by edge; polling pauses under "Manual".
#include <QColor>
#include <QComboBox>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <thread>

#include "link/CommandSet.h"
#include "model/FaultCatalogue.h"
#include "support/GuiTestSupport.h"
#include "ui/CheckedListBox.h"
#include "ui/PictureBox.h"

using krv610h38configurator::PictureBox;
using namespace krvtest;

namespace {

// Sets fault bits in the simulated chips and follows them through the poller into the window's
// indicators, log, fault records, details panel and channel summary. A fresh board is built before
// each case and opened on the fault view. Two background polls run at different rates: the fault
// poll is the subject, and the sense poll measures time once fault polling is set to manual. Since
// both run beside the test, checks wait for a visible effect or count polls, then call settle()
// before they compare.
constexpr uint8_t CHIP_1 = 0x02;
constexpr uint8_t CHIP_2 = 0x05;
constexpr int FAULT_VIEW_TAB = 1;

// Only whole lines are counted, so the same fault logged under another address or channel does not
// add to the result.
int countLines(const SimulatedBoard& board, const QString& line) {
    const QStringList lines = board.logLines();
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

// The count starts at the last clearCommands(), so it is a running total that callers compare with
// an earlier value or clear beforehand.
int faultReadCommands(const SimulatedBoard& board) {
    const std::vector<ReceivedCommand> received = board.commands();
    return static_cast<int>(std::count_if(received.begin(), received.end(),
                                          [](const ReceivedCommand& c) { return c.opCode == HSS_CMD_READ_FAULT; }));
}

PictureBox* indicator(const SimulatedBoard& board, const char* name) {
    auto* box = board.window->findChild<PictureBox*>(QString::fromLatin1(name));
    // A missing name ends the whole run here, so callers can use the result without a null check.
    if (!box) qFatal("no indicator %s", name);
    return box;
}

QColor textColor(const QLabel* label) { return label->palette().color(QPalette::WindowText); }

}  // namespace

class FaultViewTest : public QObject {
    Q_OBJECT

    std::unique_ptr<SimulatedBoard> board;

    // Lets the poller run `polls` more fault reads and waits until their answers are shown.
    void letPollsPass(int polls) {
        // The target is relative to the reads already made: with 7 on record and 4 polls asked
        // for, the wait ends at 11. The record must not be cleared during the wait.
        const int target = faultReadCommands(*board) + polls;
        QVERIFY(waitUntil([&] { return faultReadCommands(*board) >= target; }));
        // The counter rises when the command is sent, before its answer is shown, so the last poll
        // still has to settle.
        board->settle();
    }

    void clickIndicator(const char* name) {
        // The page is brought to the front first, because the click has to reach a widget that is
        // on show.
        board->window->mainTabControl->setCurrentIndex(FAULT_VIEW_TAB);
        QTest::mouseClick(indicator(*board, name), Qt::LeftButton);
    }

    // The sense poller serves as the clock wherever time must pass without a
    // fault read to show for it: its cycles are 30 ms, the fault poller's 50 ms.
    void letSenseCyclesPass(int cycles) {
        // Sense reads come only while sensing is enabled, so the first channel is ticked if
        // needed. It stays ticked for the rest of the case.
        if (!board->window->isCurrentSenseEnabled) board->window->senseChannelBox->setItemChecked(0, true);
        const int target = board->simulator->featureReadCount(HSS_SENSE_ID) + cycles;
        QVERIFY(waitUntil([&] { return board->simulator->featureReadCount(HSS_SENSE_ID) >= target; }));
        board->settle();
    }

    // Also outlasts a poll that read the setting just before it changed.
    void chooseManual() {
        board->window->faultUpdateStatus->setCurrentIndex(1);
        // Five sense cycles of 30 ms are 150 ms, three fault periods of 50 ms, so a poll already
        // under way has finished by then.
        letSenseCyclesPass(5);
    }

private slots:
    void init() {
        board = std::make_unique<SimulatedBoard>();
        board->window->mainTabControl->setCurrentIndex(FAULT_VIEW_TAB);
    }
    // The old board is destroyed here, before init builds the next one, so two simulated boards
    // never exist at once.
    void cleanup() { board.reset(); }

    void currentLimitIsLoggedAndCountedOncePerEdge() {
        const QString detected = QStringLiteral("[ADDR 2] Current limit fault detected (ch2)");
        const QString recovered = QStringLiteral("[ADDR 2] Current limit fault recovered (ch2)");
        PictureBox* box = indicator(*board, "ilimFaultBoxCh2");

        // Bits count from 0 and channels from 1, so bit 1 of the current limit byte is channel 2.
        board->simulator->setFaultBit(CHIP_1, FaultByte::IlimFault, 1, true);
        QVERIFY(waitUntil([&] { return box->imageRole() == QLatin1String("red"); }));
        // The bit stays set for four more polls. Logging or counting per poll instead of per edge
        // would give more than 1 below.
        letPollsPass(4);
        QCOMPARE(countLines(*board, detected), 1);
        QCOMPARE(board->window->faultRecord("ilim2Fault").getFaultCount(), 1u);

        clickIndicator("ilimFaultBoxCh2");
        QCOMPARE(board->window->faultNameLabel->text(), QStringLiteral("Current Limit Fault (CH2)"));
        QCOMPARE(board->window->faultDescriptionLabel->text(),
                 QStringLiteral("Set if a current limit has been hit on channel 2."));
        QCOMPARE(board->window->currentFaultLabelStatus->text(), QStringLiteral("Faulted"));
        QCOMPARE(textColor(board->window->currentFaultLabelStatus), QColor(Qt::red));
        QCOMPARE(board->window->numberFaultLabel->text(), QStringLiteral("1"));
        // "Never" is the date of a record without an occurrence, so any other text shows that the
        // time was stored.
        QVERIFY(board->window->dateFaultLabel->text() != QStringLiteral("Never"));

        board->simulator->setFaultBit(CHIP_1, FaultByte::IlimFault, 1, false);
        QVERIFY(waitUntil([&] { return box->imageRole() == QLatin1String("green"); }));
        letPollsPass(4);
        QCOMPARE(countLines(*board, recovered), 1);
        QCOMPARE(countLines(*board, detected), 1);
        // The refresh keeps the details panel on the clicked record.
        QCOMPARE(board->window->currentFaultLabelStatus->text(), QStringLiteral("Not Faulted"));
        // Recovery is logged but not counted: the number is that of rising edges, still 1.
        QCOMPARE(board->window->numberFaultLabel->text(), QStringLiteral("1"));
        // Neighbours of the same byte and the same channel stay untouched.
        QCOMPARE(indicator(*board, "ilimFaultBoxCh1")->imageRole(), QStringLiteral("green"));
        QCOMPARE(indicator(*board, "tsdFaultBoxCh2")->imageRole(), QStringLiteral("green"));
    }

    void recordsAreSharedByBothChips() {
        PictureBox* box = indicator(*board, "ilimFaultBoxCh2");
        board->simulator->setFaultBit(CHIP_1, FaultByte::IlimFault, 1, true);
        QVERIFY(waitUntil([&] { return box->imageRole() == QLatin1String("red"); }));

        // Chip 0x05 has no such fault: its first block ends the one chip 0x02 left.
        board->selectDevice(1);
        // The records belong to the window, not to a chip, so a clean block from 0x05 looks like
        // the falling edge of the fault that 0x02 raised.
        QVERIFY(waitUntil([&] { return box->imageRole() == QLatin1String("green"); }));
        board->settle();
        QCOMPARE(countLines(*board, QStringLiteral("[ADDR 5] Current limit fault recovered (ch2)")), 1);

        board->selectDevice(0);
        QVERIFY(waitUntil([&] { return box->imageRole() == QLatin1String("red"); }));
        board->settle();
        // Going back to 0x02 gives a second rising edge although its bit never changed: one from
        // the first poll, one from the return, hence 2 lines and a count of 2.
        QCOMPARE(countLines(*board, QStringLiteral("[ADDR 2] Current limit fault detected (ch2)")), 2);
        QCOMPARE(board->window->faultRecord("ilim2Fault").getFaultCount(), 2u);
    }

    void manualModeStopsPollingAndReadsOnDemand() {
        QVERIFY(!board->window->manualUpdateButton->isEnabled());
        chooseManual();
        QVERIFY(board->window->manualUpdateEnabled);
        QVERIFY(board->window->manualUpdateButton->isEnabled());
        // The record is cleared only after chooseManual() has outlasted the last automatic poll,
        // so from here every fault read counts as unexpected.
        board->clearCommands();

        // Twenty sense cycles span a dozen fault periods.
        letSenseCyclesPass(20);
        QCOMPARE(faultReadCommands(*board), 0);

        for (int click = 1; click <= 2; ++click) {
            const int readsBefore = board->simulator->featureReadCount(HSS_FAULT_ID);
            QTest::mouseClick(board->window->manualUpdateButton, Qt::LeftButton);
            board->settle();
            // Commands are not cleared between clicks, so the total equals the click number: 1,
            // then 2.
            QCOMPARE(faultReadCommands(*board), click);
            QCOMPARE(board->commands().back().address, CHIP_1);
            // The simulator answers at once, so one click costs exactly one read of the fault
            // report, without repeats.
            QCOMPARE(board->simulator->featureReadCount(HSS_FAULT_ID), readsBefore + 1);
        }
        letSenseCyclesPass(20);
        // The total must still be 2: a manual read must not start the automatic polling again.
        QCOMPARE(faultReadCommands(*board), 2);

        board->window->faultUpdateStatus->setCurrentIndex(0);
        QVERIFY(!board->window->manualUpdateButton->isEnabled());
        // Only a count above 2 proves that polling has resumed, because the two manual reads are
        // still on record.
        QVERIFY(waitUntil([&] { return faultReadCommands(*board) > 2; }));
    }

    void notCompletedAnswerChangesNothing() {
        chooseManual();
        // Bit 4 of the global byte is the SPI communication fault, shown by spiFaultBox and kept
        // in the spiFault record.
        board->simulator->setFaultBit(CHIP_1, FaultByte::GlobalFault, 4, true);
        // More not-ready polls than one transaction makes.
        board->simulator->setNotReadyPolls(100);
        // The handler is called directly, which has the effect of a click on the button.
        board->window->manualUpdateButton_Click();
        board->settle();
        // The check is for "not red" instead of "green", because an indicator that has received no
        // valid block need not be green.
        QVERIFY(indicator(*board, "spiFaultBox")->imageRole() != QLatin1String("red"));
        QCOMPARE(countLines(*board, QStringLiteral("[ADDR 2] Global SPI communication fault detected.")), 0);
        QCOMPARE(board->window->faultRecord("spiFault").getFaultCount(), 0u);

        // The fault bit is still set and only the readiness changes. That the fault now appears
        // proves that the unfinished answer was what held it back.
        board->simulator->setNotReadyPolls(0);
        board->window->manualUpdateButton_Click();
        board->settle();
        QCOMPARE(indicator(*board, "spiFaultBox")->imageRole(), QStringLiteral("red"));
        QCOMPARE(countLines(*board, QStringLiteral("[ADDR 2] Global SPI communication fault detected.")), 1);
    }

    void resetStatisticKeepsPresentFaultUncounted() {
        PictureBox* box = indicator(*board, "spiFaultBox");
        board->simulator->setFaultBit(CHIP_1, FaultByte::GlobalFault, 4, true);
        QVERIFY(waitUntil([&] { return box->imageRole() == QLatin1String("red"); }));
        clickIndicator("spiFaultBox");
        QCOMPARE(board->window->numberFaultLabel->text(), QStringLiteral("1"));

        // Resetting clears the number and the date but leaves the record faulted. The next polls
        // therefore see no new edge, and the number stays 0.
        QTest::mouseClick(board->window->resetStatButton, Qt::LeftButton);
        QCOMPARE(board->window->currentFaultLabelStatus->text(), QStringLiteral("Faulted"));
        QCOMPARE(board->window->numberFaultLabel->text(), QStringLiteral("0"));
        QCOMPARE(board->window->dateFaultLabel->text(), QStringLiteral("Never"));
        letPollsPass(3);
        QCOMPARE(board->window->numberFaultLabel->text(), QStringLiteral("0"));

        board->simulator->setFaultBit(CHIP_1, FaultByte::GlobalFault, 4, false);
        // The falling edge must be seen before the bit is set again. If both changes fell between
        // two polls, the poller would see no edge and the number would stay 0.
        QVERIFY(waitUntil([&] { return box->imageRole() == QLatin1String("green"); }));
        board->simulator->setFaultBit(CHIP_1, FaultByte::GlobalFault, 4, true);
        QVERIFY(waitUntil([&] { return box->imageRole() == QLatin1String("red"); }));
        board->settle();
        QCOMPARE(board->window->numberFaultLabel->text(), QStringLiteral("1"));
        QVERIFY(board->window->dateFaultLabel->text() != QStringLiteral("Never"));
    }

    void clearAllStatsZeroesEveryRecord() {
        board->simulator->setFaultBit(CHIP_1, FaultByte::GlobalFault, 4, true);
        board->simulator->setFaultBit(CHIP_1, FaultByte::RevCurrentFault, 3, true);
        // The reverse current bit was set last, so once its indicator is red the SPI bit was
        // already in the chip and has been read too. Bit 3 is channel 4.
        QVERIFY(waitUntil([&] { return indicator(*board, "rvsrBoxCh4")->imageRole() == QLatin1String("red"); }));
        board->settle();
        clickIndicator("rvsrBoxCh4");
        QCOMPARE(board->window->numberFaultLabel->text(), QStringLiteral("1"));

        QTest::mouseClick(board->window->clearAllStatsButton, Qt::LeftButton);
        QCOMPARE(board->window->numberFaultLabel->text(), QStringLiteral("0"));
        // The panel keeps the clicked record while its number is cleared.
        QCOMPARE(board->window->faultNameLabel->text(), QStringLiteral("Reverse Current Fault (CH4)"));
        for (const HSSFault& record : board->window->board->faultRecords()) QCOMPARE(record.getFaultCount(), 0u);
        // Only the statistics are cleared. The fault is still present, so the record stays
        // faulted.
        QVERIFY(board->window->faultRecord("spiFault").isFaulted());
    }

    void summaryBoxOpensFaultViewAndKeepsDetails() {
        board->simulator->setFaultBit(CHIP_1, FaultByte::GlobalFault, 4, true);
        QVERIFY(waitUntil([&] { return indicator(*board, "spiFaultBox")->imageRole() == QLatin1String("red"); }));
        clickIndicator("spiFaultBox");
        // The view is left with the SPI record selected, which gives the summary click below
        // something it could wrongly replace.
        board->window->mainTabControl->setCurrentIndex(0);
        board->settle();

        QTest::mouseClick(board->window->faultBox3, Qt::LeftButton);
        QCOMPARE(board->window->mainTabControl->currentIndex(), FAULT_VIEW_TAB);
        // The click was on the box of channel 3, yet the panel still shows the SPI record: a
        // summary box changes the page, not the selected record.
        QCOMPARE(board->window->faultNameLabel->text(), QStringLiteral("SPI Communication Error"));
    }

    void summaryFollowsChannelByteOnly() {
        auto* window = board->window.get();
        // Only the per-channel byte: the summary reads FAULT! over green channel indicators.
        board->simulator->setFaultBit(CHIP_1, FaultByte::ChannelFault, 2, true);
        // Bit 2 of the channel byte is channel 3, whose summary is channelThreeFaultLabel and
        // faultBox3.
        QVERIFY(waitUntil([&] { return window->channelThreeFaultLabel->text() == QLatin1String("FAULT!"); }));
        QCOMPARE(textColor(window->channelThreeFaultLabel), QColor(Qt::red));
        QCOMPARE(window->faultBox3->imageRole(), QStringLiteral("red"));
        QCOMPARE(window->channelOneFaultLabel->text(), QStringLiteral("No Fault"));
        QCOMPARE(window->faultBox1->imageRole(), QStringLiteral("green"));
        for (const FaultSource& source : FAULT_SOURCES) {
            // Sources in the global byte are left out, since this check is about the indicators of
            // single channels.
            if (source.statusByte == &VardenRegisters::globalFault) continue;
            // The name is built from pointer and length, so it does not rely on a terminating
            // zero.
            const QString name = QString::fromLatin1(source.indicator.data(), source.indicator.size());
            QVERIFY2(window->findChild<PictureBox*>(name)->imageRole() != QLatin1String("red"), qPrintable(name));
        }

        // And the other way round, with a block the simulator would not produce.
        chooseManual();
        VardenConfiguration block(CHIP_1);
        // 0x04 is bit 2, channel 3, of the current limit byte. The channel byte stays clear, so
        // the indicator turns red while the summary keeps "No Fault".
        block.modify([](VardenRegisters& r) { r.ilimFault = 0x04; });
        // On the window thread the block passed in is painted at once. Polling is manual by now,
        // so no real answer paints over it before the checks.
        window->updateFaultGuiFromConfig(block);
        QCOMPARE(window->channelThreeFaultLabel->text(), QStringLiteral("No Fault"));
        QCOMPARE(textColor(window->channelThreeFaultLabel), QColor(Qt::black));
        QCOMPARE(window->faultBox3->imageRole(), QStringLiteral("green"));
        QCOMPARE(indicator(*board, "ilimFaultBoxCh3")->imageRole(), QStringLiteral("red"));
    }

    void answerForUnselectedChipUpdatesItsImageOnly() {
        chooseManual();
        board->simulator->setFaultBit(CHIP_2, FaultByte::IlimFault, 2, true);
        // As a poll sent just before the selector moved away from 0x05 would answer.
        board->window->performFaultRead(CHIP_2);
        // The image of 0x05 is the only place where this answer may show, so its bit 2, mask 0x04,
        // signals that the answer was handled. Only then do the checks for "nothing changed" mean
        // anything.
        QVERIFY(waitUntil([&] { return (board->window->vardenConfig2->getCurrentLimitStatus() & 0x04) != 0; }));
        board->settle();
        QVERIFY(indicator(*board, "ilimFaultBoxCh3")->imageRole() != QLatin1String("red"));
        QVERIFY(board->window->faultBox3->imageRole() != QLatin1String("red"));
        QCOMPARE(countLines(*board, QStringLiteral("[ADDR 2] Current limit fault detected (ch3)")), 0);
        QVERIFY(!board->window->faultRecord("ilim3Fault").isFaulted());
    }

    // A refresh handed over from a receive thread with a copy that is older
    // than the image by the time it runs (a later answer overtook it), or
    // that belongs to the chip no longer selected, paints nothing stale.
    void lateHandOverShowsTheImageAsItIsNow_data() {
        QTest::addColumn<int>("address");
        // The two rows cover both reasons for a copy to be out of date: the image of the right
        // chip has moved on, or the chip is not the selected one.
        QTest::newRow("overtaken answer, selected chip") << int{CHIP_1};
        QTest::newRow("answer of the chip no longer selected") << int{CHIP_2};
    }
    void lateHandOverShowsTheImageAsItIsNow() {
        QFETCH(int, address);
        chooseManual();
        // The log is taken after the switch to manual, so no poll can add a line between this copy
        // and the comparison.
        const QStringList logBefore = board->logLines();

        VardenConfiguration stale(static_cast<uint8_t>(address));
        std::array<uint8_t, 10> everyFault{};
        // Every fault bit is set in the copy, so painting even a part of it would turn an
        // indicator red, add a log line or raise a count.
        everyFault.fill(0xFF);
        stale.setFaultStatus(everyFault.data());
        std::atomic<bool> handedOver{false};
        // The call must come from another thread, because that makes it a hand-over. On the window
        // thread the same method paints the block it is given.
        std::thread receiver([&] {
            board->window->updateFaultGuiFromConfig(stale);
            handedOver = true;
        });
        // Waiting for the flag keeps the window thread handling events. Joining at once would
        // block it, and a hand-over that needs that thread could then never finish.
        QVERIFY(waitUntil([&] { return handedOver.load(); }));
        receiver.join();
        // The refresh may still be queued after the join, so it gets its turn before the window is
        // checked.
        board->settle();

        QCOMPARE(board->logLines(), logBefore);
        QCOMPARE(board->window->faultRecord("ilim2Fault").getFaultCount(), 0u);
        // Neither chip has a fault, so a refresh from the current image leaves the indicator green
        // although the copy had its bit set.
        QCOMPARE(indicator(*board, "ilimFaultBoxCh2")->imageRole(), QStringLiteral("green"));
        QCOMPARE(board->window->channelTwoFaultLabel->text(), QStringLiteral("No Fault"));
    }
};

QTEST_MAIN(FaultViewTest)
#include "FaultViewTest.moc"
