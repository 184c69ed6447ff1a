#pragma once
// The short text exchange on TCP port 10000 that reads the gateway's version
// texts before the gateway link is opened.

#include "link/Traffic.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpSocket>
#include <QTimer>
#include <cstdint>

constexpr quint16 VersionServicePort = 10000;
constexpr int VersionReplyTimeoutMs = 5000;

// Third version reply, e.g. "CPU Lib Ver. 1.23,TCPIP Lib Ver. 2.04":
// sets cpu = "v1.23" and tcpip = "v2.04" and returns true. Returns false and
// leaves both alone when the text has no "Ver.", no comma after the first
// "Ver." or no second "Ver.".
bool ParseLibraryVersions(const QString &text, QString &cpu, QString &tcpip);

struct ProjectConfig;

// The three requests go out one after the other as their replies come, each
// with its own time-out; VersionsRead turns true after the third reply.
class VersionLink : public QObject {
    Q_OBJECT
public:
    explicit VersionLink(QObject *parent = nullptr);

    void ConnectTo(const QString &host, quint16 port = VersionServicePort);
    void Close();
    bool IsConnected() const;
    QTcpSocket &Socket() { return socket; }

    // Where the texts go; the program's configuration unless set.
    void SetTarget(ProjectConfig *config) { target = config; }
    // Where the traffic is recorded; nowhere when null.
    void SetTraffic(TrafficLog *log) { traffic = log; }
    // Whether a time-out or a stray reply shows its message box.
    void SetReportErrors(bool report) { reportErrors = report; }

    int16_t VersionPending = 0;
    bool VersionReplyReceived = false;
    bool VersionsRead = false;

signals:
    // A version reply did not come in time; the sockets are to be closed.
    void exchangeTimedOut();
    // A reply was taken, the exchange ended or the connection changed.
    void stateChanged();
    // The socket reported an error; wasConnected tells whether it was
    // connected at that moment.
    void errorOccurred(const QString &description, bool wasConnected);

private slots:
    void OnConnected();
    void OnReadyRead();

private:
    void SendNext();
    void TimedOut();
    void Record(TrafficKind kind, TrafficOutcome outcome, const QByteArray &bytes,
                const QString &note = {});

    QTcpSocket socket;
    QTimer replyTimer;
    ProjectConfig *target;
    QPointer<TrafficLog> traffic;
    bool reportErrors = true;
    QByteArray lastRequest;
    qint64 lateRecorded = 0; // unread bytes already shown as late
};

// The process-wide version link.
VersionLink &TheVersionLink();
