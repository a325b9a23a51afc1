/*
 * Builds the traffic window and keeps its table in step with the link's trace. A timer calls
 * readNewEntries, which takes the entries after shownSequence from the ring and appends them to
 * the model. The filter fields act on the model through applyFilters, and findNext moves the
 * selection over the rows that are left. showEvent starts the timer and hideEvent stops it, and
 * both report to the watch hook. Any hook may be empty, so each is tested before use.
 */
#include "ui/TrafficWindow.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/ConfigurationFile.h"
#include "link/CommandSet.h"
#include "link/LinkTrace.h"
#include "link/TrafficTable.h"
#include "model/RegisterWords.h"
#include "ui/DialogProvider.h"
#include "ui/SystemPath.h"
#include "ui/TrafficTableModel.h"

namespace krv610h38configurator {

// save offers both texts in one dialog and compares the chosen one with CSV_FILTER to pick the
// format, so the dialog has to hand the text back unchanged.
const QString TrafficWindow::TRACE_FILTER = QStringLiteral("Trace files (*.txt)");
const QString TrafficWindow::CSV_FILTER = QStringLiteral("CSV files (*.csv)");

namespace {

// Report ids and chip addresses are uint8_t, 0 to 255, so -1 cannot be mistaken for one of them.
constexpr int ALL = -1;   // the data of each filter's "All" item

// Passes the parent as the last constructor argument, where Qt's widgets, layouts and shortcuts
// take it. The result must not be deleted by the caller, and a null parent would leave it without
// an owner.
template <typename T, typename... Args>
T* makeChild(QWidget* parent, Args&&... args) {
    auto widget = std::make_unique<T>(std::forward<Args>(args)..., parent);
    return widget.release();   // owned by its parent from here on
}

// A string_view need not end in a null character, so the length goes along with the pointer.
QString latin1(std::string_view text) { return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())); }

// "0x3E", as the Report and Chip columns show it.
QString hexText(uint8_t value) { return QString::fromStdString(hexByteText(value)); }

// "All" goes in first, which makes it item 0 and the initial choice. applyFilters relies on that
// position for the command list.
QComboBox* filterBox(QWidget* parent, const QString& name) {
    auto* box = makeChild<QComboBox>(parent);
    box->setObjectName(name);
    box->addItem(QStringLiteral("All"), ALL);
    return box;
}

}  // namespace

// Qt::Window makes this a window of its own even though it has a parent, which still owns it. The
// signals are connected only after every control and the model exist, because the slots use them
// without null checks.
TrafficWindow::TrafficWindow(Hooks hooksIn, QWidget* parent) : QWidget(parent, Qt::Window), hooks(std::move(hooksIn)) {
    setObjectName(QStringLiteral("trafficWindow"));
    setWindowTitle(QStringLiteral("Bridge Traffic"));
    // Closing only hides the window, so its rows, filters and shownSequence are still there when
    // it is shown again.
    setAttribute(Qt::WA_DeleteOnClose, false);

    auto* layout = makeChild<QVBoxLayout>(this);
    auto* hint = makeChild<QLabel>(this, QStringLiteral(
        "Every report written to the bridge (OUT) and every answer read (IN). Delta is an answer's time since "
        "the request it answers; polls that found an answer not yet ready are counted in its meaning."));
    hint->setWordWrap(true);
    layout->addWidget(hint);

    directionBox = filterBox(this, QStringLiteral("directionFilter"));
    directionBox->addItem(QStringLiteral("OUT"), static_cast<int>(LinkTraceEntry::Direction::Out));
    directionBox->addItem(QStringLiteral("IN"), static_cast<int>(LinkTraceEntry::Direction::In));
    reportBox = filterBox(this, QStringLiteral("reportFilter"));
    // The id is stored as an int, the same type as ALL, and applyFilters reads it back with
    // toInt().
    for (const uint8_t report : {HSS_FEATURE_ID, HSS_CONFIG_ID, HSS_SENSE_ID, HSS_FAULT_ID, HSS_RAWREAD_ID})
        reportBox->addItem(hexText(report), int{report});
    chipBox = filterBox(this, QStringLiteral("chipFilter"));
    for (const uint8_t chip : {UNIT_1_ADDR, UNIT_2_ADDR}) chipBox->addItem(hexText(chip), int{chip});
    commandBox = filterBox(this, QStringLiteral("commandFilter"));
    // These items carry no data: applyFilters matches by their text. The loop takes every code
    // between the two constants, so a command numbered outside that range would not be offered.
    // The names of the answers follow in the same list.
    for (uint8_t opCode = HSS_CMD_SET_ENABLE; opCode <= HSS_CMD_ENTER_DFU; ++opCode)
        commandBox->addItem(latin1(commands::commandName(opCode)));
    for (const uint8_t report : {HSS_CONFIG_ID, HSS_SENSE_ID, HSS_FAULT_ID, HSS_RAWREAD_ID})
        commandBox->addItem(latin1(responses::answerName(report)));
    search = makeChild<QLineEdit>(this);
    search->setObjectName(QStringLiteral("searchBox"));
    search->setPlaceholderText(QStringLiteral("Search (Ctrl+F; Enter or F3: next)"));
    search->setClearButtonEnabled(true);

    // The row of filters has no parent yet, so the unique_ptr owns it until addLayout takes it
    // over.
    auto filters = std::make_unique<QHBoxLayout>();
    const auto addLabelled = [&](const QString& caption, QWidget* field) {
        auto* label = makeChild<QLabel>(this, caption);
        // The letter after "&" in a caption becomes an Alt shortcut that moves the focus to the
        // buddy. The letters D, R, H and O must stay distinct; the search field has none and is
        // reached with Ctrl+F.
        label->setBuddy(field);
        filters->addWidget(label);
        filters->addWidget(field);
    };
    addLabelled(QStringLiteral("&Direction:"), directionBox);
    addLabelled(QStringLiteral("&Report:"), reportBox);
    addLabelled(QStringLiteral("C&hip:"), chipBox);
    addLabelled(QStringLiteral("C&ommand:"), commandBox);
    addLabelled(QStringLiteral("Search:"), search);
    filters->setStretchFactor(search, 1);
    layout->addLayout(filters.release());

    // Sized like the ring, so the table has room for everything the ring can hold.
    model = std::make_unique<TrafficTableModel>(
                hooks.trace ? hooks.trace->capacity() : LinkTrace::DEFAULT_CAPACITY, this)
                .release();   // owned by the window
    view = makeChild<QTableView>(this);
    view->setObjectName(QStringLiteral("trafficTable"));
    view->setModel(model);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setWordWrap(false);
    view->setTextElideMode(Qt::ElideRight);
    view->setAlternatingRowColors(true);
    // Tab moves on to the next control instead of through thousands of cells.
    view->setTabKeyNavigation(false);
    view->verticalHeader()->hide();
    // Rows of one height: the view never measures thousands of them.
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 6);
    QHeaderView* header = view->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(true);
    // Measures a sample text in the table's own font and adds 16 pixels: a sample 70 pixels wide
    // gives a column of 86. The widths thus follow the font in use.
    const auto width = [&](const char* sample) { return view->fontMetrics().horizontalAdvance(QLatin1String(sample)) + 16; };
    view->setColumnWidth(static_cast<int>(TrafficColumn::Time), width("0000000.000"));
    view->setColumnWidth(static_cast<int>(TrafficColumn::Delta), width("Delta (ms)"));
    view->setColumnWidth(static_cast<int>(TrafficColumn::Direction), width("Direction"));
    view->setColumnWidth(static_cast<int>(TrafficColumn::Report), width("Report"));
    view->setColumnWidth(static_cast<int>(TrafficColumn::Chip), width("Chip"));
    view->setColumnWidth(static_cast<int>(TrafficColumn::Command), width("HSS_CMD_WRITE_REGISTER"));
    // Wide enough for most meanings; the longer ones (a sense answer) show whole in their tooltip.
    view->setColumnWidth(static_cast<int>(TrafficColumn::Meaning), view->fontMetrics().averageCharWidth() * 60);
    layout->addWidget(view, 1);

    pauseBtn = makeChild<QPushButton>(this, QStringLiteral("Pause"));
    pauseBtn->setObjectName(QStringLiteral("pauseButton"));
    pauseBtn->setCheckable(true);
    clearBtn = makeChild<QPushButton>(this, QStringLiteral("Clear"));
    clearBtn->setObjectName(QStringLiteral("clearButton"));
    saveBtn = makeChild<QPushButton>(this, QStringLiteral("Save..."));
    saveBtn->setObjectName(QStringLiteral("saveButton"));
    saveBtn->setToolTip(QStringLiteral("Save the rows shown as trace lines or as CSV"));
    status = makeChild<QLabel>(this);
    status->setObjectName(QStringLiteral("statusLabel"));
    auto buttons = std::make_unique<QHBoxLayout>();
    buttons->addWidget(pauseBtn);
    buttons->addWidget(clearBtn);
    buttons->addWidget(saveBtn);
    buttons->addWidget(status, 1);
    layout->addLayout(buttons.release());

    connect(pauseBtn, &QPushButton::toggled, this, &TrafficWindow::setPaused);
    connect(clearBtn, &QPushButton::clicked, this, &TrafficWindow::clear);
    connect(saveBtn, &QPushButton::clicked, this, &TrafficWindow::save);
    // Connected after the lists are filled: adding the first item to an empty combo box changes
    // its current index, which would have run applyFilters before the model and the table existed.
    for (QComboBox* box : {directionBox, reportBox, chipBox, commandBox})
        connect(box, &QComboBox::currentIndexChanged, this, &TrafficWindow::applyFilters);
    connect(search, &QLineEdit::textChanged, this, &TrafficWindow::applyFilters);
    // The lambda is needed because a pointer to findNext does not carry its default argument, and
    // returnPressed has no value to pass for it.
    connect(search, &QLineEdit::returnPressed, this, [this] { findNext(); });

    auto* find = makeChild<QShortcut>(this, QKeySequence(QKeySequence::Find));
    connect(find, &QShortcut::activated, this, &TrafficWindow::focusSearch);
    auto* next = makeChild<QShortcut>(this, QKeySequence(Qt::Key_F3));
    connect(next, &QShortcut::activated, this, [this] { findNext(); });
    auto* previous = makeChild<QShortcut>(this, QKeySequence(Qt::SHIFT | Qt::Key_F3));
    connect(previous, &QShortcut::activated, this, [this] { findNext(true); });
    auto* escape = makeChild<QShortcut>(this, QKeySequence(Qt::Key_Escape));
    connect(escape, &QShortcut::activated, this, &QWidget::close);
    auto* closeKey = makeChild<QShortcut>(this, QKeySequence(Qt::CTRL | Qt::Key_W));
    connect(closeKey, &QShortcut::activated, this, &QWidget::close);

    readTimer = makeChild<QTimer>(this);
    // Only the period is set here; showEvent starts the timer.
    readTimer->setInterval(READ_PERIOD_MS);
    connect(readTimer, &QTimer::timeout, this, &TrafficWindow::readNewEntries);

    resize(1200, 520);
    showStatus();
}

// Destroyed with the main window, whose link is gone by then: nothing to detach.
TrafficWindow::~TrafficWindow() = default;

// Called by the timer, by showEvent and when a pause ends. It asks only for entries after
// shownSequence, so repeated calls add nothing twice.
void TrafficWindow::readNewEntries() {
    // While paused the ring goes on recording; the status counts what waits.
    if (paused || !hooks.trace) {
        showStatus();
        return;
    }
    std::vector<LinkTraceEntry> entries = hooks.trace->snapshotSince(shownSequence);
    if (entries.empty()) return;
    // Has to be taken before the entries are moved into the model.
    shownSequence = entries.back().sequence;
    // Follow the newest rows only when the view was showing the end already.
    const QScrollBar* bar = view->verticalScrollBar();
    // Measured before the append, since new rows raise the maximum and a view at the end would
    // then look scrolled up. A reader who has scrolled back keeps the place.
    const bool atEnd = bar->value() >= bar->maximum();
    model->append(std::move(entries));
    if (atEnd) view->scrollToBottom();
    showStatus();
}

// Serves both the button's toggled signal and direct calls, keeping the flag, the button and its
// text in agreement.
void TrafficWindow::setPaused(bool pause) {
    paused = pause;
    // setChecked emits toggled, which calls this method again. By then paused is set and the
    // button agrees, so the nested call goes no deeper.
    if (pauseBtn->isChecked() != pause) pauseBtn->setChecked(pause);
    pauseBtn->setText(pause ? QStringLiteral("Resume") : QStringLiteral("Pause"));
    // A resume shows what the ring still holds of the traffic meanwhile.
    if (!pause) readNewEntries();
    showStatus();
}

void TrafficWindow::clear() {
    if (hooks.trace) {
        hooks.trace->clear();
        // Moves the read position past everything cleared, so the next read starts with new
        // traffic and nothing from before counts as held back.
        shownSequence = hooks.trace->lastSequence();
    }
    model->clear();
    showStatus();
}

// Writes the model's rows rather than the ring: entries hidden by the filter or held back by a
// pause are left out. A cancelled dialog gives an empty path and ends it here.
void TrafficWindow::save() {
    if (!hooks.dialogs) return;
    const DialogProvider::SaveChoice choice =
        hooks.dialogs->askSaveFile(this, TRACE_FILTER + QStringLiteral(";;") + CSV_FILTER);
    if (choice.path.isEmpty()) return;
    const bool csv = choice.filter == CSV_FILTER;
    std::string text;
    if (csv) {
        text = trafficCsvHeader() + '\n';
    } else if (hooks.trace) {
        for (const std::string& line : LinkTrace::headerLines(hooks.trace->header())) text += line + '\n';
    }
    for (int row = 0; row < model->rowCount(); ++row) {
        const LinkTraceEntry& entry = model->entryAt(row);
        text += csv ? trafficCsvRow(entry) : LinkTrace::formatFileLine(entry);
        text += '\n';
    }
    // A returned text means failure and is shown to the user; no value means the file was written.
    if (const std::optional<std::string> error = saveConfigurationFile(systemPath(choice.path), text)) {
        hooks.dialogs->showMessage(this,
                                   QStringLiteral("Could not save the traffic to %1: %2")
                                       .arg(choice.path, QString::fromStdString(*error)),
                                   QStringLiteral("Save Failed"), DialogProvider::Icon::Error);
    }
}

// Wraps around by modulo. With 5 rows, forward from row 4 gives (4 + 1) % 5 = 0, and backward from
// row 0 gives (0 + 4) % 5 = 4. Adding count - 1 instead of subtracting 1 keeps the value from
// going negative. With no current row it starts at the first row, or at the last when going
// backward.
void TrafficWindow::findNext(bool backward) {
    const int count = model->rowCount();
    if (count == 0) return;
    const QModelIndex current = view->currentIndex();
    int row = 0;
    if (current.isValid()) {
        row = (current.row() + (backward ? count - 1 : 1)) % count;
    } else if (backward) {
        row = count - 1;
    }
    selectRow(row);
}

// Builds a new filter from all the fields each time one of them changes. A field left at "All"
// leaves its part of the filter unset.
void TrafficWindow::applyFilters() {
    TrafficFilter filter;
    if (const int direction = directionBox->currentData().toInt(); direction != ALL)
        filter.direction = static_cast<LinkTraceEntry::Direction>(direction);
    if (const int report = reportBox->currentData().toInt(); report != ALL) filter.reportId = static_cast<uint8_t>(report);
    if (const int chip = chipBox->currentData().toInt(); chip != ALL) filter.chip = static_cast<uint8_t>(chip);
    // Item 0 is "All"; the other items are matched by the name shown, so the list and the table
    // have to use the same names.
    if (commandBox->currentIndex() > 0) filter.command = commandBox->currentText().toStdString();
    filter.search = search->text().toStdString();
    model->setFilter(std::move(filter));
    // A search goes to its first match; otherwise the newest rows are the ones to see.
    if (!search->text().isEmpty() && model->rowCount() > 0) {
        selectRow(0);
    } else {
        view->scrollToBottom();
    }
    showStatus();
}

void TrafficWindow::focusSearch() {
    search->setFocus(Qt::ShortcutFocusReason);
    search->selectAll();
}

// Column 0 stands for the whole row, because the table selects by rows.
void TrafficWindow::selectRow(int row) {
    const QModelIndex index = model->index(row, 0);
    view->setCurrentIndex(index);
    view->scrollTo(index);
}

void TrafficWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Showing a window restored from minimised arrives here too; watching is still true then, so
    // the hook is not called a second time.
    if (!watching && hooks.watch) hooks.watch(true);
    watching = true;
    // Reads at once, so the rows are up to date without waiting for the first timer period.
    readNewEntries();
    readTimer->start();
}

void TrafficWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A minimised window is still open: it keeps recording and reading.
    if (isMinimized()) return;
    readTimer->stop();
    if (watching && hooks.watch) hooks.watch(false);
    watching = false;
}

void TrafficWindow::showStatus() {
    const int shown = model->rowCount();
    const auto held = static_cast<qsizetype>(model->heldCount());
    // The noun follows the number just before it: "1 line", but "1 of 12 lines" with a filter,
    // where the held count decides.
    const QString noun = (model->filter().keepsEverything() ? shown : held) == 1 ? QStringLiteral("line")
                                                                               : QStringLiteral("lines");
    QString text = model->filter().keepsEverything() ? QStringLiteral("%1 %2").arg(shown).arg(noun)
                                                     : QStringLiteral("%1 of %2 %3").arg(shown).arg(held).arg(noun);
    if (paused) {
        // Counts what the ring holds beyond the last entry read. The timer goes on during a pause,
        // so this number keeps up with the traffic.
        const size_t waiting = hooks.trace ? hooks.trace->countSince(shownSequence) : 0;
        text += QStringLiteral(", paused, %1 held back").arg(waiting);
    }
    status->setText(text);
}

}  // namespace krv610h38configurator
