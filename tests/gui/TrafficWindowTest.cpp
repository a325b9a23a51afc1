// Tools > "Bridge Traffic..." on the simulated board: a configuration read
// shows as its command and its answer, decoded, with the answer's delta;
// sense readings and faults read in units and names; the filters and the
// search narrow what is held; Pause holds the rows and counts what waits,
// Clear empties them, Save writes them as trace lines or CSV; the window's
// keys; and the link records only while the window is open.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QTemporaryDir>
#include <QAbstractItemModelTester>
#include <QtTest>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "link/CommandSet.h"
#include "link/LinkTrace.h"
#include "link/TrafficTable.h"
#include "sim/SimulatedFaults.h"
#include "support/GuiTestSupport.h"
#include "ui/TrafficTableModel.h"
#include "ui/TrafficWindow.h"

using namespace krvtest;
using krv610h38configurator::TrafficTableModel;
using krv610h38configurator::TrafficWindow;

namespace {

// `row` counts the rows shown, not the entries held, so the same entry can have another row number
// once a filter changes.
QString cell(const TrafficWindow& window, int row, TrafficColumn column) {
    return window.rows()->index(row, static_cast<int>(column)).data().toString();
}

// The first row from `from` on for which the test holds, or -1.
int rowWhere(const TrafficWindow& window, const std::function<bool(int row)>& test, int from = 0) {
    for (int row = from; row < window.rows()->rowCount(); ++row)
        if (test(row)) return row;
    return -1;
}

// True also when there are no rows at all, so the tests check the row count as well before they
// rely on it.
bool everyRow(const TrafficWindow& window, const std::function<bool(int row)>& test) {
    return rowWhere(window, [&](int row) { return !test(row); }) < 0;
}

// The chip is compared as the text shown, such as 0x05. With `from` set to one past a command's
// row, an earlier answer of the same kind is not taken for its answer.
int commandRow(const TrafficWindow& window, const QString& command, const QString& chip, int from = 0) {
    return rowWhere(window, [&](int row) {
        return cell(window, row, TrafficColumn::Command) == command && cell(window, row, TrafficColumn::Chip) == chip;
    }, from);
}

// Dropping empty parts removes the piece after the last newline, so the list's size is the number
// of written lines. A file that cannot be opened gives an empty list, which fails the size checks.
QStringList fileLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

}  // namespace

// Qt Test runs the private slots as tests; the helpers stand under plain `private` so that they
// are not run as tests themselves.
class TrafficWindowTest : public QObject {
    Q_OBJECT

private:
    // Held by pointer so that init() can build a new board for each test, and a test can replace
    // it with one built from other options.
    std::unique_ptr<SimulatedBoard> board;

    // QVERIFY leaves its function with a bare `return`, which would not compile in a function that
    // returns a reference; the small lambda gives it a void function to leave.
    TrafficWindow& openWindow() {
        board->window->bridgeTrafficMenuItem->trigger();
        TrafficWindow* window = board->window->trafficWindow;
        [&] { QVERIFY(window != nullptr && window->isVisible()); }();
        return *window;
    }

    // Has the board read chip 5's configuration and waits until its command and answer are shown.
    bool showsConfigurationRead(TrafficWindow& window) {
        // Selecting the second device is what starts the read. While the command is missing,
        // `sent` is -1 and the answer is not looked for; a missing answer also gives -1, which is
        // not greater than `sent`, so the wait goes on.
        board->selectDevice(1);
        return waitUntil([&] {
            const int sent = commandRow(window, QStringLiteral("HSS_CMD_READ_CONFIG"), QStringLiteral("0x05"));
            return sent >= 0 && commandRow(window, QStringLiteral("HSS_CONFIG_ID"), QStringLiteral("0x05"), sent + 1) > sent;
        });
    }

private slots:
    void init() { board = std::make_unique<SimulatedBoard>(); }
    // Qt Test calls this after a failed test too, so no board or window lives on into the next
    // one.
    void cleanup() { board.reset(); }

    // Opening attaches a trace and closing detaches it again. The second opening shows that this
    // works more than once on the same board.
    void recordsOnlyWhileTheWindowIsOpen() {
        QVERIFY(board->window->commManager->attachedTrace() == nullptr);
        TrafficWindow& window = openWindow();
        QVERIFY(board->window->commManager->attachedTrace() != nullptr);
        window.close();
        QVERIFY(board->window->commManager->attachedTrace() == nullptr);
        openWindow();
        QVERIFY(board->window->commManager->attachedTrace() != nullptr);
    }

    // With a trace file the link records from the start, and the window shows that same trace.
    void withATraceFileShowsItsTrafficAndLeavesItAttached() {
        auto trace = std::make_shared<LinkTrace>();
        // The old board has to go first: make_unique builds the new one before the assignment
        // would destroy the old, and the two would exist side by side for a moment.
        board.reset();
        BoardOptions options;
        options.trace = trace;
        board = std::make_unique<SimulatedBoard>(options);
        // Compares the pointers, so an equal but separate trace would not pass.
        QVERIFY(board->window->commManager->attachedTrace() == trace);
        QVERIFY(trace->size() > 0);   // the first configuration read, before any window
        TrafficWindow& window = openWindow();
        QVERIFY(window.rows()->rowCount() > 0);
        // The first row is the oldest entry the trace holds, so the window also shows what was
        // recorded before it was opened.
        QCOMPARE(window.rows()->entryAt(0).sequence, trace->snapshotSince(0).front().sequence);
        window.close();
        // Here closing must leave the trace attached, unlike a trace that was attached by opening
        // the window.
        QVERIFY(board->window->commManager->attachedTrace() == trace);
    }

    void showsAConfigurationReadsCommandAndAnswerDecoded() {
        // Bits 1 and 2 of 0x06 are set, which the Meaning cell has to name as CH2 and CH3. It is
        // set before the chip is selected, so that the read finds it.
        board->simulator->setChipRegister(0x05, 0x1D, 0x06);
        TrafficWindow& window = openWindow();
        QVERIFY(showsConfigurationRead(window));
        const int sent = commandRow(window, QStringLiteral("HSS_CMD_READ_CONFIG"), QStringLiteral("0x05"));
        QCOMPARE(cell(window, sent, TrafficColumn::Direction), QStringLiteral("OUT"));
        QCOMPARE(cell(window, sent, TrafficColumn::Report), QStringLiteral("0x3F"));
        QVERIFY2(cell(window, sent, TrafficColumn::Bytes).startsWith(QStringLiteral("3F EF BE FE CA 03 05 +")),
                 qPrintable(cell(window, sent, TrafficColumn::Bytes)));
        // A command answers nothing, so its delta stays empty; only the answer below has one.
        QVERIFY(cell(window, sent, TrafficColumn::Delta).isEmpty());
        const QRegularExpression milliseconds(QStringLiteral(R"(^\d+\.\d{3}$)"));
        QVERIFY(milliseconds.match(cell(window, sent, TrafficColumn::Time)).hasMatch());

        const int answer = commandRow(window, QStringLiteral("HSS_CONFIG_ID"), QStringLiteral("0x05"), sent + 1);
        QCOMPARE(cell(window, answer, TrafficColumn::Direction), QStringLiteral("IN"));
        QCOMPARE(cell(window, answer, TrafficColumn::Report), QStringLiteral("0x3E"));
        QCOMPARE(cell(window, answer, TrafficColumn::Meaning), QStringLiteral("channels on: CH2, CH3; LEDs on: none"));
        // The delta is the answer's time less its request's.
        const QString delta = cell(window, answer, TrafficColumn::Delta);
        QVERIFY2(milliseconds.match(delta).hasMatch(), qPrintable(delta));
        // The cell holds three decimals, and rounding to them shifts a value by at most 0.0005, so
        // the tolerance of 0.001 lets rounding through but not a wrong pairing of request and
        // answer that differs by more.
        const double expected = window.rows()->entryAt(answer).milliseconds - window.rows()->entryAt(sent).milliseconds;
        QVERIFY2(qAbs(delta.toDouble() - expected) < 0.001, qPrintable(delta));
    }

    void theMeaningShowsSenseValuesInTheirUnitAndFaultsByName() {
        // Sensing load current since before the window: the trace never sees the start.
        board->window->senseChannelAll->setChecked(true);
        TrafficWindow& window = openWindow();
        QVERIFY(setSimulatedFault(*board->simulator, 0x02, "SPI Watchdog Fault", true));

        // The decimals are optional, so both "2 A" and "2.35 A" match. What stands between CH2 and
        // the input voltage is left open.
        const QRegularExpression current(QStringLiteral(R"(^0x02: CH1 \d+(\.\d+)? A, CH2 .*; input \d+(\.\d+)? V$)"));
        QVERIFY(waitUntil([&] {
            return rowWhere(window, [&](int row) {
                return cell(window, row, TrafficColumn::Command) == QStringLiteral("HSS_SENSE_ID") &&
                       current.match(cell(window, row, TrafficColumn::Meaning)).hasMatch();
            }) >= 0;
        }));
        // Each wait searches from the first row, so it does not matter whether the sense reading
        // or the fault arrives first.
        QVERIFY(waitUntil([&] {
            return rowWhere(window, [&](int row) {
                return cell(window, row, TrafficColumn::Command) == QStringLiteral("HSS_FAULT_ID") &&
                       cell(window, row, TrafficColumn::Chip) == QStringLiteral("0x02") &&
                       cell(window, row, TrafficColumn::Meaning).contains(QStringLiteral("SPI Watchdog Fault"));
            }) >= 0;
        }));
    }

    void eachFilterNarrowsWhatIsHeld() {
        TrafficWindow& window = openWindow();
        QVERIFY(showsConfigurationRead(window));
        // Going back to the first chip brings in rows of another chip and command, so that each
        // filter has something to leave out.
        board->selectDevice(0);
        TrafficTableModel& rows = *window.rows();
        QVERIFY(waitUntil([&] { return commandRow(window, QStringLiteral("HSS_FAULT_ID"), QStringLiteral("0x02")) >= 0; }));
        window.pauseButton()->click();   // what is held stays put while the filters are tried
        const int all = rows.rowCount();

        // Pairs a filter's item with the test that each row it keeps has to pass, read from the
        // cell text and not from the filter itself.
        struct Case {
            QComboBox* box;
            QString item;
            std::function<bool(int row)> kept;
        } cases[] = {
            {window.directionFilter(), QStringLiteral("IN"),
             [&](int row) { return cell(window, row, TrafficColumn::Direction) == QStringLiteral("IN"); }},
            {window.reportFilter(), QStringLiteral("0x3E"),
             [&](int row) { return cell(window, row, TrafficColumn::Report) == QStringLiteral("0x3E"); }},
            {window.chipFilter(), QStringLiteral("0x05"),
             [&](int row) { return cell(window, row, TrafficColumn::Chip) == QStringLiteral("0x05"); }},
            {window.commandFilter(), QStringLiteral("HSS_CMD_READ_CONFIG"),
             [&](int row) { return cell(window, row, TrafficColumn::Command) == QStringLiteral("HSS_CMD_READ_CONFIG"); }},
        };
        for (const Case& c : cases) {
            QCOMPARE(c.box->itemText(0), QStringLiteral("All"));
            // Item 0 is "All", so an entry made for a value sits above 0; findText gives -1 when
            // there is none.
            const int item = c.box->findText(c.item);
            QVERIFY2(item > 0, qPrintable(c.item));
            c.box->setCurrentIndex(item);
            // The lower bound matters as much as the upper one: with no rows left, the check of
            // every row would pass without having looked at anything.
            QVERIFY2(rows.rowCount() > 0 && rows.rowCount() < all, qPrintable(c.item));
            QVERIFY2(everyRow(window, c.kept), qPrintable(c.item));
            // The first number is the rows shown and the second the rows held, as in "12 of 40
            // lines".
            QVERIFY2(window.statusLabel()->text().startsWith(QStringLiteral("%1 of %2 lines").arg(rows.rowCount()).arg(all)),
                     qPrintable(window.statusLabel()->text()));
            // Back to "All" before the next case, so that each filter is tried alone. The full
            // count also shows that filtering hides entries without dropping them.
            c.box->setCurrentIndex(0);
            QCOMPARE(rows.rowCount(), all);
        }
        // Together they keep what each keeps.
        window.directionFilter()->setCurrentIndex(window.directionFilter()->findText(QStringLiteral("OUT")));
        window.chipFilter()->setCurrentIndex(window.chipFilter()->findText(QStringLiteral("0x05")));
        QVERIFY(rows.rowCount() > 0);
        QVERIFY(everyRow(window, [&](int row) {
            return cell(window, row, TrafficColumn::Direction) == QStringLiteral("OUT") &&
                   cell(window, row, TrafficColumn::Chip) == QStringLiteral("0x05");
        }));
    }

    void ctrlFFocusesTheSearchWhichNarrowsAndSelectsTheRows() {
        TrafficWindow& window = openWindow();
        QVERIFY(showsConfigurationRead(window));
        board->selectDevice(0);
        // With chip 5's answer already shown, this second one gives the search two matches to step
        // between.
        QVERIFY(waitUntil([&] { return commandRow(window, QStringLiteral("HSS_CONFIG_ID"), QStringLiteral("0x02")) >= 0; }));
        window.pauseButton()->click();
        const int all = window.rows()->rowCount();
        // Focus and shortcuts depend on the window being the active one, so the key presses below
        // have to wait for that.
        QVERIFY(QTest::qWaitForWindowActive(&window));

        // The focus starts in the table, so that finding it in the search box afterwards is the
        // work of Ctrl+F.
        window.table()->setFocus();
        QTRY_VERIFY(window.table()->hasFocus());
        QTest::keyClick(&window, Qt::Key_F, Qt::ControlModifier);
        QTRY_VERIFY(window.searchBox()->hasFocus());

        // Letter case aside, in any column: both configuration answers and nothing else.
        QTest::keyClicks(window.searchBox(), QStringLiteral("hss_config_id"));
        QVERIFY(window.rows()->rowCount() >= 2);
        QVERIFY(window.rows()->rowCount() < all);
        QVERIFY(everyRow(window, [&](int row) { return cell(window, row, TrafficColumn::Command) == QStringLiteral("HSS_CONFIG_ID"); }));
        // Typing alone already makes the first match current and selects its row, before Enter is
        // pressed.
        QCOMPARE(window.table()->currentIndex().row(), 0);
        QVERIFY(window.table()->selectionModel()->isRowSelected(0, QModelIndex()));
        // Enter and F3 go on to the next match, Shift+F3 back, both round the ends.
        QTest::keyClick(window.searchBox(), Qt::Key_Return);
        QCOMPARE(window.table()->currentIndex().row(), 1);
        QTest::keyClick(&window, Qt::Key_F3, Qt::ShiftModifier);
        QCOMPARE(window.table()->currentIndex().row(), 0);
        // From row 0 a step back lands on the last row, and the F3 after it goes from there to row
        // 0 again.
        QTest::keyClick(&window, Qt::Key_F3, Qt::ShiftModifier);
        QCOMPARE(window.table()->currentIndex().row(), window.rows()->rowCount() - 1);
        QTest::keyClick(&window, Qt::Key_F3);
        QCOMPARE(window.table()->currentIndex().row(), 0);

        window.searchBox()->clear();
        QCOMPARE(window.rows()->rowCount(), all);
    }

    void pauseHoldsAndCountsClearEmptiesAndSaveWritesTheRows() {
        TrafficWindow& window = openWindow();
        QVERIFY(showsConfigurationRead(window));
        QVERIFY(setSimulatedFault(*board->simulator, 0x05, "SPI Watchdog Fault", true));
        QVERIFY(setSimulatedFault(*board->simulator, 0x05, "Current Limit Fault (CH2)", true));
        // The Meaning cell has to equal this whole text, so a fault answer that came between the
        // two settings and names only the first fault is passed over.
        const QString twoFaults = QStringLiteral("faults: SPI Watchdog Fault, Current Limit Fault (CH2)");
        // Searches anew on each call, since the row's number changes with new traffic and with the
        // filter set later.
        const auto twoFaultsRow = [&] {
            return rowWhere(window, [&](int row) { return cell(window, row, TrafficColumn::Meaning) == twoFaults; });
        };
        QVERIFY(waitUntil([&] { return twoFaultsRow() >= 0; }));

        window.pauseButton()->click();
        QVERIFY(window.isPaused());
        const int held = window.rows()->rowCount();
        const std::shared_ptr<LinkTrace> trace = board->window->commManager->attachedTrace();
        QVERIFY(trace != nullptr);
        // Noted before the selection, so that a higher number afterwards proves entries were added
        // to the trace while the window was paused.
        const uint64_t before = trace->lastSequence();
        board->selectDevice(0);
        QVERIFY(trace->lastSequence() > before);   // the link went on recording
        // Asks for the read directly, so that the unchanged row count is a result of the pause and
        // not of the timer not having fired yet.
        window.readNewEntries();
        QCOMPARE(window.rows()->rowCount(), held);
        // The read timer counts what waits.
        const QRegularExpression heldBack(QStringLiteral(R"(^(\d+) lines, paused, (\d+) held back$)"));
        // The first group is the number of rows shown and the second the number waiting. The
        // pattern is matched again on each try, as the label changes with every count.
        QTRY_VERIFY_WITH_TIMEOUT(heldBack.match(window.statusLabel()->text()).hasMatch() &&
                                     heldBack.match(window.statusLabel()->text()).captured(2).toInt() >= 2,
                                 10000);
        QCOMPARE(heldBack.match(window.statusLabel()->text()).captured(1).toInt(), held);

        window.pauseButton()->click();
        QVERIFY(!window.isPaused());
        QVERIFY(!window.statusLabel()->text().contains(QStringLiteral("paused")));
        // Chip 2 was selected during the pause; its answer showing up means that traffic from then
        // on was kept for the window and not lost.
        QVERIFY(waitUntil([&] { return commandRow(window, QStringLiteral("HSS_CONFIG_ID"), QStringLiteral("0x02")) >= 0; }));

        QTemporaryDir directory;
        window.pauseButton()->click();   // so that the saved rows are the rows shown
        window.directionFilter()->setCurrentIndex(window.directionFilter()->findText(QStringLiteral("IN")));
        const int shown = window.rows()->rowCount();

        const QString tracePath = directory.filePath(QStringLiteral("traffic.txt"));
        // The board's dialogs take the place of a real file dialog: the name and filter set here
        // are what the next save is given.
        board->dialogs->nextSaveName = tracePath;
        board->dialogs->nextSaveFilter = TrafficWindow::TRACE_FILTER;
        window.saveButton()->click();
        QVERIFY(board->dialogs->fileDialogFilters.back().contains(TrafficWindow::CSV_FILTER));
        const QStringList traced = fileLines(tracePath);
        // Four header lines come before the rows, and only the rows that pass the filter are
        // written, not all that are held.
        QCOMPARE(traced.size(), 4 + shown);
        QCOMPARE(traced[0], QStringLiteral("# KRV610H38 bridge traffic"));
        QCOMPARE(traced[1], QStringLiteral("# program: KRV610H38 Configurator " KRV_VERSION));
        QCOMPARE(traced[2], QStringLiteral("# bridge: simulated board SIM00001"));
        QVERIFY2(QRegularExpression(QStringLiteral(R"(^# started: \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$)"))
                     .match(traced[3]).hasMatch(), qPrintable(traced[3]));
        // With the filter on IN, each line has to say so. The group takes the time in
        // milliseconds, which must be the text of the Time cell in the same row.
        const QRegularExpression traceLine(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z +(\d+\.\d{3}) ms  IN  0x3[B-E] )"));
        for (int row = 0; row < shown; ++row) {
            const QRegularExpressionMatch match = traceLine.match(traced[4 + row]);
            QVERIFY2(match.hasMatch(), qPrintable(traced[4 + row]));
            QCOMPARE(match.captured(1), cell(window, row, TrafficColumn::Time));
        }

        const QString csvPath = directory.filePath(QStringLiteral("traffic.csv"));
        board->dialogs->nextSaveName = csvPath;
        board->dialogs->nextSaveFilter = TrafficWindow::CSV_FILTER;
        window.saveButton()->click();
        const QStringList table = fileLines(csvPath);
        QCOMPARE(table.size(), 1 + shown);
        QCOMPARE(table[0], QStringLiteral("UTC Time,Time (ms),Delta (ms),Direction,Report,Chip,Command,Meaning,Bytes"));
        // The delta may be missing, which leaves two commas side by side; its group is then empty
        // and equals the empty Delta cell.
        const QRegularExpression csvStart(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z,(\d+\.\d{3}),(\d+\.\d{3})?,IN,0x3[B-E],)"));
        for (int row = 0; row < shown; ++row) {
            const QRegularExpressionMatch match = csvStart.match(table[1 + row]);
            QVERIFY2(match.hasMatch(), qPrintable(table[1 + row]));
            QCOMPARE(match.captured(1), cell(window, row, TrafficColumn::Time));
            QCOMPARE(match.captured(2), cell(window, row, TrafficColumn::Delta));
        }
        // A meaning with commas in it is one quoted field.
        const int faults = twoFaultsRow();
        QVERIFY(faults >= 0);
        // The comma between the two fault names would split the field if it were not quoted. The
        // CSV has one header line, hence the 1 added to the row.
        QVERIFY2(table[1 + faults].contains(QStringLiteral(",0x05,HSS_FAULT_ID,\"%1\",01 ").arg(twoFaults)),
                 qPrintable(table[1 + faults]));
        QVERIFY(board->dialogs->messages.empty());

        // The folder does not exist, so the file cannot be created, and the save has to report
        // exactly one error.
        board->dialogs->nextSaveName = directory.filePath(QStringLiteral("no-such-folder/traffic.txt"));
        window.saveButton()->click();
        QCOMPARE(board->dialogs->messages.size(), size_t{1});
        QCOMPARE(board->dialogs->messages[0].icon, DialogProvider::Icon::Error);

        // The filter is taken off first, so that a count of 0 means nothing is held and not merely
        // that nothing passes.
        window.directionFilter()->setCurrentIndex(0);
        window.clearButton()->click();
        QCOMPARE(window.rows()->rowCount(), 0);
        window.pauseButton()->click();
        // The fault poller goes on reading chip 0x02; the rows after a Clear are that new traffic only.
        QVERIFY(waitUntil([&] { return window.rows()->rowCount() >= 2; }));
        // Chip 5 was read before the Clear. If resuming brought old entries back from the trace,
        // its command or answer would be found here.
        QCOMPARE(commandRow(window, QStringLiteral("HSS_CMD_READ_CONFIG"), QStringLiteral("0x05")), -1);
        QCOMPARE(commandRow(window, QStringLiteral("HSS_CONFIG_ID"), QStringLiteral("0x05")), -1);
    }

    // Batches smaller than, around and beyond the ring: the rows are always the
    // filter's pick of the newest entries held, and the model's signals agree.
    void theRowsAreWhatTheFilterKeepsOfTheNewestEntriesHeld() {
        // Small enough that the batches below overflow it several times.
        constexpr size_t CAPACITY = 10;
        TrafficTableModel model(CAPACITY, nullptr);
        // Checks the model's signals and indexes at each change and reports through Qt Test. It is
        // declared after the model, so it is destroyed before it.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        TrafficFilter inOnly;
        inOnly.direction = LinkTraceEntry::Direction::In;
        model.setFilter(inOnly);

        uint64_t sequence = 0;
        std::deque<uint64_t> held;
        // The first three batches fill 8 places. The next 8 push out entries 1 to 6, the batch of
        // 10 replaces everything, and of the 13 the first three (27 to 29) never fit. After the
        // last 2 the entries held are 32 to 41.
        for (const size_t batch : {3, 4, 1, 8, 10, 13, 2}) {
            std::vector<LinkTraceEntry> entries(batch);
            for (LinkTraceEntry& entry : entries) {
                entry.sequence = ++sequence;
                // Every third entry goes out and is hidden by the filter, so of the first batch
                // only 1 and 2 are shown.
                entry.direction = sequence % 3 == 0 ? LinkTraceEntry::Direction::Out : LinkTraceEntry::Direction::In;
                held.push_back(entry.sequence);
            }
            while (held.size() > CAPACITY) held.pop_front();
            // The entries are moved away here, which is why their numbers were put into `held`
            // beforehand.
            model.append(std::move(entries));

            std::vector<uint64_t> expected;
            for (const uint64_t kept : held)
                if (kept % 3 != 0) expected.push_back(kept);
            std::vector<uint64_t> shown;
            for (int row = 0; row < model.rowCount(); ++row) shown.push_back(model.entryAt(row).sequence);
            QCOMPARE(shown, expected);
            // Counts hidden entries too: at the end 10 are held while 7 are shown, as 33, 36 and
            // 39 are outgoing.
            QCOMPARE(model.heldCount(), held.size());
        }
        // An empty filter lets everything through, so the outgoing entries come back into view;
        // they were held all along. The first row is then 32.
        model.setFilter(TrafficFilter{});
        QCOMPARE(model.rowCount(), static_cast<int>(CAPACITY));
        QCOMPARE(model.entryAt(0).sequence, held.front());
    }

    void tabLeavesTheTableAndEscapeOrCtrlWCloses() {
        TrafficWindow& window = openWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // A row has to exist before it can be made the current one below.
        QVERIFY(waitUntil([&] { return window.rows()->rowCount() > 0; }));
        window.table()->setFocus();
        window.table()->setCurrentIndex(window.rows()->index(0, 0));
        QTRY_VERIFY(window.table()->hasFocus());
        // A table view by default uses Tab to go to the next cell, which would trap the keyboard
        // in it. Here the focus has to leave, and the current column has to stay 0.
        QTest::keyClick(window.table(), Qt::Key_Tab);
        QVERIFY(!window.table()->hasFocus());
        QCOMPARE(window.table()->currentIndex().column(), 0);

        QTest::keyClick(&window, Qt::Key_Escape);
        QTRY_VERIFY(!window.isVisible());
        // Closing by key has to detach the trace just as close() does.
        QVERIFY(board->window->commManager->attachedTrace() == nullptr);

        // The first closing key has used up the window, so it is opened again for the second.
        openWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTest::keyClick(&window, Qt::Key_W, Qt::ControlModifier);
        QTRY_VERIFY(!window.isVisible());
    }
};

// Defines main(), so this test is a program of its own and cannot be linked together with another
// file that uses QTEST_MAIN.
QTEST_MAIN(TrafficWindowTest)
#include "TrafficWindowTest.moc"
