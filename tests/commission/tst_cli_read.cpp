// gx4120-cli's reading commands against the simulator: backup, diff, verify,
// plan, restore --dry-run, export-map, monitor, and its usage errors.
// Loopback 127.0.0.181 (the gateway), .182 (nobody), .183 (the window's).

#include "CliRunner.h"
#include "GatewayProtocol.h"
#include "Mutations.h"
#include "OnlineBench.h"
#include "commission/Plan.h"
#include "model/Settings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

const QString Addr = "127.0.0.181";
// The "gw:" form names a gateway where diff takes two sources, either of which may be a file.
const QString Gw = "gw:" + Addr;

QByteArray FileBytes(const QString &path) {
    QFile f(path);
    // A file that cannot be opened reads as empty.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The frames of a `plan` listing, from its "send" lines.
QList<QByteArray> SentFrames(const QString &listing) {
    QList<QByteArray> frames;
    for (const QString &line : listing.split('\n')) {
        const QString t = line.trimmed();
        // "send  01 0a" yields the two bytes 0x01 0x0a. Only trimmed lines with two spaces after
        // "send" count.
        if (t.startsWith("send  ")) frames << QByteArray::fromHex(t.mid(6).remove(' ').toLatin1());
    }
    return frames;
}

// A difference as verify and a diff of a file with a gateway print it:
// "COM1 BaudRate: 19200 -> 9600" as "COM1 BaudRate: file 19200, gateway 9600".
QStringList FileAndGateway(const QStringList &texts) {
    QStringList lines;
    for (const QString &t : texts) {
        // For "COM1 BaudRate: 19200 -> 9600", colon is 15 and arrow is 20, so mid(15, 5) is
        // "19200" and mid(24) is "9600".
        const qsizetype colon = t.indexOf(": ") + 2, arrow = t.lastIndexOf(" -> ");
        lines << t.left(colon) + "file " + t.mid(colon, arrow - colon) + ", gateway " +
                     t.mid(arrow + 4);
    }
    return lines;
}

} // namespace

class TestCliRead : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // One simulator for the whole class, started once. Tests that count frames clear its log
    // first.
    gxsim::GatewaySimulator sim;

    QString FileOf(const Mutation &m) {
        auto c = DemoConfig();
        m.Change(*c);
        // Spaces in the mutation's name become underscores in the file name.
        const QString path = dir.filePath(QString(m.Name).replace(' ', '_') + ".ini");
        if (!WriteSettingsFile(*c, path)) qFatal("cannot write %s", qPrintable(path));
        return path;
    }

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        // Backups without -o go to the per-user data folder: this test's own.
        qputenv("XDG_DATA_HOME", dir.filePath("data").toLocal8Bit());
        sim.setState(gxsim::GatewayState::demo());
        QVERIFY(sim.start(QHostAddress(Addr)));
    }

    void backupIsTheFileSaveSettingWritesOnline() {
        // The window's side connects to its own gateway at .183. Its online "save settings" is
        // what the command-line backup must match byte for byte.
        OnlineBench bench("127.0.0.183");
        bench.Connect();
        QVERIFY(Diagram.OnlineMode);
        const QString saved = dir.filePath("saved-online.ini");
        QVERIFY(SaveSettings(saved));

        const QString mine = dir.filePath("backup.ini");
        const CliResult r = RunCli({"backup", "--gateway", "127.0.0.183", "-o", mine});
        CLI_VERIFY(r, r.Exit == 0);
        QCOMPARE(r.Out, mine + "\n");
        QCOMPARE(FileBytes(mine), FileBytes(saved));

        // Without -o: the backups folder, its path the only output.
        const CliResult d = RunCli({"backup", "--gateway", "127.0.0.183"});
        CLI_VERIFY(d, d.Exit == 0 && d.OutLines().size() == 1);
        // Without -o the file goes under the redirected data folder, named after the address, and
        // its path is the one line on stdout.
        QVERIFY2(d.Out.startsWith(dir.filePath("data/GX-4120 Utility/backups/127.0.0.183-")),
                 qPrintable(d.Out));
        QCOMPARE(FileBytes(d.Out.trimmed()), FileBytes(saved));
    }

    void theGatewaysOwnFileListsNothing() {
        const QString file = dir.filePath("own.ini");
        // A backup of the gateway, compared with that same gateway, must show no difference.
        QCOMPARE(RunCli({"backup", "--gateway", Addr, "-o", file}).Exit, 0);
        for (const QStringList &args :
             {QStringList{"diff", file, Gw}, QStringList{"verify", file, "--gateway", Addr}}) {
            const CliResult r = RunCli(args);
            CLI_VERIFY(r, r.Exit == 0 && r.Out.isEmpty());
        }
        // The gateway is given first here, so the order of the operands does not matter for a
        // match.
        const CliResult j = RunCli({"diff", "--json", Gw, file});
        CLI_VERIFY(j, j.Exit == 0);
        const QJsonObject o = QJsonDocument::fromJson(j.Out.toUtf8()).object();
        QVERIFY(o["identical"].toBool());
        QVERIFY(o["differences"].toArray().isEmpty());
    }

    // At a shell a match is said in one line; a script reads silence.
    void aMatchIsSaidOnATerminalOnly_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("said");
        const QString own = dir.filePath("own.ini"), copy = dir.filePath("copy.ini");
        QTest::newRow("verify") << QStringList{"verify", own, "--gateway", Addr}
                                << QString("%1 holds %2").arg(Gw, own);
        QTest::newRow("diff with a gateway")
            << QStringList{"diff", Gw, own} << QString("%1 and %2 are the same").arg(Gw, own);
        QTest::newRow("diff of two files")
            << QStringList{"diff", own, copy} << QString("%1 and %2 are the same").arg(own, copy);
    }
    void aMatchIsSaidOnATerminalOnly() {
        QFETCH(QStringList, args);
        QFETCH(QString, said);
        const QString own = dir.filePath("own.ini");
        // The files are created if this test runs on its own.
        if (!QFile::exists(own)) QCOMPARE(RunCli({"backup", "--gateway", Addr, "-o", own}).Exit, 0);
        if (!QFile::exists(dir.filePath("copy.ini")))
            QVERIFY(QFile::copy(own, dir.filePath("copy.ini")));

        // With stderr on a terminal the match is said there. Through a pipe the same command says
        // nothing, and stdout stays empty in both cases.
        const CliResult t = RunCliErrOnTerminal(args);
        CLI_VERIFY(t, t.Exit == 0 && t.Out.isEmpty());
        CLI_VERIFY(t, t.Err.split('\n').contains(said));
        const CliResult p = RunCli(args);
        CLI_VERIFY(p, p.Exit == 0 && p.Out.isEmpty() && !p.Err.contains(said));
    }

    void changedFilesListExactlyTheirChange_data() {
        QTest::addColumn<int>("index");
        const QList<Mutation> all = Mutations();
        for (int i = 0; i < all.size(); ++i)
            QTest::newRow(all[i].Name) << i;
    }
    void changedFilesListExactlyTheirChange() {
        QFETCH(int, index);
        const Mutation m = Mutations()[index];
        const QString file = FileOf(m);

        CliResult r = RunCli({"diff", file, Gw});
        // Exit 1 and exactly the mutation's lines, in the "file X, gateway Y" form.
        CLI_VERIFY(r, r.Exit == 1 && r.OutLines() == FileAndGateway(m.Lines));
        r = RunCli({"verify", file, "--gateway", Addr});
        CLI_VERIFY(r, r.Exit == 1 && r.OutLines() == FileAndGateway(m.Lines));

        r = RunCli({"diff", file, Gw, "--json"});
        CLI_VERIFY(r, r.Exit == 1);
        const QJsonObject o = QJsonDocument::fromJson(r.Out.toUtf8()).object();
        QCOMPARE(o["identical"].toBool(), false);
        // "b" is the second source, the gateway. The JSON texts keep the "old -> new" form and
        // each names one of the mutation's groups.
        QCOMPARE(o["b"].toString(), Gw);
        QStringList keys;
        for (Group g : WritableGroups)
            if (m.Groups.Has(g)) keys << GroupKey(g);
        QStringList texts;
        for (const QJsonValue v : o["differences"].toArray()) {
            texts << v["text"].toString();
            QVERIFY(keys.contains(v["group"].toString()));
        }
        QCOMPARE(texts, m.Lines);

        // The plan: the requests of that group alone, byte for byte.
        r = RunCli({"plan", file, "--gateway", Addr});
        CLI_VERIFY(r, r.Exit == 0);
        auto gateway = DemoConfig();
        auto changed = DemoConfig();
        m.Change(*changed);
        // The expected plan is built here from the demo settings to the changed settings. Every
        // step belongs to the mutation's groups, and the frames must match in order.
        const WritePlan expected = BuildWritePlan(*gateway, *changed);
        QList<QByteArray> frames;
        for (const PlanStep &s : expected.Steps) {
            QVERIFY(m.Groups.Has(s.Grp));
            frames << s.Frame;
            QVERIFY2(r.Out.contains(QString("[%1] %2\n").arg(GroupName(s.Grp), s.Name)),
                     qPrintable(s.Name));
        }
        QCOMPARE(SentFrames(r.Out), frames);
        QVERIFY(r.Out.contains("Expected duration: "));
    }

    void dryRunSendsNothingButReads() {
        auto c = DemoConfig();
        // Every mutation at once, so the dry run lists many requests.
        for (const Mutation &m : Mutations())
            m.Change(*c);
        const QString file = dir.filePath("all.ini");
        QVERIFY(WriteSettingsFile(*c, file));
        sim.clearLog();
        const CliResult r = RunCli({"restore", file, "--gateway", Addr, "--dry-run", "--yes"});
        CLI_VERIFY(r, r.Exit == 0 && SentFrames(r.Out).size() > 10);
        // The dry run did read the gateway, yet none of the frames it sent was a write request.
        QVERIFY(!sim.receivedFrames().isEmpty());
        for (const QByteArray &f : sim.receivedFrames())
            QVERIFY2(!gxsim::IsWriteRequest(f, false), f.toHex(' ').constData());
        QVERIFY(r.Out.contains("dry run"));
    }

    void exportMapOfTheDemoNetwork() {
        const CliResult r = RunCli({"export-map", Gw, "--csv"});
        CLI_VERIFY(r, r.Exit == 0);
        // Each area is numbered without gaps: device 1 takes 30001..30008, length 8, so device 2
        // starts at 30009.
        QCOMPARE(r.Out, QString("area,first,last,length,mac_id,description,connection\n"
                                "input,30001,30008,8,1,DEVICE 1,Polling\n"
                                "input,30009,30010,2,2,DEVICE 2,Bit-Strobe\n"
                                "input,30011,30014,4,3,DEVICE 3,COS\n"
                                "input,30015,30020,6,4,DEVICE 4,Cyclic\n"
                                "input,30021,30022,2,5,DEVICE 5,Polling\n"
                                "output,40001,40004,4,1,DEVICE 1,Polling\n"
                                "output,40005,40006,2,3,DEVICE 3,COS\n"
                                "output,40007,40012,6,4,DEVICE 4,Cyclic\n"
                                "output,40013,40014,2,5,DEVICE 5,Polling\n"));
    }

    // One JSON object a line, the devices as the diagram colours them and the
    // input bytes moving; Ctrl-C ends it cleanly.
    void monitorPrintsJsonLinesUntilCtrlC() {
        QProcess p;
        p.start(GX_CLI_PROGRAM,
                {"monitor", "--gateway", Addr, "--interval", "150", "--json-lines"});
        QByteArray out;
        // Waits for five JSON lines, or for the process to end early, before it is interrupted.
        QVERIFY(WaitUntil(
            [&] {
                out += p.readAllStandardOutput();
                return out.count('\n') >= 5 || p.state() == QProcess::NotRunning;
            },
            20000));
        ::kill(pid_t(p.processId()), SIGINT);
        QVERIFY(WaitUntil([&] { return p.state() == QProcess::NotRunning; }, 5000));
        out += p.readAllStandardOutput();
        // Ctrl-C ends the monitor with a normal exit, code 0, and a complete last line.
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        QVERIFY(out.endsWith('\n'));

        QSet<QByteArray> inputs;
        for (const QByteArray &line : out.split('\n')) {
            if (line.isEmpty()) continue;
            QJsonParseError e;
            const QJsonObject o = QJsonDocument::fromJson(line, &e).object();
            QVERIFY2(e.error == QJsonParseError::NoError, line.constData());
            QStringList colours;
            for (const QJsonValue d : o["devices"].toArray())
                colours << QString("%1 %2").arg(d["mac"].toInt()).arg(d["colour"].toString());
            QCOMPARE(colours, (QStringList{"1 green", "2 green", "3 green", "4 red", "5 blue"}));
            const QJsonArray input = o["input"].toArray();
            QCOMPARE(input.size(), 512);
            QByteArray bytes;
            for (const QJsonValue v : input)
                bytes.append(char(v.toInt()));
            // The set gains a new member whenever these first 22 bytes differ between lines; two
            // members show that the input moved.
            inputs.insert(bytes.left(22)); // the mapped bytes of the running devices
        }
        QVERIFY2(inputs.size() >= 2, "the input bytes did not move");
    }

    // Without --json-lines, a screen per reading: the devices in words, the
    // whole input area first, then only the rows that changed.
    void monitorShowsStatesAndChangedInputRows() {
        QProcess p;
        p.start(GX_CLI_PROGRAM, {"monitor", "--gateway", Addr, "--interval", "150"});
        QByteArray out;
        QVERIFY(WaitUntil(
            [&] {
                out += p.readAllStandardOutput();
                // Readings are separated by a blank line, so three separators mean at least three
                // whole readings.
                return out.count("\n\n") >= 3 || p.state() == QProcess::NotRunning;
            },
            20000));
        ::kill(pid_t(p.processId()), SIGINT);
        QVERIFY(WaitUntil([&] { return p.state() == QProcess::NotRunning; }, 5000));
        out += p.readAllStandardOutput();
        QCOMPARE(p.exitCode(), 0);

        const QStringList readings = QString::fromUtf8(out).split("\n\n", Qt::SkipEmptyParts);
        QVERIFY2(readings.size() >= 3, out.constData());
        for (int i = 0; i < readings.size(); ++i) {
            const QStringList lines = readings[i].split('\n', Qt::SkipEmptyParts);
            QVERIFY2(lines.value(0).endsWith("  network running  module OK"), out.constData());
            QCOMPARE(lines.mid(1, 5),
                     (QStringList{"MAC 1  running", "MAC 2  running", "MAC 3  running",
                                  "MAC 4  error", "MAC 5  stopped"}));
            QStringList offsets;
            for (const QString &l : lines.mid(7))
                offsets << l.section(':', 0, 0);
            if (i == 0) {
                QCOMPARE(lines.value(6), "input, 512 bytes:");
                QCOMPARE(offsets.size(), 32);
                QCOMPARE(offsets.last(), "0x01f0");
            } else {
                // Only the running devices' mapped bytes move.
                QVERIFY2(lines.value(6) == "input unchanged" ||
                             lines.value(6).endsWith(" changed:"),
                         qPrintable(readings[i]));
                // After the first reading only rows 0x0000 and 0x0010 ever appear.
                for (const QString &o : offsets)
                    QVERIFY2(o == "0x0000" || o == "0x0010", qPrintable(readings[i]));
            }
        }
    }

    // One file often serves several gateways, and its address line is the
    // one deleted: the keys after it would be passed over and their fields
    // written as 0. Every command refuses the file before it reaches a
    // gateway, and names each key.
    void aFileWithoutItsAddressLineIsRefused() {
        const QString path = dir.filePath("no-address.ini");
        QVERIFY(WriteSettingsFile(*DemoConfig(), path));
        QByteArray text = FileBytes(path);
        const qsizetype at = text.indexOf("IP Address=");
        QVERIFY(at > 0);
        // Removes from the start of the key through its newline, so no empty line is left.
        text.remove(at, text.indexOf('\n', at) + 1 - at);
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text);
        f.close();

        for (const QStringList &args :
             {QStringList{"diff", path, Gw}, QStringList{"diff", Gw, path},
              QStringList{"plan", path, "--gateway", Addr},
              QStringList{"verify", path, "--gateway", Addr},
              QStringList{"restore", path, "--gateway", Addr, "--yes"}}) {
            // The log is cleared per command, so each command is shown to send nothing on its own.
            sim.clearLog();
            const CliResult r = RunCli(args);
            CLI_VERIFY(r, r.Exit == 2 && r.Out.isEmpty());
            const QStringList lines = r.Err.split('\n', Qt::SkipEmptyParts);
            // The one missing line is reported as 12 problems, first the missing key and then each
            // later key, as out of place, with its line number.
            QCOMPARE(lines.value(0),
                     QString("Cannot read the settings file %1: 12 problems").arg(path));
            QCOMPARE(lines.value(1),
                     QString("  %1 line 1: [Config] IP Address is missing").arg(path));
            QVERIFY2(
                r.Err.contains(path + " line 5: [Config] NetID is out of place") &&
                    r.Err.contains(path + " line 13: [Config] StationPerCOMPort is out of place"),
                qPrintable(r.Err));
            // No version request either, so the refusal came before any connection.
            QVERIFY2(sim.receivedFrames().isEmpty() && sim.versionRequests().isEmpty(),
                     qPrintable(args.join(' ')));
        }
    }

    void errorsNameTheirCause() {
        const QString bad = dir.filePath("bad.ini");
        QVERIFY(WriteSettingsFile(*DemoConfig(), bad));
        QByteArray text = FileBytes(bad);
        QVERIFY(text.contains("[COM1]\r\nEnableMode=1\r\n"));
        // An unreadable value, reported with its line number (16) and the section it is in.
        text.replace("[COM1]\r\nEnableMode=1\r\n", "[COM1]\r\nEnableMode=x\r\n");
        QFile f(bad);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text);
        f.close();
        CliResult r = RunCli({"diff", bad, Gw});
        CLI_VERIFY(r, r.Exit == 2 && r.Out.isEmpty());
        QCOMPARE(r.Err, "Cannot read the settings file " + bad +
                            " line 16: [COM1] EnableMode = \"x\" cannot be read\n");

        r = RunCli({"verify", bad, "--gateway", Addr, "--reset"});
        CLI_VERIFY(r, r.Exit == 2 && r.Err.contains("verify: unknown option --reset") &&
                          r.Err.contains("Try 'gx4120-cli verify --help'."));

        // A mistyped address is refused before any lookup or connection.
        for (const QStringList &args : {QStringList{"verify", bad, "--gateway", "127.0.0.1811"},
                                        QStringList{"diff", Gw, "gw:127.0.181"}}) {
            // Both malformed addresses are refused before any frame or version request reaches the
            // simulator.
            sim.clearLog();
            r = RunCli(args);
            CLI_VERIFY(r, r.Exit == 2 && r.Out.isEmpty() && r.Err.contains(": not an address: "));
            QVERIFY(sim.receivedFrames().isEmpty() && sim.versionRequests().isEmpty());
        }

        // Nothing listens on .182, so the backup fails to connect and exits 3.
        r = RunCli({"backup", "--gateway", "127.0.0.182"});
        CLI_VERIFY(r, r.Exit == 3 && r.Out.isEmpty() &&
                          r.Err.contains("Cannot connect to 127.0.0.182 on port 10000"));

        r = RunCli({"--version"});
        CLI_VERIFY(r, r.Exit == 0 && r.Out.startsWith("gx4120-cli ") && r.Err.isEmpty());
        r = RunCli({"restore", "--help"});
        CLI_VERIFY(r, r.Exit == 0 && r.Out.contains("--rollback-on-failure"));
    }

    // A file name or an address holding "%2" is printed as it is, not
    // filled in with the message's next argument.
    void percentSignsArePrintedAsTheyAre_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exit");
        QTest::addColumn<QString>("message");
        const QString missing = dir.filePath("line%2 of %1.ini");
        QTest::newRow("settings file that cannot be read")
            << QStringList{"diff", missing, Gw} << 2
            << "Cannot read the settings file " + missing + ": ";
        const QString wrong = dir.filePath("image%2.ini");
        // The file is closed and flushed by f's destructor when the data function returns, before
        // the row runs.
        QFile f(wrong);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[Config_EEPROM]\r\nFileType=something\r\n");
        QTest::newRow("EEPROM image of another kind")
            << QStringList{"eeprom", "export", "--port", "/dev/null-port", wrong} << 2
            << wrong + ": File Data Type Error\n";
        // An address containing "%2" must appear in the error unchanged.
        QTest::newRow("gateway address")
            << QStringList{"backup", "--gateway", "::1%2"} << 2 << "not an address: ::1%2\n";
    }

    void percentSignsArePrintedAsTheyAre() {
        QFETCH(QStringList, args);
        QFETCH(int, exit);
        QFETCH(QString, message);
        const CliResult r = RunCli(args);
        CLI_VERIFY(r, r.Exit == exit && r.Err.contains(message));
    }
};

QTEST_MAIN(TestCliRead)
#include "tst_cli_read.moc"
