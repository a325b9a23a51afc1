#include "ui/SteadyBackground.h"

#include <QEvent>
#include <QPainter>
#include <QTimer>

namespace krv610h38configurator {

SteadyBackground* SteadyBackground::attach(QWidget* widget) { return new SteadyBackground(widget); }

SteadyBackground::SteadyBackground(QWidget* widget) : QObject(widget), widget(widget) {
    widget->installEventFilter(this);
    watchParents();
}

SteadyBackground::~SteadyBackground() { forget(); }

void SteadyBackground::watchParents() {
    for (const QPointer<QWidget>& parent : parents) {
        if (parent) parent->removeEventFilter(this);
    }
    parents.clear();
    for (QWidget* parent = widget->parentWidget(); parent != nullptr; parent = parent->parentWidget()) {
        parents.insert(parents.begin(), parent);
        parent->installEventFilter(this);
        if (parent->isWindow()) break;
    }
}

// Until a new picture is taken the parents paint beneath the widget again.
void SteadyBackground::forget() {
    picture = QPixmap();
    widget->setAttribute(Qt::WA_OpaquePaintEvent, false);
}

// Each parent paints its own part of the spot, the window its background
// too, as they do on the screen; the widget and its siblings are left out.
void SteadyBackground::take() {
    takePending = false;
    if (!widget->isVisible() || parents.empty() || !parents.front()->isWindow()) return;
    const qreal ratio = widget->devicePixelRatioF();
    QPixmap taken(widget->size() * ratio);
    taken.setDevicePixelRatio(ratio);
    taken.fill(Qt::transparent);
    for (const QPointer<QWidget>& parent : parents) {
        if (!parent) return;
        const QRect spot(widget->mapTo(parent, QPoint(0, 0)), widget->size());
        parent->render(&taken, QPoint(), QRegion(spot),
                       parent->isWindow() ? QWidget::DrawWindowBackground : QWidget::RenderFlags());
    }
    picture = taken;
    widget->setAttribute(Qt::WA_OpaquePaintEvent, true);
}

bool SteadyBackground::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Paint:
        if (watched != widget) break;
        if (holdsPicture() && picture.devicePixelRatio() != widget->devicePixelRatioF()) forget();
        if (holdsPicture()) {
            QPainter painter(widget);
            painter.drawPixmap(0, 0, picture);
        } else if (!takePending) {
            // Not while painting: the parents have just painted the spot, and
            // taking the picture paints them once more.
            takePending = true;
            QTimer::singleShot(0, this, &SteadyBackground::take);
        }
        break;
    case QEvent::ParentChange:
        watchParents();
        forget();
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
    case QEvent::FontChange:
    case QEvent::EnabledChange:
    case QEvent::LayoutDirectionChange:
    case QEvent::ScreenChangeInternal:
    case QEvent::Hide:
        forget();
        break;
    default:
        break;
    }
    return false;
}

}  // namespace krv610h38configurator
