/*
 * Keeps reads in a fixed ring: Add fills the next free slot until the ring is full, then
 * overwrites the oldest slot and moves head on, so logical index i lives in slot (head + i) %
 * capacity. Add never lets a time fall below the last one, so the times in index order never
 * decrease. That order is what lets LowerBound, Window and Nearest search by halving.
 */
#include "signals/History.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
constexpr double NoValue = std::numeric_limits<double>::quiet_NaN();
}

// The capacity is raised to at least 1, so the modulo in Slot never divides by zero. Every value
// starts as NaN.
SignalHistory::SignalHistory(int capacity)
    : capacity(std::max(1, capacity)), times(size_t(this->capacity)),
      values(size_t(this->capacity) * MaxSignals, NoValue) {}

void SignalHistory::Add(qint64 timeMs, std::span<const double> in) {
    // The clamp applies only when the ring holds a read, since LastTime on an empty ring would
    // read Time(-1).
    if (count > 0) timeMs = std::max(timeMs, LastTime());
    ++added;
    int slot;
    if (count < capacity) {
        slot = Slot(count);
        ++count;
    } else {
        // The ring is full, so the oldest slot is reused. For example, with capacity 3 and head 0,
        // the new read lands in slot 0, head becomes 1, and index 2 now maps to slot 0.
        slot = head;
        head = (head + 1) % capacity;
    }
    times[size_t(slot)] = timeMs;
    double *row = &values[size_t(slot) * MaxSignals];
    const size_t n = std::min(in.size(), size_t(MaxSignals));
    std::copy_n(in.begin(), n, row);
    // A reused row still holds the old read's values; filling with NaN keeps them from leaking
    // into the unused columns.
    std::fill(row + n, row + MaxSignals, NoValue);
}

void SignalHistory::ClearColumn(int column) {
    if (column < 0 || column >= MaxSignals) return;
    // Every slot is cleared, not just the first count, so rows that Add fills later start clean as
    // well.
    for (int s = 0; s < capacity; ++s)
        values[size_t(s) * MaxSignals + column] = NoValue;
}

// The rows stay allocated, and added is not reset, so Added keeps growing across a clear.
void SignalHistory::Clear() {
    head = 0;
    count = 0;
}

int SignalHistory::LowerBound(qint64 timeMs) const {
    int lo = 0, hi = count;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (Time(mid) < timeMs)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

SignalHistory::Span SignalHistory::Window(qint64 fromMs, qint64 toMs) const {
    if (toMs < fromMs || count == 0) return {};
    const int first = LowerBound(fromMs);
    int end = first;
    // Reads at the same time as `to` belong in it.
    int lo = first, hi = count;
    // Finds the first index whose time is past toMs. For times 10, 20, 20, 30, Window(15, 20)
    // gives first 1 and end 3, which takes both reads at 20.
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (Time(mid) <= toMs)
            lo = mid + 1;
        else
            hi = mid;
    }
    end = lo;
    return {first, end};
}

int SignalHistory::Nearest(qint64 timeMs) const {
    if (count == 0) return -1;
    const int i = LowerBound(timeMs);
    if (i >= count) return count - 1;
    if (i == 0) return 0;
    // A tie goes to the earlier read. For times 10 and 20 and a time of 15, i is 1 and 15-10 <=
    // 20-15, so the result is 0.
    return timeMs - Time(i - 1) <= Time(i) - timeMs ? i - 1 : i;
}

size_t SignalHistory::MemoryBytes() const {
    // Both vectors are sized once in the constructor and never resized, so this value is fixed.
    return times.capacity() * sizeof(qint64) + values.capacity() * sizeof(double);
}
