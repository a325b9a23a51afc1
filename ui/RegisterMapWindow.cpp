#include "ui/RegisterMapWindow.h"

#include <QBrush>
#include <QColor>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>
#include <optional>
#include <string>

#include "model/RegisterMap.h"
#include "model/RegisterWords.h"
#include "model/SettingLocks.h"

namespace krv610h38configurator {

namespace {

constexpr std::array<uint8_t, 2> CHIPS{0x02, 0x05};
const QColor HIGHLIGHT_COLOUR(255, 226, 120);

QString text(const std::string& value) { return QString::fromStdString(value); }

QString fieldsText(uint8_t address, uint8_t value) {
    QStringList lines;
    for (const std::string& line : describeRegister(address, value)) lines << text(line);
    return lines.join(QLatin1Char('\n'));
}

template <typename T, typename... Args>
T* makeChild(QWidget* parent, Args&&... args) {
    auto widget = std::make_unique<T>(std::forward<Args>(args)..., parent);
    return widget.release();   // owned by its parent from here on
}

}  // namespace

RegisterMapWindow::RegisterMapWindow(Hooks hooksIn, QWidget* parent) : QWidget(parent, Qt::Window), hooks(std::move(hooksIn)) {
    setObjectName(QStringLiteral("registerMapWindow"));
    setWindowTitle(QStringLiteral("Register Map"));
    setAttribute(Qt::WA_DeleteOnClose, false);

    auto* layout = makeChild<QVBoxLayout>(this);
    auto* hint = makeChild<QLabel>(this, QStringLiteral(
        "Refreshed on every configuration answer; changed values are highlighted. "
        "Double-click a value in the Hex column and type a new one to write the register."));
    hint->setWordWrap(true);
    readButton = makeChild<QPushButton>(this, QStringLiteral("Read Both Chips"));
    readButton->setObjectName(QStringLiteral("readButton"));
    auto top = std::make_unique<QHBoxLayout>();
    top->addWidget(hint, 1);
    top->addWidget(readButton, 0, Qt::AlignTop);
    layout->addLayout(top.release());

    chipTabs = makeChild<QTabWidget>(this);
    chipTabs->setObjectName(QStringLiteral("chipTabs"));
    layout->addWidget(chipTabs, 1);

    const QStringList headers{QStringLiteral("Address"), QStringLiteral("Register"), QStringLiteral("Hex"),
                              QStringLiteral("Binary"), QStringLiteral("Fields")};
    for (size_t i = 0; i < CHIPS.size(); ++i) {
        ChipTable& chipTable = tables[i];
        chipTable.chip = CHIPS[i];
        auto* table = makeChild<QTableWidget>(chipTabs, static_cast<int>(REGISTER_MAP.size()), int{COLUMN_COUNT});
        table->setObjectName(QStringLiteral("registerTable%1").arg(CHIPS[i], 2, 16, QLatin1Char('0')));
        table->setHorizontalHeaderLabels(headers);
        table->verticalHeader()->hide();
        table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                               QAbstractItemView::AnyKeyPressed);
        table->setSelectionMode(QAbstractItemView::SingleSelection);
        table->setWordWrap(true);
        table->horizontalHeader()->setSectionResizeMode(FIELDS_COLUMN, QHeaderView::Stretch);
        for (int row = 0; row < static_cast<int>(REGISTER_MAP.size()); ++row) {
            const RegisterInfo& info = REGISTER_MAP[static_cast<size_t>(row)];
            for (int column = 0; column < COLUMN_COUNT; ++column) {
                auto item = std::make_unique<QTableWidgetItem>();
                Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
                if (column == HEX_COLUMN) flags |= Qt::ItemIsEditable;
                item->setFlags(flags);
                if (column == HEX_COLUMN || column == BINARY_COLUMN || column == ADDRESS_COLUMN)
                    item->setTextAlignment(Qt::AlignCenter);
                table->setItem(row, column, item.release());   // the table owns its items
            }
            table->item(row, ADDRESS_COLUMN)->setText(text(hexByteText(info.address)));
            table->item(row, NAME_COLUMN)->setText(QString::fromLatin1(info.name.data(), static_cast<qsizetype>(info.name.size())));
            table->item(row, HEX_COLUMN)->setToolTip(QStringLiteral("Type a value in hex to write this register"));
        }
        QFont mono(QStringLiteral("monospace"));
        mono.setStyleHint(QFont::Monospace);
        for (int row = 0; row < table->rowCount(); ++row) {
            table->item(row, HEX_COLUMN)->setFont(mono);
            table->item(row, BINARY_COLUMN)->setFont(mono);
        }
        chipTable.table = table;
        connect(table, &QTableWidget::itemChanged, this,
                [this, &chipTable](QTableWidgetItem* item) { valueTyped(chipTable, item); });
        chipTabs->addTab(table, i == 0 ? QStringLiteral("Device #1 (Addr: 0x02)") : QStringLiteral("Device #2 (Addr: 0x05)"));
        fill(chipTable, hooks.image ? hooks.image(chipTable.chip) : VardenRegisters{}, false);
        table->resizeColumnsToContents();
        table->horizontalHeader()->setSectionResizeMode(FIELDS_COLUMN, QHeaderView::Stretch);
        table->resizeRowsToContents();
    }

    status = makeChild<QLabel>(this);
    status->setObjectName(QStringLiteral("statusLabel"));
    status->setWordWrap(true);
    layout->addWidget(status);

    readTimeout = makeChild<QTimer>(this);
    readTimeout->setSingleShot(true);
    connect(readTimeout, &QTimer::timeout, this, [this] {
        awaitedChip = 0;
        startNextRead();
    });
    connect(readButton, &QPushButton::clicked, this, &RegisterMapWindow::readBothChips);

    resize(980, 660);
}

QTableWidget* RegisterMapWindow::tableFor(uint8_t chip) const {
    for (const ChipTable& chipTable : tables)
        if (chipTable.chip == chip) return chipTable.table;
    return nullptr;
}

RegisterMapWindow::ChipTable* RegisterMapWindow::tableOf(uint8_t chip) {
    for (ChipTable& chipTable : tables)
        if (chipTable.chip == chip) return &chipTable;
    return nullptr;
}

void RegisterMapWindow::showConfiguration(uint8_t chip, const VardenRegisters& registers) {
    if (ChipTable* chipTable = tableOf(chip)) fill(*chipTable, registers, true);
    if (chip == awaitedChip) {
        awaitedChip = 0;
        readTimeout->stop();
        startNextRead();
    }
}

void RegisterMapWindow::showImage(uint8_t chip, const VardenRegisters& registers) {
    if (ChipTable* chipTable = tableOf(chip)) fill(*chipTable, registers, true);
}

void RegisterMapWindow::fill(ChipTable& chipTable, const VardenRegisters& registers, bool highlightChanges) {
    filling = true;
    for (int row = 0; row < static_cast<int>(REGISTER_MAP.size()); ++row) {
        const RegisterInfo& info = REGISTER_MAP[static_cast<size_t>(row)];
        const uint8_t value = registers.*info.field;
        const bool changed = value != chipTable.shown.*info.field;
        QTableWidget* table = chipTable.table;
        table->item(row, HEX_COLUMN)->setText(text(hexByteText(value)));
        table->item(row, BINARY_COLUMN)->setText(text(binaryByteText(value)));
        table->item(row, FIELDS_COLUMN)->setText(fieldsText(info.address, value));
        if (highlightChanges && changed) highlightRow(chipTable, row);
    }
    chipTable.shown = registers;
    filling = false;
    chipTable.table->resizeRowsToContents();
}

void RegisterMapWindow::highlightRow(ChipTable& chipTable, int row) {
    QTableWidget* table = chipTable.table;
    for (int column : {HEX_COLUMN, BINARY_COLUMN, FIELDS_COLUMN}) {
        table->item(row, column)->setBackground(HIGHLIGHT_COLOUR);
        table->item(row, column)->setData(HIGHLIGHT_ROLE, true);
    }
    // A later change of the same row starts its own moment; only the latest clears it.
    const int generation = ++chipTable.highlightGeneration[static_cast<size_t>(row)];
    QTimer::singleShot(HIGHLIGHT_MS, this, [this, &chipTable, row, generation] {
        if (chipTable.highlightGeneration[static_cast<size_t>(row)] != generation) return;
        const bool wasFilling = std::exchange(filling, true);
        for (int column : {HEX_COLUMN, BINARY_COLUMN, FIELDS_COLUMN}) {
            chipTable.table->item(row, column)->setBackground(QBrush());
            chipTable.table->item(row, column)->setData(HIGHLIGHT_ROLE, QVariant());
        }
        filling = wasFilling;
    });
}

void RegisterMapWindow::valueTyped(ChipTable& chipTable, QTableWidgetItem* item) {
    if (filling || item == nullptr || item->column() != HEX_COLUMN) return;
    const int row = item->row();
    if (row < 0 || row >= static_cast<int>(REGISTER_MAP.size())) return;
    const RegisterInfo& info = REGISTER_MAP[static_cast<size_t>(row)];
    const QString typed = item->text();

    // Until the chip answers, the cell shows what the image holds.
    const uint8_t shownValue = chipTable.shown.*info.field;
    filling = true;
    item->setText(text(hexByteText(shownValue)));
    filling = false;

    const std::optional<uint8_t> value = parseHexByte(typed.toStdString());
    const QString where = QStringLiteral("%1 (%2) of chip %3")
                              .arg(QString::fromLatin1(info.name.data(), static_cast<qsizetype>(info.name.size())),
                                   text(hexByteText(info.address)), text(hexByteText(chipTable.chip)));
    if (!value) {
        say(QStringLiteral("Not written: \"%1\" is not a register value. Type one byte in hex, e.g. 0F or 0x0F.")
                .arg(typed),
            true);
        return;
    }

    // The lock follows the chip's switch state as the settings page sees it.
    const VardenRegisters image = hooks.image ? hooks.image(chipTable.chip) : chipTable.shown;
    const uint8_t current = image.*info.field;
    if (const std::optional<std::string> refusal = lockedChangeRefusal(info.address, current, *value, image.enable)) {
        say(QStringLiteral("Not written to %1. %2").arg(where, text(*refusal)), true);
        return;
    }
    if (!hooks.writeRegister || !hooks.writeRegister(chipTable.chip, info.address, *value)) {
        say(QStringLiteral("Not written to %1: the bridge is not connected.").arg(where), true);
        return;
    }
    say(QStringLiteral("Wrote %1 to %2; reading it back.").arg(text(hexByteText(*value)), where), false);
    queueRead(chipTable.chip);
}

void RegisterMapWindow::readBothChips() {
    for (uint8_t chip : CHIPS) queueRead(chip);
}

void RegisterMapWindow::queueRead(uint8_t chip) {
    if (std::find(pendingReads.begin(), pendingReads.end(), chip) == pendingReads.end()) pendingReads.push_back(chip);
    startNextRead();
}

void RegisterMapWindow::startNextRead() {
    while (awaitedChip == 0 && !pendingReads.empty()) {
        const uint8_t chip = pendingReads.front();
        pendingReads.pop_front();
        if (hooks.requestConfigRead && hooks.requestConfigRead(chip)) {
            awaitedChip = chip;
            readTimeout->start(READ_TIMEOUT_MS);
        }
    }
}

void RegisterMapWindow::say(const QString& message, bool refusal) {
    status->setText(message);
    status->setStyleSheet(refusal ? QStringLiteral("color: #a00000;") : QString());
}

}  // namespace krv610h38configurator
