// The window's controls: every one created with its objectName equal to its
// member's name, its caption, items and initial state, placed with layouts;
// then, once all exist, each control wired to its handler. Building the
// window therefore runs no handler.
#include "app/ConfigurationGui.h"

#include <QAction>
#include <QButtonGroup>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplineSeries>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QValueAxis>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <utility>

#include "model/FaultCatalogue.h"
#include "model/SettingFields.h"
#include "ui/CheckedListBox.h"
#include "ui/ClickableLabel.h"
#include "ui/PictureBox.h"
#include "ui/SenseTraceItem.h"
#include "ui/SystemPath.h"
#include "ui/SteadyBackground.h"

// The resources live in a static library: without this the linker may drop
// them. Q_INIT_RESOURCE must be used outside any namespace.
static void initialiseBuiltInResources() { Q_INIT_RESOURCE(resources); }

namespace krv610h38configurator {

namespace {

using Gui = ConfigurationGui;

// Qt widgets are owned by their parent; every one of them is made here, so the
// hand-over of ownership happens in one place.
template <typename T, typename... Args>
T* makeChild(QWidget* parent, Args&&... args) {
    // The parent goes last, after the forwarded arguments, so T needs a constructor that ends in a
    // parent pointer, as Qt's widgets, layouts, actions and button groups have. The unique_ptr
    // lets go at once because the parent already owns the object by then; a null parent would
    // leave it without an owner. For a layout type, passing the parent also installs it as that
    // widget's layout, so one widget can get one layout this way.
    auto widget = std::make_unique<T>(std::forward<Args>(args)..., parent);
    return widget.release();
}

// Creates a control into its member and names it after the member, so that
// the pages' code and the tests find it by that name.
template <typename T, typename... Args>
T* makeNamed(T*& member, const char* name, QWidget* parent, Args&&... args) {
    // T is deduced from the member, so the declared pointer type decides what is built:
    // inputVoltageValueLabel gets the class whose clicked signal wireEvents connects, although the
    // call does not name it. A pointer already in the member is overwritten without deleting its
    // widget, so each member is to be built once.
    member = makeChild<T>(parent, std::forward<Args>(args)...);
    // The name is a lookup key as well: addSettingTooltips and wireEvents find controls with
    // findChild by the names held in SETTING_FIELDS and FAULT_SOURCES. They skip a name that finds
    // nothing, so renaming a member without its table row loses the tooltip or the handler with no
    // error.
    member->setObjectName(QLatin1String(name));
    return member;
}
// Expands to two values, the member and its name: MEMBER(label5) becomes w.label5, "label5". It
// needs a Gui reference called w in scope. Within braces the same two values fill a reference and
// the const char* beside it, which the tables of controls below rely on.
#define MEMBER(name) w.name, #name

enum class Emphasis { Bold, BoldUnderlined };

// Marks what was made bold on purpose, so that a bold group caption does not
// pass its weight on to everything inside the group.
const char* const EMPHASISED = "krvEmphasised";

// Changes a copy of the widget's font and sets it back, so size and family stay as they were. The
// property is what boldCaption checks later: a direct child of a group that was made bold with
// setFont alone would be turned back to regular there.
void emphasise(QWidget* widget, Emphasis emphasis) {
    QFont font = widget->font();
    font.setBold(true);
    if (emphasis == Emphasis::BoldUnderlined) font.setUnderline(true);
    widget->setFont(font);
    widget->setProperty(EMPHASISED, true);
}

QLabel* label(QLabel*& member, const char* name, QWidget* parent, const QString& text) {
    return makeNamed(member, name, parent, text);
}

QLabel* heading(QLabel*& member, const char* name, QWidget* parent, const QString& text,
                Emphasis emphasis = Emphasis::BoldUnderlined) {
    makeNamed(member, name, parent, text);
    emphasise(member, emphasis);
    return member;
}

// A combo box selects its first entry when items are added to an empty one, so index -1 is set
// after addItems, not before, to leave nothing chosen. Both steps may emit currentIndexChanged,
// but no handler hears it because wireEvents runs after the controls are built.
QComboBox* combo(QComboBox*& member, const char* name, QWidget* parent, const QStringList& items) {
    makeNamed(member, name, parent);
    member->addItems(items);
    member->setCurrentIndex(-1);
    // Long items must not widen the fixed-size groups; the list still shows them whole.
    member->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // Six characters is the width the box asks for, whatever its items say. A caller with more
    // room may raise it afterwards, as buildFaultView does with 10 for faultUpdateStatus.
    member->setMinimumContentsLength(6);
    return member;
}

template <size_t N>
QStringList itemTexts(const std::array<std::string_view, N>& items) {
    QStringList texts;
    // A string_view need not end in a zero byte, so its length is passed along. The order of the
    // table is kept, which makes an index in the combo box equal to the item's index in the table.
    for (std::string_view item : items)
        texts << QString::fromUtf8(item.data(), static_cast<qsizetype>(item.size()));
    return texts;
}

QGroupBox* group(QGroupBox*& member, const char* name, QWidget* parent, const QString& title) {
    return makeNamed(member, name, parent, title);
}

// A group's caption is bold (or bold underlined), but its contents keep the
// regular font unless they were emphasised themselves.
void boldCaption(QGroupBox* box, Emphasis emphasis = Emphasis::Bold) {
    // Needs the group's contents to exist, so the page builders call it once a group is filled; a
    // child made later would inherit the bold caption font. It stops at direct children: deeper
    // widgets, such as those in the panels of buildChannelFaultGroup, take their font from their
    // panel.
    for (QWidget* child : box->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // In "Channel/LED Enable", for example, label5 was emphasised by heading and stays bold,
        // while the "All" box beside it gets an explicit regular weight that the group's bold font
        // cannot override.
        if (child->property(EMPHASISED).toBool()) continue;
        QFont font = child->font();
        font.setBold(false);
        font.setUnderline(false);
        child->setFont(font);
    }
    emphasise(box, emphasis);
}

// The widgets must already have their parent; the layout merely places them. The stretch at the
// end takes the spare width, so the controls stay together at the left instead of spreading over
// the row.
QHBoxLayout* row(std::initializer_list<QWidget*> widgets, int spacing = 6) {
    auto layout = std::make_unique<QHBoxLayout>();
    layout->setSpacing(spacing);
    for (QWidget* widget : widgets) layout->addWidget(widget);
    layout->addStretch(1);
    return layout.release();   // the caller adds it to a parent layout, which owns it
}

// The margins run left, top, right, bottom, with the spacing last. On a grid, setSpacing sets the
// horizontal and the vertical gap together, so a different horizontal gap has to be set after this
// call, as buildChannelGroup and buildChannelFaultGrid do.
void compact(QLayout* layout, int left = 6, int top = 4, int right = 6, int bottom = 6, int spacing = 4) {
    layout->setContentsMargins(left, top, right, bottom);
    layout->setSpacing(spacing);
}

// Makes one fault picture. There are 39 of them: four in the Command Center summary, seven global
// ones and 28 in the grid of channel faults. Each starts with the same plain disc and the tag
// "green" that goes with it.
PictureBox* indicator(PictureBox*& member, const char* name, QWidget* parent, const QPixmap& picture) {
    makeNamed(member, name, parent);
    member->setImage(picture, QStringLiteral("green"));
    return member;
}

// ------------------------------------------------------------------ window

void buildMenu(Gui& w) {
    makeNamed(MEMBER(menuStrip1), &w);
    w.setMenuBar(w.menuStrip1);

    // Actions made with addAction belong to their menu and appear in the order of the calls. That
    // puts "Exit" directly below "Load Configuration" at first; the sense data items are slotted
    // in above it further down.
    w.fileToolStripMenuItem = w.menuStrip1->addMenu(QStringLiteral("File"));
    w.fileToolStripMenuItem->setObjectName(QStringLiteral("fileToolStripMenuItem"));
    w.saveMenuItem = w.fileToolStripMenuItem->addAction(QStringLiteral("Save Configuration"));
    w.saveMenuItem->setObjectName(QStringLiteral("saveMenuItem"));
    w.loadConfigMenuItem = w.fileToolStripMenuItem->addAction(QStringLiteral("Load Configuration"));
    w.loadConfigMenuItem->setObjectName(QStringLiteral("loadConfigMenuItem"));
    w.exitToolStripMenuItem1 = w.fileToolStripMenuItem->addAction(QStringLiteral("Exit"));
    w.exitToolStripMenuItem1->setObjectName(QStringLiteral("exitToolStripMenuItem1"));

    // The sense data items follow the designed file items, between separators, above "Exit".
    w.exportSenseDataMenuItem = makeChild<QAction>(&w, QStringLiteral("Export Sense Data..."));
    w.exportSenseDataMenuItem->setObjectName(QStringLiteral("exportSenseDataMenuItem"));
    w.saveChartImageMenuItem = makeChild<QAction>(&w, QStringLiteral("Save Chart Image..."));
    w.saveChartImageMenuItem->setObjectName(QStringLiteral("saveChartImageMenuItem"));
    // Nothing is plotted yet.
    w.exportSenseDataMenuItem->setEnabled(false);
    w.saveChartImageMenuItem->setEnabled(false);
    QMenu* file = w.fileToolStripMenuItem;
    // Each insertion lands directly before "Exit", so these calls read in menu order. The finished
    // menu is Save Configuration, Load Configuration, separator, Export Sense Data..., Save Chart
    // Image..., separator, Exit.
    file->insertSeparator(w.exitToolStripMenuItem1);
    // insertActions does not take ownership, which is why these two actions were made with the
    // window as their parent, unlike those that addAction created.
    file->insertActions(w.exitToolStripMenuItem1, {w.exportSenseDataMenuItem, w.saveChartImageMenuItem});
    file->insertSeparator(w.exitToolStripMenuItem1);

    w.toolsToolStripMenuItem = w.menuStrip1->addMenu(QStringLiteral("Tools"));
    w.toolsToolStripMenuItem->setObjectName(QStringLiteral("toolsToolStripMenuItem"));
    w.enterDFUModeToolStripMenuItem = w.toolsToolStripMenuItem->addAction(QStringLiteral("Enter DFU mode"));
    w.enterDFUModeToolStripMenuItem->setObjectName(QStringLiteral("enterDFUModeToolStripMenuItem"));

    w.helpToolStripMenuItem = w.menuStrip1->addMenu(QStringLiteral("Help"));
    w.helpToolStripMenuItem->setObjectName(QStringLiteral("helpToolStripMenuItem"));
    w.aboutSoftwareToolStripMenuItem = w.helpToolStripMenuItem->addAction(QStringLiteral("User's Guide"));
    w.aboutSoftwareToolStripMenuItem->setObjectName(QStringLiteral("aboutSoftwareToolStripMenuItem"));
    // The program's version and licence follow the designed item, after a separator.
    w.helpToolStripMenuItem->addSeparator();
    w.aboutToolStripMenuItem = w.helpToolStripMenuItem->addAction(QStringLiteral("About KRV610H38 Configurator..."));
    w.aboutToolStripMenuItem->setObjectName(QStringLiteral("aboutToolStripMenuItem"));
}

void buildStatusStrip(Gui& w) {
    makeNamed(MEMBER(statusStrip1), &w);
    w.setStatusBar(w.statusStrip1);

    heading(MEMBER(toolStripStatusLabel1), w.statusStrip1, QStringLiteral("Connection Status:"), Emphasis::Bold);
    label(MEMBER(connectionLabel), w.statusStrip1, QStringLiteral("Disconnected"));
    w.connectionLabel->setStyleSheet(QStringLiteral("color: red;"));
    heading(MEMBER(inputVoltageLabel), w.statusStrip1, QStringLiteral("Input Voltage:"), Emphasis::Bold);
    // Built with makeNamed directly, because label takes a QLabel*& and a pointer to a class
    // derived from QLabel does not bind to that.
    makeNamed(MEMBER(inputVoltageValueLabel), w.statusStrip1, QStringLiteral("0V"));

    // The cast gives the braced list a single element type; with two different pointer types in it
    // the loop would not compile. The order of the list is the order in the strip, from left to
    // right.
    for (QLabel* item : {w.toolStripStatusLabel1, w.connectionLabel, w.inputVoltageLabel,
                         static_cast<QLabel*>(w.inputVoltageValueLabel)}) {
        item->setContentsMargins(4, 0, 4, 0);
        w.statusStrip1->addWidget(item);
    }
    // Nothing has been measured at this point, and "0V" would read like a measurement, so caption
    // and value both stay out of sight. They are a pair: code that shows one has to show the
    // other.
    w.inputVoltageLabel->hide();
    w.inputVoltageValueLabel->hide();

    // Beside the others, never in their place: a problem writing a file is
    // news, but the connection state stays in sight. The text is short; the
    // tooltip and the Log page say which file and why.
    label(MEMBER(outputProblemLabel), w.statusStrip1, QStringLiteral("Output problem: see Log"));
    w.outputProblemLabel->setStyleSheet(QStringLiteral("color: red;"));
    w.outputProblemLabel->setContentsMargins(4, 0, 4, 0);
    // A permanent widget sits at the right end and stays visible while a temporary status message
    // covers the ordinary ones on the left.
    w.statusStrip1->addPermanentWidget(w.outputProblemLabel);
    w.outputProblemLabel->hide();

    // The label is created for a simulated board and not otherwise, so code elsewhere must not
    // take for granted that simulatedBoardLabel points to a widget.
    if (w.options.simulatedBoard) {
        // Set apart from the connection state: framed and in italics, in the
        // regular text colour, at the far end of the strip.
        label(MEMBER(simulatedBoardLabel), w.statusStrip1, QStringLiteral("Simulated board"));
        QFont font = w.simulatedBoardLabel->font();
        font.setItalic(true);
        w.simulatedBoardLabel->setFont(font);
        w.simulatedBoardLabel->setFrameShape(QFrame::StyledPanel);
        w.simulatedBoardLabel->setFrameShadow(QFrame::Sunken);
        w.simulatedBoardLabel->setContentsMargins(6, 0, 6, 0);
        w.simulatedBoardLabel->setToolTip(
            QStringLiteral("The program talks to a board simulated in the program itself, not to a bridge on USB."));
        // Added after outputProblemLabel, so it ends up to the right of it. Swapping the two
        // addPermanentWidget calls would swap their places.
        w.statusStrip1->addPermanentWidget(w.simulatedBoardLabel);
    }
}

// ----------------------------------------------------------- Command Center

void buildChart(Gui& w, QWidget* page) {
    // Handed to the view as it is made: a view made without a chart makes one
    // of its own, which setChart() would release without deleting.
    auto chart = std::make_unique<QChart>();
    // The raw pointer is kept before the release below, since the unique_ptr is empty afterwards.
    // The axes and series further down follow the same pattern: made, remembered through a plain
    // pointer, then handed to the chart, which owns them from there on.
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

    auto axisX = std::make_unique<QCategoryAxis>();
    w.chartAxisX = axisX.get();
    w.chartAxisX->setObjectName(QStringLiteral("chartAxisX"));
    // One category covers the whole axis and its label is drawn in the middle of it, so "Time"
    // stands at 24.5 on a range of 0 to 49. The fifty positions from 0 to 49 match the "50" that
    // maxSamplesBox starts with.
    w.chartAxisX->setLabelsPosition(QCategoryAxis::AxisLabelsPositionCenter);
    w.chartAxisX->setRange(0, 49);
    // Set before the append: the first category runs from the start value to the value given with
    // it, here from 0 to 49. A later category would begin where the one before it ends.
    w.chartAxisX->setStartValue(0);
    w.chartAxisX->append(QStringLiteral("Time"), 49);
    w.chartAxisX->setGridLineVisible(false);
    w.chart->addAxis(axisX.release(), Qt::AlignBottom);   // the chart owns its axes

    auto axisY = std::make_unique<QValueAxis>();
    w.chartAxisY = axisY.get();
    w.chartAxisY->setObjectName(QStringLiteral("chartAxisY"));
    w.chartAxisY->setTitleText(QStringLiteral("Current (A)"));
    w.chartAxisY->setRange(0, 1);
    // %g leaves out trailing zeros, so a tick reads 0.5 or 1 and not 0.500000 or 1.000000. It also
    // copes with ranges of very different size without a fixed number of decimals.
    w.chartAxisY->setLabelFormat(QStringLiteral("%g"));
    w.chartAxisY->setMinorTickCount(1);
    w.chartAxisY->setMinorGridLineVisible(true);
    w.chart->addAxis(axisY.release(), Qt::AlignLeft);

    // Earth tones, dark enough to read on white.
    static const std::array<QColor, 4> EARTH_TONES{QColor(0xA0, 0x52, 0x2D), QColor(0x6B, 0x8E, 0x23),
                                                   QColor(0xB8, 0x86, 0x0B), QColor(0x5D, 0x40, 0x37)};
    static const std::array<QString, 4> NAMES{QStringLiteral("Channel 1"), QStringLiteral("Channel 2"),
                                              QStringLiteral("Channel 3"), QStringLiteral("Channel 4 ")};
    // Index and channel number differ by one: senseSeries0 is shown as "Channel 1" and
    // senseSeries3 belongs to channel 4. The colours, the names and the member array are all read
    // with the same n, so the three must keep the same order.
    for (size_t n = 0; n < w.senseSeries.size(); ++n) {
        auto series = std::make_unique<QSplineSeries>();
        QSplineSeries* spline = series.get();
        spline->setObjectName(QStringLiteral("senseSeries%1").arg(n));
        spline->setName(NAMES[n]);
        QPen pen(EARTH_TONES[n]);
        pen.setWidthF(2.0);
        spline->setPen(pen);
        w.chart->addSeries(series.release());   // the chart owns its series
        // A series can be attached to an axis once both belong to the same chart. That is why the
        // axes were added before this loop and why addSeries comes first in it. Without the
        // attachment the curve would not follow the ranges set on the axes.
        spline->attachAxis(w.chartAxisX);
        spline->attachAxis(w.chartAxisY);
        // Curves start hidden, and a hidden series takes its legend entry with it.
        // keepLegendEntries, called from wireEvents, brings the entries back in a paler shade.
        spline->setVisible(false);
        w.senseSeries[n] = spline;
    }
    // Made after the loop because it is given the series array, the value axis and the sample
    // history: the array has to hold its four pointers by now and chartAxisY must be set.
    w.senseTrace = new SenseTraceItem(w.chart, w.senseSeries, w.chartAxisY, w.senseHistory);   // the chart owns it
}

// The legend lists every channel, also those whose curve is hidden; a hidden
// channel's entry is greyed instead of vanishing.
void keepLegendEntries(Gui& w) {
    for (QSplineSeries* series : w.senseSeries) {
        // The pointers are captured by value because the lambda lives on as a slot after this
        // function returns. It reads the legend's label colour on each run, so the shade starts
        // from the full colour and does not grow paler each time a channel is switched.
        auto show = [chart = w.chart, series] {
            const QColor text = chart->legend()->labelColor();
            for (QLegendMarker* marker : chart->legend()->markers(series)) {
                marker->setVisible(true);
                QColor shade = text;
                // Alpha 110 of 255 leaves about 43 percent of the text colour. When the series is
                // visible again the marker gets the unchanged colour, so no separate step is
                // needed to undo the grey.
                if (!series->isVisible()) shade.setAlpha(110);
                marker->setLabelBrush(shade);
            }
        };
        // The legend follows a series from the moment it joins the chart and hides its marker
        // along with it. This slot is connected later and therefore runs after the legend's own,
        // so its setVisible(true) has the last word. With the chart as context the connection ends
        // when the chart goes.
        QObject::connect(series, &QSplineSeries::visibleChanged, w.chart, show);
        // Run once by hand: the series were hidden in buildChart, before this connection existed,
        // so no signal will report their starting state.
        show();
    }
}

// The one category spans the visible range, so "Time" stays centred under
// the plot however the sense view sets the range.
void keepTimeLabelCentred(Gui& w) {
    QCategoryAxis* axis = w.chartAxisX;
    QObject::connect(axis, &QCategoryAxis::rangeChanged, axis, [axis](qreal min, qreal max) {
        const QString label = QStringLiteral("Time");
        // Nothing is done when "Time" is the sole category and already runs from min to max, so a
        // repeated report of the same range costs no new axis layout.
        if (axis->startValue() == min && axis->categoriesLabels().size() == 1 && axis->endValue(label) == max)
            return;
        // When the range grows from 0..49 to 0..99, the category ending at 49 is removed, the
        // start is set to 0 and "Time" is appended up to 99, which puts the label at 49.5. The
        // removal has to come first: an existing category limits where the start may go, and
        // category labels must be unique.
        axis->remove(label);
        axis->setStartValue(min);
        axis->append(label, max);
    });
}

QGroupBox* buildChannelGroup(Gui& w, QWidget* page) {
    QGroupBox* box = group(MEMBER(groupBox1), page, QStringLiteral("Channel/LED Enable"));
    auto* grid = makeChild<QGridLayout>(box);
    compact(grid);
    grid->setHorizontalSpacing(10);

    heading(MEMBER(label5), box, QStringLiteral("Channels"), Emphasis::Bold);
    makeNamed(MEMBER(toggleAllChannelsBox), box, QStringLiteral("All"));
    makeNamed(MEMBER(chanEnableBoxGroup), box);
    w.chanEnableBoxGroup->addCheckItems(
        {QStringLiteral("Channel 1"), QStringLiteral("Channel 2"), QStringLiteral("Channel 3"), QStringLiteral("Channel 4")});
    w.chanEnableBoxGroup->setVisibleRows(4);

    heading(MEMBER(label4), box, QStringLiteral("LEDs"), Emphasis::Bold);
    makeNamed(MEMBER(toggleAllLEDChannelsBox), box, QStringLiteral("All"));
    makeNamed(MEMBER(ledToggleBoxGroup), box);
    QStringList leds;
    for (int n = 1; n <= 8; ++n) leds << QStringLiteral("LED%1").arg(n);
    w.ledToggleBoxGroup->addCheckItems(leds);
    // Eight items share four visible rows, so the list has to scroll in any case. A bar that is
    // permanently there also makes its width a fixed part of the minimum width worked out below.
    w.ledToggleBoxGroup->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    w.ledToggleBoxGroup->setVisibleRows(4);

    for (CheckedListBox* list : {w.chanEnableBoxGroup, w.ledToggleBoxGroup}) {
        list->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
        // Widest item, plus the frame on both sides, plus the scroll bar for the LED list, plus 8
        // pixels of slack. With items 80 wide, a frame of 1 and a bar of 16, the LED list gets 80
        // + 2 + 16 + 8 = 106 and the channel list 80 + 2 + 0 + 8 = 90. The items must be in the
        // list before this, as the column hint is measured from them.
        list->setMinimumWidth(list->sizeHintForColumn(0) + 2 * list->frameWidth() +
                              (list == w.ledToggleBoxGroup ? list->verticalScrollBar()->sizeHint().width() : 0) + 8);
    }

    grid->addWidget(w.label5, 0, 0);
    grid->addWidget(w.toggleAllChannelsBox, 0, 1, Qt::AlignRight);
    // Each list spans the two columns that hold its caption and its "All" box: columns 0 and 1
    // belong to the channels, columns 2 and 3 to the LEDs.
    grid->addWidget(w.chanEnableBoxGroup, 1, 0, 1, 2);
    grid->addWidget(w.label4, 0, 2);
    grid->addWidget(w.toggleAllLEDChannelsBox, 0, 3, Qt::AlignRight);
    grid->addWidget(w.ledToggleBoxGroup, 1, 2, 1, 2);
    // Row 2 holds nothing and takes the spare height, so the controls stay packed at the top of
    // the group. Other groups below use their first free row in the same way; a row added to one
    // of them has to move this stretch down.
    grid->setRowStretch(2, 1);
    return box;
}

QGroupBox* buildGraphGroup(Gui& w, QWidget* page) {
    QGroupBox* box = group(MEMBER(groupBox2), page, QStringLiteral("Graph Settings"));
    auto* grid = makeChild<QGridLayout>(box);
    compact(grid);

    label(MEMBER(label2), box, QStringLiteral("Source:"));
    // Index 0 is the load current, 1 the FET temperature and 2 the output voltage. The box starts
    // at -1, with no source chosen, while the chart's title and value axis already describe a
    // current.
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
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(4, 1);
    return box;
}

QGroupBox* buildChannelFaultGroup(Gui& w, QWidget* page, const QPixmap& green) {
    QGroupBox* box = group(MEMBER(groupBox3), page, QStringLiteral("Faults/Diagnostics"));
    auto* columns = makeChild<QHBoxLayout>(box);
    compact(columns, 6, 4, 6, 6, 6);

    // The fields are references to the window's own pointer members, so building a column fills in
    // the window itself. Each MEMBER supplies a member and its name in the order of the fields,
    // and four of them fill the eight fields of one row; a field moved here has to move in the
    // table too.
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
    int channel = 1;
    for (const Column& column : channelColumns) {
        // One panel per channel, each added to the row with stretch 1, so that the four columns
        // share the width equally. The labels are children of the panel and not of the group,
        // which keeps them out of reach of boldCaption's loop.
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
            // Reserves one line of text even for an empty label, which is how the value label
            // starts. Otherwise the picture above it would change its height when the first
            // reading arrives.
            text->setMinimumHeight(text->fontMetrics().height());
        }
        cells->addWidget(column.heading);
        cells->addWidget(column.fault);
        // The picture is the one cell with a stretch factor, so it takes the height that the three
        // lines of text leave.
        cells->addWidget(column.picture, 1);
        cells->addWidget(column.value);
        // A new reading every sense period: the box beneath is not painted again for it.
        SteadyBackground::attach(column.value);
        columns->addWidget(panel, 1);
    }
    // Four columns just wide enough for their headings, leaving the rest of
    // the row to "Graph Settings".
    const int column = w.label13->sizeHint().width() + 4;
    const QMargins margins = columns->contentsMargins();
    // Four columns, the three gaps between them, both side margins and 6 pixels to spare. If
    // "Channel 4" in bold is 56 wide, a column is 60 and the group 4 * 60 + 3 * 6 + 6 + 6 + 6 =
    // 276. The labels' Ignored policy does not affect this, because sizeHint still reports the
    // width of the text.
    box->setFixedWidth(4 * column + 3 * columns->spacing() + margins.left() + margins.right() + 6);
    return box;
}

// Puts the chart on top, where it takes the spare height, and below it a row of three groups of
// fixed height. In that row "Graph Settings" alone grows with the window; the other two keep their
// own widths.
void buildCommandCenter(Gui& w, const QPixmap& green) {
    QWidget* page = w.tabPage1;
    auto* layout = makeChild<QVBoxLayout>(page);
    compact(layout, 6, 6, 6, 6, 6);

    buildChart(w, page);
    layout->addWidget(w.senseChart, 1);

    auto bottom = std::make_unique<QHBoxLayout>();
    bottom->setSpacing(6);
    QGroupBox* channels = buildChannelGroup(w, page);
    QGroupBox* graph = buildGraphGroup(w, page);
    QGroupBox* faults = buildChannelFaultGroup(w, page, green);
    // Runs after the three builders because boldCaption has to find the finished contents. The
    // common height keeps the frames of the three groups level.
    for (QGroupBox* box : {channels, graph, faults}) {
        box->setFixedHeight(196);
        boldCaption(box);
    }
    channels->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    graph->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    faults->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    bottom->addWidget(channels);
    bottom->addWidget(graph, 1);
    bottom->addWidget(faults);
    layout->addLayout(bottom.release());
}

// --------------------------------------------------------------- Fault View

QGroupBox* buildGlobalFaultGroup(Gui& w, QWidget* page, const QPixmap& green) {
    QGroupBox* box = group(MEMBER(groupBox8), page, QStringLiteral("Global Faults"));
    auto* grid = makeChild<QGridLayout>(box);
    compact(grid, 6, 4, 6, 6, 4);

    // As in the channel columns, picture refers to the window's pointer member, so indicator can
    // store the new widget there. The order of the table below is the order on screen, from left
    // to right.
    struct Cell {
        PictureBox*& picture;
        const char* name;
        const char* caption;
    };
    const std::array<Cell, 7> cells{{
        {MEMBER(porFaultBox), "POR"},
        {MEMBER(thermalFaultBox), "Thermal Warning"},
        {MEMBER(spiFaultBox), "SPI Error"},
        {MEMBER(wdtFaultBox), "Watchdog Error"},
        {MEMBER(vddUVFaultBox), "VDD UVLO"},
        {MEMBER(uvWarnBox), "Undervoltage Warning"},
        {MEMBER(uvFaultBox), "Undervoltage Fault"},
    }};
    int column = 0;
    for (const Cell& cell : cells) {
        indicator(cell.picture, cell.name, box, green);
        cell.picture->setFixedHeight(44);
        cell.picture->setToolTip(QString::fromLatin1(cell.caption));
        auto* caption = makeChild<QLabel>(box, QString::fromLatin1(cell.caption));
        caption->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        caption->setWordWrap(true);
        // Two lines are reserved from the start, so that a caption such as "Undervoltage Warning"
        // has room when a narrow column makes it wrap.
        caption->setMinimumHeight(caption->fontMetrics().lineSpacing() * 2);
        grid->addWidget(cell.picture, 0, column);
        grid->addWidget(caption, 1, column);
        grid->setColumnStretch(column, 1);
        ++column;
    }
    box->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return box;
}

QGroupBox* buildChannelFaultGrid(Gui& w, QWidget* page, const QPixmap& green) {
    QGroupBox* box = group(MEMBER(groupBox10), page, QStringLiteral("Channel Faults"));
    auto* grid = makeChild<QGridLayout>(box);
    compact(grid, 6, 4, 6, 6, 2);
    grid->setHorizontalSpacing(8);

    // The channel number serves as the grid column directly, because column 0 is left to the row
    // captions. Row 0 holds these titles, which is why the fault rows below start at 1.
    for (int channel = 1; channel <= 4; ++channel) {
        auto* title = makeChild<QLabel>(box, QStringLiteral("Channel %1").arg(channel));
        emphasise(title, Emphasis::BoldUnderlined);
        title->setAlignment(Qt::AlignCenter);
        grid->addWidget(title, 0, channel);
        grid->setColumnStretch(channel, 1);
    }

    // Each cell pairs a reference to a window member with that member's name. The rows are const,
    // yet indicator can still assign through the reference, since const on a pair does not extend
    // to what its reference refers to.
    struct Row {
        const char* caption;
        std::array<std::pair<PictureBox*&, const char*>, 4> cells;
    };
    const std::array<Row, 7> rows{{
        {"Short-to-Supply:", {{{MEMBER(shtsFaultBoxCh1)}, {MEMBER(shtsFaultBoxCh2)}, {MEMBER(shtsFaultBoxCh3)}, {MEMBER(shtsFaultBoxCh4)}}}},
        {"Wirebreak (off):", {{{MEMBER(wbOffFaultCh1)}, {MEMBER(wbOffFaultCh2)}, {MEMBER(wbOffFaultCh3)}, {MEMBER(wbOffFaultCh4)}}}},
        {"Wirebreak (on):", {{{MEMBER(wbOnFaultCh1)}, {MEMBER(wbOnFaultCh2)}, {MEMBER(wbOnFaultCh3)}, {MEMBER(wbOnFaultCh4)}}}},
        {"Current Limit:", {{{MEMBER(ilimFaultBoxCh1)}, {MEMBER(ilimFaultBoxCh2)}, {MEMBER(ilimFaultBoxCh3)}, {MEMBER(ilimFaultBoxCh4)}}}},
        {"Thermal Shutdown:", {{{MEMBER(tsdFaultBoxCh1)}, {MEMBER(tsdFaultBoxCh2)}, {MEMBER(tsdFaultBoxCh3)}, {MEMBER(tsdFaultBoxCh4)}}}},
        {"Thermal Warning:", {{{MEMBER(tWarnBoxCh1)}, {MEMBER(tWarnBoxCh2)}, {MEMBER(tWarnBoxCh3)}, {MEMBER(tWarnBoxCh4)}}}},
        {"Reverse Current:", {{{MEMBER(rvsrBoxCh1)}, {MEMBER(rvsrBoxCh2)}, {MEMBER(rvsrBoxCh3)}, {MEMBER(rvsrBoxCh4)}}}},
    }};
    int rowIndex = 1;
    for (const Row& faultRow : rows) {
        auto* caption = makeChild<QLabel>(box, QString::fromLatin1(faultRow.caption));
        grid->addWidget(caption, rowIndex, 0);
        int channel = 1;
        for (const auto& [member, name] : faultRow.cells) {
            indicator(member, name, box, green);
            // chopped(1) drops the colon of the caption: "Current Limit:" in the third cell gives
            // "Current Limit channel 3". The channel is read here and counted on in the addWidget
            // call below, so the two lines have to keep this order.
            member->setToolTip(QStringLiteral("%1 channel %2").arg(caption->text().chopped(1)).arg(channel));
            grid->addWidget(member, rowIndex, channel++);
        }
        grid->setRowStretch(rowIndex, 1);
        ++rowIndex;
    }
    return box;
}

QGroupBox* buildStatisticsGroup(Gui& w, QWidget* page) {
    QGroupBox* box = group(MEMBER(groupBox9), page, QStringLiteral("Statistics"));
    auto* layout = makeChild<QVBoxLayout>(box);
    compact(layout, 8, 6, 8, 8, 4);

    heading(MEMBER(faultNameLabel), box, QString());
    w.faultNameLabel->setAlignment(Qt::AlignCenter);
    w.faultNameLabel->setWordWrap(true);
    // The name is empty until a fault is picked. One line is kept free for it so that the first
    // name does not push the rest of the group down.
    w.faultNameLabel->setMinimumHeight(w.faultNameLabel->fontMetrics().lineSpacing());
    heading(MEMBER(label66), box, QStringLiteral("Description: "), Emphasis::Bold);
    label(MEMBER(faultDescriptionLabel), box, QString());
    w.faultDescriptionLabel->setWordWrap(true);
    w.faultDescriptionLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Room for three lines and 2 pixels more, 47 at a line spacing of 15. With the height fixed,
    // the rows below stay where they are whatever the length of the description, and text beyond
    // three lines does not enlarge the label.
    w.faultDescriptionLabel->setFixedHeight(w.faultDescriptionLabel->fontMetrics().lineSpacing() * 3 + 2);
    heading(MEMBER(label71), box, QStringLiteral("Current Status: "), Emphasis::Bold);
    label(MEMBER(currentFaultLabelStatus), box, QString());
    heading(MEMBER(label65), box, QStringLiteral("Number of Times Faulted:"), Emphasis::Bold);
    label(MEMBER(numberFaultLabel), box, QString());
    heading(MEMBER(label67), box, QStringLiteral("Last Faulted:"), Emphasis::Bold);
    label(MEMBER(dateFaultLabel), box, QString());
    makeNamed(MEMBER(resetStatButton), box, QStringLiteral("Reset Statistic"));

    layout->addWidget(w.faultNameLabel);
    layout->addSpacing(4);
    layout->addWidget(w.label66);
    layout->addWidget(w.faultDescriptionLabel);
    layout->addSpacing(4);
    // Caption and value share a line; a long value (a date) wraps after its caption.
    for (auto [caption, value] : {std::pair{w.label71, w.currentFaultLabelStatus}, std::pair{w.label65, w.numberFaultLabel},
                                  std::pair{w.label67, w.dateFaultLabel}}) {
        // The caption keeps the width of its text and the value, added with stretch 1, gets the
        // rest of the line. Both are aligned to the top, so the caption stays beside the first
        // line of a value that wraps.
        caption->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        value->setWordWrap(true);
        auto line = std::make_unique<QHBoxLayout>();
        line->setSpacing(4);
        line->addWidget(caption, 0, Qt::AlignTop);
        line->addWidget(value, 1, Qt::AlignTop);
        layout->addLayout(line.release());
    }
    layout->addStretch(1);
    layout->addWidget(w.resetStatButton);

    box->setFixedWidth(234);
    box->setMinimumHeight(494);
    box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    return box;
}

void buildFaultView(Gui& w, const QPixmap& green) {
    QWidget* page = w.tabPage5;
    auto* grid = makeChild<QGridLayout>(page);
    compact(grid, 6, 4, 6, 4, 4);

    QGroupBox* global = buildGlobalFaultGroup(w, page, green);
    QGroupBox* channels = buildChannelFaultGrid(w, page, green);
    QGroupBox* statistics = buildStatisticsGroup(w, page);
    // Has to wait until the three groups are filled. The group captions turn bold, while the plain
    // labels inside, such as the fault description, are set to regular.
    for (QGroupBox* box : {global, channels, statistics}) boldCaption(box);

    heading(MEMBER(label46), page, QStringLiteral("Update Setting: "), Emphasis::Bold);
    combo(MEMBER(faultUpdateStatus), page, {QStringLiteral("Automatic"), QStringLiteral("Manual")});
    w.faultUpdateStatus->setMinimumContentsLength(10);
    makeNamed(MEMBER(manualUpdateButton), page, QStringLiteral("Manual Update"));
    // Starts disabled, as the combo box beside it has no update mode chosen yet.
    w.manualUpdateButton->setEnabled(false);
    makeNamed(MEMBER(clearAllStatsButton), page, QStringLiteral("Clear All Stats"));

    grid->addWidget(global, 0, 0);
    grid->addWidget(channels, 1, 0);
    grid->addLayout(row({w.label46, w.faultUpdateStatus, w.manualUpdateButton, w.clearAllStatsButton}), 2, 0);
    // The statistics stand in column 1 across the three rows of column 0: global faults, channel
    // faults and the row of buttons. Spare height goes to row 1 and spare width to column 0, so
    // the grid of channel faults grows with the window.
    grid->addWidget(statistics, 0, 1, 3, 1);
    grid->setRowStretch(1, 1);
    grid->setColumnStretch(0, 1);
}

// ---------------------------------------------------------- Device Settings

// Every check box captioned "1" to "4" of one row.
void channelBoxes(QGridLayout* grid, int gridRow, QWidget* parent,
                  std::array<std::pair<QCheckBox*&, const char*>, 4> boxes) {
    // The pairs arrive by value but hold references, so makeNamed still fills the window's
    // members. Their order gives the captions, the first box "1" and the last "4". Column 1 is
    // fixed here; the caption in column 0 of the same row is left to the caller.
    std::vector<QWidget*> widgets;
    int channel = 1;
    for (const auto& [member, name] : boxes) widgets.push_back(makeNamed(member, name, parent, QString::number(channel++)));
    auto layout = std::make_unique<QHBoxLayout>();
    layout->setSpacing(10);
    for (QWidget* widget : widgets) layout->addWidget(widget);
    layout->addStretch(1);
    grid->addLayout(layout.release(), gridRow, 1);
}

QGroupBox* buildCurrentLimitGroup(Gui& w, QWidget* page) {
    QGroupBox* box = group(MEMBER(groupBox4), page, QStringLiteral("Current Limit"));
    auto* grid = makeChild<QGridLayout>(box);
    compact(grid, 8, 4, 8, 6, 4);

    heading(MEMBER(label14), box, QStringLiteral("Channels 1 and 2:"));
    label(MEMBER(label15), box, QStringLiteral("Limit:"));
    combo(MEMBER(chan12CurrentLimitBox), box, itemTexts(CURRENT_LIMIT_ITEMS));
    label(MEMBER(label16), box, QStringLiteral("Duration:"));
    combo(MEMBER(chan12DurationBox), box, itemTexts(DURATION_ITEMS));
    heading(MEMBER(label18), box, QStringLiteral("Channels 3 and 4:"));
    makeNamed(MEMBER(separateIlimBox), box, QStringLiteral("Use Separate Currrent Limit"));
    label(MEMBER(label19), box, QStringLiteral("Limit:"));
    // Filled from the same tables as the boxes for channels 1 and 2, so an index stands for the
    // same limit or duration in both halves of the group.
    combo(MEMBER(chan34CurrentLimitBox), box, itemTexts(CURRENT_LIMIT_ITEMS));
    label(MEMBER(label17), box, QStringLiteral("Duration:"));
    combo(MEMBER(chan34DurationBox), box, itemTexts(DURATION_ITEMS));
    heading(MEMBER(label26), box, QStringLiteral("Settings:"));
    label(MEMBER(label20), box, QStringLiteral("Behavior:"));
    combo(MEMBER(ilimBehaviorBox), box, itemTexts(ILIM_BEHAVIOR_ITEMS));
    label(MEMBER(label21), box, QStringLiteral("Inrush Limit:"));
    combo(MEMBER(inrushLimitBox), box, itemTexts(INRUSH_LIMIT_ITEMS));

    grid->addWidget(w.label14, 0, 0, 1, 4);
    grid->addWidget(w.label15, 1, 0);
    grid->addWidget(w.chan12CurrentLimitBox, 1, 1);
    grid->addWidget(w.label16, 1, 2);
    grid->addWidget(w.chan12DurationBox, 1, 3);
    grid->addLayout(row({w.label18, w.separateIlimBox}, 12), 2, 0, 1, 4);
    grid->addWidget(w.label19, 3, 0);
    grid->addWidget(w.chan34CurrentLimitBox, 3, 1);
    grid->addWidget(w.label17, 3, 2);
    grid->addWidget(w.chan34DurationBox, 3, 3);
    grid->addWidget(w.label26, 4, 0, 1, 4);
    grid->addWidget(w.label20, 5, 0);
    grid->addWidget(w.ilimBehaviorBox, 5, 1, 1, 3);
    grid->addWidget(w.label21, 6, 0);
    grid->addWidget(w.inrushLimitBox, 6, 1, 1, 3);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    grid->setRowStretch(7, 1);
    return box;
}

QGroupBox* buildDiagnosticsGroup(Gui& w, QWidget* page) {
    QGroupBox* box = group(MEMBER(groupBox5), page, QStringLiteral("Fault/Diagnostics"));
    auto* grid = makeChild<QGridLayout>(box);
    compact(grid, 8, 4, 8, 6, 4);

    label(MEMBER(label31), box, QStringLiteral("Wirebreak (On) Enable:"));
    channelBoxes(grid, 0, box, {{{MEMBER(wbOnCh1)}, {MEMBER(wbOnCh2)}, {MEMBER(wbOnCh3)}, {MEMBER(wbOnCh4)}}});
    label(MEMBER(label32), box, QStringLiteral("Wirebreak (Off) Enable:"));
    channelBoxes(grid, 1, box, {{{MEMBER(wbOffCh1)}, {MEMBER(wbOffCh2)}, {MEMBER(wbOffCh3)}, {MEMBER(wbOffCh4)}}});
    label(MEMBER(label33), box, QStringLiteral("Short-to-VS Enable:"));
    channelBoxes(grid, 2, box, {{{MEMBER(shtVsCh1)}, {MEMBER(shtVsCh2)}, {MEMBER(shtVsCh3)}, {MEMBER(shtVsCh4)}}});
    grid->addWidget(w.label31, 0, 0);
    grid->addWidget(w.label32, 1, 0);
    grid->addWidget(w.label33, 2, 0);

    heading(MEMBER(label34), box, QStringLiteral("Fault Masking:"));
    grid->addWidget(w.label34, 3, 0, 1, 2);

    auto masks = std::make_unique<QGridLayout>();
    masks->setHorizontalSpacing(8);
    masks->setVerticalSpacing(4);
    // The captions below mirror this table cell for cell: fullRows[1][0] is rcbMaskBox and
    // captions[1][0] is "Reverse Current". Moving an entry in one table needs the same move in the
    // other, or a box would carry another one's caption. The third row has two boxes instead of
    // three, so it is added by hand after the loops.
    const std::array<std::array<std::pair<QCheckBox*&, const char*>, 3>, 2> fullRows{{
        {{{MEMBER(spiMaskBox)}, {MEMBER(wdErrorMaskBox)}, {MEMBER(ilimMaskBox)}}},
        {{{MEMBER(rcbMaskBox)}, {MEMBER(vsShortMaskBox)}, {MEMBER(wbOffMaskBox)}}},
    }};
    const std::array<std::array<const char*, 3>, 2> captions{{
        {"SPI Error", "Watchdog Error", "Current Limit"},
        {"Reverse Current", "Short-to-VS", "Wire Break Off"},
    }};
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 3; ++c) {
            const auto& [member, name] = fullRows[r][c];
            masks->addWidget(makeNamed(member, name, box, QString::fromLatin1(captions[r][c])), r, c);
        }
    }
    masks->addWidget(makeNamed(MEMBER(wbOnMaskBox), box, QStringLiteral("Wire Break On")), 2, 0);
    masks->addWidget(makeNamed(MEMBER(uvloMaskBox), box, QStringLiteral("Under Voltage")), 2, 1);
    grid->addLayout(masks.release(), 4, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(5, 1);
    return box;
}

QGroupBox* buildDeviceSettingsGroup(Gui& w, QWidget* page) {
    QGroupBox* box = group(MEMBER(groupBox6), page, QStringLiteral("Device Settings"));
    auto* grid = makeChild<QGridLayout>(box);
    compact(grid, 8, 4, 8, 6, 3);
    // r is the next free row. A caption is placed at r and the control beside it at r++, so the
    // increment belongs to the second call of each pair. A setting can thus be put between two
    // others without renumbering the rest.
    int r = 0;

    label(MEMBER(label22), box, QStringLiteral("Wire Break (off) Pull-up Current: "));
    combo(MEMBER(wbOffCurrrentBox), box, itemTexts(WB_OFF_CURRENT_ITEMS));
    grid->addWidget(w.label22, r, 0);
    grid->addWidget(w.wbOffCurrrentBox, r++, 1);

    label(MEMBER(label28), box, QStringLiteral("Wire Break (on) Threshold:"));
    combo(MEMBER(wbOnThreshBox), box, itemTexts(WB_ON_THRESHOLD_ITEMS));
    grid->addWidget(w.label28, r, 0);
    grid->addWidget(w.wbOnThreshBox, r++, 1);

    label(MEMBER(label40), box, QStringLiteral("Wire Break Blanking Time:"));
    combo(MEMBER(wbBlankBox), box, itemTexts(WB_BLANK_ITEMS));
    grid->addWidget(w.label40, r, 0);
    grid->addWidget(w.wbBlankBox, r++, 1);

    label(MEMBER(label42), box, QStringLiteral("Thermal Shutdown Retry: "));
    makeNamed(MEMBER(latchRadioButton), box, QStringLiteral("Latched"));
    makeNamed(MEMBER(retryRadioButton), box, QStringLiteral("Auto-Retry"));
    // The group makes the two buttons exclusive: checking one unchecks the other. wireEvents
    // counts on this, as it connects just one button of a pair and learns of the other choice
    // through the uncheck. Neither button is checked here.
    auto* retryGroup = makeChild<QButtonGroup>(box);
    retryGroup->setObjectName(QStringLiteral("thermalRetryGroup"));
    retryGroup->addButton(w.latchRadioButton);
    retryGroup->addButton(w.retryRadioButton);
    grid->addWidget(w.label42, r, 0);
    grid->addLayout(row({w.latchRadioButton, w.retryRadioButton}, 12), r++, 1);

    label(MEMBER(label23), box, QStringLiteral("Parallel Channels: "));
    makeNamed(MEMBER(parallel12CheckBox), box, QStringLiteral("1 and 2"));
    makeNamed(MEMBER(parallel34CheckBox), box, QStringLiteral("3 and 4"));
    grid->addWidget(w.label23, r, 0);
    grid->addLayout(row({w.parallel12CheckBox, w.parallel34CheckBox}, 12), r++, 1);

    label(MEMBER(label24), box, QStringLiteral("Watchdog:"));
    makeNamed(MEMBER(wdEnableBox), box, QStringLiteral("Enable"));
    label(MEMBER(label25), box, QStringLiteral("Duration:"));
    combo(MEMBER(wdTimeoutDurationBox), box, itemTexts(WD_TIMEOUT_ITEMS));
    auto watchdog = std::make_unique<QHBoxLayout>();
    watchdog->setSpacing(6);
    watchdog->addWidget(w.wdEnableBox);
    watchdog->addWidget(w.label25);
    watchdog->addWidget(w.wdTimeoutDurationBox, 1);
    grid->addWidget(w.label24, r, 0);
    grid->addLayout(watchdog.release(), r++, 1);

    label(MEMBER(label43), box, QStringLiteral("Watchdog State Keep:"));
    makeNamed(MEMBER(fsKeepBox), box, QStringLiteral("Enable"));
    grid->addWidget(w.label43, r, 0);
    grid->addWidget(w.fsKeepBox, r++, 1);

    label(MEMBER(label45), box, QStringLiteral("Default Watchdog Channel State:"));
    grid->addWidget(w.label45, r, 0);
    channelBoxes(grid, r++, box,
                 {{{MEMBER(keepStateBox1)}, {MEMBER(keepStateBox2)}, {MEMBER(keepStateBox3)}, {MEMBER(keepStateBox4)}}});

    label(MEMBER(label27), box, QStringLiteral("Reverse Current Blocking (RCB): "));
    makeNamed(MEMBER(rcbCheckBox), box, QStringLiteral("Enabled"));
    grid->addWidget(w.label27, r, 0);
    grid->addWidget(w.rcbCheckBox, r++, 1);

    label(MEMBER(label30), box, QStringLiteral("Reverse Current Blocking Channel Enable:"));
    grid->addWidget(w.label30, r, 0);
    channelBoxes(grid, r++, box, {{{MEMBER(rc1Box)}, {MEMBER(rc2Box)}, {MEMBER(rc3Box)}, {MEMBER(rc4Box)}}});

    label(MEMBER(label29), box, QStringLiteral("Fault Bit Latching: "));
    makeNamed(MEMBER(latchDisableBox), box, QStringLiteral("Enabled"));
    grid->addWidget(w.label29, r, 0);
    grid->addWidget(w.latchDisableBox, r++, 1);

    grid->setColumnStretch(1, 1);
    // Eleven settings have used rows 0 to 10, so r is 11 here: the first empty row, which takes
    // the spare height.
    grid->setRowStretch(r, 1);
    return box;
}

QGroupBox* buildSensingGroup(Gui& w, QWidget* page) {
    QGroupBox* box = group(MEMBER(groupBox7), page, QStringLiteral("Sensing"));
    auto* grid = makeChild<QGridLayout>(box);
    compact(grid, 8, 4, 8, 6, 3);

    label(MEMBER(label41), box, QStringLiteral("ADC Enable:"));
    makeNamed(MEMBER(adcEnableBox), box, QString());
    grid->addWidget(w.label41, 0, 0);
    grid->addWidget(w.adcEnableBox, 0, 1);

    label(MEMBER(label39), box, QStringLiteral("Conversion Enable: "));
    makeNamed(MEMBER(adcCurEnableBox), box, QStringLiteral("Current"));
    makeNamed(MEMBER(adcInVoltageEnableBox), box, QStringLiteral("In Voltage"));
    makeNamed(MEMBER(adcOutVoltageEnableBox), box, QStringLiteral("Out Voltage"));
    makeNamed(MEMBER(adcTempEanableBox), box, QStringLiteral("Temperature"));
    grid->addWidget(w.label39, 1, 0);
    grid->addLayout(row({w.adcCurEnableBox, w.adcInVoltageEnableBox, w.adcOutVoltageEnableBox, w.adcTempEanableBox}),
                    1, 1);

    label(MEMBER(label44), box, QStringLiteral("Current Sense Range:"));
    makeNamed(MEMBER(less800mABox), box, QStringLiteral("<= 800mA"));
    makeNamed(MEMBER(greater800mABox), box, QStringLiteral("> 800mA"));
    // Exclusive like the thermal retry pair, and for the same reason. addSettingTooltips also
    // treats the two as partners: greater800mABox gets its tooltip from that of less800mABox.
    auto* rangeGroup = makeChild<QButtonGroup>(box);
    rangeGroup->setObjectName(QStringLiteral("senseRangeGroup"));
    rangeGroup->addButton(w.less800mABox);
    rangeGroup->addButton(w.greater800mABox);
    grid->addWidget(w.label44, 2, 0);
    grid->addLayout(row({w.less800mABox, w.greater800mABox}, 12), 2, 1);

    heading(MEMBER(label35), box, QStringLiteral("Sense Sources:"));
    grid->addWidget(w.label35, 3, 0, 1, 2);

    label(MEMBER(label36), box, QStringLiteral("Junction Temperature:"));
    grid->addWidget(w.label36, 4, 0);
    // Rows are plain numbers in this group, so the one passed here has to be the row label36 was
    // just placed in. The same holds for the two sets of boxes below, in rows 5 and 6.
    channelBoxes(grid, 4, box,
                 {{{MEMBER(tsnsDisBox1)}, {MEMBER(tsnsDisBox2)}, {MEMBER(tsnsDisBox3)}, {MEMBER(tsnsDisBox4)}}});
    label(MEMBER(label37), box, QStringLiteral("Output Voltage:"));
    grid->addWidget(w.label37, 5, 0);
    channelBoxes(grid, 5, box,
                 {{{MEMBER(voutDisBox1)}, {MEMBER(voutDisBox2)}, {MEMBER(voutDisBox3)}, {MEMBER(voutDisBox4)}}});
    label(MEMBER(label38), box, QStringLiteral("Load Current:"));
    grid->addWidget(w.label38, 6, 0);
    channelBoxes(grid, 6, box,
                 {{{MEMBER(curDisBox1)}, {MEMBER(curDisBox2)}, {MEMBER(curDisBox3)}, {MEMBER(curDisBox4)}}});

    grid->setColumnStretch(1, 1);
    grid->setRowStretch(7, 1);
    return box;
}

// A scroll area that asks for room for all of its page, so that the window
// starts large enough to show it whole; only a smaller window scrolls.
class FittingScrollArea : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    // QScrollArea limits its own hint to a size based on the font, whatever it contains. This one
    // reports the page's full hint plus the frame on both sides, which is nothing extra under the
    // NoFrame shape set below. InitializeComponent takes the hint into account when it sizes the
    // window. Before a page is set, the base class answers.
    QSize sizeHint() const override {
        if (widget() == nullptr) return QScrollArea::sizeHint();
        const int frame = 2 * frameWidth();
        return widget()->sizeHint() + QSize(frame, frame);
    }
};

// The four groups keep their size and place whatever the window's size. A
// system font wider than the one they were drawn for widens a group just
// enough to show its rows; a window too small for them scrolls the page.
void buildSettingsPage(Gui& w) {
    auto* outer = makeChild<QVBoxLayout>(w.tabPage2);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = makeChild<FittingScrollArea>(w.tabPage2);
    scroll->setObjectName(QStringLiteral("settingsScrollArea"));
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the page grow with the visible area. In a window too small for it, the page keeps its
    // minimum size and the scroll bars appear.
    scroll->setWidgetResizable(true);
    outer->addWidget(scroll);

    // Has no parent until setWidget at the end, so the unique_ptr owns it, and with it the groups
    // made as its children, up to that point.
    auto content = std::make_unique<QWidget>();
    content->setObjectName(QStringLiteral("settingsContent"));
    auto* columns = makeChild<QHBoxLayout>(content.get());
    compact(columns, 6, 2, 6, 2, 6);

    struct Placed {
        QGroupBox* box;
        QSize size;
    };
    // Entries 0 and 1 form the left column, 2 and 3 the right one; the two loops that step by two
    // count on this order. A braced list is evaluated from left to right, so the groups are also
    // created in this order, which sets the order in which Tab visits them.
    const std::array<Placed, 4> groups{{
        {buildCurrentLimitGroup(w, content.get()), {338, 220}},
        {buildDiagnosticsGroup(w, content.get()), {338, 260}},
        {buildDeviceSettingsGroup(w, content.get()), {452, 310}},
        {buildSensingGroup(w, content.get()), {452, 175}},
    }};
    for (const Placed& placed : groups) {
        boldCaption(placed.box, Emphasis::BoldUnderlined);
        // Takes the larger of the drawn and the needed size, separately for width and height: a
        // group drawn at 338 by 220 whose rows need 360 by 200 becomes 360 by 220. boldCaption
        // comes first because it changes the fonts that the needed size is worked out from.
        placed.box->setFixedSize(placed.size.expandedTo(placed.box->minimumSizeHint()));
    }
    // Groups of one column share its width.
    for (size_t column = 0; column < groups.size(); column += 2) {
        // width() can be read although the window has not been shown, because setFixedSize resizes
        // the widget at once. If the left groups came out 360 and 338 wide, both become 360; the
        // heights are left alone.
        const int width = std::max(groups[column].box->width(), groups[column + 1].box->width());
        groups[column].box->setFixedWidth(width);
        groups[column + 1].box->setFixedWidth(width);
    }

    for (size_t column = 0; column < groups.size(); column += 2) {
        auto stack = std::make_unique<QVBoxLayout>();
        stack->setSpacing(2);
        stack->addWidget(groups[column].box);
        stack->addWidget(groups[column + 1].box);
        stack->addStretch(1);
        columns->addLayout(stack.release());
    }
    columns->addStretch(1);
    // Comes last because a scroll area expects the widget's layout to be in place when it takes
    // the widget. From here on the settings controls are descendants of the window, so that
    // findChild in addSettingTooltips and wireEvents can reach them.
    scroll->setWidget(content.release());   // the scroll area owns its page
}

// ------------------------------------------------------ Console Writer, Log

void buildConsolePage(Gui& w) {
    QWidget* page = w.tabPage3;
    auto* grid = makeChild<QGridLayout>(page);
    compact(grid, 8, 6, 8, 8, 4);

    heading(MEMBER(label8), page, QStringLiteral("Commands:"));
    label(MEMBER(label10), page, QStringLiteral("1) WRITE <REG_NUM_HEX> <VALUE HEX>"));
    label(MEMBER(label12), page, QStringLiteral("2) READ <REG_NUM_HEX>"));
    w.label10->setIndent(16);
    w.label12->setIndent(16);
    makeNamed(MEMBER(commandLogBox), page);
    w.commandLogBox->setReadOnly(true);
    w.commandLogBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    makeNamed(MEMBER(commandBox), page);
    makeNamed(MEMBER(sendCommandButton), page, QStringLiteral("Send"));

    grid->addWidget(w.label8, 0, 0, 1, 2);
    grid->addWidget(w.label10, 1, 0, 1, 2);
    grid->addWidget(w.label12, 2, 0, 1, 2);
    grid->addWidget(w.commandLogBox, 3, 0, 1, 2);
    grid->addWidget(w.commandBox, 4, 0);
    grid->addWidget(w.sendCommandButton, 4, 1);
    // The command log takes the spare height and spans both columns. The input line shares the
    // last row with "Send" and gets the spare width.
    grid->setRowStretch(3, 1);
    grid->setColumnStretch(0, 1);
}

// Reads logFile once, while the page is built, so the file has to be open, or known to be
// unavailable, before InitializeComponent runs. A log file that came later would not change the
// tooltip.
void buildLogPage(Gui& w) {
    auto* layout = makeChild<QVBoxLayout>(w.tabPage4);
    compact(layout, 6, 6, 6, 6, 0);
    makeNamed(MEMBER(logTextBox), w.tabPage4);
    w.logTextBox->setReadOnly(true);
    w.logTextBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    w.logTextBox->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Beyond this number of lines the widget drops its oldest ones, which bounds the memory of a
    // long session. The tooltips use the same constant, so the text follows if the limit is
    // changed.
    w.logTextBox->setMaximumBlockCount(ConfigurationGui::LOG_PAGE_LINES);
    if (w.logFile) {
        // The size is a whole-number division, so the figure is exact for a limit that is a
        // multiple of 1024 * 1024; a limit of 2621440 bytes, which is 2.5 MiB, would be shown as
        // 2.
        w.logTextBox->setToolTip(
            QStringLiteral("Shows the newest %1 lines. Every line is also written to %2 "
                           "(moved to .1, .2 ... at %3 MiB; %4 files kept).")
                .arg(ConfigurationGui::LOG_PAGE_LINES)
                .arg(displayPath(w.logFile->path()))
                .arg(RotatingLogFile::DEFAULT_MAX_BYTES / (1024 * 1024))
                .arg(RotatingLogFile::DEFAULT_KEEP));
    } else {
        const std::string_view why = RotatingLogFile::NO_DIRECTORY;
        w.logTextBox->setToolTip(QStringLiteral("Shows the newest %1 lines. No log file is kept: %2.")
                                     .arg(ConfigurationGui::LOG_PAGE_LINES)
                                     .arg(QString::fromUtf8(why.data(), static_cast<qsizetype>(why.size()))));
    }
    layout->addWidget(w.logTextBox);
}

// The settings controls say which register bits they edit; a radio button
// without a row of its own edits its partner's bit.
void addSettingTooltips(Gui& w) {
    // Goes by the table, not by the controls: a control without a row gets no tooltip in this
    // loop, and a row whose name matches no widget is passed over. The controls must exist and
    // belong to the window already.
    for (const SettingField& field : SETTING_FIELDS) {
        const QString name = QString::fromUtf8(field.controlName.data(), static_cast<qsizetype>(field.controlName.size()));
        if (auto* control = w.findChild<QWidget*>(name))
            control->setToolTip(QString::fromStdString(settingTooltip(field)));
    }
    // The partner of a button that clears its bit sets it.
    const auto partnerTip = [](const QWidget* partner) {
        // Copies the partner's finished tooltip and turns its meaning round: "Checked clears the
        // bit" becomes "Checked sets the bit". If that wording changes in settingTooltip, the
        // replacement finds nothing and the partner's text is copied unchanged.
        QString tip = partner->toolTip();
        tip.replace(QStringLiteral("Checked clears the bit"), QStringLiteral("Checked sets the bit"));
        return tip;
    };
    // Needs the loop above to have run, since the text is taken from the tooltips of
    // latchRadioButton and less800mABox as they are now.
    w.retryRadioButton->setToolTip(partnerTip(w.latchRadioButton));
    w.greater800mABox->setToolTip(partnerTip(w.less800mABox));
}

#undef MEMBER

}  // namespace

// Builds the window in an order its steps depend on: the resources before the icon, the green disc
// before the pages that show it, the tab widget before its pages, and the controls before the
// tooltips that look them up by name. The size is set when the contents can report theirs, and
// wireEvents comes last so that filling the controls triggers no handler. options and logFile are
// read on the way, so both must be set before the call.
void ConfigurationGui::InitializeComponent() {
    initialiseBuiltInResources();

    setWindowTitle(QStringLiteral("KVR610H38 Configurator v1.0.0"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/app.png")));

    // A plain green disc until the load handler, which runs before the first
    // paint, puts the decoded pictures in: decoding them here would hold the
    // window up.
    QPixmap green(32, 32);
    // A new pixmap has undefined contents, so it is cleared first; transparent, so that the
    // background shows around the disc.
    green.fill(Qt::transparent);
    {
        // The block ends the painter's life before the pixmap is handed out. A pixmap should not
        // be copied or drawn while a painter is still active on it.
        QPainter painter(&green);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x2E, 0xB8, 0x3C));
        // One pixel less on each side of the 32 by 32 picture leaves a disc 30 pixels across, with
        // room for the smoothed edge.
        painter.drawEllipse(green.rect().adjusted(1, 1, -1, -1));
    }

    buildMenu(*this);
    buildStatusStrip(*this);

    auto* central = makeChild<QWidget>(this);
    central->setObjectName(QStringLiteral("centralWidget"));
    setCentralWidget(central);
    auto* layout = makeChild<QVBoxLayout>(central);
    compact(layout, 8, 4, 8, 2, 4);

    Gui& w = *this;
    // MEMBER is undefined by now, so member and name are written out one by one here and for the
    // tab pages. The two must match, as the name is what findChild searches for.
    heading(w.label1, "label1", central, QStringLiteral("Device:"), Emphasis::Bold);
    combo(w.deviceSelectorCombo, "deviceSelectorCombo", central,
          {QStringLiteral("Device #1 (Addr: 0x02)"), QStringLiteral("Device #2 (Addr: 0x05)")});
    emphasise(deviceSelectorCombo, Emphasis::Bold);
    auto device = std::make_unique<QHBoxLayout>();
    device->setSpacing(6);
    device->addWidget(label1);
    device->addWidget(deviceSelectorCombo, 1);
    layout->addLayout(device.release());

    makeNamed(w.mainTabControl, "mainTabControl", central);
    layout->addWidget(mainTabControl, 1);
    // The number in a page's name is not its position: tabPage5 is the second tab and tabPage2 the
    // third. The pages are made as children of the tab widget, so their controls can be found from
    // the window even before addTab is called.
    makeNamed(w.tabPage1, "tabPage1", mainTabControl);
    makeNamed(w.tabPage5, "tabPage5", mainTabControl);
    makeNamed(w.tabPage2, "tabPage2", mainTabControl);
    makeNamed(w.tabPage3, "tabPage3", mainTabControl);
    makeNamed(w.tabPage4, "tabPage4", mainTabControl);

    buildCommandCenter(w, green);
    buildFaultView(w, green);
    buildSettingsPage(w);
    buildConsolePage(w);
    buildLogPage(w);
    // Runs once all five pages are filled, because it searches the whole window for the controls
    // named in the table.
    addSettingTooltips(w);

    // The order of these calls gives the tab indexes: 0 Command Center, 1 Fault View, 2 Device
    // Settings, 3 Console Writer, 4 Log. currentChanged, connected later, reports these indexes,
    // so moving a tab changes the number its page is known by.
    mainTabControl->addTab(tabPage1, QStringLiteral("Command Center"));
    mainTabControl->addTab(tabPage5, QStringLiteral("Fault View"));
    mainTabControl->addTab(tabPage2, QStringLiteral("Device Settings"));
    mainTabControl->addTab(tabPage3, QStringLiteral("Console Writer"));
    mainTabControl->addTab(tabPage4, QStringLiteral("Log"));
    mainTabControl->setCurrentIndex(0);

    // Never smaller than this; the first size is the design's, or what the
    // contents need when the system font is larger than the design's.
    setMinimumSize(839, 597);
    // expandedTo picks the larger value for width and height separately: a hint of 900 by 560
    // gives 900 by 598. The hint covers the whole settings page because FittingScrollArea reports
    // it in full, so this has to follow the building of the pages.
    resize(QSize(834, 598).expandedTo(sizeHint()));

    buildToolWindowEntries();
    wireEvents();
}

void ConfigurationGui::wireEvents() {
    // A resized plot may cross the line between the spline series and the
    // trace item; short of that, the points keep their places and the chart
    // moves them itself. The plot changes with the width of the Y axis's
    // labels, as often as every other sample, and refilling four spline
    // series costs as much again as the chart's own relayout.
    connect(chart, &QChart::plotAreaChanged, this, [this] {
        // Equal values mean that the wrong one of the two is drawing: the splines could show the
        // samples while the trace item is active, or they cannot while it is inactive. In both
        // cases showSenseHistory switches over. If they differ, the right one is at work and only
        // the trace item's stored chart lines are renewed for the new plot area.
        if (senseTrace->splineCanShow(senseHistory.size()) == senseTrace->isActive())
            showSenseHistory();
        else
            senseTrace->cacheChartLines();
    });

    connect(saveMenuItem, &QAction::triggered, this, &ConfigurationGui::saveMenuItem_Click);
    connect(exportSenseDataMenuItem, &QAction::triggered, this, &ConfigurationGui::exportSenseDataMenuItem_Click);
    connect(saveChartImageMenuItem, &QAction::triggered, this, &ConfigurationGui::saveChartImageMenuItem_Click);
    connect(loadConfigMenuItem, &QAction::triggered, this, &ConfigurationGui::loadConfigMenuItem_Click);
    connect(exitToolStripMenuItem1, &QAction::triggered, this, &ConfigurationGui::exitToolStripMenuItem1_Click);
    connect(enterDFUModeToolStripMenuItem, &QAction::triggered, this,
            &ConfigurationGui::enterDFUModeToolStripMenuItem_Click);
    connect(aboutSoftwareToolStripMenuItem, &QAction::triggered, this,
            &ConfigurationGui::aboutSoftwareToolStripMenuItem_Click);
    connect(aboutToolStripMenuItem, &QAction::triggered, this, &ConfigurationGui::aboutToolStripMenuItem_Click);
    connect(inputVoltageValueLabel, &ClickableLabel::clicked, this, &ConfigurationGui::toolStripStatusLabel3_Click);

    connect(deviceSelectorCombo, &QComboBox::currentIndexChanged, this,
            &ConfigurationGui::deviceSelectorCombo_SelectedIndexChanged);
    connect(mainTabControl, &QTabWidget::currentChanged, this, &ConfigurationGui::mainTabControl_SelectedIndexChanged);

    // "Command Center"
    connect(chanEnableBoxGroup, &CheckedListBox::itemCheck, this, &ConfigurationGui::checkedListBox1_ItemCheck);
    // toggled, like currentIndexChanged, is emitted for changes made by code as well as by the
    // user. Code that fills in the controls therefore reaches these handlers too;
    // loadConfigMenuItem_Click raises dontRunEvents around its refresh for that reason.
    connect(toggleAllChannelsBox, &QCheckBox::toggled, this, &ConfigurationGui::toggleAllChannelsBox_CheckedChanged);
    connect(ledToggleBoxGroup, &CheckedListBox::itemCheck, this, &ConfigurationGui::ledToggleBoxGroup_ItemCheck);
    connect(toggleAllLEDChannelsBox, &QCheckBox::toggled, this,
            &ConfigurationGui::toggleAllLEDChannelsBox_CheckedChanged);
    connect(senseSourceSelBox, &QComboBox::currentIndexChanged, this,
            &ConfigurationGui::senseSourceSelBox_SelectedIndexChanged);
    connect(senseChannelAll, &QCheckBox::toggled, this, &ConfigurationGui::senseChannelAll_CheckedChanged);
    connect(senseChannelBox, &CheckedListBox::itemCheck, this, &ConfigurationGui::senseChannelBox_ItemCheck);
    for (PictureBox* box : {faultBox1, faultBox2, faultBox3, faultBox4})
        connect(box, &PictureBox::clicked, this, &ConfigurationGui::faultBox1_Click_1);
    // Both helpers need the finished chart, with its series in the legend and its time axis in
    // place. They add their own connections to the chart's objects, so they are to be called once
    // per window.
    keepLegendEntries(*this);
    keepTimeLabelCentred(*this);

    // "Fault View": one handler for the indicators, told which by its name.
    for (const FaultSource& source : FAULT_SOURCES) {
        // The lambda captures this view, not a copy of the text, so the characters behind
        // FAULT_SOURCES have to outlive the window. The same goes for the control names of
        // SETTING_FIELDS further down.
        const std::string_view indicator = source.indicator;
        if (auto* box = findChild<PictureBox*>(QString::fromUtf8(indicator.data(), static_cast<qsizetype>(indicator.size()))))
            connect(box, &PictureBox::clicked, this, [this, indicator] { faultIndicatorClicked(indicator); });
    }
    connect(resetStatButton, &QPushButton::clicked, this, &ConfigurationGui::resetStatButton_Click);
    connect(clearAllStatsButton, &QPushButton::clicked, this, &ConfigurationGui::clearAllStatsButton_Click);
    connect(faultUpdateStatus, &QComboBox::currentIndexChanged, this,
            &ConfigurationGui::faultUpdateStatus_SelectedIndexChanged);
    connect(manualUpdateButton, &QPushButton::clicked, this, &ConfigurationGui::manualUpdateButton_Click);

    // "Device Settings": every control of the setting-field table goes to the one handler.
    for (const SettingField& field : SETTING_FIELDS) {
        // The name decides what happens: the widget found under it is a combo box, a radio button
        // or a check box, and each kind has its own change signal. A row that names some other
        // kind of widget, or none, ends up without a connection and its setting would never be
        // written from the page.
        const std::string_view control = field.controlName;
        const QString name = QString::fromUtf8(control.data(), static_cast<qsizetype>(control.size()));
        // Takes no arguments although the signals carry an index or a state; Qt lets a slot accept
        // fewer. The handler is told the control's name alone, so one function serves the whole
        // table.
        const auto changed = [this, control] { settingControlChanged(control); };
        if (auto* combo = findChild<QComboBox*>(name)) {
            connect(combo, &QComboBox::currentIndexChanged, this, changed);
        } else if (auto* radio = findChild<QRadioButton*>(name)) {
            // Of each radio pair only one button has a row; it reports check
            // and uncheck alike, and choosing the partner unchecks it, so
            // every user change writes once.
            connect(radio, &QRadioButton::toggled, this, changed);
        } else if (auto* box = findChild<QCheckBox*>(name)) {
            // The watchdog box reports its check state rather than a toggle.
            if (control == "wdEnableBox")
                connect(box, &QCheckBox::stateChanged, this, changed);
            else
                connect(box, &QCheckBox::toggled, this, changed);
        }
    }

    // "Console Writer": Enter in the command line goes through the window's
    // event filter to commandBox_KeyDown.
    connect(sendCommandButton, &QPushButton::clicked, this, &ConfigurationGui::sendCommandButton_Click);
    // The window sees key presses for the command line before the line edit does, so its event
    // filter can act on Enter while other keys go through to the text.
    commandBox->installEventFilter(this);
}

}  // namespace krv610h38configurator
