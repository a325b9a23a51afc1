/*
 * Lays out the settings page on tabPage2 as two columns of group boxes in a scroll area, then ties
 * its controls to the register fields in SETTING_FIELDS. The builders fill the page's public
 * pointers and give each control an object name; tooltips and signal wiring later find the
 * controls by that name instead of by pointer. buildDeviceSettings therefore has to run before
 * wireDeviceSettings, and a control's object name has to match its row in the table. Once wired, a
 * change in a control reaches settingControlChanged with the name from its row.
 */
#include "ui/DeviceSettingsPage.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

#include "model/SettingFields.h"
#include "ui/LayoutKit.h"

namespace krv610h38configurator {

using namespace layout;

namespace {

// Every check box captioned "1" to "4" of one row.
void channelBoxes(QGridLayout* grid, int gridRow, QWidget* parent,
                  std::array<std::pair<QCheckBox*&, const char*>, 4> boxes) {
    // Each pair holds a reference to the page's pointer, so makeNamed fills the member itself and
    // not a copy. Captions follow the position in the array: the first box gets "1", the fourth
    // "4", so callers must pass the boxes in channel order.
    std::vector<QWidget*> widgets;
    int channel = 1;
    for (const auto& [member, name] : boxes) widgets.push_back(makeNamed(member, name, parent, QString::number(channel++)));
    auto layout = std::make_unique<QHBoxLayout>();
    layout->setSpacing(10);
    for (QWidget* widget : widgets) layout->addWidget(widget);
    layout->addStretch(1);
    // The boxes go into column 1; the caller puts the row's label into column 0 of the same row.
    // release() hands the layout to the grid, which owns it from here on.
    grid->addLayout(layout.release(), gridRow, 1);
}

// Four grid columns hold two label-and-combo pairs side by side, so a limit and its duration share
// a row. Headings span all four columns, and the behavior and inrush combos span the last three.
QGroupBox* buildCurrentLimitGroup(DeviceSettingsPage& w, QWidget* page) {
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
    // Heading and check box form one nested row across the whole grid; in cells of their own,
    // their widths would push the combo columns below apart.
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
    // Rows 0 to 6 are filled. The empty row 7 takes the height left over, which keeps the rows
    // together at the top instead of spreading them out.
    grid->setRowStretch(7, 1);
    return box;
}

// The upper part is a two-column grid of labels and channel boxes; the fault masks below sit in a
// grid of their own that spans both columns, so three mask columns need not line up with the two
// above.
QGroupBox* buildDiagnosticsGroup(DeviceSettingsPage& w, QWidget* page) {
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
    // Position ties this array to captions: entry [r][c] gets caption [r][c] and lands in cell (r,
    // c) of the mask grid. For example [1][2] is wbOffMaskBox, captioned "Wire Break Off", in the
    // second row's third cell. Moving an entry in one array without the other would put a wrong
    // caption on a control that still edits its own field.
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
    // The last mask row has two boxes, not three, so they are placed by hand below the 2 by 3
    // block.
    masks->addWidget(makeNamed(MEMBER(wbOnMaskBox), box, QStringLiteral("Wire Break On")), 2, 0);
    masks->addWidget(makeNamed(MEMBER(uvloMaskBox), box, QStringLiteral("Under Voltage")), 2, 1);
    grid->addLayout(masks.release(), 4, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(5, 1);
    return box;
}

QGroupBox* buildDeviceSettingsGroup(DeviceSettingsPage& w, QWidget* page) {
    QGroupBox* box = group(MEMBER(groupBox6), page, QStringLiteral("Device Settings"));
    auto* grid = makeChild<QGridLayout>(box);
    compact(grid, 8, 4, 8, 6, 3);
    // r is the row being filled. A setting's label is placed with r and its control with r++, in a
    // later statement, so both share a row and the next setting starts one lower. A setting can be
    // inserted or removed without renumbering the others, as long as exactly one r++ goes with it.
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
    // The button group keeps the two buttons exclusive: checking one unchecks the other. The
    // signal wiring depends on this, since it listens to just one button of a pair. The group is
    // no widget and takes no space; the box is its parent and deletes it.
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
    // The stretch of 1 gives the combo the width that the check box and the label leave over.
    watchdog->addWidget(w.wdTimeoutDurationBox, 1);
    grid->addWidget(w.label24, r, 0);
    grid->addLayout(watchdog.release(), r++, 1);

    label(MEMBER(label43), box, QStringLiteral("Watchdog State Keep:"));
    makeNamed(MEMBER(fsKeepBox), box, QStringLiteral("Enable"));
    grid->addWidget(w.label43, r, 0);
    grid->addWidget(w.fsKeepBox, r++, 1);

    label(MEMBER(label45), box, QStringLiteral("Default Watchdog Channel State:"));
    grid->addWidget(w.label45, r, 0);
    // channelBoxes receives the row before the increment, the same one label45 was just given.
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
    // After the eleven settings in rows 0 to 10, r is 11, the first empty row, which takes the
    // spare height.
    grid->setRowStretch(r, 1);
    return box;
}

// Rows 0 to 2 hold settings of the converter as a whole; below the heading in row 3, rows 4 to 6
// hold one sense source each with a box per channel. Row numbers are written out here, so a new
// row means renumbering those after it, the stretch row 7 included.
QGroupBox* buildSensingGroup(DeviceSettingsPage& w, QWidget* page) {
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
    // Exclusive like the thermal retry pair: choosing one range unchecks the other, and that
    // uncheck is what reports the change when the partner is clicked.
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
    // QScrollArea limits its own hint to a size derived from the font, which would open the window
    // too small for this page. The page's own hint is returned instead, plus the frame on both
    // sides: a frame 1 pixel wide adds 2 to width and height, and the NoFrame shape set in
    // buildPage adds 0. Until setWidget has been called there is no page to measure, so the base
    // hint stands in.
    QSize sizeHint() const override {
        if (widget() == nullptr) return QScrollArea::sizeHint();
        const int frame = 2 * frameWidth();
        return widget()->sizeHint() + QSize(frame, frame);
    }
};

// The four groups keep their size and place whatever the window's size. A
// system font wider than the one they were drawn for widens a group just
// enough to show its rows; a window too small for them scrolls the page.
void buildPage(DeviceSettingsPage& w) {
    auto* outer = makeChild<QVBoxLayout>(w.tabPage2);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = makeChild<FittingScrollArea>(w.tabPage2);
    scroll->setObjectName(QStringLiteral("settingsScrollArea"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The page grows with the viewport when there is room. The groups have fixed sizes, so the
    // stretches at the end of the columns and of the row absorb the growth.
    scroll->setWidgetResizable(true);
    outer->addWidget(scroll);

    // The page has no parent while it is being filled, so the unique_ptr owns it, and with it the
    // groups created as its children, until setWidget takes over.
    auto content = std::make_unique<QWidget>();
    content->setObjectName(QStringLiteral("settingsContent"));
    auto* columns = makeChild<QHBoxLayout>(content.get());
    compact(columns, 6, 2, 6, 2, 6);

    struct Placed {
        QGroupBox* box;
        QSize size;
    };
    // Order decides placement: entries 0 and 1 form the left column, 2 and 3 the right one, top to
    // bottom. The loops below step by two and read entry column + 1, so the number of groups has
    // to stay even. The sizes are minimums in pixels.
    const std::array<Placed, 4> groups{{
        {buildCurrentLimitGroup(w, content.get()), {338, 220}},
        {buildDiagnosticsGroup(w, content.get()), {338, 260}},
        {buildDeviceSettingsGroup(w, content.get()), {452, 310}},
        {buildSensingGroup(w, content.get()), {452, 175}},
    }};
    // The caption is made bold before measuring, since the bold font can raise the group's minimum
    // width. expandedTo takes the larger value in each direction: a group listed as 338 by 220
    // whose contents need 350 by 200 becomes 350 by 220.
    for (const Placed& placed : groups) {
        boldCaption(placed.box, Emphasis::BoldUnderlined);
        placed.box->setFixedSize(placed.size.expandedTo(placed.box->minimumSizeHint()));
    }
    // Groups of one column share its width.
    for (size_t column = 0; column < groups.size(); column += 2) {
        // setFixedSize has already resized the boxes, so width() is valid before the window is
        // shown. If one box of a column had to grow to 350 while the other stayed at 338, both end
        // at 350; their heights don't change.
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
    // Comes last because a scroll area needs the page's layout in place when it receives the page.
    // It also puts the controls into the window's object tree, where the lookups by name search
    // for them.
    scroll->setWidget(content.release());   // the scroll area owns its page
}

// The settings controls say which register bits they edit; a radio button
// without a row of its own edits its partner's bit.
void addSettingTooltips(DeviceSettingsPage& w) {
    // A row whose name matches no widget in the window is passed over silently, so a misspelled
    // object name shows up as a missing tooltip.
    for (const SettingField& field : SETTING_FIELDS) {
        // The length is passed along because a string view need not end in a null character.
        const QString name = QString::fromUtf8(field.controlName.data(), static_cast<qsizetype>(field.controlName.size()));
        if (auto* control = w.windowWidget().findChild<QWidget*>(name))
            control->setToolTip(QString::fromStdString(settingTooltip(field)));
    }
    // The partner of a button that clears its bit sets it.
    const auto partnerTip = [](const QWidget* partner) {
        // Works on a copy, so the partner keeps its own tip. If the phrase doesn't occur in it,
        // the text is taken over unchanged.
        QString tip = partner->toolTip();
        tip.replace(QStringLiteral("Checked clears the bit"), QStringLiteral("Checked sets the bit"));
        return tip;
    };
    // Has to follow the loop above, which sets the tips that are copied here.
    w.retryRadioButton->setToolTip(partnerTip(w.latchRadioButton));
    w.greater800mABox->setToolTip(partnerTip(w.less800mABox));
}

}  // namespace

// The tooltips come second because they look the finished controls up by object name, and read two
// of them through the page's pointers.
void DeviceSettingsPage::buildDeviceSettings() {
    buildPage(*this);
    addSettingTooltips(*this);
}

// Call once, after buildDeviceSettings: controls are found by name, and a second call would
// connect them again, so that each change ran the handler twice.
void DeviceSettingsPage::wireDeviceSettings() {
    // As the context object, the window ends the connections when it is destroyed and has the
    // handler run on its own thread.
    QWidget* context = &windowWidget();
    // Every control of the setting-field table goes to the one handler.
    for (const SettingField& field : SETTING_FIELDS) {
        // The lambda below keeps this view, not a copy of the text, so the table's names have to
        // outlive the connections.
        const std::string_view control = field.controlName;
        const QString name = QString::fromUtf8(control.data(), static_cast<qsizetype>(control.size()));
        // Takes no arguments, so Qt drops the index or check state that the signals carry; the
        // handler is told just which control changed and has to get the new value elsewhere.
        const auto changed = [this, control] { settingControlChanged(control); };
        // The widget's type picks the signal: a name is tried as a combo box, then a radio button,
        // then a check box, and a control of another type stays unconnected. These signals also
        // fire when code changes a control's value, not just on user input, which matters to
        // whatever fills the page from an image.
        if (auto* combo = context->findChild<QComboBox*>(name)) {
            QObject::connect(combo, &QComboBox::currentIndexChanged, context, changed);
        } else if (auto* radio = context->findChild<QRadioButton*>(name)) {
            // Of each radio pair only one button has a row; it reports check
            // and uncheck alike, and choosing the partner unchecks it, so
            // every user change writes once.
            QObject::connect(radio, &QRadioButton::toggled, context, changed);
        } else if (auto* box = context->findChild<QCheckBox*>(name)) {
            // The watchdog box reports its check state rather than a toggle.
            if (control == "wdEnableBox")
                QObject::connect(box, &QCheckBox::stateChanged, context, changed);
            else
                QObject::connect(box, &QCheckBox::toggled, context, changed);
        }
    }
}

}  // namespace krv610h38configurator
