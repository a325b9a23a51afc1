// The window as built: every control under its member's name, the captions
// and item lists, the state before load, how the pages follow the window's
// size, the custom widgets, and that building the window runs no handler.
#include <QAction>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSplineSeries>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QValueAxis>

#include <memory>

#include "model/FaultCatalogue.h"
#include "model/SettingFields.h"
#include "support/GuiTestSupport.h"
#include "ui/CheckedListBox.h"
#include "ui/ClickableLabel.h"
#include "ui/PictureBox.h"

using krv610h38configurator::CheckedListBox;
using krv610h38configurator::ConfigurationGui;
using krv610h38configurator::ConfigurationGuiOptions;
using krv610h38configurator::PictureBox;
using krvtest::SimulatedBoard;
using krvtest::waitUntil;

namespace {

// Every control member of the window except the chart's parts, which belong
// to the chart rather than to the window's object tree.
#define KRV_CONTROLS(X)                                                                                              \
    X(menuStrip1) X(fileToolStripMenuItem) X(saveMenuItem) X(loadConfigMenuItem) X(exitToolStripMenuItem1)          \
    X(toolsToolStripMenuItem) X(enterDFUModeToolStripMenuItem) X(helpToolStripMenuItem)                             \
    X(aboutSoftwareToolStripMenuItem) X(aboutToolStripMenuItem) X(statusStrip1) X(toolStripStatusLabel1)            \
    X(connectionLabel)                                                                                              \
    X(inputVoltageLabel) X(inputVoltageValueLabel) X(simulatedBoardLabel) X(label1) X(deviceSelectorCombo)          \
    X(mainTabControl) X(tabPage1) X(tabPage5) X(tabPage2) X(tabPage3) X(tabPage4) X(senseChart) X(groupBox1)        \
    X(groupBox2) X(groupBox3) X(label5) X(toggleAllChannelsBox) X(chanEnableBoxGroup) X(label4)                     \
    X(toggleAllLEDChannelsBox) X(ledToggleBoxGroup) X(label2) X(senseSourceSelBox) X(label3) X(maxSamplesBox)       \
    X(label6) X(senseChannelAll) X(senseChannelBox) X(label7) X(label9) X(label11) X(label13)                       \
    X(channelOneFaultLabel) X(channelTwoFaultLabel) X(channelThreeFaultLabel) X(channelFourFaultLabel)              \
    X(faultBox1) X(faultBox2) X(faultBox3) X(faultBox4) X(channelOneLabel) X(channelTwoLabel)                       \
    X(channelThreeLabel) X(channelFourLabel) X(groupBox8) X(groupBox10) X(groupBox9) X(porFaultBox)                 \
    X(thermalFaultBox) X(spiFaultBox) X(wdtFaultBox) X(vddUVFaultBox) X(uvWarnBox) X(uvFaultBox)                   \
    X(shtsFaultBoxCh1) X(shtsFaultBoxCh2) X(shtsFaultBoxCh3) X(shtsFaultBoxCh4) X(wbOffFaultCh1)                   \
    X(wbOffFaultCh2) X(wbOffFaultCh3) X(wbOffFaultCh4) X(wbOnFaultCh1) X(wbOnFaultCh2) X(wbOnFaultCh3)             \
    X(wbOnFaultCh4) X(ilimFaultBoxCh1) X(ilimFaultBoxCh2) X(ilimFaultBoxCh3) X(ilimFaultBoxCh4)                    \
    X(tsdFaultBoxCh1) X(tsdFaultBoxCh2) X(tsdFaultBoxCh3) X(tsdFaultBoxCh4) X(tWarnBoxCh1) X(tWarnBoxCh2)          \
    X(tWarnBoxCh3) X(tWarnBoxCh4) X(rvsrBoxCh1) X(rvsrBoxCh2) X(rvsrBoxCh3) X(rvsrBoxCh4) X(faultNameLabel)        \
    X(label66) X(faultDescriptionLabel) X(label71) X(currentFaultLabelStatus) X(label65) X(numberFaultLabel)        \
    X(label67) X(dateFaultLabel) X(resetStatButton) X(label46) X(faultUpdateStatus) X(manualUpdateButton)           \
    X(clearAllStatsButton) X(groupBox4) X(groupBox5) X(groupBox6) X(groupBox7) X(label14) X(label15) X(label16)    \
    X(label17) X(label18) X(label19) X(label20) X(label21) X(label22) X(label23) X(label24) X(label25) X(label26)  \
    X(label27) X(label28) X(label29) X(label30) X(label31) X(label32) X(label33) X(label34) X(label35) X(label36)  \
    X(label37) X(label38) X(label39) X(label40) X(label41) X(label42) X(label43) X(label44) X(label45)             \
    X(chan12CurrentLimitBox) X(chan12DurationBox) X(chan34CurrentLimitBox) X(chan34DurationBox) X(inrushLimitBox)   \
    X(ilimBehaviorBox) X(wbOnThreshBox) X(wbOffCurrrentBox) X(wdTimeoutDurationBox) X(wbBlankBox) X(keepStateBox1) \
    X(keepStateBox2) X(keepStateBox3) X(keepStateBox4) X(separateIlimBox) X(parallel12CheckBox)                     \
    X(parallel34CheckBox) X(rcbCheckBox) X(fsKeepBox) X(latchDisableBox) X(adcEnableBox) X(rc1Box) X(rc2Box)        \
    X(rc3Box) X(rc4Box) X(uvloMaskBox) X(wbOnMaskBox) X(wbOffMaskBox) X(vsShortMaskBox) X(rcbMaskBox)               \
    X(ilimMaskBox) X(wdErrorMaskBox) X(spiMaskBox) X(wbOffCh1) X(wbOffCh2) X(wbOffCh3) X(wbOffCh4) X(wbOnCh1)      \
    X(wbOnCh2) X(wbOnCh3) X(wbOnCh4) X(shtVsCh1) X(shtVsCh2) X(shtVsCh3) X(shtVsCh4) X(curDisBox1) X(curDisBox2)   \
    X(curDisBox3) X(curDisBox4) X(tsnsDisBox1) X(tsnsDisBox2) X(tsnsDisBox3) X(tsnsDisBox4) X(voutDisBox1)         \
    X(voutDisBox2) X(voutDisBox3) X(voutDisBox4) X(adcInVoltageEnableBox) X(adcCurEnableBox)                        \
    X(adcOutVoltageEnableBox) X(adcTempEanableBox) X(wdEnableBox) X(latchRadioButton) X(less800mABox)              \
    X(retryRadioButton) X(greater800mABox) X(label8) X(label10) X(label12) X(commandLogBox) X(commandBox)          \
    X(sendCommandButton) X(logTextBox)

// Empty when window.findChild<T*>(name) is the member itself (so the name is
// right, unique and the object of the member's type), else what is wrong.
template <typename T>
QString namingProblem(const ConfigurationGui& window, T* member, const char* name) {
    // The null test has to come first, because the next check dereferences the member.
    if (member == nullptr) return QStringLiteral("%1 was not created").arg(QLatin1String(name));
    if (member->objectName() != QLatin1String(name))
        return QStringLiteral("%1 is named \"%2\"").arg(QLatin1String(name), member->objectName());
    // findChild searches the whole object tree below the window and matches by type as well as
    // name. A control that carries the right name but hangs under no parent of this window is
    // therefore caught here.
    if (window.findChild<T*>(QLatin1String(name)) != member)
        return QStringLiteral("%1 is not the window's only %2 of that name")
            .arg(QLatin1String(name), QLatin1String(T::staticMetaObject.className()));
    // An empty string means no problem; the caller tests isEmpty() and gathers the rest.
    return {};
}

// A window that is built but never shown, so it has not loaded: no link,
// no threads, nothing selected yet.
struct BuiltWindow {
    // Held here as well as by the backend, so a test can ask the simulator what it received. It is
    // declared before the window, so the window is destroyed first.
    std::shared_ptr<BridgeSimulator> simulator = std::make_shared<BridgeSimulator>();
    std::unique_ptr<ConfigurationGui> window;

    // The flag only sets the option of the same name. The backend is the simulated one either way,
    // so a window built with false asks for no hardware either.
    explicit BuiltWindow(bool simulatedBoard = true) {
        ConfigurationGuiOptions options;
        options.backend = std::make_shared<SimulatedHidBackend>(simulator);
        options.dialogs = std::make_shared<krvtest::ScriptedDialogs>();
        options.simulatedBoard = simulatedBoard;
        options.verbose = false;
        // The options are moved into the window, so everything has to be set before this line.
        window = std::make_unique<ConfigurationGui>(std::move(options));
    }
};

// Gathers the texts in index order, so one comparison with an expected list checks count, order
// and wording together.
QStringList comboItems(const QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
    return items;
}

// Takes the base class QListWidget, which lets the checked lists be passed without a cast.
QStringList listItems(const QListWidget* list) {
    QStringList items;
    for (int i = 0; i < list->count(); ++i) items << list->item(i)->text();
    return items;
}

// N is deduced from the item table, so tables of different lengths share this one helper. The size
// of each view is passed along because a string_view need not end in a NUL.
template <size_t N>
QStringList texts(const std::array<std::string_view, N>& items) {
    QStringList result;
    for (std::string_view item : items) result << QString::fromUtf8(item.data(), static_cast<qsizetype>(item.size()));
    return result;
}

// Judges the picture by one pixel, halfway across and two thirds down: (640, 853) in a picture of
// 1280 by 1280. Green must lead both red and blue by more than 60, so a grey or white pixel, whose
// channels are equal, does not pass.
bool isGreenDominant(const QPixmap& picture) {
    const QColor centre = picture.toImage().pixelColor(picture.width() / 2, picture.height() * 2 / 3);
    return centre.green() > centre.red() + 60 && centre.green() > centre.blue() + 60;
}

// Lets pending layout requests run, so geometry reflects the latest resize
// or page change.
void settleLayout() {
    // Handling one layout request can post another for a parent or child, so a single pass may
    // leave geometry half updated. Each round delivers the layout requests of all receivers first,
    // then whatever other events they caused.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
}

// Gives the rectangle in the ancestor's coordinates, so that widgets nested at different depths of
// a page can be compared with each other. mapTo requires that the second argument really is a
// parent, at some level, of the first.
QRect geometryIn(const QWidget* widget, const QWidget* ancestor) {
    return QRect(widget->mapTo(ancestor, QPoint(0, 0)), widget->size());
}

}  // namespace

// The tests use three kinds of subject. BuiltWindow serves for what the constructor alone
// produces, SimulatedBoard for resizing, clicking and scrolling in a live window, and bare widgets
// for the behaviour of CheckedListBox and PictureBox themselves.
class LayoutTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs the private slots in the order they are declared. Each one makes its own window
    // or widgets, so none depends on what an earlier one left behind.
    void everyControlCarriesItsMembersName();
    void captionsAndItemsAreTheDesigns();
    void builtWindowIsInItsInitialState();
    void simulatedBoardLabelOnlyWithTheSimulatedBoard();
    void buildingTheWindowRunsNoHandler();
    void windowHasMinimumSizeAndPagesFollowIt();
    void ledListShowsFourRowsAndScrolls();
    void legendListsHiddenChannels();
    void everyIndicatorReachesItsOwnHandler();
    void checkedListAnnouncesEveryChangeBeforeItHappens();
    void pictureBoxReportsClicksInsideOnly();
    void picturesAndIconAreBuiltIn();
};

// Collects every mismatch before the single assertion, so one run names all the wrong controls
// instead of stopping at the first. A member added to KRV_CONTROLS is covered here and in the
// enabled check of builtWindowIsInItsInitialState without further code.
void LayoutTest::everyControlCarriesItsMembersName() {
    // The default argument matters: simulatedBoardLabel is in the list of controls, and it is null
    // in a window built with false, which namingProblem would report.
    BuiltWindow built;
    const ConfigurationGui& w = *built.window;
    QStringList problems;
// #member turns the identifier itself into the expected name, so the two cannot drift apart when a
// member is renamed. The variable declared inside the if keeps each expansion's result in a scope
// of its own.
#define KRV_CHECK_NAME(member)                                                  \
    if (QString problem = namingProblem(w, w.member, #member); !problem.isEmpty()) \
        problems << problem;
    KRV_CONTROLS(KRV_CHECK_NAME)
#undef KRV_CHECK_NAME
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral("; "))));

    // The chart's parts hang off the chart view.
    QCOMPARE(w.senseChart->chart(), w.chart);
    // Comparing with a list of one axis also fails if a second horizontal axis was added; the
    // vertical check below works the same way.
    QCOMPARE(w.chart->axes(Qt::Horizontal), QList<QAbstractAxis*>{w.chartAxisX});
    QCOMPARE(w.chart->axes(Qt::Vertical), QList<QAbstractAxis*>{w.chartAxisY});
    QCOMPARE(w.chart->series().size(), 4);
    // The order counts as well as the presence: series n of the chart has to be element n of
    // senseSeries.
    for (int n = 0; n < 4; ++n) {
        QSplineSeries* series = w.senseSeries[static_cast<size_t>(n)];
        QCOMPARE(w.chart->series().at(n), series);
        // Each curve needs both axes attached, or changing the range of an axis would not rescale
        // that curve.
        QCOMPARE(series->attachedAxes().size(), 2);
    }
}

// Menus, tabs, combo boxes and lists are compared whole, so an added, missing or reordered entry
// fails. Single captions and fonts are checked by sample.
void LayoutTest::captionsAndItemsAreTheDesigns() {
    BuiltWindow built;
    const ConfigurationGui& w = *built.window;

    QCOMPARE(w.windowTitle(), QStringLiteral("KVR610H38 Configurator v1.0.0"));
    QStringList menus;
    // Each menu becomes one string, its caption followed by its items with a bar between them. A
    // separator is an action with empty text, so it shows as two bars in a row, as between "Load
    // Configuration" and "Export Sense Data...".
    for (QAction* menu : w.menuStrip1->actions()) {
        QStringList entry{menu->text()};
        for (QAction* item : menu->menu()->actions()) entry << item->text();
        menus << entry.join(QLatin1Char('|'));
    }
    // The sense data items and the tool windows follow the design's items, after a separator.
    QCOMPARE(menus, (QStringList{QStringLiteral("File|Save Configuration|Load Configuration||Export Sense Data...|"
                                                "Record Sense Data...|Save Chart Image...||Exit"),
                                 QStringLiteral("Tools|Enter DFU mode||Register Map...|Select Bridge...|Bridge Traffic..."),
                                 QStringLiteral("Help|User's Guide||About KRV610H38 Configurator...")}));

    // The tab order does not follow the member numbers: tabPage5 is the second tab, at index 1.
    // Other tests switch pages by these indexes, so a change of order here affects them too.
    const QList<QWidget*> pages{w.tabPage1, w.tabPage5, w.tabPage2, w.tabPage3, w.tabPage4};
    const QStringList tabCaptions{QStringLiteral("Command Center"), QStringLiteral("Fault View"),
                                  QStringLiteral("Device Settings"), QStringLiteral("Console Writer"),
                                  QStringLiteral("Log")};
    // Checked before the loop, so that every index used below exists; a failed QCOMPARE leaves the
    // test.
    QCOMPARE(w.mainTabControl->count(), 5);
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(w.mainTabControl->widget(i), pages[i]);
        QCOMPARE(w.mainTabControl->tabText(i), tabCaptions[i]);
    }

    // Every combo box's list, in order.
    const std::vector<std::pair<QComboBox*, QStringList>> combos{
        {w.deviceSelectorCombo, {QStringLiteral("Device #1 (Addr: 0x02)"), QStringLiteral("Device #2 (Addr: 0x05)")}},
        {w.senseSourceSelBox,
         {QStringLiteral("Load Current"), QStringLiteral("FET Temperature"), QStringLiteral("Output Voltage")}},
        {w.faultUpdateStatus, {QStringLiteral("Automatic"), QStringLiteral("Manual")}},
        {w.chan12CurrentLimitBox, texts(CURRENT_LIMIT_ITEMS)},
        {w.chan34CurrentLimitBox, texts(CURRENT_LIMIT_ITEMS)},
        {w.chan12DurationBox, texts(DURATION_ITEMS)},
        {w.chan34DurationBox, texts(DURATION_ITEMS)},
        {w.ilimBehaviorBox, {QStringLiteral("Inrush current clamping"), QStringLiteral("Inrush before FET shutoff")}},
        {w.inrushLimitBox,
         {QStringLiteral("Current limit 1x level during \"duration\""),
          QStringLiteral("Current limit 2x level during \"duration\""),
          QStringLiteral("Current limit 0.5x level during \"duration\""),
          QStringLiteral("Current limit fixed 2.6A during \"duration\"")}},
        {w.wbOffCurrrentBox, {QStringLiteral("50uA"), QStringLiteral("100uA"), QStringLiteral("200uA"),
                              QStringLiteral("500uA")}},
        {w.wbOnThreshBox, texts(WB_ON_THRESHOLD_ITEMS)},
        {w.wbBlankBox, {QStringLiteral("0.4ms"), QStringLiteral("1.0ms"), QStringLiteral("2.0ms"), QStringLiteral("4.0ms")}},
        {w.wdTimeoutDurationBox, {QStringLiteral("400us timeout"), QStringLiteral("400ms timeout"),
                                  QStringLiteral("800ms timeout"), QStringLiteral("1200ms timeout")}},
    };
    // QVERIFY2 is used so that a failure names the combo box; the two lists alone would not tell
    // which box was wrong.
    for (const auto& [box, items] : combos) QVERIFY2(comboItems(box) == items, qPrintable(box->objectName()));

    const QStringList channels{QStringLiteral("Channel 1"), QStringLiteral("Channel 2"), QStringLiteral("Channel 3"),
                               QStringLiteral("Channel 4")};
    // The enable list and the sense list must offer the same four channels in the same order.
    QCOMPARE(listItems(w.chanEnableBoxGroup), channels);
    QCOMPARE(listItems(w.senseChannelBox), channels);
    // All eight entries are expected here although the list shows only part of them at a time,
    // which ledListShowsFourRowsAndScrolls checks.
    QCOMPARE(listItems(w.ledToggleBoxGroup),
             (QStringList{QStringLiteral("LED1"), QStringLiteral("LED2"), QStringLiteral("LED3"), QStringLiteral("LED4"),
                          QStringLiteral("LED5"), QStringLiteral("LED6"), QStringLiteral("LED7"), QStringLiteral("LED8")}));

    // A sample of captions where a blank, a typo or a quote is part of the text.
    const std::vector<std::pair<QString, QString>> captions{
        {w.label22->text(), QStringLiteral("Wire Break (off) Pull-up Current: ")},
        {w.label42->text(), QStringLiteral("Thermal Shutdown Retry: ")},
        {w.label30->text(), QStringLiteral("Reverse Current Blocking Channel Enable:")},
        {w.label39->text(), QStringLiteral("Conversion Enable: ")},
        {w.label66->text(), QStringLiteral("Description: ")},
        {w.label46->text(), QStringLiteral("Update Setting: ")},
        {w.label10->text(), QStringLiteral("1) WRITE <REG_NUM_HEX> <VALUE HEX>")},
        {w.separateIlimBox->text(), QStringLiteral("Use Separate Currrent Limit")},
        {w.less800mABox->text(), QStringLiteral("<= 800mA")},
        {w.greater800mABox->text(), QStringLiteral("> 800mA")},
        {w.adcEnableBox->text(), QString()},
        {w.rc3Box->text(), QStringLiteral("3")},
        {w.groupBox5->title(), QStringLiteral("Fault/Diagnostics")},
        {w.groupBox3->title(), QStringLiteral("Faults/Diagnostics")},
        {w.resetStatButton->text(), QStringLiteral("Reset Statistic")},
        {w.label13->text(), QStringLiteral("Channel 4")},
    };
    for (const auto& [shown, expected] : captions) QCOMPARE(shown, expected);

    // Emphasis exactly where the design has it.
    const std::vector<std::tuple<QWidget*, bool, bool>> emphasis{
        {w.label1, true, false},       {w.deviceSelectorCombo, true, false}, {w.toolStripStatusLabel1, true, false},
        {w.connectionLabel, false, false}, {w.label14, true, true},           {w.label15, false, false},
        {w.label35, true, true},       {w.label7, true, true},               {w.channelOneFaultLabel, true, false},
        {w.groupBox6, true, true},     {w.wbOnCh1, false, false},            {w.label36, false, false},
        {w.label65, true, false},      {w.numberFaultLabel, false, false},   {w.faultNameLabel, true, true},
        {w.label8, true, true},        {w.label10, false, false},            {w.logTextBox, false, false},
        {w.groupBox8, true, false},    {w.wdEnableBox, false, false},
    };
    // The entries with false matter as much as the others. A Qt widget takes over font attributes
    // from its parent unless it sets its own, so emphasis given to a group box could spread to the
    // controls inside it.
    for (const auto& [widget, bold, underline] : emphasis) {
        QVERIFY2(widget->font().bold() == bold && widget->font().underline() == underline,
                 qPrintable(widget->objectName()));
    }

    // The chart, as the sensing view finds it before its first source change.
    QCOMPARE(w.chart->title(), QStringLiteral("Current Sense Data"));
    QVERIFY(w.chart->titleFont().bold() && w.chart->titleFont().underline());
    QCOMPARE(w.chart->titleFont().pointSizeF(), 11.25);
    QCOMPARE(w.senseChart->accessibleName(), QStringLiteral("Current Sense Graph"));
    QCOMPARE(w.chartAxisY->titleText(), QStringLiteral("Current (A)"));
    // Both halves are needed: minor grid lines that are switched on still draw nothing while the
    // minor tick count is zero.
    QVERIFY(w.chartAxisY->isMinorGridLineVisible() && w.chartAxisY->minorTickCount() > 0);
    // "Time" names the horizontal axis whatever range the sensing view gives
    // it; its scale is the seconds of the samples, from 0 s before the first.
    QCOMPARE(w.chartAxisX->titleText(), QStringLiteral("Time"));
    QVERIFY(w.chartAxisX->isTitleVisible());
    // Before any sample arrives the axis has exactly one label, "0 s".
    QCOMPARE(w.chartAxisX->categoriesLabels(), QStringList{QStringLiteral("0 s")});
    // Moves the visible range as arriving samples would, to show that the title stays put. The
    // const reference to the window does not prevent this, since only the pointer member is const
    // and not the axis it points to.
    w.chartAxisX->setRange(5, 24);
    QCOMPARE(w.chartAxisX->titleText(), QStringLiteral("Time"));
    QCOMPARE(w.chart->legend()->alignment(), Qt::AlignBottom);
    // The fourth name ends in a blank. The legend labels are compared with the same strings, so
    // trimming the series name would fail both checks in the loop below.
    const QStringList names{QStringLiteral("Channel 1"), QStringLiteral("Channel 2"), QStringLiteral("Channel 3"),
                            QStringLiteral("Channel 4 ")};
    const QList<QLegendMarker*> markers = w.chart->legend()->markers();
    QCOMPARE(markers.size(), 4);
    for (int n = 0; n < 4; ++n) {
        QCOMPARE(w.senseSeries[static_cast<size_t>(n)]->name(), names[n]);
        QCOMPARE(markers[n]->label(), names[n]);
    }
    // A set drops duplicates, so a size of four means that no two curves share a colour.
    QSet<QRgb> colours;
    for (QSplineSeries* series : w.senseSeries) colours.insert(series->color().rgb());
    QCOMPARE(colours.size(), 4);

    // Each settings control names the register bits it edits; a radio button
    // without a row of its own shows its partner's bit, which it sets.
    for (const SettingField& field : SETTING_FIELDS) {
        const QString name = QString::fromUtf8(field.controlName.data(), static_cast<qsizetype>(field.controlName.size()));
        // The lookup goes through the object name, so the field table depends on the naming that
        // everyControlCarriesItsMembersName checks.
        auto* control = w.findChild<QWidget*>(name);
        QVERIFY2(control != nullptr, qPrintable(name));
        // The expected text comes from settingTooltip itself, so this proves only that each
        // control received the text for its own field. The literals after the loop pin down the
        // wording.
        QCOMPARE(control->toolTip(), QString::fromStdString(settingTooltip(field)));
    }
    // The latch and retry buttons stand for the two values of one bit: checking the first clears
    // bit 4 and checking the second sets it, so their texts differ only in the last line.
    QCOMPARE(w.latchRadioButton->toolTip(),
             QStringLiteral("KRV610H38_DEV_CONFIG5 (0x25), bit 4\nChecked clears the bit"));
    QCOMPARE(w.retryRadioButton->toolTip(),
             QStringLiteral("KRV610H38_DEV_CONFIG5 (0x25), bit 4\nChecked sets the bit"));
    QCOMPARE(w.greater800mABox->toolTip(),
             QStringLiteral("KRV610H38_DEV_CONFIG3 (0x23), bit 5\nChecked sets the bit"));
}

// Looks controls up by type where it can, so a check box, list or combo box added later is covered
// without being named here.
void LayoutTest::builtWindowIsInItsInitialState() {
    BuiltWindow built;
    ConfigurationGui& w = *built.window;

    // QAbstractButton also covers push buttons, so the cast below narrows the check to the two
    // kinds that hold a checked state.
    for (QAbstractButton* box : w.findChildren<QAbstractButton*>()) {
        if (qobject_cast<QCheckBox*>(box) || qobject_cast<QRadioButton*>(box))
            QVERIFY2(!box->isChecked(), qPrintable(box->objectName()));
    }
    // Checked and selected are separate states of a list row, and both must be off.
    for (CheckedListBox* list : w.findChildren<CheckedListBox*>()) {
        for (int i = 0; i < list->count(); ++i) {
            QVERIFY2(!list->isItemChecked(i), qPrintable(list->objectName()));
            QVERIFY2(!list->item(i)->isSelected(), qPrintable(list->objectName()));
        }
    }
    // An index of -1 means nothing is selected. Qt normally makes the first item added to an empty
    // combo box the current one, so the window has to undo that selection after filling the boxes.
    for (QComboBox* box : w.findChildren<QComboBox*>()) QVERIFY2(box->currentIndex() == -1, qPrintable(box->objectName()));

    QCOMPARE(w.maxSamplesBox->text(), QStringLiteral("50"));
    // The four channel fault labels start with a text, while the labels in the next loop start
    // empty.
    for (QLabel* label : {w.channelOneFaultLabel, w.channelTwoFaultLabel, w.channelThreeFaultLabel,
                          w.channelFourFaultLabel})
        QCOMPARE(label->text(), QStringLiteral("No Fault"));
    for (QLabel* label : {w.channelOneLabel, w.channelTwoLabel, w.channelThreeLabel, w.channelFourLabel,
                          w.faultNameLabel, w.faultDescriptionLabel, w.currentFaultLabelStatus, w.numberFaultLabel,
                          w.dateFaultLabel})
        QVERIFY2(label->text().isEmpty(), qPrintable(label->objectName()));

    QCOMPARE(w.connectionLabel->text(), QStringLiteral("Disconnected"));
    // Qt polishes a widget when it is first shown, and this window never is. Without this call a
    // colour set through a style might not have reached the palette yet.
    w.connectionLabel->ensurePolished();
    QCOMPARE(w.connectionLabel->palette().color(QPalette::WindowText), QColor(Qt::red));
    QCOMPARE(w.inputVoltageLabel->text(), QStringLiteral("Input Voltage:"));
    QCOMPARE(w.inputVoltageValueLabel->text(), QStringLiteral("0V"));
    // isHidden() tells whether the label itself was hidden. isVisible() would prove nothing here,
    // because it is false for every widget of a window that was never shown.
    QVERIFY(w.inputVoltageLabel->isHidden());
    QVERIFY(w.inputVoltageValueLabel->isHidden());

    // The only control in the list that starts disabled, which is why the loop below skips it.
    QVERIFY(!w.manualUpdateButton->isEnabled());
    QList<QObject*> controls;
// Widgets, menus and actions have QObject as their common base, so one list can hold them all; the
// loop sorts them out again with qobject_cast.
#define KRV_COLLECT(member) controls << static_cast<QObject*>(w.member);
    KRV_CONTROLS(KRV_COLLECT)
#undef KRV_COLLECT
    for (QObject* control : controls) {
        if (control == w.manualUpdateButton) continue;
        // isEnabled() also reflects the parents, so a disabled group box would make each control
        // inside it fail.
        if (auto* widget = qobject_cast<QWidget*>(control)) QVERIFY2(widget->isEnabled(), qPrintable(widget->objectName()));
        if (auto* action = qobject_cast<QAction*>(control)) QVERIFY2(action->isEnabled(), qPrintable(action->objectName()));
    }

    for (QSplineSeries* series : w.senseSeries) {
        // The curves start hidden and without points, yet the legend still lists them; see
        // legendListsHiddenChannels.
        QVERIFY(!series->isVisible());
        QCOMPARE(series->count(), 0);
    }
    QCOMPARE(w.chartAxisY->min(), 0.0);
    QCOMPARE(w.chartAxisY->max(), 1.0);
    QCOMPARE(w.mainTabControl->currentIndex(), 0);

    const QList<PictureBox*> indicators = w.findChildren<PictureBox*>();
    // The count follows from the control list: four faultBox members, seven from porFaultBox to
    // uvFaultBox, and seven fault kinds with a box for each of four channels, so 4 + 7 + 28 = 39.
    QCOMPARE(indicators.size(), 39);
    for (PictureBox* box : indicators) {
        // The role is only a string stored beside the picture and could disagree with it, so the
        // next line looks at the pixels as well.
        QVERIFY2(box->imageRole() == QStringLiteral("green"), qPrintable(box->objectName()));
        QVERIFY2(isGreenDominant(box->image()), qPrintable(box->objectName()));
    }
}

// Builds one window of each kind, to show that the label depends on the option and not on the
// backend, which is the same for both.
void LayoutTest::simulatedBoardLabelOnlyWithTheSimulatedBoard() {
    BuiltWindow simulated(true);
    QVERIFY(simulated.window->simulatedBoardLabel != nullptr);
    QCOMPARE(simulated.window->simulatedBoardLabel->text(), QStringLiteral("Simulated board"));
    QCOMPARE(simulated.window->simulatedBoardLabel->parentWidget(), simulated.window->statusStrip1);
    QVERIFY(!simulated.window->simulatedBoardLabel->isHidden());

    BuiltWindow real(false);
    // Without the simulated board the label is not created at all, rather than created and hidden.
    // Code that uses this member must therefore allow for a null pointer.
    QVERIFY(real.window->simulatedBoardLabel == nullptr);
    QVERIFY(real.window->findChild<QLabel*>(QStringLiteral("simulatedBoardLabel")) == nullptr);
}

// Filling combo boxes and lists makes Qt emit change signals, which would run the handlers if they
// were connected and active by then. The checks look at traces such handlers would leave.
void LayoutTest::buildingTheWindowRunsNoHandler() {
    BuiltWindow built;
    const ConfigurationGui& w = *built.window;
    // Gives anything the constructor queued, such as a posted call, the chance to run before the
    // checks; otherwise it could slip past them.
    QCoreApplication::processEvents();

    // Each of these would have changed had a handler run: the device selector's
    // sets the chip, the update setting's ("any other item" for no selection)
    // enables manual updates, the sensing handlers set the flag or log.
    QVERIFY(built.simulator->receivedCommands().empty());
    QVERIFY(w.logTextBox->toPlainText().isEmpty());
    QVERIFY(w.commandLogBox->toPlainText().isEmpty());
    // Zero is neither of the two chip addresses, 0x02 and 0x05, so it shows that no device has
    // been chosen.
    QCOMPARE(int(w.curSelectedDevice.load()), 0);
    QVERIFY(!w.manualUpdateEnabled.load());
    QVERIFY(!w.isCurrentSenseEnabled.load());
    QVERIFY(!w.dontRunEvents);
    // Building alone creates no communication manager, so code that can run before the window has
    // loaded must not dereference this pointer.
    QVERIFY(w.commManager == nullptr);
}

// Takes the geometry of all five pages at the smallest size and again at 1200 by 900, then
// compares the two to see what grows, what moves and what stays.
void LayoutTest::windowHasMinimumSizeAndPagesFollowIt() {
    SimulatedBoard board;
    ConfigurationGui& w = *board.window;

    // Deliberately below the minimum: Qt raises the request to the smallest size allowed, so the
    // window ends up at 839 by 597.
    w.resize(400, 300);
    settleLayout();
    QCOMPARE(w.size(), QSize(839, 597));
    QCOMPARE(w.minimumSize(), QSize(839, 597));

    // The group rectangles are in page coordinates and the other rectangles in those of the
    // widget's own parent. Values are therefore only compared between two snapshots or within one
    // kind.
    struct Snapshot {
        QRect tabs, chart, channelFaults, statistics, commandLog, log;
        std::array<QRect, 3> bottomGroups;
        std::array<QRect, 4> settingsGroups;
        std::array<int, 3> bottomGaps;
    };
    // Each page is made current and settled before it is measured, because a page that is not
    // shown can keep the geometry of an earlier size.
    auto snapshot = [&w] {
        Snapshot s;
        s.tabs = w.mainTabControl->geometry();
        w.mainTabControl->setCurrentIndex(0);
        settleLayout();
        s.chart = w.senseChart->geometry();
        const std::array<QGroupBox*, 3> bottom{w.groupBox1, w.groupBox2, w.groupBox3};
        for (size_t i = 0; i < bottom.size(); ++i) {
            s.bottomGroups[i] = geometryIn(bottom[i], w.tabPage1);
            // QRect::bottom() is the last row inside the rectangle, so this is one more than the
            // free rows below it. With a page 500 high and a group 196 high starting at 300,
            // bottom() is 495 and the gap 5, with 4 rows free. Only differences between snapshots
            // matter, so the extra one cancels out.
            s.bottomGaps[i] = w.tabPage1->height() - s.bottomGroups[i].bottom();
        }
        w.mainTabControl->setCurrentIndex(1);
        settleLayout();
        s.channelFaults = w.groupBox10->geometry();
        s.statistics = w.groupBox9->geometry();
        w.mainTabControl->setCurrentIndex(2);
        settleLayout();
        const std::array<QGroupBox*, 4> settings{w.groupBox4, w.groupBox5, w.groupBox6, w.groupBox7};
        for (size_t i = 0; i < settings.size(); ++i) s.settingsGroups[i] = geometryIn(settings[i], w.tabPage2);
        w.mainTabControl->setCurrentIndex(3);
        settleLayout();
        s.commandLog = w.commandLogBox->geometry();
        w.mainTabControl->setCurrentIndex(4);
        settleLayout();
        s.log = w.logTextBox->geometry();
        return s;
    };
    // Both dimensions must grow strictly; a widget that only widens does not pass.
    auto grewBothWays = [](const QRect& before, const QRect& after) {
        return after.width() > before.width() && after.height() > before.height();
    };

    // Must be taken before the resize below. It leaves the last page current, which does no harm,
    // since the next snapshot selects each page again.
    const Snapshot small = snapshot();
    w.resize(1200, 900);
    settleLayout();
    // Confirms that the larger size really took effect; otherwise the comparisons below would set
    // two equal layouts against each other.
    QCOMPARE(w.size(), QSize(1200, 900));
    const Snapshot large = snapshot();

    QVERIFY(grewBothWays(small.tabs, large.tabs));
    QVERIFY(grewBothWays(small.chart, large.chart));
    QVERIFY(grewBothWays(small.channelFaults, large.channelFaults));
    QVERIFY(grewBothWays(small.commandLog, large.commandLog));
    QVERIFY(grewBothWays(small.log, large.log));

    // "Statistics" keeps its width and grows with the page's height.
    QCOMPARE(large.statistics.width(), 234);
    QCOMPARE(small.statistics.width(), 234);
    // A lower bound rather than an exact height, since this group takes up whatever height the
    // page has.
    QVERIFY(small.statistics.height() >= 494);
    QVERIFY(large.statistics.height() > small.statistics.height());

    // The groups under the chart stay at the bottom, 196 high; only the
    // middle one widens.
    for (size_t i = 0; i < 3; ++i) {
        QCOMPARE(small.bottomGroups[i].height(), 196);
        QCOMPARE(large.bottomGroups[i].height(), 196);
        // With the height fixed, an equal gap at both window sizes means that the group moved down
        // exactly as far as the page's lower edge did.
        QCOMPARE(large.bottomGaps[i], small.bottomGaps[i]);
    }
    // Only the sizes of the outer groups are compared and not their positions: as the middle group
    // widens, the right one is pushed along.
    QCOMPARE(large.bottomGroups[0].size(), small.bottomGroups[0].size());
    QVERIFY(large.bottomGroups[1].width() > small.bottomGroups[1].width());
    QCOMPARE(large.bottomGroups[2].size(), small.bottomGroups[2].size());

    // The settings groups keep size and place, at least the design's size.
    const std::array<QSize, 4> designed{QSize(338, 220), QSize(338, 260), QSize(452, 310), QSize(452, 175)};
    for (size_t i = 0; i < 4; ++i) {
        // Compares whole rectangles, so both a shift and a change of size fail.
        QCOMPARE(large.settingsGroups[i], small.settingsGroups[i]);
        QVERIFY(large.settingsGroups[i].width() >= designed[i].width());
        QVERIFY(large.settingsGroups[i].height() >= designed[i].height());
    }
    // Two columns: "Current Limit" above "Fault/Diagnostics", "Device
    // Settings" above "Sensing", the second column to the right.
    QVERIFY(large.settingsGroups[1].top() > large.settingsGroups[0].bottom());
    QVERIFY(large.settingsGroups[3].top() > large.settingsGroups[2].bottom());
    QVERIFY(large.settingsGroups[2].left() > large.settingsGroups[0].right());
}

void LayoutTest::ledListShowsFourRowsAndScrolls() {
    SimulatedBoard board;
    ConfigurationGui& w = *board.window;
    settleLayout();

    // Counts only rows that lie completely inside the viewport. A row cut off at the edge is not
    // counted, so the separate check for the fifth row is needed to rule out a partial one.
    auto shownRows = [](CheckedListBox* list) {
        int rows = 0;
        for (int i = 0; i < list->count(); ++i) {
            if (list->viewport()->rect().contains(list->visualItemRect(list->item(i)))) ++rows;
        }
        return rows;
    };
    QCOMPARE(shownRows(w.ledToggleBoxGroup), 4);
    QVERIFY(w.ledToggleBoxGroup->verticalScrollBar()->isVisible());
    // Row index 4 is LED5. It must not even touch the viewport, which together with the count
    // above means four whole rows and nothing of a fifth.
    QVERIFY(!w.ledToggleBoxGroup->viewport()->rect().intersects(w.ledToggleBoxGroup->visualItemRect(w.ledToggleBoxGroup->item(4))));
    // These two lists have four items each, so here the same count means that everything is
    // visible at once.
    QCOMPARE(shownRows(w.chanEnableBoxGroup), 4);
    QCOMPARE(shownRows(w.senseChannelBox), 4);

    // LED8 is reached with the scroll bar.
    w.ledToggleBoxGroup->verticalScrollBar()->setValue(w.ledToggleBoxGroup->verticalScrollBar()->maximum());
    settleLayout();
    // visualItemRect follows the scroll position, so the same kind of test now shows that the last
    // row has moved into view.
    QVERIFY(w.ledToggleBoxGroup->viewport()->rect().contains(
        w.ledToggleBoxGroup->visualItemRect(w.ledToggleBoxGroup->item(7))));
}

// By default Qt Charts hides a legend marker together with its series. The window has to counter
// that both for the series that start hidden and for one that is hidden again later.
void LayoutTest::legendListsHiddenChannels() {
    SimulatedBoard board;
    ConfigurationGui& w = *board.window;
    // Reads the markers anew on each call, so it counts what the legend holds at that moment.
    auto listed = [&w] {
        int visible = 0;
        for (QLegendMarker* marker : w.chart->legend()->markers()) visible += marker->isVisible() ? 1 : 0;
        return visible;
    };
    QCOMPARE(listed(), 4);
    // Showing a curve and hiding it again, as the sensing view does.
    w.senseSeries[3]->setVisible(true);
    w.senseSeries[3]->setVisible(false);
    // Makes sure that the curve really is hidden; otherwise a count of four would say nothing
    // about hidden series.
    QVERIFY(!w.senseSeries[3]->isVisible());
    QCOMPARE(listed(), 4);
}

// Driven by FAULT_SOURCES: each entry names its indicator and the catalogue entry whose name must
// appear after a click. A new source is therefore tested as soon as it is in the table.
void LayoutTest::everyIndicatorReachesItsOwnHandler() {
    SimulatedBoard board;
    ConfigurationGui& w = *board.window;

    // The indicators sit on the second page, which has to be current for the clicks to land on
    // visible widgets.
    w.mainTabControl->setCurrentIndex(1);
    for (const FaultSource& source : FAULT_SOURCES) {
        const QString name = QString::fromUtf8(source.indicator.data(), static_cast<qsizetype>(source.indicator.size()));
        auto* box = w.findChild<PictureBox*>(name);
        QVERIFY2(box != nullptr, qPrintable(name));
        // Cleared before each click, so that a name left over from the previous indicator cannot
        // pass for the result of this one.
        w.faultNameLabel->clear();
        QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, box->rect().center());
        const std::string_view expected = FAULT_CATALOGUE[static_cast<size_t>(source.catalogueIndex)].name;
        QVERIFY2(w.faultNameLabel->text() ==
                     QString::fromUtf8(expected.data(), static_cast<qsizetype>(expected.size())),
                 qPrintable(name));
    }

    for (PictureBox* box : {w.faultBox1, w.faultBox2, w.faultBox3, w.faultBox4}) {
        // Each click is expected to switch to the fault page, so the first page has to be selected
        // again for every box.
        w.mainTabControl->setCurrentIndex(0);
        QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, box->rect().center());
        QVERIFY2(w.mainTabControl->currentIndex() == 1, qPrintable(box->objectName()));
    }

    // The input-voltage value is wired to a handler that does nothing.
    board.settle();
    board.clearCommands();
    // Copied just before the click, so that only text the click itself added could make a
    // difference.
    const QString log = w.logTextBox->toPlainText();
    QTest::mouseClick(w.inputVoltageValueLabel, Qt::LeftButton);
    QCOMPARE(w.logTextBox->toPlainText(), log);
    QCOMPARE(w.mainTabControl->currentIndex(), 1);
}

void LayoutTest::checkedListAnnouncesEveryChangeBeforeItHappens() {
    // A list on its own, with no window around it, so every notification comes from the widget's
    // behaviour and not from a handler of the program.
    CheckedListBox list;
    list.addCheckItems({QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")});
    // As many visible rows as items, so each row can be clicked without scrolling.
    list.setVisibleRows(3);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));

    // Each notification with the state the item shows while it is announced.
    struct Notice {
        // The first two fields are what the signal carried; shownChecked is what the list itself
        // answered at that moment.
        int index;
        bool newChecked;
        bool shownChecked;
    };
    std::vector<Notice> notices;
    // The connection is direct, so the lambda runs inside the emission. Asking the list there
    // gives the state before the change, and asking after the click would be too late to tell.
    QObject::connect(&list, &CheckedListBox::itemCheck, [&](int index, bool newChecked) {
        notices.push_back({index, newChecked, list.isItemChecked(index)});
    });
    // What the gesture announced, as "index:newChecked" entries, each checked
    // to have come while the item still showed the opposite state.
    auto announced = [&] {
        QStringList entries;
        for (const Notice& notice : notices) {
            // The bool is written as 1 or 0, so checking row 1 gives "1:1" and unchecking it
            // "1:0". Had the list already changed when it announced, the text would read "1:1
            // (already changed)" and the comparison would fail.
            entries << QStringLiteral("%1:%2").arg(notice.index).arg(notice.newChecked);
            if (notice.shownChecked == notice.newChecked) entries << QStringLiteral("(already changed)");
        }
        // Emptied on each call, so every comparison covers only what happened since the previous
        // one.
        notices.clear();
        return entries.join(QLatin1Char(' '));
    };

    // The point is in viewport coordinates, which is why the mouse events below are sent to the
    // viewport and not to the list.
    const QPoint second = list.visualItemRect(list.item(1)).center();
    QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, second);
    QCOMPARE(announced(), QStringLiteral("1:1"));
    QVERIFY(list.isItemChecked(1));

    krvtest::clickItem(&list, 1);
    QCOMPARE(announced(), QStringLiteral("1:0"));
    QVERIFY(!list.isItemChecked(1));

    // A double click as a display server delivers it: press, release, press,
    // double-click, release. Two clicks, two changes.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, second);
    QTest::mousePress(list.viewport(), Qt::LeftButton, Qt::NoModifier, second);
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, second);
    QTest::mouseRelease(list.viewport(), Qt::LeftButton, Qt::NoModifier, second);
    // Row 1 was unchecked before this, so the first click checks it and the second unchecks it
    // again. A list that ignored the double-click event would announce only the first.
    QCOMPARE(announced(), QStringLiteral("1:1 1:0"));

    // Pressed on one row and released on another is no click; neither is the
    // right button.
    QTest::mousePress(list.viewport(), Qt::LeftButton, Qt::NoModifier, second);
    QTest::mouseRelease(list.viewport(), Qt::LeftButton, Qt::NoModifier, list.visualItemRect(list.item(2)).center());
    QTest::mouseClick(list.viewport(), Qt::RightButton, Qt::NoModifier, second);
    // An empty string means that neither gesture announced anything.
    QCOMPARE(announced(), QString());

    // The space key acts on the current row, so row 2 has to be made current first. Key events go
    // to the list itself, unlike the mouse events.
    list.setCurrentRow(2);
    QTest::keyClick(&list, Qt::Key_Space);
    QCOMPARE(announced(), QStringLiteral("2:1"));
    QVERIFY(list.isItemChecked(2));

    // Setting the state an item already has announces nothing, while a real change made by code,
    // as on row 0 below, is announced just like a click.
    list.setItemChecked(2, true);
    QCOMPARE(announced(), QString());
    list.setItemChecked(0, true);
    QCOMPARE(announced(), QStringLiteral("0:1"));
    QVERIFY(list.isItemChecked(0));

    // The clicks, the space key and setCurrentRow must not leave a row selected; only the check
    // marks show state.
    QVERIFY(list.selectedItems().isEmpty());
    // With this flag set, Qt's own item delegate would also toggle the check mark on a click, in
    // addition to the change the list makes and announces itself.
    QVERIFY(!(list.item(0)->flags() & Qt::ItemIsUserCheckable));
}

void LayoutTest::pictureBoxReportsClicksInsideOnly() {
    PictureBox box;
    box.resize(60, 40);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    // Counts every emission from here on. The count stays at 1 after the first click, which shows
    // that each later gesture added nothing.
    QSignalSpy clicks(&box, &PictureBox::clicked);

    QTest::mouseClick(&box, Qt::LeftButton, Qt::NoModifier, QPoint(30, 20));
    QCOMPARE(clicks.size(), 1);
    QTest::mouseClick(&box, Qt::RightButton, Qt::NoModifier, QPoint(30, 20));
    QCOMPARE(clicks.size(), 1);
    // Pressed inside, released outside: the press is taken back.
    QTest::mousePress(&box, Qt::LeftButton, Qt::NoModifier, QPoint(30, 20));
    // The box is 60 wide, so x = 90 lies outside it to the right.
    QTest::mouseRelease(&box, Qt::LeftButton, Qt::NoModifier, QPoint(90, 20));
    QCOMPARE(clicks.size(), 1);

    const QPixmap red(QStringLiteral(":/images/redBut.png"));
    box.setImage(red, QStringLiteral("red"));
    QCOMPARE(box.imageRole(), QStringLiteral("red"));
    // Copies of a pixmap share its cache key until one is modified, so equal keys mean that the
    // box holds the picture it was given and not a scaled version.
    QCOMPARE(box.image().cacheKey(), red.cacheKey());

    // Drawn whole and centred: the box is wider than high, so the picture
    // leaves the side strips empty and fills the middle.
    const QImage shown = box.grab().toImage();
    // The square picture scaled to a height of 40 covers x from 10 to 49 in a box 60 wide, so
    // columns 2 and 57 lie in the empty strips on either side.
    const QColor left = shown.pixelColor(2, 20);
    QCOMPARE(left, shown.pixelColor(57, 20));
    QVERIFY(!(left.red() > left.green() + 60));
    // Row 26 of 40 is about two thirds down the picture, close to the spot where the colour is
    // sampled elsewhere in these tests.
    const QColor middle = shown.pixelColor(30, 26);
    QVERIFY(middle.red() > middle.green() + 60);
}

void LayoutTest::picturesAndIconAreBuiltIn() {
    const QPixmap green(QStringLiteral(":/images/greenBut.png"));
    const QPixmap red(QStringLiteral(":/images/redBut.png"));
    // These are the full-size pictures; the exact size also proves that the resource was found, as
    // a missing one gives an empty pixmap.
    QCOMPARE(green.size(), QSize(1280, 1280));
    QCOMPARE(red.size(), QSize(1280, 1280));
    QVERIFY(isGreenDominant(green));
    const QColor redCentre = red.toImage().pixelColor(640, 850);
    QVERIFY(redCentre.red() > redCentre.green() + 60 && redCentre.red() > redCentre.blue() + 60);
    // Round: the corners are transparent.
    QCOMPARE(green.toImage().pixelColor(5, 5).alpha(), 0);

    // The files beside the program are the same pictures.
    for (const QString& name : {QStringLiteral("greenBut.png"), QStringLiteral("redBut.png")}) {
        // A relative path, so the test has to be started from the directory that holds the images
        // folder.
        const QImage beside(QStringLiteral("images/") + name);
        // The null check is needed because two images that both failed to load compare as equal,
        // which would hide a missing pair.
        QVERIFY2(!beside.isNull() && beside == QImage(QStringLiteral(":/images/") + name), qPrintable(name));
    }

    BuiltWindow built;
    QVERIFY(!built.window->windowIcon().isNull());
    QVERIFY(!QPixmap(QStringLiteral(":/icons/app.png")).isNull());
}

// Supplies main() with the application object that widgets need and runs the slots above. The
// include that follows brings in the meta-object code, which is required because the Q_OBJECT
// class is defined in this source and not in a header.
QTEST_MAIN(LayoutTest)
#include "LayoutTest.moc"
