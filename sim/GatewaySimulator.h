#pragma once
// A GX-4120 gateway on a socket: the command protocol on TCP 502 (the
// configuration utility's frames and plain Modbus TCP), the version
// service on TCP 10000, a simulated DeviceNet bus, and fault injection.
// Runs in the caller's event loop and never blocks; every delay is a timer.

#include "GatewayState.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QObject>
#include <QTimer>

#include <map>

class QTcpServer;
class QTcpSocket;

namespace gxsim {

class GatewaySimulator : public QObject {
    Q_OBJECT
public:
    explicit GatewaySimulator(QObject *parent = nullptr);
    ~GatewaySimulator() override;

    // Listens on address (both ports); false with errorString() when a port
    // cannot be bound. Any number of simulators can run on different addresses.
    bool start(const QHostAddress &address, quint16 modbusPort = 502, quint16 versionPort = 10000);
    void stop(); // closes every connection and stops listening
    bool isListening() const;
    QString errorString() const { return m_error; }
    QHostAddress address() const { return m_address; }

    // The gateway's state; tests may change it at any time.
    GatewayState &state() { return m_state; }
    const GatewayState &state() const { return m_state; }
    void setState(const GatewayState &s) { m_state = s; }
    bool loadScenario(const QString &path, QString *error);

    // How long a reset keeps the gateway away (connections refused).
    void setResetDelay(int ms) { m_resetDelayMs = ms; }
    // Period of the simulated bus's input data; 0 freezes the data. The bus
    // ticks only while a client is connected, so an idle plant costs no CPU;
    // the first client after a pause finds the data a running bus would show.
    void setDataTickInterval(int ms);
    bool isResetting() const { return m_resetting; }
    int connectionCount() const { return int(m_clients.size()); }

    // ---- fault injection ----
    // n counts the requests received on the command port, from 1 per
    // simulator, over all connections (see requestCount()). Faults on the
    // same request combine.
    void delayReply(int n, int ms);
    void dropReply(int n);
    // delta > 0 appends that many zero bytes, delta < 0 cuts bytes off the end.
    void changeReplyLength(int n, int delta);
    void changeReplyByte(int n, int index, quint8 value);
    // Sends the reply in `parts` TCP segments, pauseMs apart, each flushed.
    void splitReply(int n, int parts, int pauseMs = 20);
    // Closes the connection once request n has been answered (or dropped).
    void closeAfterRequest(int n);
    // Faults on the n-th write request (see IsWriteRequest; counted from 1
    // per simulator, reads not counted): rejectWrite leaves it undone and
    // answers exception 4, dropWrite carries it out and never answers.
    void rejectWrite(int n) { m_writeFaults[n] = WriteFault::Reject; }
    void dropWrite(int n) { m_writeFaults[n] = WriteFault::Drop; }
    int writeCount() const { return m_writeCount; }
    // Ends every open connection now and goes on listening: closed as the
    // gateway closes a session, or with reset torn down so the peer gets a
    // connection reset.
    void dropConnections(bool reset = false);
    void clearFaults();
    // false: the command port reads and carries out requests but never answers.
    void setResponding(bool on) { m_responding = on; }
    void setVersionServiceResponding(bool on) { m_versionResponding = on; }
    void setModuleStatus(quint16 code) { m_state.moduleStatus = code; }
    void setDeviceHealthy(int mac, bool healthy) { m_state.devices.at(mac).healthy = healthy; }
    // Reports these 110 bytes as the device's status block (empty: back to
    // what the simulated bus says).
    void setDeviceStatusBlock(int mac, const QByteArray &blocks) {
        m_state.devices.at(mac).statusOverride = blocks;
    }

    // ---- what was received ----
    int requestCount() const { return m_requestCount; }
    // Every request received on the command port, as bytes, in order.
    QList<QByteArray> receivedFrames() const { return m_frames; }
    // Every two-character request received by the version service.
    QList<QByteArray> versionRequests() const { return m_versionRequests; }
    void clearLog(); // empties both logs; the request count goes on

signals:
    void requestReceived(int number, const QByteArray &frame);
    void resetStarted();
    void resetFinished();

private:
    struct ReplyFault {
        int delayMs = 0;
        bool drop = false;
        int lengthDelta = 0;
        QMap<int, quint8> bytes;
        int splitParts = 0;
        int splitPauseMs = 20;
        bool closeAfter = false;
    };
    struct Outgoing {
        QByteArray data;
        int delayMs = 0;
        bool close = false;
    };
    struct Client {
        QTcpSocket *socket = nullptr;
        bool versionService = false;
        QByteArray input;
        QList<Outgoing> queue;
        bool waiting = false; // a queued item's delay is running
    };

    bool listenAll();
    void closeAll();
    void acceptClients(QTcpServer *server, bool versionService);
    void onReadyRead(quint64 id);
    void serveCommands(quint64 id);
    void serveVersions(quint64 id);
    void queueReply(quint64 id, int number, QByteArray reply);
    void pump(quint64 id);
    void dropClient(quint64 id);
    void beginReset();
    void endReset();
    void updateBusTimer();
    Client *client(quint64 id);

    GatewayState m_state;
    QTcpServer *m_modbusServer;
    QTcpServer *m_versionServer;
    QHostAddress m_address;
    quint16 m_modbusPort = 502;
    quint16 m_versionPort = 10000;
    QString m_error;

    std::map<quint64, Client> m_clients;
    quint64 m_nextClientId = 1;

    QMap<int, ReplyFault> m_faults;
    enum class WriteFault { Reject, Drop };
    QMap<int, WriteFault> m_writeFaults;
    int m_writeCount = 0;
    bool m_responding = true;
    bool m_versionResponding = true;
    int m_requestCount = 0;
    QList<QByteArray> m_frames;
    QList<QByteArray> m_versionRequests;

    int m_resetDelayMs = 3000;
    bool m_resetting = false;
    QTimer m_resetTimer;
    QTimer m_busTimer;
    quint32 m_busStep = 0;
    QElapsedTimer m_sinceTick; // the bus's time while it waits for a client
};

} // namespace gxsim
