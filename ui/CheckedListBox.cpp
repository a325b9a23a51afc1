#include "ui/CheckedListBox.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyledItemDelegate>

#include <memory>

namespace krv610h38configurator {

namespace {

// A little air between the rows: the check boxes are the click targets.
class RowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return QStyledItemDelegate::sizeHint(option, index) + QSize(0, 4);
    }
};

}  // namespace

CheckedListBox::CheckedListBox(QWidget* parent) : QListWidget(parent) {
    // Only this class changes check states, so that every change is announced
    // before it happens; nothing is ever shown selected, only checked.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setUniformItemSizes(true);
    setItemDelegate(std::make_unique<RowDelegate>(this).release());   // owned by the list
}

void CheckedListBox::addCheckItems(const QStringList& texts) {
    for (const QString& text : texts) {
        auto item = std::make_unique<QListWidgetItem>(text);
        // Deliberately not Qt::ItemIsUserCheckable: the view would then toggle
        // the item itself, after the fact and only on the indicator.
        item->setFlags(Qt::ItemIsEnabled);
        item->setCheckState(Qt::Unchecked);
        addItem(item.release());   // the list owns its items
    }
    updateHeight();
}

bool CheckedListBox::isItemChecked(int index) const {
    const QListWidgetItem* entry = item(index);
    return entry != nullptr && entry->checkState() == Qt::Checked;
}

void CheckedListBox::setItemChecked(int index, bool checked) {
    if (item(index) == nullptr || isItemChecked(index) == checked) return;
    emit itemCheck(index, checked);
    applyCheck(index, checked);
}

void CheckedListBox::toggle(int index) {
    if (item(index) == nullptr) return;
    const bool newChecked = !isItemChecked(index);
    emit itemCheck(index, newChecked);
    applyCheck(index, newChecked);
}

void CheckedListBox::applyCheck(int index, bool checked) {
    // The handler may have rebuilt the list meanwhile.
    if (QListWidgetItem* entry = item(index)) entry->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

void CheckedListBox::setVisibleRows(int rows) {
    visibleRows = rows;
    updateHeight();
}

void CheckedListBox::updateHeight() {
    if (visibleRows <= 0) return;
    int rowHeight = count() > 0 ? sizeHintForRow(0) : -1;
    if (rowHeight <= 0) rowHeight = fontMetrics().height() + 4;
    setFixedHeight(rowHeight * visibleRows + 2 * frameWidth());
}

void CheckedListBox::changeEvent(QEvent* event) {
    QListWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) updateHeight();
}

void CheckedListBox::mousePressEvent(QMouseEvent* event) {
    pressedRow = event->button() == Qt::LeftButton ? indexAt(event->position().toPoint()).row() : -1;
    QListWidget::mousePressEvent(event);
}

void CheckedListBox::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second click of a double click arrives here instead of as a press;
    // it toggles again like any other click.
    pressedRow = event->button() == Qt::LeftButton ? indexAt(event->position().toPoint()).row() : -1;
    QListWidget::mousePressEvent(event);
}

void CheckedListBox::mouseReleaseEvent(QMouseEvent* event) {
    const int row = indexAt(event->position().toPoint()).row();
    const bool click = event->button() == Qt::LeftButton && row >= 0 && row == pressedRow;
    pressedRow = -1;
    QListWidget::mouseReleaseEvent(event);
    if (click) toggle(row);
}

void CheckedListBox::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        if (currentRow() >= 0) toggle(currentRow());
        event->accept();
        return;
    }
    QListWidget::keyPressEvent(event);
}

}  // namespace krv610h38configurator
