// Requests the gateway refuses with a Modbus exception reply, end to end
// against the simulator: the wait ends at once, the sender learns the
// gateway's reason, and the traffic view shows it. Loopback 127.0.0.226.

#include "GatewaySimulator.h"
#include "TestSupport.h"
#include "link/Frames.h"
#include "link/GatewayLink.h"
#include "link/LinkState.h"
#include "link/Traffic.h"
#include "modules/ParaDef.h"
#include "platform/Clock.h"

#include <QElapsedTimer>
#include <QtTest>

namespace {

const QString Address = QStringLiteral("127.0.0.226");
constexpr uint8_t NetId = 1; // the demo gateway's
// The prompt both tests expect exactly once, whether the exchange ended on the exception reply or
// at the time-out.
const QString ErrorText = QStringLiteral("Get Error data on Winsock1");

// Records added since `from`.
QList<TrafficRecord> TrafficSince(int from) {
    // Callers read Size() before the exchange, so only that exchange's records come back.
    QList<TrafficRecord> out;
    for (int i = from; i < TheTraffic().Size(); ++i)
        out << TheTraffic().At(i);
    return out;
}

} // namespace

class TestExceptionReplies : public QObject {
    Q_OBJECT

    gxsim::GatewaySimulator sim;

    // The next request's number at the simulator.
    int Next() const { return sim.requestCount() + 1; }

private slots:
    // The simulator is set up and started once, and every row reuses it.
    void initTestCase() {
        sim.setState(gxsim::GatewayState::demo());
        sim.setDataTickInterval(0);
        QVERIFY(sim.start(QHostAddress(Address)));
    }

    // Runs before each row. ResetAll clears the model and clearFaults drops the faults the last
    // row set up. The link is reused and is only reconnected if it dropped, within 3000 ms.
    void init() {
        ResetAll();
        sim.clearFaults();
        if (!TheLink().IsConnected()) {
            TheLink().Connect(Address);
            QVERIFY(WaitUntil([] { return TheLink().IsConnected(); }, 3000));
        }
    }

    void cleanupTestCase() { TheLink().Close(); }

    void refusedRequestEndsAtOnce_data() {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<int>("pending");
        QTest::addColumn<bool>("rejectWrite"); // else the request itself is bad
        QTest::addColumn<int>("code");         // put into the reply; -1 keeps the gateway's
        QTest::addColumn<int>("segments");
        QTest::addColumn<QString>("why");
        // The image sent by the output-area row. Its content does not matter because the write is
        // rejected.
        const uint8_t zeros[DataAreaSize] = {};
        QTest::newRow("command refused")
            << Frames::StartDevice(NetId, 5) << int(WaitCommandAck) << true << -1 << 1
            << "rejected by the gateway: exception 4 (server device failure)";
        QTest::newRow("configuration write, in three segments")
            << Frames::WriteComPortSetting(1, 9600, 8, 0, 1, 1, 1000) << int(WaitComPortSettingAck)
            << true << -1 << 3 << "rejected by the gateway: exception 4 (server device failure)";
        QTest::newRow("output area, busy")
            << Frames::WriteOutputData(NetId, zeros) << int(WaitOutputDataAck) << true << 6 << 1
            << "rejected by the gateway: exception 6 (server device busy)";
        QTest::newRow("MAC ID above 63")
            << Frames::AddDevice(NetId, 64) << int(WaitCommandAck) << false << -1 << 1
            << "rejected by the gateway: exception 3 (illegal data value)";
        QTest::newRow("a register the gateway lacks")
            << Frames::RegisterRead(NetId, FnReadInput, 6000, 3) << int(WaitModuleStatus) << false
            << -1 << 1 << "rejected by the gateway: exception 2 (illegal data address)";
        QTest::newRow("a station on the serial side")
            << Frames::ReadInputData(9) << int(WaitInputData) << false << -1 << 1
            << "rejected by the gateway: exception 11 (gateway target device failed to respond)";
        QTest::newRow("path unavailable")
            << Frames::WriteSystemSettings(NetId, 4) << int(WaitSystemSettingsAck) << true << 0x0A
            << 1 << "rejected by the gateway: exception 10 (gateway path unavailable)";
        QTest::newRow("illegal function")
            << Frames::StopAllDevices(NetId) << int(WaitCommandAck) << true << 1 << 1
            << "rejected by the gateway: exception 1 (illegal function)";
        QTest::newRow("acknowledge")
            << Frames::StopDevice(NetId, 3) << int(WaitCommandAck) << true << 5 << 1
            << "rejected by the gateway: exception 5 (acknowledge)";
        QTest::newRow("memory parity error")
            << Frames::StartAllDevices(NetId) << int(WaitCommandAck) << true << 8 << 1
            << "rejected by the gateway: exception 8 (memory parity error)";
        QTest::newRow("a code without a name")
            << Frames::StartDevice(NetId, 2) << int(WaitCommandAck) << true << 7 << 1
            << "rejected by the gateway: exception 7";
    }

    // Faults are set up for the next write (writeCount + 1) and the next request (Next()). A time
    // of under half of CommandTimeoutMs shows that the wait ended on the exception reply and not
    // on the timer.
    void refusedRequestEndsAtOnce() {
        QFETCH(QByteArray, frame);
        QFETCH(int, pending);
        QFETCH(bool, rejectWrite);
        QFETCH(int, code);
        QFETCH(int, segments);
        QFETCH(QString, why);
        PromptScope prompts;
        if (rejectWrite) sim.rejectWrite(sim.writeCount() + 1);
        if (code >= 0) sim.changeReplyByte(Next(), 8, quint8(code));
        if (segments > 1) sim.splitReply(Next(), segments, 30);
        const int before = TheTraffic().Size();

        QElapsedTimer clock;
        clock.start();
        const RequestResult r = TheLink().Exchange(frame, int16_t(pending), CommandTimeoutMs);
        QCOMPARE(r, RequestResult::Exception);
        QVERIFY2(clock.elapsed() < CommandTimeoutMs / 2, "waited for the time-out");
        const Ticket t = TheLink().LastRequest();
        QVERIFY(t);
        QCOMPARE(t->Result(), RequestResult::Exception);
        QCOMPARE(t->Why(), why);
        // The code is the sixth space-separated word of why: in "rejected by the gateway:
        // exception 4 (server device failure)", word 5 counting from 0 is "4". For the unnamed
        // code, "exception 7" yields 7.
        QCOMPARE(t->ExceptionCode(), why.section(' ', 5, 5).toInt());

        // The view shows the refusal itself: no time-out, no late bytes.
        const QList<TrafficRecord> records = TrafficSince(before);
        // Exactly a request record and a reply record. The 9 reply bytes are six header bytes,
        // unit, function and the exception code.
        QCOMPARE(records.size(), 2);
        QCOMPARE(records[0].Kind, TrafficKind::Request);
        const TrafficRecord &reply = records[1];
        QCOMPARE(reply.Kind, TrafficKind::Reply);
        QCOMPARE(reply.Outcome, TrafficOutcome::Exception);
        QCOMPARE(reply.Bytes.size(), 9);
        QCOMPARE(reply.Request, frame);
        QCOMPARE(TrafficOutcomeText(reply), why);
        QVERIFY(TrafficFailed(reply));

        // The link's own message, as when such a reply ended at the time-out.
        QCOMPARE(prompts.prompt.Messages(), QStringList{ErrorText});
        // After the refusal the link keeps no state: no reply is marked received, no wait is
        // pending and no bytes are buffered.
        QVERIFY(!Link.ReplyReceived);
        QCOMPARE(Link.PendingCommand, int16_t(WaitNone));
        QCOMPARE(TheLink().BytesAvailable(), 0);
        // Nothing is left over for the next exchange.
        QCOMPARE(
            TheLink().Exchange(Frames::ReadModuleStatus(NetId), WaitModuleStatus, CommandTimeoutMs),
            RequestResult::Replied);
    }

    // Nine bytes that are no refusal of the request sent: collected until
    // the time-out and drained there, as any incomplete reply.
    void lookAlikeStillTimesOut_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("value");
        // Index 7 is the function byte and index 0 the first header byte, so each row changes one
        // byte that must match before a reply counts as a refusal of this request.
        QTest::newRow("another function's exception") << 7 << 0x83;
        QTest::newRow("a header that is not zero") << 0 << 1;
    }

    // With a 500 ms time-out, the exchange must last the full 500 ms and end as NoReply with no
    // reason. The records are the request, the NoReply marker and a Partial record that holds the
    // 9 bytes collected, which are then drained.
    void lookAlikeStillTimesOut() {
        QFETCH(int, index);
        QFETCH(int, value);
        PromptScope prompts;
        sim.rejectWrite(sim.writeCount() + 1);
        sim.changeReplyByte(Next(), index, quint8(value));
        const int before = TheTraffic().Size();

        QElapsedTimer clock;
        clock.start();
        const RequestResult r =
            TheLink().Exchange(Frames::StartDevice(NetId, 5), WaitCommandAck, 500);
        QCOMPARE(r, RequestResult::NoReply);
        QVERIFY(clock.elapsed() >= 500);
        QVERIFY(TheLink().LastRequest()->Why().isEmpty());
        const QList<TrafficRecord> records = TrafficSince(before);
        QCOMPARE(records.size(), 3);
        QCOMPARE(records[1].Kind, TrafficKind::NoReply);
        QCOMPARE(records[2].Outcome, TrafficOutcome::Partial);
        QCOMPARE(records[2].Bytes.size(), 9);
        QCOMPARE(prompts.prompt.Messages(), QStringList{ErrorText});
        QCOMPARE(TheLink().BytesAvailable(), 0);
    }
};

QTEST_MAIN(TestExceptionReplies)
#include "tst_exception_replies.moc"
