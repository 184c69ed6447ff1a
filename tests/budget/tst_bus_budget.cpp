// The bus budget against small networks whose frames are counted here by
// hand. A frame of n bytes: 47 + 8n bits, at worst floor((33 + 8n) / 4)
// stuff bits more:
//   n  0: 47 / 55   n 1: 55 / 65   n 2: 63 / 75   n 4: 79 / 95
//   n  6: 95 / 115  n 8: 111 / 135
// 125, 250, 500 kbit/s carry 125, 250, 500 bits a millisecond; every
// device with data adds its 0.5 ms turnaround to the round.

#include "budget/BusBudget.h"

#include <QtTest>
#include <memory>

namespace {

// "MAC KIND IN OUT RATE; ...", KIND one of poll, strobe, cos, cyclic.
std::unique_ptr<ProjectConfig> Network(const QString &layout) {
    auto c = std::make_unique<ProjectConfig>();
    for (const QString &part : layout.split(';', Qt::SkipEmptyParts)) {
        const QStringList f = part.simplified().split(' ');
        const int mac = f[0].toInt();
        const int kind = QStringList{"poll", "strobe", "cos", "cyclic"}.indexOf(f[1]);
        if (kind < 0 || f.size() != 5) qFatal("bad network %s", qPrintable(part));
        DeviceEntry &d = c->Devices[mac];
        d.MacId = uint8_t(mac);
        d.Description = QStringLiteral("Unit %1").arg(mac);
        IoConnection &io = d.Connections[kind];
        io.InputSize = f[2].toInt();
        io.OutputSize = f[3].toInt();
        io.PacketRate = f[4].toInt();
        io.InputEntryCount = io.InputSize > 0;
        io.OutputEntryCount = io.OutputSize > 0;
    }
    return c;
}

// bits a second / bits the bus carries a second, in percent
double Load(double bitsPerSecond, int kbit) {
    return 100.0 * bitsPerSecond / (kbit * 1000.0);
}

// The whole demo-like network: one device per connection kind.
const char *Mixed = "1 poll 8 4 200; 2 strobe 2 0 100; 3 cos 4 2 250; 4 cyclic 6 6 500";

} // namespace

class TestBusBudget : public QObject {
    Q_OBJECT

private slots:
    void frames_data() {
        QTest::addColumn<int>("bytes");
        QTest::addColumn<int>("frames");
        QTest::addColumn<int>("bits");
        QTest::addColumn<int>("worst");
        QTest::newRow("0-byte frame") << 0 << 1 << 47 << 55;
        QTest::newRow("8 bytes, one frame") << 8 << 1 << 111 << 135;
        // 9 bytes: 1+7, 1+2
        QTest::newRow("9 bytes") << 9 << 2 << 111 + 71 << 135 + 85;
        // 14 bytes: 1+7, 1+7
        QTest::newRow("14 bytes") << 14 << 2 << 2 * 111 << 2 * 135;
        // 15 bytes: 1+7, 1+7, 1+1
        QTest::newRow("15 bytes") << 15 << 3 << 2 * 111 + 63 << 2 * 135 + 75;
    }
    void frames() {
        QFETCH(int, bytes);
        QFETCH(int, frames);
        QFETCH(int, bits);
        QFETCH(int, worst);
        const MessageCost m = IoMessageCost(bytes);
        QCOMPARE(m.Frames, frames);
        QCOMPARE(m.Bits, bits);
        QCOMPARE(m.WorstBits, worst);
    }

    void networks_data() {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<int>("baudCode");
        QTest::addColumn<double>("percent");
        QTest::addColumn<double>("worstPercent");
        QTest::addColumn<double>("cycleMs");
        QTest::addColumn<double>("worstCycleMs");

        QTest::newRow("empty network") << QString() << 2 << 0.0 << 0.0 << 0.0 << 0.0;
        // A connection without data is not on the bus.
        QTest::newRow("device without data") << "7 poll 0 0 10" << 2 << 0.0 << 0.0 << 0.0 << 0.0;
        // Poll command 4 bytes (79 / 95) and response 8 bytes (111 / 135),
        // five times a second.
        QTest::newRow("polling") << "1 poll 8 4 200" << 2 << Load(190 * 5, 500)
                                 << Load(230 * 5, 500) << 190 / 500.0 + 0.5 << 230 / 500.0 + 0.5;
        // Response 2 bytes (63 / 75) and the 8-byte strobe (111 / 135), ten
        // times a second.
        QTest::newRow("bit-strobe")
            << "2 strobe 2 0 100" << 2 << Load(174 * 10, 500) << Load(210 * 10, 500)
            << 174 / 500.0 + 0.5 << 210 / 500.0 + 0.5;
        // Production 4 bytes (79 / 95), acknowledgement (47 / 55), output
        // 2 bytes (63 / 75), four times a second.
        QTest::newRow("cos") << "3 cos 4 2 250" << 2 << Load(189 * 4, 500) << Load(225 * 4, 500)
                             << 189 / 500.0 + 0.5 << 225 / 500.0 + 0.5;
        // Production 6 bytes (95 / 115) and acknowledgement, no output,
        // twice a second.
        QTest::newRow("cyclic") << "4 cyclic 6 0 500" << 2 << Load(142 * 2, 500)
                                << Load(170 * 2, 500) << 142 / 500.0 + 0.5 << 170 / 500.0 + 0.5;
        // 0-byte poll (47 / 55); 24-byte response in four fragments 1+7,
        // 1+7, 1+7, 1+3: 3 * 111 + 79 = 412 / 3 * 135 + 95 = 500. Ten times
        // a second at 125 kbit/s.
        QTest::newRow("fragmented 24-byte poll")
            << "9 poll 24 0 100" << 0 << Load(459 * 10, 125) << Load(555 * 10, 125)
            << 459 / 125.0 + 0.5 << 555 / 125.0 + 0.5;
        // Two connections of one device: one turnaround.
        QTest::newRow("one device, two connections")
            << "1 poll 8 4 200; 1 cos 4 2 250" << 2 << Load(190 * 5 + 189 * 4, 500)
            << Load(230 * 5 + 225 * 4, 500) << 379 / 500.0 + 0.5 << 455 / 500.0 + 0.5;
        // Two strobed devices share one strobe at the shorter rate (50 ms),
        // and both answer every strobe: 2 bytes (63 / 75), 1 byte (55 / 65).
        QTest::newRow("two strobed devices")
            << "2 strobe 2 0 100; 5 strobe 1 0 50" << 2 << Load((63 + 55 + 111) * 20, 500)
            << Load((75 + 65 + 135) * 20, 500) << 229 / 500.0 + 1.0 << 275 / 500.0 + 1.0;

        // The mixed network per second, typical / worst:
        //   MAC 1 poll   190 / 230 x 5  =  950 / 1150
        //   MAC 2 strobe  63 /  75 x 10 =  630 /  750, strobe 1110 / 1350
        //   MAC 3 cos    189 / 225 x 4  =  756 /  900
        //   MAC 4 cyclic 95 + 47 + 95 = 237 / 115 + 55 + 115 = 285, x 2 = 474 / 570
        //   sum 3920 / 4720 bits a second
        // Its round: 790 / 950 bits and four turnarounds (2 ms).
        const double bits = 3920, worst = 4720;
        for (const auto &[code, kbit] : {std::pair{0, 125}, {1, 250}, {2, 500}})
            QTest::addRow("mixed network at %d kbit/s", kbit)
                << QString(Mixed) << code << Load(bits, kbit) << Load(worst, kbit)
                << 790.0 / kbit + 2.0 << 950.0 / kbit + 2.0;
    }
    void networks() {
        QFETCH(QString, layout);
        QFETCH(int, baudCode);
        QFETCH(double, percent);
        QFETCH(double, worstPercent);
        QFETCH(double, cycleMs);
        QFETCH(double, worstCycleMs);
        const BusBudget b = EstimateBusBudget(*Network(layout), baudCode);
        QVERIFY(b.Known);
        QCOMPARE(b.BaudKbit, BaudRateKbit(baudCode));
        QCOMPARE(b.Percent, percent);
        QCOMPARE(b.WorstPercent, worstPercent);
        QCOMPARE(b.CycleMs, cycleMs);
        QCOMPARE(b.WorstCycleMs, worstCycleMs);
    }

    void busiestDevicesComeFirst() {
        const BusBudget b = EstimateBusBudget(*Network(Mixed), 2);
        // Worst case 1150, 900, 750 (the strobe is no device's), 570.
        QList<int> order;
        for (const DeviceLoad &d : b.Busiest)
            order << d.MacId;
        QCOMPARE(order, (QList<int>{1, 3, 2, 4}));
        QCOMPARE(b.Busiest[0].Description, QString("Unit 1"));
        QCOMPARE(b.Busiest[0].WorstPercent, Load(1150, 500));
        QCOMPARE(b.Busiest[2].Percent, Load(630, 500));
        QCOMPARE(b.Devices, 4);
        QCOMPARE(b.Connections, 4);
        // Frames a second: 2x5, (1+1)x10, 3x4, 3x2.
        QCOMPARE(b.FramesPerSecond, 10.0 + 20 + 12 + 6);
    }

    void unknownBaudRateGivesNoEstimate() {
        const BusBudget b = EstimateBusBudget(*Network(Mixed), 3);
        QVERIFY(!b.Known);
        QCOMPARE(b.Percent, 0.0);
        QVERIFY(b.Busiest.isEmpty());
    }

    void cableLengthsFollowTheRate() {
        QCOMPARE(MaxThickTrunkM(0), 500);
        QCOMPARE(MaxThickTrunkM(1), 250);
        QCOMPARE(MaxThickTrunkM(2), 100);
        QCOMPARE(MaxThickTrunkM(3), 0);
    }

    // A corrupt file's negative size or zero packet rate never divides by
    // zero or counts negative bytes.
    void oddValuesStayFinite() {
        auto c = Network("1 poll 8 4 0; 2 cos 4 0 -5");
        c->Devices[1].Connections[ConnPolling].OutputSize = -3;
        const BusBudget b = EstimateBusBudget(*c, 2);
        QVERIFY(qIsFinite(b.Percent) && qIsFinite(b.WorstPercent));
        QVERIFY(b.Percent > 0);
        // The poll runs once a round: a 0-byte command and 8 bytes back.
        QCOMPARE(b.CycleMs, (47 + 111 + 79 + 47) / 500.0 + 1.0);
    }
};

QTEST_GUILESS_MAIN(TestBusBudget)
#include "tst_bus_budget.moc"
