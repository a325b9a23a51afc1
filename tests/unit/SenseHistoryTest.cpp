// The chart's sample ring and its reduction to pixel columns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "model/SenseHistory.h"

namespace {

SenseHistory::Sample sample(int second, float value) {
    return {SenseHistory::Clock::time_point(std::chrono::seconds(second)), {value, -value, 0, 0}};
}

TEST(SenseHistory, KeepsTheNewestSamplesInOrderAcrossCapacityChanges) {
    SenseHistory history;
    history.setCapacity(5);
    for (int i = 0; i < 12; ++i) history.append(sample(i, static_cast<float>(i)));
    ASSERT_EQ(history.size(), 5u);
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(history[i].values[0], static_cast<float>(7 + i)) << i;
    EXPECT_EQ(history.origin(), sample(0, 0).time);   // the run began with the first sample

    history.setCapacity(3);   // shrinking drops the oldest
    ASSERT_EQ(history.size(), 3u);
    EXPECT_EQ(history[0].values[0], 9.0f);
    history.setCapacity(6);   // growing keeps what is held and fills up
    for (int i = 12; i < 16; ++i) history.append(sample(i, static_cast<float>(i)));
    ASSERT_EQ(history.size(), 6u);
    std::vector<float> seen;
    history.forEach([&](size_t index, const SenseHistory::Sample& s) {
        EXPECT_EQ(s.values[0], history[index].values[0]);
        seen.push_back(s.values[0]);
    });
    EXPECT_EQ(seen, (std::vector<float>{10, 11, 12, 13, 14, 15}));
    EXPECT_EQ(history.newest().time, sample(15, 0).time);

    history.clear();
    EXPECT_TRUE(history.empty());
    history.append(sample(40, 1));
    EXPECT_EQ(history.origin(), sample(40, 0).time);
}

TEST(SenseHistory, ColumnsKeepEverySampleAndTheExtremes) {
    struct Case { size_t samples; int columns; };
    for (const Case c : {Case{1, 860}, Case{2, 860}, Case{7, 860}, Case{860, 860}, Case{861, 860},
                         Case{100000, 860}, Case{100000, 3}}) {
        SenseHistory history;
        history.setCapacity(c.samples);
        float low = 1e9f, high = -1e9f;
        for (size_t i = 0; i < c.samples; ++i) {
            // A wave with one spike up and one down somewhere in the middle.
            float value = static_cast<float>(std::sin(static_cast<double>(i) * 0.01));
            if (i == c.samples / 2) value = 9.0f;
            if (i == c.samples / 3 + 1) value = -9.0f;
            low = std::min(low, value);
            high = std::max(high, value);
            history.append({{}, {value, 0, 0, 0}});
        }
        const std::vector<ColumnSpan> spans = reduceToColumns(history, 0, c.columns);
        ASSERT_EQ(spans.size(), static_cast<size_t>(c.columns));
        float spanLow = 1e9f, spanHigh = -1e9f;
        int filled = 0;
        for (const ColumnSpan& span : spans) {
            if (span.empty) continue;
            ++filled;
            EXPECT_LE(span.low, std::min(span.first, span.last));
            EXPECT_GE(span.high, std::max(span.first, span.last));
            spanLow = std::min(spanLow, span.low);
            spanHigh = std::max(spanHigh, span.high);
        }
        EXPECT_EQ(spanHigh, high) << c.samples;
        EXPECT_EQ(spanLow, low) << c.samples;
        EXPECT_EQ(filled, static_cast<int>(std::min<size_t>(c.samples, static_cast<size_t>(c.columns)))) << c.samples;
        EXPECT_FALSE(spans.front().empty);
        if (c.samples > 1) {
            EXPECT_FALSE(spans.back().empty) << c.samples;
        }
    }
}

// Each column holds exactly the samples the placement rule puts there, also
// once the ring has wrapped and for column counts that do not divide evenly;
// and each channel only its own samples.
TEST(SenseHistory, ColumnsFollowThePlacementRuleOnAWrappedRing) {
    struct Case { size_t capacity; size_t appended; int columns; };
    for (const Case c : {Case{10, 23, 4}, Case{861, 2000, 860}, Case{1601, 1700, 800}, Case{3000, 7777, 797},
                         Case{100000, 130001, 860}, Case{5, 5, 9}}) {
        SenseHistory history;
        history.setCapacity(c.capacity);
        uint32_t state = 7;
        for (size_t i = 0; i < c.appended; ++i) {
            SenseHistory::Sample sample{};
            for (float& value : sample.values) {
                state = state * 1664525u + 1013904223u;
                value = static_cast<float>(state >> 20);
            }
            history.append(sample);
        }
        const size_t size = history.size();
        // Sample i at i * (columns - 1) / (size - 1), rounded to the nearest column.
        const double step = size > 1 ? static_cast<double>(c.columns - 1) / static_cast<double>(size - 1) : 0.0;
        for (size_t channel = 0; channel < SenseHistory::CHANNELS; ++channel) {
            std::vector<ColumnSpan> expected(static_cast<size_t>(c.columns));
            for (size_t i = 0; i < size; ++i) {
                const auto column = static_cast<size_t>(static_cast<double>(i) * step + 0.5);
                ColumnSpan& span = expected[std::min(column, expected.size() - 1)];
                const float value = history[i].values[channel];
                if (span.empty) span = {value, value, value, value, false};
                span.low = std::min(span.low, value);
                span.high = std::max(span.high, value);
                span.last = value;
            }
            const std::vector<ColumnSpan> spans = reduceToColumns(history, channel, c.columns);
            ASSERT_EQ(spans.size(), expected.size());
            for (size_t column = 0; column < spans.size(); ++column) {
                const ColumnSpan& got = spans[column];
                const ColumnSpan& want = expected[column];
                ASSERT_EQ(got.empty, want.empty) << c.capacity << " column " << column;
                if (want.empty) continue;
                EXPECT_EQ(got.low, want.low) << c.capacity << " channel " << channel << " column " << column;
                EXPECT_EQ(got.high, want.high) << c.capacity << " channel " << channel << " column " << column;
                EXPECT_EQ(got.first, want.first) << c.capacity << " channel " << channel << " column " << column;
                EXPECT_EQ(got.last, want.last) << c.capacity << " channel " << channel << " column " << column;
            }
        }
    }
}

}  // namespace

namespace {

SenseHistory historyAt(const std::vector<int>& milliseconds, size_t capacity) {
    SenseHistory history;
    history.setCapacity(capacity);
    for (const int at : milliseconds)
        history.append({SenseHistory::Clock::time_point(std::chrono::milliseconds(at)), {}});
    return history;
}

std::vector<int> every(int periodMs, int count, int startMs = 0) {
    std::vector<int> times;
    for (int i = 0; i < count; ++i) times.push_back(startMs + i * periodMs);
    return times;
}

}  // namespace

TEST(SenseHistory, TimeScaleMarksWholeStepsOfSecondsSinceTheOldestSampleHeld) {
    struct Tick {
        double seconds;
        double position;
    };
    struct Case {
        const char* name;
        std::vector<int> milliseconds;
        size_t capacity;
        double step;
        std::vector<Tick> ticks;
    };
    const Case cases[] = {
        {"nothing held", {}, 50, 1, {}},
        {"one sample", {7000}, 50, 1, {{0, 0}}},
        // 50 samples 300 ms apart span 14.7 s: steps of 2 s, every 6 2/3 samples.
        {"the default window", every(300, 50), 50, 2,
         {{0, 0}, {2, 20.0 / 3}, {4, 40.0 / 3}, {6, 20}, {8, 80.0 / 3}, {10, 100.0 / 3}, {12, 40}, {14, 140.0 / 3}}},
        // Counted from the oldest sample held, not from the first of the run.
        {"a ring that wrapped", every(1000, 25, 500), 10, 2, {{0, 0}, {2, 2}, {4, 4}, {6, 6}, {8, 8}}},
        // Uneven gaps: the tick lies where the time passed, between the two samples around it.
        {"a late sample", {0, 100, 200, 1200}, 50, 0.2,
         {{0, 0}, {0.2, 2}, {0.4, 2.2}, {0.6, 2.4}, {0.8, 2.6}, {1.0, 2.8}, {1.2, 3}}},
        // A pause of a minute between two samples: its ticks would crowd into
        // one gap, so those closer than 3 / 16 of a position to the last are left out.
        {"a pause", {0, 100, 200, 60000}, 50, 10,
         {{0, 0}, {10, 2 + 9.8 / 59.8}, {30, 2 + 29.8 / 59.8}, {50, 2 + 49.8 / 59.8}}},
        // A clock set back: the ticks still rise along the samples.
        {"a clock set back", {0, 1000, 500, 2000}, 50, 0.5,
         {{0, 0}, {0.5, 0.5}, {1, 1}, {1.5, 2 + 1 / 1.5}, {2, 3}}},
    };
    for (const Case& c : cases) {
        const TimeScale scale = elapsedTimeScale(historyAt(c.milliseconds, c.capacity), 8);
        EXPECT_DOUBLE_EQ(scale.step, c.step) << c.name;
        ASSERT_EQ(scale.ticks.size(), c.ticks.size()) << c.name;
        for (size_t i = 0; i < c.ticks.size(); ++i) {
            EXPECT_NEAR(scale.ticks[i].seconds, c.ticks[i].seconds, 1e-9) << c.name << ", tick " << i;
            EXPECT_NEAR(scale.ticks[i].position, c.ticks[i].position, 1e-9) << c.name << ", tick " << i;
        }
    }
}
