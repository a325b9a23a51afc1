// The window with its link diagnostics on and standard output going to a
// pipe that nobody reads, or with its trace going to a reader that stopped:
// it connects, switches a channel and closes as usual, because no print and
// no trace line waits for the pipe.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QComboBox>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "link/CommandSet.h"
#include "link/LinkTrace.h"
#include "support/GuiTestSupport.h"
#include "tests/BlockedOutput.h"
#include "ui/CheckedListBox.h"

using namespace krvtest;

namespace {

// A window stuck on the pipe never comes back to the test, so the failure
// has to be called from outside: after this long the program ends, failed.
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds limit)
        : thread([this, limit] {
              std::unique_lock lock(mutex);
              if (!changed.wait_for(lock, limit, [this] { return done; })) {
                  std::fputs("FAIL: the window was blocked by its standard output\n", stderr);
                  std::_Exit(EXIT_FAILURE);
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(mutex);
            done = true;
        }
        changed.notify_all();
        thread.join();
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    std::thread thread;
};

// Waits until the board has received a command with this opcode (and address, when given).
bool receives(const SimulatedBoard& board, uint8_t opCode, int address = -1) {
    return waitUntil([&] {
        for (const ReceivedCommand& command : board.commands())
            if (command.opCode == opCode && (address < 0 || command.address == address)) return true;
        return false;
    }, 30000);
}

}  // namespace

class BlockedOutputTest : public QObject {
    Q_OBJECT

private slots:
    void windowSwitchesAndClosesWhileStandardOutputIsBlocked();
    void windowSwitchesAndPicksTheOtherChipWhileItsTraceReaderHasStopped();
};

void BlockedOutputTest::windowSwitchesAndClosesWhileStandardOutputIsBlocked() {
    // The test's own output goes to standard output too, so every verdict
    // is taken while the pipe is in place and checked after it is gone.
    bool blocked = false, connected = false, switched = false, closed = false;
    std::string printed;
    {
        Watchdog watchdog(std::chrono::seconds(120));
        BlockedOutput output;
        blocked = output.isBlocked();
        BoardOptions options;
        options.verbose = true;
        SimulatedBoard board(options);
        ConfigurationGui& window = *board.window;
        connected = waitUntil([&] { return window.connectionLabel->text() == QStringLiteral("Connected"); }, 30000);

        board.clearCommands();
        clickItem(window.chanEnableBoxGroup, 0);
        switched = receives(board, HSS_CMD_SET_ENABLE);

        board.close();
        closed = !window.board->workersRunning();
        board.window.reset();

        // What the link printed meanwhile is waiting for the pipe, whole and in order.
        printed = output.readUntil("Product: ", std::chrono::seconds(30));
        output.restore();
    }
    QVERIFY(blocked);
    QVERIFY(connected);
    QVERIFY(switched);
    QVERIFY(closed);
    const qsizetype guid = QString::fromStdString(printed).indexOf(QStringLiteral("HidGuid = {"));
    const qsizetype product = QString::fromStdString(printed).indexOf(QStringLiteral("Product: "));
    QVERIFY2(guid >= 0 && product > guid, printed.c_str());
}

void BlockedOutputTest::windowSwitchesAndPicksTheOtherChipWhileItsTraceReaderHasStopped() {
    QTemporaryDir folder;
    const QByteArray fifo = folder.filePath(QStringLiteral("trace")).toLocal8Bit();
    QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
    // A reader that takes nothing, its pipe one page long so that the pollers' lines fill it.
    const int reader = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK);
    QVERIFY(reader >= 0);
    ::fcntl(reader, F_SETPIPE_SZ, 4096);
    const int pipeSize = ::fcntl(reader, F_GETPIPE_SZ);

    bool full = false, switched = false, picked = false;
    {
        Watchdog watchdog(std::chrono::seconds(120));
        auto trace = std::make_shared<LinkTrace>();
        QVERIFY(!trace->writeToFile(fifo.toStdString()));
        BoardOptions options;
        options.trace = trace;
        SimulatedBoard board(options);
        ConfigurationGui& window = *board.window;
        // As full as trace lines leave it: a short write into a pipe is all or nothing.
        full = waitUntil([&] {
            int queued = 0;
            return ::ioctl(reader, FIONREAD, &queued) == 0 && queued > pipeSize - 256;
        }, 60000);

        board.clearCommands();
        clickItem(window.chanEnableBoxGroup, 0);
        switched = receives(board, HSS_CMD_SET_ENABLE);
        window.deviceSelectorCombo->setCurrentIndex(1);
        picked = receives(board, HSS_CMD_READ_CONFIG, 0x05);
        board.close();
    }
    ::close(reader);
    QVERIFY(full);
    QVERIFY(switched);
    QVERIFY(picked);
}

QTEST_MAIN(BlockedOutputTest)
#include "BlockedOutputTest.moc"
