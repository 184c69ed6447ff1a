// gx4120-cli restore against the simulator: each changed file written,
// verified and seen by the program's own upload; an identical file sends no
// write; a failed write ends with the status that says what the gateway
// holds, its backup and a roll back; Ctrl-C during the device download and
// at the question; backups that never replace a file; a gateway changed
// while the question was open; several gateways in one run end with a table.
// Loopback 127.0.0.184 (the gateway), .185 and .186 (two more), .187 (nobody).

#include "CliRunner.h"
#include "CliStops.h"
#include "CommissionChecks.h"
#include "GatewayProtocol.h"
#include "GatewaySimulator.h"
#include "Mutations.h"
#include "TestSupport.h"
#include "commission/Compare.h"
#include "link/GatewayLink.h"
#include "link/VersionLink.h"
#include "model/Settings.h"
#include "ui/main/frmConnect.h"
#include "ui/main/frmNETGW_DNM.h"

#include <QLineEdit>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

const QString Addr = "127.0.0.184";

// What the program's own upload shows: the main window connected through
// the Connect dialog, as a user does.
std::unique_ptr<ProjectConfig> UploadInTheProgram(const QString &address) {
    PromptScope ps;
    auto window = std::make_unique<frmNETGW_DNM>();
    window->show();
    window->Menu_Connect_Click();
    auto *dlg = qobject_cast<frmConnect *>(window->ChildWindow("frmConnect"));
    if (!dlg) return nullptr;
    dlg->Text1->setText(address);
    dlg->Command1_Click();
    std::unique_ptr<ProjectConfig> seen;
    if (Diagram.OnlineMode) seen = std::make_unique<ProjectConfig>(Project);
    window.reset();
    TheLink().Close();
    TheVersionLink().Close();
    return seen;
}

// A command line as a person pastes it into a shell, the program's name
// standing for the one under test.
CliResult RunShell(QString command) {
    command.replace(QRegularExpression("^gx4120-cli "), QStringLiteral(GX_CLI_PROGRAM " "));
    CliProcess shell({"-c", command}, false, "/bin/sh");
    return shell.Finish();
}

// The path after "The backup of ADDRESS is ".
QString BackupNamed(const QString &err, const QString &address) {
    const QRegularExpression re("The backup of " + QRegularExpression::escape(address) +
                                " is (.+)\n");
    return re.match(err).captured(1);
}

} // namespace

class TestCliRestore : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    gxsim::GatewaySimulator sim;

    QString Write(const ProjectConfig &c, const QString &name) {
        const QString path = dir.filePath(name);
        if (!WriteSettingsFile(c, path)) qFatal("cannot write %s", qPrintable(path));
        return path;
    }

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        qputenv("XDG_DATA_HOME", dir.filePath("data").toLocal8Bit());
        sim.setResetDelay(500);
        QVERIFY(sim.start(QHostAddress(Addr)));
    }
    void init() {
        sim.setState(gxsim::GatewayState::demo());
        sim.clearFaults();
        sim.clearLog();
    }

    void restoreThenVerify_data() {
        QTest::addColumn<int>("index");
        const QList<Mutation> all = Mutations();
        for (int i = 0; i < all.size(); ++i)
            QTest::newRow(all[i].Name) << i;
    }
    void restoreThenVerify() {
        QFETCH(int, index);
        const Mutation m = Mutations()[index];
        auto file = DemoConfig();
        m.Change(*file);
        const QString path = Write(*file, QStringLiteral("changed-%1.ini").arg(index));
        const QString backup = dir.filePath(QStringLiteral("backup-%1.ini").arg(index));
        QStringList args{"restore", path, "--gateway", Addr, "--yes", "--backup", backup};
        // A new master MAC ID runs only after the gateway restarts.
        if (m.Groups.Has(Group::Bus)) args << "--reset";
        CliResult r = RunCli(args);
        CLI_VERIFY(r, r.Exit == 0 && r.Err.contains("The gateway now matches the file."));
        CLI_VERIFY(r, r.OutLines().size() == 2 && r.OutLines()[1].startsWith(Addr + "  matches"));
        QVERIFY(QFileInfo::exists(backup));

        r = RunCli({"verify", path, "--gateway", Addr});
        CLI_VERIFY(r, r.Exit == 0 && r.Out.isEmpty());
        r = RunCli({"verify", backup, "--gateway", Addr});
        CLI_VERIFY(r, r.Exit == 1 && r.OutLines().size() == m.Lines.size());

        const auto seen = UploadInTheProgram(Addr);
        QVERIFY(seen);
        QVERIFY(Compare(*seen, *file).Identical());
    }

    void anIdenticalFileSendsNoWrite() {
        const QString path = Write(*DemoConfig(), "identical.ini");
        const CliResult r = RunCli({"restore", path, "--gateway", Addr, "--yes"});
        CLI_VERIFY(r, r.Exit == 0 && r.OutLines().value(1).startsWith(Addr + "  identical"));
        QVERIFY(!sim.receivedFrames().isEmpty());
        QCOMPARE(Writes(sim), 0);
    }

    // Without a terminal nothing waits for an answer, and nothing is written
    // without --yes.
    void withoutATerminalOnlyYesWrites() {
        auto file = DemoConfig();
        file->StationPerComPort = 2;
        const CliResult r = RunCli({"restore", Write(*file, "stations.ini"), "--gateway", Addr});
        CLI_VERIFY(r, r.Exit == 2 && r.Err.contains("only with --yes"));
        QCOMPARE(Writes(sim), 0);
    }

    // A gateway may hold what no window offers: its backup is written back
    // all the same, and plan and restore say what is unusual in it.
    void anUnusualBackupIsRestoredWithItsWarnings() {
        gxsim::GatewayState state = gxsim::GatewayState::demo();
        state.com[0].stopBits = 2;
        sim.setState(state);
        const QString backup = dir.filePath("unusual.ini");
        CliResult r = RunCli({"backup", "--gateway", Addr, "-o", backup});
        CLI_VERIFY(r, r.Exit == 0);
        state.com[0].baudRate = 38400;
        sim.setState(state);

        const QString warning =
            "Warning: [COM1] StopBit: 2 stop bits; the settings window offers only 1\n";
        r = RunCli({"plan", backup, "--gateway", Addr});
        CLI_VERIFY(r, r.Exit == 0 && r.Out.endsWith(warning));
        r = RunCli({"restore", backup, "--gateway", Addr, "--yes"});
        CLI_VERIFY(r, r.Exit == 0 && r.Err.contains(warning) &&
                          r.Err.contains("The gateway now matches the file."));
        QCOMPARE(sim.state().com[0].baudRate, 9600u);
        QCOMPARE(sim.state().com[0].stopBits, 2);
    }

    // The third write refused: status 4, the request named, the backup saved;
    // with --rollback-on-failure the gateway is the backup again.
    void aWriteFailingAtItsThirdRequest() {
        auto file = DemoConfig();
        file->Devices[1].Connections[ConnPolling].InputSize = 16;
        const QString path = Write(*file, "polling.ini");
        sim.rejectWrite(sim.writeCount() + 3);
        CliResult r = RunCli({"restore", path, "--gateway", Addr, "--yes"});
        CLI_VERIFY(r, r.Exit == 4 && r.Err.contains("request 3 of 18, AddDevice MAC 1 was not "
                                                    "acknowledged: rejected by the gateway: "
                                                    "exception 4 (server device failure). "));
        CLI_VERIFY(r, r.Err.contains("Written before it: StopAllDevices; BeginDeviceDownload."));
        const QString backup = BackupNamed(r.Err, Addr);
        QVERIFY2(backup.startsWith(dir.filePath("data/GX-4120 Utility/backups/")),
                 qPrintable(backup));
        QVERIFY(QFileInfo::exists(backup));
        CLI_VERIFY(r, r.OutLines().value(1).contains("not acknowledged"));

        sim.setState(gxsim::GatewayState::demo());
        sim.rejectWrite(sim.writeCount() + 3);
        r = RunCli({"restore", path, "--gateway", Addr, "--yes", "--rollback-on-failure"});
        CLI_VERIFY(r, r.Exit == 4 &&
                          r.Err.contains("Roll back: The gateway holds the backup again.") &&
                          r.OutLines().value(1).contains("not acknowledged, rolled back"));
        r = RunCli({"verify", BackupNamed(r.Err, Addr), "--gateway", Addr});
        CLI_VERIFY(r, r.Exit == 0 && r.Out.isEmpty());
    }

    // The exit status and the row say what the gateway holds: the file, the
    // backup again, or unknown. A request carried out but never answered
    // counts as written.
    void theStatusSaysWhatTheGatewayHolds_data() {
        QTest::addColumn<QStringList>("faults"); // "drop:N" or "reject:N", by write request
        QTest::addColumn<bool>("rollback");
        QTest::addColumn<int>("exit");
        QTest::addColumn<QString>("row");
        QTest::addColumn<bool>("holdsBackup");
        QTest::newRow("refused") << QStringList{"reject:3"} << false << 4 << "not acknowledged"
                                 << false;
        QTest::newRow("refused, rolled back")
            << QStringList{"reject:3"} << true << 4 << "not acknowledged, rolled back" << true;
        QTest::newRow("StopAllDevices unanswered")
            << QStringList{"drop:1"} << false << 4 << "not acknowledged" << false;
        QTest::newRow("StopAllDevices unanswered, rolled back")
            << QStringList{"drop:1"} << true << 4 << "not acknowledged, rolled back" << true;
        QTest::newRow("the roll back refused too")
            << QStringList{"reject:3", "reject:4"} << true << 6
            << "not acknowledged, roll back failed: not acknowledged" << false;
    }
    void theStatusSaysWhatTheGatewayHolds() {
        QFETCH(QStringList, faults);
        QFETCH(bool, rollback);
        QFETCH(int, exit);
        QFETCH(QString, row);
        QFETCH(bool, holdsBackup);
        auto file = DemoConfig();
        file->Devices[1].Connections[ConnPolling].InputSize = 16;
        const QString path = Write(*file, "status.ini");
        const int base = sim.writeCount();
        for (const QString &f : faults) {
            const int n = base + f.section(':', 1).toInt();
            if (f.startsWith("drop"))
                sim.dropWrite(n);
            else
                sim.rejectWrite(n);
        }
        QStringList args{"restore", path, "--gateway", Addr, "--yes"};
        if (rollback) args << "--rollback-on-failure";
        const CliResult r = RunCli(args);
        CLI_VERIFY(r, r.Exit == exit);
        CLI_VERIFY(r, r.OutLines().value(1).startsWith(Addr + "  " + row + "  "));
        const bool devicesRun = sim.state().devices[1].started && sim.state().devices[4].started;
        if (holdsBackup) {
            QVERIFY(Compare(*Held(sim), *DemoConfig()).Identical());
            QVERIFY(devicesRun);
        } else {
            // Left part-way: the message names the command that writes the
            // backup back, and that command does.
            const QRegularExpression re("To write the backup back:\n  (.+)\n");
            const QString command = re.match(r.Err).captured(1);
            CLI_VERIFY(r, command.startsWith("gx4120-cli restore '") &&
                              command.endsWith("--gateway '" + Addr + "' --all-groups"));
            sim.clearFaults();
            const CliResult back = RunShell(command + " --yes");
            CLI_VERIFY(back, back.Exit == 0);
            QVERIFY(Compare(*Held(sim), *DemoConfig()).Identical());
            QVERIFY(sim.state().devices[1].started && sim.state().devices[4].started);
        }
    }

    // Ctrl-C inside the device download: the download ends first, as the
    // progress says, and the stop counts as a failure for the roll back. A
    // second Ctrl-C ends at once, naming the last request and the command
    // that writes the backup back.
    void ctrlCDuringTheDeviceDownload_data() {
        QTest::addColumn<bool>("rollback");
        QTest::addColumn<bool>("twice");
        QTest::newRow("stopped after the download") << false << false;
        QTest::newRow("stopped and rolled back") << true << false;
        QTest::newRow("ended at once") << false << true;
    }
    void ctrlCDuringTheDeviceDownload() {
        QFETCH(bool, rollback);
        QFETCH(bool, twice);
        auto file = DemoConfig();
        file->Devices[1].Connections[ConnPolling].InputSize = 16;
        file->InputMemCmds[4].StartOffset = 40;
        QStringList args{"restore", Write(*file, "stop.ini"), "--gateway", Addr, "--yes"};
        if (rollback) args << "--rollback-on-failure";
        CliProcess cli(args);
        const InterruptInDownload interrupt(sim, cli, 2, twice);
        const CliResult r = cli.Finish();
        QVERIFY(interrupt.Sent());
        if (twice) {
            CLI_VERIFY(r, r.Exit == 130);
            const QRegularExpression re("The last request sent to " +
                                        QRegularExpression::escape(Addr) +
                                        " was request \\d+ of \\d+, \\w+");
            CLI_VERIFY(r, re.match(r.Err).hasMatch());
            const QString command =
                QRegularExpression("To write it back:\n  (.+)\n").match(r.Err).captured(1);
            CLI_VERIFY(r, command.endsWith("--all-groups"));
            const CliResult back = RunShell(command + " --yes");
            CLI_VERIFY(back, back.Exit == 0);
            QVERIFY(Compare(*Held(sim), *DemoConfig()).Identical());
        } else {
            CLI_VERIFY(r, r.Err.contains("Stopping after the device download, request 5 of "));
            // The download ran to its end, and nothing after it went out.
            QCOMPARE(int(sim.state().devices[1].conn[gxsim::Polling].inputSize), rollback ? 8 : 16);
            QCOMPARE(sim.state().inputMap[4].startOffset, uint16_t(20));
            CLI_VERIFY(r, r.Exit == 4);
            CLI_VERIFY(r, r.OutLines().value(1).startsWith(
                              Addr + (rollback ? "  stopped, rolled back  " : "  stopped  ")));
        }
        QVERIFY(sim.state().devices[1].started && sim.state().devices[4].started);
    }

    // Ctrl-C at the question is a stop, not a No; a gateway changed while
    // the question was open is not written.
    void theQuestion() {
        auto file = DemoConfig();
        file->StationPerComPort = 2;
        const QString path = Write(*file, "question.ini");
        {
            CliProcess cli({"restore", path, "--gateway", Addr}, true);
            QVERIFY(cli.WaitForErr("[y/N]"));
            cli.Interrupt();
            const CliResult r = cli.Finish();
            CLI_VERIFY(r, r.Exit == 130 && r.OutLines().value(1).startsWith(
                                               Addr + "  stopped, nothing written  "));
        }
        {
            CliProcess cli({"restore", path, "--gateway", Addr}, true);
            QVERIFY(cli.WaitForErr("[y/N]"));
            cli.Type("n\n");
            const CliResult r = cli.Finish();
            CLI_VERIFY(r, r.Exit == 0 && r.OutLines().value(1).startsWith(Addr + "  declined"));
        }
        {
            CliProcess cli({"restore", path, "--gateway", Addr}, true);
            QVERIFY(cli.WaitForErr("[y/N]"));
            sim.state().com[0].timeout = 700;
            cli.Type("y\n");
            const CliResult r = cli.Finish();
            CLI_VERIFY(r, r.Exit == 7 && r.Err.contains("COM1 Timeout: as shown 200, now 700") &&
                              r.OutLines().value(1).startsWith(Addr + "  changed since the plan"));
        }
        QCOMPARE(Writes(sim), 0);
        QCOMPARE(sim.state().stationsPerComPort, 4);
    }

    // --backup never replaces a file: not an earlier backup, not the file
    // being written. Nothing is sent then. The backup is saved, and its
    // path printed, before the first request.
    void aBackupNeverReplacesAFile() {
        auto file = DemoConfig();
        file->StationPerComPort = 2;
        const QString path = Write(*file, "backup-input.ini");
        const QString taken = dir.filePath("taken-backup.ini");
        {
            QFile f(taken);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("the only copy\n");
        }
        const QByteArray input = [&] {
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }();
        for (const QString &backup : {taken, path}) {
            const CliResult r =
                RunCli({"restore", path, "--gateway", Addr, "--yes", "--backup", backup});
            CLI_VERIFY(r, r.Exit == 2 && r.Err.contains("--backup " + backup));
        }
        QVERIFY(sim.receivedFrames().isEmpty());
        QFile f(taken);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("the only copy\n"));
        QFile in(path);
        QVERIFY(in.open(QIODevice::ReadOnly));
        QCOMPARE(in.readAll(), input);

        const QString fresh = dir.filePath("fresh-backup.ini");
        const CliResult r =
            RunCli({"restore", path, "--gateway", Addr, "--yes", "--backup", fresh});
        CLI_VERIFY(r, r.Exit == 0);
        const QString savedLine = "Backup of " + Addr + " saved: " + fresh;
        const qsizetype saved = r.Err.indexOf(savedLine);
        const qsizetype first = r.Err.indexOf("[1/1] WriteSystemSettings");
        CLI_VERIFY(r, saved >= 0 && first > saved);
        // Its path is first printed once it exists, never as if it did before.
        CLI_VERIFY(r, r.Err.indexOf(fresh) == saved + savedLine.size() - fresh.size());
    }

    // One after the other, every gateway in the table, the worst status last.
    void severalGatewaysInOneRun() {
        gxsim::GatewaySimulator second, third;
        second.setState(gxsim::GatewayState::demo());
        third.setState(gxsim::GatewayState::demo());
        QVERIFY(second.start(QHostAddress("127.0.0.185")));
        QVERIFY(third.start(QHostAddress("127.0.0.186")));
        auto file = DemoConfig();
        file->ComPorts[0].Timeout = 500;
        const QString path = Write(*file, "timeout.ini");
        const CliResult r = RunCli({"restore", path, "--gateway", "127.0.0.185", "--gateway",
                                    "127.0.0.187", "--gateway", "127.0.0.186", "--yes"});
        CLI_VERIFY(r, r.Exit == 3);
        const QStringList rows = r.OutLines();
        CLI_VERIFY(r, rows.size() == 4 && rows[0].startsWith("GATEWAY") &&
                          rows[1].startsWith("127.0.0.185  matches") &&
                          rows[2].startsWith("127.0.0.187  unreachable") &&
                          rows[3].startsWith("127.0.0.186  matches"));
        QCOMPARE(second.state().com[0].timeout, 500);
        QCOMPARE(third.state().com[0].timeout, 500);
    }
};

QTEST_MAIN(TestCliRestore)
#include "tst_cli_restore.moc"
