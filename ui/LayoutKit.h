// The small builders every page of the window is laid out with: each
// control made into its member and named after it, captions emphasised on
// purpose only, compact layouts.
#pragma once

#include <QColor>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLatin1String>
#include <QLayout>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <array>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <utility>

namespace krv610h38configurator {

class PictureBox;

namespace layout {

// Qt widgets are owned by their parent; every one of them is made here, so the
// hand-over of ownership happens in one place.
template <typename T, typename... Args>
T* makeChild(QWidget* parent, Args&&... args) {
    auto widget = std::make_unique<T>(std::forward<Args>(args)..., parent);
    return widget.release();
}

// Creates a control into its member and names it after the member, so that
// the pages' code and the tests find it by that name.
template <typename T, typename... Args>
T* makeNamed(T*& member, const char* name, QWidget* parent, Args&&... args) {
    member = makeChild<T>(parent, std::forward<Args>(args)...);
    member->setObjectName(QLatin1String(name));
    return member;
}

enum class Emphasis { Bold, BoldUnderlined };

void emphasise(QWidget* widget, Emphasis emphasis);
QLabel* label(QLabel*& member, const char* name, QWidget* parent, const QString& text);
QLabel* heading(QLabel*& member, const char* name, QWidget* parent, const QString& text,
                Emphasis emphasis = Emphasis::BoldUnderlined);
// Starts with no item selected: the load handler or the refresh selects one.
QComboBox* combo(QComboBox*& member, const char* name, QWidget* parent, const QStringList& items);

template <size_t N>
QStringList itemTexts(const std::array<std::string_view, N>& items) {
    QStringList texts;
    for (std::string_view item : items)
        texts << QString::fromUtf8(item.data(), static_cast<qsizetype>(item.size()));
    return texts;
}

QGroupBox* group(QGroupBox*& member, const char* name, QWidget* parent, const QString& title);
// A group's caption is bold (or bold underlined), but its contents keep the
// regular font unless they were emphasised themselves.
void boldCaption(QGroupBox* box, Emphasis emphasis = Emphasis::Bold);
QHBoxLayout* row(std::initializer_list<QWidget*> widgets, int spacing = 6);
void compact(QLayout* layout, int left = 6, int top = 4, int right = 6, int bottom = 6, int spacing = 4);
// A status text in its colour.
void setLabel(QLabel* label, const QString& text, const QColor& color);
PictureBox* indicator(PictureBox*& member, const char* name, QWidget* parent, const QPixmap& picture);

}  // namespace layout

}  // namespace krv610h38configurator

// A member of the page being built (w), with its name.
#define MEMBER(name) w.name, #name
