/*
 * Writes a CSV recording through a QIODevice that the caller owns. Begin writes the comment lines
 * and the column line, Row appends one line per read with a raw and a scaled cell for each signal,
 * and End appends a single closing comment. Every write goes through Write, which keeps a failure,
 * so later rows are refused. End clears that failure for one last try.
 */
#include "signals/Recording.h"

#include <QFileDevice>
#include <QIODevice>

// Converting to a fixed offset equal to the time's own offset makes Qt include the offset, such as
// +01:00, in the text.
QString IsoTime(const QDateTime &t) {
    // A local time as Qt writes it has no offset; one with the offset
    // fixed does.
    return t.toOffsetFromUtc(t.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

// Text is quoted only when it holds a comma, a quote or a line break, and inner quotes are
// doubled. For example, a"b becomes "a""b".
QString CsvCell(const QString &text) {
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// WriteError, like any value outside the listed cases, reaches the text after the switch.
QString CsvRecording::EndWords(RecordingEnd why) {
    switch (why) {
    case RecordingEnd::Stopped:
        return QStringLiteral("stopped");
    case RecordingEnd::DurationOver:
        return QStringLiteral("duration over");
    case RecordingEnd::LinkLost:
        return QStringLiteral("lost link");
    case RecordingEnd::WriteError:
        break;
    }
    return QStringLiteral("write error");
}

bool CsvRecording::Write(const QString &text) {
    if (failed) return false;
    const QByteArray bytes = text.toUtf8();
    // A short write counts as a failure, just like an error.
    bool ok = out->write(bytes) == bytes.size();
    // A full disk shows only when the bytes leave the buffer.
    if (ok)
        if (auto *file = qobject_cast<QFileDevice *>(out)) ok = file->flush();
    if (!ok) {
        failed = true;
        // The device's message is kept so that ErrorString can report it after the device moves
        // on.
        error = out->errorString();
    }
    return ok;
}

bool CsvRecording::Begin(const RecordingHeader &h, const QDateTime &started) {
    // Row decodes by this list, so columns appear in rows only for signals given to Begin.
    list = h.Signals;
    QString text = QStringLiteral("# GX-4120 signal recording\n");
    text += QStringLiteral("# program: %1\n").arg(h.Program);
    text += QStringLiteral("# gateway: %1\n").arg(h.Gateway);
    text += QStringLiteral("# started: %1\n").arg(IsoTime(started));
    if (h.IntervalMs > 0) text += QStringLiteral("# interval: %1 ms\n").arg(h.IntervalMs);
    text += QStringLiteral("# signal: NAME=area,byte,bit,type,order,scale,offset,unit; "
                           "value = raw * scale + offset\n");
    for (qsizetype i = 0; i < list.size(); ++i) {
        const Signal &s = list[i];
        text += QStringLiteral("# signal: %1=%2").arg(s.Name, DefinitionText(s));
        // Owners may be shorter than Signals; a signal without a matching owner gets no "; owner"
        // part.
        if (i < h.Owners.size()) text += QStringLiteral("; %1").arg(h.Owners[i]);
        text += QLatin1Char('\n');
    }
    // The columns are time, ms, then "NAME raw" and "NAME scaled" for each signal, in the same
    // order that Row writes its cells.
    QStringList columns{QStringLiteral("time"), QStringLiteral("ms")};
    for (const Signal &s : std::as_const(list))
        columns << CsvCell(s.Name + QStringLiteral(" raw"))
                << CsvCell(s.Name + QStringLiteral(" scaled"));
    text += columns.join(QLatin1Char(',')) + QLatin1Char('\n');
    return Write(text);
}

bool CsvRecording::Row(const QDateTime &at, qint64 sinceStartMs, AreaBytes input,
                       AreaBytes output) {
    // Once End has run, no row is taken. After a failed write, Write itself refuses the row.
    if (ended) return false;
    QStringList cells{IsoTime(at), QString::number(sinceStartMs)};
    for (const Signal &s : std::as_const(list)) {
        // Each signal is read from the area its definition names: input or output.
        const double raw = DecodeRaw(s, s.Area == SignalArea::Input ? input : output);
        cells << RawText(s, raw) << ValueText(s.ToValue(raw));
    }
    if (!Write(cells.join(QLatin1Char(',')) + QLatin1Char('\n'))) return false;
    // rows counts only the lines that were written in full.
    ++rows;
    return true;
}

bool CsvRecording::End(RecordingEnd why, const QString &detail, const QDateTime &at) {
    if (ended) return false;
    // ended is set before the write, so a second End returns false even when this write fails.
    ended = true;
    QString line = QStringLiteral("# ended %1: %2").arg(IsoTime(at), EndWords(why));
    if (!detail.isEmpty()) line += QStringLiteral(": ") + detail;
    // After a failed row the file may still take a short line (space freed,
    // a pipe's reader back); nothing is lost by trying.
    failed = false;
    return Write(line + QLatin1Char('\n'));
}
