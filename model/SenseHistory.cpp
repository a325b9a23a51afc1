#include "model/SenseHistory.h"

#include <algorithm>
#include <cmath>

void SenseHistory::setCapacity(size_t capacity) {
    capacity = std::max<size_t>(capacity, 1);
    if (capacity == limit) return;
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
    ring.clear();
    head = 0;
    count = 0;
}

std::vector<ColumnSpan> reduceToColumns(const SenseHistory& history, size_t channel, int columns) {
    std::vector<ColumnSpan> spans(static_cast<size_t>(std::max(columns, 0)));
    const size_t size = history.size();
    if (spans.empty() || size == 0 || channel >= SenseHistory::CHANNELS) return spans;
    const double step = size > 1 ? static_cast<double>(columns - 1) / static_cast<double>(size - 1) : 0.0;
    const size_t lastColumn = spans.size() - 1;
    const auto columnOf = [&](size_t i) {
        return std::min(static_cast<size_t>(static_cast<double>(i) * step + 0.5), lastColumn);
    };
    // Column by column: the placement rule is asked only where a column
    // ends, and the samples in between are scanned in a tight loop, which is
    // what keeps a repaint of a long window cheap.
    size_t begin = 0;
    while (begin < size) {
        const size_t column = columnOf(begin);
        size_t end = size;
        if (column < lastColumn && step > 0) {
            // An estimate of the column's end, set right against the rule itself.
            const double estimate = std::ceil((static_cast<double>(column) + 0.5) / step);
            end = std::clamp(static_cast<size_t>(std::max(estimate, 0.0)), begin + 1, size);
            while (end > begin + 1 && columnOf(end - 1) != column) --end;
            while (end < size && columnOf(end) == column) ++end;
        }
        const float first = history[begin].values[channel];
        ColumnSpan span{first, first, first, first, false};
        history.forEachIn(begin + 1, end, [&](const SenseHistory::Sample& sample) {
            const float value = sample.values[channel];
            span.low = std::min(span.low, value);
            span.high = std::max(span.high, value);
            span.last = value;
        });
        spans[column] = span;
        begin = end;
    }
    return spans;
}
