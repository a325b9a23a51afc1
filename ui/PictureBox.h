// An indicator picture: shows its pixmap scaled to fit with the aspect ratio
// kept, and reports clicks.
#pragma once

#include <QPixmap>
#include <QWidget>

namespace krv610h38configurator {

class PictureBox : public QWidget {
    Q_OBJECT

public:
    explicit PictureBox(QWidget* parent = nullptr);

    // role names the picture ("red", "green") for tests and accessibility.
    void setImage(const QPixmap& image, const QString& role = {});
    const QPixmap& image() const { return picture; }
    const QString& imageRole() const { return role; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPixmap picture;
    QString role;
    // The pictures are large (1280 px); scaling one for every repaint of
    // thirty-nine boxes would be wasteful, so the last scaled copy is kept.
    QPixmap scaled;
};

}  // namespace krv610h38configurator
