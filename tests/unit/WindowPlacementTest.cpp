// Tool windows beside the main window and wholly on its screen; minimum sizes
// no larger than the screen.
#include <gtest/gtest.h>

#include "model/WindowPlacement.h"

namespace {

bool inside(ScreenRect r, ScreenRect area) {
    return r.x >= area.x && r.y >= area.y && r.right() <= area.right() && r.bottom() <= area.bottom();
}

bool overlaps(ScreenRect a, ScreenRect b) {
    return a.x < b.right() && b.x < a.right() && a.y < b.bottom() && b.y < a.bottom();
}

}  // namespace

TEST(WindowPlacement, ToolWindowGoesBesideTheOwnerOnTheScreen) {
    const ScreenRect screen{0, 0, 1600, 1000};
    struct Case {
        const char* what;
        ScreenRect owner;
        ScreenSize wanted;
        ScreenRect expected;
    };
    const Case cases[] = {
        {"room on the right", {0, 0, 850, 620}, {700, 480}, {858, 0, 700, 480}},
        {"owner on the right: left of it", {800, 100, 800, 620}, {700, 480}, {92, 100, 700, 480}},
        // A tall window beside a low owner slides up rather than running off the bottom.
        {"slid up to stay on screen", {0, 500, 850, 500}, {700, 900}, {858, 100, 700, 900}},
        {"no room beside: below", {300, 0, 1000, 400}, {800, 500}, {300, 408, 800, 500}},
        // Bridge Traffic at 1100×480 beside a 850-wide owner: not on the right
        // (1600 - 858 < 1100), not on the left; below it fits.
        {"traffic window below the owner", {0, 0, 850, 500}, {1100, 480}, {0, 508, 1100, 480}},
    };
    for (const Case& c : cases) {
        const ScreenRect placed = placeBeside(c.owner, c.wanted, screen);
        EXPECT_EQ(placed, c.expected) << c.what;
        EXPECT_TRUE(inside(placed, screen)) << c.what;
        EXPECT_FALSE(overlaps(placed, c.owner)) << c.what;
    }
}

TEST(WindowPlacement, ShrinksIntoTheRoomiestSideBeforeCoveringTheOwner) {
    const ScreenRect screen{0, 0, 1600, 1000};
    const ScreenRect owner{0, 0, 850, 620};
    // 900×700 fits on no side; the right (742 wide) holds more of it than below (372 high).
    const ScreenRect placed = placeBeside(owner, {900, 700}, screen, {400, 300});
    EXPECT_EQ(placed, (ScreenRect{858, 0, 742, 700}));
    // A minimum wider than any room beside: the owner is covered, as little as can be.
    const ScreenRect covering = placeBeside(owner, {900, 700}, screen, {800, 300});
    EXPECT_TRUE(covering.x >= 0 && covering.right() <= 1600 && covering.bottom() <= 1000);
    EXPECT_EQ(covering.width, 900);
}

TEST(WindowPlacement, NoRoomAnywhereStaysOnScreenAndCoversTheOwnerLeast) {
    const ScreenRect screen{1600, 0, 800, 500};   // a second screen, right of the first
    const ScreenRect owner{1600, 0, 800, 500};    // the owner fills it
    const ScreenRect placed = placeBeside(owner, {1100, 480}, screen);
    EXPECT_TRUE(inside(placed, screen));
    EXPECT_EQ(placed.width, 800);                  // shrunk to the screen
    EXPECT_EQ(placed.height, 480);

    const ScreenRect half{1600, 0, 300, 500};      // owner on the left third
    const ScreenRect beside = placeBeside(half, {400, 300}, screen);
    EXPECT_TRUE(inside(beside, screen));
    EXPECT_FALSE(overlaps(beside, half));
}

TEST(WindowPlacement, MinimumFitsTheScreen) {
    // The design's minimum where the screen allows it, the screen otherwise
    // (1600×1000 at scale factor 2 leaves about 800×470 for a window).
    EXPECT_EQ(fittedMinimum({839, 597}, {1920, 1040}), (ScreenSize{839, 597}));
    EXPECT_EQ(fittedMinimum({839, 597}, {800, 470}), (ScreenSize{800, 470}));
    EXPECT_EQ(fittedMinimum({839, 597}, {0, -5}), (ScreenSize{1, 1}));
}
