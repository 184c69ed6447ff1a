#pragma once
// A recording of signals as CSV: comment lines that say what was recorded
// (program, gateway, each signal's definition with its scaling, so a raw
// value can be turned into a value again), a header line, then one row per
// read with the read's own times. Every row is flushed, so a recording cut
// short keeps all it had; a last comment line says why it ended.

#include "signals/Signal.h"

#include <QDateTime>
#include <QList>
#include <QString>

class QIODevice;

enum class RecordingEnd {
    Stopped,      // by the user
    DurationOver, // the asked length was reached
    LinkLost,     // the gateway closed the link or stopped answering
    WriteError,   // the file could not take a row (a full disk, ...)
};

struct RecordingHeader {
    QString Program; // "gx4120-cli 1.0"
    QString Gateway; // its address
    int IntervalMs = 0;
    QList<Signal> Signals;
    QStringList Owners; // per signal, as OwnerOf names it; may be empty
};

// "2026-12-14T10:41:40.123+01:00": milliseconds and the offset from UTC,
// so rows from two places read alike.
QString IsoTime(const QDateTime &t);
// "NAME raw", quoted as CSV wants when the name holds a comma or a quote.
QString CsvCell(const QString &text);

class CsvRecording {
public:
    // out is open for writing and stays the caller's.
    explicit CsvRecording(QIODevice *out) : out(out) {}

    // The comment lines and the header line. False on a write error.
    bool Begin(const RecordingHeader &header, const QDateTime &started);
    // One read: at is its wall-clock time, sinceStartMs the milliseconds
    // since the recording began on a clock that does not jump. False on a
    // write error; the recording is then over but for End.
    bool Row(const QDateTime &at, qint64 sinceStartMs, AreaBytes input, AreaBytes output);
    // The last line, "# ended 2026-...: lost link: the connection was closed".
    // Once only; false when it could not be written either.
    bool End(RecordingEnd why, const QString &detail, const QDateTime &at);

    int Rows() const { return rows; }
    bool Failed() const { return failed; }
    bool Ended() const { return ended; }
    // Why the last write failed.
    QString ErrorString() const { return error; }

    static QString EndWords(RecordingEnd why);

private:
    bool Write(const QString &text);

    QIODevice *out;
    QList<Signal> list;
    int rows = 0;
    bool failed = false;
    bool ended = false;
    QString error;
};
