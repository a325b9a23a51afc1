// Where a window goes on the screen, in plain numbers: a tool window beside
// the main window rather than over it, and no window asking for more room
// than the screen has. The window layer reads the rectangles off its screens
// and applies the answers.
#pragma once

struct ScreenRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    int right() const { return x + width; }    // one past the last column
    int bottom() const { return y + height; }  // one past the last row
    bool operator==(const ScreenRect&) const = default;
};

struct ScreenSize {
    int width = 0;
    int height = 0;
    bool operator==(const ScreenSize&) const = default;
};

// The rectangle moved, and cut down where it is larger, so that it lies inside `area`.
ScreenRect keptInside(ScreenRect rect, ScreenRect area);

// The size a window may ask for at least: the design's, cut down to what the
// screen has room for. Never below 1 pixel either way.
ScreenSize fittedMinimum(ScreenSize design, ScreenSize available);

// Where a tool window of `wanted` size (its frame included) goes, with the
// main window's frame at `owner` on a screen whose free area is `available`:
// right of the owner if it fits there, else left, else below, else above;
// else, shrunk to no less than `minimum`, on the side with the most room;
// failing all, overlapping the owner as little as it can. The answer lies
// wholly inside `available`, shrunk to it when the window is larger than the screen.
ScreenRect placeBeside(ScreenRect owner, ScreenSize wanted, ScreenRect available, ScreenSize minimum = {},
                       int gap = 8);
