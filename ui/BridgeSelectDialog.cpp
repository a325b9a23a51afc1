/*
 * Lists the attached bridges in a table and hands the picked one to a callback. The constructor
 * builds the widgets, connects them and ends with refresh(), which asks the hooks for the bridges
 * and for the one in use and fills the table from the answers. Table row n stands for bridges[n];
 * useSelected() relies on that to turn the selected row back into a bridge. The dialog opens
 * nothing itself: it passes the bridge to hooks.choose and then accepts.
 */
#include "ui/BridgeSelectDialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <memory>

namespace krv610h38configurator {

namespace {

QString text(const std::string& value) { return QString::fromStdString(value); }

// The parent goes last, where Qt's widget constructors take it: makeChild<QLabel>(this, text)
// calls QLabel(text, this).
template <typename T, typename... Args>
T* makeChild(QWidget* parent, Args&&... args) {
    auto widget = std::make_unique<T>(std::forward<Args>(args)..., parent);
    return widget.release();   // owned by its parent from here on
}

}  // namespace

BridgeSelectDialog::BridgeSelectDialog(Hooks hooksIn, QWidget* parent) : QDialog(parent), hooks(std::move(hooksIn)) {
    setObjectName(QStringLiteral("bridgeSelectDialog"));
    setWindowTitle(QStringLiteral("Select Bridge"));

    // A layout made with the dialog as its parent becomes the dialog's own layout, so no
    // setLayout() call follows.
    auto* layout = makeChild<QVBoxLayout>(this);
    auto* hint = makeChild<QLabel>(this, QStringLiteral(
        "Bridges attached now. The one chosen is opened at once, remembered, and taken again "
        "after a replug and at the next start."));
    hint->setWordWrap(true);
    layout->addWidget(hint);

    // Starts without rows. COLUMN_COUNT follows the four real columns in the enum and so is 4; the
    // header texts below must keep the enum's order.
    bridgeTable = makeChild<QTableWidget>(this, 0, int{COLUMN_COUNT});
    bridgeTable->setObjectName(QStringLiteral("bridgeTable"));
    bridgeTable->setHorizontalHeaderLabels(
        {QStringLiteral("Node"), QStringLiteral("Serial Number"), QStringLiteral("Product"), QStringLiteral("In Use")});
    bridgeTable->verticalHeader()->hide();
    bridgeTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Whole rows, one at a time: the selected items then share a row, and useSelected() can read
    // it from the first of them.
    bridgeTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    bridgeTable->setSelectionMode(QAbstractItemView::SingleSelection);
    bridgeTable->horizontalHeader()->setSectionResizeMode(PRODUCT_COLUMN, QHeaderView::Stretch);
    layout->addWidget(bridgeTable, 1);

    emptyLabel = makeChild<QLabel>(this, QStringLiteral("No bridge is attached."));
    emptyLabel->setObjectName(QStringLiteral("emptyLabel"));
    layout->addWidget(emptyLabel);

    auto* buttons = makeChild<QDialogButtonBox>(this);
    refreshButton = buttons->addButton(QStringLiteral("Refresh"), QDialogButtonBox::ResetRole);
    refreshButton->setObjectName(QStringLiteral("refreshButton"));
    // The box's accepted() signal is left unconnected; the button's click goes to useSelected(),
    // which hands the bridge over before it accepts.
    okButton = buttons->addButton(QStringLiteral("Use This Bridge"), QDialogButtonBox::AcceptRole);
    okButton->setObjectName(QStringLiteral("useButton"));
    QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    layout->addWidget(buttons);

    connect(refreshButton, &QPushButton::clicked, this, &BridgeSelectDialog::refresh);
    connect(okButton, &QPushButton::clicked, this, &BridgeSelectDialog::useSelected);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(bridgeTable, &QTableWidget::cellDoubleClicked, this, [this] { useSelected(); });
    connect(bridgeTable, &QTableWidget::itemSelectionChanged, this,
            [this] { okButton->setEnabled(!bridgeTable->selectedItems().isEmpty()); });

    resize(620, 260);
    // Comes last because it uses the table, the empty label and the OK button.
    refresh();
}

void BridgeSelectDialog::refresh() {
    // A hook that is not set counts as no bridges, or as none in use.
    bridges = hooks.listBridges ? hooks.listBridges() : std::vector<BridgeInfo>{};
    const std::optional<BridgeInfo> inUse = hooks.bridgeInUse ? hooks.bridgeInUse() : std::nullopt;

    bridgeTable->setRowCount(static_cast<int>(bridges.size()));
    // -1 stands for no row to select. Otherwise row 0 is the fallback until the loop meets the
    // bridge in use: with three bridges and the third in use, this ends as 2.
    int selected = bridges.empty() ? -1 : 0;
    for (int row = 0; row < static_cast<int>(bridges.size()); ++row) {
        const BridgeInfo& bridge = bridges[static_cast<size_t>(row)];
        // Compared by path, since a serial number can be empty.
        const bool used = inUse && inUse->path == bridge.path;
        if (used) selected = row;
        const std::array<QString, COLUMN_COUNT> cells{
            text(bridge.path), bridge.serialNumber.empty() ? QStringLiteral("(none)") : text(bridge.serialNumber),
            text(bridge.product), used ? QStringLiteral("Yes") : QString()};
        for (int column = 0; column < COLUMN_COUNT; ++column) {
            auto item = std::make_unique<QTableWidgetItem>(cells[static_cast<size_t>(column)]);
            bridgeTable->setItem(row, column, item.release());   // the table owns its items
        }
    }
    bridgeTable->resizeColumnsToContents();
    bridgeTable->horizontalHeader()->setSectionResizeMode(PRODUCT_COLUMN, QHeaderView::Stretch);
    emptyLabel->setVisible(bridges.empty());
    if (selected >= 0) bridgeTable->selectRow(selected);
    // Set here too, because an empty list on first opening changes no selection, so
    // itemSelectionChanged would not come to disable the button.
    okButton->setEnabled(selected >= 0);
}

void BridgeSelectDialog::useSelected() {
    const QList<QTableWidgetItem*> selection = bridgeTable->selectedItems();
    // A double click gets here without passing the OK button, so its disabled state is not enough
    // of a check.
    if (selection.isEmpty()) return;
    const int row = selection.front()->row();
    if (row < 0 || row >= static_cast<int>(bridges.size())) return;
    if (hooks.choose) hooks.choose(bridges[static_cast<size_t>(row)]);
    accept();
}

}  // namespace krv610h38configurator
