#pragma once
// Progress of many gateways at once, on standard error.
//
// On a terminal: a live block, one line per running gateway and a last line
// "12 of 200 done", redrawn in place at most ten times a second; a gateway
// that finishes leaves a permanent line "NAME: RESULT" above the block.
// Otherwise plain lines: one when a gateway starts, one when its phase
// changes and one when it finishes.
//
// A state text ends in its progress within the phase, if any: "reading 40 %",
// "writing request 3 of 19", "3/19". Without it the text names the phase
// ("reading", "writing request"), and only a new phase makes a plain line.

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

class FleetProgress {
public:
    using Sink = std::function<void(const QString &)>;

    // total: the gateways of the run. The sink receives every write (by
    // default standard error); on a terminal one write is one redraw.
    FleetProgress(bool terminal, int total, Sink sink = {});
    ~FleetProgress();
    FleetProgress(const FleetProgress &) = delete;
    FleetProgress &operator=(const FleetProgress &) = delete;

    void Update(const QString &name, const QString &text);
    void Done(const QString &name, const QString &result);
    // Draws what is still pending and leaves the cursor below it, before
    // the summary. Later calls do nothing.
    void Finish();

    // Columns and rows of the terminal; by default asked of standard error.
    void SetTerminalSize(int columns, int rows);

    // The phase of a state text: the text without its trailing progress.
    static QString PhaseOf(const QString &text);

private:
    void Schedule();
    void Redraw();

    bool terminal;
    int total;
    Sink sink;
    int columns = 80;
    int rows = 24;

    int done = 0;
    bool finished = false;
    QStringList running;            // by start
    QHash<QString, QString> states; // running gateway: its state text
    QHash<QString, QString> phases; // plain lines: the last phase printed
    QSet<QString> ended;            // gateways that are done
    QStringList permanent;          // finished lines not yet drawn
    int drawnLines = 0;             // of the live block on the screen
    bool dirty = false;
    QElapsedTimer sinceDraw;
    QTimer later;
};
