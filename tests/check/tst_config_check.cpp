// The configuration check on the demo network with one change at a time:
// each change gives exactly its findings, naming what they concern; the
// demo network itself is clean.

#include "Mutations.h"
#include "check/ConfigCheck.h"

#include <QJsonArray>
#include <QtTest>

namespace {

// "code kind details" of a finding, for comparing whole lists.
QString Describe(const Finding &f) {
    // Builds "code severity subject" so whole lists compare as text. Unmapped connections also
    // name the area, since one connection can give a finding per area, as in "unmapped-connection
    // warning connection 4 Cyclic input"; setting findings end in their group key, as "setting
    // bus".
    QString s = f.Code + (f.Level == Severity::Error ? " error " : " warning ");
    const FindingSubject &a = f.About;
    const QString area = a.Area == AreaInput ? "input" : "output";
    switch (a.Type) {
    case FindingSubject::Kind::Device:
        return s + QString("device %1").arg(a.MacId);
    case FindingSubject::Kind::Connection:
        s += QString("connection %1 %2").arg(a.MacId).arg(ConnectionName(a.Connection));
        return f.Code == "unmapped-connection" ? s + " " + area : s;
    case FindingSubject::Kind::MapEntry:
        return s + QString("entry %1 %2").arg(area).arg(a.Index);
    case FindingSubject::Kind::Setting:
        break;
    }
    return s + "setting " + GroupKey(a.Setting);
}

// Keeps the findings' order, so the comparison checks order as well.
QStringList Describe(const CheckResult &r) {
    QStringList out;
    for (const Finding &f : r.Findings)
        out << Describe(f);
    return out;
}

void AddDevice(ProjectConfig &c, int mac, int conn, int in, int out, int rate) {
    DeviceEntry &d = c.Devices[mac];
    d.MacId = uint8_t(mac);
    d.Description = QString("Unit %1").arg(mac);
    IoConnection &io = d.Connections[conn];
    io.InputSize = in;
    io.OutputSize = out;
    io.PacketRate = rate;
    io.EntryCount = (in > 0) + (out > 0);
    io.InputEntryCount = in > 0;
    io.OutputEntryCount = out > 0;
}

// The demo holds input entries 0..4 and output entries 0..3, so the first input entry added here
// gets index 5 and the first output entry index 4, as the expected strings name them.
void AddEntry(ProjectConfig &c, MapArea a, int start, int length, int mac, int connType) {
    const bool input = a == AreaInput;
    int32_t &count = input ? c.InputMemCmdCount : c.OutputMemCmdCount;
    (input ? c.InputMemCmds : c.OutputMemCmds)[count++] =
        MemCmdEntry{start, length, uint8_t(mac), uint8_t(connType), uint8_t(input ? 0 : 1)};
}

// A polled device with its data mapped at byte 100 of both areas.
void AddMappedPoll(ProjectConfig &c, int mac, int bytes, int rate) {
    // Both areas get one entry starting at byte 100 for connection type 1, so the device is fully
    // mapped and only its load and rate matter.
    AddDevice(c, mac, ConnPolling, bytes, bytes, rate);
    AddEntry(c, AreaInput, 100, bytes, mac, 1);
    AddEntry(c, AreaOutput, 100, bytes, mac, 1);
}

// Name labels the data row; Expected holds the Describe strings in the order the check must list
// them, empty for a clean network.
struct Case {
    const char *Name;
    std::function<void(ProjectConfig &)> Change;
    QStringList Expected;
};

// The demo network: Photo eye (1, Polling 8/4 at 200 ms), Push buttons (2,
// Bit-Strobe 2/0 at 100 ms), Valve bank (3, COS 4/2 at 250 ms), Drive (4,
// Cyclic 6/6 at 500 ms), Scale (5, Polling 2/2 at 200 ms), master 0 at
// 500 kbit/s; input entries 0..4, output entries 0..3.
const QList<Case> &Cases() {
    // Built once and kept, so findings_data and findings index the same list.
    static const QList<Case> cases = {
        {"nothing changed", [](ProjectConfig &) {}, {}},
        {"packet rate past what a request carries",
         [](ProjectConfig &c) { c.Devices[1].Connections[ConnPolling].PacketRate = 70000; },
         {"refused error connection 1 Polling"}},
        {"unknown baud rate: no estimate either",
         [](ProjectConfig &c) { c.MasterBaudCode = 3; },
         {"refused error setting bus"}},
        {"COM2 setting refused",
         [](ProjectConfig &c) { c.ComPorts[1].DataBit = 9; },
         {"refused error setting com2"}},
        // The entry's connection is reported once, with the entry.
        {"entry past the area's end",
         [](ProjectConfig &c) { c.InputMemCmds[4].StartOffset = 511; },
         {"refused error entry input 4"}},
        {"64 devices, one on the master's MAC ID",
         [](ProjectConfig &c) {
             // Every slot still empty gets a polled device without data, so the master's MAC ID 0
             // is taken as well, which is where the master-mac warning comes from.
             for (int mac = 0; mac < MaxDevices; ++mac)
                 if (c.Devices[mac].MacId == EmptyMacId) AddDevice(c, mac, ConnPolling, 0, 0, 200);
         },
         {"refused error device -1", "master-mac warning setting bus"}},
        // 64 bytes each way in ten fragments each, every 10 ms at 125
        // kbit/s: twice the bus, and faster than one round.
        {"bus overloaded",
         [](ProjectConfig &c) {
             // Code 0 is 125 kbit/s; the same device at the demo's 500 kbit/s would load the bus
             // far less.
             c.MasterBaudCode = 0;
             AddMappedPoll(c, 10, 64, 10);
         },
         {"bus-overload error setting bus", "packet-rate warning connection 10 Polling"}},
        // 200 bytes each way every 80 ms at 125 kbit/s: 82 % worst case, a
        // round of 74 ms.
        {"bus nearly full",
         [](ProjectConfig &c) {
             c.MasterBaudCode = 0;
             AddMappedPoll(c, 10, 200, 80);
         },
         {"bus-load-high warning setting bus"}},
        {"packet rate shorter than the round",
         [](ProjectConfig &c) { c.Devices[1].Connections[ConnPolling].PacketRate = 1; },
         {"packet-rate warning connection 1 Polling"}},
        // A rate of 0 runs once a round: never shorter than it.
        {"packet rate 0",
         [](ProjectConfig &c) { c.Devices[1].Connections[ConnPolling].PacketRate = 0; },
         {}},
        {"connection without its entry",
         [](ProjectConfig &c) {
             // Copying the last input entry over entry 2 and lowering the count to 4 keeps four
             // entries but drops entry 2, which the expected finding shows was device 3's COS
             // input.
             c.InputMemCmds[2] = c.InputMemCmds[4];
             c.InputMemCmdCount = 4;
         },
         {"unmapped-connection warning connection 3 COS input"}},
        {"device changed since it was mapped",
         [](ProjectConfig &c) { c.Devices[4].MapInvalid = true; },
         {"unmapped-connection warning connection 4 Cyclic input",
          "unmapped-connection warning connection 4 Cyclic output"}},
        {"entry for no device",
         [](ProjectConfig &c) { AddEntry(c, AreaInput, 200, 2, 12, 1); },
         {"entry-without-data warning entry input 5"}},
        {"entry for a connection without data",
         [](ProjectConfig &c) { AddEntry(c, AreaOutput, 200, 2, 2, 2); },
         {"entry-without-data warning entry output 4"}},
        {"overlapping entry",
         [](ProjectConfig &c) {
             // Device 13's two input bytes are placed at byte 0, where a demo entry already lies,
             // so only the overlap is reported.
             AddDevice(c, 13, ConnPolling, 2, 0, 200);
             AddEntry(c, AreaInput, 0, 2, 13, 1);
         },
         {"map-overlap warning entry input 5"}},
        {"second entry of a connection",
         [](ProjectConfig &c) { AddEntry(c, AreaInput, 300, 8, 1, 1); },
         {"unshown-entry warning entry input 5"}},
        {"master on a device's MAC ID",
         [](ProjectConfig &c) { c.MasterMacId = 3; },
         {"master-mac warning setting bus"}},
    };
    return cases;
}

} // namespace

class TestConfigCheck : public QObject {
    Q_OBJECT

private slots:
    void findings_data() {
        QTest::addColumn<int>("index");
        // Only the index goes into the row, and findings looks the case up again.
        for (int i = 0; i < Cases().size(); ++i)
            QTest::newRow(Cases()[i].Name) << i;
    }
    void findings() {
        QFETCH(int, index);
        const Case &k = Cases()[index];
        // Each case starts from a fresh demo network, so the expected list holds only that
        // change's findings.
        auto c = DemoConfig();
        k.Change(*c);
        const CheckResult r = CheckConfiguration(*c);
        // Joined, so that a failure shows the findings themselves.
        QCOMPARE(Describe(r).join(" | "), k.Expected.join(" | "));
        for (const Finding &f : r.Findings) {
            // Every finding, of any kind, must name its place, its message and its mend.
            QVERIFY2(!f.Where.isEmpty() && !f.Message.isEmpty() && !f.Mend.isEmpty(),
                     qPrintable(f.Text()));
        }
    }

    // Errors are listed first whatever order the check finds them in; the refused packet rate is
    // mended in Device Configuration, the master's MAC ID in Bus Parameters.
    void errorsComeFirst() {
        auto c = DemoConfig();
        c->MasterMacId = 3;
        c->Devices[1].Connections[ConnPolling].PacketRate = 70000;
        const CheckResult r = CheckConfiguration(*c);
        QCOMPARE(r.Errors(), 1);
        QCOMPARE(r.Warnings(), 1);
        QCOMPARE(r.Findings[0].Level, Severity::Error);
        QCOMPARE(r.Findings[0].Window, MendWindow::DeviceConfiguration);
        QCOMPARE(r.Findings[1].Window, MendWindow::BusParameters);
        QVERIFY(r.Findings[0].Message.contains("70000"));
    }

    void loadMessagesNameTheFigures() {
        auto c = DemoConfig();
        c->MasterBaudCode = 0;
        AddMappedPoll(*c, 10, 64, 10);
        const CheckResult r = CheckConfiguration(*c);
        const Finding &f = r.Findings[0];
        // Builds the expected figures with the same formatting helpers, so rounding cannot make
        // the test fail.
        QVERIFY2(f.Message.contains(LoadPercentText(r.Budget.WorstPercent) + " % worst case") &&
                     f.Message.contains("125 kbit/s") && f.Message.contains("estimated"),
                 qPrintable(f.Message));
        // The busiest device is named in the mend.
        QVERIFY2(f.Mend.contains("MAC ID 10"), qPrintable(f.Mend));
        const Finding &rate = r.Findings[1];
        QVERIFY2(rate.Message.contains("10 ms") &&
                     rate.Message.contains(CycleMsText(r.Budget.WorstCycleMs) + " ms"),
                 qPrintable(rate.Message));
    }

    // Until a device library exists nothing is looked up; given one, a
    // device whose sizes differ from its description is reported.
    void librarySeam() {
        auto c = DemoConfig();
        CheckOptions o;
        // Only MAC 3 is described; its COS sizes of 8 in and 2 out differ from the demo's 4 in,
        // giving one warning. Devices for which the library has nothing are left unchecked.
        o.Library = [](const DeviceEntry &d) -> std::optional<LibrarySizes> {
            if (d.MacId != 3) return std::nullopt;
            LibrarySizes s;
            s.Input[ConnCos] = 8;
            s.Output[ConnCos] = 2;
            return s;
        };
        QCOMPARE(Describe(CheckConfiguration(*c, o)),
                 QStringList{"library-sizes warning connection 3 COS"});
    }

    void jsonCarriesEveryFinding() {
        auto c = DemoConfig();
        c->MasterMacId = 3;
        AddEntry(*c, AreaInput, 200, 2, 12, 1);
        // The source name is passed through as it is given.
        const QJsonObject o = CheckJson(CheckConfiguration(*c), "net.ini");
        QCOMPARE(o["source"].toString(), QString("net.ini"));
        QCOMPARE(o["errors"].toInt(), 0);
        QCOMPARE(o["warnings"].toInt(), 2);
        QVERIFY(o["budget"].toObject()["estimate"].toBool());
        const QJsonArray f = o["findings"].toArray();
        QCOMPARE(f.size(), 2);
        const QJsonObject entry = f[0].toObject();
        QCOMPARE(entry["code"].toString(), QString("entry-without-data"));
        QCOMPARE(entry["concerns"].toString(), QString("map-entry"));
        QCOMPARE(entry["area"].toString(), QString("input"));
        // The index is the entry's place in the list: 5, the first after the demo's five input
        // entries.
        QCOMPARE(entry["index"].toInt(), 5);
        QCOMPARE(entry["window"].toString(), QString("Memory Mapping"));
        QCOMPARE(f[1].toObject()["setting"].toString(), QString("bus"));
    }
};

QTEST_GUILESS_MAIN(TestConfigCheck)
#include "tst_config_check.moc"
