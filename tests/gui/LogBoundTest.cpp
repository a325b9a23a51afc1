// A long run: a fault toggling on every poll and many more lines than the
// Log page keeps. The page holds the newest 50 000, the log file all of
// them, and memory stops growing once the page is full.
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

#include "platform/RotatingLogFile.h"
#include "support/GuiTestSupport.h"

using namespace krvtest;

namespace {

long residentKiB() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The file's lines as the page shows them: each after its UTC stamp, which
// must be there ("2026-12-14T19:31:05.123Z "); a line without one is kept
// whole, so that it cannot match a page line.
QStringList fileLines(const RotatingLogFile& log) {
    static const QRegularExpression STAMP(QStringLiteral(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z )"));
    QStringList lines;
    for (int generation = RotatingLogFile::DEFAULT_KEEP - 1; generation >= 0; --generation) {
        const std::filesystem::path path = generation == 0 ? log.path() : log.rotatedPath(generation);
        std::ifstream in(path);
        for (std::string line; std::getline(in, line);) {
            QString text = QString::fromStdString(line);
            const QRegularExpressionMatch stamp = STAMP.match(text);
            if (stamp.hasMatch()) text.remove(0, stamp.capturedLength());
            lines << text;
        }
    }
    return lines;
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
constexpr bool ADDRESS_SANITIZER = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool ADDRESS_SANITIZER = true;
#else
constexpr bool ADDRESS_SANITIZER = false;
#endif
#else
constexpr bool ADDRESS_SANITIZER = false;
#endif

class LogBoundTest : public QObject {
    Q_OBJECT

private slots:
    void pageKeepsTheNewestLinesAndTheFileKeepsAll() {
        // Each test binary gets a state directory of its own; start it empty.
        std::filesystem::remove_all(RotatingLogFile::defaultDirectory());

        BoardOptions options;
        options.faultPeriod = std::chrono::milliseconds(1);
        SimulatedBoard board(options);
        ConfigurationGui& w = *board.window;
        const QString firstLine = w.logTextBox->document()->firstBlock().text();

        std::atomic<bool> stop{false};
        std::thread toggler([&] {
            bool present = false;
            while (!stop) {
                present = !present;
                board.simulator->setFaultBit(0x02, FaultByte::IlimFault, 1, present);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        // The fault lines come in by themselves; filler lines take the run
        // past the page's limit in seconds rather than minutes.
        const auto fill = [&](int lines) {
            for (int i = 0; i < lines; i += 1000) {
                for (int j = 0; j < 1000; ++j) w.logMessageToWindow(QStringLiteral("filler {0}"), {QString::number(i + j)});
                QTest::qWait(1);
            }
        };
        fill(ConfigurationGui::LOG_PAGE_LINES);
        QCOMPARE(w.logTextBox->blockCount(), ConfigurationGui::LOG_PAGE_LINES);
        fill(20000);   // the page's own churn settles
        const long fullKiB = residentKiB();
        fill(60000);
        const long laterKiB = residentKiB();
        stop = true;
        toggler.join();
        board.settle();
        // Long after start-up, every line on the page that is no filler is the fault's.
        const auto faultLines = w.logTextBox->toPlainText().split(QLatin1Char('\n')).size() -
                                w.logTextBox->toPlainText().count(QStringLiteral("] filler "));

        QCOMPARE(w.logTextBox->blockCount(), ConfigurationGui::LOG_PAGE_LINES);
        QVERIFY2(faultLines > 0, "the toggling fault was logged");
        // Generous: the page alone held 50 000 lines before and after. Under
        // AddressSanitizer freed blocks wait in its quarantine instead of being
        // reused, so there the figure measures the quarantine filling up; the
        // ordinary build's run of this test is the one that speaks for memory.
        if (!ADDRESS_SANITIZER)
            QVERIFY2(laterKiB - fullKiB < 16 * 1024,
                     qPrintable(QStringLiteral("RSS grew from %1 KiB to %2 KiB").arg(fullKiB).arg(laterKiB)));

        // The file holds every line: the very first, and the page's 50 000 as its tail.
        // The lines reach it on a writer thread of the window's: read once that is done.
        QVERIFY(waitUntil([&] { return w.logWriter->idle(); }, 30000));
        const QStringList page = w.logTextBox->toPlainText().split(QLatin1Char('\n'));
        const QStringList file = fileLines(*w.logFile);
        QVERIFY(file.size() >= 130000 + page.size() - ConfigurationGui::LOG_PAGE_LINES);
        // The run's first line is its start, then the page's first line.
        QVERIFY(file.first().startsWith(QStringLiteral("=== KRV610H38 Configurator ")));
        QCOMPARE(file.at(1), firstLine);
        QCOMPARE(file.mid(file.size() - page.size()), page);
        QVERIFY(w.logTextBox->toolTip().contains(QString::fromStdString(w.logFile->path().string())));
    }

    // The log file says where each run starts, which bridge a connection is
    // to, and every write to the chips with who asked for it; the page keeps
    // its own lines and gains only the register map's writes.
    void theFileTellsRunsBridgesAndTheOriginOfEveryWrite() {
        std::filesystem::remove_all(RotatingLogFile::defaultDirectory());
        {
            SimulatedBoard earlier;
        }
        SimulatedBoard board;
        ConfigurationGui& w = *board.window;
        const QString serial = QString::fromStdString(w.board->connectedBridge()->serialNumber);
        QVERIFY(!serial.isEmpty());

        w.toggleAllChannelsBox->click();                             // Command Center
        w.adcEnableBox->click();                                     // Device Settings
        w.commandBox->setText(QStringLiteral("WRITE 27 0F"));        // Console Writer
        w.sendCommandButton->click();
        w.commandBox->setText(QStringLiteral("READ 27"));
        w.sendCommandButton->click();
        QVERIFY(w.board->writeRegister(0x05, 0x21, 0x03));           // the register map's path
        const QString tempFile = QDir::temp().filePath(QStringLiteral("krv-log-origin-%1.txt").arg(getpid()));
        board.dialogs->nextSaveName = tempFile;
        w.saveMenuItem_Click();
        w.toggleAllChannelsBox->click();                             // off again, so that the load is taken
        board.dialogs->nextOpenName = tempFile;
        w.loadConfigMenuItem_Click();
        QFile::remove(tempFile);
        board.settle();

        QVERIFY(waitUntil([&] { return w.logWriter->idle(); }, 30000));
        const QStringList file = fileLines(*w.logFile);
        const auto count = [&](const QString& prefix) {
            return std::count_if(file.begin(), file.end(), [&](const QString& line) { return line.startsWith(prefix); });
        };
        const auto has = [&](const QString& text) {
            return std::any_of(file.begin(), file.end(), [&](const QString& line) { return line.contains(text); });
        };
        QCOMPARE(count(QStringLiteral("=== KRV610H38 Configurator %1 started (process ").arg(QStringLiteral(KRV_VERSION))), 2);
        QVERIFY(has(QStringLiteral("bridge: serial %1, ").arg(serial)));
        QVERIFY(has(QStringLiteral("write from Command Center: HSS_CMD_SET_ENABLE chip 0x02 channels 00001111")));
        QVERIFY(has(QStringLiteral("write from Device Settings: HSS_CMD_WRITE_REGISTER chip 0x02 ")));
        QVERIFY(has(QStringLiteral("write from Console Writer: HSS_CMD_WRITE_REGISTER chip 0x02 ")));
        QVERIFY(!has(QStringLiteral("write from Console Writer: HSS_CMD_READ_REGISTER")));
        QVERIFY(has(QStringLiteral("write from configuration file: HSS_CMD_WRITE_REGISTER chip 0x05 ")));
        QVERIFY(has(QStringLiteral("write from configuration file: HSS_CMD_SET_ENABLE chip 0x02")));
        // The map's write is on the page as well as in the file; the others are not.
        const QString page = w.logTextBox->toPlainText();
        QVERIFY(page.contains(QStringLiteral("Register Map wrote HSS_CMD_WRITE_REGISTER chip 0x05 ")));
        QVERIFY(has(QStringLiteral("Register Map wrote HSS_CMD_WRITE_REGISTER chip 0x05 ")));
        QVERIFY(!page.contains(QStringLiteral("write from ")));
    }
};

QTEST_MAIN(LogBoundTest)
#include "LogBoundTest.moc"
