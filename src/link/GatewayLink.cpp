#include "link/GatewayLink.h"

#include "link/LinkState.h"
#include "link/ReplyHandler.h"
#include "platform/Clock.h"
#include "platform/Prompt.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTcpSocket>

GatewayLink::GatewayLink(QObject *parent) : QObject(parent), socket(new QTcpSocket(this)) {
    connect(socket, &QTcpSocket::connected, this, &GatewayLink::OnConnected);
    connect(socket, &QTcpSocket::disconnected, this, &GatewayLink::disconnected);
    connect(socket, &QTcpSocket::readyRead, this, &GatewayLink::OnReadyRead);
    connect(socket, &QTcpSocket::errorOccurred, this, &GatewayLink::OnError);
}

GatewayLink::~GatewayLink() = default;

void GatewayLink::Connect(const QString &host, quint16 port) {
    Close();
    socket->connectToHost(host, port);
}

void GatewayLink::Close() {
    const QSignalBlocker quiet(socket);
    socket->abort();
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

bool GatewayLink::Send(const QByteArray &frame) {
    if (!IsConnected()) return false;
    if (socket->write(frame) != frame.size()) return false;
    socket->flush();
    return true;
}

bool GatewayLink::WaitForReply(int timeoutMs) {
    // A link that has gone will not answer: no need to sit out the time-out.
    WaitUntil([this] { return Link.ReplyReceived || !IsConnected(); }, timeoutMs);
    if (Link.ReplyReceived) return true;
    if (!IsConnected()) {
        Link.PendingCommand = WaitNone;
        return false;
    }
    DiscardPartialReply();
    return false;
}

bool GatewayLink::Request(const QByteArray &frame, int16_t pending, int timeoutMs) {
    if (!IsConnected()) return false;
    Link.ReplyReceived = false;
    Link.PendingCommand = pending;
    if (!Send(frame)) {
        Link.PendingCommand = WaitNone;
        return false;
    }
    return WaitForReply(timeoutMs);
}

void GatewayLink::DiscardPartialReply() {
    if (Link.PendingCommand > WaitNone && socket->bytesAvailable() > 0) ErrorPath();
}

void GatewayLink::OnConnected() {
    // One request, one reply: waiting for more to coalesce only adds latency.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    emit connected();
}

void GatewayLink::OnReadyRead() {
    // Nothing awaited: leave the data in the socket. It counts into the next
    // notification, which then fails the length check.
    if (Link.PendingCommand <= WaitNone) return;
    if (Link.PendingCommand > WaitOutputDataAck) {
        Link.PendingCommand = WaitNone;
        QCoreApplication::processEvents();
        ErrorPath();
        return;
    }
    const int expected = ExpectedReplyLength(Link.PendingCommand);
    const qint64 available = socket->bytesAvailable();
    if (expected < 0 || available > expected) {
        ErrorPath();
        return;
    }
    // TCP may deliver a reply in several segments: judge it once complete.
    if (available < expected) return;
    const QByteArray reply = socket->read(expected);
    const int16_t pending = Link.PendingCommand;
    switch (JudgeReply(reply)) {
    case ReplyVerdict::Accepted:
        if (pending == WaitAllocationTable) emit allocationTableReceived();
        break;
    case ReplyVerdict::Rejected:
        ErrorPath();
        break;
    case ReplyVerdict::NotPending:
        break;
    }
}

void GatewayLink::ErrorPath() {
    Link.PendingCommand = WaitNone;
    socket->readAll();
    UserPrompt().MsgBox(QStringLiteral("Get Error data on Winsock1"), QStringLiteral("Error"),
                        MsgIcon::Error);
}

void GatewayLink::OnError(QAbstractSocket::SocketError) {
    emit errorOccurred(socket->errorString(), socket->state());
}

GatewayLink &TheLink() {
    static QPointer<GatewayLink> instance;
    if (!instance) instance = new GatewayLink(QCoreApplication::instance());
    return *instance;
}
