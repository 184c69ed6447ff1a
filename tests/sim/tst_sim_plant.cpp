// One gx4120-sim process serving a plant of gateways, and the address lists
// it takes. Loopback 127.0.3.1-127.0.3.9.

#include "AddressRange.h"
#include "SimTestClient.h"

#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

using namespace gxsim;
using namespace simtest;

namespace {

// Path of the simulator executable, set by the build; every test that starts the simulator as a
// child process uses it.
const QString Exe = GX_SIM_EXECUTABLE;

// Function 6 on output register 5 and its read-back, as any Modbus client
// sends them; unit 255 is the gateway whatever its NetId.
QByteArray WriteSingle(int value) {
    // Reply bytes for writing 0x1203 come out as 6, 0, 5, 0x12, 0x03; a successful write is
    // answered with the request echoed byte for byte, which is why plantOfFour compares the reply
    // with WriteSingle of the same value.
    return Standard(1, 255, Bytes({6, 0, 5, value >> 8, value}));
}
// Reads one register from 5; the expected reply carries function 3, a byte count of 2, then the
// register's high and low byte.
const QByteArray ReadBack = Standard(2, 255, Bytes({3, 0, 5, 0, 1}));

} // namespace

// Checks address-list parsing in-process, then runs the simulator executable against loopback
// addresses and checks what each address serves and how bad arguments and a busy address stop the
// start.
class TestSimPlant : public QObject {
    Q_OBJECT
private slots:
    // A count of 0 marks a row that must fail to parse; "formatted" then holds only the expected
    // start of the error text.
    void parseAddressRange_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::addColumn<QString>("formatted"); // or the error's start
        QTest::newRow("one") << "127.0.1.9" << 1 << "127.0.1.9"
                             << "127.0.1.9"
                             << "127.0.1.9";
        QTest::newRow("last octet") << "127.0.1.1-127.0.1.200" << 200 << "127.0.1.1"
                                    << "127.0.1.200"
                                    << "127.0.1.1-127.0.1.200";
        QTest::newRow("across octets") << "127.0.1.250-127.0.2.10" << 17 << "127.0.1.250"
                                       << "127.0.2.10"
                                       << "127.0.1.250-127.0.2.10";
        // The parsed list keeps the order of the text, so first is .9 and last is .6, while
        // formatting sorts and merges touching entries into 1-6 plus 9; 5 + 1 + 1 gives the count
        // of 7.
        QTest::newRow("mixed, blanks, out of order")
            << " 127.0.1.9 , 127.0.1.1-127.0.1.5,127.0.1.6" << 7 << "127.0.1.9"
            << "127.0.1.6"
            << "127.0.1.1-127.0.1.6,127.0.1.9";
        QTest::newRow("1024") << "10.0.0.0-10.0.3.255" << 1024 << "10.0.0.0"
                              << "10.0.3.255"
                              << "10.0.0.0-10.0.3.255";
        QTest::newRow("1025") << "10.0.0.0-10.0.3.255,10.0.4.0" << 0 << ""
                              << ""
                              << "more than 1024";
        QTest::newRow("the whole space") << "0.0.0.0-255.255.255.255" << 0 << ""
                                         << ""
                                         << "more than 1024";
        QTest::newRow("backwards") << "127.0.1.5-127.0.1.1" << 0 << ""
                                   << ""
                                   << "range runs backwards";
        // .3 already lies in .1-.5, and the error names the repeated address.
        QTest::newRow("overlap") << "127.0.1.1-127.0.1.5,127.0.1.3" << 0 << ""
                                 << ""
                                 << "address listed twice: 127.0.1.3";
        QTest::newRow("short address") << "127.1" << 0 << ""
                                       << ""
                                       << "not an IPv4";
        QTest::newRow("octet 256") << "127.0.1.256" << 0 << ""
                                   << ""
                                   << "not an IPv4";
        QTest::newRow("IPv6") << "::1" << 0 << ""
                              << ""
                              << "not an IPv4";
        QTest::newRow("open end") << "127.0.1.1-" << 0 << ""
                                  << ""
                                  << "not an IPv4";
        QTest::newRow("two dashes") << "127.0.1.1-127.0.1.2-127.0.1.3" << 0 << ""
                                    << ""
                                    << "not a range";
        QTest::newRow("empty entry") << "127.0.1.1,,127.0.1.2" << 0 << ""
                                     << ""
                                     << "empty entry";
        QTest::newRow("nothing") << " " << 0 << ""
                                 << ""
                                 << "no addresses";
    }
    // On failure only the error prefix is checked; on success the error text is not looked at, and
    // the formatted list must match exactly.
    void parseAddressRange() {
        QFETCH(QString, text);
        QFETCH(int, count);
        QFETCH(QString, formatted);
        QString error;
        const QList<QHostAddress> got = ParseAddressRange(text, &error);
        QCOMPARE(got.size(), count);
        if (count == 0) {
            QVERIFY2(error.startsWith(formatted), qPrintable(error));
            return;
        }
        QTEST(got.first().toString(), "first");
        QTEST(got.last().toString(), "last");
        QCOMPARE(FormatAddressRange(got), formatted);
    }

    // Each address is a gateway of its own: its own state, its own request
    // counters, its own faults.
    void plantOfFour() {
        // The file must be written and closed before the simulator starts, and the directory is
        // removed when the test returns.
        QTemporaryDir dir;
        const QString other = dir.filePath("other.ini");
        QFile f(other);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[Gateway]\nNetId=7\nLibVersions=CPU Lib Ver. 9.99\n");
        f.close();

        // Four gateways from one process: .2 takes the second scenario, .3 takes a write fault,
        // and the others run the demo scenario.
        QProcess p;
        p.start(Exe,
                {"--addresses", "127.0.3.1-127.0.3.4", "--scenario", GX_SIM_SCENARIOS "/demo.ini",
                 "--scenario-at", "127.0.3.2=" + other, "--fault-at", "127.0.3.3=reject-write:1"});
        // The first stdout line announces that every address is listening, so waiting for it makes
        // the connects below safe.
        QVERIFY(WaitUntil([&] { return p.canReadLine(); }, 5000));
        QCOMPARE(QString::fromUtf8(p.readLine()).trimmed(),
                 QString("gx4120-sim: listening on 4 addresses 127.0.3.1-127.0.3.4 (commands on "
                         "port 502, versions on port 10000)"));

        for (int n = 1; n <= 4; ++n) {
            const QString addr = QString("127.0.3.%1").arg(n);
            RawClient c;
            QVERIFY2(c.open(addr), qPrintable(addr));
            // Byte 11 of the system-info reply is the NetId: 7 from the other scenario at .2 and 1
            // from the demo everywhere else.
            QCOMPARE(U8(c.exchange(Config(1), 15), 11), n == 2 ? 7 : 1); // NetId
            if (n == 3) {
                // .3 refuses exactly one write, with exception 0x86 and code 4; register 5 still
                // reads 0 there even though .1 and .2 have already been written, which shows the
                // registers are kept apart.
                QCOMPARE(c.exchange(WriteSingle(0x1234), 9), Standard(1, 255, Bytes({0x86, 4})));
                QCOMPARE(c.exchange(ReadBack, 11), Standard(2, 255, Bytes({3, 2, 0, 0})));
            }
            // The first write everywhere else, the second one here.
            QCOMPARE(c.exchange(WriteSingle(0x1200 + n), 12), WriteSingle(0x1200 + n));
            QCOMPARE(c.exchange(ReadBack, 11), Standard(2, 255, Bytes({3, 2, 0x12, n})));

            RawClient v;
            // Port 10000 serves the version texts; request "34" returns the library string, which
            // at .2 comes from the other scenario.
            QVERIFY(v.open(addr, 10000));
            const QByteArray lib =
                n == 2 ? "CPU Lib Ver. 9.99" : "CPU Lib Ver. 1.23,TCPIP Lib Ver. 2.04";
            QCOMPARE(v.exchange("34", int(lib.size())), lib);
        }

        // The simulator must end on terminate with a normal exit and code 0.
        p.terminate();
        QVERIFY(WaitUntil([&] { return p.state() == QProcess::NotRunning; }, 5000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
    }

    // Each row must make the simulator exit with code 2 and the message on stderr; "two" is a
    // valid base list of .5-.6, so only the added option is at fault.
    void badArguments_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        const QStringList two{"--addresses", "127.0.3.5-127.0.3.6"};
        QTest::newRow("backwards range")
            << QStringList{"--addresses", "127.0.3.6-127.0.3.5"} << "range runs backwards";
        QTest::newRow("1025 addresses")
            << QStringList{"--addresses", "127.0.3.0-127.0.7.0"} << "more than 1024";
        QTest::newRow("not an address")
            << QStringList{"--addresses", "127.0.3.x"} << "not an IPv4 address: 127.0.3.x";
        QTest::newRow("empty entry") << QStringList{"--addresses", "127.0.3.5,"} << "empty entry";
        QTest::newRow("twice") << QStringList{"--addresses", "127.0.3.5-127.0.3.6,127.0.3.6"}
                               << "address listed twice";
        QTest::newRow("with --address") << two + QStringList{"--address", "127.0.3.5"}
                                        << "--address and --addresses exclude each other";
        QTest::newRow("fault-at elsewhere") << two + QStringList{"--fault-at", "127.0.3.7=drop:1"}
                                            << "--fault-at: 127.0.3.7 is not a simulated address";
        QTest::newRow("fault-at without fault")
            << two + QStringList{"--fault-at", "127.0.3.5"} << "bad --fault-at: 127.0.3.5";
        QTest::newRow("fault-at bad fault")
            << two + QStringList{"--fault-at", "127.0.3.5=reject-write:0"}
            << "bad fault: reject-write:0";
        QTest::newRow("fault-at not an address")
            << two + QStringList{"--fault-at", "gateway5=drop:1"} << "bad --fault-at";
        QTest::newRow("scenario-at elsewhere")
            << two + QStringList{"--scenario-at", "127.0.3.1=" GX_SIM_SCENARIOS "/demo.ini"}
            << "--scenario-at: 127.0.3.1 is not a simulated address";
        QTest::newRow("scenario-at twice")
            << two + QStringList{"--scenario-at", "127.0.3.5=" GX_SIM_SCENARIOS "/demo.ini",
                                 "--scenario-at", "127.0.3.5=" GX_SIM_SCENARIOS "/demo.ini"}
            << "--scenario-at: 127.0.3.5 has a scenario already";
        QTest::newRow("scenario-at missing file")
            << two + QStringList{"--scenario-at", "127.0.3.6=/nonexistent.ini"}
            << "/nonexistent.ini";
    }
    void badArguments() {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        // The simulator runs to its exit; an empty stdout shows it stopped before the listening
        // announcement.
        const Run r = run(Exe, args);
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        QVERIFY(r.out.isEmpty()); // never listened
    }

    // One address taken: nothing is served, and the message names it.
    void busyAddressFailsTheStart() {
        // Holding port 502 on .8 makes the middle address of the list fail; the exit code 1 is
        // kept apart from code 2 for argument errors.
        QTcpServer taken;
        QVERIFY(taken.listen(QHostAddress("127.0.3.8"), 502));
        const Run r = run(Exe, {"--addresses", "127.0.3.7-127.0.3.9"});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.startsWith("gx4120-sim: cannot listen on 127.0.3.8: port 502"),
                 qPrintable(r.err));
        QVERIFY(r.out.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSimPlant)
#include "tst_sim_plant.moc"
