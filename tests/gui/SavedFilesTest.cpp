// The files the window writes and reads beside the board: a full disk leaves
// an existing file as it was and says why, and a settings file that is a FIFO
// holds up neither the start nor the saving of a bridge choice.
#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "link/CommandSet.h"
#include "support/GuiTestSupport.h"
#include "tests/SmallDisk.h"

using namespace krvtest;
using Icon = DialogProvider::Icon;

namespace {

// A file that cannot be opened reads as empty, so a target that has vanished fails the comparison
// with its non-empty old contents.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// QFile buffers its writes, so the flush is part of the result: without it a failing disk would
// only show when the file closes, where nobody looks.
bool writeFile(const QString& path, const QByteArray& contents) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size() && file.flush();
}

// One sense answer shown, so that the chart has something to export.
void showOneSample(ConfigurationGui& w) {
    sHSSReceiveTransaction answer = commands::senseRead();
    answer.recData[0] = 1;
    answer.recData[1] = 75;
    answer.complete = true;
    w.updateCurrentSenseGUI(answer);
}

// Counts lines, not occurrences: a line holding the text twice adds one.
int countLinesContaining(const QStringList& lines, const QString& text) {
    int count = 0;
    for (const QString& line : lines) count += line.contains(text) ? 1 : 0;
    return count;
}

// A reader stuck on the FIFO is let go once the deadline has passed (a writer
// that opens and closes at once gives it an end of file), and counted: the
// test then ends with a failure instead of hanging.
class StuckReaderWatch {
public:
    // The thread captures this and starts in the constructor body, when every member it uses is
    // already built.
    StuckReaderWatch(const QString& fifo, std::chrono::seconds deadline) : path(QFile::encodeName(fifo)) {
        watcher = std::thread([this, deadline] {
            std::unique_lock lock(mutex);
            // The wait returns the value of done: true means stop() came before the deadline, and
            // the thread ends without having touched the FIFO.
            if (stopped.wait_for(lock, deadline, [this] { return done; })) return;
            while (!stopped.wait_for(lock, std::chrono::milliseconds(100), [this] { return done; })) {
                // With O_NONBLOCK, opening a FIFO for writing fails at once when nobody has it
                // open for reading, so a valid descriptor proves there was a reader.
                const int writer = ::open(path.constData(), O_WRONLY | O_NONBLOCK);
                if (writer >= 0) {
                    ::close(writer);
                    ++released;
                }
            }
        });
    }
    ~StuckReaderWatch() { stop(); }
    int releasedSoFar() const { return released; }
    int stop() {
        {
            // done changes under the mutex so that the notification cannot slip in between the
            // watcher's check and its sleep. The lock is given up before the join, because the
            // watcher needs it to come out of its wait.
            std::lock_guard lock(mutex);
            done = true;
        }
        stopped.notify_all();
        // The first call joins the thread, so a later one, such as the destructor's after an
        // explicit stop(), only returns the count.
        if (watcher.joinable()) watcher.join();
        return released;
    }

private:
    QByteArray path;
    std::mutex mutex;
    std::condition_variable stopped;
    bool done = false;
    // Atomic because releasedSoFar() reads it without the mutex while the watcher may be counting.
    std::atomic<int> released{0};
    std::thread watcher;
};

}  // namespace

class SavedFilesTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs the slot of the same name without _data once for each row; textStart ends where
    // the path is expected to follow.
    void aFullDiskLeavesTheExistingFileAndSaysWhy_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("textStart");
        QTest::newRow("Export Sense Data") << QStringLiteral("exportSenseDataMenuItem") << QStringLiteral("sense.csv")
                                           << QStringLiteral("Export Sense Data")
                                           << QStringLiteral("The sense data could not be written to ");
        QTest::newRow("Save Chart Image") << QStringLiteral("saveChartImageMenuItem") << QStringLiteral("chart.png")
                                          << QStringLiteral("Save Chart Image")
                                          << QStringLiteral("The chart image could not be written to ");
        QTest::newRow("Save Configuration") << QStringLiteral("saveMenuItem") << QStringLiteral("board.txt")
                                            << QStringLiteral("Error Saving File")
                                            << QStringLiteral("Could not save the configuration to ");
    }

    void aFullDiskLeavesTheExistingFileAndSaysWhy() {
        QFETCH(QString, action);
        QFETCH(QString, fileName);
        QFETCH(QString, caption);
        QFETCH(QString, textStart);

        SmallDisk disk;
        if (!disk.available()) QSKIP("mounting a small filesystem needs root");
        const QDir folder(QFile::decodeName(QByteArray::fromStdString(disk.path().native())));
        const QString path = folder.filePath(fileName);
        // More than a page, so that a partial write would show.
        const QByteArray old = QByteArray("the file as it was\n").repeated(400);
        // 19 bytes times 400 makes 7600, against a usual page of 4096.
        QVERIFY(writeFile(path, old));

        SimulatedBoard board;
        ConfigurationGui& w = *board.window;
        showOneSample(w);
        QAction* item = w.findChild<QAction*>(action);
        QVERIFY(item != nullptr);
        QVERIFY(item->isEnabled());

        // Filled only now: the old file had to be written first, and the export is then the step
        // that meets the full disk.
        QVERIFY(disk.fill());
        board.dialogs->nextSaveName = path;
        item->trigger();

        // Exactly one message is expected, and a mismatch leaves the test here, before back()
        // could be called on an empty list.
        QCOMPARE(board.dialogs->messages.size(), size_t{1});
        const ScriptedDialogs::Message& box = board.dialogs->messages.back();
        QVERIFY2(box.text.startsWith(textStart + QDir::toNativeSeparators(path)), qPrintable(box.text));
        QVERIFY2(box.text.contains(QStringLiteral("No space left on device")), qPrintable(box.text));
        QCOMPARE(box.caption, caption);
        QCOMPARE(box.icon, Icon::Error);
        QCOMPARE(readFile(path), old);
        // Hidden and system entries are listed too, so a temporary file left behind by the failed
        // save would show.
        QCOMPARE(folder.entryList(QDir::Files | QDir::Hidden | QDir::System),
                 (QStringList{QStringLiteral(".filler"), fileName}));
    }

    void aSettingsFileThatIsAFifoHoldsUpNeitherTheStartNorTheChoice() {
        QTemporaryDir directory;
        QVERIFY(directory.isValid());
        const QString fifo = directory.filePath(QStringLiteral("settings.ini"));
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        // Started before the window, since a blocking open in this thread could not be ended from
        // this thread.
        StuckReaderWatch watch(fifo, std::chrono::seconds(30));

        BoardOptions options;
        options.bridges = 2;
        options.settingsFile = fifo;
        const QString told = QStringLiteral("Settings file %1 not used: not a regular file.").arg(fifo);
        {
            SimulatedBoard board(options);
            QVERIFY2(watch.releasedSoFar() == 0, "the start waited for the FIFO");
            ConfigurationGui& w = *board.window;
            QCOMPARE(countLinesContaining(board.logLines(), told), 1);
            QVERIFY(w.outputProblemLabel->isVisible());

            const std::vector<BridgeInfo> bridges = w.commManager->listBridges();
            QCOMPARE(bridges.size(), size_t{2});
            // Taken for this run although it cannot be remembered.
            w.chooseBridge(bridges[1]);
            // The pointer is tested before its path is read, as there may be no connection yet
            // while the condition is polled.
            QTRY_VERIFY_WITH_TIMEOUT(w.commManager->connectedBridge() &&
                                         w.commManager->connectedBridge()->path == bridges[1].path &&
                                         w.connectionLabel->text() == QStringLiteral("Connected"),
                                     30000);
            // One line came from the start and the second from the choice, which shows that saving
            // was tried and refused.
            QCOMPARE(countLinesContaining(board.logLines(), told), 2);
        }

        // The window is gone by now, so its closing is covered too, and the join inside stop()
        // makes the count final.
        QVERIFY2(watch.stop() == 0, "saving the choice waited for the FIFO");
        struct stat info {};
        // lstat does not follow links, so a symbolic link put in the FIFO's place would fail the
        // check as well.
        QCOMPARE(::lstat(QFile::encodeName(fifo).constData(), &info), 0);
        QVERIFY2(S_ISFIFO(info.st_mode), "the FIFO is left as it was");
        QCOMPARE(QDir(directory.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("settings.ini")});
    }
};

QTEST_MAIN(SavedFilesTest)
#include "SavedFilesTest.moc"
