/*
 * Simulates the gateway on two TCP servers: a command port whose requests are answered from
 * m_state, and a version port that answers two-character codes with text. Each accepted socket
 * becomes a Client under a rising id in m_clients. Command bytes collect in the client's input
 * buffer, are cut into requests by MeasureRequest, answered by HandleRequest, reshaped by any
 * fault set for that request number, and queued for pump(), which sends them on timers. Handlers
 * look the client up again by id after any step that can end a connection. A reset request closes
 * everything, waits the reset delay, applies the state's reset and listens again. The bus timer
 * advances the state only while clients are connected and no reset is running.
 */
#include "GatewaySimulator.h"

#include "GatewayProtocol.h"

#include <QTcpServer>
#include <QTcpSocket>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#endif

namespace gxsim {

// Both servers are children and are deleted with the simulator. Each bus tick restarts
// m_sinceTick, so updateBusTimer only counts time since the last real tick.
GatewaySimulator::GatewaySimulator(QObject *parent)
    : QObject(parent), m_modbusServer(new QTcpServer(this)), m_versionServer(new QTcpServer(this)) {
    connect(m_modbusServer, &QTcpServer::newConnection, this,
            [this] { acceptClients(m_modbusServer, false); });
    connect(m_versionServer, &QTcpServer::newConnection, this,
            [this] { acceptClients(m_versionServer, true); });
    m_resetTimer.setSingleShot(true);
    connect(&m_resetTimer, &QTimer::timeout, this, &GatewaySimulator::endReset);
    m_busTimer.setInterval(100);
    connect(&m_busTimer, &QTimer::timeout, this, [this] {
        m_state.advanceBus(++m_busStep);
        m_sinceTick.start();
    });
}

// Aborts and detaches every client, so no socket signal reaches this object afterwards.
GatewaySimulator::~GatewaySimulator() {
    stop();
}

bool GatewaySimulator::start(const QHostAddress &address, quint16 modbusPort, quint16 versionPort) {
    // Stopping first drops clients and any reset in progress, so a second start on another address
    // begins clean.
    stop();
    m_address = address;
    m_modbusPort = modbusPort;
    m_versionPort = versionPort;
    if (!listenAll()) return false;
    // Time before start is not owed to the bus as missed ticks.
    m_sinceTick.start();
    updateBusTimer();
    return true;
}

void GatewaySimulator::stop() {
    m_resetTimer.stop();
    m_busTimer.stop();
    // A beginReset already queued by singleShot sees this and returns without closing anything.
    m_resetting = false;
    closeAll();
}

bool GatewaySimulator::isListening() const {
    return m_modbusServer->isListening() && m_versionServer->isListening();
}

bool GatewaySimulator::loadScenario(const QString &path, QString *error) {
    return m_state.loadScenarioFile(path, error);
}

void GatewaySimulator::setDataTickInterval(int ms) {
    // Stopping first keeps updateBusTimer from returning early on isActive(), so the timer
    // restarts at the new interval.
    m_busTimer.stop();
    m_busTimer.setInterval(ms);
    m_sinceTick.start(); // time spent frozen or at another rate is not owed
    updateBusTimer();
}

void GatewaySimulator::updateBusTimer() {
    if (m_busTimer.interval() <= 0 || m_resetting || m_clients.empty()) {
        m_busTimer.stop();
        return;
    }
    // A running timer keeps its phase when another client connects.
    if (m_busTimer.isActive()) return;
    // The ticks nobody was connected to see, as one: a client that comes
    // to an idle gateway reads data as fresh as on a bus that never paused.
    const qint64 missed = m_sinceTick.isValid() ? m_sinceTick.elapsed() / m_busTimer.interval() : 0;
    // advanceBus writes values that depend only on the step, so one call with the summed step
    // equals the skipped ticks. Example: interval 100 ms and 1050 ms idle give missed = 10, and
    // the step jumps by 10.
    if (missed > 0) {
        m_busStep += quint32(missed);
        m_state.advanceBus(m_busStep);
    }
    m_sinceTick.start();
    m_busTimer.start();
}

bool GatewaySimulator::listenAll() {
    if (!m_modbusServer->listen(m_address, m_modbusPort)) {
        m_error =
            QStringLiteral("port %1: %2").arg(m_modbusPort).arg(m_modbusServer->errorString());
        return false;
    }
    if (!m_versionServer->listen(m_address, m_versionPort)) {
        m_error =
            QStringLiteral("port %1: %2").arg(m_versionPort).arg(m_versionServer->errorString());
        // Closing the command server keeps the rule that both ports listen or neither does.
        m_modbusServer->close();
        return false;
    }
    m_error.clear();
    return true;
}

void GatewaySimulator::closeAll() {
    m_modbusServer->close();
    m_versionServer->close();
    // abort() may report the disconnection at once; detach first.
    std::map<quint64, Client> clients;
    // The swap empties m_clients before any socket is aborted, so a dropClient reached during
    // abort finds nothing, and the loop walks a map no callback can change.
    clients.swap(m_clients);
    for (auto &[id, c] : clients) {
        c.socket->disconnect(this);
        c.socket->abort();
        // deleteLater, because this can run inside one of the socket's own signals.
        c.socket->deleteLater();
    }
    updateBusTimer();
}

void GatewaySimulator::dropConnections(bool reset) {
    std::map<quint64, Client> clients;
    clients.swap(m_clients);
    for (auto &[id, c] : clients) {
        c.socket->disconnect(this);
        if (reset) {
#ifdef Q_OS_UNIX
            // A zero linger time makes the close abortive: a reset, not a FIN.
            const linger abortive{1, 0};
            ::setsockopt(int(c.socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &abortive,
                         sizeof abortive);
#endif
            // Without the linger option set above, abort() alone ends the connection on other
            // platforms.
            c.socket->abort();
        } else {
            // A graceful close lets bytes already written reach the peer. The servers keep
            // listening.
            c.socket->disconnectFromHost();
        }
        c.socket->deleteLater();
    }
    updateBusTimer();
}

// The pointer stays valid only until the entry is erased, which can happen inside pump() or a
// socket signal.
GatewaySimulator::Client *GatewaySimulator::client(quint64 id) {
    const auto it = m_clients.find(id);
    return it == m_clients.end() ? nullptr : &it->second;
}

void GatewaySimulator::acceptClients(QTcpServer *server, bool versionService) {
    // Drains every pending connection, since one newConnection signal can stand for several.
    while (QTcpSocket *s = server->nextPendingConnection()) {
        // Reparenting makes the simulator own the socket, so it is deleted along with the
        // simulator.
        s->setParent(this);
        // Replies and the pieces of a split reply must leave as they are written.
        s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        const quint64 id = m_nextClientId++;
        m_clients[id] = Client{s, versionService, {}, {}, false};
        connect(s, &QTcpSocket::readyRead, this, [this, id] { onReadyRead(id); });
        connect(s, &QTcpSocket::disconnected, this, [this, id] { dropClient(id); });
        updateBusTimer(); // before the first request is served
        // Bytes that arrived before readyRead was connected raise no new signal, so they are
        // served here.
        if (s->bytesAvailable() > 0) onReadyRead(id);
    }
}

void GatewaySimulator::dropClient(quint64 id) {
    const auto it = m_clients.find(id);
    if (it == m_clients.end()) return;
    QTcpSocket *s = it->second.socket;
    m_clients.erase(it);
    // Detaching before deleteLater keeps the dying socket's later signals from reaching the
    // lambdas keyed by this id.
    s->disconnect(this);
    s->deleteLater();
    updateBusTimer();
}

void GatewaySimulator::onReadyRead(quint64 id) {
    Client *c = client(id);
    if (!c) return;
    c->input += c->socket->readAll();
    if (c->versionService)
        serveVersions(id);
    else
        serveCommands(id);
}

void GatewaySimulator::serveCommands(quint64 id) {
    // Serves every complete request in the buffer, and keeps any trailing partial request for the
    // next read.
    for (;;) {
        // Looked up again each round, because pump() may have closed and dropped the client.
        Client *c = client(id);
        if (!c || m_resetting) return;
        const FrameExtent ext = MeasureRequest(c->input);
        if (ext.status == FrameExtent::Incomplete) return;
        QByteArray frame;
        Outcome out;
        if (ext.status == FrameExtent::Invalid) {
            // Nothing tells where the next request starts: answer what can
            // be answered and drop what was received.
            frame = c->input;
            c->input.clear();
            out.reply = UnframeableReply(m_state, frame);
        } else {
            frame = c->input.left(ext.length);
            c->input.remove(0, ext.length);
            // Only write requests advance the write counter, so rejectWrite(n) and dropWrite(n)
            // count writes alone.
            const auto fault = IsWriteRequest(frame, ext.standard)
                                   ? m_writeFaults.find(++m_writeCount)
                                   : m_writeFaults.end();
            if (fault != m_writeFaults.end() && *fault == WriteFault::Reject) {
                // A rejected write never reaches HandleRequest, so the state is left unchanged.
                out.reply = FailureReply(m_state, frame, ext.standard);
            } else {
                out = HandleRequest(m_state, frame, ext.standard);
                // A dropped write is carried out, but its reply is emptied. It still goes through
                // queueReply, so closeAfterRequest on it still takes effect.
                if (fault != m_writeFaults.end()) out.reply.clear();
            }
        }
        // Every frame gets a number, unframeable ones included, and reply faults are keyed by this
        // number.
        const int number = ++m_requestCount;
        m_frames.append(frame);
        if (out.reset) {
            emit requestReceived(number, frame);
            // Not from inside the socket's own notification.
            QTimer::singleShot(0, this, &GatewaySimulator::beginReset);
            // From here serveCommands returns at once for every client, so bytes after the reset
            // request are never served.
            m_resetting = true;
            return;
        }
        queueReply(id, number, out.reply);
        emit requestReceived(number, frame);
    }
}

void GatewaySimulator::queueReply(quint64 id, int number, QByteArray reply) {
    Client *c = client(id);
    if (!c) return;
    // A request with no fault set reads a default ReplyFault, which leaves the reply unchanged.
    const ReplyFault f = m_faults.value(number);
    if (!m_responding || f.drop) reply.clear();
    if (!reply.isEmpty()) {
        for (auto it = f.bytes.cbegin(); it != f.bytes.cend(); ++it)
            if (it.key() >= 0 && it.key() < reply.size()) reply[it.key()] = char(it.value());
        if (f.lengthDelta > 0)
            reply.append(QByteArray(f.lengthDelta, '\0'));
        else if (f.lengthDelta < 0)
            reply.chop(qMin<qsizetype>(-f.lengthDelta, reply.size()));
    }
    if (!reply.isEmpty()) {
        // splitParts 0 means one part, and there are never more parts than bytes. Example: 11
        // bytes in 3 parts gives base 3 and parts of 3, 3 and 5.
        const int parts = qBound(1, f.splitParts, int(reply.size()));
        const int base = int(reply.size()) / parts;
        int at = 0;
        for (int i = 0; i < parts; ++i) {
            const int len = i == parts - 1 ? int(reply.size()) - at : base;
            // Only the first part waits delayMs. Each later part waits the split pause.
            c->queue.append(Outgoing{reply.mid(at, len), i == 0 ? f.delayMs : f.splitPauseMs});
            at += len;
        }
    }
    // Queued even when the reply was emptied, so a dropped or silent reply still closes the
    // connection.
    if (f.closeAfter) c->queue.append(Outgoing{{}, 0, true});
    pump(id);
}

void GatewaySimulator::pump(quint64 id) {
    Client *c = client(id);
    // While waiting is set, a timer owns the queue head, and calls from new replies only add to
    // the queue.
    while (c && !c->waiting && !c->queue.isEmpty()) {
        Outgoing &next = c->queue.first();
        if (next.delayMs > 0) {
            c->waiting = true;
            const int delay = next.delayMs;
            // Zeroed so that, after the timer fires, the same item goes out without waiting again.
            next.delayMs = 0;
            QTimer::singleShot(delay, this, [this, id] {
                if (Client *later = client(id)) {
                    later->waiting = false;
                    pump(id);
                }
            });
            return;
        }
        const Outgoing out = c->queue.takeFirst();
        if (!out.data.isEmpty()) {
            c->socket->write(out.data);
            c->socket->flush();
        }
        if (out.close) {
            // Anything queued after the close is discarded.
            c->queue.clear();
            c->socket->disconnectFromHost(); // may drop the client at once
            return;
        }
    }
}

void GatewaySimulator::serveVersions(quint64 id) {
    Client *c = client(id);
    // The service takes two-character requests; line ends from a terminal
    // are ignored.
    c->input = c->input.simplified().replace(' ', "");
    while (c->input.size() >= 2) {
        const QByteArray req = c->input.left(2);
        c->input.remove(0, 2);
        // Logged before the code is checked, so unknown codes and unanswered requests still appear
        // in versionRequests().
        m_versionRequests.append(req);
        QString text;
        if (req == "22")
            text = m_state.osVersion;
        else if (req == "01")
            text = m_state.tunComVersion;
        else if (req == "34")
            text = m_state.libVersions;
        else
            continue; // unknown requests get no answer
        if (!m_versionResponding) continue;
        c->socket->write(text.toUtf8());
        c->socket->flush();
    }
}

void GatewaySimulator::beginReset() {
    if (!m_resetting) return; // stopped meanwhile
    closeAll();
    m_busTimer.stop();
    // closeAll() leaves this flag alone. It stays set so updateBusTimer and serveCommands keep out
    // until endReset.
    m_resetting = true;
    emit resetStarted();
    // The servers are closed for the whole delay, so new connections are refused. A negative delay
    // counts as zero.
    m_resetTimer.start(qMax(0, m_resetDelayMs));
}

void GatewaySimulator::endReset() {
    // Applied before listening, so the first client after the reset already sees the new settings.
    m_state.applyReset();
    if (!listenAll()) {
        // The address may be held for a moment; try again shortly.
        m_resetTimer.start(100);
        return;
    }
    m_resetting = false;
    // Time spent in reset is not caught up as missed ticks.
    m_sinceTick.start(); // the bus starts over with the gateway
    updateBusTimer();
    emit resetFinished();
}

// Fault setters create a default entry for request n when none exists, so faults set on the same
// number combine.
void GatewaySimulator::delayReply(int n, int ms) {
    m_faults[n].delayMs = ms;
}
void GatewaySimulator::dropReply(int n) {
    m_faults[n].drop = true;
}
void GatewaySimulator::changeReplyLength(int n, int delta) {
    m_faults[n].lengthDelta = delta;
}
void GatewaySimulator::changeReplyByte(int n, int index, quint8 value) {
    m_faults[n].bytes[index] = value;
}
void GatewaySimulator::splitReply(int n, int parts, int pauseMs) {
    m_faults[n].splitParts = parts;
    m_faults[n].splitPauseMs = pauseMs;
}
void GatewaySimulator::closeAfterRequest(int n) {
    m_faults[n].closeAfter = true;
}
// Also brings back answering on both ports. Counters and logs are left as they are.
void GatewaySimulator::clearFaults() {
    m_faults.clear();
    m_writeFaults.clear();
    m_responding = true;
    m_versionResponding = true;
}

// The request and write counters go on, so fault numbers set later still count from the same
// origin.
void GatewaySimulator::clearLog() {
    m_frames.clear();
    m_versionRequests.clear();
}

} // namespace gxsim
