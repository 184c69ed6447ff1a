// The engine against the simulator: snapshots that leave the program's
// model alone, writes that stop at the first unacknowledged request, roll
// back, bus parameters pending until a reset, a NetID changed under way,
// a stop that waits for the device download's end, requests carried out
// but never answered, devices that must run again, backups that never
// replace a file.
// Loopback 127.0.0.178.

#include "CommissionChecks.h"
#include "GatewayModel.h"
#include "GatewayProtocol.h"
#include "GatewaySimulator.h"
#include "Mutations.h"
#include "TestSupport.h"
#include "commission/Snapshot.h"
#include "commission/Write.h"
#include "link/GatewayLink.h"
#include "model/Settings.h"
#include "modules/ParaDef.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

const QString Addr = "127.0.0.178";

struct Run {
    WritePlan Plan;
    WriteReport Report;
};

// The write request number (from 1) of the first step named so.
int WriteNumber(const WritePlan &plan, const QString &name) {
    int n = 0;
    for (const PlanStep &s : plan.Steps) {
        if (!s.Writes) continue;
        ++n;
        if (s.Name.startsWith(name)) return n;
    }
    return -1;
}

// A file that changes the devices, the input map and COM1: a device
// download between a group before and groups after it.
std::unique_ptr<ProjectConfig> ThreeGroups() {
    auto file = DemoConfig();
    file->Devices[1].Connections[ConnPolling].InputSize = 16;
    file->InputMemCmds[4].StartOffset = 40;
    file->ComPorts[0].BaudRate = Fixed4::FromWhole(19200);
    return file;
}

} // namespace

class TestWrite : public QObject {
    Q_OBJECT

    gxsim::GatewaySimulator sim;
    QTemporaryDir dir;
    PromptScope ps;

    bool Running(int mac) const { return sim.state().devices[size_t(mac)].started; }
    // The demo network's devices that run (device 5 is stopped).
    bool DemoRunning() const { return Running(1) && Running(2) && Running(3) && Running(4); }

    // Reads the gateway, plans the file and writes it, as restore does.
    Run Write(const ProjectConfig &file, bool reset = false, bool rollback = false,
              const WriteObserver &observer = {}, GroupSet groups = GroupSet::All()) {
        Run run;
        const SnapshotResult s = ConnectAndSnapshot(Addr);
        if (!s.Ok()) qFatal("snapshot: %s", qPrintable(s.Message));
        PlanOptions options;
        options.Reset = reset;
        options.Groups = groups;
        run.Plan = BuildWritePlan(s.Data->Config, file, options);
        WriteOptions write;
        write.BackupPath = dir.filePath(QStringLiteral("backup-%1.ini").arg(sim.requestCount()));
        write.RollbackOnFailure = rollback;
        write.RestartWaitMs = 200;
        run.Report = ExecuteWrite(*s.Data, file, run.Plan, options, write, observer);
        TheLink().Close();
        return run;
    }

private slots:
    void initTestCase() {
        sim.setResetDelay(300);
        QVERIFY(sim.start(QHostAddress(Addr)));
    }
    void init() {
        sim.setState(gxsim::GatewayState::demo());
        sim.clearFaults();
        sim.setResponding(true);
        ResetAll();
    }

    // The upload read back as the model the independent stand-in describes;
    // taking it, on a new connection or the open link, changes nothing in
    // the program's model.
    void snapshotsLeaveTheModelAlone() {
        Project.NetId = 99;
        Gateway.GatewayAllocChoice[0] = 7;
        const SnapshotResult a = ConnectAndSnapshot(Addr);
        QVERIFY2(a.Ok(), qPrintable(a.Message));
        QVERIFY2(Compare(a.Data->Config, *DemoConfig()).Identical(),
                 qPrintable(Lines(Compare(a.Data->Config, *DemoConfig()))));
        QCOMPARE(a.Data->Config.Devices[3].Description, QString("DEVICE 3"));
        QCOMPARE(a.Data->Config.OsVersion, QString("v5.21 (2007/04/16)"));
        QCOMPARE(a.Data->Config.GatewayAddress, Addr);
        QVERIFY(a.Data->NetworkRunning);
        QCOMPARE(Project.NetId, 99);
        QCOMPARE(Gateway.GatewayAllocChoice[0], 7);

        Project.GatewayAddress = Addr;
        Project.OsVersion = "as read at connect";
        const SnapshotResult b = SnapshotOpenLink();
        QVERIFY(b.Ok());
        QVERIFY(Compare(a.Data->Config, b.Data->Config).Identical());
        QCOMPARE(b.Data->Config.OsVersion, QString("as read at connect"));
        QCOMPARE(Project.NetId, 99);

        AdoptSnapshot(*b.Data);
        QCOMPARE(Project.NetId, 1);
        QCOMPARE(Gateway.GatewayAllocChoice[1], b.Data->Image->GatewayAllocChoice[1]);
        TheLink().Close();
    }

    void unreachableGatewayIsNamed() {
        const SnapshotResult r = ConnectAndSnapshot("127.0.0.179");
        QCOMPARE(r.Result, SnapshotResult::Status::Unreachable);
        QVERIFY2(r.Message.startsWith("Cannot connect to 127.0.0.179 on port 10000"),
                 qPrintable(r.Message));
    }

    // The third write refused: the first two stay done, the message names
    // the third, the backup holds the gateway as it was, and the roll back
    // brings that back.
    void aFailedWriteNamesItsRequestAndRollsBack() {
        auto file = DemoConfig();
        file->ComPorts[0].BaudRate = Fixed4::FromWhole(19200);
        file->Devices[1].Connections[ConnPolling].InputSize = 16;
        sim.rejectWrite(sim.writeCount() + 3);
        const Run run = Write(*file, false, true);
        const WriteReport &r = run.Report;
        QCOMPARE(r.Status, WriteStatus::NotAcknowledged);
        QCOMPARE(r.FailedStep, 2);
        QCOMPARE(r.Acknowledged, 2);
        QVERIFY2(r.Message.startsWith(QString("request 3 of %1, AddDevice MAC 1 was not "
                                              "acknowledged: rejected by the gateway: exception 4 "
                                              "(server device failure). Written "
                                              "before it: StopAllDevices; BeginDeviceDownload.")
                                          .arg(run.Plan.Steps.size())),
                 qPrintable(r.Message));
        auto backup = std::make_unique<ProjectConfig>();
        QVERIFY(ReadSettingsFile(r.BackupPath, *backup));
        QVERIFY(Compare(*backup, *DemoConfig()).Identical());

        QVERIFY(r.Rollback);
        QCOMPARE(r.Rollback->Status, WriteStatus::Matches);
        QVERIFY2(Compare(*Held(sim), *DemoConfig()).Identical(),
                 qPrintable(Lines(Compare(*Held(sim), *DemoConfig()))));
    }

    // Refused at its second request, the device download has stopped every
    // device and changed nothing else: the roll back downloads the devices
    // again, which starts them.
    void aDeviceDownloadCutShortIsRolledBackRunning() {
        auto file = DemoConfig();
        file->Devices[1].Connections[ConnPolling].InputSize = 16;
        sim.rejectWrite(sim.writeCount() + 2);
        const WriteReport r = Write(*file, false, true).Report;
        QCOMPARE(r.Status, WriteStatus::NotAcknowledged);
        QCOMPARE(r.PartlyWritten, GroupSet{Group::Devices});
        QVERIFY(r.Rollback);
        QCOMPARE(r.Rollback->Status, WriteStatus::Matches);
        for (int mac : {1, 2, 3, 4})
            QVERIFY2(sim.state().devices[size_t(mac)].started, qPrintable(QString::number(mac)));
        QVERIFY(Compare(*Held(sim), *DemoConfig()).Identical());
    }

    void aStopEndsTheWriteBetweenRequests() {
        auto file = DemoConfig();
        file->InputMemCmds[0].StartOffset = 100;
        file->OutputMemCmds[0].StartOffset = 100;
        file->StationPerComPort = 6;
        int seen = -1;
        WriteObserver o;
        o.Step = [&](int i, int, const PlanStep &) { seen = i; };
        o.StopRequested = [&] { return seen >= 1; };
        const int before = sim.writeCount();
        const WriteReport r = Write(*file, false, false, o).Report;
        QCOMPARE(r.Status, WriteStatus::Stopped);
        QCOMPARE(r.Acknowledged, 2);
        QCOMPARE(sim.writeCount() - before, 2);
        QVERIFY(r.Message.startsWith("Stopped before request 3 of 3, WriteSystemSettings"));
        QCOMPARE(sim.state().stationsPerComPort, 4);
    }

    // Only some groups chosen: they match, and the others are not passed
    // off as matching too.
    void aWriteOfSomeGroupsSaysWhatStillDiffers() {
        auto file = DemoConfig();
        file->ComPorts[0].BaudRate = Fixed4::FromWhole(19200);
        file->InputMemCmds[4].StartOffset = 40;
        file->StationPerComPort = 6;
        const Run run = Write(*file, false, false, {}, {Group::Com1});
        QCOMPARE(run.Report.Status, WriteStatus::Matches);
        QCOMPARE(run.Report.Message,
                 QString("The gateway now matches the file in the groups written (COM1). Not "
                         "chosen, and still different: System, Input map."));
        QCOMPARE(sim.state().com[0].baudRate, 19200u);
        QCOMPARE(sim.state().stationsPerComPort, 4);
    }

    // A new master MAC ID is acknowledged but runs only after a reset: said
    // so without one, and matched with one, the reset sent with the NetID
    // that was changed just before it.
    void busParametersWaitForTheReset() {
        auto file = DemoConfig();
        file->MasterMacId = 9;
        WriteReport r = Write(*file).Report;
        QCOMPARE(r.Status, WriteStatus::PendingReset);
        QVERIFY2(r.Message.endsWith("Master MAC ID: 9 -> 0"), qPrintable(r.Message));

        file->NetId = 7;
        file->Devices[2].Connections[ConnBitStrobe].InputSize = 4;
        QSignalSpy resets(&sim, &gxsim::GatewaySimulator::resetFinished);
        r = Write(*file, true).Report;
        QCOMPARE(r.Status, WriteStatus::Matches);
        QCOMPARE(resets.size(), 1);
        QVERIFY(r.ReadBack);
        QCOMPARE(r.ReadBack->Config.NetId, 7);
        QCOMPARE(sim.state().masterMacId, 9);
        QCOMPARE(Project.NetId, 7);
    }

    // Whatever device request the gateway carries out without answering,
    // its group counts as written, and the roll back downloads the devices
    // again: the gateway holds the backup with its devices running, never
    // a mix. A refused request was not carried out.
    void theRollBackLeavesTheBackup_data() {
        QTest::addColumn<QString>("request");
        QTest::addColumn<bool>("dropped"); // carried out, never answered; else refused
        QTest::addColumn<bool>("touched");
        QTest::newRow("StopAllDevices unanswered") << "StopAllDevices" << true << true;
        QTest::newRow("StopAllDevices refused") << "StopAllDevices" << false << false;
        QTest::newRow("BeginDeviceDownload unanswered") << "BeginDeviceDownload" << true << true;
        QTest::newRow("StartAllDevices unanswered") << "StartAllDevices" << true << true;
        QTest::newRow("SetIoConnection refused") << "SetIoConnection" << false << true;
    }
    void theRollBackLeavesTheBackup() {
        QFETCH(QString, request);
        QFETCH(bool, dropped);
        QFETCH(bool, touched);
        auto file = DemoConfig();
        file->Devices[1].Connections[ConnPolling].InputSize = 16;
        auto demo = DemoConfig();
        const int n = WriteNumber(BuildWritePlan(*demo, *file), request);
        QVERIFY(n > 0);
        if (dropped)
            sim.dropWrite(sim.writeCount() + n);
        else
            sim.rejectWrite(sim.writeCount() + n);
        const WriteReport r = Write(*file, false, true).Report;
        QCOMPARE(r.Status, WriteStatus::NotAcknowledged);
        QCOMPARE(r.Touched.Has(Group::Devices), touched);
        QCOMPARE(r.PartlyWritten.Has(Group::Devices), touched);
        QCOMPARE(r.Message.contains("may have carried it out"), dropped);
        if (touched) {
            QVERIFY(r.Rollback);
            QVERIFY2(r.Rollback->Status == WriteStatus::Matches, qPrintable(r.Rollback->Message));
            QCOMPARE(r.Rollback->Message, QString("The gateway holds the backup again."));
        } else {
            // Nothing was carried out: nothing to roll back.
            QVERIFY(!r.Rollback);
        }
        QVERIFY2(Compare(*Held(sim), *demo).Identical(),
                 qPrintable(Lines(Compare(*Held(sim), *demo))));
        QVERIFY(DemoRunning());
    }

    // A stop asked for inside the device download waits for its end, says
    // so, and counts as a failure: rolled back when asked.
    void aStopInsideTheDeviceDownloadWaitsForItsEnd_data() {
        QTest::addColumn<bool>("rollback");
        QTest::newRow("left as stopped") << false;
        QTest::newRow("rolled back") << true;
    }
    void aStopInsideTheDeviceDownloadWaitsForItsEnd() {
        QFETCH(bool, rollback);
        auto file = ThreeGroups();
        QStringList deferred;
        QString stoppedAt;
        WriteObserver o;
        o.Step = [&](int, int, const PlanStep &step) {
            if (stoppedAt.isEmpty() && step.Name.startsWith("AddDevice MAC 2"))
                stoppedAt = step.Name;
        };
        o.StopRequested = [&] { return !stoppedAt.isEmpty(); };
        o.StopDeferred = [&](const QString &text) { deferred << text; };
        const int before = sim.writeCount();
        const Run run = Write(*file, false, rollback, o);
        const WriteReport &r = run.Report;
        QCOMPARE(r.Status, WriteStatus::Stopped);
        const int start = WriteNumber(run.Plan, "StartAllDevices");
        QVERIFY(!deferred.isEmpty());
        QVERIFY2(deferred.first().startsWith("Stopping after the device download, request 5 of "),
                 qPrintable(deferred.first()));
        // Not one request of the next group went out.
        QVERIFY2(r.Message.startsWith(
                     QString("Stopped before %1").arg(StepText(run.Plan, r.FailedStep))),
                 qPrintable(r.Message));
        QCOMPARE(run.Plan.Steps[r.FailedStep].Grp, Group::InputMap);
        QCOMPARE(r.Touched, GroupSet{Group::Devices});
        QVERIFY(r.PartlyWritten.Empty());
        if (!rollback) {
            QCOMPARE(sim.writeCount() - before, start);
            QCOMPARE(int(sim.state().devices[1].conn[gxsim::Polling].inputSize), 16);
            QCOMPARE(sim.state().com[0].baudRate, 9600u);
        } else {
            QVERIFY(r.Rollback);
            QCOMPARE(r.Rollback->Status, WriteStatus::Matches);
            QVERIFY(Compare(*Held(sim), *DemoConfig()).Identical());
        }
        QVERIFY(DemoRunning());
    }

    // The configuration can read back as the file while a device that ran
    // is stopped: that is no match.
    void devicesThatRanMustRunAfterTheWrite() {
        auto file = DemoConfig();
        file->ComPorts[0].BaudRate = Fixed4::FromWhole(19200);
        const auto watch = connect(&sim, &gxsim::GatewaySimulator::requestReceived, this,
                                   [&](int, const QByteArray &frame) {
                                       if (gxsim::IsWriteRequest(frame, false))
                                           sim.state().devices[2].started = false;
                                   });
        const WriteReport r = Write(*file).Report;
        disconnect(watch);
        QCOMPARE(r.Status, WriteStatus::StillDiffers);
        QVERIFY(r.Stopped.test(2));
        QCOMPARE(int(r.Stopped.count()), 1);
        QCOMPARE(r.Message, QString("Every request was acknowledged and the configuration reads "
                                    "back as the file, but MAC 2 ran before the write and is "
                                    "stopped now."));
    }

    // After the reset the gateway takes connections before it answers: the
    // write waits until it answers the upload, within the reconnect time.
    void afterAResetTheGatewayIsAwaitedUntilItAnswers() {
        auto file = DemoConfig();
        file->MasterMacId = 9;
        const auto watch = connect(&sim, &gxsim::GatewaySimulator::resetFinished, this, [&] {
            sim.setResponding(false);
            QTimer::singleShot(1500, &sim, [&] { sim.setResponding(true); });
        });
        const WriteReport r = Write(*file, true).Report;
        disconnect(watch);
        QVERIFY2(r.Status == WriteStatus::Matches, qPrintable(r.Message));
        QCOMPARE(sim.state().masterMacId, 9);
    }

    // A backup is a new file: never over another, read back before use.
    void aBackupNeverReplacesAFile() {
        QTemporaryDir here;
        const QString taken = here.filePath("taken.ini");
        {
            QFile f(taken);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("[Other]\nkeep=1\n");
        }
        QString error;
        QVERIFY(SaveNewSettingsFile(*DemoConfig(), taken, false, &error).isEmpty());
        QVERIFY2(error.endsWith("exists already"), qPrintable(error));
        QFile f(taken);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("[Other]\nkeep=1\n"));

        const QString saved = SaveNewSettingsFile(*DemoConfig(), taken, true, &error);
        QCOMPARE(saved, here.filePath("taken-2.ini"));
        auto back = std::make_unique<ProjectConfig>();
        QVERIFY(ReadSettingsFile(saved, *back));
        QVERIFY(Compare(*back, *DemoConfig()).Identical());
        QCOMPARE(QDir(here.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList({"taken-2.ini", "taken.ini"}));

        // The write refuses a named backup that exists, before sending.
        auto file = DemoConfig();
        file->StationPerComPort = 2;
        const SnapshotResult s = ConnectAndSnapshot(Addr);
        QVERIFY(s.Ok());
        const WritePlan plan = BuildWritePlan(s.Data->Config, *file);
        WriteOptions write;
        write.BackupPath = taken;
        const int before = sim.writeCount();
        const WriteReport r = ExecuteWrite(*s.Data, *file, plan, {}, write);
        TheLink().Close();
        QCOMPARE(r.Status, WriteStatus::BackupFailed);
        QCOMPARE(sim.writeCount(), before);
    }

    // The gateway drops the connection in the middle of the device download;
    // the roll back connects again by itself.
    void aLostLinkEndsTheWriteAndTheRollBackReconnects() {
        auto file = DemoConfig();
        file->Devices[5] = DeviceEntry{};
        bool armed = false;
        const auto watch = connect(&sim, &gxsim::GatewaySimulator::requestReceived, this,
                                   [&](int n, const QByteArray &frame) {
                                       // AddDevice MAC 3: the next reply is the last.
                                       if (armed || gxsim::AddDeviceMac(frame) != 3) return;
                                       armed = true;
                                       sim.closeAfterRequest(n + 1);
                                   });
        const WriteReport r = Write(*file, false, true).Report;
        disconnect(watch);
        QCOMPARE(r.Status, WriteStatus::LinkLost);
        QVERIFY2(r.Message.contains("SetIoConnection Polling MAC 1, in 8, out 4, rate 200 ms was "
                                    "not acknowledged"),
                 qPrintable(r.Message));
        QVERIFY2(r.Message.endsWith("Written before it: Devices (6 of 11 requests)."),
                 qPrintable(r.Message));
        QVERIFY(r.Rollback);
        QCOMPARE(r.Rollback->Status, WriteStatus::Matches);
        QVERIFY(Compare(*Held(sim), *DemoConfig()).Identical());
    }
};

QTEST_GUILESS_MAIN(TestWrite)
#include "tst_write.moc"
