/*
 * Shows the register bytes of two chips as one table each and turns edits into register writes. A
 * typed hex byte (valueTyped) and an edited field (editField, then fieldEdited) meet in
 * writeValue, which sends through the hooks and queues a read of that chip. Reads go out one at a
 * time: awaitedChip names the chip being waited for, and its answer in showConfiguration, or the
 * timeout, lets the next one go. Each table's shown member holds the bytes on display, the base
 * for highlights, restored cells and exports. While the code itself changes cells, filling must be
 * set, or the change would be taken for typing.
 */
#include "ui/RegisterMapWindow.h"

#include <QAction>
#include <QApplication>
#include <QBrush>
#include <QClipboard>
#include <QColor>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/ConfigurationFile.h"
#include "model/RegisterLayout.h"
#include "model/RegisterMap.h"
#include "model/RegisterWords.h"
#include "model/SettingLocks.h"
#include "ui/DialogProvider.h"
#include "ui/FieldEditDialog.h"
#include "ui/SystemPath.h"

namespace krv610h38configurator {

namespace {

// This order is also the order of tables, of the tabs with their fixed captions, and of the reads.
// Zero can't be a chip here, since awaitedChip uses it for "none".
constexpr std::array<uint8_t, 2> CHIPS{0x02, 0x05};
const QColor HIGHLIGHT_COLOUR(255, 226, 120);

QString text(const std::string& value) { return QString::fromStdString(value); }

const QString EXPORT_FILTER = QStringLiteral("Text files (*.txt);;All files (*)");

// The registers' rows; the sense readings' rows follow them.
int rowCount() { return static_cast<int>(registerMapRows().size()); }
// Registers take rows 0 to rowCount() - 1 and the sense readings the rows right after them. Row
// -1, which Qt gives when no cell is current, is neither.
bool isSenseRow(int row) { return row >= rowCount() && row < rowCount() + SENSE_READING_ROW_COUNT; }
// The index isn't checked: a sense row or -1 must be ruled out before the call.
const MapRegister& mapRow(int row) { return registerMapRows()[static_cast<size_t>(row)]; }

QString nameText(std::string_view name) {
    return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

QString fieldsText(const MapRegister& row, uint8_t value) {
    QStringList lines;
    for (const std::string& line : registerWords(row, value)) lines << text(line);
    return lines.join(QLatin1Char('\n'));
}

// One line for each bit field, so a cell grows with its register's fields and the row heights have
// to be fitted after filling.
QString bitFieldsText(const MapRegister& row, uint8_t value) {
    QStringList lines;
    for (const BitField& field : row.fields) lines << text(bitFieldLine(field, value));
    return lines.join(QLatin1Char('\n'));
}

// The parent goes last in the constructor call, as in QTableWidget(rows, columns, parent), so T
// needs a constructor of that shape.
template <typename T, typename... Args>
T* makeChild(QWidget* parent, Args&&... args) {
    auto widget = std::make_unique<T>(std::forward<Args>(args)..., parent);
    return widget.release();   // owned by its parent from here on
}

}  // namespace

RegisterMapWindow::RegisterMapWindow(Hooks hooksIn, QWidget* parent) : QWidget(parent, Qt::Window), hooks(std::move(hooksIn)) {
    setObjectName(QStringLiteral("registerMapWindow"));
    setWindowTitle(QStringLiteral("Register Map"));
    // Closing only hides the window, so the tables, the shown values and the read queue are still
    // there when it is shown again.
    setAttribute(Qt::WA_DeleteOnClose, false);

    auto* layout = makeChild<QVBoxLayout>(this);
    auto* hint = makeChild<QLabel>(this, QStringLiteral(
        "Refreshed on every configuration answer; changed values are highlighted. "
        "Double-click a value in the Hex column and type a new one to write the register, or double-click "
        "its bit fields (F2, or Edit Field... in the context menu) to change one field."));
    hint->setWordWrap(true);
    readButton = makeChild<QPushButton>(this, QStringLiteral("Read Both Chips"));
    readButton->setObjectName(QStringLiteral("readButton"));
    // Made without a parent: addLayout takes the ownership, which is why the pointer is released
    // there.
    auto top = std::make_unique<QHBoxLayout>();
    top->addWidget(hint, 1);
    top->addWidget(readButton, 0, Qt::AlignTop);
    layout->addLayout(top.release());

    chipTabs = makeChild<QTabWidget>(this);
    chipTabs->setObjectName(QStringLiteral("chipTabs"));
    layout->addWidget(chipTabs, 1);

    // Labels are set by position but cells are filled through the column constants, so the two
    // orders must agree.
    const QStringList headers{QStringLiteral("Address"), QStringLiteral("Register"), QStringLiteral("Hex"),
                              QStringLiteral("Binary"), QStringLiteral("Access"), QStringLiteral("Reset"),
                              QStringLiteral("Fields"), QStringLiteral("Bit Fields")};
    for (size_t i = 0; i < CHIPS.size(); ++i) {
        // A reference into the tables member, not to a local: the lambdas connected below keep it
        // for as long as the window lives.
        ChipTable& chipTable = tables[i];
        chipTable.chip = CHIPS[i];
        auto* table = makeChild<QTableWidget>(chipTabs, rowCount() + SENSE_READING_ROW_COUNT, int{COLUMN_COUNT});
        // Gives "registerTable02" and "registerTable05": two hex digits, padded with a zero.
        table->setObjectName(QStringLiteral("registerTable%1").arg(CHIPS[i], 2, 16, QLatin1Char('0')));
        table->setHorizontalHeaderLabels(headers);
        table->verticalHeader()->hide();
        // F2 or plain typing opens the cell editor too, but only on cells flagged editable, which
        // are the Hex cells of writable registers. F2 on the field columns is handled in
        // eventFilter.
        table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                               QAbstractItemView::AnyKeyPressed);
        table->setSelectionMode(QAbstractItemView::ExtendedSelection);
        table->setWordWrap(true);
        table->setTextElideMode(Qt::ElideNone);
        // Tab moves on to the next control instead of through 200 cells.
        table->setTabKeyNavigation(false);
        table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        for (int row = 0; row < rowCount(); ++row) {
            const MapRegister& info = mapRow(row);
            const bool writable = info.access == RegisterAccess::ReadWrite;
            for (int column = 0; column < COLUMN_COUNT; ++column) {
                auto item = std::make_unique<QTableWidgetItem>();
                Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
                if (column == HEX_COLUMN && writable) flags |= Qt::ItemIsEditable;
                item->setFlags(flags);
                if (column != FIELDS_COLUMN && column != BIT_FIELDS_COLUMN && column != NAME_COLUMN)
                    item->setTextAlignment(Qt::AlignCenter);
                table->setItem(row, column, item.release());   // the table owns its items
            }
            table->item(row, ADDRESS_COLUMN)->setText(text(info.addressText));
            table->item(row, NAME_COLUMN)->setText(nameText(info.name));
            table->item(row, ACCESS_COLUMN)->setText(nameText(accessText(info.access)));
            table->item(row, RESET_COLUMN)->setText(text(hexByteText(info.resetValue)));
            table->item(row, HEX_COLUMN)->setToolTip(writable ? QStringLiteral("Type a value in hex to write this register")
                                                              : QStringLiteral("A status register: read only"));
        }
        // Not registers: the rows say which report they come from, and stay empty until it does.
        for (int row = rowCount(); row < table->rowCount(); ++row) {
            for (int column = 0; column < COLUMN_COUNT; ++column) {
                auto item = std::make_unique<QTableWidgetItem>();
                item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
                if (column != FIELDS_COLUMN && column != BIT_FIELDS_COLUMN && column != NAME_COLUMN)
                    item->setTextAlignment(Qt::AlignCenter);
                table->setItem(row, column, item.release());   // the table owns its items
            }
            table->item(row, ADDRESS_COLUMN)->setText(nameText(SENSE_READING_ADDRESS_TEXT));
            table->item(row, NAME_COLUMN)->setText(text(senseReadingName(row - rowCount())));
            table->item(row, ACCESS_COLUMN)->setText(nameText(accessText(RegisterAccess::ReadOnly)));
            table->item(row, RESET_COLUMN)->setText(QString::fromUtf8(SENSE_READING_RESET_TEXT.data(),
                                                                      static_cast<qsizetype>(SENSE_READING_RESET_TEXT.size())));
            table->item(row, HEX_COLUMN)->setToolTip(
                QStringLiteral("The last reading the bridge reported in report 0x3D; empty until sensing runs"));
        }
        // The style hint picks another fixed-width font where no family of that name exists, so
        // hex and binary digits stay in line from row to row.
        QFont mono(QStringLiteral("monospace"));
        mono.setStyleHint(QFont::Monospace);
        for (int row = 0; row < table->rowCount(); ++row) {
            for (int column : {HEX_COLUMN, BINARY_COLUMN, RESET_COLUMN}) table->item(row, column)->setFont(mono);
        }
        chipTable.table = table;
        // Connected only now, so the fixed texts and fonts set above never reach valueTyped. Later
        // changes made by the code are told from typed ones by the filling flag.
        connect(table, &QTableWidget::itemChanged, this,
                [this, &chipTable](QTableWidgetItem* item) { valueTyped(chipTable, item); });
        auto* copyAction = makeChild<QAction>(table, QStringLiteral("Copy"));
        copyAction->setShortcut(QKeySequence::Copy);
        // Limits the key to the table that has the focus; each of the two tables has a Copy action
        // of its own.
        copyAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        table->addAction(copyAction);
        connect(copyAction, &QAction::triggered, this, &RegisterMapWindow::copySelection);
        auto* editFieldAction = makeChild<QAction>(table, QStringLiteral("Edit Field..."));
        editFieldAction->setObjectName(QStringLiteral("editFieldAction"));
        table->addAction(editFieldAction);
        table->setContextMenuPolicy(Qt::ActionsContextMenu);
        // currentRow() is -1 when no cell is current; editField returns on that.
        connect(editFieldAction, &QAction::triggered, this,
                [this, &chipTable] { editField(chipTable.chip, chipTable.table->currentRow()); });
        connect(table, &QTableWidget::itemDoubleClicked, this, [this, &chipTable](QTableWidgetItem* item) {
            if (item->column() == FIELDS_COLUMN || item->column() == BIT_FIELDS_COLUMN)
                editField(chipTable.chip, item->row());
        });
        table->installEventFilter(this);
        chipTabs->addTab(table, i == 0 ? QStringLiteral("Device #1 (Addr: 0x02)") : QStringLiteral("Device #2 (Addr: 0x05)"));
        // The first fill marks nothing: there are no earlier values from the chip to compare with.
        // It must come before the columns are measured, as their widths depend on the texts.
        fill(chipTable, hooks.image ? hooks.image(chipTable.chip) : VardenRegisters{}, false);
        // Both tables get the same column widths, so neither cuts off what the other shows.
        table->resizeColumnsToContents();
        QHeaderView* header = table->horizontalHeader();
        header->setSectionResizeMode(FIELDS_COLUMN, QHeaderView::Stretch);
        header->setSectionResizeMode(BIT_FIELDS_COLUMN, QHeaderView::Stretch);
        // The two field columns stretch with the window and wrap their text, so a new width
        // changes the height the rows need.
        connect(header, &QHeaderView::sectionResized, this, [this] { fitRows(); });
    }
    // Takes the wider of the two for each column before the stretched ones: 40 and 46 pixels make
    // both 46.
    for (int column = 0; column < FIELDS_COLUMN; ++column) {
        const int width = std::max(tables[0].table->columnWidth(column), tables[1].table->columnWidth(column));
        for (ChipTable& chipTable : tables) chipTable.table->setColumnWidth(column, width);
    }
    // A table behind the other tab isn't laid out while hidden, so its rows are fitted again when
    // it comes to the front.
    connect(chipTabs, &QTabWidget::currentChanged, this, [this] { fitRows(); });

    pollPeriodBox = makeChild<QComboBox>(this);
    pollPeriodBox->setObjectName(QStringLiteral("pollPeriodBox"));
    // The index of an item picks its period from POLL_PERIODS_MS, so both lists must keep the same
    // order.
    pollPeriodBox->addItems({QStringLiteral("Re-read: off"), QStringLiteral("Re-read: every 1 s"),
                             QStringLiteral("Re-read: every 5 s")});
    pollPeriodBox->setToolTip(QStringLiteral("Read both chips again on this period"));
    auto* copyAllButton = makeChild<QPushButton>(this, QStringLiteral("Copy All"));
    copyAllButton->setObjectName(QStringLiteral("copyAllButton"));
    auto* exportButton = makeChild<QPushButton>(this, QStringLiteral("Export..."));
    exportButton->setObjectName(QStringLiteral("exportButton"));
    auto buttons = std::make_unique<QHBoxLayout>();
    buttons->addWidget(pollPeriodBox);
    buttons->addStretch(1);
    buttons->addWidget(copyAllButton);
    buttons->addWidget(exportButton);
    layout->addLayout(buttons.release());
    connect(copyAllButton, &QPushButton::clicked, this, &RegisterMapWindow::copyAll);
    connect(exportButton, &QPushButton::clicked, this, &RegisterMapWindow::exportMap);

    poll = makeChild<QTimer>(this);
    connect(poll, &QTimer::timeout, this, &RegisterMapWindow::readBothChips);
    connect(pollPeriodBox, &QComboBox::currentIndexChanged, this, [this](int index) {
        // An index of -1 or past the periods counts as off.
        const int period = index >= 0 && index < static_cast<int>(POLL_PERIODS_MS.size())
                               ? POLL_PERIODS_MS[static_cast<size_t>(index)]
                               : 0;
        // Off has to stop the timer: a QTimer started with 0 fires on every pass of the event
        // loop. Starting a running timer begins the new period afresh.
        if (period == 0) {
            poll->stop();
        } else {
            poll->start(period);
        }
    });

    // A plain QWidget, unlike a QDialog, has no handling of Escape of its own.
    auto* escape = makeChild<QShortcut>(this, QKeySequence(Qt::Key_Escape));
    connect(escape, &QShortcut::activated, this, &QWidget::close);
    auto* closeKey = makeChild<QShortcut>(this, QKeySequence(Qt::CTRL | Qt::Key_W));
    connect(closeKey, &QShortcut::activated, this, &QWidget::close);

    status = makeChild<QLabel>(this);
    status->setObjectName(QStringLiteral("statusLabel"));
    status->setWordWrap(true);
    layout->addWidget(status);

    readTimeout = makeChild<QTimer>(this);
    readTimeout->setSingleShot(true);
    // Gives up on a chip that didn't answer in time; otherwise awaitedChip would stay set and no
    // queued read would ever go out. The chip isn't asked again unless something queues it anew.
    connect(readTimeout, &QTimer::timeout, this, [this] {
        awaitedChip = 0;
        startNextRead();
    });
    connect(readButton, &QPushButton::clicked, this, &RegisterMapWindow::readBothChips);

    resize(980, 660);
}

int RegisterMapWindow::firstSenseRow() { return rowCount(); }

FieldEditDialog* RegisterMapWindow::fieldEditor() const {
    // One that was answered lingers until its deferred deletion.
    return fieldDialog && fieldDialog->isVisible() ? fieldDialog.data() : nullptr;
}

QTableWidget* RegisterMapWindow::tableFor(uint8_t chip) const {
    for (const ChipTable& chipTable : tables)
        if (chipTable.chip == chip) return chipTable.table;
    return nullptr;
}

// Null for an address that has no table; the callers ignore such a chip or return.
RegisterMapWindow::ChipTable* RegisterMapWindow::tableOf(uint8_t chip) {
    for (ChipTable& chipTable : tables)
        if (chipTable.chip == chip) return &chipTable;
    return nullptr;
}

// An answer is shown whether or not this window asked for it, but only one from the awaited chip
// stops the timeout and releases the next read.
void RegisterMapWindow::showConfiguration(uint8_t chip, const VardenRegisters& registers) {
    if (ChipTable* chipTable = tableOf(chip)) fill(*chipTable, registers, true);
    if (chip == awaitedChip) {
        awaitedChip = 0;
        readTimeout->stop();
        startNextRead();
    }
}

// Shows an image without counting it as an answer: a read under way goes on waiting.
void RegisterMapWindow::showImage(uint8_t chip, const VardenRegisters& registers) {
    if (ChipTable* chipTable = tableOf(chip)) fill(*chipTable, registers, true);
}

// Rewrites all register rows from the image, collecting on the way those whose byte differs from
// the one shown before. The sense rows are left to showSenseReadings.
void RegisterMapWindow::fill(ChipTable& chipTable, const VardenRegisters& registers, bool highlightChanges) {
    // Without this, setting a Hex cell would run valueTyped, which would write the refreshed byte
    // back to the chip.
    filling = true;
    std::vector<int> changedRows;
    QTableWidget* table = chipTable.table;
    for (int row = 0; row < rowCount(); ++row) {
        const MapRegister& info = mapRow(row);
        // info.field is a pointer to a member of VardenRegisters, so the same row reads its byte
        // from the new image and from the one on display.
        const uint8_t value = registers.*info.field;
        if (value != chipTable.shown.*info.field) changedRows.push_back(row);
        table->item(row, HEX_COLUMN)->setText(text(hexByteText(value)));
        table->item(row, BINARY_COLUMN)->setText(text(binaryByteText(value)));
        table->item(row, FIELDS_COLUMN)->setText(fieldsText(info, value));
        table->item(row, BIT_FIELDS_COLUMN)->setText(bitFieldsText(info, value));
    }
    if (highlightChanges) {
        // Control registers and status bytes keep their marks apart: a fault
        // that comes and goes with every poll must not wipe the mark of a write.
        for (const bool control : {true, false}) {
            // Rows with an address form one group, those without the other. If a write marked a
            // control register and the next answer changes only a status byte, the control group
            // has no changed row and is skipped: its mark stays, while the status marks are
            // cleared and set anew.
            const auto inGroup = [control](int row) { return mapRow(row).address.has_value() == control; };
            if (std::none_of(changedRows.begin(), changedRows.end(), inGroup)) continue;
            for (int row = 0; row < rowCount(); ++row)
                if (inGroup(row)) setRowHighlight(chipTable, row, false);
            for (int row : changedRows)
                if (inGroup(row)) setRowHighlight(chipTable, row, true);
        }
    }
    // Replaced only after the comparison above, or no row would ever count as changed. From here
    // on a refused edit is restored from these bytes, the field editor opens on them, and copies
    // and exports print them.
    chipTable.shown = registers;
    filling = false;
    table->resizeRowsToContents();
}

// Call it only while filling is set: a new background or role value on the Hex cell raises
// itemChanged just as a new text does.
void RegisterMapWindow::setRowHighlight(ChipTable& chipTable, int row, bool on) {
    for (int column : {HEX_COLUMN, BINARY_COLUMN, FIELDS_COLUMN, BIT_FIELDS_COLUMN}) {
        QTableWidgetItem* item = chipTable.table->item(row, column);
        item->setBackground(on ? QBrush(HIGHLIGHT_COLOUR) : QBrush());
        // The role repeats the mark as data, so it can be read from an item without comparing
        // colours. An invalid QVariant takes it away again.
        item->setData(HIGHLIGHT_ROLE, on ? QVariant(true) : QVariant());
    }
}

void RegisterMapWindow::fitRows() {
    for (ChipTable& chipTable : tables) chipTable.table->resizeRowsToContents();
}

// Runs for every changed cell of the table and leaves early unless a user has edited the Hex cell
// of a register. The typed text is only a request: the cell itself changes when the chip's answer
// is filled in.
void RegisterMapWindow::valueTyped(ChipTable& chipTable, QTableWidgetItem* item) {
    if (filling || item == nullptr || item->column() != HEX_COLUMN) return;
    const int row = item->row();
    if (row < 0 || row >= rowCount()) return;
    const MapRegister& info = mapRow(row);
    // Must be read before the cell is restored below, which overwrites it.
    const QString typed = item->text();

    // Until the chip answers, the cell shows what the image holds.
    const uint8_t shownValue = chipTable.shown.*info.field;
    // With 0x03 shown and 0F typed, the cell goes back to 0x03 at once, writeValue sends 0x0F, and
    // the read that follows puts 0x0F in the cell with a highlight. A refused or unreadable entry
    // thus leaves nothing false behind. The flag keeps this setText from calling the method again.
    filling = true;
    item->setText(text(hexByteText(shownValue)));
    filling = false;

    // Tested before the text is parsed, so that a status row is refused as read only and not for
    // what was typed.
    if (!info.address || info.access != RegisterAccess::ReadWrite) {
        refuseReadOnly(chipTable, row);
        return;
    }
    const std::optional<uint8_t> value = parseHexByte(typed.toStdString());
    if (!value) {
        say(QStringLiteral("Not written: \"%1\" is not a register value. Type one byte in hex, e.g. 0F or 0x0F.")
                .arg(typed),
            true);
        return;
    }
    writeValue(chipTable, row, *value);
}

// Sense rows have no MapRegister, so they must be answered before mapRow is called. The arg() form
// with several texts replaces all markers in one pass, so a percent sign within a name isn't taken
// for a marker.
QString RegisterMapWindow::placeOf(const ChipTable& chipTable, int row) const {
    if (isSenseRow(row))
        return QStringLiteral("%1 of chip %2").arg(text(senseReadingName(row - rowCount())),
                                                   text(hexByteText(chipTable.chip)));
    const MapRegister& info = mapRow(row);
    return QStringLiteral("%1 (%2) of chip %3")
        .arg(nameText(info.name), text(info.addressText), text(hexByteText(chipTable.chip)));
}

void RegisterMapWindow::refuseReadOnly(const ChipTable& chipTable, int row) {
    if (isSenseRow(row)) {
        say(QStringLiteral("Not written: %1 is a reading the bridge reports in report 0x3D, not a register.")
                .arg(placeOf(chipTable, row)),
            true);
        return;
    }
    say(QStringLiteral("Not written to %1: a status register is read only; the chip sets it.")
            .arg(placeOf(chipTable, row)),
        true);
}

// The common end of both ways to edit. It changes no cell: it sends the byte, reports what came of
// it in the status line and leaves the display to the read it queues.
void RegisterMapWindow::writeValue(ChipTable& chipTable, int row, uint8_t value) {
    const MapRegister& info = mapRow(row);
    const QString where = placeOf(chipTable, row);
    // Repeated here for whichever caller comes in, because the address is dereferenced just below
    // and a status row has none.
    if (!info.address || info.access != RegisterAccess::ReadWrite) {
        refuseReadOnly(chipTable, row);
        return;
    }
    const uint8_t address = *info.address;

    // The board judges the channel lock on the chip's image, as the settings page sees it.
    const WriteOutcome outcome = hooks.writeRegister ? hooks.writeRegister(chipTable.chip, address, value) : WriteOutcome{};
    // A refusal comes with its own reason and is reported first; only without one does "not sent"
    // mean that the bridge is missing.
    if (outcome.refusal) {
        say(QStringLiteral("Not written to %1. %2").arg(where, text(*outcome.refusal)), true);
        return;
    }
    if (!outcome.sent) {
        say(QStringLiteral("Not written to %1: the bridge is not connected.").arg(where), true);
        return;
    }
    say(QStringLiteral("Wrote %1 to %2; reading it back.").arg(text(hexByteText(value)), where), false);
    // Queued after the write has been sent, so the answer shows what the chip really holds,
    // including bits it didn't take over.
    queueRead(chipTable.chip);
}

void RegisterMapWindow::editField(uint8_t chip, int row) {
    ChipTable* chipTable = tableOf(chip);
    // The bound is the table's row count, not rowCount(): a sense row should get its refusal
    // message instead of silence.
    if (chipTable == nullptr || row < 0 || row >= chipTable->table->rowCount()) return;
    // isSenseRow has to come first, since mapRow would index past the registers for such a row.
    if (isSenseRow(row) || !mapRow(row).address || mapRow(row).access != RegisterAccess::ReadWrite) {
        refuseReadOnly(*chipTable, row);
        return;
    }
    const MapRegister& info = mapRow(row);
    const QString where = placeOf(*chipTable, row);
    // Only fields that may be written are offered; a writable register can still contain read-only
    // ones.
    std::vector<BitField> writable;
    for (const BitField& field : info.fields)
        if (field.access == RegisterAccess::ReadWrite) writable.push_back(field);
    if (writable.empty()) {
        say(QStringLiteral("Not written to %1: none of its fields may be written.").arg(where), true);
        return;
    }

    // One editor at a time: the one already open is cancelled (and goes with its finished signal).
    if (fieldDialog) fieldDialog->reject();
    auto dialog = std::make_unique<FieldEditDialog>(where, writable, chipTable->shown.*info.field, this);
    fieldDialog = dialog.release();   // owned by the map until it is done
    FieldEditDialog* opened = fieldDialog.data();
    // Chip and row are captured by value and looked up again in fieldEdited. Without a chosen
    // field nothing is written.
    connect(opened, &QDialog::accepted, this, [this, opened, chip, row] {
        if (const BitField* field = opened->chosenField()) fieldEdited(chip, row, *field, opened->fieldValue());
    });
    // Deferred, because the dialog is still sending its signals at that moment and the accepted
    // handler reads the field and value from it. A cancelled editor goes the same way.
    connect(opened, &QDialog::finished, opened, &QObject::deleteLater);
    // Not exec(): nothing waits for the answer, and the map keeps following the board meanwhile.
    opened->open();
}

void RegisterMapWindow::fieldEdited(uint8_t chip, int row, const BitField& field, unsigned value) {
    ChipTable* chipTable = tableOf(chip);
    if (chipTable == nullptr || row < 0 || row >= rowCount()) return;
    const MapRegister& info = mapRow(row);
    // The byte the chip holds now, not the one shown when the editor opened:
    // only the edited field may change.
    const VardenRegisters image = hooks.image ? hooks.image(chip) : chipTable->shown;
    // If the editor opened on 0x12 and the image has become 0x32 since, setting the low four bits
    // to 5 gives 0x35. Starting from the old byte would give 0x15 and undo the other change.
    const std::optional<uint8_t> edited = withFieldValue(field, image.*info.field, value);
    // No byte comes back for a value too large for the field; it is refused, not cut to size.
    if (!edited) {
        say(QStringLiteral("Not written to %1: %2 does not fit in %3.")
                .arg(placeOf(*chipTable, row), QString::number(value), text(bitRangeText(field))),
            true);
        return;
    }
    writeValue(*chipTable, row, *edited);
}

// Fills the rows after the registers and keeps the readings, which selectionText needs later for
// copying. These rows are never highlighted, and shown isn't touched.
void RegisterMapWindow::showSenseReadings(uint8_t chip, const ChipSenseReadings& readings) {
    ChipTable* chipTable = tableOf(chip);
    if (chipTable == nullptr) return;
    chipTable->readings = readings;
    QTableWidget* table = chipTable->table;
    filling = true;
    for (int i = 0; i < SENSE_READING_ROW_COUNT; ++i) {
        const int row = rowCount() + i;
        const uint8_t raw = senseReadingRaw(i, readings);
        table->item(row, HEX_COLUMN)->setText(text(hexByteText(raw)));
        table->item(row, BINARY_COLUMN)->setText(text(binaryByteText(raw)));
        table->item(row, FIELDS_COLUMN)->setText(text(senseReadingWords(i, readings)));
        table->item(row, BIT_FIELDS_COLUMN)->setText(text(senseReadingBitsText(i, readings)));
    }
    filling = false;
}

// The field cells aren't editable, so the table's own F2 would do nothing there; here it opens the
// field editor and the key is used up. On other cells the loop ends and the key goes on to the
// table, which edits a Hex cell in place.
bool RegisterMapWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F2) {
        for (ChipTable& chipTable : tables) {
            if (watched != chipTable.table) continue;
            const QTableWidgetItem* current = chipTable.table->currentItem();
            if (current == nullptr || (current->column() != FIELDS_COLUMN && current->column() != BIT_FIELDS_COLUMN))
                break;
            editField(chipTable.chip, current->row());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// With nothing under way, chip 0x02 is requested at once and 0x05 waits in the queue until the
// first one has answered or timed out.
void RegisterMapWindow::readBothChips() {
    for (uint8_t chip : CHIPS) queueRead(chip);
}

void RegisterMapWindow::queueRead(uint8_t chip) {
    // A chip waits in the queue at most once, so polling faster than the chips answer can't make
    // it grow. The awaited chip has already left the queue, so a write during its read queues
    // another one, sent after the write.
    if (std::find(pendingReads.begin(), pendingReads.end(), chip) == pendingReads.end()) pendingReads.push_back(chip);
    startNextRead();
}

// Does nothing while an answer is awaited, so it may be called after every change to the queue. A
// chip whose request can't be sent is dropped and the next one tried, so without a connection the
// queue empties at once instead of waiting for timeouts.
void RegisterMapWindow::startNextRead() {
    while (awaitedChip == 0 && !pendingReads.empty()) {
        const uint8_t chip = pendingReads.front();
        pendingReads.pop_front();
        if (hooks.requestConfigRead && hooks.requestConfigRead(chip)) {
            // Set only when the hook has returned: the answer must arrive later, not from within
            // the call, or it wouldn't be matched to this read.
            awaitedChip = chip;
            readTimeout->start(READ_TIMEOUT_MS);
        }
    }
}

// Prints the bytes on display for both chips, without asking for a new read. The sense readings
// aren't part of it.
QString RegisterMapWindow::mapText() const {
    std::vector<ChipRegisters> chips;
    for (const ChipTable& chipTable : tables) chips.push_back({chipTable.chip, chipTable.shown});
    return text(registerMapText(chips));
}

QString RegisterMapWindow::selectionText() const {
    const auto* table = qobject_cast<const QTableWidget*>(chipTabs->currentWidget());
    if (table == nullptr) return {};
    const ChipTable* chipTable = nullptr;
    for (const ChipTable& candidate : tables)
        if (candidate.table == table) chipTable = &candidate;
    if (chipTable == nullptr) return {};
    // Whole registers: a field line without its register would mean nothing.
    QString selected;
    for (int row = 0; row < rowCount(); ++row) {
        bool any = false;
        // One selected cell is enough to take its whole register; the scan stops at the first.
        for (int column = 0; column < COLUMN_COUNT && !any; ++column) any = table->item(row, column)->isSelected();
        if (any) selected += text(mapRegisterText(mapRow(row), chipTable->shown.*mapRow(row).field));
    }
    // Until readings have arrived the sense rows are empty, and selecting them adds nothing.
    for (int i = 0; i < SENSE_READING_ROW_COUNT && chipTable->readings; ++i) {
        bool any = false;
        for (int column = 0; column < COLUMN_COUNT && !any; ++column)
            any = table->item(rowCount() + i, column)->isSelected();
        if (any) selected += text(senseReadingText(i, *chipTable->readings));
    }
    return selected;
}

void RegisterMapWindow::copySelection() {
    const QString selected = selectionText();
    // With nothing selected the clipboard keeps what it held.
    if (!selected.isEmpty()) QApplication::clipboard()->setText(selected);
}

void RegisterMapWindow::copyAll() { QApplication::clipboard()->setText(mapText()); }

void RegisterMapWindow::exportMap() {
    if (!hooks.dialogs) return;
    const QString name = hooks.dialogs->askSaveFileName(this, EXPORT_FILTER);
    // An empty name means the dialog was cancelled, so no message is shown.
    if (name.isEmpty()) return;
    // Kept in a variable because the string_view passed on only points into these bytes.
    const QByteArray bytes = mapText().toUtf8();
    // The call returns the error text, or nothing on success, so this branch is the failure.
    if (const std::optional<std::string> error = saveConfigurationFile(
            systemPath(name), std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())))) {
        hooks.dialogs->showMessage(this,
                                   QStringLiteral("Could not export the register map to %1: %2")
                                       .arg(name, text(*error)),
                                   QStringLiteral("Export Failed"), DialogProvider::Icon::Error);
        return;
    }
    say(QStringLiteral("Exported the register map to %1.").arg(name), false);
}

void RegisterMapWindow::say(const QString& message, bool refusal) {
    status->setText(message);
    // An empty style sheet takes away the red that an earlier refusal may have left.
    status->setStyleSheet(refusal ? QStringLiteral("color: #a00000;") : QString());
}

}  // namespace krv610h38configurator
