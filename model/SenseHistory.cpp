#include "model/SenseHistory.h"

#include <algorithm>
#include <cmath>

#include "model/NiceScale.h"

void SenseHistory::setCapacity(size_t capacity) {
    capacity = std::max<size_t>(capacity, 1);
    if (capacity == limit) return;
    ++changes;
    // Unrolled into order, newest last, so the ring can grow or shrink freely.
    std::vector<Sample> ordered;
    const size_t keep = std::min(count, capacity);
    ordered.reserve(keep);
    for (size_t i = count - keep; i < count; ++i) ordered.push_back((*this)[i]);
    ring = std::move(ordered);
    head = 0;
    count = keep;
    limit = capacity;
}

void SenseHistory::append(const Sample& sample) {
    ++changes;
    if (count == 0 && ring.empty()) start = sample.time;
    if (ring.size() < limit) {
        // Still growing: the ring is in order from index 0.
        ring.push_back(sample);
        ++count;
        return;
    }
    if (count < limit) {
        ring[(head + count) % ring.size()] = sample;
        ++count;
        return;
    }
    ring[head] = sample;
    head = (head + 1) % ring.size();
}

void SenseHistory::clear() {
    ++changes;
    ring.clear();
    head = 0;
    count = 0;
}

void reduceToColumns(const SenseHistory& history, int columns, std::vector<ColumnSpans>& spans) {
    spans.assign(static_cast<size_t>(std::max(columns, 0)), ColumnSpans{});
    const size_t size = history.size();
    if (spans.empty() || size == 0) return;
    const double step = size > 1 ? static_cast<double>(columns - 1) / static_cast<double>(size - 1) : 0.0;
    const size_t lastColumn = spans.size() - 1;
    const auto columnOf = [&](size_t i) {
        return std::min(static_cast<size_t>(static_cast<double>(i) * step + 0.5), lastColumn);
    };
    // The first sample past the column: estimated from the rule turned
    // round, then set right against the rule itself, so that a sample lands
    // where columnOf puts it whatever the rounding of the estimate.
    const double samplesPerColumn = step > 0 ? 1.0 / step : 0.0;
    const auto endOf = [&](size_t column, size_t index) {
        if (column >= lastColumn || step <= 0) return size;
        size_t end = std::max(static_cast<size_t>((static_cast<double>(column) + 0.5) * samplesPerColumn), index + 1);
        while (end > index + 1 && columnOf(end - 1) != column) --end;
        while (end < size && columnOf(end) == column) ++end;
        return end;
    };
    // One pass in ring order: the rule is asked only where a column ends,
    // and the samples in between are scanned in a tight loop, which keeps a
    // repaint of a long window cheap.
    constexpr size_t CHANNELS = SenseHistory::CHANNELS;
    size_t column = 0;
    size_t end = 0;
    size_t index = 0;
    ColumnSpans span;
    for (const std::span<const SenseHistory::Sample> run : history.runs()) {
        const SenseHistory::Sample* sample = run.data();
        const SenseHistory::Sample* const stop = sample + run.size();
        while (sample != stop) {
            if (index == end) {
                if (!span.empty) spans[column] = span;
                column = columnOf(index);
                end = endOf(column, index);
                span = {sample->values, sample->values, sample->values, sample->values, false};
                ++sample;
                ++index;
                continue;
            }
            const auto inColumn = std::min(end - index, static_cast<size_t>(stop - sample));
            ColumnSpans::Values low = span.low;
            ColumnSpans::Values high = span.high;
            for (size_t i = 0; i < inColumn; ++i) {
                for (size_t channel = 0; channel < CHANNELS; ++channel) {
                    low[channel] = std::min(low[channel], sample[i].values[channel]);
                    high[channel] = std::max(high[channel], sample[i].values[channel]);
                }
            }
            span.low = low;
            span.high = high;
            span.last = sample[inColumn - 1].values;
            sample += inColumn;
            index += inColumn;
        }
    }
    spans[column] = span;
}

std::vector<ColumnSpan> reduceToColumns(const SenseHistory& history, size_t channel, int columns) {
    std::vector<ColumnSpan> spans(static_cast<size_t>(std::max(columns, 0)));
    if (channel >= SenseHistory::CHANNELS) return spans;
    std::vector<ColumnSpans> all;
    reduceToColumns(history, columns, all);
    for (size_t column = 0; column < spans.size(); ++column) {
        const ColumnSpans& from = all[column];
        if (!from.empty)
            spans[column] = {from.low[channel], from.high[channel], from.first[channel], from.last[channel], false};
    }
    return spans;
}

TimeScale elapsedTimeScale(const SenseHistory& history, int maxIntervals) {
    TimeScale scale;
    const size_t count = history.size();
    if (count == 0) return scale;
    using Seconds = std::chrono::duration<double>;
    const SenseHistory::Clock::time_point origin = history[0].time;
    const auto secondsAt = [&](size_t index) { return Seconds(history[index].time - origin).count(); };
    const double span = secondsAt(count - 1);
    if (!(span > 0)) {
        scale.ticks.push_back({0.0, 0.0});
        return scale;
    }
    scale.step = niceScale(0.0, span, maxIntervals).step;
    // Where sensing paused, many seconds pass between two neighbouring
    // samples; their ticks would pile up there, so a tick closer than half an
    // interval's share of the width to the last one is left out.
    const double minimumGap = static_cast<double>(count - 1) / (2.0 * std::max(maxIntervals, 1));
    // Multiples of the step counted, not summed, so 0.1 steps do not drift.
    for (long long k = 0;; ++k) {
        const double seconds = static_cast<double>(k) * scale.step;
        if (seconds > span * (1 + 1e-12)) break;
        // The first sample at or after this moment.
        size_t low = 0;
        size_t high = count - 1;
        while (low < high) {
            const size_t middle = low + (high - low) / 2;
            if (secondsAt(middle) < seconds)
                low = middle + 1;
            else
                high = middle;
        }
        double position = static_cast<double>(low);
        if (low > 0) {
            const double before = secondsAt(low - 1);
            const double after = secondsAt(low);
            if (after > before) position = static_cast<double>(low - 1) + (seconds - before) / (after - before);
        }
        // The last tick may lie a rounding error past the newest sample.
        position = std::min(position, static_cast<double>(count - 1));
        if (!scale.ticks.empty() && position - scale.ticks.back().position < minimumGap) continue;
        scale.ticks.push_back({seconds, position});
    }
    return scale;
}
