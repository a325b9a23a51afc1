// The window with its link diagnostics on and standard output going to a
// pipe that nobody reads: it connects, switches a channel and closes as
// usual, because no print waits for the pipe.
#include <QLabel>
#include <QTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "link/CommandSet.h"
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

}  // namespace

class BlockedOutputTest : public QObject {
    Q_OBJECT

private slots:
    void windowSwitchesAndClosesWhileStandardOutputIsBlocked();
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
        switched = waitUntil([&] {
            for (const ReceivedCommand& command : board.commands())
                if (command.opCode == HSS_CMD_SET_ENABLE) return true;
            return false;
        }, 30000);

        board.close();
        closed = !window.connThread.joinable() && !window.senseThread.joinable() && !window.faultThread.joinable();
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

QTEST_MAIN(BlockedOutputTest)
#include "BlockedOutputTest.moc"
