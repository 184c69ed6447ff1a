// gx4120-cli check as a program: a file with one finding of each kind lists
// exactly those, as text and as JSON, with the exit status of its worst;
// the demo network is clean as a file and as a gateway.
// Loopback 127.0.28.1 (the gateway), 127.0.28.2 (nobody).

#include "CliRunner.h"
#include "GatewaySimulator.h"
#include "Mutations.h"
#include "model/Settings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString Addr = "127.0.28.1";

// Sets up one connection of device mac, on top of whatever the demo already holds there;
// EntryCount counts the directions that carry data, so 64/64 gives 2 and 2/0 gives 1.
void AddDevice(ProjectConfig &c, int mac, int conn, int in, int out, int rate) {
    DeviceEntry &d = c.Devices[mac];
    d.MacId = uint8_t(mac);
    d.AllocateChoiceByte = 0x01;
    d.Description = QString("Unit %1").arg(mac);
    IoConnection &io = d.Connections[conn];
    io.InputSize = in;
    io.OutputSize = out;
    io.PacketRate = rate;
    io.EntryCount = (in > 0) + (out > 0);
    io.InputEntryCount = in > 0;
    io.OutputEntryCount = out > 0;
}

// Appends at the end of the input or output list and raises the matching count through the
// reference, so entries follow the demo's own in call order; the last field is 0 for input and 1
// for output.
void AddEntry(ProjectConfig &c, bool input, int start, int length, int mac, int connType) {
    int32_t &count = input ? c.InputMemCmdCount : c.OutputMemCmdCount;
    (input ? c.InputMemCmds : c.OutputMemCmds)[count++] =
        MemCmdEntry{start, length, uint8_t(mac), uint8_t(connType), uint8_t(input ? 0 : 1)};
}

// The demo network at 125 kbit/s with one finding of each kind the file can
// hold, in the order the check lists them, with the place each names.
struct Expected {
    // Code is the finding's code as JSON gives it; Where is the place named both at the start of a
    // text line and in JSON "where".
    QString Code, Where;
};
// Compared position by position, so the order is the check's own; the first two are errors and the
// rest warnings, as the i < 2 tests expect. The entry numbers start at one: the input entries
// added after the demo's five sit at indexes 5 to 8, and the ones at bytes 200, 0 and 300 are
// listed as 7, 8 and 9.
const QList<Expected> EachKind = {
    {"refused", "[COM2] DataBit"},
    {"bus-overload", "Bus load"},
    {"packet-rate", "MAC ID 10 (Unit 10), Polling"},
    {"unmapped-connection", "MAC ID 11 (Unit 11), COS"},
    {"entry-without-data", "Input map entry 7"},
    {"map-overlap", "Input map entry 8"},
    {"unshown-entry", "Input map entry 9"},
    {"master-mac", "Master MAC ID"},
};

void OneOfEach(ProjectConfig &c) {
    // Code 0 is 125 kbit/s, the rate the expected "at 125 kbit/s" text names.
    c.MasterBaudCode = 0;
    c.ComPorts[1].DataBit = 9; // neither 7 nor 8
    // 64 bytes each way every 10 ms: twice the bus, and faster than a round.
    AddDevice(c, 10, ConnPolling, 64, 64, 10);
    // Mapping device 10 both ways keeps it out of the unmapped and entry findings, so it gives
    // only the bus and packet-rate ones.
    AddEntry(c, true, 100, 64, 10, 1);
    AddEntry(c, false, 100, 64, 10, 1);
    AddDevice(c, 11, ConnCos, 2, 0, 500); // placed nowhere
    AddEntry(c, true, 200, 2, 12, 1);     // no device 12
    AddDevice(c, 13, ConnPolling, 2, 0, 500);
    AddEntry(c, true, 0, 2, 13, 1);  // over the Photo eye's bytes
    AddEntry(c, true, 300, 8, 1, 1); // the Photo eye's second entry
    c.MasterMacId = 3;               // the Valve bank's
}

} // namespace

// All tests share one temporary directory and one simulator, both set up once in initTestCase
// before any test runs.
class TestCliCheck : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    gxsim::GatewaySimulator sim;

    // Each call starts from a fresh DemoConfig, so changes never carry from one test to the next;
    // the same name overwrites the earlier file, and a failed write stops the whole run.
    QString Write(const QString &name, const std::function<void(ProjectConfig &)> &change) {
        auto c = DemoConfig();
        change(*c);
        const QString path = dir.filePath(name);
        if (!WriteSettingsFile(*c, path)) qFatal("cannot write %s", qPrintable(path));
        return path;
    }

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        sim.setState(gxsim::GatewayState::demo());
        // Starting with the demo state lets the gateway row of demoNetworkIsClean see the same
        // network as the file row.
        QVERIFY(sim.start(QHostAddress(Addr)));
    }

    // Exit status 2 follows from the errors. Only lines starting "error: " or "warning: " are
    // findings, and each is followed by an indented "Mend: " line, so counting those must give the
    // number of findings.
    void oneOfEachKindAsText() {
        const QString file = Write("each.ini", OneOfEach);
        const CliResult r = RunCli({"check", file});
        CLI_VERIFY(r, r.Exit == 2);
        QStringList found;
        for (const QString &line : r.OutLines())
            if (line.startsWith("error: ") || line.startsWith("warning: ")) found << line;
        CLI_VERIFY(r, found.size() == EachKind.size());
        for (int i = 0; i < EachKind.size(); ++i) {
            const QString prefix = i < 2 ? "error: " : "warning: ";
            CLI_VERIFY(r, found[i].startsWith(prefix + EachKind[i].Where + ": "));
        }
        CLI_VERIFY(r, r.Out.count("\n  Mend: ") == EachKind.size());
        CLI_VERIFY(r, r.Out.contains("Bus load estimate: ") && r.Out.contains("at 125 kbit/s"));
        CLI_VERIFY(r, r.OutLines().last() == "2 errors, 6 warnings.");
    }

    // The JSON carries the same findings in the same order, and its budget names MAC 10 as the
    // busiest device.
    void oneOfEachKindAsJson() {
        const QString file = Write("each.ini", OneOfEach);
        const CliResult r = RunCli({"check", file, "--json"});
        CLI_VERIFY(r, r.Exit == 2);
        QJsonParseError error;
        const QJsonObject o = QJsonDocument::fromJson(r.Out.toUtf8(), &error).object();
        CLI_VERIFY(r, error.error == QJsonParseError::NoError);
        QCOMPARE(o["source"].toString(), file);
        QCOMPARE(o["errors"].toInt(), 2);
        QCOMPARE(o["warnings"].toInt(), 6);
        const QJsonArray findings = o["findings"].toArray();
        QCOMPARE(findings.size(), EachKind.size());
        for (int i = 0; i < EachKind.size(); ++i) {
            const QJsonObject f = findings[i].toObject();
            QCOMPARE(f["code"].toString(), EachKind[i].Code);
            QCOMPARE(f["where"].toString(), EachKind[i].Where);
            QCOMPARE(f["severity"].toString(), QString(i < 2 ? "error" : "warning"));
            QVERIFY(!f["mend"].toString().isEmpty());
        }
        const QJsonObject budget = o["budget"].toObject();
        QCOMPARE(budget["baudKbit"].toInt(), 125);
        QVERIFY(budget["worstLoadPercent"].toDouble() > 100);
        QCOMPARE(budget["busiest"].toArray()[0].toObject()["mac"].toInt(), 10);
    }

    // 200 bytes each way every 80 ms at 125 kbit/s: 82 % worst case.
    void warningsOnlyExitOne() {
        // The only finding is the high bus load warning, so the exit status is 1 and the summary
        // counts no errors.
        const QString file = Write("busy.ini", [](ProjectConfig &c) {
            c.MasterBaudCode = 0;
            AddDevice(c, 10, ConnPolling, 200, 200, 80);
            AddEntry(c, true, 100, 200, 10, 1);
            AddEntry(c, false, 100, 200, 10, 1);
        });
        const CliResult r = RunCli({"check", file});
        CLI_VERIFY(r, r.Exit == 1);
        CLI_VERIFY(r, r.OutLines().first().startsWith("warning: Bus load: the estimated load is"));
        CLI_VERIFY(r, r.OutLines().last() == "0 errors, 1 warning.");
    }

    void demoNetworkIsClean_data() {
        QTest::addColumn<bool>("gateway");
        QTest::newRow("file") << false;
        QTest::newRow("gateway") << true;
    }
    void demoNetworkIsClean() {
        QFETCH(bool, gateway);
        // "gw:" selects the gateway; an empty change writes the demo network unchanged.
        const QString side = gateway ? "gw:" + Addr : Write("demo.ini", [](ProjectConfig &) {});
        for (const bool json : {false, true}) {
            QStringList args{"check", side};
            if (json) args << "--json";
            const CliResult r = RunCli(args);
            CLI_VERIFY(r, r.Exit == 0);
            if (json) {
                const QJsonObject o = QJsonDocument::fromJson(r.Out.toUtf8()).object();
                CLI_VERIFY(r, o["findings"].toArray().isEmpty() && o["errors"].toInt() == 0);
            } else {
                CLI_VERIFY(r, r.OutLines().last() == "No findings.");
            }
        }
    }

    // A missing file gives status 2 with nothing on standard output; an unreachable gateway gives
    // 3; no argument at all gives 2 and a usage message.
    void unreadableFileAndGatewayDown() {
        const QString missing = dir.filePath("missing.ini");
        CliResult r = RunCli({"check", missing});
        CLI_VERIFY(r, r.Exit == 2 && r.Out.isEmpty() && r.Err.contains("missing.ini"));
        r = RunCli({"check", "gw:127.0.28.2"});
        CLI_VERIFY(r, r.Exit == 3 && r.Out.isEmpty());
        r = RunCli({"check"});
        CLI_VERIFY(r, r.Exit == 2 && r.Err.contains("check: the settings file or gw:ADDRESS is "
                                                    "missing"));
    }
};

QTEST_GUILESS_MAIN(TestCliCheck)
#include "tst_cli_check.moc"
