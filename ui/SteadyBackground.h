// Lets a small widget whose content changes often be repainted on its own.
// A transparent label is painted over its parents, so every new text makes
// them paint that spot again: a group box redraws its frame and title, a
// tab widget its pane. Here a picture of what the parents paint beneath
// the widget is kept and laid down before the widget paints, so that the
// widget can tell Qt it covers itself and its parents are left alone. The
// picture is taken anew whenever the widget or a parent moves, resizes, or
// changes palette, style, font or enabled state.
#pragma once

#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <vector>

namespace krv610h38configurator {

class SteadyBackground : public QObject {
    Q_OBJECT

public:
    // Owned by widget. Until the widget is shown nothing changes.
    static SteadyBackground* attach(QWidget* widget);
    // The parents paint beneath the widget again.
    ~SteadyBackground() override;

    // Whether the widget paints the kept picture instead of its parents.
    bool holdsPicture() const { return !picture.isNull(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit SteadyBackground(QWidget* widget);
    void watchParents();
    void forget();
    void take();

    QWidget* widget;
    std::vector<QPointer<QWidget>> parents;   // the window first
    QPixmap picture;
    bool takePending = false;
};

}  // namespace krv610h38configurator
