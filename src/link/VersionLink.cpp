#include "link/VersionLink.h"

#include "link/Traffic.h"
#include "model/ProjectConfig.h"
#include "platform/Clock.h"
#include "platform/Prompt.h"

namespace {
void RecordVersion(TrafficKind kind, TrafficOutcome outcome, const QByteArray &bytes,
                   const QByteArray &request, const QString &note = {}) {
    TrafficRecord r = MakeTrafficRecord(VersionServicePort, kind, outcome, bytes, note);
    r.Request = request;
    TheTraffic().Add(std::move(r));
}
} // namespace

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

VersionLink::VersionLink(QObject *parent) : QObject(parent) {
    socket.setObjectName("Winsock2");
    connect(&socket, &QTcpSocket::connected, this, &VersionLink::OnConnected);
    connect(&socket, &QTcpSocket::readyRead, this, &VersionLink::OnReadyRead);
    connect(&socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        emit errorOccurred(socket.errorString(), socket.state() == QAbstractSocket::ConnectedState);
    });
}

void VersionLink::ConnectTo(const QString &host, quint16 port) {
    Close();
    VersionPending = 0;
    socket.connectToHost(host, port);
}

void VersionLink::Close() {
    VersionPending = 0;
    const bool wasOpen = socket.state() != QAbstractSocket::UnconnectedState;
    socket.abort();
    if (wasOpen) TheTraffic().Closed(VersionServicePort, QStringLiteral("Closed"));
}

bool VersionLink::IsConnected() const {
    return socket.state() == QAbstractSocket::ConnectedState;
}

void VersionLink::OnConnected() {
    TheTraffic().Opened(VersionServicePort,
                        QStringLiteral("%1:%2").arg(socket.peerAddress().toString(),
                                                    QString::number(socket.peerPort())));
    static const char *const requests[] = {"22", "01", "34"};
    for (int i = 0; i < 3; ++i) {
        if (!IsConnected()) return;
        VersionReplyReceived = false;
        lastRequest = QByteArray(requests[i], 2);
        socket.write(lastRequest);
        RecordVersion(TrafficKind::Request, TrafficOutcome::None, lastRequest, {});
        VersionPending = static_cast<int16_t>(i + 1);
        if (!WaitUntil([this] { return VersionReplyReceived; }, VersionReplyTimeoutMs)) {
            VersionPending = 0;
            RecordVersion(TrafficKind::NoReply, TrafficOutcome::None, {}, lastRequest,
                          QStringLiteral("no reply within %1 ms").arg(VersionReplyTimeoutMs));
            UserPrompt().MsgBox("Connect Timeout!!!", "Error", MsgIcon::None, MsgButtons::Ok);
            emit exchangeTimedOut();
            Close();
            return;
        }
    }
    VersionsRead = true;
}

void VersionLink::OnReadyRead() {
    if (VersionPending <= 0) {
        // Left unread until something is awaited; shown once.
        const qint64 available = socket.bytesAvailable();
        if (available > lateRecorded) {
            RecordVersion(TrafficKind::Reply, TrafficOutcome::Late,
                          socket.peek(available).mid(lateRecorded), {});
            lateRecorded = available;
        }
        return;
    }
    const QByteArray bytes = socket.readAll();
    lateRecorded = 0;
    const QString text = QString::fromLatin1(bytes);
    switch (VersionPending) {
    case 1:
        Project.OsVersion = text;
        break;
    case 2:
        Project.TunComLibVersion = text;
        break;
    case 3:
        ParseLibraryVersions(text, Project.Cpu52elLibVersion, Project.TcpipLibVersion);
        break;
    default:
        VersionPending = 0;
        RecordVersion(TrafficKind::Reply, TrafficOutcome::Rejected, bytes, lastRequest,
                      QStringLiteral("no reply of that kind is awaited"));
        UserPrompt().MsgBox("Get Error data on Winsock2", "Error", MsgIcon::Error);
        return;
    }
    RecordVersion(TrafficKind::Reply, TrafficOutcome::Accepted, bytes, lastRequest);
    VersionPending = 0;
    VersionReplyReceived = true;
}

VersionLink &TheVersionLink() {
    // Never destroyed: its socket must not outlive the application object.
    static VersionLink *link = new VersionLink;
    return *link;
}
