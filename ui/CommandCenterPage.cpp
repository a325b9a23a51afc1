/*
 * Builds the page that holds the sense chart and, below it, the channel, graph and fault groups,
 * then connects them to the page's handlers. The build functions create the widgets and store
 * pointers to them in the page's members, while Qt parents own the objects. buildCommandCenter()
 * has to run before wireCommandCenter(), which connects to those widgets. After that,
 * showChannelFaults() repaints the fault summary from a byte of channel bits, and a click on a
 * summary picture switches to another tab.
 */
#include "ui/CommandCenterPage.h"

#include <QAction>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineEdit>
#include <QPainter>
#include <QPen>
#include <QScrollBar>
#include <QSplineSeries>
#include <QTabWidget>
#include <QValueAxis>
#include <QVBoxLayout>

#include <memory>

#include "ui/CheckedListBox.h"
#include "ui/LayoutKit.h"
#include "ui/PictureBox.h"
#include "ui/SenseTraceItem.h"
#include "ui/SteadyBackground.h"

namespace krv610h38configurator {

using namespace layout;

namespace {

// Position of the tab that a click on a fault picture opens, counted from 0, so the second one. It
// has to change if the tabs are reordered.
constexpr int FAULT_VIEW_TAB = 1;

// Makes the chart, its two axes, the four series and the trace item, in that order: the series
// need the axes, and the trace item needs the series and the Y axis. Objects sit in a unique_ptr
// until a Qt owner takes them, and w keeps plain pointers that must not be deleted.
void buildChart(CommandCenterPage& w, QWidget* page) {
    // Handed to the view as it is made: a view made without a chart makes one
    // of its own, which setChart() would release without deleting.
    auto chart = std::make_unique<QChart>();
    // Taken before release() below empties the unique_ptr; the same pattern is used for the axes
    // and the series.
    w.chart = chart.get();
    w.chart->setObjectName(QStringLiteral("chart"));
    makeNamed(MEMBER(senseChart), page, chart.release());   // the view owns its chart
    w.senseChart->setAccessibleName(QStringLiteral("Current Sense Graph"));
    w.senseChart->setRenderHint(QPainter::Antialiasing);
    w.senseChart->setMinimumHeight(120);

    w.chart->setTitle(QStringLiteral("Current Sense Data"));
    QFont titleFont = w.chart->titleFont();
    titleFont.setPointSizeF(11.25);
    titleFont.setBold(true);
    titleFont.setUnderline(true);
    w.chart->setTitleFont(titleFont);
    w.chart->setMargins(QMargins(4, 4, 4, 4));
    w.chart->setBackgroundRoundness(0);

    w.chart->legend()->setVisible(true);
    w.chart->legend()->setAlignment(Qt::AlignBottom);
    // The axes write numbers as the value labels do: in the user's format.
    w.chart->setLocalizeNumbers(true);

    // Samples stand at their position, so the seconds under them are
    // categories ending where that much time had passed (placeChartTicks).
    auto axisX = std::make_unique<QCategoryAxis>();
    w.chartAxisX = axisX.get();
    w.chartAxisX->setObjectName(QStringLiteral("chartAxisX"));
    w.chartAxisX->setTitleText(QStringLiteral("Time"));
    w.chartAxisX->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    // Positions 0 to 49 make room for 50 samples, the number the Max Samples field starts with.
    w.chartAxisX->setRange(0, 49);
    w.chartAxisX->setStartValue(0);
    w.chartAxisX->setGridLineVisible(false);
    w.chart->addAxis(axisX.release(), Qt::AlignBottom);   // the chart owns its axes

    auto axisY = std::make_unique<QValueAxis>();
    w.chartAxisY = axisY.get();
    w.chartAxisY->setObjectName(QStringLiteral("chartAxisY"));
    w.chartAxisY->setTitleText(QStringLiteral("Current (A)"));
    w.chartAxisY->setRange(0, 1);
    // With the chart's numbers localised, this Qt Charts draws no label at
    // all for a bare "%g"; a precision brings them back, as "%g" wrote them.
    w.chartAxisY->setLabelFormat(QStringLiteral("%.6g"));
    // Ticks at 1-2-5 steps from 0, not the range cut in four.
    w.chartAxisY->setTickType(QValueAxis::TicksDynamic);
    w.chartAxisY->setTickAnchor(0.0);
    // Over the starting range of 0 to 1 this puts labels at 0, 0.2, 0.4 and so on to 1, with one
    // minor line halfway between, at 0.1, 0.3 and so on.
    w.chartAxisY->setTickInterval(0.2);
    w.chartAxisY->setMinorTickCount(1);
    w.chartAxisY->setMinorGridLineVisible(true);
    w.chart->addAxis(axisY.release(), Qt::AlignLeft);

    // Earth tones, dark enough to read on white.
    static const std::array<QColor, 4> EARTH_TONES{QColor(0xA0, 0x52, 0x2D), QColor(0x6B, 0x8E, 0x23),
                                                   QColor(0xB8, 0x86, 0x0B), QColor(0x5D, 0x40, 0x37)};
    static const std::array<QString, 4> NAMES{QStringLiteral("Channel 1"), QStringLiteral("Channel 2"),
                                              QStringLiteral("Channel 3"), QStringLiteral("Channel 4 ")};
    for (size_t n = 0; n < w.senseSeries.size(); ++n) {
        auto series = std::make_unique<QSplineSeries>();
        QSplineSeries* spline = series.get();
        spline->setObjectName(QStringLiteral("senseSeries%1").arg(n));
        spline->setName(NAMES[n]);
        QPen pen(EARTH_TONES[n]);
        pen.setWidthF(2.0);
        spline->setPen(pen);
        // The series has to belong to the chart before axes can be attached to it. Without the
        // axes its points would not be scaled to the ranges set above.
        w.chart->addSeries(series.release());   // the chart owns its series
        spline->attachAxis(w.chartAxisX);
        spline->attachAxis(w.chartAxisY);
        // Curves start hidden; keepLegendEntries() still gives them a greyed legend entry.
        spline->setVisible(false);
        w.senseSeries[n] = spline;
    }
    w.senseTrace = new SenseTraceItem(w.chart, w.senseSeries, w.chartAxisY, w.senseHistory);   // the chart owns it
}

// The legend lists every channel, also those whose curve is hidden; a hidden
// channel's entry is greyed instead of vanishing.
void keepLegendEntries(CommandCenterPage& w) {
    for (QSplineSeries* series : w.senseSeries) {
        // Qt Charts hides a legend marker together with its series, so this turns the marker back
        // on and shows the state by the text's opacity: 110 of 255, about 43 %. Starting from the
        // legend's own label colour means that a curve shown again gets its full shade back. The
        // lambda holds copies of the pointers, so it outlives this function.
        auto show = [chart = w.chart, series] {
            const QColor text = chart->legend()->labelColor();
            for (QLegendMarker* marker : chart->legend()->markers(series)) {
                marker->setVisible(true);
                QColor shade = text;
                if (!series->isVisible()) shade.setAlpha(110);
                marker->setLabelBrush(shade);
            }
        };
        // Slots run in the order they were connected. The legend connected its own when the series
        // was added, so this one runs after it and its setVisible(true) stands.
        QObject::connect(series, &QSplineSeries::visibleChanged, w.chart, show);
        // Run once by hand, since the series were hidden before this connection was made.
        show();
    }
}

// Two check lists side by side: channels in grid columns 0 and 1, LEDs in columns 2 and 3, with a
// heading and an "All" box above each. No handlers are connected yet, so filling the lists sets
// nothing off.
QGroupBox* buildChannelGroup(CommandCenterPage& w, QWidget* page) {
    QGroupBox* box = group(MEMBER(groupBox1), page, QStringLiteral("Channel/LED Enable"));
    auto* grid = makeChild<QGridLayout>(box);
    compact(grid);
    grid->setHorizontalSpacing(10);

    heading(MEMBER(label5), box, QStringLiteral("Channels"), Emphasis::Bold);
    makeNamed(MEMBER(toggleAllChannelsBox), box, QStringLiteral("All"));
    makeNamed(MEMBER(chanEnableBoxGroup), box);
    // The position in this list is the index that itemCheck reports, so Channel 1 is index 0.
    w.chanEnableBoxGroup->addCheckItems(
        {QStringLiteral("Channel 1"), QStringLiteral("Channel 2"), QStringLiteral("Channel 3"), QStringLiteral("Channel 4")});
    // Called once the items are in, so the fixed height comes from a real row and not from the
    // font-based fallback.
    w.chanEnableBoxGroup->setVisibleRows(4);

    heading(MEMBER(label4), box, QStringLiteral("LEDs"), Emphasis::Bold);
    makeNamed(MEMBER(toggleAllLEDChannelsBox), box, QStringLiteral("All"));
    makeNamed(MEMBER(ledToggleBoxGroup), box);
    QStringList leds;
    for (int n = 1; n <= 8; ++n) leds << QStringLiteral("LED%1").arg(n);
    w.ledToggleBoxGroup->addCheckItems(leds);
    // Eight LEDs share four visible rows, so this list scrolls. Keeping the bar shown makes its
    // width a fixed part of the sum below.
    w.ledToggleBoxGroup->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    w.ledToggleBoxGroup->setVisibleRows(4);

    for (CheckedListBox* list : {w.chanEnableBoxGroup, w.ledToggleBoxGroup}) {
        list->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
        // Widest row, the frame on both sides, the scroll bar for the LED list, and 8 pixels to
        // spare. With a row of 70, a frame of 1 and a bar of 16, that is 80 for the channels and
        // 96 for the LEDs. CheckedListBox turns horizontal scrolling off, so a narrower list would
        // cut its texts off.
        list->setMinimumWidth(list->sizeHintForColumn(0) + 2 * list->frameWidth() +
                              (list == w.ledToggleBoxGroup ? list->verticalScrollBar()->sizeHint().width() : 0) + 8);
    }

    grid->addWidget(w.label5, 0, 0);
    grid->addWidget(w.toggleAllChannelsBox, 0, 1, Qt::AlignRight);
    grid->addWidget(w.chanEnableBoxGroup, 1, 0, 1, 2);
    grid->addWidget(w.label4, 0, 2);
    grid->addWidget(w.toggleAllLEDChannelsBox, 0, 3, Qt::AlignRight);
    grid->addWidget(w.ledToggleBoxGroup, 1, 2, 1, 2);
    // The empty row 2 takes the spare height, which keeps the lists right under their headings.
    grid->setRowStretch(2, 1);
    return box;
}

// Source and sample count in two label-and-field rows, then a check list across both columns.
QGroupBox* buildGraphGroup(CommandCenterPage& w, QWidget* page) {
    QGroupBox* box = group(MEMBER(groupBox2), page, QStringLiteral("Graph Settings"));
    auto* grid = makeChild<QGridLayout>(box);
    compact(grid);

    label(MEMBER(label2), box, QStringLiteral("Source:"));
    combo(MEMBER(senseSourceSelBox), box,
          {QStringLiteral("Load Current"), QStringLiteral("FET Temperature"), QStringLiteral("Output Voltage")});
    label(MEMBER(label3), box, QStringLiteral("Max Samples:"));
    makeNamed(MEMBER(maxSamplesBox), box, QStringLiteral("50"));
    heading(MEMBER(label6), box, QStringLiteral("Enable Sensing"), Emphasis::Bold);
    makeNamed(MEMBER(senseChannelAll), box, QStringLiteral("All"));
    makeNamed(MEMBER(senseChannelBox), box);
    w.senseChannelBox->addCheckItems(
        {QStringLiteral("Channel 1"), QStringLiteral("Channel 2"), QStringLiteral("Channel 3"), QStringLiteral("Channel 4")});
    w.senseChannelBox->setVisibleRows(4);

    grid->addWidget(w.label2, 0, 0);
    grid->addWidget(w.senseSourceSelBox, 0, 1);
    grid->addWidget(w.label3, 1, 0);
    grid->addWidget(w.maxSamplesBox, 1, 1);
    grid->addWidget(w.label6, 2, 0);
    grid->addWidget(w.senseChannelAll, 2, 1, Qt::AlignRight);
    grid->addWidget(w.senseChannelBox, 3, 0, 1, 2);
    // Spare width goes to the fields, not to their labels; this group is the one that widens with
    // the window.
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(4, 1);
    return box;
}

// One panel per channel, made from a table of the page's members. The panels start out as "No
// Fault" with the green picture, the look showChannelFaults() gives a channel whose bit is clear.
QGroupBox* buildChannelFaultGroup(CommandCenterPage& w, QWidget* page, const QPixmap& green) {
    QGroupBox* box = group(MEMBER(groupBox3), page, QStringLiteral("Faults/Diagnostics"));
    auto* columns = makeChild<QHBoxLayout>(box);
    compact(columns, 6, 4, 6, 6, 6);

    // Holds references to the page's pointers, because the widgets do not exist yet: the helpers
    // called in the loop fill the members through them. MEMBER(x) supplies two initialisers, the
    // member and its name, so four of them fill the eight fields in order.
    struct Column {
        QLabel*& heading;
        const char* headingName;
        QLabel*& fault;
        const char* faultName;
        PictureBox*& picture;
        const char* pictureName;
        QLabel*& value;
        const char* valueName;
    };
    const std::array<Column, 4> channelColumns{{
        {MEMBER(label7), MEMBER(channelOneFaultLabel), MEMBER(faultBox1), MEMBER(channelOneLabel)},
        {MEMBER(label9), MEMBER(channelTwoFaultLabel), MEMBER(faultBox2), MEMBER(channelTwoLabel)},
        {MEMBER(label11), MEMBER(channelThreeFaultLabel), MEMBER(faultBox3), MEMBER(channelThreeLabel)},
        {MEMBER(label13), MEMBER(channelFourFaultLabel), MEMBER(faultBox4), MEMBER(channelFourLabel)},
    }};
    // Numbers the headings from 1, so the rows of the table above must stay in channel order.
    int channel = 1;
    for (const Column& column : channelColumns) {
        auto* panel = makeChild<QWidget>(box);
        auto* cells = makeChild<QVBoxLayout>(panel);
        cells->setContentsMargins(0, 0, 0, 0);
        cells->setSpacing(2);
        heading(column.heading, column.headingName, panel, QStringLiteral("Channel %1").arg(channel++));
        heading(column.fault, column.faultName, panel, QStringLiteral("No Fault"), Emphasis::Bold);
        indicator(column.picture, column.pictureName, panel, green);
        heading(column.value, column.valueName, panel, QString(), Emphasis::Bold);
        for (QLabel* text : {column.heading, column.fault, column.value}) {
            text->setAlignment(Qt::AlignCenter);
            // Equal columns whatever a label happens to say.
            text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
            // Holds one line of height even for the value label, which starts without text.
            text->setMinimumHeight(text->fontMetrics().height());
        }
        cells->addWidget(column.heading);
        cells->addWidget(column.fault);
        cells->addWidget(column.picture, 1);
        cells->addWidget(column.value);
        // A new reading every sense period: the box beneath is not painted again for it.
        SteadyBackground::attach(column.value);
        columns->addWidget(panel, 1);
    }
    // Four columns just wide enough for their headings, leaving the rest of
    // the row to "Graph Settings".
    const int column = w.label13->sizeHint().width() + 4;
    // The labels ignore their text's width, so the box's width is worked out here. With a column
    // of 60, a spacing of 6 and side margins of 6, it is 4 * 60 + 3 * 6 + 6 + 6 + 6 = 276.
    const QMargins margins = columns->contentsMargins();
    box->setFixedWidth(4 * column + 3 * columns->spacing() + margins.left() + margins.right() + 6);
    return box;
}

// Chart on top, the three groups in a row below. The chart has the stretch, so extra window height
// goes to it.
void buildPage(CommandCenterPage& w, const QPixmap& green) {
    QWidget* page = w.tabPage1;
    auto* layout = makeChild<QVBoxLayout>(page);
    compact(layout, 6, 6, 6, 6, 6);

    buildChart(w, page);
    layout->addWidget(w.senseChart, 1);

    // Has no parent until addLayout() takes it over, hence the unique_ptr up to then.
    auto bottom = std::make_unique<QHBoxLayout>();
    bottom->setSpacing(6);
    QGroupBox* channels = buildChannelGroup(w, page);
    QGroupBox* graph = buildGraphGroup(w, page);
    QGroupBox* faults = buildChannelFaultGroup(w, page, green);
    for (QGroupBox* box : {channels, graph, faults}) {
        // One height for the three, so that the row lines up whatever the groups contain.
        box->setFixedHeight(196);
        boldCaption(box);
    }
    channels->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Extra width goes to this group; its neighbours keep their own.
    graph->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    faults->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    bottom->addWidget(channels);
    bottom->addWidget(graph, 1);
    bottom->addWidget(faults);
    layout->addLayout(bottom.release());
}

}  // namespace

// Needs tabPage1 to exist already. The green pixmap is the fault pictures' first image.
void CommandCenterPage::buildCommandCenter(const QPixmap& green) {
    buildPage(*this, green);
    // The empty chart shows its time axis as it will be with the first sample.
    placeChartTicks();
}

// Call once, after buildCommandCenter(): a second call would connect the handlers twice. The three
// menu actions must exist by then too, as the build functions here do not make them.
void CommandCenterPage::wireCommandCenter() {
    // Qt drops these connections when the window is destroyed. Until then the lambdas use this, so
    // the page must live as long as the window.
    QWidget* context = &windowWidget();
    // A resized plot may cross the line between the spline series and the
    // trace item; short of that, the points keep their places and the chart
    // moves them itself. The plot changes with the width of the Y axis's
    // labels, as often as every other sample, and refilling four spline
    // series costs as much again as the chart's own relayout.
    QObject::connect(chart, &QChart::plotAreaChanged, context, [this] {
        // Equal values mean that the wrong one is drawing: the trace item is active though the
        // splines could show this many samples, or it is inactive and they cannot. Then the
        // history is shown anew; otherwise the current one stays and the trace item just takes
        // over the chart's new lines.
        if (senseTrace->splineCanShow(senseHistory.size()) == senseTrace->isActive())
            showSenseHistory();
        else
            senseTrace->cacheChartLines();
    });
    QObject::connect(exportSenseDataMenuItem, &QAction::triggered, context, [this] { exportSenseDataMenuItem_Click(); });
    QObject::connect(recordSenseDataMenuItem, &QAction::triggered, context, [this] { recordSenseDataMenuItem_Click(); });
    QObject::connect(saveChartImageMenuItem, &QAction::triggered, context, [this] { saveChartImageMenuItem_Click(); });

    // itemCheck comes before the item changes, so a handler has to go by the checked argument;
    // isItemChecked(index) still gives the old state. The same holds for the LED and sensing lists
    // below.
    QObject::connect(chanEnableBoxGroup, &CheckedListBox::itemCheck, context,
                     [this](int index, bool checked) { checkedListBox1_ItemCheck(index, checked); });
    // toggled also fires when code changes the box, not just on a click, so a handler that sets an
    // "All" box sets off that box's handler as well.
    QObject::connect(toggleAllChannelsBox, &QCheckBox::toggled, context, [this] { toggleAllChannelsBox_CheckedChanged(); });
    QObject::connect(ledToggleBoxGroup, &CheckedListBox::itemCheck, context,
                     [this](int index, bool checked) { ledToggleBoxGroup_ItemCheck(index, checked); });
    QObject::connect(toggleAllLEDChannelsBox, &QCheckBox::toggled, context,
                     [this] { toggleAllLEDChannelsBox_CheckedChanged(); });
    QObject::connect(senseSourceSelBox, &QComboBox::currentIndexChanged, context,
                     [this] { senseSourceSelBox_SelectedIndexChanged(); });
    QObject::connect(senseChannelAll, &QCheckBox::toggled, context, [this] { senseChannelAll_CheckedChanged(); });
    QObject::connect(senseChannelBox, &CheckedListBox::itemCheck, context,
                     [this](int index, bool checked) { senseChannelBox_ItemCheck(index, checked); });
    // The four pictures share one handler that is not told which was clicked; they lead to the
    // same tab.
    for (PictureBox* box : {faultBox1, faultBox2, faultBox3, faultBox4})
        QObject::connect(box, &PictureBox::clicked, context, [this] { faultBox1_Click_1(); });
    // Works on the series that buildChart() added to the chart.
    keepLegendEntries(*this);
}

// Shows one channel per bit, from bit 0 for Channel 1 to bit 3 for Channel 4; the upper four bits
// are not looked at.
void CommandCenterPage::showChannelFaults(uint8_t channelFaultBits) {
    // The summary follows the chip's per-channel byte alone; it has no
    // records behind it.
    const std::array<PictureBox*, 4> summaryBoxes{faultBox1, faultBox2, faultBox3, faultBox4};
    // Must list the channels in the same order as summaryBoxes, since one index serves both
    // arrays.
    const std::array<QLabel*, 4> summaryLabels{channelOneFaultLabel, channelTwoFaultLabel, channelThreeFaultLabel,
                                               channelFourFaultLabel};
    for (size_t channel = 0; channel < summaryBoxes.size(); ++channel) {
        // With 0x05, binary 0101, channels 1 and 3 turn red and channels 2 and 4 green.
        const bool faulted = ((channelFaultBits >> channel) & 1u) != 0;
        if (faulted) {
            summaryBoxes[channel]->setImage(redButton, QStringLiteral("red"));
            setLabel(summaryLabels[channel], QStringLiteral("FAULT!"), Qt::red);
        } else {
            // Written on each call, so a fault that has cleared goes back to green without a
            // record of the previous byte.
            summaryBoxes[channel]->setImage(greenButton, QStringLiteral("green"));
            setLabel(summaryLabels[channel], QStringLiteral("No Fault"), Qt::black);
        }
    }
}

void CommandCenterPage::faultBox1_Click_1() { mainTabControl->setCurrentIndex(FAULT_VIEW_TAB); }

}  // namespace krv610h38configurator
