#pragma once
// The trend: chosen signals over the last minutes of Auto's reads, drawn
// with QPainter. Live it shows the newest window; paused it holds still
// and can be zoomed (wheel) and panned (drag). A cursor under the mouse
// reads the time and every value at it. Screen readers get the legend as
// its description and the current values as its value.

#include "signals/History.h"
#include "signals/Signal.h"

#include <QColor>
#include <QList>
#include <QPixmap>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <vector>

class TrendChart : public QWidget {
    Q_OBJECT
public:
    explicit TrendChart(QWidget *parent = nullptr);

    static constexpr int WindowChoices[] = {1, 5, 15, 60}; // minutes

    // At most MaxSignals are drawn; the rest of the list is left off. A
    // signal the last list had keeps its line and colour.
    void SetSignals(const QList<Signal> &list);
    const QList<Signal> &Signals() const { return lines; }
    // One read of both areas at its wall-clock time (ms since the epoch).
    void AddRead(qint64 timeMs, AreaBytes input, AreaBytes output);
    void Clear();

    void SetWindowMinutes(int minutes);
    int WindowMinutes() const { return windowMinutes; }
    // Every line on one axis, or each stretched over the height by itself.
    void SetSharedScale(bool shared);
    bool SharedScale() const { return sharedScale; }
    void SetPaused(bool paused);
    bool Paused() const { return paused; }

    // The times shown, ms since the epoch.
    struct Range {
        qint64 From = 0;
        qint64 To = 0;
        bool operator==(const Range &) const = default;
    };
    Range VisibleRange() const;
    // "NAME: VALUE UNIT" per signal, with the newest read's value.
    QStringList LegendTexts() const;
    QColor Colour(int line) const;
    // "10:41:40.123  NAME = VALUE UNIT; ..." at the cursor, or "".
    QString CursorText() const;
    void SetCursorX(int x);
    void ClearCursor();
    // Only while paused: the range narrows or widens about x by factor
    // (below 1 zooms in), or moves by dx pixels. False when live.
    bool ZoomAt(int x, double factor);
    bool PanBy(int dx);

    const SignalHistory &History() const { return history; }
    // The plot's rectangle inside the widget.
    QRect PlotRect() const;

signals:
    void PausedChanged(bool paused);

protected:
    void paintEvent(QPaintEvent *) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void leaveEvent(QEvent *) override;
    void wheelEvent(QWheelEvent *e) override;

private:
    qint64 TimeAt(int x, const Range &r) const;
    int LegendHeight() const;
    const QPixmap &LegendPicture() const;
    void Announce();

    SignalHistory history;
    QList<Signal> lines;
    QList<int> columns; // the history column of each line
    QList<int> colours; // palette index of each line
    int windowMinutes = 1;
    bool sharedScale = false;
    bool paused = false;
    Range frozen;
    int cursorX = -1;
    int dragX = -1;
    void UpdateColumns(const Range &r, int width);
    // Each line's least and greatest value per column of the time axis,
    // kept from paint to paint; version tells a new list or history.
    struct Columns {
        qint64 msPer = 0;
        int cap = 0;
        int lines = -1;
        quint64 version = ~quint64(0);
        quint64 done = 0; // reads of the history taken in
        qint64 lastFrom = 0;
        std::vector<qint64> k; // the column each slot holds
        std::vector<double> lo, hi;
        std::vector<uint8_t> brk, pending;
    } cache;
    quint64 version = 0;
    mutable QPixmap legendPicture;
    mutable quint64 legendVersion = ~quint64(0);
    mutable int legendWidth = -1;
    mutable qreal legendDpr = 0;
    mutable int legendHeight = 0;
    // Per line and pixel column, kept between paints to spare the heap.
    std::vector<double> columnLow, columnHigh;
    std::vector<uint8_t> breakBefore;
};
