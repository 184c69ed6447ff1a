#pragma once
// The short text exchange on TCP port 10000 that reads the gateway's version
// texts before the gateway link is opened.

#include <QObject>
#include <QString>
#include <QTcpSocket>
#include <cstdint>

constexpr quint16 VersionServicePort = 10000;
constexpr int VersionReplyTimeoutMs = 5000;

// Third version reply, e.g. "CPU Lib Ver. 1.23,TCPIP Lib Ver. 2.04":
// sets cpu = "v1.23" and tcpip = "v2.04" and returns true. Returns false and
// leaves both alone when the text has no "Ver.", no comma after the first
// "Ver." or no second "Ver.".
bool ParseLibraryVersions(const QString &text, QString &cpu, QString &tcpip);

class VersionLink : public QObject {
    Q_OBJECT
public:
    explicit VersionLink(QObject *parent = nullptr);

    void ConnectTo(const QString &host, quint16 port = VersionServicePort);
    void Close();
    bool IsConnected() const;
    QTcpSocket &Socket() { return socket; }

    int16_t VersionPending = 0;
    bool VersionReplyReceived = false;
    bool VersionsRead = false;

signals:
    // A version reply did not come in time; the sockets are to be closed.
    void exchangeTimedOut();
    // The socket reported an error; wasConnected tells whether it was
    // connected at that moment.
    void errorOccurred(const QString &description, bool wasConnected);

private slots:
    void OnConnected();
    void OnReadyRead();

private:
    QTcpSocket socket;
    QByteArray lastRequest;
    qint64 lateRecorded = 0; // unread bytes already shown as late
};

// The process-wide version link.
VersionLink &TheVersionLink();
