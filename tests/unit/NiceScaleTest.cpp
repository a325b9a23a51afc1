// Tick steps of 1, 2 or 5 times a power of ten, with the range rounded out to them.
#include <gtest/gtest.h>

#include <limits>

#include "model/NiceScale.h"

TEST(NiceScale, PicksTheSmallestOneTwoFiveStepThatCoversTheRange) {
    struct Case {
        double low, high;
        int maxIntervals;
        double step, roundedLow, roundedHigh;
    };
    const Case cases[] = {
        // The chart's value axis: 0 to the ceiling of peak × 1.1.
        {0, 1, 6, 0.2, 0, 1},
        {0, 2, 6, 0.5, 0, 2},
        {0, 3, 6, 0.5, 0, 3},
        {0, 101, 6, 20, 0, 120},    // not 101 / 75.75 / 50.5 / 25.25
        {0, 406, 6, 100, 0, 500},
        {0, 101, 4, 50, 0, 150},
        // Steps that land exactly on the range, and ranges off zero.
        {0, 10, 5, 2, 0, 10},
        {0, 10, 10, 1, 0, 10},
        {-78.94, 368.43, 6, 100, -100, 400},
        {0.13, 0.87, 5, 0.2, 0, 1},
        {0.13, 0.87, 4, 0.5, 0, 1},
        {1000, 1001, 5, 0.2, 1000, 1001},
        // The time scale: seconds since the oldest sample.
        {0, 14.7, 8, 2, 0, 16},
        {0, 0.3, 8, 0.05, 0, 0.3},
        {0, 30000, 8, 5000, 0, 30000},
        // Nothing to divide, or nonsense: one step around the low end.
        {5, 5, 6, 1, 5, 6},
        {3, 2, 6, 1, 3, 4},
        {0, std::numeric_limits<double>::infinity(), 6, 1, 0, 1},
        {0, 7, 0, 10, 0, 10},
    };
    for (const Case& c : cases) {
        const NiceScale scale = niceScale(c.low, c.high, c.maxIntervals);
        const std::string name = std::to_string(c.low) + ".." + std::to_string(c.high) + " in " +
                                 std::to_string(c.maxIntervals);
        EXPECT_DOUBLE_EQ(scale.step, c.step) << name;
        EXPECT_NEAR(scale.low, c.roundedLow, 1e-9) << name;
        EXPECT_NEAR(scale.high, c.roundedHigh, 1e-9) << name;
    }
}

TEST(NiceScale, DecimalsAreThoseTheStepNeeds) {
    struct Case {
        double step;
        int decimals;
    };
    const Case cases[] = {{100, 0}, {5, 0}, {1, 0}, {0.5, 1}, {0.2, 1}, {0.1, 1}, {0.05, 2}, {0.01, 2}, {0, 0}};
    for (const Case& c : cases) EXPECT_EQ(niceStepDecimals(c.step), c.decimals) << c.step;
}
