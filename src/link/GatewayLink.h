#pragma once
// The one TCP session with the gateway on port 502: one request frame, one
// reply frame, never more than one request outstanding. The link itself
// holds the outstanding request and refuses a second one, so no caller can
// get this wrong, however its handlers nest inside each other's waits.
// Replies are judged on the data-arrival event by the reply handler;
// senders wait for them with the event loop running, so the window stays
// live.

#include "link/LinkState.h"
#include "link/Traffic.h"
#include "platform/Task.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <memory>

class QTcpSocket;
class QTimer;

constexpr quint16 GatewayPort = 502;

// Reply time-outs in ms.
constexpr int UploadTimeoutMs = 5000;  // upload steps, device re-read after a stop
constexpr int CommandTimeoutMs = 3000; // commands and dialog requests
constexpr int PollTimeoutMs = 1000;    // status poller reads

enum class RequestResult {
    Replied,      // the awaited reply was accepted
    NotConnected, // nothing sent
    Busy,         // nothing sent: another request is outstanding
    NoReply,      // the time-out passed without an acceptable reply
    Rejected,     // a reply came and was rejected; reported once the time-out has passed
    Closed,       // the link closed while waiting
    Exception,    // the gateway refused the request with an exception reply
};

// One request's fate. Each request has its own, so a wait nested inside
// another can never take the other's reply for its own.
class RequestTicket {
public:
    // The result is final. A rejected request stays unfinished until its
    // time-out, as its sender expects to report a missing reply then.
    bool Done() const;
    RequestResult Result() const;
    // The gateway's exception code when the result is Exception, else 0.
    int ExceptionCode() const { return exceptionCode; }
    // Why the gateway refused it: "rejected by the gateway: exception 4
    // (server device failure)"; empty unless the result is Exception.
    QString Why() const;

private:
    friend class GatewayLink;
    enum class State { Waiting, Finished, Rejected };
    State state = State::Waiting;
    RequestResult result = RequestResult::NoReply;
    QDeadlineTimer deadline;
    int16_t pending = 0;
    int timeoutMs = 0;
    int exceptionCode = 0;
    RequestOrigin origin = RequestOrigin::User;
    QByteArray frame;
};
using Ticket = std::shared_ptr<RequestTicket>;

class GatewayLink : public QObject {
    Q_OBJECT
public:
    explicit GatewayLink(QObject *parent = nullptr);
    ~GatewayLink() override;

    // What replies are read into; the globals unless set.
    void SetModel(const LinkModel &m) { model = m; }
    const LinkModel &Model() const { return model; }
    // Where the link's traffic is recorded; the traffic view's log unless
    // set, nowhere when null.
    void SetTraffic(TrafficLog *log) { traffic = log; }
    // Whether a garbled or refused reply shows "Get Error data on
    // Winsock1"; a session of its own reports through its results instead.
    void SetReportErrors(bool report) { reportErrors = report; }

    // Drops any earlier session, then starts connecting; connected() or
    // errorOccurred() follows.
    void Connect(const QString &host, quint16 port = GatewayPort);
    // Drops the session and whatever it had buffered; an outstanding request
    // ends as Closed. Neither disconnected() nor errorOccurred() follows.
    void Close();
    bool IsConnected() const;
    QAbstractSocket::SocketState State() const;

    // A request is outstanding: sent, and neither judged nor timed out.
    bool Busy() const { return current != nullptr; }
    // Runs the event loop until no request is outstanding, at most maxMs.
    bool WaitIdle(int maxMs);

    // Starts one acknowledged request: clear ReplyReceived, set
    // PendingCommand, send. Refused (a finished ticket: NotConnected or
    // Busy) when not connected or while a request is outstanding; nothing
    // is sent then and the link state is left alone. The reply context
    // (StatusDeviceMac, the chunk's entries) is taken from the frame.
    Ticket Start(const QByteArray &frame, int16_t pending, int timeoutMs,
                 RequestOrigin origin = RequestOrigin::User);
    // Runs the event loop until the ticket is done.
    RequestResult Wait(const Ticket &t);
    // Start and Wait. A user's request first waits for an outstanding one
    // to end (at most that one's own time-out): the poller's read that the
    // caller has just stopped. The poller's own requests never wait so.
    RequestResult Exchange(const QByteArray &frame, int16_t pending, int timeoutMs,
                           RequestOrigin origin = RequestOrigin::User);
    bool Request(const QByteArray &frame, int16_t pending, int timeoutMs) {
        return Exchange(frame, pending, timeoutMs) == RequestResult::Replied;
    }
    // Exchange for a task: the thread is free while it waits.
    Task<RequestResult> ExchangeAsync(QByteArray frame, int16_t pending, int timeoutMs,
                                      RequestOrigin origin = RequestOrigin::User);

    // Writes a frame that awaits no reply (the reset). False when not
    // connected or while a request is outstanding.
    bool Send(const QByteArray &frame);

    // Bytes received and not yet judged.
    qint64 BytesAvailable() const;

    // The last request sent, finished or not: a sender asks it why it failed.
    Ticket LastRequest() const { return last; }

signals:
    void connected();
    void disconnected();
    // state is the socket's state when the error was reported, so a handler
    // can tell an error of a live session from a failed connect.
    void errorOccurred(const QString &description, QAbstractSocket::SocketState state);
    // An accepted allocation-table reply (the upload advances its progress).
    void allocationTableReceived();
    // A request ended or the connection changed: a task's wait looks again.
    void stateChanged();

private:
    void OnConnected();
    void OnDisconnected();
    void OnReadyRead();
    void OnError(QAbstractSocket::SocketError error);
    // Drains the socket and reports "Get Error data on Winsock1".
    void ErrorPath(TrafficOutcome outcome, const QString &why);
    // Takes the gateway's exception reply to the outstanding request.
    void Refused(const QByteArray &reply, int code);
    // Judges what the socket has received but not yet notified.
    void TakeIn();
    void Expire();
    // The wait for t has ended, by its condition or its deadline.
    void EndWait(const Ticket &t);
    void Finish(RequestResult result);
    void Record(TrafficKind kind, TrafficOutcome outcome, const QByteArray &bytes,
                const QString &note = {});

    LinkModel model = GlobalModel();
    QPointer<TrafficLog> traffic;
    bool reportErrors = true;
    QTcpSocket *socket;
    QTimer *expiry;
    Ticket current;
    // The request of the last exchange, for naming its late or stray bytes.
    Ticket last;
    qint64 lateRecorded = 0; // unread bytes already shown as late
    bool takingIn = false;
};

// The process-wide gateway link, created on first use and owned by the
// application object.
GatewayLink &TheLink();
