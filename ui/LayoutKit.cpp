#include "ui/LayoutKit.h"

#include <QFont>
#include <QPalette>
#include <QVariant>

#include "ui/PictureBox.h"

namespace krv610h38configurator::layout {

namespace {
// Marks what was made bold on purpose, so that a bold group caption does not
// pass its weight on to everything inside the group.
const char* const EMPHASISED = "krvEmphasised";
}  // namespace

void emphasise(QWidget* widget, Emphasis emphasis) {
    QFont font = widget->font();
    font.setBold(true);
    if (emphasis == Emphasis::BoldUnderlined) font.setUnderline(true);
    widget->setFont(font);
    widget->setProperty(EMPHASISED, true);
}

QLabel* label(QLabel*& member, const char* name, QWidget* parent, const QString& text) {
    return makeNamed(member, name, parent, text);
}

QLabel* heading(QLabel*& member, const char* name, QWidget* parent, const QString& text,
                Emphasis emphasis) {
    makeNamed(member, name, parent, text);
    emphasise(member, emphasis);
    return member;
}

QComboBox* combo(QComboBox*& member, const char* name, QWidget* parent, const QStringList& items) {
    makeNamed(member, name, parent);
    member->addItems(items);
    member->setCurrentIndex(-1);
    // Long items must not widen the fixed-size groups; the list still shows them whole.
    member->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    member->setMinimumContentsLength(6);
    return member;
}

QGroupBox* group(QGroupBox*& member, const char* name, QWidget* parent, const QString& title) {
    return makeNamed(member, name, parent, title);
}

void boldCaption(QGroupBox* box, Emphasis emphasis) {
    for (QWidget* child : box->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->property(EMPHASISED).toBool()) continue;
        QFont font = child->font();
        font.setBold(false);
        font.setUnderline(false);
        child->setFont(font);
    }
    emphasise(box, emphasis);
}

QHBoxLayout* row(std::initializer_list<QWidget*> widgets, int spacing) {
    auto layout = std::make_unique<QHBoxLayout>();
    layout->setSpacing(spacing);
    for (QWidget* widget : widgets) layout->addWidget(widget);
    layout->addStretch(1);
    return layout.release();   // the caller adds it to a parent layout, which owns it
}

void compact(QLayout* layout, int left, int top, int right, int bottom, int spacing) {
    layout->setContentsMargins(left, top, right, bottom);
    layout->setSpacing(spacing);
}

void setLabel(QLabel* label, const QString& text, const QColor& color) {
    label->setText(text);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

PictureBox* indicator(PictureBox*& member, const char* name, QWidget* parent, const QPixmap& picture) {
    makeNamed(member, name, parent);
    member->setImage(picture, QStringLiteral("green"));
    return member;
}

}  // namespace krv610h38configurator::layout
