// The CSV recording: what its comment lines tell a colleague, its rows, the
// last line after each way a recording ends, and a disk that is full.

#include "signals/Recording.h"

#include <QBuffer>
#include <QFile>
#include <QtTest>

#include <array>

namespace {

using Area = std::array<uint8_t, SignalAreaBytes>;

// Only the fields these tests vary are set. Order and Bit keep their defaults, which the expected
// signal lines show as le and bit 0.
Signal Sig(const QString &name, SignalArea area, SignalType type, int offset, double scale = 1,
           double valueOffset = 0, const QString &unit = {}) {
    Signal s;
    s.Name = name;
    s.Area = area;
    s.Type = type;
    s.Offset = offset;
    s.Scale = scale;
    s.ValueOffset = valueOffset;
    s.Unit = unit;
    return s;
}

// The first name holds a comma and the second holds quotes, so the CSV header has to quote both
// and double the inner quotes. Owners gives one text per signal, in signal order, and each appears
// after "; " on that signal's comment line.
RecordingHeader Header() {
    RecordingHeader h;
    h.Program = "gx4120-cli 1.0";
    h.Gateway = "127.0.0.1";
    h.IntervalMs = 200;
    h.Signals << Sig("Temp, inlet", SignalArea::Input, SignalType::I16, 0, 0.1, -40, "degC")
              << Sig("Valve \"A\"", SignalArea::Output, SignalType::U8, 3);
    h.Owners << "MAC ID 3, Valve bank, COS"
             << "unmapped";
    return h;
}

// Start has milliseconds and a +01:00 offset, so the expected lines check that times keep both.
// For example, Start plus 200 ms prints as .205+01:00.
const QDateTime Start(QDate(2026, 12, 14), QTime(10, 0, 0, 5), Qt::OffsetFromUTC, 3600);

} // namespace

class TestRecording : public QObject {
    Q_OBJECT

private slots:
    // One row per way a recording ends. The detail follows the reason after ": ", and an empty
    // detail leaves just "stopped".
    void headerRowsAndEnd_data() {
        QTest::addColumn<int>("why");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("last");
        QTest::newRow("stopped") << int(RecordingEnd::Stopped) << ""
                                 << "# ended 2026-12-14T10:00:00.405+01:00: stopped";
        QTest::newRow("duration") << int(RecordingEnd::DurationOver) << "10 s"
                                  << "# ended 2026-12-14T10:00:00.405+01:00: duration over: 10 s";
        QTest::newRow("lost link")
            << int(RecordingEnd::LinkLost) << "the connection to 127.0.0.1 was closed"
            << "# ended 2026-12-14T10:00:00.405+01:00: lost link: the connection to 127.0.0.1 "
               "was closed";
    }
    void headerRowsAndEnd() {
        QFETCH(int, why);
        QFETCH(QString, detail);
        QFETCH(QString, last);
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        // The buffer collects every byte the recording writes, so the whole output can be compared
        // line by line.
        CsvRecording rec(&buffer);
        QVERIFY(rec.Begin(Header(), Start));
        Area in{}, out{};
        // A little-endian i16 at byte 0: 0x03E8 is 1000, and 1000 * 0.1 - 40 gives 60.
        in[0] = 0xE8; // 1000 -> 60 degC
        in[1] = 0x03;
        out[3] = 7;
        // The second argument becomes the ms column, written beside the wall time.
        QVERIFY(rec.Row(Start.addMSecs(200), 200, in, out));
        // 0xFF00 read as signed is -256, and -256 * 0.1 - 40 gives -65.6.
        in[0] = 0x00; // 0xFF00: -256 -> -65.6 degC
        in[1] = 0xFF;
        QVERIFY(rec.Row(Start.addMSecs(400), 400, in, out));
        QVERIFY(rec.End(RecordingEnd(why), detail, Start.addMSecs(400)));
        // Once End has run, Row returns false and writes nothing, so Rows stays at 2.
        QVERIFY(!rec.Row(Start.addMSecs(600), 600, in, out)); // nothing after the end
        QCOMPARE(rec.Rows(), 2);

        const QStringList lines = QString::fromUtf8(buffer.data()).split('\n');
        // Output byte 3 is 7 in both rows, and with scale 1 and offset 0 raw and scaled are equal.
        // The closing empty string shows that the last line ends with a newline.
        QCOMPARE(lines,
                 (QStringList{
                     "# GX-4120 signal recording",
                     "# program: gx4120-cli 1.0",
                     "# gateway: 127.0.0.1",
                     "# started: 2026-12-14T10:00:00.005+01:00",
                     "# interval: 200 ms",
                     "# signal: NAME=area,byte,bit,type,order,scale,offset,unit; value = raw * "
                     "scale + offset",
                     "# signal: Temp, inlet=in,0,0,i16,le,0.1,-40,degC; MAC ID 3, Valve bank, COS",
                     "# signal: Valve \"A\"=out,3,0,u8,le,1,0,; unmapped",
                     "time,ms,\"Temp, inlet raw\",\"Temp, inlet scaled\",\"Valve \"\"A\"\" raw\","
                     "\"Valve \"\"A\"\" scaled\"",
                     "2026-12-14T10:00:00.205+01:00,200,1000,60,7,7",
                     "2026-12-14T10:00:00.405+01:00,400,-256,-65.6,7,7",
                     last,
                     "",
                 }));
    }

    // A full disk: the row is refused with the system's reason, and the
    // recording can still be ended.
    void fullDiskEndsTheRecording() {
        // Opening /dev/full succeeds, but every write to it fails with no space left.
        QFile full("/dev/full");
        if (!full.open(QIODevice::WriteOnly)) QSKIP("no /dev/full here");
        CsvRecording rec(&full);
        const Area none{};
        // The header write may already fail. Either Begin or the first Row must refuse, and Failed
        // holds afterwards.
        const bool begun = rec.Begin(Header(), Start);
        QVERIFY(!begun || !rec.Row(Start, 0, none, none));
        QVERIFY(rec.Failed());
        QVERIFY2(rec.ErrorString().contains("space", Qt::CaseInsensitive),
                 qPrintable(rec.ErrorString()));
        QCOMPARE(rec.Rows(), 0);
        // End still returns false on the failing device, yet Ended becomes true, so the recording
        // counts as closed.
        QVERIFY(!rec.End(RecordingEnd::WriteError, rec.ErrorString(), Start));
        QVERIFY(rec.Ended());
    }
};

QTEST_GUILESS_MAIN(TestRecording)
#include "tst_recording.moc"
