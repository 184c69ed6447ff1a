// The trend chart's own behaviour, without a gateway: what it shows of the
// reads it is given (range, legend, cursor), pausing, zoom and pan, and
// what assistive technology reads of it.

#include "TestSupport.h"
#include "ui/monitor/TrendChart.h"

#include <QAccessible>
#include <QWheelEvent>
#include <QtTest>

#include <array>

namespace {

using Area = std::array<uint8_t, SignalAreaBytes>;

Signal Sig(const QString &name, int offset, SignalArea area = SignalArea::Input, double scale = 1,
           const QString &unit = {}) {
    Signal s;
    s.Name = name;
    s.Offset = offset;
    s.Area = area;
    s.Scale = scale;
    s.Unit = unit;
    return s;
}

constexpr qint64 T0 = 1'800'000'000'000; // a wall-clock time, ms since the epoch
constexpr qint64 Step = 600;             // Auto's refresh

// Reads i = from .. to - 1: input byte 0 holds i % 256, output byte 2 holds 7.
void Feed(TrendChart &c, int from, int to) {
    Area in{}, out{};
    out[2] = 7;
    for (int i = from; i < to; ++i) {
        in[0] = uint8_t(i);
        c.AddRead(T0 + i * Step, AreaBytes(in), AreaBytes(out));
    }
}

struct Chart {
    Chart() {
        c.resize(640, 320);
        c.SetSignals({Sig("Pressure", 0, SignalArea::Input, 0.5, "bar"),
                      Sig("Valve", 2, SignalArea::Output)});
        c.show();
    }
    TrendChart c;
};

} // namespace

class TestTrendChart : public QObject {
    Q_OBJECT

private slots:
    // The newest read ends the window; the legend carries each signal's
    // newest value in its unit, one colour each.
    void readsShowInRangeAndLegend() {
        Chart f;
        TrendChart &c = f.c;
        QCOMPARE(c.LegendTexts(), QStringList({"Pressure: -", "Valve: -"}));
        Feed(c, 0, 201);
        QCOMPARE(c.VisibleRange(), TrendChart::Range({T0 + 200 * Step - 60000, T0 + 200 * Step}));
        QCOMPARE(c.LegendTexts(), QStringList({"Pressure: 100 bar", "Valve: 7"}));
        QVERIFY(c.Colour(0) != c.Colour(1));
        // Both lines drawn inside the plot, in their colours.
        const QImage picture = c.grab().toImage();
        const QRect plot = c.PlotRect();
        for (int line : {0, 1}) {
            int pixels = 0;
            for (int y = plot.top(); y <= plot.bottom(); ++y)
                for (int x = plot.left(); x <= plot.right(); ++x)
                    pixels += picture.pixelColor(x, y).rgb() == c.Colour(line).rgb();
            QVERIFY2(pixels > plot.height(), qPrintable(QString::number(pixels)));
        }
        c.SetWindowMinutes(15);
        QCOMPARE(c.VisibleRange().To - c.VisibleRange().From, qint64(15 * 60000));
        c.SetWindowMinutes(7); // not a choice
        QCOMPARE(c.WindowMinutes(), 15);
        Feed(c, 201, 202);
        QCOMPARE(c.VisibleRange().To, T0 + 201 * Step);
        // Drawn either way without fault; an hour of reads on 32 lines
        // included (some dashed once the palette is used up).
        QList<Signal> many;
        for (int i = 0; i < 40; ++i)
            many << Sig(QStringLiteral("S%1").arg(i), i);
        c.SetSignals(many);
        QCOMPARE(c.Signals().size(), 32);
        Feed(c, 202, 202 + 6000);
        c.SetWindowMinutes(60);
        for (bool shared : {false, true}) {
            c.SetSharedScale(shared);
            QVERIFY(!c.grab().isNull());
        }
    }

    // A signal kept keeps its past; one that takes a freed column starts
    // empty instead of inheriting the old line.
    void listChangesKeepTheirOwnPast() {
        Chart f;
        TrendChart &c = f.c;
        Feed(c, 0, 10);
        c.SetSignals({Sig("Valve", 2, SignalArea::Output), Sig("Other", 5)});
        QCOMPARE(c.LegendTexts(), QStringList({"Valve: 7", "Other: -"}));
        QCOMPARE(c.Colour(0), QColor(0xd62728)); // Valve's, as before
        Feed(c, 10, 11);
        QCOMPARE(c.LegendTexts(), QStringList({"Valve: 7", "Other: 0"}));
    }

    // Paused, the range holds while reads go on; zoom and pan work only
    // then, and never past the newest read. Resume goes live again.
    void pauseZoomPan() {
        Chart f;
        TrendChart &c = f.c;
        Feed(c, 0, 300);
        const TrendChart::Range live = c.VisibleRange();
        const int mid = c.PlotRect().center().x();
        QVERIFY(!c.ZoomAt(mid, 0.5));
        QVERIFY(!c.PanBy(50));
        QCOMPARE(c.VisibleRange(), live);

        c.SetPaused(true);
        Feed(c, 300, 400);
        QCOMPARE(c.VisibleRange(), live);
        QWheelEvent wheel(QPointF(mid, 100), c.mapToGlobal(QPointF(mid, 100)), QPoint(),
                          QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&c, &wheel);
        const TrendChart::Range zoomed = c.VisibleRange();
        QCOMPARE(zoomed.To - zoomed.From, qint64(48000));
        QVERIFY(zoomed.From > live.From && zoomed.To < live.To);

        // Dragged right: back in time.
        QTest::mousePress(&c, Qt::LeftButton, {}, QPoint(mid, 100));
        QTest::mouseMove(&c, QPoint(mid + 100, 100));
        QTest::mouseRelease(&c, Qt::LeftButton, {}, QPoint(mid + 100, 100));
        const TrendChart::Range panned = c.VisibleRange();
        QVERIFY(panned.To < zoomed.To);
        QCOMPARE(panned.To - panned.From, zoomed.To - zoomed.From);
        QVERIFY(c.PanBy(-100000));
        QCOMPARE(c.VisibleRange().To, T0 + 399 * Step);

        c.SetPaused(false);
        QCOMPARE(c.VisibleRange(), TrendChart::Range({T0 + 399 * Step - 60000, T0 + 399 * Step}));
    }

    // The cursor reads the nearest read's time and every value at it.
    void cursorReadout() {
        Chart f;
        TrendChart &c = f.c;
        Feed(c, 0, 101);
        QCOMPARE(c.CursorText(), QString());
        const QRect plot = c.PlotRect();
        QTest::mouseMove(&c, QPoint(plot.right(), plot.center().y()));
        const QString end =
            QDateTime::fromMSecsSinceEpoch(T0 + 100 * Step).toString("HH:mm:ss.zzz");
        QCOMPARE(c.CursorText(), end + "  Pressure = 50 bar; Valve = 7");
        // Half way along the minute: 30 s, 50 reads, before the newest.
        c.SetCursorX(plot.left() + (plot.width() - 1) / 2);
        QVERIFY2(c.CursorText().contains("Pressure = 25 bar"), qPrintable(c.CursorText()));
        c.SetCursorX(plot.left() - 5);
        QCOMPARE(c.CursorText(), QString());
    }

    void accessibleLegendAndValues() {
        Chart f;
        TrendChart &c = f.c;
        Feed(c, 0, 5);
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(&c);
        QVERIFY(a);
        QCOMPARE(a->role(), QAccessible::Chart);
        QCOMPARE(a->text(QAccessible::Name), "Trend");
        QCOMPARE(a->text(QAccessible::Description),
                 QString("Legend: Pressure (%1); Valve (%2)")
                     .arg(c.Colour(0).name(), c.Colour(1).name()));
        QCOMPARE(a->text(QAccessible::Value), "Pressure: 2 bar; Valve: 7");
    }
};

QTEST_MAIN(TestTrendChart)
#include "tst_trend_chart.moc"
