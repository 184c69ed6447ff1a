#pragma once
// The recent past of up to 32 signals for the trend: a ring of reads, each
// a time and one value per column, allocated once. When it is full the
// oldest read gives way, so an hour of Auto's refresh costs the same memory
// as the first minute.

#include <QtGlobal>

#include <cstddef>
#include <span>
#include <vector>

class SignalHistory {
public:
    static constexpr int MaxSignals = 32;
    static constexpr qint64 HourMs = 3600 * 1000;
    // Auto shows a read every third tick of its 200 ms timer at the most.
    static constexpr int FastestRefreshMs = 600;
    static constexpr int HourOfReads = int(HourMs / FastestRefreshMs);

    explicit SignalHistory(int capacity = HourOfReads);

    // One read. values[c] goes to column c; columns it does not reach hold
    // no value (NaN). A time before the last read's is taken as the last
    // read's, so the times never go back (a wall clock set back).
    void Add(qint64 timeMs, std::span<const double> values);
    // The column holds no value in any read kept: a signal that takes over
    // a column does not inherit its predecessor's line.
    void ClearColumn(int column);
    void Clear();

    int Size() const { return count; }
    // Reads ever added: tells a reader which reads are new since it looked.
    quint64 Added() const { return added; }
    int Capacity() const { return capacity; }
    bool Empty() const { return count == 0; }
    // i from 0, the oldest read kept, to Size() - 1, the newest.
    qint64 Time(int i) const { return times[Slot(i)]; }
    double Value(int i, int column) const { return values[size_t(Slot(i)) * MaxSignals + column]; }
    // Read i's MaxSignals values, for a pass over many columns at once.
    const double *Values(int i) const { return &values[size_t(Slot(i)) * MaxSignals]; }
    qint64 FirstTime() const { return Time(0); }
    qint64 LastTime() const { return Time(count - 1); }

    // The reads with from <= time <= to, as indexes [First, End).
    struct Span {
        int First = 0;
        int End = 0;
        bool Empty() const { return End <= First; }
    };
    Span Window(qint64 fromMs, qint64 toMs) const;
    // The read nearest to a time, or -1 when there is none.
    int Nearest(qint64 timeMs) const;

    // What the ring holds on the heap, fixed from construction.
    size_t MemoryBytes() const;

private:
    int Slot(int i) const { return (head + i) % capacity; }
    int LowerBound(qint64 timeMs) const; // first read with time >= timeMs

    int capacity;
    int head = 0; // slot of the oldest read
    int count = 0;
    quint64 added = 0;
    std::vector<qint64> times;
    std::vector<double> values; // capacity rows of MaxSignals
};
