/*
 * Carries out FleetProgress. On a terminal, Update and Done only record state and call Schedule,
 * which redraws at once or arms a single-shot timer so that redraws come at most every RedrawMs.
 * Redraw climbs back over the previous block with ANSI escapes, prints the finished lines above it
 * for good, then draws the live block cut to the screen's size. Without a terminal, each call
 * writes its own line to the sink: Update writes only when the phase given by PhaseOf changes.
 * Finish makes every later call do nothing, and the destructor calls it.
 */
#include "cli/FleetProgress.h"

#include "cli/Console.h"

#include <QRegularExpression>

#include <algorithm>
#ifndef Q_OS_WIN
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace {

constexpr int RedrawMs = 100;

// Example: 80 columns give lines of at most 79 characters; a width of 0 or 1 still keeps one
// character.
QString Cut(const QString &line, int columns) {
    // One column short of the edge: some terminals wrap on the last one.
    const int width = std::max(1, columns - 1);
    return line.size() > width ? line.left(width) : line;
}

// A line break inside a state would take more screen rows than drawnLines counts, and the next
// redraw would not climb back far enough.
QString OneLine(QString text) {
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

} // namespace

FleetProgress::FleetProgress(bool terminal, int total, Sink sink)
    : terminal(terminal), total(total), sink(sink ? std::move(sink) : Sink(PrintErr)) {
#ifndef Q_OS_WIN
    // If asking the terminal fails, or on Windows, the defaults of 80 by 24 stay.
    winsize ws{};
    if (terminal && ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0)
        SetTerminalSize(ws.ws_col, ws.ws_row);
#endif
    later.setSingleShot(true);
    QObject::connect(&later, &QTimer::timeout, [this] { Redraw(); });
}

FleetProgress::~FleetProgress() {
    Finish();
}

void FleetProgress::SetTerminalSize(int c, int r) {
    // Zero or negative sizes fall back to 80 by 24, so Cut and the room computed in Redraw never
    // work with a screen of no size.
    columns = c > 0 ? c : 80;
    rows = r > 0 ? r : 24;
}

QString FleetProgress::PhaseOf(const QString &text) {
    // The pattern strips the trailing progress together with the separators before it. Examples:
    // "reading 40 %" gives "reading", "writing request 3 of 19" gives "writing request", and
    // "3/19" gives "".
    static const QRegularExpression progress(
        QStringLiteral(R"([\s:,]*(\d+(\.\d+)?\s*%|\d+\s+of\s+\d+|\d+\s*/\s*\d+)\s*$)"));
    QString phase = text;
    phase.remove(progress);
    return phase.trimmed();
}

void FleetProgress::Update(const QString &name, const QString &text) {
    // Updates that come after Done or Finish are dropped, so a finished gateway never shows up
    // again as running.
    if (finished || ended.contains(name)) return;
    if (!terminal) {
        const QString phase = PhaseOf(text);
        const auto last = phases.constFind(name);
        if (last != phases.cend() && *last == phase) return;
        phases.insert(name, phase);
        sink(QStringLiteral("%1: %2\n").arg(name, phase));
        return;
    }
    // Only a gateway's first update appends it, so running stays in start order.
    if (!states.contains(name)) running.append(name);
    states.insert(name, text);
    Schedule();
}

void FleetProgress::Done(const QString &name, const QString &result) {
    if (finished || ended.contains(name)) return;
    ended.insert(name);
    ++done;
    if (!terminal) {
        sink(QStringLiteral("%1: %2\n").arg(name, result));
        return;
    }
    running.removeAll(name);
    states.remove(name);
    permanent.append(QStringLiteral("%1: %2").arg(name, result));
    Schedule();
}

void FleetProgress::Finish() {
    if (finished) return;
    finished = true;
    later.stop();
    if (terminal && (dirty || !permanent.isEmpty())) Redraw();
    // The block stays as drawn; what follows starts below it.
    drawnLines = 0;
}

void FleetProgress::Schedule() {
    dirty = true;
    if (later.isActive()) return;
    // The first draw has no start time and so happens at once. Example: a draw 30 ms ago arms the
    // timer for 70 ms, and dirty stays set until then.
    const qint64 since = sinceDraw.isValid() ? sinceDraw.elapsed() : RedrawMs;
    if (since >= RedrawMs)
        Redraw();
    else
        later.start(int(RedrawMs - since));
}

void FleetProgress::Redraw() {
    QString out;
    // Back to the block's first line and clear to the end of the screen: a
    // finished line longer than the terminal wraps onto rows the block had.
    if (drawnLines > 0) out += QStringLiteral("\x1b[%1A").arg(drawnLines);
    out += QStringLiteral("\r\x1b[J");
    for (const QString &text : std::as_const(permanent))
        for (const QString &line : text.split(QLatin1Char('\n')))
            out += QStringLiteral("\x1b[2K") + line + QLatin1Char('\n');
    permanent.clear();

    // The block must fit on the screen, or moving up could not reach its top.
    QStringList live;
    // Example: 24 rows give room 22. With 30 running, 21 are shown, then "and 9 more running",
    // then the done line: 23 lines. With a room of 0 only the done line is drawn.
    const int room = std::max(0, rows - 2); // lines for gateways, under the done line
    const int shown = int(running.size()) <= room ? int(running.size()) : std::max(0, room - 1);
    for (int i = 0; i < shown; ++i)
        live.append(QStringLiteral("%1: %2").arg(running[i], OneLine(states.value(running[i]))));
    if (shown < running.size() && room > 0)
        live.append(QStringLiteral("and %1 more running").arg(running.size() - shown));
    live.append(QStringLiteral("%1 of %2 done").arg(done).arg(total));
    for (const QString &line : std::as_const(live))
        out += QStringLiteral("\x1b[2K") + Cut(line, columns) + QLatin1Char('\n');
    drawnLines = int(live.size());

    dirty = false;
    sinceDraw.restart();
    sink(out);
}
