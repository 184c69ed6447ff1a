/*
 * Draws the chosen signals' values over time from a SignalHistory, live or paused, with a legend,
 * time and value labels, and a cursor readout. SetSignals gives each signal a column of the
 * history and a colour, keeping both for signals already shown, and AddRead decodes each read into
 * one value per column. A repaint folds the reads of the visible range into a min/max bucket per
 * pixel column, using a clock-aligned ring cache that UpdateColumns extends with new reads, then
 * scales and draws one polyline per signal, broken where values were missing. While paused, the
 * frozen range pans with a drag and zooms with the wheel. A version counter stales the legend
 * picture and the column cache, and an accessible interface reports the legend and the latest
 * values.
 */
#include "ui/monitor/TrendChart.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QDateTime>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// Told apart on a white ground and by most colour-blind eyes; lines past
// the palette are dashed.
constexpr QRgb Palette[] = {0x1f77b4, 0xd62728, 0x2ca02c, 0xff7f0e, 0x9467bd, 0x8c564b,
                            0xe377c2, 0x17becf, 0x7f7f7f, 0xbcbd22, 0x000080, 0x800000,
                            0x008080, 0x808000, 0x4b0082, 0x000000};
// Colour indices at or past this count are drawn dashed, and an index modulo it picks the hue.
constexpr int PaletteSize = int(std::size(Palette));
constexpr int Margin = 4;
// The narrowest span zooming can reach: 5 seconds.
constexpr qint64 ShortestSpanMs = 5000;

// Local wall-clock time of a millisecond timestamp, with milliseconds for the cursor readout.
QString Clock(qint64 ms, bool withMs) {
    return QDateTime::fromMSecsSinceEpoch(ms).toString(withMs ? QStringLiteral("HH:mm:ss.zzz")
                                                              : QStringLiteral("HH:mm:ss"));
}

QString WithUnit(const QString &value, const Signal &s) {
    return s.Unit.isEmpty() ? value : value + QLatin1Char(' ') + s.Unit;
}

// Reports the legend (names and colour names) as the description and the latest values as the
// value.
class TrendAccessible : public QAccessibleWidget {
public:
    explicit TrendAccessible(TrendChart *chart) : QAccessibleWidget(chart, QAccessible::Chart) {}
    QString text(QAccessible::Text t) const override {
        auto *chart = static_cast<TrendChart *>(widget());
        switch (t) {
        case QAccessible::Description: {
            QStringList entries;
            const QList<Signal> &lines = chart->Signals();
            for (int i = 0; i < lines.size(); ++i)
                entries << QStringLiteral("%1 (%2)").arg(lines[i].Name, chart->Colour(i).name());
            return entries.isEmpty()
                       ? QStringLiteral("No signal on the trend")
                       : QStringLiteral("Legend: ") + entries.join(QStringLiteral("; "));
        }
        case QAccessible::Value:
            return chart->LegendTexts().join(QStringLiteral("; "));
        default:
            return QAccessibleWidget::text(t);
        }
    }
};

// Other objects get null, leaving them to other factories or the default.
QAccessibleInterface *TrendAccessibleFactory(const QString &, QObject *object) {
    if (auto *chart = qobject_cast<TrendChart *>(object)) return new TrendAccessible(chart);
    return nullptr;
}

} // namespace

TrendChart::TrendChart(QWidget *parent) : QWidget(parent) {
    setObjectName("TrendChart");
    setAccessibleName(QStringLiteral("Trend"));
    // A function-local static, so the factory is installed once per process, when the first chart
    // is built.
    static const bool factory = [] {
        QAccessible::installFactory(TrendAccessibleFactory);
        return true;
    }();
    Q_UNUSED(factory);
    // Tracking is needed so a move without a button pressed still moves the cursor.
    setMouseTracking(true);
    setMinimumSize(240, 160);
    // paintEvent fills the whole rect first, so Qt need not erase it.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TrendChart::SetSignals(const QList<Signal> &list) {
    QList<Signal> newLines;
    QList<int> newColumns, newColours;
    QList<bool> columnUsed(SignalHistory::MaxSignals, false);
    QList<bool> colourUsed(PaletteSize, false);
    // Signals past MaxSignals are dropped, since every line needs a history column of its own.
    const qsizetype n = std::min<qsizetype>(list.size(), SignalHistory::MaxSignals);
    // Signals kept from the last list keep their column and colour.
    QList<int> keptAt(n, -1);
    for (qsizetype i = 0; i < n; ++i) {
        // Matching relies on Signal's operator== with the previous list.
        const qsizetype old = lines.indexOf(list[i]);
        // A signal listed twice keeps its column only once; the second copy gets a fresh column.
        if (old < 0 || columnUsed[columns[old]]) continue;
        keptAt[i] = int(old);
        columnUsed[columns[old]] = true;
        // The hue is marked by modulo, so a dashed line's colour also reserves its hue.
        colourUsed[colours[old] % PaletteSize] = true;
    }
    for (qsizetype i = 0; i < n; ++i) {
        int column, colour;
        if (keptAt[i] >= 0) {
            column = columns[keptAt[i]];
            colour = colours[keptAt[i]];
        } else {
            // A free column always exists: n is at most MaxSignals and each signal marks one of
            // the MaxSignals columns.
            column = int(columnUsed.indexOf(false));
            columnUsed[column] = true;
            // Emptied so the new signal does not show the values of whatever used the column
            // before.
            history.ClearColumn(column);
            const qsizetype free = colourUsed.indexOf(false);
            colour = free >= 0 ? int(free) : int(i);
            if (free >= 0)
                colourUsed[free] = true;
            else
                colour = PaletteSize + int(i); // dashed
        }
        newLines << list[i];
        newColumns << column;
        newColours << colour;
    }
    lines = newLines;
    columns = newColumns;
    colours = newColours;
    // Stales the legend picture and the column cache, which compare against version.
    ++version;
    Announce();
    update();
}

void TrendChart::AddRead(qint64 timeMs, AreaBytes input, AreaBytes output) {
    double row[SignalHistory::MaxSignals];
    // Columns with no signal stay NaN.
    std::fill(std::begin(row), std::end(row), std::numeric_limits<double>::quiet_NaN());
    for (int i = 0; i < int(lines.size()); ++i) {
        const Signal &s = lines[i];
        row[columns[i]] = s.ToValue(DecodeRaw(s, s.Area == SignalArea::Input ? input : output));
    }
    history.Add(timeMs, row);
    Announce();
    // While paused the frozen range does not move, so there is nothing new to show.
    if (!paused) update();
}

void TrendChart::Clear() {
    history.Clear();
    // Stales the column cache, whose buckets hold reads that are now gone.
    ++version;
    Announce();
    update();
}

void TrendChart::SetWindowMinutes(int minutes) {
    // Values outside WindowChoices are ignored.
    if (std::find(std::begin(WindowChoices), std::end(WindowChoices), minutes) ==
        std::end(WindowChoices))
        return;
    windowMinutes = minutes;
    // A paused view keeps its right edge and moves its left edge to the new width.
    if (paused) frozen.From = frozen.To - qint64(minutes) * 60000;
    update();
}

void TrendChart::SetSharedScale(bool shared) {
    sharedScale = shared;
    update();
}

void TrendChart::SetPaused(bool p) {
    if (p == paused) return;
    // Freezes the live range as it is at this moment.
    if (p) frozen = VisibleRange();
    paused = p;
    // Cancels any drag in progress.
    dragX = -1;
    update();
    emit PausedChanged(p);
}

TrendChart::Range TrendChart::VisibleRange() const {
    if (paused) return frozen;
    // An empty history gives a live range ending at 0, so From is negative; paintEvent draws no
    // buckets then.
    const qint64 to = history.Empty() ? 0 : history.LastTime();
    return {to - qint64(windowMinutes) * 60000, to};
}

QStringList TrendChart::LegendTexts() const {
    QStringList texts;
    for (int i = 0; i < int(lines.size()); ++i) {
        QString value = QStringLiteral("-");
        // The value is "-" when there are no reads or the newest value is NaN.
        if (!history.Empty()) {
            const double v = history.Value(history.Size() - 1, columns[i]);
            if (!std::isnan(v)) value = WithUnit(ValueText(v), lines[i]);
        }
        texts << QStringLiteral("%1: %2").arg(lines[i].Name, value);
    }
    return texts;
}

QColor TrendChart::Colour(int line) const {
    // An invalid QColor for a line index out of range.
    if (line < 0 || line >= colours.size()) return {};
    return QColor::fromRgb(Palette[colours[line] % PaletteSize]);
}

QRect TrendChart::PlotRect() const {
    const QFontMetrics fm(font());
    // Leaves room on the left for a value label as wide as "-00000.0".
    const int left = fm.horizontalAdvance(QStringLiteral("-00000.0")) + 2 * Margin;
    // LegendHeight may redraw the legend picture first.
    const int top = LegendHeight() + Margin;
    const int bottom = fm.height() + 2 * Margin;
    // Never smaller than 10x10, however small the widget.
    return QRect(left, top, std::max(10, width() - left - 2 * Margin),
                 std::max(10, height() - top - bottom));
}

const QPixmap &TrendChart::LegendPicture() const {
    // The names change only with the list, so they are drawn once into a
    // picture: a refresh then draws no legend text (the values are in the
    // Signals table, under the cursor and in the accessible value).
    const qreal dpr = devicePixelRatioF();
    // Redrawn only when the list, the width or the pixel ratio changed.
    if (legendVersion == version && legendWidth == width() && legendDpr == dpr)
        return legendPicture;
    legendVersion = version;
    legendWidth = width();
    legendDpr = dpr;
    constexpr int MaxRows = 4;
    const QFontMetrics fm(font());
    const int room = std::max(40, width() - 2 * Margin);
    QList<QRect> rects;
    int x = Margin, row = 0;
    for (const Signal &s : lines) {
        // 24 pixels for the swatch and padding, plus the name, but never wider than a row.
        const int w = std::min(room, 24 + fm.horizontalAdvance(s.Name));
        // Wraps to a new row unless the entry is already first in its row.
        if (x > Margin && x + w > Margin + room) {
            x = Margin;
            ++row;
        }
        if (row >= MaxRows) break;
        rects << QRect(x, Margin + row * fm.height(), w, fm.height());
        x += w;
    }
    // Room for "+N more" in place of the last entry that fitted.
    if (rects.size() < lines.size() && !rects.isEmpty()) rects.removeLast();
    // Height covers the rows used: with row = 2 it is Margin plus 3 lines; with no signals, Margin
    // alone; on overflow, MaxRows lines.
    legendHeight =
        Margin + (row >= MaxRows ? MaxRows : row + (lines.isEmpty() ? 0 : 1)) * fm.height();
    // At least one pixel wide, so a zero-width widget still makes a valid pixmap.
    legendPicture = QPixmap(QSize(std::max(1, width()), legendHeight) * dpr);
    legendPicture.setDevicePixelRatio(dpr);
    legendPicture.fill(palette().base().color());
    QPainter p(&legendPicture);
    p.setFont(font());
    p.setPen(palette().text().color());
    for (int i = 0; i < int(rects.size()); ++i) {
        const QRect &e = rects[i];
        // A 12x4 swatch centred on the line; entry i belongs to lines[i], since rects were made in
        // list order.
        p.fillRect(QRect(e.left(), e.top() + fm.height() / 2 - 2, 12, 4), Colour(i));
        p.drawText(e.adjusted(16, 0, -4, 0), Qt::AlignVCenter,
                   fm.elidedText(lines[i].Name, Qt::ElideRight, e.width() - 20));
    }
    // "+N more" is drawn right-aligned on the last row.
    if (rects.size() < lines.size())
        p.drawText(QRect(Margin, legendHeight - fm.height(), width() - 2 * Margin, fm.height()),
                   Qt::AlignRight | Qt::AlignVCenter,
                   QStringLiteral("+%1 more").arg(lines.size() - rects.size()));
    return legendPicture;
}

int TrendChart::LegendHeight() const {
    LegendPicture();
    return legendHeight;
}

qint64 TrendChart::TimeAt(int x, const Range &r) const {
    const QRect plot = PlotRect();
    // x is clamped to the plot and divided by width - 1, so the right edge maps to To: a plot at
    // 60 and 201 wide maps x = 160 to 0.5, the range's middle.
    const double f = double(std::clamp(x, plot.left(), plot.right()) - plot.left()) /
                     std::max(1, plot.width() - 1);
    return r.From + qint64(std::llround(f * double(r.To - r.From)));
}

QString TrendChart::CursorText() const {
    // Empty when the cursor is off the plot or there are no reads.
    if (cursorX < 0 || history.Empty()) return {};
    const Range r = VisibleRange();
    const int i = history.Nearest(TimeAt(cursorX, r));
    // The nearest read must itself lie inside the range shown.
    if (i < 0 || history.Time(i) < r.From || history.Time(i) > r.To) return {};
    QStringList values;
    for (int l = 0; l < int(lines.size()); ++l) {
        const double v = history.Value(i, columns[l]);
        values << QStringLiteral("%1 = %2").arg(
            lines[l].Name, std::isnan(v) ? QStringLiteral("-") : WithUnit(ValueText(v), lines[l]));
    }
    return Clock(history.Time(i), true) + QStringLiteral("  ") + values.join(QStringLiteral("; "));
}

void TrendChart::SetCursorX(int x) {
    // Only the horizontal position is tested; the vertical test uses the plot's centre.
    cursorX = PlotRect().contains(QPoint(x, PlotRect().center().y())) ? x : -1;
    update();
}

void TrendChart::ClearCursor() {
    cursorX = -1;
    update();
}

bool TrendChart::ZoomAt(int x, double factor) {
    // Only while paused; the negated test also turns down a NaN factor.
    if (!paused || !(factor > 0)) return false;
    const qint64 at = TimeAt(x, frozen);
    const qint64 span = frozen.To - frozen.From;
    // The time under x stays put while the span is clamped between ShortestSpanMs and HourMs: span
    // 60000 at factor 0.8 gives 48000, and with x three quarters along, From becomes at - 36000.
    const qint64 newSpan = std::clamp<qint64>(qint64(std::llround(double(span) * factor)),
                                              ShortestSpanMs, SignalHistory::HourMs);
    // With a zero span the fraction defaults to 1, keeping at as the right edge.
    const double f = span > 0 ? double(at - frozen.From) / double(span) : 1.0;
    frozen.From = at - qint64(std::llround(f * double(newSpan)));
    frozen.To = frozen.From + newSpan;
    update();
    return true;
}

bool TrendChart::PanBy(int dx) {
    if (!paused) return false;
    const qint64 span = frozen.To - frozen.From;
    // Pixels become time at the plot's scale; dragging right (positive dx) moves the range back in
    // time.
    qint64 shift =
        -qint64(std::llround(double(dx) * double(span) / std::max(1, PlotRect().width())));
    // Not past the newest read, nor so far back that nothing kept is shown.
    if (!history.Empty()) {
        shift = std::min(shift, history.LastTime() - frozen.To);
        shift = std::max(shift, history.FirstTime() - frozen.From);
    }
    frozen.From += shift;
    frozen.To += shift;
    update();
    return true;
}

void TrendChart::Announce() {
    // Nothing is sent while no accessibility client is active.
    if (!QAccessible::isActive()) return;
    QAccessibleEvent e(this, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&e);
}

void TrendChart::mouseMoveEvent(QMouseEvent *e) {
    const int x = int(e->position().x());
    // A drag pans by the movement since the previous event, then measures from here.
    if (dragX >= 0 && paused) {
        PanBy(x - dragX);
        dragX = x;
    }
    SetCursorX(x);
}

void TrendChart::mousePressEvent(QMouseEvent *e) {
    // Only a left press while paused starts a drag.
    if (e->button() == Qt::LeftButton && paused) dragX = int(e->position().x());
}

void TrendChart::mouseReleaseEvent(QMouseEvent *) {
    dragX = -1;
}

void TrendChart::leaveEvent(QEvent *) {
    ClearCursor();
}

void TrendChart::wheelEvent(QWheelEvent *e) {
    // 120 units per notch; a delta under one notch gives 0 steps and is ignored.
    const int steps = e->angleDelta().y() / 120;
    // Each notch scales the span by 0.8, so two notches up give 0.64; when not paused the event is
    // ignored so a parent can take it.
    if (steps == 0 || !ZoomAt(int(e->position().x()), std::pow(0.8, steps))) {
        e->ignore();
        return;
    }
    e->accept();
}

void TrendChart::UpdateColumns(const Range &r, int width) {
    // Columns are fixed to the clock (column k holds the reads of
    // [k * msPer, (k + 1) * msPer)), so a live window sliding on adds only
    // its new reads; a changed scale, list or a range moved back starts over.
    const int nLines = int(lines.size());
    // At least 1 ms, so a zero or reversed range still divides.
    const qint64 span = std::max<qint64>(1, r.To - r.From);
    // The bucket width rounds up so the span fits in width - 1 buckets: span 600000 over 601
    // columns gives (600000 + 599) / 600 = 1000 ms.
    const qint64 msPer = std::max<qint64>(1, (span + width - 2) / std::max(1, width - 1));
    // The span covers at most width + 1 buckets, fewer than cap, so no two buckets of one range
    // share a slot.
    const int cap = width + 2;
    // Added() less done is taken as the reads not yet put into buckets.
    const quint64 fresh = history.Added() - cache.done;
    const bool rebuild = cache.msPer != msPer || cache.cap != cap || cache.lines != nLines ||
                         cache.version != version || r.From < cache.lastFrom ||
                         fresh > quint64(history.Size());
    auto add = [&](int i) {
        const qint64 k = history.Time(i) / msPer;
        const size_t slot = size_t(k % cap);
        const size_t row = slot * size_t(nLines);
        // The slot still holds an older bucket, which is emptied before it takes this read.
        if (cache.k[slot] != k) {
            cache.k[slot] = k;
            std::fill_n(cache.lo.begin() + qsizetype(row), nLines, HUGE_VAL);
            std::fill_n(cache.hi.begin() + qsizetype(row), nLines, -HUGE_VAL);
            std::fill_n(cache.brk.begin() + qsizetype(row), nLines, uint8_t(0));
        }
        const double *read = history.Values(i);
        for (int l = 0; l < nLines; ++l) {
            const double v = read[columns[l]];
            // A missing value is remembered, and the next real value marks a break in its bucket
            // so the line does not bridge the gap.
            if (std::isnan(v)) {
                cache.pending[size_t(l)] = 1;
                continue;
            }
            if (cache.pending[size_t(l)]) {
                cache.brk[row + size_t(l)] = 1;
                cache.pending[size_t(l)] = 0;
            }
            cache.lo[row + size_t(l)] = std::min(cache.lo[row + size_t(l)], v);
            cache.hi[row + size_t(l)] = std::max(cache.hi[row + size_t(l)], v);
        }
    };
    if (rebuild) {
        cache.msPer = msPer;
        cache.cap = cap;
        cache.lines = nLines;
        cache.version = version;
        cache.k.assign(size_t(cap), -1);
        cache.lo.assign(size_t(cap) * size_t(nLines), HUGE_VAL);
        cache.hi.assign(size_t(cap) * size_t(nLines), -HUGE_VAL);
        cache.brk.assign(size_t(cap) * size_t(nLines), 0);
        cache.pending.assign(size_t(nLines), 0);
        // A negative From is clamped to 0.
        const SignalHistory::Span s = history.Window(std::max<qint64>(0, r.From), r.To);
        for (int i = s.First; i < s.End; ++i)
            add(i);
        // Reads after the range wait for it to reach them.
        cache.done = history.Added() - quint64(history.Size() - s.End);
    } else {
        // Starts at the oldest unbucketed read and stops at the first one past To; the rest stay
        // fresh for a later range.
        for (int i = history.Size() - int(fresh); i < history.Size(); ++i) {
            if (history.Time(i) > r.To) break;
            add(i);
            ++cache.done;
        }
    }
    // Kept to spot a range that moved back, which forces a rebuild.
    cache.lastFrom = r.From;
}

void TrendChart::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), palette().base());
    const QFontMetrics fm(font());
    const QRect plot = PlotRect();
    const Range r = VisibleRange();
    const QColor text = palette().text().color();

    p.drawPixmap(0, 0, LegendPicture());

    p.setPen(palette().mid().color());
    p.drawRect(plot.adjusted(0, 0, -1, -1));
    p.setPen(text);
    // Time labels only when there are reads to place them against.
    if (!history.Empty()) {
        p.drawText(QRect(plot.left(), plot.bottom() + Margin, plot.width(), fm.height()),
                   Qt::AlignLeft, Clock(r.From, false));
        p.drawText(QRect(plot.left(), plot.bottom() + Margin, plot.width(), fm.height()),
                   Qt::AlignRight,
                   Clock(r.To, false) + (paused ? QStringLiteral(" (paused)") : QString()));
    }
    if (lines.isEmpty()) {
        p.drawText(plot, Qt::AlignCenter | Qt::TextWordWrap,
                   QStringLiteral("Tick a signal's name to draw it here"));
        return;
    }

    const int columnsWide = plot.width();
    const int nLines = int(lines.size());
    UpdateColumns(r, columnsWide);
    const size_t cells = size_t(nLines) * size_t(columnsWide);
    // Each line gets one bucket per pixel column, starting empty (low above high).
    columnLow.assign(cells, HUGE_VAL);
    columnHigh.assign(cells, -HUGE_VAL);
    breakBefore.assign(cells, 0);
    // A range starting before 0 is skipped: the cache holds no buckets for negative times.
    if (!history.Empty() && r.From >= 0) {
        const qint64 kFrom = r.From / cache.msPer, kTo = r.To / cache.msPer;
        for (qint64 k = kFrom; k <= kTo; ++k) {
            const size_t slot = size_t(k % cache.cap);
            if (cache.k[slot] != k) continue;
            // A range can span one bucket more than there are columns; that bucket is merged into
            // the last column.
            const size_t x = size_t(std::min<qint64>(k - kFrom, columnsWide - 1));
            for (int l = 0; l < nLines; ++l) {
                const size_t from = slot * size_t(nLines) + size_t(l);
                const size_t at = size_t(l) * size_t(columnsWide) + x;
                columnLow[at] = std::min(columnLow[at], cache.lo[from]);
                columnHigh[at] = std::max(columnHigh[at], cache.hi[from]);
                breakBefore[at] |= cache.brk[from];
            }
        }
    }
    // Each line's extent in the range; the shared scale spans them all.
    QList<std::pair<double, double>> extent(nLines, {HUGE_VAL, -HUGE_VAL});
    for (int l = 0; l < nLines; ++l)
        for (int x = 0; x < columnsWide; ++x) {
            const size_t at = size_t(l) * size_t(columnsWide) + size_t(x);
            extent[l].first = std::min(extent[l].first, columnLow[at]);
            extent[l].second = std::max(extent[l].second, columnHigh[at]);
        }
    // No values give 0..1, a flat line gets 1 either side, and any other extent gets 5% either
    // side: 10..30 becomes 9..31.
    auto padded = [](std::pair<double, double> e) {
        if (e.first > e.second) return std::pair<double, double>{0, 1};
        if (e.first == e.second) return std::pair<double, double>{e.first - 1, e.second + 1};
        const double pad = (e.second - e.first) * 0.05;
        return std::pair<double, double>{e.first - pad, e.second + pad};
    };
    if (sharedScale) {
        std::pair<double, double> all{HUGE_VAL, -HUGE_VAL};
        for (const auto &e : extent) {
            all.first = std::min(all.first, e.first);
            all.second = std::max(all.second, e.second);
        }
        all = padded(all);
        for (auto &e : extent)
            e = all;
        p.drawText(QRect(0, plot.top(), plot.left() - Margin, fm.height()), Qt::AlignRight,
                   ValueText(all.second));
        p.drawText(QRect(0, plot.bottom() - fm.height(), plot.left() - Margin, fm.height()),
                   Qt::AlignRight, ValueText(all.first));
    } else {
        for (auto &e : extent)
            e = padded(e);
        // Every line has a scale of its own; the axis shows the first's, in
        // its colour (the cursor reads any line's values).
        p.setPen(Colour(0));
        p.drawText(QRect(0, plot.top(), plot.left() - Margin, fm.height()), Qt::AlignRight,
                   ValueText(extent[0].second));
        p.drawText(QRect(0, plot.bottom() - fm.height(), plot.left() - Margin, fm.height()),
                   Qt::AlignRight, ValueText(extent[0].first));
    }

    p.setClipRect(plot);
    p.setRenderHint(QPainter::Antialiasing, false);
    std::vector<QPoint> points;
    points.reserve(size_t(2 * columnsWide));
    for (int l = 0; l < nLines; ++l) {
        const double low = extent[l].first, high = extent[l].second;
        // Padded extents never have high equal to low, so the division is defined.
        const double yScale = double(plot.height() - 1) / (high - low);
        auto yOf = [&](double v) { return plot.bottom() - int(std::lround((v - low) * yScale)); };
        // Zero width makes a cosmetic one-pixel pen.
        QPen pen(Colour(l), 0); // cosmetic: the raster engine's fast lines
        if (colours[l] >= PaletteSize) pen.setStyle(Qt::DashLine);
        p.setPen(pen);
        points.clear();
        auto flush = [&] {
            // A lone point is doubled so drawPolyline still shows it.
            if (points.size() == 1) points.push_back(points.front());
            if (!points.empty()) p.drawPolyline(points.data(), int(points.size()));
            points.clear();
        };
        const size_t row = size_t(l) * size_t(columnsWide);
        for (int x = 0; x < columnsWide; ++x) {
            // An empty column is skipped, so the line joins its neighbours unless a break was
            // marked.
            if (columnLow[row + size_t(x)] > columnHigh[row + size_t(x)]) continue;
            if (breakBefore[row + size_t(x)]) flush();
            const int px = plot.left() + x;
            // Low then high for each column: a vertical stroke showing every value folded into
            // that pixel.
            points.emplace_back(px, yOf(columnLow[row + size_t(x)]));
            if (columnHigh[row + size_t(x)] != columnLow[row + size_t(x)])
                points.emplace_back(px, yOf(columnHigh[row + size_t(x)]));
        }
        flush();
    }
    p.setClipping(false);

    if (cursorX >= 0) {
        p.setPen(QPen(text, 1, Qt::DotLine));
        p.drawLine(cursorX, plot.top(), cursorX, plot.bottom());
        // The readout box sits at the plot's top left, word-wrapped to the plot's width.
        const QString readout = CursorText();
        if (!readout.isEmpty()) {
            const QRect box = fm.boundingRect(plot.adjusted(Margin, Margin, -Margin, 0),
                                              Qt::AlignLeft | Qt::TextWordWrap, readout)
                                  .adjusted(-2, -1, 2, 1);
            p.fillRect(box, palette().toolTipBase());
            p.setPen(palette().toolTipText().color());
            p.drawText(box.adjusted(2, 1, -2, -1), Qt::AlignLeft | Qt::TextWordWrap, readout);
        }
    }
}
