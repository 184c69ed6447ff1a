// A plant of simulated gateways: sessions of their own run side by side in
// one event loop, a slow gateway holding up none of the others; verify,
// backup and restore over an inventory list exactly the gateways that
// differ, cannot be reached or hold a refused file; a restore that fails at
// one gateway rolls that one back and completes the others; the JUnit file
// parses; Ctrl-C stops every gateway at a safe point. Loopback 127.0.2.1..20
// (127.0.2.9 and .19: nobody).

#include "CliRunner.h"
#include "CliStops.h"
#include "CommissionChecks.h"
#include "GatewayProtocol.h"
#include "GatewaySimulator.h"
#include "Mutations.h"
#include "TestSupport.h"
#include "commission/Compare.h"
#include "commission/Snapshot.h"
#include "link/Session.h"
#include "model/Settings.h"
#include "platform/SideBySide.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include <memory>

namespace {

QString At(int n) {
    return QStringLiteral("127.0.2.%1").arg(n);
}

// Tallies of one JUnit file. Ok stays false until the whole file has parsed, so a file that cannot
// be opened gives zero counts and Ok false.
struct JUnitCounts {
    int Suites = 0, Cases = 0, Failures = 0, Errors = 0;
    QStringList Names;
    bool Ok = false;
};

// Counts start elements by their name wherever they sit in the tree, without checking nesting. A
// testcase also records its name attribute, and failure and error elements are counted apart from
// each other.
JUnitCounts ReadJUnit(const QString &path) {
    JUnitCounts c;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return c;
    QXmlStreamReader xml(&f);
    while (!xml.atEnd()) {
        // Only start elements count, so end tags, text and the XML declaration pass by.
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        if (xml.name() == QLatin1String("testsuite")) ++c.Suites;
        if (xml.name() == QLatin1String("testcase")) {
            ++c.Cases;
            c.Names << xml.attributes().value("name").toString();
        }
        if (xml.name() == QLatin1String("failure")) ++c.Failures;
        if (xml.name() == QLatin1String("error")) ++c.Errors;
    }
    // Ok reports only that the XML was well formed; the counts are checked by the callers.
    c.Ok = !xml.hasError();
    return c;
}

// The gateway rows of a JSON summary, by name.
QMap<QString, QJsonObject> Rows(const QString &json) {
    // JSON that does not parse gives an empty object and so an empty map. Two rows with one name
    // keep the later one, because QMap::insert replaces.
    QMap<QString, QJsonObject> rows;
    const QJsonArray all = QJsonDocument::fromJson(json.toUtf8()).object()["gateways"].toArray();
    for (const QJsonValue &v : all)
        rows.insert(v.toObject()["name"].toString(), v.toObject());
    return rows;
}

} // namespace

class TestCliFleet : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // Twenty simulators, each held by pointer. The unstarted ones are kept too, so that Sim(n) can
    // index by n - 1.
    std::vector<std::unique_ptr<gxsim::GatewaySimulator>> sims; // sims[i] on At(i + 1)

    // n counts from 1, as the addresses do: Sim(11) serves 127.0.2.11.
    gxsim::GatewaySimulator &Sim(int n) { return *sims[size_t(n - 1)]; }

    QString Write(const ProjectConfig &c, const QString &name) {
        const QString path = dir.filePath(name);
        // A file that cannot be written stops the run at once, rather than handing back a path to
        // a missing file.
        if (!WriteSettingsFile(c, path)) qFatal("cannot write %s", qPrintable(path));
        return path;
    }
    QString Inventory(const QString &name, const QStringList &lines) {
        const QString path = dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(path));
        f.write(("# the plant\nname,address,file\n" + lines.join('\n') + '\n').toUtf8());
        return path;
    }

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        // Points the per-user data folder into the temporary directory, so that backups written
        // without -o stay inside the test.
        qputenv("XDG_DATA_HOME", dir.filePath("data").toLocal8Bit());
        for (int n = 1; n <= 20; ++n) {
            auto sim = std::make_unique<gxsim::GatewaySimulator>();
            sim->setResetDelay(300);
            // Gateways 9 and 19 are built but never started; they are the "nobody" addresses of
            // the unreachable cases.
            if (n != 9 && n != 19) QVERIFY(sim->start(QHostAddress(At(n))));
            sims.push_back(std::move(sim));
        }
    }
    void init() {
        // Before each test every simulator returns to the demo state with no faults and an empty
        // log. This keeps a delayReply or rejectWrite set by one test from reaching the next.
        for (auto &sim : sims) {
            sim->setState(gxsim::GatewayState::demo());
            sim->clearFaults();
            sim->clearLog();
        }
    }

    // A gateway that answers slowly holds up none of the others: their
    // reads end first although they began after it.
    void sessionsRunSideBySide() {
        // Gateway 1 is started first (i == 0) but answers one reply late, so it should end last.
        Sim(1).delayReply(2, 1500);
        QStringList finished;
        std::vector<std::unique_ptr<GatewaySession>> sessions;
        for (int i = 0; i < 4; ++i)
            sessions.push_back(std::make_unique<GatewaySession>());
        // One slot per session. Each coroutine writes only its own slot, and a failed snapshot
        // leaves its slot empty.
        QList<std::optional<Snapshot>> read(4);
        // The coroutine lambda takes the session, address and result slot as parameters rather
        // than as captures. Parameters are copied into the coroutine frame, whereas the captures
        // would live in the temporary closure, which is destroyed once the call expression ends.
        RunSideBySide(4, 4, [&](int i) -> Task<void> {
            return [](GatewaySession &s, QString address, std::optional<Snapshot> &out,
                      QStringList &finished) -> Task<void> {
                SnapshotResult r = co_await ConnectAndSnapshotAsync(s, address);
                // The link is closed as soon as the snapshot returns, whether it succeeded or not.
                s.Link().Close();
                if (r.Ok()) out = std::move(r.Data);
                finished << address;
            }(*sessions[size_t(i)], At(i + 1), read[i], finished);
        });
        // All four sessions ended, and the slow one ended after the three that began later.
        QCOMPARE(finished.size(), 4);
        QCOMPARE(finished.last(), At(1));
        for (int i = 0; i < 4; ++i) {
            QVERIFY2(read[i].has_value(), qPrintable(At(i + 1)));
            // Each snapshot matches the demo settings, and its address field is the address that
            // session read.
            QVERIFY(Compare(*DemoConfig(), read[i]->Config).Identical());
            QCOMPARE(read[i]->Config.GatewayAddress, At(i + 1));
        }
        // The windows' model saw none of it.
        QVERIFY(Project.GatewayAddress != At(1));
    }

    // Same, two that differ, one unreachable, one refused file: exactly
    // those, in the table, the JSON and the JUnit file, and the worst status.
    void verifyListsExactlyWhatDiffers() {
        const QString same = Write(*DemoConfig(), "same.ini");
        auto com = DemoConfig();
        com->ComPorts[0].BaudRate = Fixed4::FromWhole(19200);
        const QString comFile = Write(*com, "com.ini");
        auto dev = DemoConfig();
        dev->StationPerComPort = 3;
        const QString sysFile = Write(*dev, "system.ini");
        // Whole but for one value.
        QFile bad(Write(*DemoConfig(), "bad.ini"));
        // The file is opened for read and write so that it can be read and then rewritten in
        // place.
        QVERIFY(bad.open(QIODevice::ReadWrite));
        QByteArray text = bad.readAll();
        const qsizetype at = text.indexOf("BaudRate=");
        QVERIFY(at > 0);
        // Inserts after the 9 characters of "BaudRate=", so "BaudRate=<value>" becomes
        // "BaudRate=fast<value>" at the first such key only. The file then fails to read as a
        // whole.
        text.insert(at + 9, "fast");
        // The rewritten text is longer than the old, so writing from offset 0 leaves no stale tail
        // behind.
        QVERIFY(bad.seek(0) && bad.write(text) == text.size());
        bad.close();
        // The rows cover one identical file, a COM1 difference, a System difference, an
        // unreachable address and a refused file. "mill" names its file by full path and the
        // others by bare name, with the files in the inventory's own folder. The quoted name
        // contains a comma.
        const QString inventory = Inventory(
            "verify.csv", {"north,127.0.2.1,same.ini", "south,127.0.2.2,com.ini",
                           "\"east, hall 2\",127.0.2.3,system.ini", "west,127.0.2.9,same.ini",
                           "yard,127.0.2.4,bad.ini", "mill,127.0.2.5," + same});
        const QString junit = dir.filePath("verify.xml");

        CliResult r = RunCli({"verify", "--inventory", inventory, "--jobs", "3", "--junit", junit});
        // Exit 3 is the worst of the per-gateway exits that the JSON run reports below (1, 2 and
        // 3).
        CLI_VERIFY(r, r.Exit == 3);
        const QStringList lines = r.OutLines();
        // Six gateway rows and one further line.
        CLI_VERIFY(r, lines.size() == 7);
        // Finds a row by its name followed by a space, and collapses the padding between columns
        // so that the comparison does not depend on column widths.
        auto row = [&](const QString &name) {
            for (const QString &l : lines)
                if (l.startsWith(name + ' ')) return l.simplified();
            return QString();
        };
        CLI_VERIFY(r, row("north") == "north 127.0.2.1 same");
        CLI_VERIFY(r, row("south") == "south 127.0.2.2 differs in COM1");
        // The quotes are CSV quoting only: no row starts with a quote, and the name is printed
        // with its comma.
        CLI_VERIFY(r, row("\"east,").isEmpty() &&
                          row("east, hall 2") == "east, hall 2 127.0.2.3 differs in System");
        CLI_VERIFY(r, row("west") == "west 127.0.2.9 unreachable");
        CLI_VERIFY(r, row("yard") == "yard 127.0.2.4 refused file");
        CLI_VERIFY(r, row("mill") == "mill 127.0.2.5 same");
        // The refused file sent nothing to its gateway.
        QVERIFY(Sim(4).receivedFrames().isEmpty());

        // One suite holding a case per inventory line. The four gateways that are not "same" split
        // into two failures and two errors.
        const JUnitCounts j = ReadJUnit(junit);
        QVERIFY(j.Ok);
        QCOMPARE(j.Suites, 1);
        QCOMPARE(j.Cases, 6);
        QCOMPARE(j.Failures, 2);
        QCOMPARE(j.Errors, 2);
        QVERIFY(j.Names.contains("east, hall 2"));

        // The same inventory without --jobs or --junit, with JSON on stdout instead of the table.
        r = RunCli({"verify", "--inventory", inventory, "--json"});
        CLI_VERIFY(r, r.Exit == 3);
        const auto rows = Rows(r.Out);
        QCOMPARE(rows.size(), 6);
        // Each row carries its own exit code, here 1 for "differs", alongside the groups it
        // differs in and the detail text.
        QCOMPARE(rows["south"]["exit"].toInt(), 1);
        QCOMPARE(rows["south"]["groups"].toArray().first().toString(), QString("COM1"));
        QVERIFY(
            rows["south"]["detail"].toString().contains("COM1 BaudRate: file 19200, gateway 9600"));
        QCOMPARE(rows["west"]["exit"].toInt(), 3);
        QCOMPARE(rows["yard"]["exit"].toInt(), 2);
        QVERIFY(rows["yard"]["detail"].toString().contains("BaudRate"));
    }

    // One file per gateway, named after it, never over another.
    void backupNamesFilesAfterTheGateways() {
        // The file column is empty, since a backup reads from the gateway and needs no file.
        // Gateway .19 has no listener.
        const QString inventory =
            Inventory("backup.csv", {"north,127.0.2.6,", "south,127.0.2.7,", "west,127.0.2.19,"});
        const QString out = dir.filePath("plant-backups");
        CliResult r = RunCli({"backup", "--inventory", inventory, "-o", out});
        // Exit 3 because "west" cannot be reached. Its backup file is never created, while the
        // other two are.
        CLI_VERIFY(r, r.Exit == 3);
        QVERIFY(QFileInfo::exists(out + "/north.ini"));
        QVERIFY(QFileInfo::exists(out + "/south.ini"));
        QVERIFY(!QFileInfo::exists(out + "/west.ini"));
        // A backup verified against the gateway it came from matches.
        r = RunCli({"verify", out + "/north.ini", "--gateway", At(6)});
        CLI_VERIFY(r, r.Exit == 0);
        // The second run finds north.ini taken and writes north-2.ini instead of overwriting it.
        // The path is printed in native separators.
        r = RunCli({"backup", "--inventory", inventory, "-o", out});
        CLI_VERIFY(r,
                   r.Exit == 3 && r.Out.contains(QDir::toNativeSeparators(out + "/north-2.ini")));
    }

    // The second gateway refuses its third write: it alone is rolled back,
    // the others hold their files, each with its own backup.
    void restoreRollsBackOnlyTheFailingGateway() {
        auto file = DemoConfig();
        // A polling input size that differs from the demo settings, so that each gateway gets
        // writes.
        file->Devices[1].Connections[ConnPolling].InputSize = 16;
        const QString path = Write(*file, "polling.ini");
        const QString inventory =
            Inventory("restore.csv", {"a,127.0.2.10,polling.ini", "b,127.0.2.11,polling.ini",
                                      "c,127.0.2.12,polling.ini"});
        // Gateway "b" refuses its third write request.
        Sim(11).rejectWrite(3);
        const QString junit = dir.filePath("restore.xml");
        // A longer timeout than the default, because three restores, a rollback and resets all run
        // inside it.
        const CliResult r = RunCli(
            {"restore", "--inventory", inventory, "--yes", "--json", "--junit", junit}, 240000);
        CLI_VERIFY(r, r.Exit == 4);
        const auto rows = Rows(r.Out);
        QCOMPARE(rows["a"]["result"].toString(), QString("matches"));
        QCOMPARE(rows["c"]["result"].toString(), QString("matches"));
        // Only "b" is rolled back, and the simulators' held settings agree: "a" and "c" hold the
        // file and "b" holds the demo settings again.
        QCOMPARE(rows["b"]["result"].toString(), QString("not acknowledged, rolled back"));
        QVERIFY(Compare(*file, *Held(Sim(10))).Identical());
        QVERIFY(Compare(*file, *Held(Sim(12))).Identical());
        QVERIFY(Compare(*DemoConfig(), *Held(Sim(11))).Identical());
        QStringList backups;
        // Each gateway's backup starts with its own name and a dash and exists on disk. The set of
        // size 3 proves that no two rows share one file.
        for (const QString name : {"a", "b", "c"}) {
            const QString backup = rows[name]["backup"].toString();
            QVERIFY2(QFileInfo(backup).fileName().startsWith(name + QStringLiteral("-")),
                     qPrintable(backup));
            QVERIFY(QFileInfo::exists(backup));
            backups << backup;
        }
        QCOMPARE(QSet<QString>(backups.begin(), backups.end()).size(), 3);
        CLI_VERIFY(r, r.Err.contains("b (127.0.2.11): request 3 of"));
        const JUnitCounts j = ReadJUnit(junit);
        // Three cases, and only "b" failed.
        QVERIFY(j.Ok && j.Cases == 3 && j.Failures == 1 && j.Errors == 0);
    }

    // Ctrl-C stops every running gateway at its next safe point (never
    // inside a device download) and rolls back what it wrote; a gateway not
    // yet started is left alone. A second Ctrl-C ends at once, naming what
    // every running gateway was last sent and how to write its backup back.
    void ctrlCStopsEveryGateway_data() {
        QTest::addColumn<bool>("twice");
        QTest::newRow("stopped and rolled back") << false;
        QTest::newRow("ended at once") << true;
    }
    void ctrlCStopsEveryGateway() {
        QFETCH(bool, twice);
        auto file = DemoConfig();
        // Two changes, in a device connection and in an input memory command, so that the restore
        // goes through device downloads.
        file->Devices[1].Connections[ConnPolling].InputSize = 16;
        file->InputMemCmds[4].StartOffset = 40;
        Write(*file, "stop.ini");
        const QString inventory =
            Inventory("stop.csv",
                      {"a,127.0.2.13,stop.ini", "b,127.0.2.14,stop.ini", "c,127.0.2.15,stop.ini"});
        // With --jobs 2, gateways "a" and "b" start at once and "c" waits for a free slot.
        CliProcess cli({"restore", "--inventory", inventory, "--yes", "--jobs", "2"});
        // The helper watches Sim(13) and interrupts cli, twice when `twice` is set. Sent()
        // confirms below that it did.
        const InterruptInDownload interrupt(Sim(13), cli, 2, twice);
        const CliResult r = cli.Finish(240000);
        QVERIFY(interrupt.Sent());
        // Gateway "c" had not started when the stop came, so it received no write.
        QCOMPARE(Writes(Sim(15)), 0);
        if (twice) {
            CLI_VERIFY(r, r.Exit == 130);
            CLI_VERIFY(r, r.Err.contains("a (127.0.2.13): the last request sent was request "));
            const QString command =
                QRegularExpression("a \\(127.0.2.13\\): .*\n  (.+)\n").match(r.Err).captured(1);
            CLI_VERIFY(r, command.contains("--gateway '127.0.2.13' --all-groups"));
            return;
        }
        CLI_VERIFY(r, r.Exit == 4);
        const QStringList lines = r.OutLines();
        auto result = [&](const QString &name) {
            for (const QString &l : lines)
                if (l.startsWith(name + ' ')) return l.simplified().section(' ', 2);
            return QString();
        };
        CLI_VERIFY(r, result("a").startsWith("stopped, rolled back"));
        // Depending on timing, "b" may have been stopped before it wrote anything.
        CLI_VERIFY(r, result("b").startsWith("stopped, rolled back") ||
                          result("b").startsWith("stopped, nothing written"));
        CLI_VERIFY(r, result("c").startsWith("not started"));
        for (int n : {13, 14}) {
            // Both running gateways hold the demo settings again, and their device entries 1 and 4
            // report started.
            QVERIFY(Compare(*DemoConfig(), *Held(Sim(n))).Identical());
            QVERIFY(Sim(n).state().devices[1].started && Sim(n).state().devices[4].started);
        }
    }

    void usageErrors_data() {
        // Every row expects exit 2 and the given fragment on stderr. INV and BAD stand in for
        // inventory paths that exist only once the test function runs.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("with --gateway")
            << QStringList{"verify", "--inventory", "INV", "--gateway", "127.0.2.1"}
            << "leave --gateway out";
        QTest::newRow("restore without --yes")
            << QStringList{"restore", "--inventory", "INV"} << "only with --yes";
        QTest::newRow("backup without -o")
            << QStringList{"backup", "--inventory", "INV"} << "needs -o DIR";
        QTest::newRow("a file operand")
            << QStringList{"verify", "x.ini", "--inventory", "INV"} << "unexpected operand";
        QTest::newRow("jobs 0") << QStringList{"verify", "--inventory", "INV", "--jobs", "0"}
                                << "--jobs takes";
        QTest::newRow("jobs without inventory")
            << QStringList{"verify", "x.ini", "--gateway", "127.0.2.1", "--jobs", "4"}
            << "belong to --inventory";
        QTest::newRow("a bad line") << QStringList{"verify", "--inventory", "BAD"} << "bad.csv:4:";
    }
    void usageErrors() {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        const QString good = Inventory("good.csv", {"north,127.0.2.1,same.ini"});
        const QString bad =
            Inventory("bad.csv", {"north,127.0.2.1,same.ini", "south,127.0.2.1,same.ini"});
        // The anchors replace only an argument that is exactly "INV" or "BAD", never one that
        // contains those letters.
        args.replaceInStrings(QRegularExpression("^INV$"), good);
        args.replaceInStrings(QRegularExpression("^BAD$"), bad);
        const CliResult r = RunCli(args);
        CLI_VERIFY(r, r.Exit == 2 && r.Err.contains(message));
        // No frame reached gateway 1, so each usage error ended the program before any connection
        // was made.
        QVERIFY(Sim(1).receivedFrames().isEmpty());
    }
};

QTEST_MAIN(TestCliFleet)
#include "tst_cli_fleet.moc"
