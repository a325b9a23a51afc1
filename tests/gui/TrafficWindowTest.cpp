// Tools > "Bridge Traffic..." on the simulated board: a configuration read
// shows as its command and its answer, decoded; Pause holds the lines, Clear
// empties them, Save writes them; and the link records only while the window
// is open.
#include <QAction>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "link/LinkTrace.h"
#include "support/GuiTestSupport.h"
#include "ui/TrafficWindow.h"

using namespace krvtest;
using krv610h38configurator::TrafficWindow;

namespace {

const QString READ_CONFIG_5 = QStringLiteral("OUT 0x3F  3F EF BE FE CA 03 05 +");
const QString CONFIG_ANSWER_5 = QStringLiteral("HSS_CONFIG_ID configuration of chip 0x05");

QStringList shownLines(TrafficWindow& window) {
    return window.lines()->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The index of the first line from `from` on containing text, or -1.
qsizetype lineWith(const QStringList& lines, const QString& text, qsizetype from = 0) {
    for (qsizetype i = from; i < lines.size(); ++i)
        if (lines[i].contains(text)) return i;
    return -1;
}

}  // namespace

class TrafficWindowTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<SimulatedBoard> board;

    TrafficWindow& openWindow() {
        board->window->bridgeTrafficMenuItem->trigger();
        TrafficWindow* window = board->window->trafficWindow;
        [&] { QVERIFY(window != nullptr && window->isVisible()); }();
        return *window;
    }

    // Has the board read chip 5's configuration and waits until both lines are shown.
    bool showsConfigurationRead(TrafficWindow& window) {
        board->selectDevice(1);
        return waitUntil([&] {
            const QStringList lines = shownLines(window);
            const qsizetype sent = lineWith(lines, READ_CONFIG_5);
            return sent >= 0 && lineWith(lines, CONFIG_ANSWER_5, sent + 1) > sent;
        });
    }

private slots:
    void init() { board = std::make_unique<SimulatedBoard>(); }
    void cleanup() { board.reset(); }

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
        board.reset();
        BoardOptions options;
        options.trace = trace;
        board = std::make_unique<SimulatedBoard>(options);
        QVERIFY(board->window->commManager->attachedTrace() == trace);
        QVERIFY(trace->size() > 0);   // the first configuration read, before any window
        TrafficWindow& window = openWindow();
        QCOMPARE(shownLines(window).first(), QString::fromStdString(LinkTrace::formatLine(trace->snapshotSince(0).front())));
        window.close();
        QVERIFY(board->window->commManager->attachedTrace() == trace);
    }

    void showsAConfigurationReadsCommandAndAnswerDecoded() {
        TrafficWindow& window = openWindow();
        QVERIFY(showsConfigurationRead(window));
        const QStringList lines = shownLines(window);
        const QString command = lines[lineWith(lines, READ_CONFIG_5)];
        QVERIFY2(command.endsWith(QStringLiteral(" BE  HSS_CMD_READ_CONFIG chip 0x05")), qPrintable(command));
        QVERIFY2(QRegularExpression(QStringLiteral(R"(^ *\d+\.\d{3} ms  OUT )")).match(command).hasMatch(),
                 qPrintable(command));
        const QString answer = lines[lineWith(lines, CONFIG_ANSWER_5, lineWith(lines, READ_CONFIG_5) + 1)];
        QVERIFY2(QRegularExpression(QStringLiteral(R"(^ *\d+\.\d{3} ms  IN  0x3E ( [0-9A-F]{2})+  HSS_CONFIG_ID )"))
                     .match(answer).hasMatch(),
                 qPrintable(answer));
    }

    void pauseHoldsClearEmptiesAndSaveWritesTheLines() {
        TrafficWindow& window = openWindow();
        QVERIFY(showsConfigurationRead(window));

        window.pauseButton()->click();
        QVERIFY(window.isPaused());
        const QString held = window.lines()->toPlainText();
        const std::shared_ptr<LinkTrace> trace = board->window->commManager->attachedTrace();
        QVERIFY(trace != nullptr);
        const uint64_t before = trace->lastSequence();
        board->selectDevice(0);
        QVERIFY(trace->lastSequence() > before);   // the link went on recording
        window.readNewEntries();
        QCOMPARE(window.lines()->toPlainText(), held);

        window.pauseButton()->click();
        QVERIFY(!window.isPaused());
        QVERIFY(waitUntil([&] { return window.lines()->toPlainText().contains(QStringLiteral("chip 0x02")); }));

        QTemporaryDir directory;
        const QString path = directory.filePath(QStringLiteral("traffic.txt"));
        board->dialogs->nextSaveName = path;
        window.pauseButton()->click();   // so that the saved text is the text shown
        window.saveButton()->click();
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(saved.readAll());
        QCOMPARE(text, window.lines()->toPlainText() + QLatin1Char('\n'));
        QVERIFY(lineWith(text.split(QLatin1Char('\n')), READ_CONFIG_5) >= 0);
        QVERIFY(board->dialogs->messages.empty());

        board->dialogs->nextSaveName = directory.filePath(QStringLiteral("no-such-folder/traffic.txt"));
        window.saveButton()->click();
        QCOMPARE(board->dialogs->messages.size(), size_t{1});
        QCOMPARE(board->dialogs->messages[0].icon, DialogProvider::Icon::Error);

        window.clearButton()->click();
        QVERIFY(window.lines()->toPlainText().isEmpty());
        window.pauseButton()->click();
        // The fault poller goes on reading chip 0x02; the lines after a Clear are that new traffic only.
        QVERIFY(waitUntil([&] { return shownLines(window).size() >= 2; }));
        QCOMPARE(lineWith(shownLines(window), READ_CONFIG_5), qsizetype{-1});
        QCOMPARE(lineWith(shownLines(window), CONFIG_ANSWER_5), qsizetype{-1});
    }
};

QTEST_MAIN(TrafficWindowTest)
#include "TrafficWindowTest.moc"
