// What a write refuses before anything is sent, judged against the gateway
// itself: one table of values, each run through the plan's check and, as the
// frames the plan builds, through the simulator's own handling of them. The
// two must agree: what is refused is what a gateway turns down or cannot
// hold as it is, and what a gateway holds, read back, is never refused, so a
// backup can always be written back.
// Loopback 127.0.0.199.

#include "CommissionChecks.h"
#include "GatewayModel.h"
#include "GatewayProtocol.h"
#include "GatewaySimulator.h"
#include "Mutations.h"
#include "TestSupport.h"
#include "commission/Plan.h"
#include "commission/Snapshot.h"
#include "commission/Write.h"
#include "link/GatewayLink.h"

#include <QTemporaryDir>
#include <QtTest>

#include <functional>

namespace {

// The simulator listens on this address, and each snapshot and write connects to it.
const QString Addr = "127.0.0.199";

// Each row names one group to write, edits the file and, where needed, the simulated gateway.
// Refusal gives the opening of the first problem expected.
struct Case {
    const char *Name;
    Group Grp;
    std::function<void(ProjectConfig &file, gxsim::GatewayState &gateway)> Change;
    const char *Refusal; // where the refusal points; nullptr: the gateway takes it
};

ComPortSetting &Com1(ProjectConfig &c) {
    return c.ComPorts[0];
}
MemCmdEntry &Input0(ProjectConfig &c) {
    return c.InputMemCmds[0];
}
IoConnection &Polling1(ProjectConfig &c) {
    return c.Devices[1].Connections[ConnPolling];
}

// Every slot from `from` upward that holds no device gets a Polling device at its own MAC ID. The
// rows "63 devices" and "64 devices" differ only in whether slot 0 is filled too.
void AddDevices(ProjectConfig &c, int from) {
    for (int mac = from; mac < MaxDevices; ++mac) {
        if (DevicePresent(c.Devices[mac])) continue;
        c.Devices[mac].MacId = uint8_t(mac);
        c.Devices[mac].AllocateChoiceByte = 0x03;
        c.Devices[mac].Connections[ConnPolling] = {1, 0, 1, 0, 200, 2, 1, 1};
    }
}

using G = gxsim::GatewayState;
const QList<Case> &Cases() {
    // The list is built once and indexed by the data rows. Most limits are tried twice, at the
    // last value taken and the first refused. For example, a time-out of 65535 is taken and 65536
    // refused, and a baud rate of 0xFFFFFFFF is taken and 0x100000000 refused.
    static const QList<Case> cases = {
        // COM ports: the codes a gateway takes, and what the request carries.
        {"baud rate 0", Group::Com1, [](auto &f, G &) { Com1(f).BaudRate = {}; },
         "[COM1] BaudRate"},
        {"baud rate 1", Group::Com1, [](auto &f, G &) { Com1(f).BaudRate = Fixed4::FromWhole(1); },
         nullptr},
        {"baud rate at 32 bits", Group::Com1,
         [](auto &f, G &) { Com1(f).BaudRate = Fixed4::FromWhole(0xFFFFFFFF); }, nullptr},
        {"baud rate past 32 bits", Group::Com1,
         [](auto &f, G &) { Com1(f).BaudRate = Fixed4::FromWhole(0x100000000); },
         "[COM1] BaudRate"},
        {"baud rate with a fraction", Group::Com1,
         [](auto &f, G &) { Com1(f).BaudRate = Fixed4{96005000}; }, "[COM1] BaudRate"},
        {"negative baud rate", Group::Com1,
         [](auto &f, G &) { Com1(f).BaudRate = Fixed4::FromWhole(-9600); }, "[COM1] BaudRate"},
        {"6 data bits", Group::Com1, [](auto &f, G &) { Com1(f).DataBit = 6; }, "[COM1] DataBit"},
        {"7 data bits", Group::Com1, [](auto &f, G &) { Com1(f).DataBit = 7; }, nullptr},
        {"9 data bits", Group::Com1, [](auto &f, G &) { Com1(f).DataBit = 9; }, "[COM1] DataBit"},
        {"odd parity", Group::Com1, [](auto &f, G &) { Com1(f).ParityBit = 2; }, nullptr},
        {"parity 3", Group::Com1, [](auto &f, G &) { Com1(f).ParityBit = 3; }, "[COM1] ParityBit"},
        {"0 stop bits", Group::Com1, [](auto &f, G &) { Com1(f).StopBit = 0; }, "[COM1] StopBit"},
        {"2 stop bits", Group::Com1, [](auto &f, G &) { Com1(f).StopBit = 2; }, nullptr},
        {"3 stop bits", Group::Com1, [](auto &f, G &) { Com1(f).StopBit = 3; }, "[COM1] StopBit"},
        {"debug mode", Group::Com1, [](auto &f, G &) { Com1(f).EnableMode = 4; }, nullptr},
        {"mode 5", Group::Com1, [](auto &f, G &) { Com1(f).EnableMode = 5; }, "[COM1] EnableMode"},
        {"time-out at 16 bits", Group::Com1, [](auto &f, G &) { Com1(f).Timeout = 65535; },
         nullptr},
        {"time-out past 16 bits", Group::Com1, [](auto &f, G &) { Com1(f).Timeout = 65536; },
         "[COM1] Timeout"},
        {"negative time-out", Group::Com1, [](auto &f, G &) { Com1(f).Timeout = -1; },
         "[COM1] Timeout"},
        {"COM2 of a gateway with one port", Group::Com2,
         [](auto &f, G &g) {
             // The file gives COM2 a new time-out while the gateway has one port, so COM2 differs
             // but cannot be written.
             f.ComPorts[1].Timeout = 300;
             g.totalComPorts = 1;
         },
         "[COM2]"},
        // The Modbus side takes any byte.
        {"NetID 0", Group::System, [](auto &f, G &) { f.NetId = 0; }, nullptr},
        {"NetID 255 and 255 stations", Group::System,
         [](auto &f, G &) {
             f.NetId = 255;
             f.StationPerComPort = 255;
         },
         nullptr},
        // The bus parameters.
        {"bus baud code 0", Group::Bus, [](auto &f, G &) { f.MasterBaudCode = 0; }, nullptr},
        {"bus baud code 3", Group::Bus, [](auto &f, G &) { f.MasterBaudCode = 3; },
         "[Config] DNM_Baudrate"},
        {"bus baud code 255", Group::Bus, [](auto &f, G &) { f.MasterBaudCode = 255; },
         "[Config] DNM_Baudrate"},
        {"master MAC ID 63", Group::Bus, [](auto &f, G &) { f.MasterMacId = 63; }, nullptr},
        {"master MAC ID 64", Group::Bus, [](auto &f, G &) { f.MasterMacId = 64; },
         "[Config] DNM_MACID"},
        {"master on a device's MAC ID", Group::Bus, [](auto &f, G &) { f.MasterMacId = 3; },
         nullptr},
        // The device download.
        {"a device's MACID outside 0..63", Group::Devices,
         [](auto &f, G &) { f.Devices[5].MacId = 70; }, "[Device05]"},
        {"a device in another's slot", Group::Devices, [](auto &f, G &) { f.Devices[5].MacId = 6; },
         "[Device05]"},
        {"input size at 16 bits", Group::Devices,
         [](auto &f, G &) { Polling1(f).InputSize = 65535; }, nullptr},
        {"input size past 16 bits", Group::Devices,
         [](auto &f, G &) { Polling1(f).InputSize = 65536; }, "[Device01] IOConnType00"},
        {"output size past 16 bits", Group::Devices,
         [](auto &f, G &) { Polling1(f).OutputSize = 70000; }, "[Device01] IOConnType00"},
        {"packet rate at 16 bits", Group::Devices,
         [](auto &f, G &) { Polling1(f).PacketRate = 65535; }, nullptr},
        {"packet rate past 16 bits", Group::Devices,
         [](auto &f, G &) { Polling1(f).PacketRate = 65536; }, "[Device01] IOConnType00"},
        {"a rate past 16 bits where no data travels", Group::Devices,
         [](auto &f, G &) {
             // The Cyclic connection holding the rate carries no data. The Polling size change
             // only makes the Devices group differ so it is written.
             f.Devices[1].Connections[ConnCyclic].PacketRate = 70000;
             Polling1(f).InputSize = 9;
         },
         nullptr},
        {"COS and Cyclic both", Group::Devices,
         [](auto &f, G &) { f.Devices[3].Connections[ConnCyclic] = {1, 0, 1, 0, 100, 2, 1, 1}; },
         nullptr},
        {"a device without connections", Group::Devices,
         [](auto &f, G &) {
             // A device is added at MAC ID 9 with no connection data.
             f.Devices[9].MacId = 9;
             f.Devices[9].AllocateChoiceByte = 0x01;
         },
         nullptr},
        {"63 devices", Group::Devices, [](auto &f, G &) { AddDevices(f, 1); }, nullptr},
        {"64 devices", Group::Devices, [](auto &f, G &) { AddDevices(f, 0); },
         "[Device00..Device63]"},
        // The map lists.
        {"an entry on the last byte", Group::InputMap,
         [](auto &f, G &) {
             // Offset 511 with length 1 ends on the last byte of the 512-byte area. Length 2 in
             // the next row reaches one byte past it.
             Input0(f) = {511, 1, 1, 1, 0};
         },
         nullptr},
        {"an entry past the last byte", Group::InputMap,
         [](auto &f, G &) {
             Input0(f) = {511, 2, 1, 1, 0};
         },
         "[ConfigMBInputMemCmd] InputMemCmd000"},
        {"an entry of length 0", Group::InputMap, [](auto &f, G &) { Input0(f).Length = 0; },
         "[ConfigMBInputMemCmd] InputMemCmd000"},
        {"an entry at a negative offset", Group::InputMap,
         [](auto &f, G &) { Input0(f).StartOffset = -1; }, "[ConfigMBInputMemCmd] InputMemCmd000"},
        {"an entry for MAC ID 63", Group::InputMap, [](auto &f, G &) { Input0(f).MacId = 63; },
         nullptr},
        {"an entry for MAC ID 64", Group::InputMap, [](auto &f, G &) { Input0(f).MacId = 64; },
         "[ConfigMBInputMemCmd] InputMemCmd000"},
        {"an entry of Cyclic", Group::InputMap, [](auto &f, G &) { Input0(f).ConnType = 4; },
         nullptr},
        {"an entry of connection 0", Group::InputMap, [](auto &f, G &) { Input0(f).ConnType = 0; },
         "[ConfigMBInputMemCmd] InputMemCmd000"},
        {"an entry of connection 5", Group::InputMap, [](auto &f, G &) { Input0(f).ConnType = 5; },
         "[ConfigMBInputMemCmd] InputMemCmd000"},
        {"an entry with direction 255", Group::InputMap,
         [](auto &f, G &) { Input0(f).Direction = 255; }, nullptr},
        {"100 entries", Group::InputMap,
         [](auto &f, G &) {
             // Fills every entry with five bytes at 5 * i, so the last of 100 entries covers
             // 495..499. The third value cycles through 1..5.
             f.InputMemCmdCount = MaxMemCmds;
             for (int i = 0; i < MaxMemCmds; ++i)
                 f.InputMemCmds[i] = {5 * i, 5, uint8_t(1 + i % 5), 1, 0};
         },
         nullptr},
        {"an empty list", Group::OutputMap, [](auto &f, G &) { f.OutputMemCmdCount = 0; }, nullptr},
        {"an output entry of length 0", Group::OutputMap,
         [](auto &f, G &) { f.OutputMemCmds[1].Length = 0; },
         "[ConfigMBOutputMemCmd] OutputMemCmd001"},
    };
    return cases;
}

// The gateway after it was sent the plan's frames: false when it answered
// one with an exception.
bool Carry(gxsim::GatewayState &state, const QList<PlanStep> &steps, QString *refusedAt) {
    // Frames are handled in plan order. A reply longer than 7 bytes whose byte 7 has the high bit
    // set is a Modbus exception, so sending stops there and the reset is not applied.
    for (const PlanStep &s : steps) {
        const gxsim::Outcome out = gxsim::HandleRequest(state, s.Frame, false);
        if (out.reply.size() > 7 && (uint8_t(out.reply[7]) & 0x80)) {
            *refusedAt = s.Name;
            return false;
        }
    }
    // New bus parameters run from the next start.
    state.applyReset();
    return true;
}

} // namespace

// One simulator serves every row. The temporary directory holds the backup file for the rollback
// test.
class TestWritable : public QObject {
    Q_OBJECT

    gxsim::GatewaySimulator sim;
    QTemporaryDir dir;
    PromptScope ps;

    // The demo gateway and file with the case's change.
    static void Prepare(const Case &c, gxsim::GatewayState &state, ProjectConfig &gateway,
                        ProjectConfig &file) {
        // The file is read from the demo state before the change and the gateway after it. A
        // change to the state alone (the COM2 case) therefore reaches the gateway configuration,
        // while a change to the file alone makes the two differ.
        state = gxsim::GatewayState::demo();
        ConfigFromState(state, file);
        c.Change(file, state);
        ConfigFromState(state, gateway);
    }

private slots:
    void initTestCase() { QVERIFY(sim.start(QHostAddress(Addr))); }
    // Faults such as a rejected write are cleared before each test, so one test's fault cannot
    // refuse the next one's frames.
    void init() { sim.clearFaults(); }

    // Refused by the plan exactly when the gateway turns a request down or
    // does not end up holding the file's value.
    void theCheckAgreesWithTheGateway_data() {
        QTest::addColumn<int>("index");
        for (int i = 0; i < Cases().size(); ++i)
            QTest::newRow(Cases()[i].Name) << i;
    }
    void theCheckAgreesWithTheGateway() {
        QFETCH(int, index);
        const Case &c = Cases()[index];
        gxsim::GatewayState state;
        auto gateway = std::make_unique<ProjectConfig>();
        auto file = std::make_unique<ProjectConfig>();
        Prepare(c, state, *gateway, *file);

        PlanOptions options;
        options.Groups = {c.Grp};
        const WritePlan plan = BuildWritePlan(*gateway, *file, options);
        // Writing only the case's group, the plan must either refuse or write that group. A case
        // whose change does not differ would fail here.
        QVERIFY(plan.Refused() || plan.Written.Has(c.Grp));
        QStringList refusals;
        for (const PlanProblem &p : plan.Problems)
            refusals << p.Text();

        QString refusedAt;
        // The frames are built from the file for the case's group and sent to the state whether or
        // not the plan refused. That gives the gateway's own verdict.
        const bool answered =
            Carry(state, PlanRequests(*file, {c.Grp}, gateway->NetId), &refusedAt);
        auto after = std::make_unique<ProjectConfig>();
        ConfigFromState(state, *after);
        // The gateway holds the value only if every frame was answered and the case's group reads
        // back equal to the file.
        const bool holds = answered && !Compare(*after, *file).DifferingGroups().Has(c.Grp);

        QVERIFY2(plan.Refused() == !holds,
                 qPrintable(QString("plan: %1; gateway: %2")
                                .arg(refusals.isEmpty() ? "taken" : refusals.join("; "),
                                     !answered ? "refused " + refusedAt
                                     : holds   ? "holds it"
                                               : "holds " + Lines(Compare(*after, *file)))));
        // Besides agreeing with the gateway, the plan must refuse exactly the rows marked with a
        // Refusal.
        QCOMPARE(plan.Refused(), c.Refusal != nullptr);
        if (c.Refusal)
            QVERIFY2(refusals.first().startsWith(QString(c.Refusal) + ": "),
                     qPrintable(refusals.join('\n')));
    }

    // Whatever the gateway took, read back with the program's own upload,
    // passes the check: as the file of a write, and as its backup.
    void whatAGatewayHoldsIsNeverRefused_data() {
        QTest::addColumn<int>("index");
        // Only rows the gateway takes are used, since only those leave a state to read back.
        for (int i = 0; i < Cases().size(); ++i)
            if (!Cases()[i].Refusal) QTest::newRow(Cases()[i].Name) << i;
    }
    void whatAGatewayHoldsIsNeverRefused() {
        QFETCH(int, index);
        const Case &c = Cases()[index];
        gxsim::GatewayState state;
        auto gateway = std::make_unique<ProjectConfig>();
        auto file = std::make_unique<ProjectConfig>();
        Prepare(c, state, *gateway, *file);
        QString refusedAt;
        QVERIFY(Carry(state, PlanRequests(*file, {c.Grp}, gateway->NetId), &refusedAt));
        // The state after the frames is loaded into the simulator, so the upload reads exactly
        // what the gateway took.
        sim.setState(state);

        const SnapshotResult s = ConnectAndSnapshot(Addr);
        // The link is closed after the upload, so each test connects anew.
        TheLink().Close();
        QVERIFY2(s.Ok(), qPrintable(s.Message));
        const ProjectConfig &read = s.Data->Config;
        QStringList refusals;
        // The read configuration stands on both sides of the check, for every group.
        for (const PlanProblem &p : CheckWritable(read, GroupSet::All(), read))
            refusals << p.Text();
        QVERIFY2(refusals.isEmpty(), qPrintable(refusals.join('\n')));
        PlanOptions everything;
        everything.Force = GroupSet::All();
        // Even with every group forced against the demo, the read-back must not be refused.
        QVERIFY(!BuildWritePlan(*DemoConfig(), read, everything).Refused());
    }

    // The fault this guards against: a gateway holding values no window
    // offers (2 stop bits, a rate off the list, the master on a device's MAC
    // ID) refused the roll back of its own backup. A usual file's write fails
    // half way; the backup goes back whole.
    void aBackupOfAnyGatewayIsRolledBack() {
        // The gateway is given 2 stop bits, COM2 at 300 baud and the master on device 3's MAC ID.
        // Held records what it holds before the write.
        gxsim::GatewayState state = gxsim::GatewayState::demo();
        state.com[0].stopBits = 2;
        state.com[1].baudRate = 300;
        state.masterMacId = 3;
        state.setConnection(3, gxsim::Cyclic, 1200, 0, 100);
        sim.setState(state);
        const auto before = Held(sim);

        const SnapshotResult s = ConnectAndSnapshot(Addr);
        QVERIFY2(s.Ok(), qPrintable(s.Message));
        // The file is the read-back with usual values on COM1, COM2 and the bus, so those three
        // groups are written.
        auto file = std::make_unique<ProjectConfig>(s.Data->Config);
        file->ComPorts[0].StopBit = 1;
        file->ComPorts[0].BaudRate = Fixed4::FromWhole(19200);
        file->ComPorts[1].BaudRate = Fixed4::FromWhole(9600);
        file->MasterMacId = 0;
        const WritePlan plan = BuildWritePlan(s.Data->Config, *file);
        QVERIFY(!plan.Refused());
        QCOMPARE(plan.Written, GroupSet({Group::Com1, Group::Com2, Group::Bus}));
        // Refused at COM2: COM1 is written and goes back, with the bus.
        sim.rejectWrite(sim.writeCount() + 2);
        WriteOptions write;
        write.BackupPath = dir.filePath("backup.ini");
        write.RollbackOnFailure = true;
        // The backup is written to the temporary directory, and rollback is asked for on failure.
        // The write must stop unacknowledged, and the rollback must report Matches.
        const WriteReport r = ExecuteWrite(*s.Data, *file, plan, {}, write, {});
        TheLink().Close();
        QCOMPARE(r.Status, WriteStatus::NotAcknowledged);
        QVERIFY(r.Rollback);
        QVERIFY2(r.Rollback->Status == WriteStatus::Matches, qPrintable(r.Rollback->Message));
        // After the rollback, the simulator must hold exactly what it held before, including the
        // values no window offers.
        QVERIFY2(Compare(*Held(sim), *before).Identical(),
                 qPrintable(Lines(Compare(*Held(sim), *before))));
    }
};

QTEST_MAIN(TestWritable)
#include "tst_writable.moc"
