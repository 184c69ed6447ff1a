// Waits whose thread is held up past their deadline (a screen grab, a window
// drag, a slow paint) while what they wait for arrives: what arrived counts,
// at the plain wait, the pause and the gateway link with its expiry timer.

#include "GatewaySimulator.h"
#include "TestSupport.h"
#include "link/Frames.h"
#include "link/GatewayLink.h"
#include "link/LinkState.h"
#include "link/Traffic.h"
#include "modules/ParaDef.h"
#include "modules/getTime.h"
#include "platform/Clock.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QtTest>
#include <memory>

namespace {

constexpr int StallMs = 300;
constexpr int TimeoutMs = 100; // well inside the stall
constexpr uint8_t DemoNetId = 1;

// A connected pair of sockets on loopback.
struct SocketPair {
    QTcpServer server;
    QTcpSocket client;
    std::unique_ptr<QTcpSocket> peer;

    bool Open(const char *address) {
        if (!server.listen(QHostAddress(address), 0)) return false;
        client.connectToHost(QHostAddress(address), server.serverPort());
        if (!WaitUntil([&] { return server.hasPendingConnections(); }, 3000)) return false;
        peer.reset(server.nextPendingConnection());
        return WaitUntil([&] { return client.state() == QAbstractSocket::ConnectedState; }, 3000);
    }
};

// Soon after the wait has begun, the peer sends and the thread stalls.
void SendThenStall(QTcpSocket &peer, const QByteArray &bytes) {
    QTimer::singleShot(10, [&peer, bytes] {
        peer.write(bytes);
        peer.flush();
        QThread::msleep(StallMs);
    });
}

int NoReplyRecords() {
    int n = 0;
    for (int i = 0; i < TheTraffic().Size(); ++i)
        n += TheTraffic().At(i).Kind == TrafficKind::NoReply;
    return n;
}

} // namespace

class TestStalledWaits : public QObject {
    Q_OBJECT
private slots:
    void init() { ResetAll(); }
    void cleanup() { TheLink().Close(); }

    void waitSeesWhatArrivedDuringAStall() {
        SocketPair pair;
        QVERIFY(pair.Open("127.0.0.221"));
        SendThenStall(*pair.peer, "hello");
        QVERIFY(WaitUntil([&] { return pair.client.bytesAvailable() == 5; }, TimeoutMs));
    }

    // A pause ends with what arrived during it taken in, so the caller goes on
    // from the state that holds now.
    void pauseTakesInWhatArrivedDuringAStall() {
        SocketPair pair;
        QVERIFY(pair.Open("127.0.0.222"));
        int notified = 0;
        connect(&pair.client, &QTcpSocket::readyRead, this, [&] { ++notified; });
        SendThenStall(*pair.peer, "hello");
        Delay(TimeoutMs);
        QCOMPARE(notified, 1);
        QCOMPARE(pair.client.bytesAvailable(), 5);
    }

    // The gateway answers at once and the thread stalls longer than the
    // request's whole time-out: the link's expiry timer and the reply's
    // notification are due together, and the reply wins.
    void replyDuringAStallIsAccepted_data() {
        QTest::addColumn<bool>("poller");
        QTest::newRow("a window's exchange") << false;
        QTest::newRow("the poller's read, timer only") << true;
    }
    void replyDuringAStallIsAccepted() {
        QFETCH(bool, poller);
        PromptScope prompts;
        gxsim::GatewaySimulator sim;
        sim.setState(gxsim::GatewayState::demo());
        QVERIFY(sim.start(QHostAddress("127.0.0.220")));
        TheLink().Connect("127.0.0.220");
        QVERIFY(WaitUntil([] { return TheLink().IsConnected(); }, 3000));
        connect(&sim, &gxsim::GatewaySimulator::requestReceived, this,
                [] { QThread::msleep(StallMs); });
        QSignalSpy errors(&TheLink(), &GatewayLink::errorOccurred);
        const int noReplies = NoReplyRecords();

        const QByteArray frame = Frames::ReadModuleStatus(DemoNetId);
        RequestResult r;
        if (poller) {
            // Nothing waits on the ticket: only the link's own timer ends it.
            const Ticket t =
                TheLink().Start(frame, WaitModuleStatus, TimeoutMs, RequestOrigin::Poller);
            QVERIFY(WaitUntil([&] { return t->Done(); }, 3000));
            r = t->Result();
        } else {
            r = TheLink().Exchange(frame, WaitModuleStatus, TimeoutMs);
        }
        QCOMPARE(r, RequestResult::Replied);
        QVERIFY(Link.ReplyReceived);
        QCOMPARE(Link.PendingCommand, int16_t(WaitNone));
        QCOMPARE(NoReplyRecords(), noReplies);
        QCOMPARE(errors.count(), 0);
        QVERIFY(prompts.prompt.Records.isEmpty());
    }

    // Looking once more must not turn a missing reply into anything else.
    void missingReplyStillTimesOutQuietly() {
        PromptScope prompts;
        gxsim::GatewaySimulator sim;
        sim.setState(gxsim::GatewayState::demo());
        QVERIFY(sim.start(QHostAddress("127.0.0.223")));
        TheLink().Connect("127.0.0.223");
        QVERIFY(WaitUntil([] { return TheLink().IsConnected(); }, 3000));
        sim.dropReply(1);
        QSignalSpy errors(&TheLink(), &GatewayLink::errorOccurred);
        QCOMPARE(
            TheLink().Exchange(Frames::ReadModuleStatus(DemoNetId), WaitModuleStatus, TimeoutMs),
            RequestResult::NoReply);
        QCOMPARE(errors.count(), 0);
        QVERIFY(TheLink().IsConnected());
        QVERIFY(prompts.prompt.Records.isEmpty());
        // The link is idle and the next request goes through.
        QCOMPARE(TheLink().Exchange(Frames::ReadModuleStatus(DemoNetId), WaitModuleStatus,
                                    CommandTimeoutMs),
                 RequestResult::Replied);
    }
};

QTEST_MAIN(TestStalledWaits)
#include "tst_stalled_waits.moc"
