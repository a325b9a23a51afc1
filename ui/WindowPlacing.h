// Tool windows open beside the window they belong to, wholly on its screen.
#pragma once

class QMargins;
class QWidget;
class QRect;

namespace krv610h38configurator {

// The window's frame around its contents; for a window not on the screen
// yet, whose frame is not known, a title bar.
QMargins frameMargins(const QWidget& window);

// Moves and, if need be, shrinks the top-level `tool` so that its frame lies
// beside `owner`'s frame within `available` (a screen's free area).
void placeBesideOwner(QWidget& tool, const QWidget& owner, const QRect& available);
// The same on the screen that holds the owner; nothing on the offscreen
// platform, whose screen is a stand-in.
void placeBesideOwner(QWidget& tool, const QWidget& owner);

}  // namespace krv610h38configurator
