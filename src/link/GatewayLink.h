#pragma once
// The one TCP session with the gateway on port 502: one request frame, one
// reply frame, never more than one request outstanding. Replies are judged
// on the data-arrival event by the reply handler; senders wait for them
// with the event loop running, so the window stays live.

#include <QAbstractSocket>
#include <QByteArray>
#include <QObject>
#include <QString>
#include <cstdint>

class QTcpSocket;

constexpr quint16 GatewayPort = 502;

// Reply time-outs in ms.
constexpr int UploadTimeoutMs = 5000;  // upload steps, device re-read after a stop
constexpr int CommandTimeoutMs = 3000; // commands and dialog requests
constexpr int PollTimeoutMs = 1000;    // status poller reads

class GatewayLink : public QObject {
    Q_OBJECT
public:
    explicit GatewayLink(QObject *parent = nullptr);
    ~GatewayLink() override;

    // Drops any earlier session, then starts connecting; connected() or
    // errorOccurred() follows.
    void Connect(const QString &host, quint16 port = GatewayPort);
    // Drops the session and whatever it had buffered. No signal is emitted.
    void Close();
    bool IsConnected() const;
    QAbstractSocket::SocketState State() const;

    // Writes the whole frame at once. False when not connected.
    bool Send(const QByteArray &frame);
    // Runs the event loop until ReplyReceived, the link closes, or timeoutMs
    // have passed. A reply still incomplete at the time-out is dropped
    // through the error path, so its rest cannot be mistaken for the next
    // reply.
    bool WaitForReply(int timeoutMs);
    // The calling order of every acknowledged request: clear ReplyReceived,
    // set PendingCommand, send, wait. False when not connected (nothing is
    // sent and the link state is left alone) or on time-out.
    bool Request(const QByteArray &frame, int16_t pending, int timeoutMs);
    // For senders that watch ReplyReceived themselves instead of waiting:
    // gives up on an incomplete reply (error path when bytes are held).
    void DiscardPartialReply();

    // Bytes received and not yet judged.
    qint64 BytesAvailable() const;

signals:
    void connected();
    void disconnected();
    // state is the socket's state when the error was reported, so a handler
    // can tell an error of a live session from a failed connect.
    void errorOccurred(const QString &description, QAbstractSocket::SocketState state);
    // An accepted allocation-table reply (the upload advances its progress).
    void allocationTableReceived();

private:
    void OnConnected();
    void OnReadyRead();
    void OnError(QAbstractSocket::SocketError error);
    void ErrorPath();

    QTcpSocket *socket;
};

// The process-wide gateway link, created on first use and owned by the
// application object.
GatewayLink &TheLink();
