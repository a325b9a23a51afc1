// The main window on a screen smaller than the design: it asks for no more
// than the screen has, and its pages scroll inside it.
#include "app/ConfigurationGui.h"

#include <QGuiApplication>
#include <QScrollArea>
#include <QStyle>

#include <memory>

#include "model/WindowPlacement.h"

namespace krv610h38configurator {

void ConfigurationGui::fitToScreen(const QRect& available) {
    // The frame of a window not yet on the screen is not known; a title bar is the usual part of it.
    QMargins frame(geometry().left() - frameGeometry().left(), geometry().top() - frameGeometry().top(),
                   frameGeometry().right() - geometry().right(), frameGeometry().bottom() - geometry().bottom());
    if (frame.isNull()) frame = QMargins(0, style()->pixelMetric(QStyle::PM_TitleBarHeight), 0, 0);
    const QSize room = available.size().shrunkBy(frame);
    const ScreenSize fitted = fittedMinimum({DESIGN_MIN_WIDTH, DESIGN_MIN_HEIGHT}, {room.width(), room.height()});
    if (fitted.width < DESIGN_MIN_WIDTH || fitted.height < DESIGN_MIN_HEIGHT) {
        if (qobject_cast<QScrollArea*>(centralWidget()) == nullptr) {
            // The pages keep their own minimum; the window shows as much of them as fits.
            auto scroll = std::make_unique<QScrollArea>();
            scroll->setObjectName(QStringLiteral("centralScrollArea"));
            scroll->setFrameShape(QFrame::NoFrame);
            scroll->setWidgetResizable(true);
            scroll->setWidget(takeCentralWidget());
            setCentralWidget(scroll.release());   // the window owns it
        }
        setMinimumSize(fitted.width, fitted.height);
    }
    resize(size().boundedTo(room).expandedTo(minimumSize()));
    // Wholly on that screen, frame and all.
    const QRect outer(pos(), size().grownBy(frame));
    const int x = std::clamp(outer.x(), available.left(), available.right() + 1 - outer.width());
    const int y = std::clamp(outer.y(), available.top(), available.bottom() + 1 - outer.height());
    if (x != outer.x() || y != outer.y()) move(x, y);
}

}  // namespace krv610h38configurator
