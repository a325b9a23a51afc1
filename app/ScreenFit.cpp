// The main window on a screen smaller than the design: it asks for no more
// than the screen has, and its pages scroll inside it.
#include "app/ConfigurationGui.h"

#include <QGuiApplication>
#include <QScrollArea>

#include <memory>

#include "model/WindowPlacement.h"
#include "ui/WindowPlacing.h"

namespace krv610h38configurator {

void ConfigurationGui::fitToScreen(const QRect& available) {
    const QMargins frame = frameMargins(*this);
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
    const QSize outer = size().grownBy(frame);
    const ScreenRect kept = keptInside({pos().x(), pos().y(), outer.width(), outer.height()},
                                       {available.x(), available.y(), available.width(), available.height()});
    if (kept.x != pos().x() || kept.y != pos().y()) move(kept.x, kept.y);
}

}  // namespace krv610h38configurator
