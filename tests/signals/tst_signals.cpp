// Signals: bytes to values and back for every type and byte order, values
// that do not fit, the settings section (bad lines, round trip, living
// beside the configuration) and the signals the map gives.

#include "model/Settings.h"
#include "platform/IniFile.h"
#include "signals/Signal.h"
#include "signals/SignalFile.h"

#include "../memory/MapFixtures.h"

#include <QTemporaryDir>
#include <QtTest>

#include <array>
#include <cmath>
#include <limits>

namespace {

using Area = std::array<uint8_t, SignalAreaBytes>;

// The signal is named Sig, which is the name the encode messages quote, and it sits at byte 10
// unless told otherwise. Area keeps its default.
Signal Make(SignalType type, ByteOrder order = ByteOrder::Little, int offset = 10, int bit = 0,
            double scale = 1, double valueOffset = 0, const QString &unit = {}) {
    Signal s;
    s.Name = QStringLiteral("Sig");
    s.Type = type;
    s.Order = order;
    s.Offset = offset;
    s.Bit = bit;
    s.Scale = scale;
    s.ValueOffset = valueOffset;
    s.Unit = unit;
    return s;
}

// The area with hex bytes from offset 10 on, the rest a pattern that a
// decode reading the wrong bytes would pick up.
Area With(const QByteArray &hex) {
    // Each byte holds 0x5A ^ i, so neighbouring bytes differ and a decode at the wrong offset
    // gives the wrong number.
    Area a;
    for (int i = 0; i < SignalAreaBytes; ++i)
        a[size_t(i)] = uint8_t(0x5A ^ i);
    // The hex goes in from byte 10 on. Empty hex leaves the pattern whole, which the last-bytes
    // row relies on: bytes A4 A5 read little-endian give 0xA5A4, 42404.
    const QByteArray b = QByteArray::fromHex(hex);
    for (int i = 0; i < b.size(); ++i)
        a[size_t(10 + i)] = uint8_t(b[i]);
    return a;
}

// Returns n bytes from byte 10 as lowercase hex, the same form the encode rows use in their after
// column.
QByteArray At10(const Area &a, int n) {
    return QByteArray(reinterpret_cast<const char *>(a.data()) + 10, n).toHex();
}

} // namespace

// dir holds the settings files written by keptBesideTheConfiguration and lasts as long as the test
// object.
class TestSignals : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

private slots:
    // Each row puts its hex at byte 10. raw is what DecodeRaw returns, and value is what ToValue
    // makes of it.
    void decode_data() {
        QTest::addColumn<Signal>("sig");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<double>("raw");
        QTest::addColumn<double>("value");
        using T = SignalType;
        const auto LE = ByteOrder::Little, BE = ByteOrder::Big;
        // Bits count from the least significant one, so 0x80 sets bit 7 and 0xf7 clears only bit
        // 3.
        QTest::newRow("bit 0 set") << Make(T::Bit, LE, 10, 0) << QByteArray("01") << 1.0 << 1.0;
        QTest::newRow("bit 7 set") << Make(T::Bit, LE, 10, 7) << QByteArray("80") << 1.0 << 1.0;
        QTest::newRow("bit 3 clear among set")
            << Make(T::Bit, LE, 10, 3) << QByteArray("f7") << 0.0 << 0.0;
        QTest::newRow("u8") << Make(T::U8) << QByteArray("ff") << 255.0 << 255.0;
        QTest::newRow("i8") << Make(T::I8) << QByteArray("80") << -128.0 << -128.0;
        // le takes the low byte first, so 34 12 reads as 0x1234, which is 4660. be reads 12 34 as
        // the same number.
        QTest::newRow("u16 le") << Make(T::U16) << QByteArray("3412") << 4660.0 << 4660.0;
        QTest::newRow("u16 be") << Make(T::U16, BE) << QByteArray("1234") << 4660.0 << 4660.0;
        // 0xfffe is -2 in two's complement.
        QTest::newRow("i16 le") << Make(T::I16) << QByteArray("feff") << -2.0 << -2.0;
        QTest::newRow("i16 be") << Make(T::I16, BE) << QByteArray("8000") << -32768.0 << -32768.0;
        QTest::newRow("u32 le") << Make(T::U32) << QByteArray("78563412") << 305419896.0
                                << 305419896.0;
        QTest::newRow("u32 be max")
            << Make(T::U32, BE) << QByteArray("ffffffff") << 4294967295.0 << 4294967295.0;
        QTest::newRow("i32 le") << Make(T::I32) << QByteArray("feffffff") << -2.0 << -2.0;
        QTest::newRow("i32 be min")
            << Make(T::I32, BE) << QByteArray("80000000") << -2147483648.0 << -2147483648.0;
        // These are IEEE 754 singles: 1.5 is 0x3fc00000, stored low byte first in le.
        QTest::newRow("f32 le") << Make(T::F32) << QByteArray("0000c03f") << 1.5 << 1.5;
        QTest::newRow("f32 be") << Make(T::F32, BE) << QByteArray("c0100000") << -2.25 << -2.25;
        // 0x03e8 is 1000, and 1000 * 0.1 - 40 gives 60.
        QTest::newRow("u16 scaled with offset")
            << Make(T::U16, LE, 10, 0, 0.1, -40, "degC") << QByteArray("e803") << 1000.0 << 60.0;
        // 0xfd as i8 is -3, and -3 * -2 + 1 gives 7.
        QTest::newRow("i8 negative scale")
            << Make(T::I8, LE, 10, 0, -2, 1) << QByteArray("fd") << -3.0 << 7.0;
        // Bit 1 of 0x02 is set, and the scale of 24 turns that 1 into 24.
        QTest::newRow("bit scaled")
            << Make(T::Bit, LE, 10, 1, 24, 0) << QByteArray("02") << 1.0 << 24.0;
        // The pattern's bytes 510 and 511: 0xA4, 0xA5.
        QTest::newRow("last bytes of the area")
            << Make(T::U16, LE, 510) << QByteArray() << 42404.0 << 42404.0;
    }
    // raw must match exactly. The scaled value only has to be within 1e-9, since a scale such as
    // 0.1 has no exact double.
    void decode() {
        QFETCH(Signal, sig);
        QFETCH(QByteArray, bytes);
        QFETCH(double, raw);
        QFETCH(double, value);
        const Area a = With(bytes);
        const double got = DecodeRaw(sig, a);
        QCOMPARE(got, raw);
        QVERIFY2(std::abs(sig.ToValue(got) - value) < 1e-9,
                 qPrintable(ValueText(sig.ToValue(got))));
    }

    // A value in, the bytes out, and back to the same value; a value that
    // does not fit is refused with the range and leaves the bytes alone.
    void encode_data() {
        // An empty after column means the value must be refused. message then only has to appear
        // somewhere in the error text.
        QTest::addColumn<Signal>("sig");
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<double>("value");
        QTest::addColumn<QByteArray>("after"); // empty: refused
        QTest::addColumn<QString>("message");
        using T = SignalType;
        const auto LE = ByteOrder::Little, BE = ByteOrder::Big;
        // 0xa5 is 1010 0101. Setting bit 1 gives 1010 0111 (a7), and clearing bit 7 gives 0010
        // 0101 (25).
        QTest::newRow("bit set keeps the others")
            << Make(T::Bit, LE, 10, 1) << QByteArray("a5") << 1.0 << QByteArray("a7") << "";
        QTest::newRow("bit clear keeps the others")
            << Make(T::Bit, LE, 10, 7) << QByteArray("a5") << 0.0 << QByteArray("25") << "";
        // A bit takes only 0 or 1.
        QTest::newRow("bit 2 does not fit") << Make(T::Bit, LE, 10, 0) << QByteArray("00") << 2.0
                                            << QByteArray() << "2 does not fit Sig (bit, 0 to 1)";
        QTest::newRow("u8") << Make(T::U8) << QByteArray("00") << 200.0 << QByteArray("c8") << "";
        QTest::newRow("u8 256") << Make(T::U8) << QByteArray("00") << 256.0 << QByteArray()
                                << "256 does not fit Sig (u8, 0 to 255)";
        QTest::newRow("u8 negative") << Make(T::U8) << QByteArray("00") << -1.0 << QByteArray()
                                     << "-1 does not fit Sig (u8, 0 to 255)";
        QTest::newRow("i8") << Make(T::I8) << QByteArray("00") << -1.0 << QByteArray("ff") << "";
        QTest::newRow("i8 -129") << Make(T::I8) << QByteArray("00") << -129.0 << QByteArray()
                                 << "-129 does not fit Sig (i8, -128 to 127)";
        QTest::newRow("u16 le") << Make(T::U16) << QByteArray("0000") << 4660.0
                                << QByteArray("3412") << "";
        QTest::newRow("u16 be") << Make(T::U16, BE) << QByteArray("0000") << 4660.0
                                << QByteArray("1234") << "";
        QTest::newRow("i16 be") << Make(T::I16, BE) << QByteArray("0000") << -2.0
                                << QByteArray("fffe") << "";
        // Only the range part of the message is checked here.
        QTest::newRow("i16 32768")
            << Make(T::I16) << QByteArray("0000") << 32768.0 << QByteArray() << "-32768 to 32767";
        QTest::newRow("u32 be") << Make(T::U32, BE) << QByteArray("00000000") << 4294967295.0
                                << QByteArray("ffffffff") << "";
        // 2^32 is one past the largest u32.
        QTest::newRow("u32 2^32") << Make(T::U32) << QByteArray("00000000") << 4294967296.0
                                  << QByteArray() << "0 to 4294967295";
        // The i32 minimum, 0x80000000, is written low byte first.
        QTest::newRow("i32 le") << Make(T::I32) << QByteArray("00000000") << -2147483648.0
                                << QByteArray("00000080") << "";
        QTest::newRow("f32 le") << Make(T::F32) << QByteArray("00000000") << 1.5
                                << QByteArray("0000c03f") << "";
        QTest::newRow("f32 be") << Make(T::F32, BE) << QByteArray("00000000") << -2.25
                                << QByteArray("c0100000") << "";
        // 1e39 is larger than the largest finite float, about 3.4e38.
        QTest::newRow("f32 beyond a float") << Make(T::F32) << QByteArray("00000000") << 1e39
                                            << QByteArray() << "does not fit Sig (f32";
        // Encoding reverses the scaling: (60 + 40) / 0.1 = 1000, which is 0x03e8, written le as e8
        // 03.
        QTest::newRow("scaled and offset")
            << Make(T::U16, LE, 10, 0, 0.1, -40, "degC") << QByteArray("0000") << 60.0
            << QByteArray("e803") << "";
        // 12.34 / 0.1 gives 123.4, which rounds to 123 (0x7b). Decoded, that is 12.3, within half
        // a step of 0.05.
        QTest::newRow("between two steps takes the nearer")
            << Make(T::U8, LE, 10, 0, 0.1) << QByteArray("00") << 12.34 << QByteArray("7b") << "";
        // The range is given in scaled units, 0 to 255 * 0.1 = 25.5, and the unit follows it.
        QTest::newRow("scaled range named with the unit")
            << Make(T::U8, LE, 10, 0, 0.1, 0, "bar") << QByteArray("00") << 25.6 << QByteArray()
            << "25.6 does not fit Sig (u8, 0 to 25.5 bar)";
        // (7 - 1) / -2 gives -3, which is 0xfd.
        QTest::newRow("negative scale turns the range")
            << Make(T::I8, LE, 10, 0, -2, 1) << QByteArray("00") << 7.0 << QByteArray("fd") << "";
        // With scale -2 and offset 1, the i8 limits map to 127 → -253 and -128 → 257, and the
        // message lists the lower one first.
        QTest::newRow("negative scale range lowest first")
            << Make(T::I8, LE, 10, 0, -2, 1) << QByteArray("00") << 300.0 << QByteArray()
            << "300 does not fit Sig (i8, -253 to 257)";
        // NaN is refused, and the message prints it as "nan".
        QTest::newRow("not a number")
            << Make(T::U8) << QByteArray("00") << std::numeric_limits<double>::quiet_NaN()
            << QByteArray() << "nan does not fit Sig";
    }
    // A refused value must leave the whole area as it was. An accepted one must change only the
    // signal's own bytes and decode back to within half a scale step.
    void encode() {
        QFETCH(Signal, sig);
        QFETCH(QByteArray, before);
        QFETCH(double, value);
        QFETCH(QByteArray, after);
        QFETCH(QString, message);
        Area a = With(before);
        const Area old = a;
        QString error;
        const bool ok = EncodeValue(sig, value, a, &error);
        if (after.isEmpty()) {
            QVERIFY(!ok);
            QVERIFY2(error.contains(message), qPrintable(error));
            QVERIFY(a == old);
            return;
        }
        QVERIFY2(ok, qPrintable(error));
        // after holds two hex characters per byte, so its byte count is its size over two.
        QCOMPARE(At10(a, int(after.size() / 2)), after);
        // Only the signal's own bytes changed.
        for (int i = 0; i < SignalAreaBytes; ++i)
            if (i < 10 || i >= 10 + sig.Size()) QCOMPARE(a[size_t(i)], old[size_t(i)]);
        const double back = sig.ToValue(DecodeRaw(sig, a));
        // Rounding to the nearest step can move the value by at most half of |Scale|.
        QVERIFY(std::abs(back - value) <= std::abs(sig.Scale) / 2 + 1e-9);
    }

    void badLines_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("reason");
        // A full line has eight fields, the last being the unit, which may be empty. Here there
        // are four.
        QTest::newRow("too few fields") << "A"
                                        << "in,4,0,u8"
                                        << "has 4 of the fields";
        QTest::newRow("area") << "A"
                              << "inout,4,0,u8,le,1,0,"
                              << "\"inout\" is neither in nor out";
        QTest::newRow("byte not a number") << "A"
                                           << "in,x4,0,u8,le,1,0,"
                                           << "\"x4\" is not a whole";
        QTest::newRow("byte past the area") << "A"
                                            << "out,512,0,u8,le,1,0,"
                                            << "byte 512 is outside the area (0 to 511)";
        QTest::newRow("negative byte") << "A"
                                       << "in,-1,0,u8,le,1,0,"
                                       << "byte -1 is outside";
        // A u32 at byte 510 needs bytes 510 to 513, but the area ends at 511.
        QTest::newRow("value past the area") << "A"
                                             << "in,510,0,u32,le,1,0,"
                                             << "a u32 at byte 510 passes the area's last byte";
        QTest::newRow("bit 8") << "A"
                               << "in,0,8,bit,le,1,0,"
                               << "bit 8 is not 0 to 7";
        QTest::newRow("type") << "A"
                              << "in,0,0,u64,le,1,0,"
                              << "\"u64\" is not one of bit, u8, i8, u16, i16, u32, i32, f32";
        QTest::newRow("order") << "A"
                               << "in,0,0,u16,middle,1,0,"
                               << "\"middle\" is neither le";
        QTest::newRow("scale zero") << "A"
                                    << "in,0,0,u16,le,0,0,"
                                    << "scale 0 cannot turn";
        QTest::newRow("scale text") << "A"
                                    << "in,0,0,u16,le,fast,0,"
                                    << "\"fast\" is not a number";
        // inf is refused with the same message as text that is not a number.
        QTest::newRow("scale inf") << "A"
                                   << "in,0,0,u16,le,inf,0,"
                                   << "\"inf\" is not a number";
        QTest::newRow("offset") << "A"
                                << "in,0,0,u16,le,1,1.2.3,"
                                << "\"1.2.3\" is not a number";
    }
    // Each bad line is reported with its key and line and skipped; the good
    // lines around it load.
    void badLines() {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, reason);
        IniFile ini;
        ini.SetText(QStringLiteral("[Signals]\r\nGood 1=in,0,0,u8,le,1,0,\r\n%1=%2\r\n"
                                   "Good 2=out,2,0,i16,be,0.5,1,V\r\n")
                        .arg(key, value)
                        .toLatin1());
        // The file name passed here appears only in the messages.
        const SignalLoad load = ReadSignals(ini, "plant.ini");
        QCOMPARE(load.Signals.size(), 2);
        QCOMPARE(load.Signals[0].Name, "Good 1");
        QCOMPARE(load.Signals[1].Name, "Good 2");
        QCOMPARE(load.Bad.size(), 1);
        const QString text = load.Bad[0].Text();
        // The report names the file, the line, the section, the key and the value in quotes, then
        // the reason.
        QVERIFY2(
            text.startsWith(QStringLiteral("plant.ini line 3: [Signals] %1 = \"%2\" is skipped: ")
                                .arg(key, value)),
            qPrintable(text));
        QVERIFY2(text.contains(reason), qPrintable(text));
    }

    // A name given twice: the first stands, the second is reported. A
    // second copy of the section is reported whole.
    void repeatedNamesAndSections() {
        IniFile ini;
        ini.SetText("[signals]\nFlow=in,0,0,u8,le,1,0,\nFLOW=in,1,0,u8,le,1,0,\n"
                    "[Other]\nx=1\n[Signals]\nLate=in,2,0,u8,le,1,0,\n");
        const SignalLoad load = ReadSignals(ini, "f.ini");
        QCOMPARE(load.Signals.size(), 1);
        // Offset 0 shows that the first Flow was kept, not the FLOW on byte 1.
        QCOMPARE(load.Signals[0].Offset, 0);
        QCOMPARE(load.Bad.size(), 2);
        QCOMPARE(load.Bad[0].Text(),
                 "f.ini line 3: [Signals] FLOW = \"in,1,0,u8,le,1,0,\" names a signal again; "
                 "line 2 defines it");
        QCOMPARE(load.Bad[1].Line, 6);
    }

    // The section lives in a settings file: the configuration's save keeps
    // it, its load and its checks pass over it, and the signals read back
    // as they were written, scales and commas in units included.
    void keptBesideTheConfiguration() {
        const QString path = dir.filePath("plant.ini");
        ProjectConfig cfg;
        AddDevice(cfg, 3, "Valve bank", {{ConnCos, 4, 2}});
        AddEntry(cfg, AreaInput, 10, 4, 3, 3);
        // The configuration is written first, and the signals section is then added to the same
        // file.
        QVERIFY(WriteSettingsFile(cfg, path));

        QList<Signal> list;
        list << Make(SignalType::U16, ByteOrder::Big, 10, 0, 0.1, -40, "degC");
        list[0].Name = "Valve bank temperature";
        // A scale of 1/3, an offset of 1e-7 and a comma inside the unit test that the text form
        // reads back as exactly the same doubles and string.
        list << Make(SignalType::Bit, ByteOrder::Little, 4, 6, 1.0 / 3, 1e-7, "m3/h, at 20 degC");
        list[1].Name = "Flow [bank 3]";
        list[1].Area = SignalArea::Output;
        // An f32 at byte 508 takes the area's last four bytes, 508 to 511.
        list << Make(SignalType::F32, ByteOrder::Little, 508);
        list[2].Name = "Setpoint";
        QVERIFY(WriteSignalsFile(path, list));

        cfg.Devices[3].Description = "Valves";
        // Saving the configuration again must carry the Signals section over unchanged.
        QVERIFY(WriteSettingsFile(cfg, path)); // the configuration saved again
        SignalLoad load;
        QVERIFY(ReadSignalsFile(path, load));
        QVERIFY(load.Bad.isEmpty());
        // Whole-Signal equality, so every field has to survive the round trip.
        QCOMPARE(load.Signals, list);

        ProjectConfig back;
        SettingsFileError e;
        QVERIFY2(ReadSettingsFile(path, back, &e), qPrintable(e.Text()));
        // The single entry reads back and the Signals section is passed over, so it breaks neither
        // the load nor CheckSettingsFile.
        QCOMPARE(back.InputMemCmdCount, 1);
        QVERIFY(CheckSettingsFile(path).isEmpty());

        // A name the file would not read back as written is refused before
        // anything is written.
        QList<Signal> unkeepable = list;
        // The file reader would take a line that starts with ';' for a comment, so the name could
        // not be read back.
        unkeepable[2].Name = "; Setpoint";
        QString error;
        QVERIFY(!WriteSignalsFile(path, unkeepable, &error));
        QVERIFY2(error.contains("; Setpoint: the name begins with ';'"), qPrintable(error));
        // Names clash ignoring case, as with FLOW and Flow above.
        unkeepable[2].Name = "valve bank TEMPERATURE";
        QVERIFY(!WriteSignalsFile(path, unkeepable, &error));
        QVERIFY2(error.contains("valve bank TEMPERATURE: the name is taken"), qPrintable(error));
        // After both refusals, the file still holds the list written before.
        QVERIFY(ReadSignalsFile(path, load));
        QCOMPARE(load.Signals, list);

        // An empty list takes the section away, and nothing else.
        QVERIFY(WriteSignalsFile(path, {}));
        // The configuration's ConfigMBInputMemCmd section is still there once Signals has gone.
        IniFile ini(path);
        QVERIFY(!ini.HasSection("Signals"));
        QVERIFY(ini.HasSection("ConfigMBInputMemCmd"));
    }

    // One u8 per mapped byte, named after the device and connection; a
    // second Add from Map adds nothing; the owner of a value is the range
    // that holds all its bytes.
    void addFromMapAndOwners() {
        ProjectConfig cfg;
        AddDevice(cfg, 3, "DEVICE 3", {{ConnCos, 2, 1}});
        AddDevice(cfg, 7, "", {{ConnPolling, 1, 0}});
        AddEntry(cfg, AreaInput, 10, 2, 3, 3);
        AddEntry(cfg, AreaInput, 12, 1, 7, 1);
        AddEntry(cfg, AreaOutput, 4, 1, 3, 3);

        QList<Signal> list;
        list << Make(SignalType::U8, ByteOrder::Little, 100);
        list[0].Name = "DEVICE 3 COS in[1]"; // the user's own, kept as it is
        // Three signals are added: in[1] already exists by name (at byte 100), so only in[0], the
        // MAC 7 byte and out[0] are new. They go after the existing entry, and a device with no
        // description is named by its MAC ID.
        QCOMPARE(AddFromMap(list, cfg), 3);
        QStringList names;
        QList<int> offsets;
        for (const Signal &s : list) {
            names << s.Name + (s.Area == SignalArea::Input ? " I" : " O");
            offsets << s.Offset;
        }
        QCOMPARE(names, (QStringList{"DEVICE 3 COS in[1] I", "DEVICE 3 COS in[0] I",
                                     "MAC ID 7 Polling in[0] I", "DEVICE 3 COS out[0] O"}));
        QCOMPARE(offsets, (QList<int>{100, 10, 12, 4}));
        // All the generated names now exist, so nothing more is added.
        QCOMPARE(AddFromMap(list, cfg), 0);

        QCOMPARE(OwnerOf(list[1], cfg).Text, "MAC ID 3, DEVICE 3, COS");
        // An empty description is left out of the owner text.
        QCOMPARE(OwnerOf(list[2], cfg).Text, "MAC ID 7, Polling");
        QCOMPARE(OwnerOf(list[3], cfg).MacId, 3);
        const SignalOwner none = OwnerOf(list[0], cfg);
        QVERIFY(!none.Mapped);
        QCOMPARE(none.Text, "unmapped");
        // A u16 over the end of one range and the start of the next.
        Signal across = Make(SignalType::U16, ByteOrder::Little, 11);
        QCOMPARE(OwnerOf(across, cfg).Text, "unmapped");
        across.Offset = 10;
        QCOMPARE(OwnerOf(across, cfg).ConnType, 3);
        // The same bytes in the other area have another owner.
        across.Area = SignalArea::Output;
        QVERIFY(!OwnerOf(across, cfg).Mapped);
    }
};

QTEST_GUILESS_MAIN(TestSignals)
#include "tst_signals.moc"
