#include "ui/WindowPlacing.h"

#include <QApplication>
#include <QMargins>
#include <QRect>
#include <QScreen>
#include <QStyle>
#include <QWidget>

#include "model/WindowPlacement.h"

namespace krv610h38configurator {

namespace {

ScreenRect plain(const QRect& rect) { return {rect.x(), rect.y(), rect.width(), rect.height()}; }

QMargins measuredFrame(const QWidget& w) {
    const QRect frame = w.frameGeometry();
    const QRect inner = w.geometry();
    return {inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
            frame.bottom() - inner.bottom()};
}

// A tool window not yet shown is guessed to have the owner's frame.
QMargins frameOf(const QWidget& tool, const QWidget& owner) {
    if (tool.isVisible()) return measuredFrame(tool);
    return frameMargins(owner);
}

}  // namespace

QMargins frameMargins(const QWidget& window) {
    const QMargins frame = measuredFrame(window);
    if (!frame.isNull()) return frame;
    return {0, window.style()->pixelMetric(QStyle::PM_TitleBarHeight), 0, 0};
}

void placeBesideOwner(QWidget& tool, const QWidget& owner, const QRect& available) {
    const QMargins frame = frameOf(tool, owner);
    const QSize wanted = tool.size().grownBy(frame);
    // Beside, a little smaller than wanted, beats over the owner; much smaller
    // (a table's columns crushed to a word per line) does not.
    const QSize least =
        tool.minimumSizeHint().expandedTo(tool.minimumSize()).grownBy(frame).expandedTo(wanted * 3 / 4);
    const ScreenRect placed = placeBeside(plain(owner.frameGeometry()), {wanted.width(), wanted.height()},
                                          plain(available), {least.width(), least.height()});
    const QSize inner = QSize(placed.width, placed.height).shrunkBy(frame);
    tool.setMinimumSize(tool.minimumSize().boundedTo(inner));
    tool.resize(inner);
    tool.move(placed.x, placed.y);   // a top-level window's position is its frame's
}

void placeBesideOwner(QWidget& tool, const QWidget& owner) {
    if (QGuiApplication::platformName() == QStringLiteral("offscreen")) return;
    const QScreen* screen = owner.screen();
    if (screen == nullptr) return;
    placeBesideOwner(tool, owner, screen->availableGeometry());
}

}  // namespace krv610h38configurator
