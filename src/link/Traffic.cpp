/*
 * Keeps a bounded, time-stamped record of the traffic on the gateway and version ports and turns
 * each record into text on demand. Links call Opened/Closed and Add as traffic happens. TrafficLog
 * stamps every record with a running number and a time since the connection opened, then stores it
 * in a ring of Capacity records. Name, outcome and hex texts are built only when the view or
 * TrafficLine asks for them.
 */
#include "link/Traffic.h"

#include "link/RequestCatalogue.h"

#include <QCoreApplication>
#include <QPointer>

namespace {
constexpr uint16_t VersionPort = 10000;
}

TrafficRecord MakeTrafficRecord(uint16_t port, TrafficKind kind, TrafficOutcome outcome,
                                const QByteArray &bytes, const QString &note) {
    TrafficRecord r;
    r.Port = port;
    r.Kind = kind;
    r.Outcome = outcome;
    r.Bytes = bytes;
    r.Note = note;
    return r;
}

QString TrafficDirectionText(const TrafficRecord &r) {
    switch (r.Kind) {
    case TrafficKind::Request:
        return QStringLiteral("->");
    case TrafficKind::Reply:
        return QStringLiteral("<-");
    default:
        return QStringLiteral("--");
    }
}

QString TrafficNameText(const TrafficRecord &r) {
    switch (r.Kind) {
    case TrafficKind::Request:
        // Requests on the version port carry the two-character codes, which DescribeRequest could
        // not read.
        return r.Port == VersionPort ? DescribeVersionRequest(r.Bytes) : DescribeRequest(r.Bytes);
    case TrafficKind::Reply:
    case TrafficKind::NoReply:
        // Replies and time-outs take the name of the request they answer, so a late reply with no
        // request shows this text instead.
        if (r.Request.isEmpty()) return QStringLiteral("(nothing pending)");
        return r.Port == VersionPort ? DescribeVersionRequest(r.Request)
                                     : DescribeRequest(r.Request);
    case TrafficKind::Event:
        return r.Note;
    }
    return {};
}

QString TrafficOutcomeText(const TrafficRecord &r) {
    // A time-out's text is its note, for example "no reply within N ms".
    if (r.Kind == TrafficKind::NoReply) return r.Note;
    switch (r.Outcome) {
    case TrafficOutcome::Accepted:
        return QStringLiteral("accepted");
    case TrafficOutcome::Rejected:
        return QStringLiteral("rejected: ") + r.Note;
    case TrafficOutcome::Late:
        return QStringLiteral("late (nothing pending)");
    case TrafficOutcome::Partial:
        return QStringLiteral("incomplete at the time-out");
    case TrafficOutcome::Exception:
        return r.Note;
    case TrafficOutcome::None:
        break;
    }
    // Outcome None: requests show their note if they have one, and events never show one.
    return r.Kind == TrafficKind::Event ? QString() : r.Note;
}

bool TrafficFailed(const TrafficRecord &r) {
    return r.Kind == TrafficKind::NoReply || r.Outcome == TrafficOutcome::Rejected ||
           r.Outcome == TrafficOutcome::Late || r.Outcome == TrafficOutcome::Partial ||
           r.Outcome == TrafficOutcome::Exception;
}

// A line for each 16 bytes, with the offset right-aligned in 4 places. Twenty bytes give "   0 "
// followed by 16 hex pairs, then "  16 " followed by 4.
QString HexDump(const QByteArray &bytes) {
    QString out;
    for (int i = 0; i < bytes.size(); i += 16) {
        if (i) out += QLatin1Char('\n');
        out += QStringLiteral("%1 ").arg(i, 4, 10, QLatin1Char(' '));
        out += QString::fromLatin1(bytes.mid(i, 16).toHex(' ').toUpper());
    }
    return out;
}

QString TrafficLine(const TrafficRecord &r) {
    QString line = QStringLiteral("%1 ms  %2 %3  %4 bytes  %5")
                       .arg(r.SinceOpenMs, 8)
                       .arg(TrafficDirectionText(r))
                       .arg(r.Port, 5)
                       .arg(r.Bytes.size(), 4)
                       .arg(TrafficNameText(r));
    // An event's note is already its name, so it gets no outcome in brackets.
    const QString outcome = r.Kind == TrafficKind::Event ? QString() : TrafficOutcomeText(r);
    if (!outcome.isEmpty()) line += QStringLiteral("  [") + outcome + QLatin1Char(']');
    if (!r.Bytes.isEmpty()) {
        const QString hex = HexDump(r.Bytes);
        // Hex lines are indented under the header line.
        for (const QString &l : hex.split(QLatin1Char('\n')))
            line += QStringLiteral("\n            ") + l;
    }
    return line;
}

TrafficLog::TrafficLog(QObject *parent) : QObject(parent) {
    clock_.start();
    ring_.reserve(256);
}

void TrafficLog::Opened(uint16_t port, const QString &peer) {
    // A connect opens the version service first; the gateway link follows
    // on the same timeline.
    if (port == VersionPort) versionOpen_ = true;
    // A connection opens the version service first, so the gateway port resets the clock only when
    // it connects on its own.
    if (port == VersionPort || !versionOpen_) openedAt_ = clock_.elapsed();
    Add(MakeTrafficRecord(port, TrafficKind::Event, TrafficOutcome::None, {},
                          QStringLiteral("Connected to %1").arg(peer)));
}

void TrafficLog::Closed(uint16_t port, const QString &why) {
    if (port == VersionPort) versionOpen_ = false;
    Add(MakeTrafficRecord(port, TrafficKind::Event, TrafficOutcome::None, {}, why));
}

namespace {
// A socket may hand over a reply that shares its whole receive buffer, many
// kilobytes for a few bytes: 10,000 of those would hold a great deal of
// memory. Keep such bytes as a copy of their own.
void Compact(QByteArray &b) {
    if (b.capacity() - b.size() > 32) b = QByteArray(b.constData(), b.size());
}
} // namespace

void TrafficLog::Add(TrafficRecord r) {
    // A paused log drops records entirely, and they take no sequence number.
    if (paused_) return;
    Compact(r.Bytes);
    Compact(r.Request);
    r.Seq = ++seq_;
    // Times count from the last Opened, so records made before any connection count from
    // construction.
    r.SinceOpenMs = clock_.elapsed() - openedAt_;
    // Until the ring is full, head_ stays 0 and records are appended. After that each new record
    // overwrites the oldest at head_, and head_ moves one place on.
    if (int(ring_.size()) < Capacity) {
        ring_.push_back(std::move(r));
    } else {
        ring_[head_] = std::move(r);
        head_ = (head_ + 1) % Capacity;
        ++dropped_;
    }
    emit Appended();
}

const TrafficRecord &TrafficLog::At(int i) const {
    // Index 0 is the oldest record. Before the ring fills head_ is 0, so this is plain index i.
    return ring_[(head_ + i) % ring_.size()];
}

void TrafficLog::Clear() {
    // seq_ is kept, so numbering goes on running across a Clear.
    ring_.clear();
    head_ = 0;
    dropped_ = 0;
    emit Cleared();
}

TrafficLog &TheTraffic() {
    static QPointer<TrafficLog> instance;
    // Created on first use and parented to the application object, which deletes it; the QPointer
    // notices that deletion.
    if (!instance) instance = new TrafficLog(QCoreApplication::instance());
    return *instance;
}
