// Closing the window while the bridge is busy: the workers end, hand-overs
// that can no longer be served are given up, and nothing is dispatched to
// the window once it has closed.
#include <QCheckBox>
#include <QPlainTextEdit>
#include <QTest>

#include <atomic>
#include <thread>

#include "link/DeviceNotifier.h"
#include "support/GuiTestSupport.h"

using namespace krvtest;

class ShutdownTest : public QObject {
    Q_OBJECT

private slots:
    void closingWithTransfersInFlightEndsCleanly();
    void waitingHandOverIsReleasedByClose();
    void windowClosedBeforeShownStartsNothing();
};

void ShutdownTest::closingWithTransfersInFlightEndsCleanly() {
    for (int round = 0; round < 50; ++round) {
        const QByteArray name = QByteArray("round ") + QByteArray::number(round);
        SimulatedBoard board;
        ConfigurationGui& window = *board.window;
        QVERIFY2(window.commManager->isHidDeviceConnected(), name.constData());

        // Every answer takes a while, so reads pile up; sensing and fault polling run.
        board.simulator->setResponseDelay(std::chrono::milliseconds(50));
        window.senseChannelAll->setChecked(true);
        QVERIFY2(waitUntil([&] { return board.simulator->featureReadCount(HSS_SENSE_ID) > 0; }), name.constData());
        for (int read = 0; read < 3; ++read) window.updateMainGUIFromSelection();
        QVERIFY2(window.commManager->activeReceiveThreads() > 0, name.constData());

        // Half the rounds close the window, half destroy it unclosed.
        if (round % 2 == 0) {
            board.close();
            QVERIFY2(!window.board->workersRunning(), name.constData());
            const int dispatched = window.dispatchedAnswers.load();
            const QString log = window.logTextBox->toPlainText();
            // The reads in flight finish now, and none of them reaches the window.
            window.commManager->waitForReceiveThreads();
            QCoreApplication::processEvents();
            QVERIFY2(window.dispatchedAnswers.load() == dispatched, name.constData());
            QVERIFY2(window.logTextBox->toPlainText() == log, name.constData());
        } else {
            board.window.reset();
        }
    }
}

void ShutdownTest::waitingHandOverIsReleasedByClose() {
    SimulatedBoard board;
    ConfigurationGui& window = *board.window;
    board.settle();

    // A worker asks the window thread for a refresh while the window thread,
    // not serving events, closes the window.
    std::atomic<bool> handedOver{true};
    std::atomic<bool> ran{false};
    std::thread worker([&] { handedOver = window.runOnWindowThread([&] { ran = true; }); });
    board.close();
    worker.join();

    // Whether the worker came before or after the close, it gave up; a call
    // already posted stays without effect when the window thread gets to it.
    QCoreApplication::processEvents();
    QVERIFY(!handedOver);
    QVERIFY(!ran);
}

namespace {

// Counts starts, so a notifier that was never started shows.
class CountingNotifier : public DeviceNotifier {
public:
    bool start(Listener) override {
        ++starts;
        return true;
    }
    void stop() override {}
    int starts = 0;
};

}  // namespace

void ShutdownTest::windowClosedBeforeShownStartsNothing() {
    auto simulator = std::make_shared<BridgeSimulator>();
    auto notifier = std::make_shared<CountingNotifier>();
    krv610h38configurator::ConfigurationGuiOptions options;
    auto backend = std::make_shared<SimulatedHidBackend>(simulator);
    options.backend = backend;
    options.notifier = notifier;
    options.dialogs = std::make_shared<ScriptedDialogs>();
    options.connectionPeriod = std::chrono::milliseconds(20);
    options.verbose = false;
    auto window = std::make_unique<ConfigurationGui>(std::move(options));

    // An embedding closes the window before it was ever shown, then shows it.
    window->close();
    window->show();
    QCoreApplication::processEvents();

    QCOMPARE(notifier->starts, 0);
    QVERIFY(!window->board->workersRunning());
    QVERIFY(window->commManager == nullptr);
    QCOMPARE(backend->openCount(), 0);
    QVERIFY(simulator->receivedCommands().empty());
    // Destroying it must not meet threads that were started after the shutdown.
    window.reset();
}

QTEST_MAIN(ShutdownTest)
#include "ShutdownTest.moc"
