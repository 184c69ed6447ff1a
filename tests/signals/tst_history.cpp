// The trend's history: bounded over hours of reads, oldest first, and the
// window and cursor look-ups the chart draws from.

#include "signals/History.h"

#include <QtTest>

#include <cmath>
#include <vector>

class TestHistory : public QObject {
    Q_OBJECT

private slots:
    // Two hours of reads at Auto's fastest refresh: the ring never grows,
    // keeps the last hour in order and drops what is older.
    void boundedOverHours() {
        SignalHistory h;
        const size_t memory = h.MemoryBytes();
        QCOMPARE(h.Capacity(), 6000);
        std::vector<double> row(SignalHistory::MaxSignals);
        const int reads = 2 * SignalHistory::HourOfReads + 17;
        for (int i = 0; i < reads; ++i) {
            for (int c = 0; c < SignalHistory::MaxSignals; ++c)
                row[size_t(c)] = i * 100 + c;
            h.Add(qint64(i) * SignalHistory::FastestRefreshMs, row);
            QVERIFY(h.Size() <= h.Capacity());
        }
        QCOMPARE(h.MemoryBytes(), memory);
        QCOMPARE(h.Size(), h.Capacity());
        const int oldest = reads - h.Capacity();
        QCOMPARE(h.FirstTime(), qint64(oldest) * SignalHistory::FastestRefreshMs);
        QCOMPARE(h.LastTime() - h.FirstTime(),
                 SignalHistory::HourMs - SignalHistory::FastestRefreshMs);
        for (int i = 0; i < h.Size(); ++i) {
            QCOMPARE(h.Time(i), qint64(oldest + i) * SignalHistory::FastestRefreshMs);
            QCOMPARE(h.Value(i, 31), (oldest + i) * 100 + 31.0);
        }
    }

    void window_data() {
        QTest::addColumn<qint64>("from");
        QTest::addColumn<qint64>("to");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("end");
        // Reads at 1000, 2000, 2000, 3000, 5000 (the first two wrapped out).
        QTest::newRow("all") << qint64(0) << qint64(9000) << 0 << 5;
        QTest::newRow("bounds included") << qint64(2000) << qint64(3000) << 1 << 4;
        QTest::newRow("between reads") << qint64(3500) << qint64(4500) << 4 << 4;
        QTest::newRow("after the last") << qint64(6000) << qint64(7000) << 5 << 5;
        QTest::newRow("before the first") << qint64(0) << qint64(999) << 0 << 0;
        QTest::newRow("reversed") << qint64(3000) << qint64(2000) << 0 << 0;
        QTest::newRow("one read") << qint64(5000) << qint64(5000) << 4 << 5;
    }
    void window() {
        QFETCH(qint64, from);
        QFETCH(qint64, to);
        QFETCH(int, first);
        QFETCH(int, end);
        SignalHistory h(5);
        const double v[] = {1};
        for (qint64 t : {10, 20, 1000, 2000, 2000, 3000, 5000})
            h.Add(t, v);
        const SignalHistory::Span s = h.Window(from, to);
        QCOMPARE(s.First, first);
        QCOMPARE(s.End, end);
    }

    // A clock set back does not break the order the look-ups rely on;
    // a short read leaves its other columns empty; a column handed to
    // another signal forgets its old line.
    void orderAndColumns() {
        SignalHistory h(4);
        const double two[] = {1, 2};
        const double one[] = {3};
        h.Add(5000, two);
        h.Add(4000, one);
        QCOMPARE(h.Time(1), qint64(5000));
        QCOMPARE(h.Value(1, 0), 3.0);
        QVERIFY(std::isnan(h.Value(1, 1)));
        QVERIFY(std::isnan(h.Value(0, 2)));
        h.Add(5600, two);
        QCOMPARE(h.Nearest(5200), 1);
        QCOMPARE(h.Nearest(5400), 2);
        QCOMPARE(h.Nearest(-1), 0);
        QCOMPARE(h.Nearest(99999), 2);
        h.ClearColumn(1);
        for (int i = 0; i < h.Size(); ++i)
            QVERIFY(std::isnan(h.Value(i, 1)));
        QCOMPARE(h.Value(2, 0), 1.0);
        h.Clear();
        QVERIFY(h.Empty());
        QCOMPARE(h.Nearest(0), -1);
        QVERIFY(h.Window(0, 99999).Empty());
    }
};

QTEST_MAIN(TestHistory)
#include "tst_history.moc"
