#pragma once
// A record of every exchange on the gateway's two ports, for the traffic
// view. Recording must cost next to nothing while the poller runs: a record
// keeps the frame's bytes (shared, not copied) and a few numbers; names and
// hex texts are only made when a record is shown.

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <cstdint>
#include <vector>

enum class TrafficKind : uint8_t {
    Request, // sent to the gateway
    Reply,   // received; see the outcome
    NoReply, // a request's time-out passed without an accepted reply
    Event,   // connected, closed, refused request
};

enum class TrafficOutcome : uint8_t {
    None,      // requests and events
    Accepted,  // the reply the request awaited
    Rejected,  // wrong length or identifying byte; Note says which
    Late,      // arrived with nothing pending
    Partial,   // incomplete when its request's time-out passed
    Exception, // the gateway refused the request; Note says why
};

// Who sent a request, so the view can hide the poller's steady reads.
enum class RequestOrigin : uint8_t { User, Poller };

struct TrafficRecord {
    uint64_t Seq = 0;        // running number since the program started
    int64_t SinceOpenMs = 0; // since the connection opened
    uint16_t Port = 0;
    TrafficKind Kind = TrafficKind::Event;
    TrafficOutcome Outcome = TrafficOutcome::None;
    RequestOrigin Origin = RequestOrigin::User;
    int16_t Pending = 0; // the awaited reply (port 502)
    QByteArray Bytes;    // what went over the wire
    QByteArray Request;  // replies and time-outs: the request they belong to
    QString Note;        // why a reply was rejected, events' text
};

// A record of what crossed `port`; the rest of its fields keep their defaults.
TrafficRecord MakeTrafficRecord(uint16_t port, TrafficKind kind, TrafficOutcome outcome,
                                const QByteArray &bytes, const QString &note = {});

// Display texts of a record. Pure functions of the record.
QString TrafficDirectionText(const TrafficRecord &r);
QString TrafficNameText(const TrafficRecord &r);
QString TrafficOutcomeText(const TrafficRecord &r);
bool TrafficFailed(const TrafficRecord &r);
// "00 01 02 ..." in lines of 16 bytes with their offsets.
QString HexDump(const QByteArray &bytes);
// The whole record as the saved text file writes it.
QString TrafficLine(const TrafficRecord &r);

class TrafficLog : public QObject {
    Q_OBJECT
public:
    static constexpr int Capacity = 10000;

    explicit TrafficLog(QObject *parent = nullptr);

    // A connection opened: times count from here.
    void Opened(uint16_t port, const QString &peer);
    void Closed(uint16_t port, const QString &why);
    void Add(TrafficRecord r);

    void SetPaused(bool paused) { paused_ = paused; }
    bool Paused() const { return paused_; }
    void Clear();

    // Records oldest first; i in 0..Size()-1.
    int Size() const { return int(ring_.size()); }
    const TrafficRecord &At(int i) const;
    // Records ever dropped from the front (oldest) since the last Clear.
    uint64_t Dropped() const { return dropped_; }

signals:
    // Coalesced by the view; a plain signal costs nothing without receivers.
    void Appended();
    void Cleared();

private:
    std::vector<TrafficRecord> ring_;
    int head_ = 0; // index of the oldest once the ring is full
    uint64_t seq_ = 0;
    uint64_t dropped_ = 0;
    bool paused_ = false;
    QElapsedTimer clock_;
    int64_t openedAt_ = 0;
    bool versionOpen_ = false;
};

// The program's one traffic log.
TrafficLog &TheTraffic();
