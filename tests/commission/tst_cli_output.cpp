// What gx4120-cli's monitor shows a person: each device's state in words,
// the module status, and the input bytes that changed as a hex dump.

#include "cli/Output.h"

#include <QtTest>

namespace {

// A zero-filled array of the given size with the listed bytes set. Bytes(32, {{0x11, 0xab}}) puts
// 0xab at offset 17, the second byte of the row at 0x0010.
QByteArray Bytes(int size, const QList<QPair<int, uint8_t>> &set = {}) {
    QByteArray b(size, '\0');
    for (const auto &[at, value] : set)
        b[at] = char(value);
    return b;
}

// One row of sixteen zero bytes, in the dump's spacing.
const QString Zeros16 = "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00";

} // namespace

class TestCliOutput : public QObject {
    Q_OBJECT
private slots:
    void monitorScreen_data() {
        QTest::addColumn<int>("moduleStatus");
        QTest::addColumn<bool>("running");
        // As the rows show, green is printed as "running", red as "error" and blue as "stopped".
        QTest::addColumn<QStringList>("colours"); // of MAC 1, 2, ...
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("previous");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("screen");

        const QByteArray one = Bytes(32, {{0x11, 0xab}});
        // An empty previous reading prints the whole area: 32 bytes make the two rows 0x0000 and
        // 0x0010.
        QTest::newRow("first reading: the whole area")
            << 0 << true << QStringList{"green", "red", "blue"} << one << QByteArray() << ""
            << "T  network running  module OK\n"
               "MAC 1  running\nMAC 2  error\nMAC 3  stopped\n"
               "input, 32 bytes:\n"
               "0x0000: " +
                   Zeros16 +
                   "\n"
                   "0x0010: 00 ab 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n";
        // Against an all-zero previous reading only offset 0x11 changed, so only its row 0x0010 is
        // printed and the count is singular.
        QTest::newRow("one byte changed: its row")
            << 0 << true << QStringList{"green"} << one << Bytes(32) << ""
            << "T  network running  module OK\nMAC 1  running\n"
               "input, 1 byte changed:\n"
               "0x0010: 00 ab 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n";
        // Offsets 0 and 0x2f changed in 48 bytes: rows 0x0000 and 0x0020 are printed, and row
        // 0x0010 between them is left out.
        QTest::newRow("an unchanged row between is left out")
            << 0 << true << QStringList{"green"} << Bytes(48, {{0, 1}, {0x2f, 0xff}}) << Bytes(48)
            << ""
            << "T  network running  module OK\nMAC 1  running\n"
               "input, 2 bytes changed:\n"
               "0x0000: 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n"
               "0x0020: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 ff\n";
        QTest::newRow("nothing changed")
            << 0 << false << QStringList{"blue"} << one << one << ""
            << "T  network stopped  module OK\nMAC 1  stopped\ninput unchanged\n";
        // Empty input with an error prints "input not read", and the error comes last. Status 2600
        // has a text, and an empty device list prints "no devices".
        QTest::newRow("module error, nothing read")
            << 2600 << false << QStringList{} << QByteArray() << one << "no reply: input area"
            << "T  network stopped  module error 2600 (Module Bus Error!!)\nno devices\n"
               "input not read\nerror: no reply: input area\n";
        // A status with no known text is printed as its number alone.
        QTest::newRow("a module status without a text")
            << 7 << true << QStringList{} << one << one << ""
            << "T  network running  module error 7\nno devices\ninput unchanged\n";
    }
    void monitorScreen() {
        QFETCH(int, moduleStatus);
        QFETCH(bool, running);
        QFETCH(QStringList, colours);
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, previous);
        QFETCH(QString, error);
        QFETCH(QString, screen);
        MonitorSample s;
        s.Time = "T";
        s.ModuleStatus = moduleStatus;
        s.NetworkRunning = running;
        for (int i = 0; i < colours.size(); ++i)
            s.Devices << DeviceState{i + 1, colours[i], colours[i] == "green"};
        s.Input = input;
        s.Error = error;
        QCOMPARE(MonitorScreen(s, previous), screen);
    }

    // The gateway's 512 bytes: 32 rows, offsets to 0x01f0.
    void theWholeInputAreaIsThirtyTwoRows() {
        // 512 bytes need 32 rows of 16, and the last row starts at 31 × 16 = 496 = 0x01f0.
        const QStringList rows = HexRows(Bytes(512, {{511, 0x5a}}));
        QCOMPARE(rows.size(), 32);
        QCOMPARE(rows.last(), "0x01f0: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 5a");
    }
};

QTEST_GUILESS_MAIN(TestCliOutput)
#include "tst_cli_output.moc"
