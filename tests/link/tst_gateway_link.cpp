// The gateway link over a real loopback socket against a scripted gateway.

#include "FakeGateway.h"
#include "ReplyFixtures.h"
#include "TestSupport.h"
#include "link/Frames.h"
#include "link/GatewayLink.h"
#include "platform/Clock.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

using namespace fixtures;

namespace {

// Drives the real GatewayLink over loopback against a FakeGateway that records each request frame
// it receives and answers with whatever frames its respond callback returns. Each test scripts
// respond (and pauseMs) and then calls Request, Send, Start or Exchange. It then checks the shared
// Link, Project and Gateway state, the frames the gateway saw, and the messages caught by the
// PromptScope made in init. init clears the script and reconnects if an earlier test closed the
// link. cleanup closes the link when unread bytes remain, so none carry into the next test. Nobody
// is a second loopback address with no listener, used to force a failed connect.
const QString Address = QStringLiteral("127.0.0.10");
const QString Nobody = QStringLiteral("127.0.0.11"); // nothing listens here
// The exact prompt text the tests expect whenever the link rejects or cannot use a reply.
const QString ErrorText = QStringLiteral("Get Error data on Winsock1");

// The request each pending value answers.
QByteArray RequestFor(int16_t pending) {
    // Gives one request frame per pending value so the data-driven tests can walk the whole
    // pending range. The arguments are fixed, so the same pending value always yields the same
    // frame. Values outside the range give an empty frame.
    switch (pending) {
    case WaitModbusVersion:
        return Frames::ReadModbusVersion();
    case WaitSystemInfo:
        return Frames::ReadSystemInfo();
    case WaitComPortInfo:
        return Frames::ReadComPortSetting(2);
    case WaitModuleStatus:
        return Frames::ReadModuleStatus(TestNetId);
    case WaitAllocationTable:
        return Frames::ReadAllocationTable(TestNetId);
    case WaitInputMemCmdCount:
        return Frames::ReadInputMemCmdCount(TestNetId);
    case WaitOutputMemCmdCount:
        return Frames::ReadOutputMemCmdCount(TestNetId);
    case WaitDeviceStatus:
        return Frames::ReadDeviceStatus(TestNetId, 5);
    case WaitInputMemCmds:
        return Frames::ReadInputMemCmdChunk(TestNetId, 0, 2);
    case WaitOutputMemCmds:
        return Frames::ReadOutputMemCmdChunk(TestNetId, 0, 2);
    case WaitSystemSettingsAck:
        return Frames::WriteSystemSettings(TestNetId, 4);
    case WaitComPortSettingAck:
        return Frames::WriteComPortSetting(1, 9600, 8, 0, 1, 1, 1000);
    case WaitCommandAck:
        return Frames::StartDevice(TestNetId, 5);
    case WaitInputData:
        return Frames::ReadInputData(TestNetId);
    case WaitOutputDataAck:
        return Frames::WriteOutputData(TestNetId, Link.OutputImage);
    default:
        return {};
    }
}

// Returns the first QTcpSocket child of the link, so tests can read its socket options and spy on
// its readyRead signal.
QTcpSocket *LinkSocket() {
    return TheLink().findChild<QTcpSocket *>();
}

// Sends like Request does, but waits only until the reply handler has dealt
// with the reply, however long that takes on a loaded machine.
bool SendAndAwaitVerdict(const QByteArray &frame, int16_t pending) {
    // Both an accepted and a rejected reply end with PendingCommand back at WaitNone. Clearing
    // ReplyReceived first therefore lets the caller tell them apart afterwards: true means
    // accepted, false rejected. Returns false if Send fails or no verdict comes within 10 s.
    Link.ReplyReceived = false;
    Link.PendingCommand = pending;
    return TheLink().Send(frame) &&
           WaitUntil([] { return Link.PendingCommand == WaitNone; }, 10000);
}

} // namespace

// One FakeGateway listens for the whole run, while the link is the global TheLink(). Its
// connection therefore outlives single tests unless a test or cleanup closes it.
class TestGatewayLink : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void requestAccepted_data();
    void requestAccepted();
    void wrongReplyRejectedAndDrained_data();
    void wrongReplyRejectedAndDrained();
    void splitReplyCollected();
    void longerReplyRejectedSenderTimesOut();
    void partialReplyDrainedWhenWaitEnds();
    void replyWhileNothingPendingLeftUnread();
    void pendingAboveRangeDrained();
    void notConnectedSendsNothing();
    void requestFromConnectedHandler();
    void allocationTableSignal();
    void failedConnectReportsUnconnectedState();

    // One request outstanding, held by the link.
    void secondRequestRefusedWhileOneOutstanding();
    void nestedRequestWaitsAndKeepsItsOwnReply();
    void timedOutRequestLeavesLinkIdle();
    void statusReplyStoredUnderTheRequestedMac();

private:
    void Reconnect();

    FakeGateway gateway;
    // Created in init and deleted in cleanup, so each test sees only the prompts it caused; its
    // prompt keeps each message with its title and icon.
    PromptScope *prompts = nullptr;
};

void TestGatewayLink::initTestCase() {
    QVERIFY(gateway.Listen(Address));
    Reconnect();
    // LowDelayOption 1 means Nagle's algorithm is off on the link's socket, so short request
    // frames are sent without being held back.
    QCOMPARE(LinkSocket()->socketOption(QAbstractSocket::LowDelayOption).toInt(), 1);
}

void TestGatewayLink::Reconnect() {
    TheLink().Connect(Address);
    // Waits until both sides see the connection, so the gateway has a peer to read from and answer
    // before any test sends.
    QVERIFY(WaitUntil([this] { return TheLink().IsConnected() && gateway.HasPeer(); }, 3000));
}

void TestGatewayLink::init() {
    ResetModel();
    prompts = new PromptScope;
    // A null respond keeps the gateway silent, which is what the time-out tests rely on.
    gateway.respond = nullptr;
    gateway.pauseMs = 0;
    gateway.requests.clear();
    if (!TheLink().IsConnected()) Reconnect();
}

void TestGatewayLink::cleanup() {
    delete prompts;
    prompts = nullptr;
    gateway.respond = nullptr;
    // Nothing may be left over for the next test.
    if (TheLink().BytesAvailable() > 0) TheLink().Close();
}

void TestGatewayLink::requestAccepted_data() {
    QTest::addColumn<int>("pending");
    // One row per pending value from WaitModbusVersion through WaitOutputDataAck, both ends
    // included.
    for (int p = WaitModbusVersion; p <= WaitOutputDataAck; ++p)
        QTest::addRow("pending %d", p) << p;
}

void TestGatewayLink::requestAccepted() {
    QFETCH(int, pending);
    const QByteArray request = RequestFor(int16_t(pending));
    gateway.respond = [&](const QByteArray &) { return QList{GoodReply(int16_t(pending))}; };

    // Request blocks until the reply is judged. Success needs exactly one unsplit frame at the
    // gateway, an accepted reply, nothing left unread and no prompt.
    QVERIFY(TheLink().Request(request, int16_t(pending), CommandTimeoutMs));
    QCOMPARE(gateway.requests, QList{request}); // one frame, in one piece
    QVERIFY(Link.ReplyReceived);
    QCOMPARE(Link.PendingCommand, WaitNone);
    QCOMPARE(TheLink().BytesAvailable(), 0);
    QVERIFY(prompts->prompt.Records.isEmpty());
}

void TestGatewayLink::wrongReplyRejectedAndDrained_data() {
    QTest::addColumn<int>("pending");
    QTest::addColumn<bool>("longer");
    for (int p = WaitModbusVersion; p <= WaitOutputDataAck; ++p) {
        QTest::addRow("pending %d, one byte more", p) << p << true;
        QTest::addRow("pending %d, wrong function", p) << p << false;
    }
}

void TestGatewayLink::wrongReplyRejectedAndDrained() {
    QFETCH(int, pending);
    QFETCH(bool, longer);
    QByteArray reply = GoodReply(int16_t(pending));
    // Two ways to spoil a good reply. One extra trailing byte makes the length wrong. Setting byte
    // 7 keeps the length but fails the identifying-byte check.
    if (longer)
        reply.append('\0');
    else
        reply[7] = char(0x84); // an exception reply's function byte
    gateway.respond = [&](const QByteArray &) { return QList{reply}; };

    QVERIFY(SendAndAwaitVerdict(RequestFor(int16_t(pending)), int16_t(pending)));
    // A rejection shows exactly one message, titled Error with the error icon, and still leaves
    // the link idle with its buffer emptied.
    QCOMPARE(prompts->prompt.Messages(), QStringList{ErrorText});
    const ScriptedPrompt::Record &msg = prompts->prompt.Records.first();
    QCOMPARE(msg.Title, QStringLiteral("Error"));
    QCOMPARE(msg.Icon, MsgIcon::Error);
    QVERIFY(!Link.ReplyReceived);
    QCOMPARE(Link.PendingCommand, WaitNone);
    QCOMPARE(TheLink().BytesAvailable(), 0);
}

void TestGatewayLink::splitReplyCollected() {
    const QByteArray reply = StatusReply(1);
    // The gateway sends the status reply in three pieces (5 bytes, 50 bytes, the rest) with pauses
    // between them. The link must collect all of them before judging, since any one piece alone
    // has the wrong length.
    gateway.pauseMs = 100;
    gateway.respond = [&](const QByteArray &) {
        return QList{reply.left(5), reply.mid(5, 50), reply.mid(55)};
    };
    QSignalSpy arrivals(LinkSocket(), &QTcpSocket::readyRead);

    QVERIFY(TheLink().Request(Frames::ReadDeviceStatus(TestNetId, 5), WaitDeviceStatus,
                              UploadTimeoutMs));
    QVERIFY(arrivals.size() >= 2); // really in pieces
    QVERIFY(prompts->prompt.Records.isEmpty());
    // The 12 and the running flag come from the StatusReply fixture built with a started block;
    // they show the reassembled reply was decoded, not just accepted.
    QCOMPARE(Gateway.ConnStatus[5][4].ProducedSize, 12);
    QVERIFY(Link.NetworkRunning);
}

void TestGatewayLink::longerReplyRejectedSenderTimesOut() {
    // A 16-byte answer to ReadSystemInfo (15 expected).
    gateway.respond = [](const QByteArray &) {
        return QList{Reply(0, 107, 1, Bytes({2, 0, 9, 4, 0, 0, 0}))};
    };
    QElapsedTimer clock;
    clock.start();
    // A reply one byte too long is rejected, yet Request only returns false once its full 1000 ms
    // time-out has passed.
    QVERIFY(!TheLink().Request(Frames::ReadSystemInfo(), WaitSystemInfo, 1000));
    QVERIFY(clock.elapsed() >= 1000);
    QCOMPARE(prompts->prompt.Messages(), QStringList{ErrorText});
    QCOMPARE(TheLink().BytesAvailable(), 0);
    // NetId still holds the test value, so nothing from the rejected reply was stored.
    QCOMPARE(Project.NetId, TestNetId);
}

void TestGatewayLink::partialReplyDrainedWhenWaitEnds() {
    gateway.respond = [](const QByteArray &) { return QList{GoodReply(WaitSystemInfo).left(10)}; };
    qsizetype messagesMidWait = -1;
    // At 300 ms the link should still be waiting for the missing bytes of the 10-byte partial
    // reply, so no message may have been shown yet.
    QTimer::singleShot(300, this, [&] { messagesMidWait = prompts->prompt.Records.size(); });

    QVERIFY(!TheLink().Request(Frames::ReadSystemInfo(), WaitSystemInfo, 1000));
    QCOMPARE(messagesMidWait, 0); // still collecting then
    QCOMPARE(prompts->prompt.Messages(), QStringList{ErrorText});
    QCOMPARE(Link.PendingCommand, WaitNone);
    QCOMPARE(TheLink().BytesAvailable(), 0);

    // The next exchange is judged on its own bytes only.
    prompts->prompt.Clear();
    gateway.respond = [](const QByteArray &) { return QList{GoodReply(WaitSystemInfo)}; };
    QVERIFY(TheLink().Request(Frames::ReadSystemInfo(), WaitSystemInfo, CommandTimeoutMs));
    QVERIFY(prompts->prompt.Records.isEmpty());
}

void TestGatewayLink::replyWhileNothingPendingLeftUnread() {
    Link.PendingCommand = WaitNone;
    gateway.Write(GoodReply(WaitCommandAck));
    QVERIFY(WaitUntil([] { return TheLink().BytesAvailable() == 12; }, 2000));
    // A condition that never holds just runs the event loop for 100 ms, giving the link time to
    // read the bytes if it were going to.
    WaitUntil([] { return false; }, 100);
    QCOMPARE(TheLink().BytesAvailable(), 12);
    QVERIFY(prompts->prompt.Records.isEmpty());
    QVERIFY(!Link.ReplyReceived);

    // The next notification counts the old bytes too: 24 bytes fail the check.
    gateway.respond = [](const QByteArray &) { return QList{GoodReply(WaitCommandAck)}; };
    QVERIFY(SendAndAwaitVerdict(Frames::StartDevice(TestNetId, 5), WaitCommandAck));
    QVERIFY(!Link.ReplyReceived);
    QCOMPARE(prompts->prompt.Messages(), QStringList{ErrorText});
    QCOMPARE(TheLink().BytesAvailable(), 0);
}

void TestGatewayLink::pendingAboveRangeDrained() {
    // 16 has no expected reply length, so any reply that arrives is rejected and drained rather
    // than matched.
    Link.PendingCommand = 16;
    gateway.Write(GoodReply(WaitCommandAck));
    QVERIFY(WaitUntil([this] { return !prompts->prompt.Records.isEmpty(); }, 2000));
    QCOMPARE(prompts->prompt.Messages(), QStringList{ErrorText});
    QCOMPARE(Link.PendingCommand, WaitNone);
    QCOMPARE(TheLink().BytesAvailable(), 0);
}

void TestGatewayLink::notConnectedSendsNothing() {
    TheLink().Close();
    QVERIFY(!TheLink().IsConnected());
    // ReplyReceived is set to true first, so the check below shows that a refused Request does not
    // touch it.
    Link.ReplyReceived = true;
    Link.PendingCommand = WaitNone;
    QVERIFY(!TheLink().Request(Frames::StartAllDevices(TestNetId), WaitCommandAck, 100));
    QVERIFY(!TheLink().Send(Frames::StartAllDevices(TestNetId)));
    QVERIFY(Link.ReplyReceived);
    QCOMPARE(Link.PendingCommand, WaitNone);
    // Gives any stray frame 50 ms to reach the gateway before checking that none arrived.
    WaitUntil([] { return false; }, 50);
    QVERIFY(gateway.requests.isEmpty());
}

void TestGatewayLink::requestFromConnectedHandler() {
    // The upload runs inside the connect event and waits there for replies.
    TheLink().Close();
    // Answers only the ModbusVersion request and stays silent for anything else.
    gateway.respond = [](const QByteArray &req) {
        return req == Frames::ReadModbusVersion() ? QList{GoodReply(WaitModbusVersion)}
                                                  : QList<QByteArray>{};
    };
    // -1 marks "handler not run yet"; Request's bool result becomes 0 or 1.
    int result = -1;
    QMetaObject::Connection c = connect(&TheLink(), &GatewayLink::connected, this, [&] {
        result = TheLink().Request(Frames::ReadModbusVersion(), WaitModbusVersion, UploadTimeoutMs);
    });
    TheLink().Connect(Address);
    const bool done = WaitUntil([&] { return result != -1; }, 5000);
    // Disconnects before any QVERIFY can return early, because the lambda captures locals by
    // reference and must not fire after this function ends.
    disconnect(c);
    QVERIFY(done);
    QCOMPARE(result, 1);
    QCOMPARE(Project.ModbusVersion, QStringLiteral("v1.2.3  (2007/5/9)"));
}

void TestGatewayLink::allocationTableSignal() {
    QSignalSpy advanced(&TheLink(), &GatewayLink::allocationTableReceived);
    gateway.respond = [](const QByteArray &) { return QList{GoodReply(WaitAllocationTable)}; };
    QVERIFY(TheLink().Request(Frames::ReadAllocationTable(TestNetId), WaitAllocationTable,
                              UploadTimeoutMs));
    QCOMPARE(advanced.size(), 1);

    gateway.respond = [](const QByteArray &) {
        QByteArray wrong = GoodReply(WaitAllocationTable);
        wrong[7] = 3; // holding instead of input registers
        return QList{wrong};
    };
    QVERIFY(SendAndAwaitVerdict(Frames::ReadAllocationTable(TestNetId), WaitAllocationTable));
    QVERIFY(!Link.ReplyReceived);
    QCOMPARE(advanced.size(), 1);
}

void TestGatewayLink::failedConnectReportsUnconnectedState() {
    // A separate link, so the failed connect leaves the shared one alone. The error signal carries
    // a text and the socket state, and connected must never fire.
    GatewayLink other;
    QSignalSpy errors(&other, &GatewayLink::errorOccurred);
    QSignalSpy connects(&other, &GatewayLink::connected);
    other.Connect(Nobody);
    QVERIFY(WaitUntil([&] { return !errors.isEmpty(); }, 3000));
    QVERIFY(!errors.first().at(0).toString().isEmpty());
    QVERIFY(errors.first().at(1).value<QAbstractSocket::SocketState>() !=
            QAbstractSocket::ConnectedState);
    QVERIFY(!other.IsConnected());
    QVERIFY(connects.isEmpty());
}

void TestGatewayLink::secondRequestRefusedWhileOneOutstanding() {
    gateway.respond = [](const QByteArray &) { return QList{GoodReply(WaitCommandAck)}; };
    gateway.pauseMs = 0;
    // Start returns a ticket at once without waiting. While it is outstanding, the link reports
    // Busy and holds the first request's PendingCommand.
    Ticket first =
        TheLink().Start(Frames::StartDevice(TestNetId, 5), WaitCommandAck, CommandTimeoutMs);
    QVERIFY(TheLink().Busy());
    Ticket second =
        TheLink().Start(Frames::StopDevice(TestNetId, 6), WaitCommandAck, CommandTimeoutMs);
    // A second Start is finished on the spot with the Busy result, and a plain Send is refused
    // too. Neither may replace the outstanding request's pending value or reach the gateway.
    QVERIFY(second->Done());
    QCOMPARE(second->Result(), RequestResult::Busy);
    QVERIFY(!TheLink().Send(Frames::ResetSystem(TestNetId)));
    QCOMPARE(Link.PendingCommand, WaitCommandAck); // the first one's, untouched

    // Waiting on the first ticket gets its reply; the gateway saw only the first frame.
    QCOMPARE(TheLink().Wait(first), RequestResult::Replied);
    QVERIFY(!TheLink().Busy());
    QCOMPARE(gateway.requests, QList{Frames::StartDevice(TestNetId, 5)});
}

void TestGatewayLink::nestedRequestWaitsAndKeepsItsOwnReply() {
    // The outer request's reply is rejected; a request started from inside
    // its wait is answered well. The outer wait must still fail: the inner
    // reply is not its own.
    gateway.pauseMs = 0;
    gateway.respond = [](const QByteArray &req) {
        QByteArray ack = GoodReply(WaitCommandAck);
        if (req == Frames::StartDevice(TestNetId, 5)) ack[7] = char(0x90); // exception
        return QList{ack};
    };
    RequestResult inner = RequestResult::Busy;
    // A zero timer fires inside the outer Exchange's wait loop. The outer call cannot return
    // before this nested Exchange does, which is why inner is already Replied when outer returns.
    QTimer::singleShot(0, this, [&] {
        // Still outstanding when the nested handler runs: it must wait its turn.
        QVERIFY(TheLink().Busy());
        inner =
            TheLink().Exchange(Frames::StopDevice(TestNetId, 6), WaitCommandAck, CommandTimeoutMs);
    });
    QElapsedTimer clock;
    clock.start();
    const RequestResult outer =
        TheLink().Exchange(Frames::StartDevice(TestNetId, 5), WaitCommandAck, 1000);
    QCOMPARE(inner, RequestResult::Replied);
    QCOMPARE(outer, RequestResult::Rejected);
    QVERIFY(clock.elapsed() >= 1000); // a rejected reply is reported at the time-out
    // The outer frame reached the gateway first and the inner frame second. The single message
    // comes from the outer request's exception reply.
    QCOMPARE(gateway.requests,
             QList({Frames::StartDevice(TestNetId, 5), Frames::StopDevice(TestNetId, 6)}));
    QCOMPARE(prompts->prompt.Messages(), QStringList{ErrorText});
}

void TestGatewayLink::timedOutRequestLeavesLinkIdle() {
    gateway.respond = nullptr; // silence
    // With a silent gateway, Exchange gives NoReply after 300 ms and must leave the link neither
    // busy nor pending.
    QCOMPARE(TheLink().Exchange(Frames::ReadModuleStatus(TestNetId), WaitModuleStatus, 300),
             RequestResult::NoReply);
    QVERIFY(!TheLink().Busy());
    QCOMPARE(Link.PendingCommand, WaitNone);

    // The next request goes out at once: nothing is left to wait for.
    gateway.respond = [](const QByteArray &) { return QList{GoodReply(WaitCommandAck)}; };
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(
        TheLink().Exchange(Frames::StartAllDevices(TestNetId), WaitCommandAck, CommandTimeoutMs),
        RequestResult::Replied);
    // 900 ms is well under CommandTimeoutMs-sized waits. A longer wait means the link still waited
    // on the timed-out request.
    QVERIFY2(clock.elapsed() < 900, "waited for a request that had already timed out");
}

void TestGatewayLink::statusReplyStoredUnderTheRequestedMac() {
    // Whatever a caller left in StatusDeviceMac, the reply lands under the
    // MAC ID the frame asked for.
    Link.StatusDeviceMac = 9;
    Gateway.ConnStatus[9][1].ProducedSize = -1;
    gateway.respond = [](const QByteArray &) { return QList{StatusReply(1)}; };
    QVERIFY(TheLink().Request(Frames::ReadDeviceStatus(TestNetId, 5), WaitDeviceStatus,
                              CommandTimeoutMs));
    QCOMPARE(Link.StatusDeviceMac, uint16_t(5));
    QCOMPARE(Gateway.ConnStatus[5][1].ProducedSize, 9);
    QCOMPARE(Gateway.ConnStatus[9][1].ProducedSize, -1);
}

QTEST_GUILESS_MAIN(TestGatewayLink)
#include "tst_gateway_link.moc"
