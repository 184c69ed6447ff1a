#include "link/VersionLink.h"

#include "model/ProjectConfig.h"
#include "platform/Clock.h"
#include "platform/Prompt.h"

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
    socket.abort();
    VersionPending = 0;
    socket.connectToHost(host, port);
}

void VersionLink::Close() {
    VersionPending = 0;
    socket.abort();
}

bool VersionLink::IsConnected() const {
    return socket.state() == QAbstractSocket::ConnectedState;
}

void VersionLink::OnConnected() {
    static const char *const requests[] = {"22", "01", "34"};
    for (int i = 0; i < 3; ++i) {
        if (!IsConnected()) return;
        VersionReplyReceived = false;
        socket.write(requests[i], 2);
        VersionPending = static_cast<int16_t>(i + 1);
        if (!WaitUntil([this] { return VersionReplyReceived; }, VersionReplyTimeoutMs)) {
            VersionPending = 0;
            UserPrompt().MsgBox("Connect Timeout!!!", "Error", MsgIcon::None, MsgButtons::Ok);
            emit exchangeTimedOut();
            Close();
            return;
        }
    }
    VersionsRead = true;
}

void VersionLink::OnReadyRead() {
    if (VersionPending <= 0) return; // left unread until something is awaited
    const QString text = QString::fromLatin1(socket.readAll());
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
        UserPrompt().MsgBox("Get Error data on Winsock2", "Error", MsgIcon::Error);
        return;
    }
    VersionPending = 0;
    VersionReplyReceived = true;
}

VersionLink &TheVersionLink() {
    // Never destroyed: its socket must not outlive the application object.
    static VersionLink *link = new VersionLink;
    return *link;
}
