/*
 * Builds the controls of the fault page and connects their signals to the page's handlers.
 * buildFaultView hands over to buildPage, which creates three groups and a row of update controls,
 * storing each new control in the page's own pointer under the object name that is later used to
 * find it. wireFaultView has to run after that: it searches the window for the indicators by name
 * and uses the button pointers directly. The detail labels are created empty and get their text
 * from handleFaultClick.
 */
#include "ui/FaultViewPage.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

#include "model/FaultCatalogue.h"
#include "ui/LayoutKit.h"
#include "ui/PictureBox.h"

namespace krv610h38configurator {

using namespace layout;

namespace {

// Lays out one column per fault that concerns the whole chip, with the picture in row 0 and its
// caption in row 1. These 7 indicators and the 7 x 4 of the channel grid make up the 35 that
// faultIndicators has room for.
QGroupBox* buildGlobalFaultGroup(FaultViewPage& w, QWidget* page, const QPixmap& green) {
    QGroupBox* box = group(MEMBER(groupBox8), page, QStringLiteral("Global Faults"));
    auto* grid = makeChild<QGridLayout>(box);
    compact(grid, 6, 4, 6, 6, 4);

    struct Cell {
        // A reference to the page's pointer, so that indicator() stores the new box in the page
        // itself. MEMBER fills both this and the name, which is why each entry below shows only
        // two items for three fields.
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
        // Reserves two text lines, so that a caption which wraps, such as "Undervoltage Warning",
        // has room in a narrow column.
        caption->setMinimumHeight(caption->fontMetrics().lineSpacing() * 2);
        grid->addWidget(cell.picture, 0, column);
        grid->addWidget(caption, 1, column);
        grid->setColumnStretch(column, 1);
        ++column;
    }
    // The height is fixed, so spare height on the page goes to the channel grid below.
    box->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return box;
}

// Column 0 holds the fault captions and row 0 the channel titles, so channel n sits in column n
// and the fault rows start at 1.
QGroupBox* buildChannelFaultGrid(FaultViewPage& w, QWidget* page, const QPixmap& green) {
    QGroupBox* box = group(MEMBER(groupBox10), page, QStringLiteral("Channel Faults"));
    auto* grid = makeChild<QGridLayout>(box);
    compact(grid, 6, 4, 6, 6, 2);
    grid->setHorizontalSpacing(8);

    for (int channel = 1; channel <= 4; ++channel) {
        auto* title = makeChild<QLabel>(box, QStringLiteral("Channel %1").arg(channel));
        emphasise(title, Emphasis::BoldUnderlined);
        title->setAlignment(Qt::AlignCenter);
        grid->addWidget(title, 0, channel);
        grid->setColumnStretch(channel, 1);
    }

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
        // The pair is const but its first element is a reference, so indicator() can still assign
        // the page's pointer through it.
        for (const auto& [member, name] : faultRow.cells) {
            indicator(member, name, box, green);
            // chopped(1) drops the colon of the caption: "Current Limit:" in the second cell gives
            // "Current Limit channel 2".
            member->setToolTip(QStringLiteral("%1 channel %2").arg(caption->text().chopped(1)).arg(channel));
            grid->addWidget(member, rowIndex, channel++);
        }
        // Fault rows share the spare height equally; the title row has no stretch and keeps its
        // own height.
        grid->setRowStretch(rowIndex, 1);
        ++rowIndex;
    }
    return box;
}

// Creates the labels first and places them afterwards. Their values stay empty until
// handleFaultClick fills them from the record at curFaultIndex.
QGroupBox* buildStatisticsGroup(FaultViewPage& w, QWidget* page) {
    QGroupBox* box = group(MEMBER(groupBox9), page, QStringLiteral("Statistics"));
    auto* layout = makeChild<QVBoxLayout>(box);
    compact(layout, 8, 6, 8, 8, 4);

    heading(MEMBER(faultNameLabel), box, QString());
    w.faultNameLabel->setAlignment(Qt::AlignCenter);
    w.faultNameLabel->setWordWrap(true);
    // The name is empty at first, so the height of one text line is kept for it.
    w.faultNameLabel->setMinimumHeight(w.faultNameLabel->fontMetrics().lineSpacing());
    heading(MEMBER(label66), box, QStringLiteral("Description: "), Emphasis::Bold);
    label(MEMBER(faultDescriptionLabel), box, QString());
    w.faultDescriptionLabel->setWordWrap(true);
    w.faultDescriptionLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Fixed at three text lines and a small margin, so that descriptions of different lengths do
    // not move the rows below.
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
        caption->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        value->setWordWrap(true);
        auto line = std::make_unique<QHBoxLayout>();
        line->setSpacing(4);
        line->addWidget(caption, 0, Qt::AlignTop);
        line->addWidget(value, 1, Qt::AlignTop);
        // The parent layout takes ownership here, which is why the pointer is released only at
        // this call.
        layout->addLayout(line.release());
    }
    layout->addStretch(1);
    layout->addWidget(w.resetStatButton);

    // With a fixed width, a long name or date wraps inside the panel and cannot push the
    // indicators aside.
    box->setFixedWidth(234);
    box->setMinimumHeight(494);
    box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    return box;
}

void buildPage(FaultViewPage& w, const QPixmap& green) {
    QWidget* page = w.tabPage5;
    auto* grid = makeChild<QGridLayout>(page);
    compact(grid, 6, 4, 6, 4, 4);

    QGroupBox* global = buildGlobalFaultGroup(w, page, green);
    QGroupBox* channels = buildChannelFaultGrid(w, page, green);
    QGroupBox* statistics = buildStatisticsGroup(w, page);
    // This must come after the groups are filled: boldCaption resets the font of the children it
    // finds, and a label added later would inherit the bold caption font.
    for (QGroupBox* box : {global, channels, statistics}) boldCaption(box);

    heading(MEMBER(label46), page, QStringLiteral("Update Setting: "), Emphasis::Bold);
    // The order matters, because the handler treats index 0 as automatic and anything else as
    // manual. combo() leaves nothing selected (index -1), so a first choice of "Automatic" is
    // still a change and reaches the handler.
    combo(MEMBER(faultUpdateStatus), page, {QStringLiteral("Automatic"), QStringLiteral("Manual")});
    // Replaces the minimum of 6 characters set by combo(), so that "Automatic" with its 9 fits.
    w.faultUpdateStatus->setMinimumContentsLength(10);
    makeNamed(MEMBER(manualUpdateButton), page, QStringLiteral("Manual Update"));
    w.manualUpdateButton->setEnabled(false);
    makeNamed(MEMBER(clearAllStatsButton), page, QStringLiteral("Clear All Stats"));

    grid->addWidget(global, 0, 0);
    grid->addWidget(channels, 1, 0);
    grid->addLayout(row({w.label46, w.faultUpdateStatus, w.manualUpdateButton, w.clearAllStatsButton}), 2, 0);
    // Spans all three rows, beside the global faults, the channel grid and the update controls.
    grid->addWidget(statistics, 0, 1, 3, 1);
    grid->setRowStretch(1, 1);
    grid->setColumnStretch(0, 1);
}

}  // namespace

// Gives the details panel a record to show before any indicator has been clicked.
FaultViewPage::FaultViewPage() : curFaultIndex(catalogueIndexOf("porFault")) {}

void FaultViewPage::buildFaultView(const QPixmap& green) { buildPage(*this, green); }

// Connects each control once; a second call would make the handlers run twice per click. The
// window serves as context, so the connections end when it is destroyed.
void FaultViewPage::wireFaultView() {
    QWidget* context = &windowWidget();
    // One handler for the indicators, told which by its name.
    for (const FaultSource& source : FAULT_SOURCES) {
        // The handler keeps this view and not a copy of the text, so the names in FAULT_SOURCES
        // must outlive the connections.
        const std::string_view indicator = source.indicator;
        // A name with no matching box is passed over without a message and that source simply gets
        // no click handler, so object names and table entries must agree exactly.
        if (auto* box = context->findChild<PictureBox*>(
                QString::fromUtf8(indicator.data(), static_cast<qsizetype>(indicator.size()))))
            QObject::connect(box, &PictureBox::clicked, context, [this, indicator] { faultIndicatorClicked(indicator); });
    }
    QObject::connect(resetStatButton, &QPushButton::clicked, context, [this] { resetStatButton_Click(); });
    QObject::connect(clearAllStatsButton, &QPushButton::clicked, context, [this] { clearAllStatsButton_Click(); });
    // This signal also fires when code changes the selection, so the button and the board's
    // setting follow a choice that was not made by the user.
    QObject::connect(faultUpdateStatus, &QComboBox::currentIndexChanged, context,
                     [this] { faultUpdateStatus_SelectedIndexChanged(); });
    QObject::connect(manualUpdateButton, &QPushButton::clicked, context, [this] { manualUpdateButton_Click(); });
}

}  // namespace krv610h38configurator
