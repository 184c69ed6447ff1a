// Plain Modbus TCP clients on the command port, the real client mbpoll,
// and the stand-alone gx4120-sim. Loopback 127.0.0.33-34.

#include "GatewaySimulator.h"
#include "SimTestClient.h"

#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

using namespace gxsim;
using namespace simtest;

namespace {

const QString Addr = "127.0.0.33";

struct Rig : SimRig {
    explicit Rig(const GatewayState &s = GatewayState::demo()) : SimRig(Addr, s) {}
};

// The "[n]: value" lines of mbpoll's output.
QList<int> mbpollValues(const QString &out) {
    // The multiline option anchors the pattern at each line start; lines without a bracketed index
    // are skipped, and output with none gives an empty list.
    QList<int> values;
    static const QRegularExpression line("^\\[\\d+\\]:\\s+(-?\\d+)",
                                         QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(out); it.hasNext();)
        values << it.next().captured(1).toInt();
    return values;
}

} // namespace

class TestSimModbus : public QObject {
    Q_OBJECT
private slots:
    void standardRequests_data() {
        // Every reply is built with Standard, so the transaction id and length field must match
        // exactly; exception replies carry the function with bit 7 set, then the exception code.
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("reply");
        // Input registers 0..1 hold bytes 0x11 0x22 0x33 0x44 (set in the test).
        QTest::newRow("read input") << Standard(0x1234, 1, Bytes({4, 0, 0, 0, 2}))
                                    << Standard(0x1234, 1, Bytes({4, 4, 0x11, 0x22, 0x33, 0x44}));
        QTest::newRow("read holding, unit 0")
            << Standard(7, 0, Bytes({3, 0, 255, 0, 1})) << Standard(7, 0, Bytes({3, 2, 0, 0}));
        QTest::newRow("write single") << Standard(8, 1, Bytes({6, 0, 5, 0xAB, 0xCD}))
                                      << Standard(8, 1, Bytes({6, 0, 5, 0xAB, 0xCD}));
        QTest::newRow("write multiple") << Standard(9, 1, Bytes({16, 0, 254, 0, 2, 4, 1, 2, 3, 4}))
                                        << Standard(9, 1, Bytes({16, 0, 254, 0, 2}));
        // 250 + 10 reaches register 259, past the last register 255, so exception 2.
        QTest::newRow("read past register 255")
            << Standard(10, 1, Bytes({4, 0, 250, 0, 10})) << Standard(10, 1, Bytes({0x84, 2}));
        // 0x06F0 is 1776, the module status block the utility reads; a standard client gets
        // exception 2 there.
        QTest::newRow("map registers are not for other clients")
            << Standard(11, 1, Bytes({4, 0x06, 0xF0, 0, 3})) << Standard(11, 1, Bytes({0x84, 2}));
        // The command register 256 is refused to standard writes as well.
        QTest::newRow("command register") << Standard(12, 1, Bytes({16, 1, 0, 0, 1, 2, 0x40, 0x0E}))
                                          << Standard(12, 1, Bytes({0x90, 2}));
        QTest::newRow("write single past 255")
            << Standard(13, 1, Bytes({6, 1, 0, 0, 1})) << Standard(13, 1, Bytes({0x86, 2}));
        // 126 is over the 125-register limit of a Modbus read, so exception 3.
        QTest::newRow("126 registers")
            << Standard(14, 1, Bytes({3, 0, 0, 0, 126})) << Standard(14, 1, Bytes({0x83, 3}));
        // A count of 2 needs a byte count of 4; a byte count of 2 gives exception 3.
        QTest::newRow("byte count mismatch") << Standard(15, 1, Bytes({16, 0, 0, 0, 2, 2, 1, 2}))
                                             << Standard(15, 1, Bytes({0x90, 3}));
        QTest::newRow("coils") << Standard(16, 1, Bytes({1, 0, 0, 0, 8}))
                               << Standard(16, 1, Bytes({0x81, 1}));
        // Unit 9 gets 0x0B, the standard code for a gateway target that did not respond.
        QTest::newRow("serial-side unit")
            << Standard(17, 9, Bytes({3, 0, 0, 0, 1})) << Standard(17, 9, Bytes({0x83, 0x0B}));
    }
    void standardRequests() {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, reply);
        Rig rig;
        auto &in = rig.sim.state().inputArea;
        // Input bytes 0..3 form registers 0 and 1, high byte first.
        in[0] = 0x11, in[1] = 0x22, in[2] = 0x33, in[3] = 0x44;
        const GatewayState before = rig.sim.state();
        QCOMPARE(rig.client.exchange(request, reply.size()), reply);
        // Byte 7 is the function; with bit 7 set, no output may change and device 1 must stay
        // started, so a refused command write did nothing.
        if (U8(reply, 7) & 0x80) {
            QVERIFY(rig.sim.state().outputArea == before.outputArea);
            QCOMPARE(rig.sim.state().devices[1].started, true);
        }
    }

    void standardWritesLand() {
        Rig rig;
        // Register 5 lands on output bytes 10 and 11, and registers 254..255 on bytes 508..511,
        // two bytes per register, high byte first.
        rig.client.exchange(Standard(1, 1, Bytes({6, 0, 5, 0xAB, 0xCD})), 12);
        rig.client.exchange(Standard(2, 1, Bytes({16, 0, 254, 0, 2, 4, 1, 2, 3, 4})), 12);
        const auto &out = rig.sim.state().outputArea;
        QCOMPARE(out[10], 0xAB);
        QCOMPARE(out[11], 0xCD);
        QCOMPARE(out[508], 1);
        QCOMPARE(out[511], 4);
        // Two requests in one segment, answered in order.
        const QByteArray r = rig.client.exchange(
            Standard(3, 1, Bytes({3, 0, 5, 0, 1})) + Standard(4, 1, Bytes({3, 0, 255, 0, 1})), 22);
        // Each reply is 7 + 4 = 11 bytes, 22 for the pair; register 255 reads back 3, 4 from the
        // write above.
        QCOMPARE(r,
                 Standard(3, 1, Bytes({3, 2, 0xAB, 0xCD})) + Standard(4, 1, Bytes({3, 2, 3, 4})));
    }

    void mbpollReadsAndWrites() {
        // Skipped rather than failed where mbpoll is missing.
        if (QStandardPaths::findExecutable("mbpoll").isEmpty()) QSKIP("mbpoll is not installed");
        Rig rig;
        auto &in = rig.sim.state().inputArea;
        for (int i = 0; i < 8; ++i)
            in[i] = uint8_t(i + 1);
        // mbpoll numbers registers from 1, so -r 1 -c 4 reads input registers 0..3, pairing the
        // bytes set above high byte first.
        Run r =
            run("mbpoll", {"-m", "tcp", "-a", "1", "-r", "1", "-c", "4", "-t", "3", "-1", Addr});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(mbpollValues(r.out), (QList<int>{0x0102, 0x0304, 0x0506, 0x0708}));

        // One value goes as function 6, several as function 16.
        r = run("mbpoll", {"-m", "tcp", "-a", "1", "-r", "3", "-t", "4", "-1", Addr, "4660"});
        QCOMPARE(r.exitCode, 0);
        // 4660 is 0x1234 and went to register 2, bytes 4..5; 258 and 772 are 0x0102 and 0x0304 on
        // registers 254..255, bytes 508..511.
        r = run("mbpoll",
                {"-m", "tcp", "-a", "1", "-r", "255", "-t", "4", "-1", Addr, "258", "772"});
        QCOMPARE(r.exitCode, 0);
        const auto &out = rig.sim.state().outputArea;
        QCOMPARE(out[4], 0x12);
        QCOMPARE(out[5], 0x34);
        QCOMPARE(out[508], 0x01);
        QCOMPARE(out[511], 0x04);
        r = run("mbpoll", {"-m", "tcp", "-a", "1", "-r", "255", "-c", "2", "-t", "4", "-1", Addr});
        QCOMPARE(mbpollValues(r.out), (QList<int>{258, 772}));

        // -r 256 -c 2 takes registers 255 and 256, past the end, and mbpoll reports the exception
        // 2 reply as an illegal data address.
        r = run("mbpoll", {"-m", "tcp", "-a", "1", "-r", "256", "-c", "2", "-t", "3", "-1", Addr});
        QVERIFY2(r.err.contains("Illegal data address"), qPrintable(r.err));
    }

    void standaloneSimulator() {
        // Preprocessor string constants; the scenario path is joined to its file name by literal
        // concatenation.
        const QString exe = GX_SIM_EXECUTABLE;
        const QString scenario = GX_SIM_SCENARIOS "/demo.ini";
        // A missing scenario file must end the program with code 2 and name the file on stderr.
        Run bad = run(exe, {"--address", "127.0.0.34", "--scenario", "/nonexistent.ini"});
        QCOMPARE(bad.exitCode, 2);
        QVERIFY(bad.err.contains("nonexistent.ini"));

        QProcess p;
        p.start(exe, {"--address", "127.0.0.34", "--scenario", scenario});
        // The listening line is the first output, so waiting for it means the ports are open
        // before the client connects.
        QVERIFY(WaitUntil([&] { return p.canReadLine(); }, 5000));
        QCOMPARE(QString::fromUtf8(p.readLine()).trimmed(),
                 QString("gx4120-sim: listening on 127.0.0.34 (commands on port 502, versions "
                         "on port 10000)"));
        RawClient c;
        QVERIFY(c.open("127.0.0.34"));
        // Byte 11 of the 15-byte Config(1) reply.
        QCOMPARE(U8(c.exchange(Config(1), 15), 11), 1); // NetId of the demo
        // terminate must end the simulator normally with exit code 0, not by a crash.
        p.terminate();
        QVERIFY(WaitUntil([&] { return p.state() == QProcess::NotRunning; }, 5000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestSimModbus)
#include "tst_sim_modbus.moc"
