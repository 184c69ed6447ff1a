// Fault injection shows on the wire, and the command port frames a byte
// stream correctly however it is cut. Loopback 127.0.0.32.

#include "GatewaySimulator.h"
#include "SimTestClient.h"

#include <QElapsedTimer>
#include <QtTest>

using namespace gxsim;
using namespace simtest;

namespace {

const QString Addr = "127.0.0.32";
// The utility's read of 3 input registers from 1776; the reply is the 8-byte header, a byte count
// and three 2-byte registers, 8 + 1 + 6 = 15 bytes.
const QByteArray ModuleStatus = ReadRegs(1, 4, 1776, 3); // 15-byte reply

// Each test builds its own Rig, so a fault armed in one test never reaches another and request
// numbering starts afresh.
struct Rig : SimRig {
    explicit Rig(const GatewayState &s = GatewayState::demo()) : SimRig(Addr, s) {}
};

} // namespace

class TestSimFaults : public QObject {
    Q_OBJECT
private slots:
    void splitReplyArrivesInSegments() {
        Rig rig;
        // Faults are armed by request number: only the second reply is split, into 3 pieces, so
        // the first exchange gives the reference. send clears chunks, so chunks holds only the
        // reads of the second reply, 15 bytes as three reads of 5.
        rig.sim.splitReply(2, 3, 100);
        const QByteArray whole = rig.client.exchange(ModuleStatus, 15);
        const QByteArray split = rig.client.exchange(ModuleStatus, 15);
        QCOMPARE(split, whole);
        QCOMPARE(rig.client.chunks, (QList<int>{5, 5, 5}));
    }

    void droppedReplyThenNormalService() {
        Rig rig;
        rig.sim.dropReply(1);
        rig.client.send(ModuleStatus);
        // WaitUntil returns false when its time runs out, so this passes only if nothing at all
        // arrives within 300 ms.
        QVERIFY(!WaitUntil([&] { return !rig.client.rx.isEmpty(); }, 300));
        QCOMPARE(rig.client.exchange(ModuleStatus, 15).size(), 15);
        // The dropped request still counts, giving 2 for one unanswered and one answered request.
        QCOMPARE(rig.sim.requestCount(), 2);
    }

    void wrongLengthAndWrongByte_data() {
        QTest::addColumn<int>("delta");
        QTest::addColumn<int>("byteIndex");
        QTest::addColumn<QByteArray>("expectTail");
        // delta changes the reply length; byteIndex, unless -1, names a byte overwritten with
        // 0x33; expectTail is what the reply must end with.
        QTest::newRow("one byte too many") << 1 << -1 << Bytes({0, 0, 0});
        QTest::newRow("two bytes short") << -2 << -1 << Bytes({0x01, 0x05});
        QTest::newRow("wrong function byte") << 0 << 7 << Bytes({0x05, 0, 0});
    }
    void wrongLengthAndWrongByte() {
        QFETCH(int, delta);
        QFETCH(int, byteIndex);
        QFETCH(QByteArray, expectTail);
        Rig rig;
        if (delta) rig.sim.changeReplyLength(1, delta);
        if (byteIndex >= 0) rig.sim.changeReplyByte(1, byteIndex, 0x33);
        // receive waits for 15 + delta bytes and then 20 ms more, so a reply longer than asked for
        // would fail the size check.
        const QByteArray r = rig.client.exchange(ModuleStatus, 15 + delta);
        QCOMPARE(r.size(), 15 + delta);
        // Byte 7 is the function code, echoed as 4 unless that byte was the one overwritten.
        QCOMPARE(U8(r, 7), byteIndex == 7 ? 0x33 : 4);
        QCOMPARE(r.right(expectTail.size()), expectTail);
    }

    void delayedReply() {
        Rig rig;
        rig.sim.delayReply(1, 300);
        QElapsedTimer t;
        t.start();
        rig.client.send(ModuleStatus);
        // With a 300 ms delay nothing may arrive in the first 200 ms; the 290 ms floor below
        // leaves slack for timer resolution.
        QVERIFY(!WaitUntil([&] { return !rig.client.rx.isEmpty(); }, 200));
        QCOMPARE(rig.client.receive(15).size(), 15);
        QVERIFY(t.elapsed() >= 290);
    }

    // Write faults count writes only: the reads between them do not move them.
    void writeFaultsCountWritesOnly_data() {
        QTest::addColumn<bool>("reject");
        QTest::newRow("rejected: not carried out, exception 4") << true;
        QTest::newRow("dropped: carried out, no reply") << false;
    }
    void writeFaultsCountWritesOnly() {
        QFETCH(bool, reject);
        // An empty state: devices[7].present ends true only when the second command is carried
        // out, and stays false when it is rejected.
        Rig rig(GatewayState{});
        if (reject)
            rig.sim.rejectWrite(2);
        else
            rig.sim.dropWrite(2);
        QCOMPARE(rig.client.exchange(ModuleStatus, 15).size(), 15);
        // The first write, answered with the 12-byte function 16 reply; the reads on either side
        // leave the write count alone.
        QCOMPARE(rig.client.exchange(Command({0x4004, 0x2103, 0xFA}), 12).size(), 12);
        QCOMPARE(rig.client.exchange(ModuleStatus, 15).size(), 15);
        rig.client.send(Command({0x4004, 0x2107, 0xFA}));
        // Function 16 with the exception bit is 0x90, followed by exception code 4, in a 9-byte
        // reply with the zero header and unit 1.
        if (reject)
            QCOMPARE(rig.client.receive(9), Bytes({0, 0, 0, 0, 0, 0, 1, 0x90, 4}));
        else
            QVERIFY(!WaitUntil([&] { return !rig.client.rx.isEmpty(); }, 300));
        QCOMPARE(rig.sim.state().devices[7].present, !reject);
        // The faulted write is counted as well as the served one.
        QCOMPARE(rig.sim.writeCount(), 2);
        // The third write is served again.
        QCOMPARE(rig.client.exchange(Config(2, Bytes({0x80, 1, 4, 0})), 13).size(), 13);
        // Function 107 sub 2 counts as a write, so it is the third and is answered normally.
        QCOMPARE(rig.sim.writeCount(), 3);
    }

    void closeAfterRequest() {
        Rig rig;
        // The connection closes after the reply to the second request, which still arrives in
        // full; afterwards the simulator holds no connection.
        rig.sim.closeAfterRequest(2);
        QCOMPARE(rig.client.exchange(ModuleStatus, 15).size(), 15);
        QVERIFY(rig.client.isOpen());
        QCOMPARE(rig.client.exchange(ModuleStatus, 15).size(), 15);
        QVERIFY(WaitUntil([&] { return !rig.client.isOpen(); }, 1000));
        QCOMPARE(rig.sim.connectionCount(), 0);
    }

    void silentGatewayStillCarriesOutCommands() {
        Rig rig;
        rig.sim.setResponding(false);
        // The demo has device 1 started, as the Modbus tests check, so started turning false shows
        // the command acted although no reply came.
        rig.client.send(Command({0x400E}));
        QVERIFY(!WaitUntil([&] { return !rig.client.rx.isEmpty(); }, 300));
        QVERIFY(!rig.sim.state().devices[1].started);
        // clearFaults brings replies back on the same connection.
        rig.sim.clearFaults();
        QCOMPARE(rig.client.exchange(ModuleStatus, 15).size(), 15);
    }

    // Requests are counted over all connections of one simulator.
    void requestsNumberedAcrossConnections() {
        Rig rig;
        RawClient second;
        QVERIFY(second.open(Addr));
        // The first client's exchange is request 1, so the second client's request is request 2
        // and loses its reply; request 3, from the first client, is served.
        rig.sim.dropReply(2);
        QCOMPARE(rig.client.exchange(ModuleStatus, 15).size(), 15);
        second.send(ModuleStatus);
        QVERIFY(!WaitUntil([&] { return !second.rx.isEmpty(); }, 300));
        QCOMPARE(rig.client.exchange(ModuleStatus, 15).size(), 15);
    }

    // The utility's frames carry no length: each is measured from its
    // function code and content, whatever the TCP segments.
    void framingOverTheByteStream() {
        Rig rig;
        // a is 17 bytes with a 12-byte reply, b is 9 bytes with a 15-byte reply, and c asks for 55
        // registers, so its reply is 8 + 1 + 110 = 119 bytes; all three go in one write.
        const QByteArray a = Command({0x400B, 0x2105});
        const QByteArray b = Config(1);
        const QByteArray c = ReadRegs(1, 4, 1792 + 55, 55);
        rig.client.send(a + b + c);
        QCOMPARE(rig.client.receive(12 + 15 + 119).size(), 12 + 15 + 119);
        // One request in three writes.
        rig.client.send(c.left(3));
        // Only runs the event loop for 30 ms so the partial bytes reach the simulator.
        WaitUntil([] { return false; }, 30);
        // Writes straight to the socket, since send would clear rx; after 9 of c's 12 bytes the
        // register count is still missing, so no reply may come yet.
        rig.client.socket.write(c.mid(3, 6));
        rig.client.socket.flush();
        WaitUntil([] { return false; }, 30);
        QVERIFY(rig.client.rx.isEmpty());
        rig.client.socket.write(c.mid(9));
        QCOMPARE(rig.client.receive(119).size(), 119);
        // The split request is logged once and whole, just like the batched ones.
        QCOMPARE(rig.sim.receivedFrames(), (QList<QByteArray>{a, b, c, c}));
        QVERIFY(rig.sim.state().devices[5].started);
    }

    // A function the gateway does not know cannot be framed: it is answered
    // with an exception and whatever came with it is discarded.
    void unframeableStreamIsAnsweredAndDropped() {
        Rig rig;
        // 0x55 is not a function the gateway frames, so the five bytes after the header cannot be
        // measured.
        const QByteArray junk = Header(1, 0x55) + Bytes({1, 2, 3, 4, 5});
        // The exception echoes unit and function with bit 7 set (0x55 | 0x80 = 0xD5, 107 | 0x80 =
        // 0xEB) and code 1; the clean Config(9) reply shows the junk bytes were discarded.
        QCOMPARE(rig.client.exchange(junk, 9), QByteArray(6, '\0') + Bytes({1, 0xD5, 1}));
        QCOMPARE(rig.client.exchange(Config(9), 9), QByteArray(6, '\0') + Bytes({0, 0xEB, 1}));
        QCOMPARE(rig.client.exchange(ModuleStatus, 15).size(), 15);
        // All the junk is logged as a single received frame.
        QCOMPARE(rig.sim.receivedFrames().first(), junk);
    }
};

QTEST_GUILESS_MAIN(TestSimFaults)
#include "tst_sim_faults.moc"
