// Benchmarks of the window on the simulated board, each beside a baseline of
// plain Qt measured in the same session:
//
//   gui_bench table [ROUNDS]          every figure, interleaved, medians; prints table rows
//   gui_bench chart POINTS ours|plain window-thread milliseconds per sense sample
//   gui_bench launch ours|plain       (child) prints the monotonic time of "Connected" painted
//   gui_bench cpu POINTS ours|plain S window-thread CPU in % of one core over S seconds
//   gui_bench latency POINTS          longest wait of a queued event, in ms, while sensing fast
//   gui_bench grab POINTS FILE        saves the chart holding POINTS samples as FILE (PNG),
//                                     to compare what two builds draw, pixel for pixel
//                                     (KRV_GRAB_W and KRV_GRAB_H size the window first)
//
// Every figure of the table comes from a fresh process per run, so one run's
// caches and heap do not flatter the next. Benchmarks measure; they assert nothing.
#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QIcon>
#include <QLabel>
#include <QLegend>
#include <QLineEdit>
#include <QMainWindow>
#include <QMetaObject>
#include <QProcess>
#include <QSplineSeries>
#include <QTimer>
#include <QValueAxis>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/ConfigurationGui.h"
#include "link/CommandSet.h"
#include "link/sim/SimulatedHidBackend.h"
#include "model/SenseData.h"
#include "sim/BridgeSimulator.h"
#include "ui/CheckedListBox.h"

using krv610h38configurator::ConfigurationGui;
using krv610h38configurator::ConfigurationGuiOptions;

namespace {

double monotonicSeconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Runs the event loop for ms, sleeping while there is nothing to do (a
// busy loop would be measured as the window's own CPU).
void spin(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void waitFor(const std::function<bool()>& condition, int timeoutMs = 20000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < timeoutMs) spin(5);
}

// Readings that move like a load does: a slow wave per channel plus noise,
// so that every pixel column of a reduced trace has a real spread.
struct Readings {
    uint32_t state = 12345;
    int step = 0;
    std::array<uint8_t, 4> next() {
        std::array<uint8_t, 4> raw{};
        for (size_t n = 0; n < raw.size(); ++n) {
            state = state * 1664525u + 1013904223u;
            const int wave = ((step / 40 + static_cast<int>(n) * 7) % 20);
            raw[n] = static_cast<uint8_t>(40 + 30 * static_cast<int>(n) + wave + static_cast<int>(state >> 28));
        }
        ++step;
        return raw;
    }
};

sHSSReceiveTransaction senseAnswer(const std::array<uint8_t, 4>& chip1) {
    sHSSReceiveTransaction answer = commands::senseRead();
    answer.recData[0] = 1;
    std::copy(chip1.begin(), chip1.end(), answer.recData.begin() + 1);
    answer.recData[9] = 110;
    answer.complete = true;
    return answer;
}

// ------------------------------------------------------------ the window

struct Board {
    std::shared_ptr<BridgeSimulator> simulator = std::make_shared<BridgeSimulator>();
    std::unique_ptr<ConfigurationGui> window;

    explicit Board(bool faultPolling) {
        ConfigurationGuiOptions options;
        options.backend = std::make_shared<SimulatedHidBackend>(simulator);
        options.notifier = std::make_shared<SimulatedDeviceNotifier>(simulator);
        options.simulatedBoard = true;
        options.verbose = false;
        window = std::make_unique<ConfigurationGui>(std::move(options));
        window->show();
        waitFor([&] { return window->connectionLabel->text() == QStringLiteral("Connected"); });
        if (!faultPolling) window->faultUpdateStatus->setCurrentIndex(1);
        spin(100);
    }
    ~Board() { window->close(); }

    // Fills every series to points samples without painting in between.
    void prefill(int points, Readings& readings) {
        window->maxSamplesBox->setText(QString::number(points));
        for (int i = 0; i < points; ++i) window->updateCurrentSenseGUI(senseAnswer(readings.next()));
    }
};

// ------------------------------------------------- the plain-Qt baselines

// A chart as a plain Qt program would draw the same data: four spline series
// with the window's pens, a legend and value axes, appended and trimmed per sample.
struct PlainChart {
    QChartView view;
    QChart* chart = nullptr;
    QValueAxis* axisX = nullptr;
    QValueAxis* axisY = nullptr;
    std::array<QSplineSeries*, 4> series{};
    qreal x = 0;
    int maxPoints;

    explicit PlainChart(int maxPoints) : maxPoints(maxPoints) {
        chart = new QChart();   // the view takes it
        view.setChart(chart);
        view.setRenderHint(QPainter::Antialiasing);
        chart->setTitle(QStringLiteral("Current Sense"));
        chart->legend()->setAlignment(Qt::AlignBottom);
        axisX = new QValueAxis();
        axisY = new QValueAxis();
        axisY->setRange(0, 4);
        chart->addAxis(axisX, Qt::AlignBottom);
        chart->addAxis(axisY, Qt::AlignLeft);
        static const std::array<QColor, 4> colours{QColor(0xA0, 0x52, 0x2D), QColor(0x6B, 0x8E, 0x23),
                                                   QColor(0xB8, 0x86, 0x0B), QColor(0x5D, 0x40, 0x37)};
        for (size_t n = 0; n < series.size(); ++n) {
            series[n] = new QSplineSeries();
            series[n]->setName(QStringLiteral("Channel %1").arg(n + 1));
            QPen pen(colours[n]);
            pen.setWidthF(2.0);
            series[n]->setPen(pen);
            chart->addSeries(series[n]);
            series[n]->attachAxis(axisX);
            series[n]->attachAxis(axisY);
        }
        view.resize(806, 297);
        view.show();
    }

    void prefill(Readings& readings) {
        std::array<QList<QPointF>, 4> points;
        for (int i = 0; i < maxPoints; ++i) {
            const std::array<uint8_t, 4> raw = readings.next();
            for (size_t n = 0; n < 4; ++n) points[n].append(QPointF(x, convertRawADCValue(raw[n], 0)));
            x += 1;
        }
        for (size_t n = 0; n < 4; ++n) series[n]->replace(points[n]);
        axisX->setRange(std::max<qreal>(0, x - maxPoints), std::max<qreal>(1, x - 1));
    }

    void sample(const std::array<uint8_t, 4>& raw) {
        for (size_t n = 0; n < 4; ++n) {
            series[n]->append(x, convertRawADCValue(raw[n], 0));
            if (series[n]->count() > maxPoints) series[n]->remove(0);
        }
        axisX->setRange(std::max<qreal>(0, x - maxPoints + 1), std::max<qreal>(1, x));
        x += 1;
    }
};

// -------------------------------------------------------------- measures

// Window-thread CPU per sample, one sample per frame so that every sample
// is painted once, as at the sense period.
double perSampleMs(const std::function<void()>& sample) {
    constexpr int WARM_UP = 5;
    const int MAX_SAMPLES = qEnvironmentVariableIsSet("KRV_BENCH_SAMPLES") ? qEnvironmentVariableIntValue("KRV_BENCH_SAMPLES") : 40;
    const double MAX_SECONDS = MAX_SAMPLES > 40 ? 1e9 : 8.0;
    for (int i = 0; i < WARM_UP; ++i) {
        QElapsedTimer took;
        took.start();
        sample();
        spin(20);
        // A baseline that takes seconds per sample is warm after one.
        if (took.elapsed() > 1000) break;
    }
    const double cpuStart = threadCpuSeconds();
    const double wallStart = monotonicSeconds();
    int samples = 0;
    while (samples < MAX_SAMPLES && (samples < 3 || monotonicSeconds() - wallStart < MAX_SECONDS)) {
        sample();
        ++samples;
        spin(20);
    }
    // The idle event loop between samples costs next to nothing; it stays in.
    return (threadCpuSeconds() - cpuStart) * 1000.0 / samples;
}

// The longest an input event waited for the window thread while samples
// arrived every 50 ms (six times the usual rate) for five seconds: a probe
// queued every 10 ms notes how late it ran.
int latencyMode(int points) {
    Readings readings;
    Board board(false);
    for (int n = 0; n < 4; ++n) board.window->senseSeries[static_cast<size_t>(n)]->setVisible(true);
    board.prefill(points, readings);
    spin(200);
    QTimer samples;
    QObject::connect(&samples, &QTimer::timeout,
                     [&] { board.window->updateCurrentSenseGUI(senseAnswer(readings.next())); });
    samples.start(50);
    double longest = 0;
    QTimer probes;
    QObject::connect(&probes, &QTimer::timeout, [&] {
        const double queued = monotonicSeconds();
        QMetaObject::invokeMethod(
            board.window.get(), [&longest, queued] { longest = std::max(longest, monotonicSeconds() - queued); },
            Qt::QueuedConnection);
    });
    probes.start(10);
    spin(5000);
    std::printf("%.4f\n", longest * 1000.0);
    return 0;
}

int chartMode(int points, bool ours) {
    Readings readings;
    double ms = 0;
    if (ours) {
        Board board(false);
        const int shown = qEnvironmentVariableIsSet("KRV_BENCH_SHOWN") ? qEnvironmentVariableIntValue("KRV_BENCH_SHOWN") : 4;
        for (int n = 0; n < shown; ++n) board.window->senseSeries[static_cast<size_t>(n)]->setVisible(true);
        board.prefill(points, readings);
        spin(50);
        ms = perSampleMs([&] { board.window->updateCurrentSenseGUI(senseAnswer(readings.next())); });
    } else {
        PlainChart chart(points);
        chart.prefill(readings);
        spin(50);
        ms = perSampleMs([&] { chart.sample(readings.next()); });
    }
    std::printf("%.4f\n", ms);
    return 0;
}

int grabMode(int points, const char* file) {
    Readings readings;
    Board board(false);
    for (int n = 0; n < 4; ++n) board.window->senseSeries[static_cast<size_t>(n)]->setVisible(true);
    if (qEnvironmentVariableIsSet("KRV_GRAB_W"))
        board.window->resize(qEnvironmentVariableIntValue("KRV_GRAB_W"), qEnvironmentVariableIntValue("KRV_GRAB_H"));
    spin(200);
    board.prefill(points, readings);
    spin(200);
    board.window->senseChart->grab().save(QString::fromUtf8(file));
    return 0;
}

int cpuMode(int points, bool ours, double seconds) {
    Readings readings;
    double percent = 0;
    auto measure = [&] {
        const double cpuStart = threadCpuSeconds();
        const double wallStart = monotonicSeconds();
        spin(static_cast<int>(seconds * 1000));
        return (threadCpuSeconds() - cpuStart) / (monotonicSeconds() - wallStart) * 100.0;
    };
    if (ours) {
        Board board(true);
        board.prefill(points, readings);
        board.window->senseChannelAll->setChecked(true);
        spin(1000);
        percent = measure();
    } else {
        // The naive chart: 50 spline points per series, a sample every 300 ms.
        PlainChart chart(50);
        chart.prefill(readings);
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] { chart.sample(readings.next()); });
        timer.start(300);
        spin(1000);
        percent = measure();
    }
    std::printf("%.4f\n", percent);
    return 0;
}

// Runs in a fresh process: the time "Connected" has been painted, on the
// monotonic clock the parent started its stopwatch on.
int launchMode(int argc, char* argv[], bool ours) {
    QApplication app(argc, argv);
    std::unique_ptr<QWidget> window;
    std::shared_ptr<BridgeSimulator> simulator;
    QLabel* watched = nullptr;
    if (ours) {
        // As the program's entry does for --simulate.
        QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/app.png")));
        simulator = std::make_shared<BridgeSimulator>();
        simulator->powerUp();
        ConfigurationGuiOptions options;
        options.backend = std::make_shared<SimulatedHidBackend>(simulator);
        options.notifier = std::make_shared<SimulatedDeviceNotifier>(simulator);
        options.simulatedBoard = true;
        options.verbose = false;
        auto gui = std::make_unique<ConfigurationGui>(std::move(options));
        watched = gui->connectionLabel;
        window = std::move(gui);
    } else {
        window = std::make_unique<QMainWindow>();
        window->resize(834, 598);
    }

    struct PaintWatch : QObject {
        std::function<bool()> ready;
        bool done = false;
        bool eventFilter(QObject*, QEvent* event) override {
            if (!done && event->type() == QEvent::Paint && ready()) {
                done = true;
                // After this paint has been flushed to the screen.
                QTimer::singleShot(0, [] {
                    std::printf("%.6f\n", monotonicSeconds());
                    std::fflush(stdout);
                    QApplication::exit(0);
                });
            }
            return false;
        }
    } watch;
    if (watched != nullptr) {
        watch.ready = [watched] { return watched->text() == QStringLiteral("Connected"); };
        watched->installEventFilter(&watch);
    } else {
        watch.ready = [] { return true; };
        window->installEventFilter(&watch);
    }
    window->show();
    const int code = QApplication::exec();
    window->close();
    return code;
}

// ---------------------------------------------------------------- table

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

double runChild(const QStringList& arguments, double* startedAt = nullptr) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const double start = monotonicSeconds();
    if (startedAt != nullptr) *startedAt = start;
    child.start(QCoreApplication::applicationFilePath(), arguments);
    if (!child.waitForFinished(600000) || child.exitCode() != 0) {
        std::fprintf(stderr, "gui_bench %s failed\n", qPrintable(arguments.join(QLatin1Char(' '))));
        return -1;
    }
    return QString::fromUtf8(child.readAllStandardOutput()).trimmed().toDouble();
}

QString figure(double value, const char* unit) {
    if (value >= 100) return QStringLiteral("%1 %2").arg(value, 0, 'f', 0).arg(QLatin1String(unit));
    if (value >= 10) return QStringLiteral("%1 %2").arg(value, 0, 'f', 1).arg(QLatin1String(unit));
    return QStringLiteral("%1 %2").arg(value, 0, 'f', 2).arg(QLatin1String(unit));
}

void row(const QString& what, const QString& measured, const QString& baseline, const QString& goal) {
    std::printf("| %s | %s | %s | %s |\n", qPrintable(what), qPrintable(measured), qPrintable(baseline),
                qPrintable(goal));
    std::fflush(stdout);
}

int tableMode(int rounds) {
    const QString bench = QStringLiteral("(median of %1 interleaved runs)").arg(rounds);
    struct ChartCase { int points; const char* goal; };
    for (const ChartCase& c : {ChartCase{10, "-"}, ChartCase{1000, "<= 1 ms"}, ChartCase{3000, "<= 1 ms"},
                               ChartCase{10000, "<= 2 ms"}, ChartCase{100000, "<= 5 ms"}}) {
        std::vector<double> ours, plain;
        for (int r = 0; r < rounds; ++r) {
            ours.push_back(runChild({QStringLiteral("chart"), QString::number(c.points), QStringLiteral("ours")}));
            plain.push_back(runChild({QStringLiteral("chart"), QString::number(c.points), QStringLiteral("plain")}));
        }
        row(QStringLiteral("window-thread time per sense sample, 4 series, %1 points %2").arg(c.points).arg(bench),
            figure(median(ours), "ms"), QStringLiteral("plain QChart append/remove: %1").arg(figure(median(plain), "ms")),
            QString::fromLatin1(c.goal));
    }

    {
        std::vector<double> ours, plain;
        for (int r = 0; r < rounds; ++r) {
            double start = 0;
            const double paintedOurs = runChild({QStringLiteral("launch"), QStringLiteral("ours")}, &start);
            ours.push_back((paintedOurs - start) * 1000.0);
            const double paintedPlain = runChild({QStringLiteral("launch"), QStringLiteral("plain")}, &start);
            plain.push_back((paintedPlain - start) * 1000.0);
        }
        row(QStringLiteral("launch to \"Connected\" painted, simulated board %1").arg(bench), figure(median(ours), "ms"),
            QStringLiteral("empty QMainWindow first paint: %1").arg(figure(median(plain), "ms")),
            QStringLiteral("<= 300 ms"));
    }

    {
        std::vector<double> many, few;
        for (int r = 0; r < rounds; ++r) {
            many.push_back(runChild({QStringLiteral("latency"), QString::number(100000)}));
            few.push_back(runChild({QStringLiteral("latency"), QString::number(10)}));
        }
        row(QStringLiteral("longest wait of an input event while sensing, 4 series, 100000 points, a sample every "
                           "50 ms %1").arg(bench),
            figure(median(many), "ms"), QStringLiteral("same at 10 points: %1").arg(figure(median(few), "ms")),
            QStringLiteral("< 100 ms"));
    }

    struct CpuCase { int points; const char* goal; };
    for (const CpuCase& c : {CpuCase{50, "<= 0.5 %"}, CpuCase{10000, "<= 1 %"}}) {
        std::vector<double> ours, plain;
        for (int r = 0; r < rounds; ++r) {
            ours.push_back(runChild({QStringLiteral("cpu"), QString::number(c.points), QStringLiteral("ours"),
                                     QStringLiteral("20")}));
            plain.push_back(runChild({QStringLiteral("cpu"), QString::number(c.points), QStringLiteral("plain"),
                                      QStringLiteral("20")}));
        }
        row(QStringLiteral("GUI CPU, sensing 4 channels + fault poller, %1 points %2").arg(c.points).arg(bench),
            figure(median(ours), "%"),
            QStringLiteral("naive QChart, 4 x 50 spline points every 300 ms: %1").arg(figure(median(plain), "%")),
            QString::fromLatin1(c.goal));
    }
    return 0;
}

int usage() {
    std::fprintf(stderr,
                 "usage: gui_bench table [ROUNDS]\n"
                 "       gui_bench chart POINTS ours|plain\n"
                 "       gui_bench launch ours|plain\n"
                 "       gui_bench cpu POINTS ours|plain SECONDS\n"
                 "       gui_bench latency POINTS\n"
                 "       gui_bench grab POINTS FILE\n");
    return 2;
}

}  // namespace

int main(int argc, char* argv[]) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return usage();
    const std::string& mode = args[0];
    if (mode == "launch" && args.size() == 2) return launchMode(argc, argv, args[1] == "ours");

    QApplication app(argc, argv);
    if (mode == "table") return tableMode(args.size() > 1 ? std::max(1, std::atoi(args[1].c_str())) : 5);
    if (mode == "latency" && args.size() == 2) return latencyMode(std::atoi(args[1].c_str()));
    if (mode == "grab" && args.size() == 3) return grabMode(std::atoi(args[1].c_str()), args[2].c_str());
    if (mode == "chart" && args.size() == 3) return chartMode(std::atoi(args[1].c_str()), args[2] == "ours");
    if (mode == "cpu" && args.size() == 4)
        return cpuMode(std::atoi(args[1].c_str()), args[2] == "ours", std::atof(args[3].c_str()));
    return usage();
}
