// Comparing configurations as a gateway holds them: each change is listed
// once and exactly, and what the gateway does not hold never differs.

#include "Mutations.h"
#include "cli/Output.h"
#include "commission/Compare.h"

#include <QJsonArray>
#include <QtTest>

namespace {

// The comparison's own wording of each difference, whichever side is which.
QStringList Texts(const Comparison &c) {
    QStringList texts;
    // Only the entries of Differences are collected, in the order it gives them, so a test checks
    // the order of the listed changes as well as their wording. Equal fields, which Fields may
    // also hold, are skipped.
    for (const FieldComparison &f : c.Differences())
        texts << f.Text();
    return texts;
}

} // namespace

// Each slot builds its configurations from DemoConfig and changes at most one side, so every
// difference a comparison lists comes from that change alone.
class TestCompare : public QObject {
    Q_OBJECT
private slots:
    void identicalConfigurationsListNothing() {
        const auto a = DemoConfig();
        // Both arguments are the same object, so Identical must hold and Differences must be
        // empty.
        const Comparison c = Compare(*a, *a);
        QVERIFY(c.Identical());
        QVERIFY(c.Differences().isEmpty());
        // "Show identical" has every group's fields to show.
        GroupSet shown;
        // In the default scope, Fields keeps equal entries too. Collecting the group of each equal
        // one shows that no group is left without a field to show.
        for (const FieldComparison &f : c.Fields)
            if (f.Equal) shown.Add(f.Grp);
        // Information is joined to All explicitly, so the check covers it whether or not All
        // already contains it.
        QCOMPARE(shown, GroupSet::All() | GroupSet{Group::Information});
    }

    // Each row carries only an index. The test fetches the Mutation again from Mutations(), which
    // must give the same list in the same order on every call.
    void eachChangeIsListedExactly_data() {
        QTest::addColumn<int>("index");
        const QList<Mutation> all = Mutations();
        for (int i = 0; i < all.size(); ++i)
            QTest::newRow(all[i].Name) << i;
    }
    void eachChangeIsListedExactly() {
        QFETCH(int, index);
        const Mutation m = Mutations()[index];
        const auto gateway = DemoConfig();
        auto file = DemoConfig();
        m.Change(*file);
        // The changed file is the first argument, so its value stands left of " -> " in each
        // expected line. For example, "250 -> 500" means the file holds 250.
        const Comparison c = Compare(*file, *gateway);
        QCOMPARE(Texts(c), m.Lines);
        // DifferingGroups must name exactly the groups the mutation declares, no more and no
        // fewer.
        QCOMPARE(c.DifferingGroups(), m.Groups);
        // Without the equal fields, the same differences.
        const Comparison only = Compare(*file, *gateway, CompareScope::DifferencesOnly);
        QCOMPARE(only.Fields.size(), m.Lines.size());
        QCOMPARE(Texts(only), m.Lines);
        // The other way round the values swap places.
        const QStringList back = Texts(Compare(*gateway, *file));
        QCOMPARE(back.size(), m.Lines.size());
        for (int i = 0; i < back.size(); ++i) {
            // The label is the first piece and the value pair the last. Swapping the two values
            // around " -> " gives the reversed line, so "x: 250 -> 500" must come back as "x: 500
            // -> 250".
            const QStringList halves = m.Lines[i].split(": ");
            const QStringList values = halves.last().split(" -> ");
            QCOMPARE(back[i], halves.first() + ": " + values[1] + " -> " + values[0]);
        }
    }

    // Names, colours, offsets, allocation bytes, row counts, the map's
    // validity, the address and the version texts: none of it is sent.
    void fieldsTheGatewayDoesNotHoldNeverDiffer() {
        const auto a = DemoConfig();
        auto b = DemoConfig();
        b->Devices[1].Description = "Photo eye";
        b->Devices[1].AllocateChoiceByte = 255;
        b->Devices[1].MapInvalid = true;
        b->Devices[3].Connections[ConnCos].InputOffset = 7;
        b->Devices[3].Connections[ConnCos].OutputOffset = 9;
        b->Devices[3].Connections[ConnCos].EntryCount = 0;
        // The rate of a connection without data is never sent.
        b->Devices[1].Connections[ConnCyclic].PacketRate = 900;
        b->GatewayAddress = "10.0.0.9";
        b->TotalComPort = 1;
        b->OsVersion = "v9.99";
        b->DnmVersion = 0x0207;
        const Comparison c = Compare(*a, *b);
        // On failure, the message prints every line that wrongly differs, one per line.
        QVERIFY2(c.Identical(), qPrintable(Texts(c).join('\n')));
        QStringList info;
        // These values are not differences, yet InformationDiffering still reports them by field
        // name, in this order. The device-level changes above (description, allocation byte, map
        // validity, offsets, entry count) do not appear among them.
        for (const FieldComparison &f : c.InformationDiffering())
            info << f.Field;
        QCOMPARE(info,
                 (QStringList{"IP Address", "TotalCOMPort", "DNM Version", "TinyRT5 Version"}));
    }

    void packetRateDiffersOnlyWhereDataTravels() {
        const auto a = DemoConfig();
        auto b = DemoConfig();
        // Device 3's COS connection carries data in the demo, so its rate is compared and listed.
        // The Cyclic rate of device 1 in the previous test is not.
        b->Devices[3].Connections[ConnCos].PacketRate = 500;
        QCOMPARE(Texts(Compare(*a, *b)), QStringList{"MAC 3 COS packet rate: 250 -> 500"});
    }

    // Mappings pair by the connection they map: an entry added in the middle
    // is one difference, the same entries in another order one more.
    void mapListsPairByConnection() {
        const auto a = DemoConfig();
        auto b = DemoConfig();
        MemCmdEntry *in = b->InputMemCmds;
        // Rotating the first three entries moves entry 0 behind the next two. The entries are the
        // same but their order changed, so the comparison lists one "order" difference, worded
        // alike in both scopes.
        std::rotate(in, in + 1, in + 3); // MAC 2, MAC 3, MAC 1, ...
        QCOMPARE(Texts(Compare(*a, *b, CompareScope::DifferencesOnly)), Texts(Compare(*a, *b)));
        QCOMPARE(Texts(Compare(*a, *b)),
                 QStringList{"Input map order: from entry 0: MAC 1 Polling, MAC 2 Bit-Strobe, MAC "
                             "3 COS, ... -> from entry 0: MAC 2 Bit-Strobe, MAC 3 COS, MAC 1 "
                             "Polling, ..."});

        auto c = DemoConfig();
        MemCmdEntry *out = c->OutputMemCmds;
        // Entries from index 2 up to the count are shifted one slot right, which frees index 2.
        // This needs room for one entry past the current count.
        std::copy_backward(out + 2, out + c->OutputMemCmdCount, out + c->OutputMemCmdCount + 1);
        out[2] = {20, 2, 2, 2, 1};
        ++c->OutputMemCmdCount;
        // Because mappings pair by connection, the shifted entries after the new one still match
        // their partners. Only the added MAC 2 Bit-Strobe mapping differs.
        QCOMPARE(Texts(Compare(*a, *c)),
                 QStringList{"Output map MAC 2 Bit-Strobe: (not mapped) -> 40021-40022"});
    }

    // What gx4120-cli prints names the side of each value.
    void diffLinesNameBothSides_data() {
        // Each row gives a mutation index, the two side arguments handed to DiffSideNames, and the
        // one line expected. A "gw:" argument against a file becomes "gateway" and "file". Two
        // files become their base names, or their paths as given when the base names match. Two
        // gateways keep their arguments as given.
        QTest::addColumn<int>("mutation");
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<QString>("line");
        QTest::newRow("file, gateway") << 0 << "line1.ini"
                                       << "gw:10.0.0.5"
                                       << "COM1 BaudRate: file 19200, gateway 9600";
        QTest::newRow("gateway, file") << 0 << "gw:10.0.0.5"
                                       << "/tmp/line1.ini"
                                       << "COM1 BaudRate: gateway 19200, file 9600";
        QTest::newRow("two files") << 0 << "plant/a.ini"
                                   << "b.ini"
                                   << "COM1 BaudRate: a.ini 19200, b.ini 9600";
        QTest::newRow("two files named alike")
            << 0 << "old/line1.ini"
            << "new/line1.ini"
            << "COM1 BaudRate: old/line1.ini 19200, new/line1.ini 9600";
        QTest::newRow("two gateways") << 0 << "gw:10.0.0.5"
                                      << "gw:plc-7"
                                      << "COM1 BaudRate: gw:10.0.0.5 19200, gw:plc-7 9600";
        QTest::newRow("a system field") << 1 << "a.ini"
                                        << "gw:10.0.0.5"
                                        << "StationPerCOMPort: file 8, gateway 4";
        QTest::newRow("a device removed")
            << 4 << "a.ini"
            << "gw:10.0.0.5"
            << "MAC 5: file (no device), gateway Polling in 2, out 2, 200 ms";
    }
    void diffLinesNameBothSides() {
        QFETCH(int, mutation);
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(QString, line);
        auto file = DemoConfig();
        Mutations()[mutation].Change(*file);
        // DiffSideNames must give one label per side, in the order of its arguments.
        const QStringList names = DiffSideNames(a, b);
        QCOMPARE(names.size(), 2);
        // The changed file is the first side and a fresh demo the second, so the first label goes
        // with the file's value.
        QCOMPARE(DiffLines(Compare(*file, *DemoConfig()), names[0], names[1]), QStringList{line});
    }

    void jsonCarriesGroupValuesAndText() {
        const Mutation m = Mutations()[0];
        auto file = DemoConfig();
        m.Change(*file);
        // Mutation 0 changes the COM1 baud rate. The JSON must give that one difference its group
        // key, item and field, the two values as numbers with a as the first side, and the same
        // text as the comparison.
        const QJsonObject j = DiffJson(Compare(*file, *DemoConfig()), "f.ini", "gw:x");
        QCOMPARE(j["identical"].toBool(), false);
        const QJsonArray d = j["differences"].toArray();
        QCOMPARE(d.size(), 1);
        const QJsonObject o = d[0].toObject();
        QCOMPARE(o["group"].toString(), QString("com1"));
        QCOMPARE(o["item"].toString(), QString("COM1"));
        QCOMPARE(o["field"].toString(), QString("BaudRate"));
        QCOMPARE(o["a"].toInt(), 19200);
        QCOMPARE(o["b"].toInt(), 9600);
        QCOMPARE(o["text"].toString(), m.Lines[0]);
    }
};

QTEST_GUILESS_MAIN(TestCompare)
#include "tst_compare.moc"
