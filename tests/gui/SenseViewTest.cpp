// Sensing on the simulated board: which channel changes switch the bridge's
// stream, what a source change sends and clears, and what one sample shows.
#include <QCategoryAxis>
#include <QChart>
#include <QCheckBox>
#include <QComboBox>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QSplineSeries>
#include <QTest>
#include <QValueAxis>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <optional>

#include "link/CommandSet.h"
#include "support/GuiTestSupport.h"
#include "ui/CheckedListBox.h"
#include "ui/ClickableLabel.h"

using namespace krvtest;

namespace {

using CommandList = std::vector<std::vector<uint8_t>>;

// Keeps the order of arrival, so a comparison with a whole list checks the number and the sequence
// of the commands as well as their bytes. Tests call clearCommands() first to leave out earlier
// traffic.
CommandList senseCommands(const SimulatedBoard& board) {
    CommandList found;
    for (const ReceivedCommand& command : board.commands()) {
        if (command.opCode == HSS_CMD_SET_SENSE) found.push_back(commandBytes(command));
    }
    return found;
}

// Only the last two bytes vary: the source code, then 1 to start or 0 to stop. The tests below
// expect code 0x00 for current, 0x08 for junction temperature and 0x0C for output voltage.
std::vector<uint8_t> setSenseBytes(uint8_t code, uint8_t start) {
    return {0x3F, 0xEF, 0xBE, 0xFE, 0xCA, 0x04, 0x00, code, start};
}

// Counts by prefix, so lines that differ only in the channel mask at their end are counted
// together.
int countLinesStartingWith(const SimulatedBoard& board, const QString& prefix) {
    const QStringList lines = board.logLines();
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const QString& l) { return l.startsWith(prefix); }));
}

// A sense answer as the bridge sends it: chip 0x02's four readings, chip
// 0x05's four, then the supply.
sHSSReceiveTransaction senseAnswer(std::array<uint8_t, 4> chip1, std::array<uint8_t, 4> chip2, uint8_t supply,
                                   bool complete = true) {
    sHSSReceiveTransaction answer = commands::senseRead();
    // An incomplete answer lacks both the ready byte and the complete flag but still carries its
    // readings, so a test can see that they are ignored.
    answer.recData[0] = complete ? 1 : 0;
    std::copy(chip1.begin(), chip1.end(), answer.recData.begin() + 1);
    std::copy(chip2.begin(), chip2.end(), answer.recData.begin() + 5);
    // Byte 9 follows the flag and the two groups of four readings: 1 + 4 + 4.
    answer.recData[9] = supply;
    answer.complete = complete;
    return answer;
}

// Where the chart drew a text, in the chart's own coordinates (those of its
// plot area); nothing when it shows no such text.
std::optional<QRectF> drawnText(const QChart* chart, const QString& text) {
    for (QGraphicsItem* item : chart->scene()->items()) {
        const auto* drawn = qgraphicsitem_cast<QGraphicsTextItem*>(item);
        // The cast gives null for items of other kinds. Hidden items are passed over, since a text
        // that is not shown must not count as drawn.
        if (drawn != nullptr && drawn->isVisible() && drawn->toPlainText() == text)
            return chart->mapFromScene(drawn->sceneBoundingRect()).boundingRect();
    }
    return std::nullopt;
}

// Makes the failure message of the layout test readable, including the case where the text was not
// found.
QString describe(const std::optional<QRectF>& rect) {
    if (!rect) return QStringLiteral("not drawn");
    return QStringLiteral("at %1,%2 %3x%4").arg(rect->x()).arg(rect->y()).arg(rect->width()).arg(rect->height());
}

}  // namespace

// Tests take one of two ways to get samples. Checking a channel starts the simulated stream, which
// the poller reads, so those tests wait with waitUntil(). Calling updateCurrentSenseGUI() with a
// built answer works at once and gives exact point counts, as long as sensing stays off.
class SenseViewTest : public QObject {
    Q_OBJECT

    std::unique_ptr<SimulatedBoard> board;

    ConfigurationGui& window() { return *board->window; }
    qsizetype points(int series) { return window().senseSeries[static_cast<size_t>(series)]->count(); }

private slots:
    void init() { board = std::make_unique<SimulatedBoard>(); }
    // Runs after each test, also a failed one. The locale is global to the process, so a row run
    // with "de_DE" would otherwise change the number format in the tests after it.
    void cleanup() {
        board.reset();
        QLocale::setDefault(QLocale::c());
    }

    void onlyTheFirstAndLastChannelSwitchTheStream() {
        const QString started = QStringLiteral("[ADDR 2] Sense enabled on channels changed to: 0b00000010 ");
        const QString stopped = QStringLiteral("[ADDR 2] Sense enabled on channels changed to: 0b00000000 ");
        const QString anyMask = QStringLiteral("[ADDR 2] Sense enabled on channels changed to:");
        board->clearCommands();

        clickItem(window().senseChannelBox, 1);
        // The first channel checked sends a single start command, which carries the source and no
        // channel mask.
        QCOMPARE(senseCommands(*board), (CommandList{setSenseBytes(0x00, 1)}));
        // The mask is kept by the window and has one bit per channel: item 1 is bit 1, hence
        // 0b00000010.
        QCOMPARE(board->logLines().filter(anyMask), QStringList{started});
        QVERIFY(window().isCurrentSenseEnabled);
        QVERIFY(window().senseSeries[1]->isVisible());
        QVERIFY(!window().senseSeries[3]->isVisible());
        QVERIFY(window().inputVoltageValueLabel->isVisible());

        // While a channel is on, checking or unchecking another changes only which series are
        // visible. Item 1 started the stream, yet unchecking it sends nothing because item 3 is
        // still checked.
        clickItem(window().senseChannelBox, 3);
        QVERIFY(window().senseSeries[3]->isVisible());
        clickItem(window().senseChannelBox, 1);
        QVERIFY(!window().senseSeries[1]->isVisible());
        QCOMPARE(senseCommands(*board).size(), size_t{1});
        QCOMPARE(countLinesStartingWith(*board, anyMask), 1);
        QVERIFY(window().isCurrentSenseEnabled);

        // The label must have held a value first, or finding it empty after the switch-off would
        // prove nothing.
        QVERIFY(waitUntil([&] { return !window().channelFourLabel->text().isEmpty(); }));
        // Unchecking the last channel sends the stop command, clears the labels and hides the
        // supply voltage.
        clickItem(window().senseChannelBox, 3);
        QCOMPARE(senseCommands(*board), (CommandList{setSenseBytes(0x00, 1), setSenseBytes(0x00, 0)}));
        QCOMPARE(board->logLines().filter(anyMask), (QStringList{started, stopped}));
        QVERIFY(!window().isCurrentSenseEnabled);
        QVERIFY(window().channelFourLabel->text().isEmpty());
        QVERIFY(!window().inputVoltageLabel->isVisible());
        QVERIFY(!window().inputVoltageValueLabel->isVisible());
        QVERIFY(!window().senseChannelAll->isChecked());
    }

    void allBoxSwitchesOnceAndFollowsTheList() {
        const QString anyMask = QStringLiteral("[ADDR 2] Sense enabled on channels changed to: 0b");
        board->clearCommands();

        // Checks four items but must send one start command, not four.
        window().senseChannelAll->setChecked(true);
        QCOMPARE(senseCommands(*board), (CommandList{setSenseBytes(0x00, 1)}));
        // The mask in the log has only the bit of channel 1, although all four items end up
        // checked: the single line belongs to the change that switched the stream on.
        QCOMPARE(board->logLines().filter(anyMask), QStringList{anyMask + QStringLiteral("00000001 ")});
        for (int i = 0; i < 4; ++i) {
            QVERIFY(window().senseChannelBox->isItemChecked(i));
            QVERIFY(window().senseSeries[static_cast<size_t>(i)]->isVisible());
        }
        QVERIFY(window().senseChannelAll->isChecked());

        // Unchecking one item unchecks "All"; checking it again as the fourth re-checks it.
        clickItem(window().senseChannelBox, 2);
        // "All" loses its check without taking the other items along; item 0 stays checked. The
        // two have to follow each other without looping back.
        QVERIFY(!window().senseChannelAll->isChecked());
        QCOMPARE(window().senseChannelBox->isItemChecked(0), true);
        clickItem(window().senseChannelBox, 2);
        QVERIFY(window().senseChannelAll->isChecked());

        // Unchecking "All" by hand does clear the list, again with one command and one log line.
        window().senseChannelAll->setChecked(false);
        QCOMPARE(senseCommands(*board), (CommandList{setSenseBytes(0x00, 1), setSenseBytes(0x00, 0)}));
        QCOMPARE(board->logLines().filter(anyMask),
                 (QStringList{anyMask + QStringLiteral("00000001 "), anyMask + QStringLiteral("00000000 ")}));
        for (int i = 0; i < 4; ++i) QVERIFY(!window().senseChannelBox->isItemChecked(i));
    }

    void sourceChangeRestartsTheStreamWithTheNewSource() {
        clickItem(window().senseChannelBox, 0);
        clickItem(window().senseChannelBox, 1);
        QVERIFY(waitUntil([&] { return points(0) >= 3; }));
        board->clearCommands();

        window().senseSourceSelBox->setCurrentIndex(1);
        // The stop comes first and the start second, and both already carry the new source code.
        QCOMPARE(senseCommands(*board), (CommandList{setSenseBytes(0x08, 0), setSenseBytes(0x08, 1)}));
        QCOMPARE(board->logLines().last(),
                 QStringLiteral("[ADDR 2] Sensing source changed to FET junction temperature"));
        // Checked before any events are processed, so the points must be cleared within the change
        // itself and not with the next sample.
        for (int i = 0; i < 4; ++i) QCOMPARE(points(i), qsizetype{0});
        QCOMPARE(window().chart->title(), QStringLiteral("FET Junction Temperature"));
        QCOMPARE(window().chartAxisY->titleText(), QStringLiteral("Temperature (C)"));
        QVERIFY(window().isCurrentSenseEnabled);
        QVERIFY(board->simulator->isSensing());
        // Asks the simulator too, so the commands must have taken effect on the bridge side and
        // not just have been sent.
        QCOMPARE(board->simulator->senseSource(), uint8_t{8});

        QVERIFY(waitUntil([&] { return points(0) >= 1; }));
        QVERIFY2(window().channelOneLabel->text().endsWith(QStringLiteral("\u00B0C")),
                 qPrintable(window().channelOneLabel->text()));

        // Not sensing: one stop command with the new code, nothing else.
        window().senseChannelAll->setChecked(true);
        // Items 0 and 1 were checked. Setting "All" and clearing it again unchecks the whole list,
        // whatever was checked before.
        window().senseChannelAll->setChecked(false);
        // Lets traffic still under way finish, so that none of it lands in the list after
        // clearCommands().
        board->settle();
        board->clearCommands();
        window().senseSourceSelBox->setCurrentIndex(2);
        QCOMPARE(senseCommands(*board), (CommandList{setSenseBytes(0x0C, 0)}));
        QVERIFY(!window().isCurrentSenseEnabled);
        QCOMPARE(window().chart->title(), QStringLiteral("Output Voltage"));
        QCOMPARE(window().chartAxisY->titleText(), QStringLiteral("Voltage (V)"));
    }

    // The samples below are handed in directly while sensing is off, so the
    // poller adds none of its own.
    void samplesShowConvertedValuesAndTheSupply_data() {
        QTest::addColumn<int>("source");
        QTest::addColumn<int>("raw");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("locale");
        // Codes 75 and 76 lie on either side of 1 A: 0.99 A is shown as 990mA, and 1.01 A stays in
        // amperes.
        QTest::newRow("current below 1 A in mA") << 0 << 75 << QStringLiteral("990mA") << QStringLiteral("C");
        QTest::newRow("current from 1 A") << 0 << 76 << QStringLiteral("1.01A") << QStringLiteral("C");
        QTest::newRow("current zero") << 0 << 0 << QStringLiteral("0mA") << QStringLiteral("C");
        // The temperature falls as the code rises: 210 is 0 degrees and 209 is 1.76. The switch to
        // milli units belongs to current alone, so 1.76 and 0 keep the plain unit.
        QTest::newRow("temperature zero, no m") << 1 << 210 << QStringLiteral("0\u00B0C") << QStringLiteral("C");
        QTest::newRow("temperature below 1") << 1 << 209 << QStringLiteral("1.76\u00B0C") << QStringLiteral("C");
        QTest::newRow("voltage") << 2 << 85 << QStringLiteral("10V") << QStringLiteral("C");
        QTest::newRow("locale separator") << 0 << 76 << QStringLiteral("1,01A") << QStringLiteral("de_DE");
    }

    void samplesShowConvertedValuesAndTheSupply() {
        QFETCH(int, source);
        QFETCH(int, raw);
        QFETCH(QString, label);
        QFETCH(QString, locale);
        // Set before the sample arrives, because the labels are formatted when it is shown.
        QLocale::setDefault(QLocale(locale));
        window().senseSourceSelBox->setCurrentIndex(source);

        const auto reading = static_cast<uint8_t>(raw);
        // The reading is in the third place and the others are 0, so a mix-up of channels would
        // show. The supply code 196 gives 23.06 V whatever the source is.
        window().updateCurrentSenseGUI(senseAnswer({0, 0, reading, 0}, {}, 196));
        QCOMPARE(window().channelThreeLabel->text(), label);
        QCOMPARE(window().inputVoltageValueLabel->text(),
                 locale == QLatin1String("C") ? QStringLiteral("23.06V") : QStringLiteral("23,06V"));
        // No channel is checked here, yet the point is added: samples go to hidden series too.
        QCOMPARE(points(2), qsizetype{1});
    }

    void samplesComeFromTheSelectedChip() {
        // One answer holds the readings of both chips, and the window picks the group of the
        // selected one. The same answer is fed twice, so only the selection can change the labels.
        window().updateCurrentSenseGUI(senseAnswer({10, 10, 10, 10}, {75, 76, 0, 0}, 0));
        QCOMPARE(window().channelOneLabel->text(), QStringLiteral("140mA"));
        board->selectDevice(1);
        window().updateCurrentSenseGUI(senseAnswer({10, 10, 10, 10}, {75, 76, 0, 0}, 0));
        QCOMPARE(window().channelOneLabel->text(), QStringLiteral("990mA"));
        QCOMPARE(window().channelTwoLabel->text(), QStringLiteral("1.01A"));
        // The chart is not cleared by the switch.
        QCOMPARE(points(0), qsizetype{2});
        // The point is the float reading widened to double. The expected value takes the same way,
        // because 0.99f and 0.99 differ as doubles.
        QCOMPARE(window().senseSeries[0]->at(1).y(), static_cast<double>(0.99f));
    }

    void axisFollowsThePeakOfShownSeries() {
        // Feeds one sample and returns the upper end of the axis that results, so each check below
        // depends on that sample.
        auto axisMax = [&](std::array<uint8_t, 4> readings) {
            window().updateCurrentSenseGUI(senseAnswer(readings, {}, 0));
            return window().chartAxisY->max();
        };
        // With no series shown there is no peak, and the axis ends at 1.
        QCOMPARE(axisMax({200, 255, 0, 0}), 1.0);   // every series hidden
        // Shown without switching the stream on, so no poller samples interfere.
        window().senseSeries[0]->setVisible(true);
        QCOMPARE(axisMax({200, 255, 0, 0}), 3.0);   // 2.64 A shown; 3.36 A hidden
        QCOMPARE(axisMax({1, 255, 0, 0}), 1.0);     // the newest sample alone counts
        QCOMPARE(window().chartAxisY->min(), 0.0);
        // The visibility set above is still in force after the source change, so series 0 gives
        // the peak here as well.
        window().senseSourceSelBox->setCurrentIndex(1);
        QCOMPARE(axisMax({0, 0, 0, 0}), 406.0);     // 368.43 degrees
    }

    // Ticks of the value axis at 1-2-5 steps from 0 within the peak's range;
    // the time scale in seconds since the oldest sample shown; the numbers of
    // both in the format of the value labels.
    void axesTickAtWholeStepsInTheValueLabelsFormat_data() {
        QTest::addColumn<int>("source");
        QTest::addColumn<int>("raw");
        QTest::addColumn<double>("axisMax");
        QTest::addColumn<double>("step");
        QTest::addColumn<QString>("locale");
        // The expected ends fit the peak plus a tenth, rounded up to a whole number: 2.64 gives
        // 2.904 and so 3, 140.36 gives 154.4 and so 155. The tiny 0.02 A ends at 1. The steps
        // leave a few ticks in each range, such as 0, 50, 100 and 150 up to 155.
        QTest::newRow("2.64 A") << 0 << 200 << 3.0 << 0.5 << QStringLiteral("C");
        QTest::newRow("0.02 A") << 0 << 1 << 1.0 << 0.2 << QStringLiteral("C");
        QTest::newRow("368.43 \u00B0C") << 1 << 0 << 406.0 << 100.0 << QStringLiteral("C");
        QTest::newRow("140.36 \u00B0C") << 1 << 130 << 155.0 << 50.0 << QStringLiteral("C");
        QTest::newRow("10 V") << 2 << 85 << 11.0 << 2.0 << QStringLiteral("C");
        QTest::newRow("2.64 A, decimal comma") << 0 << 200 << 3.0 << 0.5 << QStringLiteral("de_DE");
    }

    void axesTickAtWholeStepsInTheValueLabelsFormat() {
        QFETCH(int, source);
        QFETCH(int, raw);
        QFETCH(double, axisMax);
        QFETCH(double, step);
        QFETCH(QString, locale);
        QLocale::setDefault(QLocale(locale));
        ConfigurationGui& w = window();
        w.senseSourceSelBox->setCurrentIndex(source);
        // Shows the series without checking its channel, so the peak counts while the stream stays
        // off and exactly three samples are held.
        w.senseSeries[0]->setVisible(true);
        for (int i = 0; i < 3; ++i) {
            w.updateCurrentSenseGUI(senseAnswer({static_cast<uint8_t>(raw), 0, 0, 0}, {}, 0));
            QTest::qWait(20);   // samples some milliseconds apart, for a time scale to show
        }

        QCOMPARE(w.chartAxisY->min(), 0.0);
        QCOMPARE(w.chartAxisY->max(), axisMax);
        // Dynamic ticks lie at the anchor plus multiples of the interval, so the end of the axis,
        // 406 for instance, need not be a tick itself.
        QCOMPARE(w.chartAxisY->tickType(), QValueAxis::TicksDynamic);
        QCOMPARE(w.chartAxisY->tickAnchor(), 0.0);
        QCOMPARE(w.chartAxisY->tickInterval(), step);

        // Seconds since the oldest sample held, at rising positions on the samples.
        QCOMPARE(w.chartAxisX->titleText(), QStringLiteral("Time"));
        const QStringList seconds = w.chartAxisX->categoriesLabels();
        QVERIFY2(seconds.size() >= 2, qPrintable(seconds.join(QLatin1Char('|'))));
        // Each label of a category axis sits at the end value of its category, so this is the
        // position of the first tick.
        QCOMPARE(w.chartAxisX->endValue(seconds.first()), 0.0);
        // Starts below 0 so that the first label, at exactly 0, passes the strict comparison.
        double previous = -1;
        for (const QString& label : seconds) {
            QVERIFY2(label.endsWith(QStringLiteral(" s")), qPrintable(label));
            const double at = w.chartAxisX->endValue(label);
            QVERIFY(at > previous && at <= w.chartAxisX->max());
            previous = at;
        }

        // One number format on the chart, the value labels' own.
        const QChar point = QLocale().decimalPoint().front();
        // The separator that must not appear: a comma under "C", a point under "de_DE".
        const QChar other = point == QLatin1Char('.') ? QLatin1Char(',') : QLatin1Char('.');
        QVERIFY2(!w.channelOneLabel->text().contains(other), qPrintable(w.channelOneLabel->text()));
        QVERIFY(w.chart->localizeNumbers());
        QCOMPARE(w.chart->locale(), QLocale());
        for (const QString& label : seconds) QVERIFY2(!label.contains(other), qPrintable(label));
        // The samples are only milliseconds apart, so the last label needs a fraction. Without
        // one, the search for the wrong separator could pass on whole numbers alone.
        QVERIFY2(seconds.last().contains(point), qPrintable(seconds.last()));
    }

    // An empty chart, at start or once a source change has cleared it, has
    // its time axis under the plot, titled and scaled from 0 s, as it has
    // once samples come.
    void emptyChartShowsItsTimeAxisUnderThePlot_data() {
        QTest::addColumn<bool>("clearedBySourceChange");
        QTest::newRow("before the first sample") << false;
        QTest::newRow("after a source change") << true;
    }

    void emptyChartShowsItsTimeAxisUnderThePlot() {
        QFETCH(bool, clearedBySourceChange);
        ConfigurationGui& w = window();
        // The second row reaches the empty chart through a sample and a source change, which must
        // leave the axis as it was at the start.
        if (clearedBySourceChange) {
            w.updateCurrentSenseGUI(senseAnswer({76, 0, 0, 0}, {}, 0));
            QCOMPARE(points(0), qsizetype{1});
            w.senseSourceSelBox->setCurrentIndex(2);
        }
        QCOMPARE(points(0), qsizetype{0});

        // Exactly one horizontal axis, so clearing must neither drop it nor add another.
        QCOMPARE(w.chart->axes(Qt::Horizontal), QList<QAbstractAxis*>{w.chartAxisX});
        QCOMPARE(w.chartAxisX->alignment(), Qt::AlignBottom);
        QVERIFY(w.chartAxisX->isVisible() && w.chartAxisX->isTitleVisible() && w.chartAxisX->labelsVisible());
        QVERIFY(w.chartAxisX->max() > w.chartAxisX->min());

        // As drawn, once the chart has laid itself out: the tick label at the
        // plot's left edge and the title in the middle, both beneath the plot.
        const QString titleText = QStringLiteral("Time");
        const QString tickText = QStringLiteral("0 s");
        // Polled, because the chart places its texts while events are processed. Until both texts
        // exist and the plot has a size, the answer is simply false. The limits are loose so that
        // fonts do not matter: one unit of overlap between title and tick, a tenth of the plot
        // width for the tick and a quarter for the title.
        const auto inPlace = [&] {
            const QRectF plot = w.chart->plotArea();
            const std::optional<QRectF> title = drawnText(w.chart, titleText);
            const std::optional<QRectF> tick = drawnText(w.chart, tickText);
            return title && tick && !plot.isEmpty() && tick->top() >= plot.bottom() &&
                   title->top() >= tick->bottom() - 1 && std::abs(tick->center().x() - plot.left()) < plot.width() / 10 &&
                   std::abs(title->center().x() - plot.center().x()) < plot.width() / 4;
        };
        QVERIFY2(waitUntil(inPlace), qPrintable(QStringLiteral("title %1, tick %2, plot %3")
                                                     .arg(describe(drawnText(w.chart, titleText)),
                                                          describe(drawnText(w.chart, tickText)),
                                                          describe(w.chart->plotArea()))));
        // With no samples there is just the one label, at position 0.
        QCOMPARE(w.chartAxisX->categoriesLabels(), QStringList{QStringLiteral("0 s")});
        QCOMPARE(w.chartAxisX->endValue(QStringLiteral("0 s")), 0.0);
    }

    void windowTrimsToMaxSamples() {
        // Fifty samples fit under the limit the window starts with, so none is dropped yet.
        for (int i = 0; i < 50; ++i) window().updateCurrentSenseGUI(senseAnswer({1, 2, 3, 4}, {}, 0));
        QCOMPARE(points(0), qsizetype{50});
        // The x value is the index of the sample and not its time: 50 points run from 0 to 49.
        QCOMPARE(window().chartAxisX->max(), 49.0);

        // The blanks around the number must be accepted. The new limit takes effect with the next
        // sample, which takes the chart from 50 points to 20 in one go.
        window().maxSamplesBox->setText(QStringLiteral(" 20 "));
        window().updateCurrentSenseGUI(senseAnswer({76, 2, 3, 4}, {}, 0));
        for (int i = 0; i < 4; ++i) QCOMPARE(points(i), qsizetype{20});
        const QSplineSeries* first = window().senseSeries[0];
        // The points left are numbered again from 0. The newest is at 19 with 1.01 A from code 76,
        // and the one before it at 18 with 0.02 A from code 1.
        QCOMPARE(first->at(0).x(), 0.0);
        QCOMPARE(first->at(19).x(), 19.0);
        QCOMPARE(first->at(19).y(), static_cast<double>(1.01f));
        QCOMPARE(first->at(18).y(), static_cast<double>(0.02f));
        QCOMPARE(window().chartAxisX->max(), 19.0);

        // Not a number of at least 10: the box falls back to "10" at the next sample.
        for (const QString& text : {QStringLiteral("9"), QStringLiteral(""), QStringLiteral("abc")}) {
            window().maxSamplesBox->setText(text);
            // The text is read when a sample arrives, so each bad entry needs one to be replaced.
            // The first round cuts the chart from 20 to 10 points; the later ones keep it there.
            window().updateCurrentSenseGUI(senseAnswer({1, 2, 3, 4}, {}, 0));
            QCOMPARE(window().maxSamplesBox->text(), QStringLiteral("10"));
            QCOMPARE(points(0), qsizetype{10});
        }
    }

    void answerWithoutReadyFlagIsDropped() {
        window().updateCurrentSenseGUI(senseAnswer({75, 0, 0, 0}, {}, 85));
        // The readings differ from those of the first answer in every place checked below, the
        // supply included, so using any part of it would show.
        window().updateCurrentSenseGUI(senseAnswer({76, 76, 76, 76}, {}, 0, false));
        QCOMPARE(points(0), qsizetype{1});
        QCOMPARE(window().channelOneLabel->text(), QStringLiteral("990mA"));
        QCOMPARE(window().channelTwoLabel->text(), QStringLiteral("0mA"));
        QCOMPARE(window().inputVoltageValueLabel->text(), QStringLiteral("10V"));

        // The same through the bridge: a stream whose reports never turn ready plots nothing.
        board->simulator->setNotReadyPolls(1 << 20);
        clickItem(window().senseChannelBox, 0);
        // Waits for 100 further reads of the sense report. That shows the poller was really at
        // work, so an unchanged chart means the answers were dropped and not that none came.
        const int target = board->simulator->featureReadCount(HSS_SENSE_ID) + 100;
        QVERIFY(waitUntil([&] { return board->simulator->featureReadCount(HSS_SENSE_ID) >= target; }));
        board->settle();
        QCOMPARE(points(0), qsizetype{1});
        QCOMPARE(window().channelOneLabel->text(), QStringLiteral("990mA"));
    }

    // Transfers stretched to 120 ms keep sense reads in flight at every
    // switch-off; what they bring back afterwards must not refill the cleared
    // labels or add points.
    void answersRequestedBeforeSwitchOffAreDropped() {
        board->simulator->setResponseDelay(std::chrono::milliseconds(120));
        // Several rounds, because which reads are under way at the switch-off depends on timing.
        for (int round = 0; round < 3; ++round) {
            clickItem(window().senseChannelBox, 0);
            // The label was empty before the click, so text in it means that an answer of this
            // round has been shown.
            QVERIFY(waitUntil([&] { return !window().channelOneLabel->text().isEmpty(); }));
            clickItem(window().senseChannelBox, 0);
            QVERIFY(!window().isCurrentSenseEnabled);
            // Switching off clears the labels but not the chart, so the count to hold is the one
            // at this moment and need not be 0.
            const qsizetype atSwitchOff = points(0);
            // The late answers arrive in here; the checks after it would mean little without this
            // wait.
            board->settle();
            QCOMPARE(points(0), atSwitchOff);
            QVERIFY2(window().channelOneLabel->text().isEmpty(), qPrintable(window().channelOneLabel->text()));
        }
    }

    // An answer requested under the old source would be converted with the
    // new source's rule; it is dropped, and the next one is shown.
    void answerOfTheOldSourceIsDroppedAfterASourceChange() {
        sHSSReceiveTransaction stale = senseAnswer({75, 0, 0, 0}, {}, 85);
        // Tagged with the generation in force before the change. The source change has to move the
        // window to a new generation, or this answer would still match.
        stale.requestTag = window().senseGeneration;
        window().senseSourceSelBox->setCurrentIndex(1);
        // Read as a temperature, code 75 would plot at about 237 degrees, since each code below
        // 210 adds roughly 1.75.
        window().updateCurrentSenseGUI(stale);
        QCOMPARE(points(0), qsizetype{0});
        QVERIFY(window().channelOneLabel->text().isEmpty());

        sHSSReceiveTransaction fresh = senseAnswer({210, 0, 0, 0}, {}, 85);
        // The tag is read again after the change, so this answer belongs to the new source and is
        // shown: code 210 is 0 degrees.
        fresh.requestTag = window().senseGeneration;
        window().updateCurrentSenseGUI(fresh);
        QCOMPARE(points(0), qsizetype{1});
        QCOMPARE(window().channelOneLabel->text(), QStringLiteral("0\u00B0C"));
    }
};

// The moc output is included below because the test class is defined here and not in a header.
QTEST_MAIN(SenseViewTest)
#include "SenseViewTest.moc"
