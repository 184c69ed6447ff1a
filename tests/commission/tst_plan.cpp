// The write plan: only the differing, chosen groups, in a safe order, with
// the bytes and pauses of the windows' own sequences; and files a gateway
// cannot hold are refused before anything is planned.

#include "Mutations.h"
#include "commission/Plan.h"
#include "link/Frames.h"

#include <QtTest>

namespace {

// The frames are collected in step order, so comparing the list checks their order as well as
// their bytes.
QList<QByteArray> FramesOf(const WritePlan &p) {
    QList<QByteArray> out;
    for (const PlanStep &s : p.Steps)
        out << s.Frame;
    return out;
}

// Spaces are removed before parsing, so expected frames can be written as spaced byte pairs.
QByteArray Hex(const char *text) {
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

} // namespace

class TestPlan : public QObject {
    Q_OBJECT
private slots:
    void identicalFileNeedsNoRequest() {
        const auto demo = DemoConfig();
        // A configuration planned against itself gives no steps and no refusal, and Written is
        // empty.
        const WritePlan p = BuildWritePlan(*demo, *demo);
        QVERIFY(p.Empty());
        QVERIFY(!p.Refused());
        QVERIFY(p.Written.Empty());
    }

    // One row per Mutation, as in the comparison tests, indexed so the test fetches it afresh.
    void onlyTheDifferingGroupIsWritten_data() {
        QTest::addColumn<int>("index");
        const QList<Mutation> all = Mutations();
        for (int i = 0; i < all.size(); ++i)
            QTest::newRow(all[i].Name) << i;
    }
    void onlyTheDifferingGroupIsWritten() {
        QFETCH(int, index);
        const Mutation m = Mutations()[index];
        const auto gateway = DemoConfig();
        auto file = DemoConfig();
        m.Change(*file);
        // Here the gateway is the first argument and the file the second, the reverse of Compare
        // in the comparison tests.
        const WritePlan p = BuildWritePlan(*gateway, *file);
        // Written must equal the mutation's groups exactly, and each step must belong to one of
        // them. A stray step is reported by its Name.
        QCOMPARE(p.Written, m.Groups);
        for (const PlanStep &s : p.Steps)
            QVERIFY2(m.Groups.Has(s.Grp), qPrintable(s.Name));
        // With no reset requested, BusPendingReset follows whether the Bus group is written. The
        // NetID test below shows that a planned reset leaves it false.
        QCOMPARE(p.BusPendingReset, m.Groups.Has(Group::Bus));
    }

    // The frames of the settings groups, byte for byte as the windows build them.
    void settingsFramesAreTheWindowsOwn() {
        const auto gateway = DemoConfig();
        auto file = DemoConfig();
        // COM2's settings and both bus values change, giving one COM frame and then one frame each
        // for the master MAC ID and the baud code, in that order.
        file->ComPorts[1] = {Fixed4::FromWhole(38400), 7, 2, 1, 1, 500};
        file->MasterMacId = 9;
        file->MasterBaudCode = 0;
        const WritePlan p = BuildWritePlan(*gateway, *file);
        QCOMPARE(FramesOf(p),
                 (QList<QByteArray>{
                     Hex("00 00 00 00 00 00 00 6B 04 02 00 96 00 00 07 02 01 01 F4 01"),
                     Hex("00 00 00 00 00 00 01 10 01 00 00 02 04 40 02 21 09"),
                     Hex("00 00 00 00 00 00 01 10 01 00 00 02 04 40 03 21 00"),
                 }));
        // The COM step waits for its own acknowledgement kind and a 20-byte reply.
        QCOMPARE(p.Steps[0].Pending, WaitComPortSettingAck);
        QCOMPARE(p.Steps[0].ReplyLength(), 20);
        // Step names carry the value written, here the new master MAC ID 9.
        QCOMPARE(p.Steps[1].Name, QString("SetMasterMacId MAC 9"));
    }

    // The whole device download, as the Device Configuration dialog's OK
    // sends it, for the file's devices in MAC ID order.
    void deviceDownloadIsTheDialogsSequence() {
        const auto gateway = DemoConfig();
        auto file = DemoConfig();
        // Only device 1's Polling input size changes, yet the whole download is planned. That is
        // the stop, the begin, every device, every connection, the start and a status read per
        // device.
        file->Devices[1].Connections[ConnPolling].InputSize = 16;
        const WritePlan p = BuildWritePlan(*gateway, *file);
        QStringList names;
        for (const PlanStep &s : p.Steps)
            names << s.Name;
        // The AddDevice steps and status reads go by MAC ID. The SetIoConnection steps go by
        // connection type first (Polling, Bit-Strobe, COS, Cyclic) and then by MAC ID, so MAC 5's
        // Polling comes before MAC 2's Bit-Strobe.
        QCOMPARE(names, (QStringList{
                            "StopAllDevices",
                            "BeginDeviceDownload",
                            "AddDevice MAC 1",
                            "AddDevice MAC 2",
                            "AddDevice MAC 3",
                            "AddDevice MAC 4",
                            "AddDevice MAC 5",
                            "SetIoConnection Polling MAC 1, in 16, out 4, rate 200 ms",
                            "SetIoConnection Polling MAC 5, in 2, out 2, rate 200 ms",
                            "SetIoConnection Bit-Strobe MAC 2, in 2, out 0, rate 100 ms",
                            "SetIoConnection COS MAC 3, in 4, out 2, rate 250 ms",
                            "SetIoConnection Cyclic MAC 4, in 6, out 6, rate 500 ms",
                            "StartAllDevices",
                            "ReadDeviceStatusBlock MAC 1",
                            "ReadDeviceStatusBlock MAC 2",
                            "ReadDeviceStatusBlock MAC 3",
                            "ReadDeviceStatusBlock MAC 4",
                            "ReadDeviceStatusBlock MAC 5",
                        }));
        // Steps[7] is the first SetIoConnection, the one carrying the changed size 16.
        QCOMPARE(p.Steps[7].Frame,
                 Hex("00 00 00 00 00 00 01 10 01 00 00 05 0A 40 08 21 01 00 10 00 04 00 C8"));
        // The pauses where the sequence puts them: 500 after the begin, 300
        // after each device, 300 after each connection phase, 300 + 500
        // after the start, 300 after each status read.
        QList<int> pauses;
        for (const PlanStep &s : p.Steps)
            pauses << s.PauseAfterMs;
        // The pause after a connection phase falls on its last step, so the first Polling step
        // (index 7) waits 0 and the second (index 8) waits 300. The start's 800 is 300 + 500.
        QCOMPARE(pauses, (QList<int>{0, 500, 300, 300, 300, 300, 300, 0, 300, 300, 300, 300, 800,
                                     300, 300, 300, 300, 300}));
        // Of the 18 steps, 13 are writes: stop, begin, five devices, five connections and start.
        // The five status reads are not counted.
        QCOMPARE(p.WriteCount(), 13);
        // ExpectedMs adds the given time per step for all 18 steps, reads included, to the pauses.
        // With 10 ms that is 5500 + 180 = 5680.
        QCOMPARE(p.ExpectedMs(10), p.PauseMs() + 18 * 10);
    }

    void mapListsWithTheirPauseAndClear() {
        const auto gateway = DemoConfig();
        auto file = DemoConfig();
        // Moving one input entry rewrites the input list, and emptying the output list gives a
        // single clearing frame, so there are two steps.
        file->InputMemCmds[0].StartOffset = 100;
        file->OutputMemCmdCount = 0;
        const WritePlan p = BuildWritePlan(*gateway, *file);
        QCOMPARE(p.Steps.size(), 2);
        // The input step is compared with the first frame Frames::SetInputMemMap builds for the
        // demo's five entries.
        QCOMPARE(p.Steps[0].Frame, Frames::SetInputMemMap(1, {file->InputMemCmds, 5})[0]);
        // A list write is followed by MemMapListPauseMs before the next step.
        QCOMPARE(p.Steps[0].PauseAfterMs, MemMapListPauseMs);
        QCOMPARE(p.Steps[1].Frame, Hex("00 00 00 00 00 00 01 10 01 00 00 01 02 24 03"));
    }

    // A new NetID is the unit identifier every later register frame must
    // carry: the settings go last, and the reset carries the new one.
    void netIdChangesLastAndTheResetCarriesIt() {
        const auto gateway = DemoConfig();
        auto file = DemoConfig();
        // NetID, a device connection and the bus all change, with a reset requested. The settings
        // frame must come second to last and the reset last.
        file->NetId = 7;
        file->Devices[2].Connections[ConnBitStrobe].InputSize = 4;
        file->MasterMacId = 9;
        PlanOptions o;
        o.Reset = true;
        const WritePlan p = BuildWritePlan(*gateway, *file, o);
        QCOMPARE(p.NetIdBefore, 1);
        QCOMPARE(p.NetIdAfter, 7);
        const PlanStep &settings = p.Steps[p.Steps.size() - 2];
        QCOMPARE(settings.Frame, Hex("00 00 00 00 00 00 00 6B 02 80 07 04 00"));
        const PlanStep &reset = p.Steps.last();
        QVERIFY(reset.IsReset());
        QCOMPARE(reset.Frame, Hex("00 00 00 00 00 00 07 10 01 00 00 01 02 40 2F"));
        // Every earlier frame, except those whose byte 7 equals FnConfigRequest, must still carry
        // the old NetID 1 in byte 6. The reset already carries the new 7.
        for (int i = 0; i < p.Steps.size() - 2; ++i)
            if (p.Steps[i].Frame[7] != char(FnConfigRequest)) QCOMPARE(int(p.Steps[i].Frame[6]), 1);
        QVERIFY(p.Resets);
        // The Bus group is written here, but the plan ends in a reset, so no reset is left
        // pending.
        QVERIFY(!p.BusPendingReset);
    }

    void onlyChosenGroupsAreWritten() {
        const auto gateway = DemoConfig();
        auto file = DemoConfig();
        // Every mutation is applied, so many groups differ. Choosing only Com1 and InputMap limits
        // Written to those two, one step each.
        for (const Mutation &m : Mutations())
            m.Change(*file);
        PlanOptions o;
        o.Groups = {Group::Com1, Group::InputMap};
        const WritePlan p = BuildWritePlan(*gateway, *file, o);
        QCOMPARE(p.Written, o.Groups);
        QCOMPARE(p.Steps.size(), 2);
        // Forced: written although it reads back equal.
        o.Groups = GroupSet::All();
        o.Force = {Group::Bus};
        // With Bus forced, a gateway planned against itself still gets the two bus frames,
        // although nothing differs.
        QCOMPARE(BuildWritePlan(*gateway, *gateway, o).Steps.size(), 2);
    }

    void unwritableFilesAreRefused_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("problem");
        // Each row's index selects a switch case below, and its text must be among the plan's
        // problems. Row 0's entry starts at 510 and is 8 bytes long, so it covers 510..517 and
        // passes byte 511.
        QTest::newRow("map entry past the area") << 0
                                                 << "[ConfigMBInputMemCmd] InputMemCmd004: bytes "
                                                    "510..517 reach past the end of the 512-byte "
                                                    "area";
        QTest::newRow("map entry of length 0") << 1
                                               << "[ConfigMBOutputMemCmd] OutputMemCmd000: "
                                                  "length 0 maps no byte";
        QTest::newRow("101 map entries") << 2
                                         << "[ConfigMBInputMemCmd] TotalNumOfInputData: 101 "
                                            "entries; a list holds at most 100";
        QTest::newRow("map entry for MAC 70") << 3
                                              << "[ConfigMBInputMemCmd] InputMemCmd000: MAC ID "
                                                 "70 is outside 0..63";
        QTest::newRow("device MAC 70") << 4 << "[Device05]: MACID 70 is outside 0..63";
        QTest::newRow("device in another's slot")
            << 5 << "[Device05]: MACID 6 is not the section's own MAC ID 5";
        QTest::newRow("a size past 16 bits")
            << 6
            << "[Device01] IOConnType00: input size 70000 does not fit the 0..65535 a request "
               "carries";
        QTest::newRow("bus baud code 3") << 7
                                         << "[Config] DNM_Baudrate: 3 is not one of 0 (125 KBps), "
                                            "1 (250 KBps), 2 (500 KBps)";
        QTest::newRow("a COM port the gateway lacks") << 8 << "[COM2]: the gateway has 1 COM port";
        QTest::newRow("data bits a gateway refuses") << 9 << "[COM1] DataBit: 3 is not one of 7, 8";
        QTest::newRow("stop bits a gateway refuses")
            << 10 << "[COM2] StopBit: 0 is not one of 1, 2";
        QTest::newRow("COM baud rate 0")
            << 11 << "[COM1] BaudRate: 0 is not a whole number of 1..4294967295";
    }
    void unwritableFilesAreRefused() {
        QFETCH(int, index);
        QFETCH(QString, problem);
        auto gateway = DemoConfig();
        auto file = DemoConfig();
        // Each case makes one value unwritable. Case 8 instead gives the gateway one COM port and
        // changes COM2's time-out in the file, so COM2 differs and is checked.
        switch (index) {
        case 0:
            file->InputMemCmds[4] = {510, 8, 5, 1, 0};
            break;
        case 1:
            file->OutputMemCmds[0].Length = 0;
            break;
        case 2:
            file->InputMemCmdCount = 101;
            break;
        case 3:
            file->InputMemCmds[0].MacId = 70;
            break;
        case 4:
            file->Devices[5].MacId = 70;
            break;
        case 5:
            file->Devices[5].MacId = 6;
            break;
        case 6:
            file->Devices[1].Connections[ConnPolling].InputSize = 70000;
            break;
        case 7:
            file->MasterBaudCode = 3;
            break;
        case 8:
            gateway->TotalComPort = 1;
            file->ComPorts[1].Timeout = 300;
            break;
        case 9:
            file->ComPorts[0].DataBit = 3;
            break;
        case 10:
            file->ComPorts[1].StopBit = 0;
            break;
        case 11:
            file->ComPorts[0].BaudRate = Fixed4{};
            break;
        }
        const WritePlan p = BuildWritePlan(*gateway, *file);
        // A refused plan has no steps at all. Problems may list more than the expected text, so
        // membership is checked rather than equality.
        QVERIFY(p.Refused());
        QVERIFY(p.Steps.isEmpty());
        QStringList texts;
        for (const PlanProblem &pp : p.Problems)
            texts << pp.Text();
        QVERIFY2(texts.contains(problem), qPrintable(texts.join('\n')));
    }

    // What no window offers but a gateway takes is written, and said: a
    // gateway holding it must get its own backup back.
    void unofferedValuesAreWarnedOfNotRefused_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("warning");
        QTest::newRow("2 stop bits") << 0
                                     << "[COM1] StopBit: 2 stop bits; the settings window offers "
                                        "only 1";
        QTest::newRow("master on a device's MAC ID")
            << 1
            << "[Config] DNM_MACID: 3 is also the MAC ID of the device in [Device03]; the windows "
               "never let two stations share one";
        QTest::newRow("a baud rate off the list")
            << 2
            << "[COM2] BaudRate: 300 is not one of the rates the settings window offers (115200, "
               "57600, 38400, 19200, 9600, 4800, 2400, 1200)";
        QTest::newRow("a long time-out")
            << 3 << "[COM1] Timeout: 6000 ms is above the 5000 ms the settings window offers";
        QTest::newRow("a size of four digits")
            << 4
            << "[Device04] IOConnType03: output size 1500 is above the 999 bytes the Device "
               "Configuration dialog offers";
        QTest::newRow("COS and Cyclic both")
            << 5
            << "[Device03]: both COS and Cyclic carry data; the Device Configuration dialog "
               "gives a device only one of them";
    }
    // Each case changes one value that no window offers but a gateway takes. The plan must still
    // be built, with that value as its only warning.
    void unofferedValuesAreWarnedOfNotRefused() {
        QFETCH(int, index);
        QFETCH(QString, warning);
        const auto gateway = DemoConfig();
        auto file = DemoConfig();
        switch (index) {
        case 0:
            file->ComPorts[0].StopBit = 2;
            break;
        case 1:
            file->MasterMacId = 3;
            break;
        case 2:
            file->ComPorts[1].BaudRate = Fixed4::FromWhole(300);
            break;
        case 3:
            file->ComPorts[0].Timeout = 6000;
            break;
        case 4:
            file->Devices[4].Connections[ConnCyclic].OutputSize = 1500;
            break;
        case 5:
            file->Devices[3].Connections[ConnCyclic] = {1, 0, 1, 0, 100, 2, 1, 1};
            break;
        }
        const WritePlan p = BuildWritePlan(*gateway, *file);
        QVERIFY(!p.Refused());
        QVERIFY(!p.Empty());
        QStringList texts;
        for (const PlanProblem &w : p.Warnings)
            texts << w.Text();
        // Exact equality means each change raises just this warning and nothing else.
        QCOMPARE(texts, QStringList{warning});
        // The demo network holds nothing of the kind.
        QVERIFY(CheckOffered(*gateway, GroupSet::All()).isEmpty());
    }

    // What is not written is not checked: a gateway may hold an entry no
    // file could ask for, and a write of another group leaves it alone.
    void problemsCountOnlyInWrittenGroups() {
        // Gateway and file hold the same length-0 entry, which would be refused if written. The
        // input list does not differ, so it is neither written nor checked, and only System
        // (stations per port) is written.
        auto gateway = DemoConfig();
        gateway->InputMemCmds[0].Length = 0;
        auto file = DemoConfig();
        file->InputMemCmds[0].Length = 0;
        file->StationPerComPort = 2;
        const WritePlan p = BuildWritePlan(*gateway, *file);
        QVERIFY(!p.Refused());
        QCOMPARE(p.Written, GroupSet{Group::System});
        // A packet rate that cannot travel does not matter where it is not sent.
        auto quiet = DemoConfig();
        // Device 1's Cyclic rate is past 16 bits, but that connection carries no data. The Polling
        // change makes Devices written without a refusal.
        quiet->Devices[1].Connections[ConnCyclic].PacketRate = 70000;
        quiet->Devices[1].Connections[ConnPolling].OutputSize = 5;
        QVERIFY(!BuildWritePlan(*gateway, *quiet).Refused());
    }
};

QTEST_GUILESS_MAIN(TestPlan)
#include "tst_plan.moc"
