#pragma once
// A scripted stand-in for the gateway's port 502: records every request and
// answers it with segments written apart in time, so tests can shape how a
// reply reaches the link.

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <functional>

class FakeGateway : public QObject {
public:
    // Segments of the answer to one request; empty for no answer.
    using Responder = std::function<QList<QByteArray>(const QByteArray &request)>;

    bool Listen(const QString &address, quint16 port = 502) {
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = server.nextPendingConnection()) {
                delete peer;
                peer = s;
                peer->setSocketOption(QAbstractSocket::LowDelayOption, 1);
                connect(peer, &QTcpSocket::readyRead, this, [this] { OnRequest(); });
            }
        });
        return server.listen(QHostAddress(address), port);
    }

    bool HasPeer() const { return peer && peer->state() == QAbstractSocket::ConnectedState; }

    // Writes bytes to the link at once.
    void Write(const QByteArray &bytes) {
        peer->write(bytes);
        peer->flush();
    }

    Responder respond;
    int pauseMs = 0; // between segments
    QList<QByteArray> requests;

private:
    void OnRequest() {
        const QByteArray request = peer->readAll();
        requests.append(request);
        if (!respond) return;
        const QList<QByteArray> segments = respond(request);
        for (int i = 0; i < segments.size(); ++i) {
            const QByteArray seg = segments[i];
            QPointer<QTcpSocket> to = peer;
            QTimer::singleShot(pauseMs * i, this, [to, seg] {
                if (to) {
                    to->write(seg);
                    to->flush();
                }
            });
        }
    }

    QTcpServer server;
    QPointer<QTcpSocket> peer;
};
