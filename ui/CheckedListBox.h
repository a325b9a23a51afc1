// A list whose items carry check boxes and which announces a change before
// it happens: itemCheck(index, newChecked) is emitted while the item still
// shows its old state, then the item changes. A single click on an item (or
// Space on the current item) toggles it.
#pragma once

#include <QListWidget>

namespace krv610h38configurator {

class CheckedListBox : public QListWidget {
    Q_OBJECT

public:
    explicit CheckedListBox(QWidget* parent = nullptr);

    void addCheckItems(const QStringList& texts);
    bool isItemChecked(int index) const;
    // Emits itemCheck first when the state actually changes, then applies it.
    void setItemChecked(int index, bool checked);
    // The number of rows the list shows without scrolling (sets its height).
    void setVisibleRows(int rows);

signals:
    void itemCheck(int index, bool newChecked);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void toggle(int index);
    void applyCheck(int index, bool checked);
    void updateHeight();
    int pressedRow = -1;
    int visibleRows = 0;
};

}  // namespace krv610h38configurator
