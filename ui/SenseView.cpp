// Sensing and the chart: one sample per answer of report 0x3D (the board
// polls the stream), the channel selection that switches the bridge's sense stream on and
// off, and the change of sense source.
#include "ui/CommandCenterPage.h"

#include <QAction>
#include <QChartView>
#include <QWidget>
#include <QCategoryAxis>
#include <QChart>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QLocale>
#include <QPointF>
#include <QSplineSeries>
#include <QThread>
#include <QValueAxis>

#include <algorithm>


#include <cmath>

#include "model/NiceScale.h"
#include "model/SenseData.h"
#include "model/TextFormat.h"
#include "ui/CheckedListBox.h"
#include "ui/ClickableLabel.h"
#include "ui/SenseTraceItem.h"

namespace krv610h38configurator {

namespace {

// A label whose size may change asks the whole window to lay itself out
// again on every new text, several times a second while sensing. The value
// labels' column has a fixed width and their line a fixed height, so once
// the layout has placed one, fixing it at that size changes nothing on the
// screen and spares the relayout.
void holdSize(QLabel* label) {
    if (!label->isVisible()) return;
    const QSize placed = label->size();
    if (label->minimumSize() != placed || label->maximumSize() != placed) label->setFixedSize(placed);
}

constexpr int SENSE_CHANNELS = 4;
// At most this many steps between ticks: labels a finger's width apart on
// the chart's usual size, and no closer on the smallest.
constexpr int VALUE_AXIS_INTERVALS = 6;
constexpr int TIME_SCALE_INTERVALS = 8;

QString fromView(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// The plain layer writes a point; the user's locale may want another separator.
QString localised(const std::string& text) {
    return QString::fromStdString(text).replace(QLatin1Char('.'), QLocale().decimalPoint());
}

uint8_t sourceCodeForItem(int item) {
    if (item == 1) return SENSE_CODE_TEMPERATURE;
    if (item == 2) return SENSE_CODE_VOLTAGE;
    return SENSE_CODE_CURRENT;
}

}  // namespace

void CommandCenterPage::updateCurrentSenseGUI(sHSSReceiveTransaction cmd) {
    // The design's entry takes the answer as the link gives it; the board
    // decodes it (nothing, without the ready flag or when too short).
    if (const std::optional<SenseSample> sample = board->decodeSense(cmd)) showSenseSample(*sample);
}

void CommandCenterPage::showSenseSample(const SenseSample& sample) {
    if (QThread::currentThread() != windowWidget().thread()) {
        runOnWindowThread([&] { showSenseSample(sample); });
        return;
    }
    // Requested before the latest switch-off or source change: the labels
    // were cleared or the readings belong to another source.
    if (!board->isSenseAnswerCurrent(sample.generation)) return;

    const std::array<uint8_t, SENSE_CHANNELS> raw = sample.rawOf(chipOfSelector());
    const uint8_t supplyRaw = sample.supplyRaw;

    int maxSamples = MIN_MAX_SAMPLES;
    if (const std::optional<int> parsed = parseMaxSamples(maxSamplesBox->text().toStdString())) {
        maxSamples = *parsed;
    } else {
        maxSamplesBox->setText(QStringLiteral("10"));
    }

    const std::array<QLabel*, SENSE_CHANNELS> valueLabels{channelOneLabel, channelTwoLabel, channelThreeLabel,
                                                          channelFourLabel};
    const std::string unit = curSenseUnit.toStdString();
    std::array<float, SENSE_CHANNELS> values{};
    std::array<bool, SENSE_CHANNELS> shown{};
    for (size_t n = 0; n < SENSE_CHANNELS; ++n) {
        values[n] = convertRawADCValue(raw[n], curDataFormat);
        shown[n] = senseSeries[n]->isVisible();
        holdSize(valueLabels[n]);
        valueLabels[n]->setText(localised(senseValueLabel(values[n], curDataFormat, unit)));
    }
    senseHistory.setCapacity(static_cast<size_t>(maxSamples));
    const SenseHistory::Sample kept{SenseHistory::Clock::now(), values};
    senseHistory.append(kept);
    // Every sample, however few the chart keeps.
    if (senseRecording) senseRecording->append(kept);
    showSenseHistory();
    const auto pointCount = static_cast<qsizetype>(senseHistory.size());

    setValueAxisRange(senseAxisMaximum(sensePeak(values, shown)));
    // The span of the points held, as a chart that places points by position
    // scales itself: a large "Max Samples:" does not squeeze a young curve
    // into the left edge.
    chartAxisX->setRange(0.0, static_cast<qreal>(std::max<qsizetype>(pointCount - 1, 1)));
    placeChartTicks();
    inputVoltageValueLabel->setText(localised(formatSenseNumber(convertRawADCValue(supplyRaw, SENSE_CODE_VOLTAGE))) +
                                    QStringLiteral("V"));
}

void CommandCenterPage::setValueAxisRange(double maximum) {
    // The range stays the peak's; the ticks within it fall on whole steps
    // from 0. The axis lays out its ticks at each change, so the range and
    // the step change in the order that never asks for more ticks than
    // either state has: a range of 406 at the step of 1 would be 2030 labels.
    const double step = niceScale(0.0, maximum, VALUE_AXIS_INTERVALS).step;
    if (step > chartAxisY->tickInterval()) chartAxisY->setTickInterval(step);
    chartAxisY->setRange(0.0, maximum);
    if (step != chartAxisY->tickInterval()) chartAxisY->setTickInterval(step);
}

void CommandCenterPage::placeChartTicks() {
    // The user's format, as the value labels use: changed at most when the user changes it.
    const QLocale locale;
    if (chart->locale() != locale) chart->setLocale(locale);

    TimeScale time = elapsedTimeScale(senseHistory, TIME_SCALE_INTERVALS);
    // With no sample held there is no time to count, but an axis without a
    // category is not laid out at all: it shows no tick and leaves its title
    // in the chart's top-left corner. The scale starts where the first
    // sample will stand, as it does once that sample is held.
    if (time.ticks.empty()) time.ticks.push_back({0.0, 0.0});
    const int decimals = niceStepDecimals(time.step);
    QStringList labels;
    labels.reserve(static_cast<qsizetype>(time.ticks.size()));
    for (const TimeTick& tick : time.ticks)
        labels.append(locale.toString(tick.seconds, 'f', decimals) + QStringLiteral(" s"));
    // Laying the categories out again costs milliseconds, so the same labels
    // are moved only when a tick has drifted by more than a sample and half a
    // percent of the points held: on screen, under a pixel or two.
    const QStringList shown = chartAxisX->categoriesLabels();
    const double tolerance = std::max(1.0, 0.005 * static_cast<double>(senseHistory.size()));
    bool same = shown == labels;
    for (qsizetype i = 0; same && i < labels.size(); ++i)
        same = std::abs(chartAxisX->endValue(labels[i]) - time.ticks[static_cast<size_t>(i)].position) <= tolerance;
    if (same) return;
    // Samples that come faster than anyone reads the scale (a short interval,
    // a long history) move it at most four times a second.
    const auto now = std::chrono::steady_clock::now();
    if (senseHistory.size() > 2 * TIME_SCALE_INTERVALS && !shown.isEmpty() &&
        now - timeTicksLaidOut < std::chrono::milliseconds(250))
        return;
    timeTicksLaidOut = now;
    for (const QString& label : shown) chartAxisX->remove(label);
    chartAxisX->setStartValue(0.0);
    for (qsizetype i = 0; i < labels.size(); ++i)
        chartAxisX->append(labels[i], time.ticks[static_cast<size_t>(i)].position);
}

void CommandCenterPage::showSenseHistory() {
    senseTrace->cacheChartLines();
    const size_t size = senseHistory.size();
    exportSenseDataMenuItem->setEnabled(size > 0);
    saveChartImageMenuItem->setEnabled(size > 0);
    if (!senseTrace->splineCanShow(size)) {
        for (QSplineSeries* series : senseSeries) {
            if (series->count() > 0) series->clear();
        }
        senseTrace->setActive(true);
        return;
    }
    if (senseTrace->isActive()) senseTrace->setActive(false);
    // Points stand at their position in the window, oldest at 0, so each
    // list is rebuilt and handed over in one replace: one redraw per sample
    // instead of one per moved point. Only short windows come here.
    for (size_t n = 0; n < SENSE_CHANNELS; ++n) {
        QList<QPointF> points;
        points.reserve(static_cast<qsizetype>(size));
        for (size_t i = 0; i < size; ++i) points.append(QPointF(static_cast<qreal>(i), senseHistory[i].values[n]));
        senseSeries[n]->replace(points);
    }
}

// Raised before item index changes, with the state it is about to take.
void CommandCenterPage::senseChannelBox_ItemCheck(int index, bool newChecked) {
    if (dontRunEvents) return;
    if (index < 0 || index >= SENSE_CHANNELS) return;

    uint8_t mask = 0;
    int checkedBefore = 0;
    for (int i = 0; i < SENSE_CHANNELS; ++i) {
        if (senseChannelBox->isItemChecked(i)) {
            mask = static_cast<uint8_t>(mask | (1u << i));
            ++checkedBefore;
        }
    }
    const auto bit = static_cast<uint8_t>(1u << index);
    senseSeries[static_cast<size_t>(index)]->setVisible(newChecked);
    mask = newChecked ? static_cast<uint8_t>(mask | bit) : static_cast<uint8_t>(mask & ~bit);

    // The bridge samples every channel of both chips; only switching the
    // stream on or off is worth a command, the mask just picks the curves.
    bool commandDue = false;
    if (mask == 0) {
        stopSensePolling();
        commandDue = true;
    } else if (!board->sensePolling()) {
        board->startSensePolling();
        commandDue = true;
    }

    const bool guard = dontRunEvents;
    dontRunEvents = true;
    senseChannelAll->setChecked(checkedBefore == SENSE_CHANNELS - 1 && newChecked);
    dontRunEvents = guard;

    if (!commandDue) return;
    board->sendSenseMode(sourceCodeForItem(senseSourceSelBox->currentIndex()), mask != 0);
    if (mask == 0) {
        for (QLabel* label : {channelOneLabel, channelTwoLabel, channelThreeLabel, channelFourLabel}) label->clear();
        inputVoltageLabel->hide();
        inputVoltageValueLabel->hide();
    } else {
        inputVoltageLabel->show();
        inputVoltageValueLabel->show();
    }
    logMessageToWindow(QStringLiteral("Sense enabled on channels changed to: 0b{0} "),
                       {QString::fromStdString(toBinary8(mask))});
}

void CommandCenterPage::senseChannelAll_CheckedChanged() {
    if (dontRunEvents) return;
    // Read once: each item's handler sets the box itself while the loop runs.
    const bool checked = senseChannelAll->isChecked();
    for (int i = 0; i < SENSE_CHANNELS; ++i) senseChannelBox->setItemChecked(i, checked);
}

void CommandCenterPage::senseSourceSelBox_SelectedIndexChanged() {
    if (dontRunEvents) return;
    const bool wasOn = board->sensePolling();
    const SenseSource& source = senseSourceForItem(senseSourceSelBox->currentIndex());
    curDataFormat = source.code;
    curSenseUnit = fromView(source.unit);
    logMessageToWindow(fromView(source.logMessage));

    if (board->sensePolling()) {
        stopSensePolling();
        board->sendSenseMode(source.code, false);
    } else {
        // Not polling, but an answer of the old source may still be on its way.
        board->invalidateSenseAnswers();
    }
    // Points of another source would share the axis with the new one's; a
    // recording's columns are in the old source's unit.
    stopSenseRecording(QStringLiteral("stopped by the change of source"));
    senseHistory.clear();
    showSenseHistory();
    placeChartTicks();
    chart->setTitle(fromView(source.chartTitle));
    chartAxisY->setTitleText(fromView(source.axisTitle));

    board->sendSenseMode(source.code, wasOn);
    if (wasOn) board->startSensePolling();
}

}  // namespace krv610h38configurator
