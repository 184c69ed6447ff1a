// Request framing and scenario files, without sockets.

#include "GatewayProtocol.h"
#include "GatewayState.h"
#include "SimTestClient.h"

#include <QFile>
#include <QtTest>

using namespace gxsim;
using namespace simtest;

// Registers the enum with Qt's metatype system so it can serve as a QTest data column.
Q_DECLARE_METATYPE(FrameExtent::Status)

class TestSimOffline : public QObject {
    Q_OBJECT
private slots:
    void measureRequest_data() {
        QTest::addColumn<QByteArray>("buffer");
        QTest::addColumn<FrameExtent::Status>("status");
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("standard");
        const auto C = FrameExtent::Complete, I = FrameExtent::Incomplete, X = FrameExtent::Invalid;
        // The 8-byte header alone is Incomplete; length and standard are checked only for Complete
        // rows.
        QTest::newRow("header only") << Header(1, 4) << I << 0 << false;
        // A read is 12 bytes; the count of 256 is not judged here.
        QTest::newRow("fc 4") << ReadRegs(1, 4, 0, 256) << C << 12 << false;
        // Only the first frame in a buffer is measured, whatever follows it.
        QTest::newRow("fc 3 and more") << ReadRegs(1, 3, 0, 1) + Config(1) << C << 12 << false;
        // 8 + 5 + 2 = 15 bytes for one register.
        QTest::newRow("fc 16, 1 register") << Command({0x400E}) << C << 15 << false;
        // 8 + 5 + 512 = 525: the byte count carries 512 & 0xFF = 0, so the length must come from
        // the register count.
        QTest::newRow("fc 16, 256 registers")
            << WriteRegs(1, 0, QList<int>(256, 0)) << C << 525 << false;
        QTest::newRow("fc 16 cut short") << Command({0x400E}).left(14) << I << 0 << false;
        // Eleven bytes stop inside the count field at bytes 10..11, so no length can be known yet.
        QTest::newRow("fc 16 count unknown yet") << Command({0x400E}).left(11) << I << 0 << false;
        // Counts outside 1..256 are Invalid rather than Incomplete, as 257 and 0 show.
        QTest::newRow("fc 16, 257 registers")
            << Header(1, 16) + Bytes({0, 0, 1, 1, 2}) << X << 0 << false;
        QTest::newRow("fc 16, 0 registers")
            << Header(1, 16) + Bytes({0, 0, 0, 0, 0}) << X << 0 << false;
        // Function 107 lengths by sub-function, the 9-byte head padded with zeros to the full
        // length; sub 3 without its data is Incomplete, and sub 5 is Invalid.
        for (const auto &[sub, len] : {std::pair{0, 10}, {1, 9}, {2, 13}, {3, 10}, {4, 20}})
            QTest::addRow("107 sub %d", sub)
                << Config(sub, QByteArray(len - 9, '\0')) << C << len << false;
        QTest::newRow("107 sub 3 cut short") << Config(3) << I << 0 << false;
        QTest::newRow("107 sub 5") << Config(5) << X << 0 << false;
        // Function 1 has no measure in the utility's framing, so it is Invalid.
        QTest::newRow("unknown function") << Header(1, 1) << X << 0 << false;
        // A nonzero length field in bytes 4..5 marks a standard frame, measured as 6 + length =
        // 12.
        QTest::newRow("standard") << Standard(5, 1, Bytes({3, 0, 0, 0, 1})) << C << 12 << true;
        QTest::newRow("standard cut short")
            << Standard(5, 1, Bytes({3, 0, 0, 0, 1})).left(10) << I << 0 << true;
        // Length fields of 1 and of 300 (1 x 256 + 44) are both Invalid.
        QTest::newRow("standard length 1") << Bytes({0, 0, 0, 0, 0, 1, 1, 3}) << X << 0 << false;
        QTest::newRow("standard length 300") << Bytes({0, 0, 0, 0, 1, 44, 1, 3}) << X << 0 << false;
    }
    void measureRequest() {
        QFETCH(QByteArray, buffer);
        // QTEST compares against the current row's column of that name.
        const FrameExtent e = MeasureRequest(buffer);
        QTEST(e.status, "status");
        if (e.status == FrameExtent::Complete) {
            QTEST(e.length, "length");
            QTEST(e.standard, "standard");
        }
    }

    // The shipped demo network is the one GatewayState::demo() builds.
    void demoScenarioFile() {
        GatewayState s;
        QString error;
        // Loads into a default state, then checks the result against demo() field by field, over
        // every device slot, connection and COM port.
        QVERIFY2(s.loadScenarioFile(GX_SIM_SCENARIOS "/demo.ini", &error), qPrintable(error));
        const GatewayState d = GatewayState::demo();
        QCOMPARE(s.netId, 1);
        QCOMPARE(s.baudCode, 2);
        QCOMPARE(s.masterMacId, 0);
        QCOMPARE(s.totalComPorts, 2);
        QCOMPARE(s.dnmVersion, 0x0105);
        for (int mac = 0; mac < DeviceSlots; ++mac) {
            const SimDevice &a = s.devices[mac], &b = d.devices[mac];
            QCOMPARE(a.present, b.present);
            QCOMPARE(a.started, b.started);
            QCOMPARE(a.healthy, b.healthy);
            QCOMPARE(a.allocChoice(), b.allocChoice());
            for (int c = 0; c < ConnCount; ++c) {
                QCOMPARE(a.conn[c].inputSize, b.conn[c].inputSize);
                QCOMPARE(a.conn[c].outputSize, b.conn[c].outputSize);
                QCOMPARE(a.conn[c].packetRate, b.conn[c].packetRate);
            }
        }
        QCOMPARE(s.inputMap, d.inputMap);
        QCOMPARE(s.outputMap, d.outputMap);
        for (int p = 0; p < ComPortCount; ++p) {
            QCOMPARE(s.com[p].baudRate, d.com[p].baudRate);
            QCOMPARE(s.com[p].parity, d.com[p].parity);
            QCOMPARE(s.com[p].enableMode, d.com[p].enableMode);
            QCOMPARE(s.com[p].timeout, d.com[p].timeout);
        }
        QCOMPARE(s.libVersions, d.libVersions);
        QCOMPARE(s.osVersion, d.osVersion);
    }

    void scenarioErrors_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");
        // Only the start of each message is checked, so each row fixes the line number and the
        // first words.
        QTest::newRow("unknown section") << "[Gateway]\nNetId=2\n[Bogus]\n"
                                         << "line 3: unknown";
        QTest::newRow("unknown key") << "[Gateway]\nNetID=2\nColour=red\n"
                                     << "line 3: unknown";
        QTest::newRow("not a number") << "[COM1]\nBaudRate=fast\n"
                                      << "line 2: BaudRate";
        QTest::newRow("out of range") << "[Gateway]\nMasterMacId=64\n"
                                      << "line 2: MasterMacId";
        // Device64 is not a known section, while Device3 is.
        QTest::newRow("device 64") << "[Device64]\n"
                                   << "line 1: unknown section";
        // Device03 names the same device as Device3, so the second section is a repeat.
        QTest::newRow("repeated device") << "[Device3]\n[Device03]\n"
                                         << "line 2: device";
        QTest::newRow("key outside a section") << "NetId=1\n"
                                               << "line 1: key outside";
        // 510 plus 4 bytes runs past byte 511.
        QTest::newRow("map past byte 511") << "[InputMap]\n1=510,4,1,1\n"
                                           << "line 2: map entry";
        QTest::newRow("map connection 5") << "[OutputMap]\n1=0,4,1,5\n"
                                          << "line 2: map entry";
        // One value is refused for a connection, while COS=3,1 in scenarioDetails is accepted and
        // takes a default rate.
        QTest::newRow("connection triple") << "[Device1]\nPolling=1\n"
                                           << "line 2: Polling";
        QTest::newRow("101 map entries")
            << "[InputMap]\n" + QString("e=0,1,1,1\n").repeated(101) << "line 102: more than 100";
    }
    void scenarioErrors() {
        QFETCH(QString, text);
        QFETCH(QString, error);
        GatewayState s = GatewayState::demo();
        QString got;
        // On failure the state must stay as it was: the demo input map and device 1 are checked
        // after the failed load.
        QVERIFY(!s.loadScenarioText(text, &got));
        QVERIFY2(got.startsWith(error), qPrintable(got));
        QCOMPARE(s.inputMap, GatewayState::demo().inputMap); // unchanged
        QVERIFY(s.devices[1].present);
    }

    void scenarioDetails() {
        GatewayState s;
        QString error;
        // Exercises a comment line, a lower-case section, an upper-case key with spaces around
        // '=', hex values and a trailing comment.
        QVERIFY2(s.loadScenarioText("; comment\n[gateway]\nNETID = 0x10  ; hex\nDnmVersion=0x020A\n"
                                    "[Device7]\nCOS=3,1\nStarted=0\nAllocChoice=0x41\n",
                                    &error),
                 qPrintable(error));
        QCOMPARE(s.netId, 16);
        QCOMPARE(s.dnmVersion, 0x020A);
        QCOMPARE(s.devices[7].conn[Cos].packetRate, 200); // default rate
        QCOMPARE(s.devices[7].started, false);
        QCOMPARE(s.devices[7].allocChoice(), 0x41);
        QVERIFY(!s.devices[1].present); // a scenario replaces the whole state
    }
};

QTEST_GUILESS_MAIN(TestSimOffline)
#include "tst_sim_offline.moc"
