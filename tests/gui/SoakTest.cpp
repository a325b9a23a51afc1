// The window on the simulated board for thousands of sense and fault cycles
// with every channel plotted and faults toggling underneath: afterwards no
// thread is left over, no series outgrows its window and memory stays flat.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QPlainTextEdit>
#include <QFile>
#include <QSplineSeries>
#include <QTest>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
// From the sanitizer runtime's public interface (GCC ships no header for it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

#include "link/CommandSet.h"
#include "support/GuiTestSupport.h"

using namespace krvtest;

namespace {

constexpr int SENSE_CYCLES = 2000;
constexpr int FAULT_CYCLES = 1500;
constexpr int WINDOW_SIZE = 50;   // the "Max Samples:" the window starts with
constexpr long MEMORY_GROWTH_LIMIT_KB = 30 * 1024;

// Threads of the process. Qt's rendering parks idle helpers in its global
// pool for half a minute; they are not ours, so the pool is emptied first.
int threadCount() {
    QThreadPool::globalInstance()->waitForDone();
    return static_cast<int>(
        QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer keeps freed blocks in quarantine, so resident memory grows
// whatever the program does; its allocator knows what is still in use.
long memoryInUseKilobytes() { return static_cast<long>(__sanitizer_get_current_allocated_bytes() / 1024); }
#else
long memoryInUseKilobytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}
#endif

// Flips fault bits of both chips from a thread of its own, as a board under
// stress would, until stopped.
class FaultToggler {
public:
    explicit FaultToggler(std::shared_ptr<BridgeSimulator> simulator)
        : worker([this, simulator] {
              int step = 0;
              while (!stop) {
                  const bool present = (step / 3) % 2 == 0;
                  simulator->setFaultBit(0x02, FaultByte::IlimFault, step % 4, present);
                  simulator->setFaultBit(0x02, FaultByte::GlobalFault, step % 7, !present);
                  simulator->setFaultBit(0x05, FaultByte::ThermalFault, step % 4, present);
                  ++step;
                  // Pacing only: a few flips per fault period.
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
          }) {}
    ~FaultToggler() {
        stop = true;
        worker.join();
    }

private:
    std::atomic<bool> stop{false};
    std::thread worker;
};

}  // namespace

class SoakTest : public QObject {
    Q_OBJECT

private slots:
    void longRunLeavesNoThreadsAndBoundedMemory() {
        const int threadsBeforeWindow = threadCount();
        BoardOptions options;
        options.sensePeriod = std::chrono::milliseconds(3);
        options.faultPeriod = std::chrono::milliseconds(4);
        auto board = std::make_unique<SimulatedBoard>(options);
        ConfigurationGui& window = *board->window;
        BridgeSimulator& simulator = *board->simulator;

        auto pause = [&] {
            window.faultUpdateStatus->setCurrentIndex(1);
            window.senseChannelAll->setChecked(false);
            board->settle();
        };
        auto resume = [&] {
            window.faultUpdateStatus->setCurrentIndex(0);
            window.senseChannelAll->setChecked(true);
        };
        auto runCycles = [&](int senseCycles, int faultCycles) {
            const int senseTarget = simulator.featureReadCount(HSS_SENSE_ID) + senseCycles;
            const int faultTarget = simulator.featureReadCount(HSS_FAULT_ID) + faultCycles;
            bool withinWindow = true;
            int mostReadsInFlight = 0;
            const bool done = waitUntil(
                [&] {
                    for (const QSplineSeries* series : window.senseSeries) withinWindow &= series->count() <= WINDOW_SIZE;
                    mostReadsInFlight = std::max(mostReadsInFlight, window.commManager->activeReceiveThreads());
                    return simulator.featureReadCount(HSS_SENSE_ID) >= senseTarget &&
                           simulator.featureReadCount(HSS_FAULT_ID) >= faultTarget;
                },
                300000);
            QVERIFY(done);
            QVERIFY(withinWindow);
            // Both pollers may pass the limit check at once, and a selection adds its configuration read.
            QVERIFY2(mostReadsInFlight <= ConfigurationGui::MAX_READS_IN_FLIGHT + 2,
                     qPrintable(QStringLiteral("%1 reads in flight").arg(mostReadsInFlight)));
        };

        // Loads switched on so that currents, temperatures and the derived
        // current-limit faults move too.
        window.toggleAllChannelsBox->setChecked(true);
        std::unique_ptr<FaultToggler> toggler = std::make_unique<FaultToggler>(board->simulator);

        resume();
        runCycles(200, 100);
        pause();
        QVERIFY(waitUntil([&] { return window.commManager->activeReceiveThreads() == 0; }));
        const int baselineThreads = threadCount();
        // The log keeps every line by design (thousands of fault edges here),
        // so it is emptied before both measurements: any other growth shows.
        window.logTextBox->clear();
        const long baselineMemory = memoryInUseKilobytes();
        QVERIFY(baselineMemory > 0);

        resume();
        for (int round = 0; round < 4; ++round) {
            // Every source and both chips take part.
            window.senseSourceSelBox->setCurrentIndex(round % 3);
            if (round == 2) board->selectDevice(1);
            runCycles(SENSE_CYCLES / 4, FAULT_CYCLES / 4);
            if (QTest::currentTestFailed()) return;
        }
        toggler.reset();
        pause();

        QVERIFY2(waitUntil([&] { return threadCount() <= baselineThreads; }),
                 qPrintable(QStringLiteral("%1 threads, %2 before the run").arg(threadCount()).arg(baselineThreads)));
        for (const QSplineSeries* series : window.senseSeries) QVERIFY(series->count() <= WINDOW_SIZE);
        window.logTextBox->clear();
        const long growth = memoryInUseKilobytes() - baselineMemory;
        qInfo("memory in use: %ld kB after the warm-up, %+ld kB after the run", baselineMemory, growth);
        QVERIFY2(growth < MEMORY_GROWTH_LIMIT_KB, qPrintable(QStringLiteral("memory in use grew by %1 kB").arg(growth)));

        // Closing joins every worker and every receive thread.
        board.reset();
        QVERIFY2(waitUntil([&] { return threadCount() <= threadsBeforeWindow; }),
                 qPrintable(QStringLiteral("%1 threads, %2 before the window").arg(threadCount()).arg(threadsBeforeWindow)));
    }
};

QTEST_MAIN(SoakTest)
#include "SoakTest.moc"
