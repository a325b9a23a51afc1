// The chart at any "Max Samples:": every number the window shows comes from
// all points held, and a window of 100 000 samples stays responsive.
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSplineSeries>
#include <QTabWidget>
#include <QTest>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <array>
#include <memory>
#include <vector>

#include "link/CommandSet.h"
#include "model/SenseData.h"
#include "support/GuiTestSupport.h"
#include "ui/ClickableLabel.h"
#include "ui/SenseTraceItem.h"

using namespace krvtest;

namespace {

constexpr int HUNDRED_THOUSAND = 100000;

sHSSReceiveTransaction senseAnswer(std::array<uint8_t, 4> chip1, uint8_t supply) {
    sHSSReceiveTransaction answer = commands::senseRead();
    answer.recData[0] = 1;
    std::copy(chip1.begin(), chip1.end(), answer.recData.begin() + 1);
    answer.recData[9] = supply;
    answer.complete = true;
    return answer;
}

// Runs on the window thread within the timeout: the window takes input.
bool windowAnswers(ConfigurationGui& window) {
    bool ran = false;
    QMetaObject::invokeMethod(&window, [&ran] { ran = true; }, Qt::QueuedConnection);
    return waitUntil([&] { return ran; }, 30000);
}

}  // namespace

class ChartScaleTest : public QObject {
    Q_OBJECT

private slots:
    void hundredThousandPointsKeepTheAxisAndLabelsOfAllPoints() {
        SimulatedBoard board;
        ConfigurationGui& w = *board.window;
        w.senseSeries[0]->setVisible(true);
        w.senseSeries[2]->setVisible(true);
        w.maxSamplesBox->setText(QString::number(HUNDRED_THOUSAND));
        // Sensing stays off, so only these samples arrive. One spike in the
        // middle of channel 1 and one dip in channel 3 must survive the
        // reduction to pixel columns.
        for (int i = 0; i < HUNDRED_THOUSAND + 500; ++i) {
            const auto wave = static_cast<uint8_t>(60 + (i % 37));
            std::array<uint8_t, 4> raw{wave, 200, static_cast<uint8_t>(wave + 20), 10};
            if (i == HUNDRED_THOUSAND / 2) raw[0] = 255;
            if (i == HUNDRED_THOUSAND / 3) raw[2] = 0;
            if (i == HUNDRED_THOUSAND + 499) raw = {76, 200, 75, 10};
            w.updateCurrentSenseGUI(senseAnswer(raw, 196));
        }
        QCoreApplication::processEvents();

        QCOMPARE(w.senseHistory.size(), size_t{HUNDRED_THOUSAND});
        QVERIFY(w.senseTrace->isActive());
        QCOMPARE(w.chartAxisX->max(), double{HUNDRED_THOUSAND - 1});

        // The axis and the labels: the newest sample, shown channels only, at full precision.
        const std::array<float, 4> newest{convertRawADCValue(76, 0), convertRawADCValue(200, 0),
                                          convertRawADCValue(75, 0), convertRawADCValue(10, 0)};
        QCOMPARE(w.senseHistory.newest().values, newest);
        QCOMPARE(w.chartAxisY->max(), senseAxisMaximum(sensePeak(newest, {true, false, true, false})));
        QCOMPARE(w.chartAxisY->max(), 2.0);
        QCOMPARE(w.channelOneLabel->text(), QStringLiteral("1.01A"));
        QCOMPARE(w.channelTwoLabel->text(), QStringLiteral("2.64A"));
        QCOMPARE(w.channelThreeLabel->text(), QStringLiteral("990mA"));
        QCOMPARE(w.inputVoltageValueLabel->text(), QStringLiteral("23.06V"));

        // What is drawn spans every point held, extremes included.
        for (const size_t channel : {size_t{0}, size_t{2}}) {
            float low = 1e9f, high = -1e9f;
            w.senseHistory.forEach([&](size_t, const SenseHistory::Sample& s) {
                low = std::min(low, s.values[channel]);
                high = std::max(high, s.values[channel]);
            });
            float drawnLow = 1e9f, drawnHigh = -1e9f;
            for (const ColumnSpan& span : reduceToColumns(w.senseHistory, channel, w.senseTrace->plotColumns())) {
                if (span.empty) continue;
                drawnLow = std::min(drawnLow, span.low);
                drawnHigh = std::max(drawnHigh, span.high);
            }
            QCOMPARE(drawnLow, low);
            QCOMPARE(drawnHigh, high);
        }
        QCOMPARE(w.senseHistory[0].values[0], convertRawADCValue(60 + (500 % 37), 0));

        // Back to a short window: the spline series carry it again, point by point.
        w.maxSamplesBox->setText(QStringLiteral("20"));
        w.updateCurrentSenseGUI(senseAnswer({76, 2, 3, 4}, 0));
        QVERIFY(!w.senseTrace->isActive());
        QCOMPARE(w.senseSeries[0]->count(), 20);
        QCOMPARE(w.senseSeries[0]->at(19).y(), static_cast<double>(1.01f));
    }

    // More samples than pixel columns: each column's bar stands where its
    // samples are, a lone spike included, and nothing of the curve lies
    // anywhere else. Read back from the pixels on the screen, in the series'
    // own colour.
    void columnBarsArePaintedWhereTheirSamplesAre() {
        SimulatedBoard board;
        ConfigurationGui& w = *board.window;
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.senseSeries[0]->setVisible(true);
        constexpr int SAMPLES = 5000;
        w.maxSamplesBox->setText(QString::number(SAMPLES));
        for (int i = 0; i < SAMPLES; ++i)
            w.updateCurrentSenseGUI(senseAnswer({static_cast<uint8_t>(i == SAMPLES / 2 ? 48 : 40), 0, 0, 0}, 196));
        QVERIFY(w.senseTrace->isActive());
        // The spike lies inside the plot, well above the rest.
        QVERIFY(convertRawADCValue(48, 0) < w.chartAxisY->max());
        const QImage shown = w.senseChart->grab().toImage();

        const QRectF plotInScene = w.chart->mapRectToScene(w.chart->plotArea());
        const QRect plot = w.senseChart->mapFromScene(plotInScene).boundingRect();
        const QRgb colour = w.senseSeries[0]->pen().color().rgb();
        const auto yOf = [&](float value) {
            return plot.bottom() - value / w.chartAxisY->max() * plotInScene.height();
        };
        const double flat = yOf(convertRawADCValue(40, 0));
        const double spike = yOf(convertRawADCValue(48, 0));
        std::vector<int> spikeColumns;
        int coloured = 0;
        for (int x = plot.left(); x <= plot.right(); ++x) {
            int top = -1;
            for (int y = plot.top(); y <= plot.bottom() && top < 0; ++y) {
                if (shown.pixel(x, y) == colour) top = y;
            }
            if (top < 0) continue;
            ++coloured;
            if (std::abs(top - spike) <= 3) {
                spikeColumns.push_back(x);
            } else {
                QVERIFY2(std::abs(top - flat) <= 3,
                         qPrintable(QStringLiteral("column %1 starts at %2, not %3 or %4").arg(x).arg(top).arg(flat).arg(spike)));
            }
        }
        // The curve runs the plot's width, with the spike in its middle: the
        // spike's column, and the next one's bar that joins it.
        QVERIFY(coloured >= plot.width() - 4);
        QVERIFY(!spikeColumns.empty() && spikeColumns.size() <= 4);
        for (const int x : spikeColumns) QVERIFY2(std::abs(x - plot.center().x()) <= 4, qPrintable(QString::number(x)));
    }

    // A wider plot gives the points room for the spline series and a
    // narrower one takes it back, with no sample in between: the curves
    // change hands whole, and while they stay in the same hands the series
    // keep their points as they were.
    void resizingThePlotHandsTheCurvesBetweenSplineAndTrace() {
        SimulatedBoard board;
        ConfigurationGui& w = *board.window;
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.senseSeries[0]->setVisible(true);
        const int points = static_cast<int>(w.senseTrace->plotColumns() / krv610h38configurator::SenseTraceItem::SPLINE_SPACING) + 20;
        w.maxSamplesBox->setText(QString::number(points));
        for (int i = 0; i < points; ++i)
            w.updateCurrentSenseGUI(senseAnswer({static_cast<uint8_t>(40 + i % 7), 0, 0, 0}, 196));
        QVERIFY(w.senseTrace->isActive());
        QCOMPARE(w.senseSeries[0]->count(), 0);

        const QSize designed = w.size();
        w.resize(designed.width() + 400, designed.height());
        QVERIFY(waitUntil([&] { return !w.senseTrace->isActive(); }));
        QCOMPARE(w.senseSeries[0]->count(), points);
        for (int i = 0; i < points; ++i)
            QCOMPARE(w.senseSeries[0]->at(i), QPointF(i, w.senseHistory[static_cast<size_t>(i)].values[0]));

        // Wider still: the spline series carry on with what they hold.
        const QList<QPointF> held = w.senseSeries[0]->points();
        const qreal plotWidth = w.chart->plotArea().width();
        w.resize(designed.width() + 500, designed.height());
        QVERIFY(waitUntil([&] { return w.chart->plotArea().width() > plotWidth + 50; }));
        QVERIFY(!w.senseTrace->isActive());
        QCOMPARE(w.senseSeries[0]->points(), held);

        w.resize(designed);
        QVERIFY(waitUntil([&] { return w.senseTrace->isActive(); }));
        QCOMPARE(w.senseSeries[0]->count(), 0);
    }

    // A sample repaints only the rows the bars stood in and stand in now.
    // After a curve has moved down out of the rows it took, painted sample by
    // sample as at the sense period, and after it has been switched off with
    // no sample to follow, the screen shows what a repaint of the whole
    // chart gives: nothing of the old bars is left behind.
    void partialRepaintsLeaveWhatAWholeRepaintShows() {
        SimulatedBoard board;
        ConfigurationGui& w = *board.window;
        for (int page = 0; page < w.mainTabControl->count(); ++page) {
            if (w.mainTabControl->widget(page)->isAncestorOf(w.senseChart)) w.mainTabControl->setCurrentIndex(page);
        }
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(w.senseChart->isVisible());
        w.senseSeries[0]->setVisible(true);
        w.senseSeries[1]->setVisible(true);
        constexpr int SAMPLES = 1500;
        w.maxSamplesBox->setText(QString::number(SAMPLES));
        // Channel 1 is the peak throughout and its levels share one axis
        // maximum, so no repaint of the whole plot covers for a partial one.
        const auto feed = [&](uint8_t level) {
            for (int i = 0; i < SAMPLES; ++i) {
                w.updateCurrentSenseGUI(senseAnswer({static_cast<uint8_t>(level + i % 3), 30, 0, 0}, 196));
                QCoreApplication::processEvents();
            }
        };
        const auto screenMatchesWholeRepaint = [&] {
            QCoreApplication::processEvents();
            const QRect where(w.senseChart->mapTo(&w, QPoint(0, 0)), w.senseChart->size());
            const QImage onScreen =
                w.screen()->grabWindow(w.winId()).toImage().copy(where).convertToFormat(QImage::Format_RGB32);
            const QImage whole = w.senseChart->grab().toImage().convertToFormat(QImage::Format_RGB32);
            return onScreen == whole;
        };
        feed(200);
        QVERIFY(w.senseHistory.size() > static_cast<size_t>(w.senseTrace->plotColumns()));
        const double axisMax = w.chartAxisY->max();
        feed(140);
        QCOMPARE(w.chartAxisY->max(), axisMax);
        QVERIFY(screenMatchesWholeRepaint());

        w.senseSeries[0]->setVisible(false);
        QVERIFY(screenMatchesWholeRepaint());
    }

    // "Max Samples:" typed as 100000 while four channels are sensed: the
    // window keeps switching tabs and answering the console while the window
    // fills. The bulk of the samples is handed in directly, the same path the
    // poller's answers take, so the run does not last an hour.
    void hundredThousandSamplesWhileSensingKeepTheWindowResponsive() {
        BoardOptions options;
        options.sensePeriod = std::chrono::milliseconds(2);
        SimulatedBoard board(options);
        ConfigurationGui& w = *board.window;
        w.senseChannelAll->setChecked(true);
        w.maxSamplesBox->clear();
        QTest::keyClicks(w.maxSamplesBox, QStringLiteral("100000"));
        QCOMPARE(w.maxSamplesBox->text(), QStringLiteral("100000"));

        int consoleReads = 0;
        for (int chunk = 0; w.senseHistory.size() < size_t{HUNDRED_THOUSAND}; ++chunk) {
            for (int i = 0; i < 5000; ++i)
                w.updateCurrentSenseGUI(senseAnswer({static_cast<uint8_t>(i % 90), 20, 30, 40}, 100));
            QVERIFY2(windowAnswers(w), qPrintable(QString::number(chunk)));
            if (chunk % 5 == 0) {
                w.mainTabControl->setCurrentIndex(3);
                QVERIFY(windowAnswers(w));
                const auto lines = [&] { return w.commandLogBox->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts).size(); };
                const qsizetype before = lines();
                w.commandBox->setText(QStringLiteral("READ 2E"));
                QTest::keyClick(w.commandBox, Qt::Key_Return);
                // The echo, then the register's answer.
                QVERIFY(waitUntil([&] { return lines() >= before + 2; }, 30000));
                ++consoleReads;
                w.mainTabControl->setCurrentIndex(0);
                QVERIFY(windowAnswers(w));
            }
        }
        QVERIFY(consoleReads >= 4);
        // Full, and the poller's samples keep coming in on top.
        const auto lastBefore = w.senseHistory.newest().time;
        QVERIFY(waitUntil([&] { return w.senseHistory.newest().time != lastBefore; }, 30000));
        QCOMPARE(w.senseHistory.size(), size_t{HUNDRED_THOUSAND});
        QVERIFY(w.senseTrace->isActive());
        QVERIFY(windowAnswers(w));
    }
};

QTEST_MAIN(ChartScaleTest)
#include "ChartScaleTest.moc"
