#include "model/SenseHistory.h"

#include <algorithm>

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
    history.forEach([&](size_t i, const SenseHistory::Sample& sample) {
        const float value = sample.values[channel];
        const auto column = std::min(static_cast<size_t>(static_cast<double>(i) * step + 0.5), lastColumn);
        ColumnSpan& span = spans[column];
        if (span.empty) {
            span = {value, value, value, value, false};
        } else {
            span.low = std::min(span.low, value);
            span.high = std::max(span.high, value);
            span.last = value;
        }
    });
    return spans;
}
