#pragma once
// A raw TCP client and frame builders for talking to the simulator. Built
// from the frame tables by hand, independent of the utility's link code.

#include "GatewaySimulator.h"
#include "platform/Clock.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QProcess>
#include <QTcpSocket>

#include <initializer_list>

namespace simtest {

inline QByteArray Bytes(std::initializer_list<int> values) {
    QByteArray b;
    for (int v : values)
        b.append(char(v & 0xFF));
    return b;
}

inline int U8(const QByteArray &b, int i) {
    return uint8_t(b.at(i));
}
inline int Word(const QByteArray &b, int i) {
    return U8(b, i) << 8 | U8(b, i + 1);
}

// Header as the utility sends it: bytes 0..5 zero.
inline QByteArray Header(int unit, int fc) {
    return Bytes({0, 0, 0, 0, 0, 0, unit, fc});
}

inline QByteArray ReadRegs(int unit, int fc, int reg, int count) {
    return Header(unit, fc) + Bytes({reg >> 8, reg, count >> 8, count});
}

// Function 16; the byte count carries the low 8 bits of 2 x count.
inline QByteArray WriteRegs(int unit, int reg, const QList<int> &words) {
    const int n = int(words.size());
    QByteArray f = Header(unit, 16) + Bytes({reg >> 8, reg, n >> 8, n, 2 * n});
    for (int w : words)
        f += Bytes({w >> 8, w});
    return f;
}

inline QByteArray Command(const QList<int> &words, int netId = 1) {
    return WriteRegs(netId, 256, words);
}

inline QByteArray Config(int sub, const QByteArray &data = {}) {
    return Header(0, 107) + Bytes({sub}) + data;
}

// A standard Modbus TCP frame with a real length field.
inline QByteArray Standard(int tid, int unit, const QByteArray &pdu) {
    const int len = int(pdu.size()) + 1;
    return Bytes({tid >> 8, tid, 0, 0, len >> 8, len, unit}) + pdu;
}

class RawClient {
public:
    RawClient() {
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] {
            const QByteArray got = socket.readAll();
            chunks << int(got.size());
            rx += got;
        });
    }
    RawClient(const RawClient &) = delete;
    RawClient &operator=(const RawClient &) = delete;

    bool open(const QString &address, quint16 port = 502) {
        socket.connectToHost(address, port);
        return WaitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 2000);
    }

    bool isOpen() const { return socket.state() == QAbstractSocket::ConnectedState; }

    void send(const QByteArray &frame) {
        rx.clear();
        chunks.clear();
        socket.write(frame);
        socket.flush();
    }

    // Waits for at least n bytes, then a little longer so that an overlong
    // reply shows in full.
    QByteArray receive(int n, int timeoutMs = 2000) {
        WaitUntil([&] { return rx.size() >= n; }, timeoutMs);
        WaitUntil([] { return false; }, 20);
        return rx;
    }

    QByteArray exchange(const QByteArray &frame, int replyLength) {
        send(frame);
        return receive(replyLength);
    }

    QTcpSocket socket;
    QByteArray rx;
    QList<int> chunks; // sizes of the reads that delivered rx
};

// Runs a program without blocking the event loop the simulator lives in.
struct Run {
    int exitCode = -1;
    QString out, err;
};
inline Run run(const QString &program, const QStringList &args, int timeoutMs = 10000) {
    QProcess p;
    p.start(program, args);
    WaitUntil([&] { return p.state() == QProcess::NotRunning; }, timeoutMs);
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished();
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// A simulator on addr and a raw client connected to it. The bus data stays
// still unless a test sets it moving.
struct SimRig {
    explicit SimRig(const QString &addr,
                    const gxsim::GatewayState &s = gxsim::GatewayState::demo()) {
        sim.setState(s);
        sim.setDataTickInterval(0);
        if (!sim.start(QHostAddress(addr))) qFatal("%s", qPrintable(sim.errorString()));
        if (!client.open(addr)) qFatal("cannot connect to the simulator");
    }
    gxsim::GatewaySimulator sim;
    RawClient client;
};

} // namespace simtest
