/*
 * Draws a pixmap centred and as large as the widget allows: setImage drops the scaled copy, and
 * the next paintEvent makes and keeps a new one.
 */
#include "ui/PictureBox.h"

#include <QMouseEvent>
#include <QPainter>

namespace krv610h38configurator {

PictureBox::PictureBox(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setCursor(Qt::PointingHandCursor);
}

void PictureBox::setImage(const QPixmap& image, const QString& newRole) {
    if (image.cacheKey() == picture.cacheKey() && newRole == role) return;
    picture = image;
    role = newRole;
    // paintEvent compares sizes only, so an old copy of equal size would stay on screen.
    scaled = QPixmap();
    setAccessibleDescription(role);
    update();
}

QSize PictureBox::sizeHint() const { return {40, 40}; }

QSize PictureBox::minimumSizeHint() const { return {16, 16}; }

void PictureBox::paintEvent(QPaintEvent*) {
    if (picture.isNull() || width() <= 0 || height() <= 0) return;
    const qreal ratio = devicePixelRatioF();
    // In device pixels: a 40x40 widget at ratio 2 gives a square picture an 80x80 target, shown as
    // 40x40 logical pixels.
    const QSize target = picture.size().scaled(size() * ratio, Qt::KeepAspectRatio);
    if (target.isEmpty()) return;
    if (scaled.size() != target) {
        scaled = picture.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        scaled.setDevicePixelRatio(ratio);
    }
    const QSizeF shown = QSizeF(scaled.size()) / ratio;
    const QPointF origin((width() - shown.width()) / 2.0, (height() - shown.height()) / 2.0);
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(origin, scaled);
}

void PictureBox::mouseReleaseEvent(QMouseEvent* event) {
    // A press dragged off the widget and released outside is no click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
    QWidget::mouseReleaseEvent(event);
}

}  // namespace krv610h38configurator
