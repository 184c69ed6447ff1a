/*
 * Talks to the gateway's version service, sending "22", "01" and "34" in turn and storing each
 * text reply in the target configuration. VersionPending holds the number of the request in
 * flight, from 1 to 3, or 0 when nothing is awaited. Each accepted reply stops the reply timer and
 * sends the next request; the third sets VersionsRead. A time-out or an unexpected reply clears
 * the pending state, and is reported only when reportErrors is set.
 */
#include "link/VersionLink.h"

#include "link/Traffic.h"
#include "model/ProjectConfig.h"
#include "platform/Clock.h"
#include "platform/Prompt.h"

// Reads two versions from one reply. For "CPU Ver. 1.2, TCPIP Ver. 3.4", cpu becomes "v1.2" (the
// text up to the first comma) and tcpip becomes "v3.4" (everything after the second "Ver.").
bool ParseLibraryVersions(const QString &text, QString &cpu, QString &tcpip) {
    const int p = text.indexOf("Ver.", 0, Qt::CaseInsensitive);
    if (p < 0) return false;
    const int from = p + 5; // skip "Ver." and the character after it
    const int comma = text.indexOf(',');
    // A comma before the first "Ver." (or none) would cut a nonsense range.
    if (comma < from) return false;
    const int q = text.indexOf("Ver.", from, Qt::CaseInsensitive);
    if (q < 0) return false;
    cpu = "v" + text.mid(from, comma - from);
    tcpip = "v" + text.mid(q + 5);
    return true;
}

VersionLink::VersionLink(QObject *parent)
    : QObject(parent), target(&Project), traffic(&TheTraffic()) {
    socket.setObjectName("Winsock2");
    replyTimer.setSingleShot(true);
    connect(&replyTimer, &QTimer::timeout, this, &VersionLink::TimedOut);
    connect(&socket, &QTcpSocket::connected, this, &VersionLink::OnConnected);
    connect(&socket, &QTcpSocket::readyRead, this, &VersionLink::OnReadyRead);
    connect(&socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        emit errorOccurred(socket.errorString(), socket.state() == QAbstractSocket::ConnectedState);
        emit stateChanged();
    });
    connect(&socket, &QTcpSocket::disconnected, this, &VersionLink::stateChanged);
}

void VersionLink::Record(TrafficKind kind, TrafficOutcome outcome, const QByteArray &bytes,
                         const QString &note) {
    if (!traffic) return;
    TrafficRecord r = MakeTrafficRecord(VersionServicePort, kind, outcome, bytes, note);
    // Replies and time-outs carry the last request sent so the view can name them.
    if (kind != TrafficKind::Request) r.Request = lastRequest;
    traffic->Add(std::move(r));
}

void VersionLink::ConnectTo(const QString &host, quint16 port) {
    // Close records a "Closed" event only when a socket was open or opening.
    Close();
    VersionPending = 0;
    socket.connectToHost(host, port);
}

void VersionLink::Close() {
    VersionPending = 0;
    replyTimer.stop();
    const bool wasOpen = socket.state() != QAbstractSocket::UnconnectedState;
    socket.abort();
    if (wasOpen && traffic) traffic->Closed(VersionServicePort, QStringLiteral("Closed"));
    emit stateChanged();
}

bool VersionLink::IsConnected() const {
    return socket.state() == QAbstractSocket::ConnectedState;
}

void VersionLink::OnConnected() {
    if (traffic)
        traffic->Opened(VersionServicePort,
                        QStringLiteral("%1:%2").arg(socket.peerAddress().toString(),
                                                    QString::number(socket.peerPort())));
    VersionPending = 0;
    SendNext();
}

// The next of the three requests, after the reply to the one before.
void VersionLink::SendNext() {
    static const char *const requests[] = {"22", "01", "34"};
    if (!IsConnected()) return;
    // VersionPending goes from 0 to 1, 2 and then 3, which picks "22", "01" and "34" in that
    // order.
    const int next = VersionPending + 1;
    VersionReplyReceived = false;
    lastRequest = QByteArray(requests[next - 1], 2);
    socket.write(lastRequest);
    Record(TrafficKind::Request, TrafficOutcome::None, lastRequest);
    VersionPending = static_cast<int16_t>(next);
    replyTimer.start(VersionReplyTimeoutMs);
}

void VersionLink::TimedOut() {
    if (VersionPending <= 0) return;
    // The thread may have been held up while the reply arrived.
    socket.waitForReadyRead(0);
    // OnReadyRead may have run during that wait and accepted the reply.
    if (VersionPending <= 0 || VersionReplyReceived) return;
    VersionPending = 0;
    Record(TrafficKind::NoReply, TrafficOutcome::None, {},
           QStringLiteral("no reply within %1 ms").arg(VersionReplyTimeoutMs));
    if (reportErrors)
        UserPrompt().MsgBox("Connect Timeout!!!", "Error", MsgIcon::None, MsgButtons::Ok);
    emit exchangeTimedOut();
    // A silent service ends the whole connection.
    Close();
}

void VersionLink::OnReadyRead() {
    if (VersionPending <= 0) {
        // Left unread until something is awaited; shown once.
        const qint64 available = socket.bytesAvailable();
        if (available > lateRecorded) {
            Record(TrafficKind::Reply, TrafficOutcome::Late,
                   socket.peek(available).mid(lateRecorded));
            lateRecorded = available;
        }
        return;
    }
    // One readAll is taken as the whole reply to the pending request.
    const QByteArray bytes = socket.readAll();
    lateRecorded = 0;
    const QString text = QString::fromLatin1(bytes);
    switch (VersionPending) {
    case 1:
        target->OsVersion = text;
        break;
    case 2:
        target->TunComLibVersion = text;
        break;
    case 3:
        // A reply that does not parse leaves both fields as they were; the reply is still
        // accepted.
        ParseLibraryVersions(text, target->Cpu52elLibVersion, target->TcpipLibVersion);
        break;
    default:
        VersionPending = 0;
        replyTimer.stop();
        Record(TrafficKind::Reply, TrafficOutcome::Rejected, bytes,
               QStringLiteral("no reply of that kind is awaited"));
        if (reportErrors)
            UserPrompt().MsgBox("Get Error data on Winsock2", "Error", MsgIcon::Error);
        emit stateChanged();
        return;
    }
    Record(TrafficKind::Reply, TrafficOutcome::Accepted, bytes);
    replyTimer.stop();
    VersionReplyReceived = true;
    // Requests 1 and 2 lead to the next one; request 3 ends the sequence.
    if (VersionPending < 3) {
        SendNext();
    } else {
        VersionPending = 0;
        VersionsRead = true;
    }
    emit stateChanged();
}

VersionLink &TheVersionLink() {
    // Never destroyed: its socket must not outlive the application object.
    static VersionLink *link = new VersionLink;
    return *link;
}
