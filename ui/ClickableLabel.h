// A label that reports clicks (the status strip's input-voltage value).
#pragma once

#include <QLabel>
#include <QMouseEvent>

namespace krv610h38configurator {

class ClickableLabel : public QLabel {
    Q_OBJECT

public:
    using QLabel::QLabel;

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
        QLabel::mouseReleaseEvent(event);
    }
};

}  // namespace krv610h38configurator
