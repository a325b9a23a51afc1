// The sense samples the chart holds: a ring of the newest samples, each with
// the time it was shown, so that the window can plot any number of them and
// export exactly what it plotted. Plain C++, used on the window thread.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

class SenseHistory {
public:
    static constexpr size_t CHANNELS = 4;
    using Clock = std::chrono::system_clock;

    struct Sample {
        Clock::time_point time;
        std::array<float, CHANNELS> values{};
    };

    // At most capacity samples are kept (at least 1); a smaller capacity
    // drops the oldest at once.
    void setCapacity(size_t capacity);
    size_t capacity() const { return limit; }

    // Adds the newest sample, dropping the oldest when full: O(1).
    void append(const Sample& sample);
    void clear();

    size_t size() const { return count; }
    bool empty() const { return count == 0; }
    // 0 is the oldest sample held.
    const Sample& operator[](size_t index) const { return ring[(head + index) % ring.size()]; }
    const Sample& newest() const { return (*this)[count - 1]; }

    // Calls visit(index, sample) for every sample, oldest first, without
    // the ring's arithmetic per element.
    template <typename Visit>
    void forEach(Visit visit) const {
        size_t index = 0;
        const size_t firstPart = std::min(count, ring.size() - head);
        for (size_t i = head; i < head + firstPart; ++i) visit(index++, ring[i]);
        for (size_t i = 0; index < count; ++i) visit(index++, ring[i]);
    }

    // The samples oldest first, as the ring holds them: in at most two runs.
    std::array<std::span<const Sample>, 2> runs() const {
        const size_t firstPart = std::min(count, ring.size() - head);
        const std::span<const Sample> all(ring);
        return {all.subspan(head, firstPart), all.first(count - firstPart)};
    }

    // Changes whenever the samples held do: a cache of anything worked out
    // from them is current while this is the same.
    uint64_t revision() const { return changes; }

    // When the run of samples began: the first sample appended since the
    // last clear(), even after it has been dropped from the ring.
    Clock::time_point origin() const { return start; }

private:
    std::vector<Sample> ring;   // grows up to limit, then wraps
    size_t limit = 1;
    size_t head = 0;            // index of the oldest sample in ring
    size_t count = 0;
    Clock::time_point start{};
    uint64_t changes = 0;
};

// What one pixel column of a plot shows of one channel: the lowest and
// highest sample in it, and the first and last, to join it to its neighbours.
struct ColumnSpan {
    float low = 0;
    float high = 0;
    float first = 0;
    float last = 0;
    bool empty = true;
};

// Spreads samples 0..size-1 evenly over columns pixel columns, as the chart
// places them (sample i at i * (columns - 1) / (size - 1)), and reduces each
// column to its span. Every sample lands in exactly one column.
std::vector<ColumnSpan> reduceToColumns(const SenseHistory& history, size_t channel, int columns);

// The same for every channel at once, in one pass over the samples: what a
// plot of all channels needs, at the cost of one.
struct ColumnSpans {
    using Values = std::array<float, SenseHistory::CHANNELS>;
    Values low{};
    Values high{};
    Values first{};
    Values last{};
    bool empty = true;
};
// Fills spans (resized to columns; its storage is reused between calls).
void reduceToColumns(const SenseHistory& history, int columns, std::vector<ColumnSpans>& spans);

// The time scale under a plot that places samples by position: ticks at
// whole multiples of a 1-2-5 step of seconds since the oldest sample held,
// each at the position (0 = oldest sample, fractional between two samples)
// where that much time had passed. Found by bisection, so a window of any
// size costs a few dozen look-ups per tick. Positions rise, at least half
// an interval's share of the width apart: ticks that would crowd (a pause in
// sensing, a clock set back) are left out.
struct TimeTick {
    double seconds = 0;
    double position = 0;
};
struct TimeScale {
    double step = 1.0;
    std::vector<TimeTick> ticks;   // empty while no sample is held
};
TimeScale elapsedTimeScale(const SenseHistory& history, int maxIntervals);
