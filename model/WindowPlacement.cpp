/*
 * Computes window rectangles from plain numbers, without keeping any state. placeBeside works
 * through three stages: full size on one side of the owner, shrunk into a room clear of it, and
 * finally overlapping it as little as possible. keptInside does the sliding and trimming in each
 * stage, and overlapArea ranks the candidates of the last one.
 */
#include "model/WindowPlacement.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>

namespace {

long overlapArea(ScreenRect a, ScreenRect b) {
    // Cut off at 0 because rectangles apart in both directions would otherwise multiply two
    // negative spans into a positive area.
    const long w = std::max(0, std::min(a.right(), b.right()) - std::max(a.x, b.x));
    const long h = std::max(0, std::min(a.bottom(), b.bottom()) - std::max(a.y, b.y));
    return w * h;
}

}  // namespace

ScreenRect keptInside(ScreenRect rect, ScreenRect area) {
    // The size is cut first, since std::clamp needs its lower bound not to exceed its upper one.
    // In an area from 0 to 1920, a 300 wide window at x 1900 then moves to 1620.
    rect.width = std::min(rect.width, area.width);
    rect.height = std::min(rect.height, area.height);
    rect.x = std::clamp(rect.x, area.x, area.right() - rect.width);
    rect.y = std::clamp(rect.y, area.y, area.bottom() - rect.height);
    return rect;
}

ScreenSize fittedMinimum(ScreenSize design, ScreenSize available) {
    // The floor of 1 is applied last, so it wins even when the available size is 0.
    return {std::max(1, std::min(design.width, available.width)), std::max(1, std::min(design.height, available.height))};
}

ScreenRect placeBeside(ScreenRect owner, ScreenSize wanted, ScreenRect available, ScreenSize minimum, int gap) {
    const int width = std::max(1, std::min(wanted.width, available.width));
    const int height = std::max(1, std::min(wanted.height, available.height));
    // Each side with the window's edge aligned to the owner's near edge.
    const std::array<ScreenRect, 4> sides{
        ScreenRect{owner.right() + gap, owner.y, width, height},   // right
        ScreenRect{owner.x - gap - width, owner.y, width, height}, // left
        ScreenRect{owner.x, owner.bottom() + gap, width, height},  // below
        ScreenRect{owner.x, owner.y - gap - height, width, height} // above
    };
    const auto fits = [&](ScreenRect r) {
        return r.x >= available.x && r.y >= available.y && r.right() <= available.right() &&
               r.bottom() <= available.bottom();
    };
    for (size_t i = 0; i < sides.size(); ++i) {
        // Beside the owner on that side, slid along it (never across it) to stay on the screen.
        const ScreenRect slid = keptInside(sides[i], available);
        // The first two sides may slide only in y, the other two only in x. With the owner's right
        // edge at 1500, a gap of 8 and a width of 400, x 1508 is pushed to 1520 on a 1920 wide
        // screen, so the right side is refused.
        const bool stillBeside = i < 2 ? slid.x == sides[i].x : slid.y == sides[i].y;
        if (stillBeside && fits(slid)) return slid;
    }
    // Smaller, in the largest room clear of the owner that holds the window's minimum.
    const std::array<ScreenRect, 4> rooms{
        ScreenRect{owner.right() + gap, available.y, available.right() - owner.right() - gap, available.height},
        ScreenRect{available.x, available.y, owner.x - gap - available.x, available.height},
        ScreenRect{available.x, owner.bottom() + gap, available.width, available.bottom() - owner.bottom() - gap},
        ScreenRect{available.x, available.y, available.width, owner.y - gap - available.y},
    };
    std::optional<ScreenRect> roomiest;
    for (size_t i = 0; i < rooms.size(); ++i) {
        const ScreenRect room = rooms[i];
        const int w = std::min(width, room.width);
        const int h = std::min(height, room.height);
        // A room's width or height is zero or negative where the owner reaches the screen's edge.
        // The floor of 1 drops such rooms even with a minimum of 0, before keptInside would clamp
        // to them.
        if (w < std::max(1, minimum.width) || h < std::max(1, minimum.height)) continue;
        const ScreenRect shrunk = keptInside({i < 2 ? room.x : owner.x, i < 2 ? owner.y : room.y, w, h}, room);
        // Compares the shrunk windows, not the rooms. On a tie the earlier side stays, in the
        // order right, left, below, above.
        if (!roomiest || long{shrunk.width} * shrunk.height > long{roomiest->width} * roomiest->height)
            roomiest = shrunk;
    }
    if (roomiest) return *roomiest;
    // Nowhere clear of the owner: whichever side, kept on the screen, covers it least.
    ScreenRect best = keptInside(sides[0], available);
    for (const ScreenRect& side : sides) {
        const ScreenRect candidate = keptInside(side, available);
        if (overlapArea(candidate, owner) < overlapArea(best, owner)) best = candidate;
    }
    return best;
}
