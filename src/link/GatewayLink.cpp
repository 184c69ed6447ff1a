#include "link/GatewayLink.h"

#include "link/Frames.h"
#include "link/LinkState.h"
#include "link/ReplyHandler.h"
#include "platform/Clock.h"
#include "platform/HandlerStack.h"
#include "platform/Prompt.h"

#include <QCoreApplication>
#include <QPointer>
#include <QScopedValueRollback>
#include <QTcpSocket>
#include <QTimer>

namespace {

unsigned Word(const QByteArray &f, int n) {
    return static_cast<uint8_t>(f[n]) << 8 | static_cast<uint8_t>(f[n + 1]);
}

// The reply handler stores a status block under StatusDeviceMac and a chunk
// at ChunkFirstIndex: set them with the request that asks for them, never
// earlier, or a refused request would redirect another one's reply.
void SetReplyContext(LinkState &Link, const QByteArray &frame, int16_t pending) {
    if (frame.size() < 12) return;
    const unsigned reg = Word(frame, 8);
    const unsigned count = Word(frame, 10);
    if (pending == WaitDeviceStatus && reg >= DeviceStatusBlock)
        Link.StatusDeviceMac =
            static_cast<uint16_t>((reg - DeviceStatusBlock) / DeviceStatusRegisters);
    if ((pending == WaitInputMemCmds || pending == WaitOutputMemCmds) && reg >= MemCmdArea) {
        Link.ChunkFirstIndex = static_cast<uint16_t>((reg - MemCmdArea) / 4);
        Link.ChunkEntryCount = static_cast<uint16_t>(count / 4);
    }
}

// "Get Error data on Winsock1": the link could not take what the gateway sent.
void ReportErrorData() {
    UserPrompt().MsgBox(QStringLiteral("Get Error data on Winsock1"), QStringLiteral("Error"),
                        MsgIcon::Error);
}

} // namespace

bool RequestTicket::Done() const {
    switch (state) {
    case State::Waiting:
        return false;
    case State::Rejected:
        return deadline.hasExpired();
    case State::Finished:
        return true;
    }
    return true;
}

RequestResult RequestTicket::Result() const {
    if (state == State::Rejected) return RequestResult::Rejected;
    return result;
}

QString RequestTicket::Why() const {
    return Result() == RequestResult::Exception ? ExceptionReason(exceptionCode) : QString();
}

GatewayLink::GatewayLink(QObject *parent)
    : QObject(parent), traffic(&TheTraffic()), socket(new QTcpSocket(this)),
      expiry(new QTimer(this)) {
    expiry->setSingleShot(true);
    expiry->setTimerType(Qt::PreciseTimer);
    connect(expiry, &QTimer::timeout, this, &GatewayLink::Expire);
    connect(socket, &QTcpSocket::connected, this, &GatewayLink::OnConnected);
    connect(socket, &QTcpSocket::disconnected, this, &GatewayLink::OnDisconnected);
    connect(socket, &QTcpSocket::readyRead, this, &GatewayLink::OnReadyRead);
    connect(socket, &QTcpSocket::errorOccurred, this, &GatewayLink::OnError);
}

GatewayLink::~GatewayLink() = default;

void GatewayLink::Connect(const QString &host, quint16 port) {
    Close();
    socket->connectToHost(host, port);
}

void GatewayLink::Close() {
    const bool wasOpen = socket->state() != QAbstractSocket::UnconnectedState;
    {
        const QSignalBlocker quiet(socket);
        socket->abort();
    }
    if (current) {
        model.Link->PendingCommand = WaitNone;
        Finish(RequestResult::Closed);
    }
    lateRecorded = 0;
    if (wasOpen && traffic) traffic->Closed(GatewayPort, QStringLiteral("Closed"));
    emit stateChanged();
}

bool GatewayLink::IsConnected() const {
    return socket->state() == QAbstractSocket::ConnectedState;
}

QAbstractSocket::SocketState GatewayLink::State() const {
    return socket->state();
}

qint64 GatewayLink::BytesAvailable() const {
    return socket->bytesAvailable();
}

bool GatewayLink::WaitIdle(int maxMs) {
    return WaitUntil([this] { return !Busy(); }, maxMs);
}

void GatewayLink::Record(TrafficKind kind, TrafficOutcome outcome, const QByteArray &bytes,
                         const QString &note) {
    TrafficRecord r = MakeTrafficRecord(GatewayPort, kind, outcome, bytes, note);
    const Ticket &about = current ? current : last;
    if (about && kind != TrafficKind::Request) {
        r.Request = about->frame;
        r.Pending = about->pending;
        r.Origin = about->origin;
    }
    if (traffic) traffic->Add(std::move(r));
}

bool GatewayLink::Send(const QByteArray &frame) {
    if (!IsConnected() || Busy()) return false;
    if (socket->write(frame) != frame.size()) return false;
    socket->flush();
    if (traffic)
        traffic->Add(
            MakeTrafficRecord(GatewayPort, TrafficKind::Request, TrafficOutcome::None, frame));
    return true;
}

Ticket GatewayLink::Start(const QByteArray &frame, int16_t pending, int timeoutMs,
                          RequestOrigin origin) {
    auto t = std::make_shared<RequestTicket>();
    t->frame = frame;
    t->pending = pending;
    t->timeoutMs = timeoutMs;
    t->origin = origin;
    t->state = RequestTicket::State::Finished;
    if (!IsConnected()) {
        t->result = RequestResult::NotConnected;
        return t;
    }
    if (Busy()) {
        t->result = RequestResult::Busy;
        return t;
    }
    model.Link->ReplyReceived = false;
    model.Link->PendingCommand = pending;
    SetReplyContext(*model.Link, frame, pending);
    if (socket->write(frame) != frame.size()) {
        model.Link->PendingCommand = WaitNone;
        t->result = RequestResult::Closed;
        return t;
    }
    socket->flush();
    t->state = RequestTicket::State::Waiting;
    t->deadline = QDeadlineTimer(timeoutMs < 0 ? 0 : timeoutMs);
    current = t;
    last = t;
    TrafficRecord r =
        MakeTrafficRecord(GatewayPort, TrafficKind::Request, TrafficOutcome::None, frame);
    r.Origin = origin;
    r.Pending = pending;
    if (traffic) traffic->Add(std::move(r));
    expiry->start(timeoutMs < 0 ? 0 : timeoutMs);
    return t;
}

RequestResult GatewayLink::Wait(const Ticket &t) {
    // A link that has gone will not answer: no need to sit out the time-out.
    WaitUntil([&] { return t->Done() || (current == t && !IsConnected()); },
              static_cast<int>(t->deadline.remainingTime()));
    EndWait(t);
    // A rejected request is reported at its time-out.
    if (!t->Done()) WaitUntil([&] { return t->Done(); }, int(t->deadline.remainingTime()));
    return t->Result();
}

void GatewayLink::EndWait(const Ticket &t) {
    // A waiting ticket is always the current one; the link's timer may not
    // have fired yet. Its time-out takes in what has arrived first.
    if (current != t) return;
    if (IsConnected()) {
        Expire();
    } else {
        model.Link->PendingCommand = WaitNone;
        Finish(RequestResult::Closed);
    }
}

RequestResult GatewayLink::Exchange(const QByteArray &frame, int16_t pending, int timeoutMs,
                                    RequestOrigin origin) {
    if (origin == RequestOrigin::User && Busy() && IsConnected()) {
        // The outstanding request ends by its own deadline at the latest.
        WaitIdle(static_cast<int>(current->deadline.remainingTime()) + 100);
    }
    return Wait(Start(frame, pending, timeoutMs, origin));
}

Task<RequestResult> GatewayLink::ExchangeAsync(QByteArray frame, int16_t pending, int timeoutMs,
                                               RequestOrigin origin) {
    if (origin == RequestOrigin::User && Busy() && IsConnected())
        co_await Until([this] { return !Busy(); },
                       static_cast<int>(current->deadline.remainingTime()) + 100)
            .On(this, &GatewayLink::stateChanged);
    const Ticket t = Start(frame, pending, timeoutMs, origin);
    co_await Until([&] { return t->Done() || (current == t && !IsConnected()); },
                   static_cast<int>(t->deadline.remainingTime()))
        .On(this, &GatewayLink::stateChanged);
    EndWait(t);
    // A rejected request is reported at its time-out.
    if (!t->Done()) co_await Sleep(static_cast<int>(t->deadline.remainingTime()));
    co_return t->Result();
}

void GatewayLink::Finish(RequestResult result) {
    expiry->stop();
    if (!current) return;
    Ticket t = std::move(current);
    current.reset();
    if (result == RequestResult::Rejected) {
        t->state = RequestTicket::State::Rejected;
    } else {
        t->state = RequestTicket::State::Finished;
        t->result = result;
    }
    emit stateChanged();
}

void GatewayLink::TakeIn() {
    if (!IsConnected()) return;
    // A socket read outside the event loop: its "nothing there" is no error
    // of the session.
    const QScopedValueRollback<bool> quiet(takingIn, true);
    socket->waitForReadyRead(0);
}

void GatewayLink::Expire() {
    if (!current) return;
    // The time-out can come in the same batch of events as the reply's
    // notification, when the thread was held up: the reply that is there wins.
    TakeIn();
    if (!current) return;
    const bool partial = model.Link->PendingCommand > WaitNone && socket->bytesAvailable() > 0;
    model.Link->PendingCommand = WaitNone;
    Record(TrafficKind::NoReply, TrafficOutcome::None, {},
           QStringLiteral("no reply within %1 ms").arg(current->timeoutMs));
    Finish(RequestResult::NoReply);
    // A reply still incomplete at the time-out is dropped through the error
    // path, so its rest cannot be mistaken for the next reply.
    if (partial) ErrorPath(TrafficOutcome::Partial, {});
}

void GatewayLink::OnConnected() {
    // One request, one reply: waiting for more to coalesce only adds latency.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    if (traffic)
        traffic->Opened(GatewayPort,
                        QStringLiteral("%1:%2").arg(socket->peerAddress().toString(),
                                                    QString::number(socket->peerPort())));
    emit connected();
    emit stateChanged();
}

void GatewayLink::OnDisconnected() {
    if (traffic) traffic->Closed(GatewayPort, QStringLiteral("Closed by the gateway"));
    if (current) {
        model.Link->PendingCommand = WaitNone;
        Finish(RequestResult::Closed);
    }
    emit disconnected();
    emit stateChanged();
}

void GatewayLink::OnReadyRead() {
    // Nothing awaited: leave the data in the socket. It counts into the next
    // notification, which then fails the length check.
    if (model.Link->PendingCommand <= WaitNone) {
        const qint64 available = socket->bytesAvailable();
        if (available > lateRecorded) {
            const QByteArray all = socket->peek(available);
            Record(TrafficKind::Reply, TrafficOutcome::Late, all.mid(lateRecorded));
            lateRecorded = available;
        }
        return;
    }
    if (model.Link->PendingCommand > WaitOutputDataAck) {
        model.Link->PendingCommand = WaitNone;
        {
            const HandlerStack::Level nested;
            QCoreApplication::processEvents();
        }
        ErrorPath(TrafficOutcome::Rejected, QStringLiteral("no reply of that kind is awaited"));
        return;
    }
    const int expected = ExpectedReplyLength(*model.Link, model.Link->PendingCommand);
    const qint64 available = socket->bytesAvailable();
    if (expected < 0 || available > expected) {
        ErrorPath(TrafficOutcome::Rejected,
                  expected < 0
                      ? QStringLiteral("no reply of that kind is awaited")
                      : QStringLiteral("%1 bytes, expected %2").arg(available).arg(expected));
        return;
    }
    // The gateway's refusal is shorter than any reply: without it the wait
    // would sit out the whole time-out and blame the network.
    if (available == ExceptionReplyLength && current) {
        const QByteArray reply = socket->peek(available);
        const int code = ExceptionCodeOf(reply, current->frame);
        if (code >= 0) {
            socket->read(available);
            Refused(reply, code);
            return;
        }
    }
    // TCP may deliver a reply in several segments: judge it once complete.
    if (available < expected) return;
    const QByteArray reply = socket->read(expected);
    lateRecorded = 0;
    const int16_t pending = model.Link->PendingCommand;
    QString why;
    switch (JudgeReply(model, reply, &why)) {
    case ReplyVerdict::Accepted:
        Record(TrafficKind::Reply, TrafficOutcome::Accepted, reply);
        Finish(RequestResult::Replied);
        if (pending == WaitAllocationTable) emit allocationTableReceived();
        break;
    case ReplyVerdict::Rejected:
        Record(TrafficKind::Reply, TrafficOutcome::Rejected, reply, why);
        Finish(RequestResult::Rejected);
        ErrorPath(TrafficOutcome::Rejected, {});
        break;
    case ReplyVerdict::NotPending:
        break;
    }
}

void GatewayLink::ErrorPath(TrafficOutcome outcome, const QString &why) {
    model.Link->PendingCommand = WaitNone;
    const QByteArray drained = socket->readAll();
    lateRecorded = 0;
    if (!drained.isEmpty()) Record(TrafficKind::Reply, outcome, drained, why);
    // The request is over before the message shows: its box runs events.
    if (current) Finish(RequestResult::Rejected);
    if (reportErrors) ReportErrorData();
}

void GatewayLink::Refused(const QByteArray &reply, int code) {
    model.Link->PendingCommand = WaitNone;
    lateRecorded = 0;
    Record(TrafficKind::Reply, TrafficOutcome::Exception, reply, ExceptionReason(code));
    current->exceptionCode = code;
    Finish(RequestResult::Exception);
    // The same message as when such a reply ended at the time-out: the
    // windows' reports of a failed request stay as they were.
    if (reportErrors) ReportErrorData();
}

void GatewayLink::OnError(QAbstractSocket::SocketError error) {
    if (takingIn && error == QAbstractSocket::SocketTimeoutError) return;
    emit errorOccurred(socket->errorString(), socket->state());
    emit stateChanged();
}

GatewayLink &TheLink() {
    static QPointer<GatewayLink> instance;
    if (!instance) instance = new GatewayLink(QCoreApplication::instance());
    return *instance;
}
