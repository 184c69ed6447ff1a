/*
 * Checks the two resets of the shared project, gateway, diagram and link state, and the per-device
 * connection check. Each reset test fills every field with a recognisable value, calls ResetAll or
 * ResetDevices, and then runs one shared check of what both resets must clear. It then checks the
 * fields where the two resets differ: ResetAll clears the master, COM port and online settings,
 * and ResetDevices keeps them. The connection-check tests start from ResetAll, so every record
 * they do not write holds result code 0.
 */
#include "link/LinkState.h"
#include "model/ProjectConfig.h"
#include "modules/ParaDef.h"

#include <QtTest>

namespace {

// Puts a recognisable value into every field the resets touch.
void FillEverything() {
    // Each value differs from what a reset leaves, so a field a reset misses shows up as a failed
    // comparison rather than passing by chance.
    Project.GatewayAddress = "10.0.0.9";
    Project.MasterMacId = 7;
    Project.MasterBaudCode = 2;
    Project.NetId = 3;
    Project.TotalComPort = 2;
    Project.DnmVersion = 0x0102;
    Project.ModbusVersion = "v1.2.3";
    Project.OsVersion = "os";
    Project.TunComLibVersion = "tun";
    Project.TcpipLibVersion = "v2.04";
    Project.Cpu52elLibVersion = "v1.23";
    Project.StationPerComPort = 5;
    // Set through FromWhole so the ResetDevices test can read it back with Whole() as 9600, while
    // the ResetAll test compares the raw value with 0.
    Project.ComPorts[1].BaudRate = Fixed4::FromWhole(9600);
    Project.ComPorts[1].Timeout = 1000;
    for (int i = 0; i < MaxDevices; ++i) {
        // The project's device table and the gateway's uploaded copy get the same values, so the
        // shared verification can hold both to the empty-slot pattern.
        for (DeviceEntry *d : {&Project.Devices[i], &Gateway.UploadedDevices[i]}) {
            d->MacId = i;
            d->AllocateChoiceByte = 0x02;
            d->Description = "dev";
            d->MapInvalid = true;
            for (auto &c : d->Connections)
                c = IoConnection{4, 1, 2, 3, 50, 2, 1, 1};
        }
        Gateway.GatewayAllocChoice[i] = 0x02;
        Diagram.NodeList[i] = {static_cast<uint8_t>(i), "DEVICE"};
        for (auto &r : Gateway.ConnStatus[i])
            r.ResultCode = 4;
    }
    Project.InputMemCmdCount = 3;
    Project.OutputMemCmdCount = 2;
    // Entries are written past the counts (index 99 with a count of 3), so the test fails unless
    // the reset clears the whole array and not just the counted part.
    Project.InputMemCmds[99] = {1, 2, 3, 4, 0};
    Project.OutputMemCmds[0] = {1, 2, 3, 4, 1};
    Gateway.UploadedInputMemCmdCount = 4;
    Gateway.UploadedOutputMemCmds[5] = {1, 2, 3, 4, 1};
    Diagram.NodeCount = 63;
    Diagram.SelectedNode = 4;
    // ActiveNode is the one diagram field both resets keep; its 9 is checked at the end of the
    // shared verification.
    Diagram.ActiveNode = 9;
    Diagram.MasterNodeBaudCode = 1;
    // OnlineMode separates the two resets: ResetAll clears it and ResetDevices keeps it.
    Diagram.OnlineMode = true;
    Diagram.OfflineMode = true;
    // Set opposite to the value the resets leave (true), so the check after a reset shows the
    // field was actually written.
    Diagram.SlotFrameMissing = false;
    Diagram.SlotFrameShown = true;
    Link.PendingCommand = WaitCommandAck;
    Link.ModuleStatus = 2600;
    Link.ModuleHealthy = true;
    Link.NetworkRunning = true;
}

// A cleared slot has MacId 255, AllocateChoiceByte 255, an empty description and MapInvalid false,
// and each connection has zero sizes, offsets and entry counts with a packet rate of 200.
bool SlotIsEmpty(const DeviceEntry &d) {
    if (d.MacId != 255 || d.AllocateChoiceByte != 255 || !d.Description.isEmpty() || d.MapInvalid)
        return false;
    for (const auto &c : d.Connections)
        if (c.InputSize || c.InputOffset || c.OutputSize || c.OutputOffset || c.PacketRate != 200 ||
            c.EntryCount || c.InputEntryCount || c.OutputEntryCount)
            return false;
    return true;
}

// Holds everything both resets must clear: device slots, allocation choices, node list, connection
// results, memory command tables and counts, diagram flags and the link status.
void VerifyDevicesAndImageCleared() {
    for (int i = 0; i < MaxDevices; ++i) {
        QVERIFY2(SlotIsEmpty(Project.Devices[i]), qPrintable(QString("Devices[%1]").arg(i)));
        QVERIFY(SlotIsEmpty(Gateway.UploadedDevices[i]));
        QCOMPARE(Gateway.GatewayAllocChoice[i], uint8_t(255));
        QCOMPARE(Diagram.NodeList[i].MacId, uint8_t(255));
        QVERIFY(Diagram.NodeList[i].Description.isEmpty());
        for (const auto &r : Gateway.ConnStatus[i])
            QCOMPARE(r.ResultCode, uint8_t(0));
    }
    QCOMPARE(Project.InputMemCmdCount, 0);
    QCOMPARE(Project.OutputMemCmdCount, 0);
    QCOMPARE(Project.InputMemCmds[99].Length, 0);
    QCOMPARE(Project.OutputMemCmds[0].MacId, uint8_t(0));
    QCOMPARE(Gateway.UploadedInputMemCmdCount, 0);
    QCOMPARE(Gateway.UploadedOutputMemCmds[5].Length, 0);
    QCOMPARE(Diagram.NodeCount, uint8_t(0));
    QCOMPARE(Diagram.SelectedNode, uint8_t(0));
    QCOMPARE(Diagram.MasterNodeBaudCode, uint8_t(0));
    QVERIFY(!Diagram.OfflineMode);
    QVERIFY(Diagram.SlotFrameMissing);
    QVERIFY(!Diagram.SlotFrameShown);
    QCOMPARE(Link.PendingCommand, int16_t(0));
    QCOMPARE(Link.ModuleStatus, int16_t(0));
    QVERIFY(!Link.ModuleHealthy);
    QVERIFY(!Link.NetworkRunning);
    QCOMPARE(Diagram.ActiveNode, uint8_t(9)); // kept by both resets
}

} // namespace

class TestParaDef : public QObject {
    Q_OBJECT
private slots:
    // Besides the shared clearing, ResetAll zeroes the master MAC ID, baud code, net ID, DNM
    // version and COM port settings. It keeps the gateway address, the port and station counts,
    // and every version string.
    void resetAllClearsAndKeeps() {
        FillEverything();
        ResetAll();
        VerifyDevicesAndImageCleared();
        QVERIFY(!Diagram.OnlineMode);
        QCOMPARE(Project.MasterMacId, uint8_t(0));
        QCOMPARE(Project.MasterBaudCode, uint8_t(0));
        QCOMPARE(Project.NetId, uint8_t(0));
        QCOMPARE(Project.DnmVersion, int16_t(0));
        // Compares the raw fixed-point value, so a fractional leftover would also fail, not just
        // the whole part.
        QCOMPARE(Project.ComPorts[1].BaudRate.Raw, int64_t(0));
        QCOMPARE(Project.ComPorts[1].Timeout, 0);
        // Kept.
        QCOMPARE(Project.GatewayAddress, QString("10.0.0.9"));
        QCOMPARE(Project.TotalComPort, uint8_t(2));
        QCOMPARE(Project.StationPerComPort, uint8_t(5));
        QCOMPARE(Project.ModbusVersion, QString("v1.2.3"));
        QCOMPARE(Project.OsVersion, QString("os"));
        QCOMPARE(Project.TunComLibVersion, QString("tun"));
        QCOMPARE(Project.TcpipLibVersion, QString("v2.04"));
        QCOMPARE(Project.Cpu52elLibVersion, QString("v1.23"));
    }

    // ResetDevices clears the same device and image state but keeps the master settings, the COM
    // port settings and the online mode.
    void resetDevicesKeepsMasterComAndOnline() {
        FillEverything();
        ResetDevices();
        VerifyDevicesAndImageCleared();
        QVERIFY(Diagram.OnlineMode);
        QCOMPARE(Project.MasterMacId, uint8_t(7));
        QCOMPARE(Project.MasterBaudCode, uint8_t(2));
        QCOMPARE(Project.NetId, uint8_t(3));
        QCOMPARE(Project.DnmVersion, int16_t(0x0102));
        QCOMPARE(Project.ComPorts[1].BaudRate.Whole(), int64_t(9600));
        QCOMPARE(Project.ComPorts[1].Timeout, 1000);
    }

    // Record 0 is the explicit connection and must hold 4. At least one of records 1 to 4 must
    // hold its own healthy code: 0x21 for the first two, 53 for the third, 56 for the fourth.
    void deviceConnectionsOk_data() {
        QTest::addColumn<int>("explicitCode");
        QTest::addColumn<QList<int>>("codes"); // records 1..4
        QTest::addColumn<bool>("ok");
        QTest::newRow("polling healthy") << 4 << QList<int>{0x21, 0, 0, 0} << true;
        QTest::newRow("bit-strobe healthy") << 4 << QList<int>{0, 0x21, 0, 0} << true;
        QTest::newRow("cos 53") << 4 << QList<int>{0, 0, 53, 0} << true;
        QTest::newRow("cyclic 56") << 4 << QList<int>{0, 0, 0, 56} << true;
        QTest::newRow("explicit 3 with cos 53") << 3 << QList<int>{0, 0, 53, 0} << false;
        // A healthy code counts only in its own record: 53 in the first record does not pass.
        QTest::newRow("cos code on polling") << 4 << QList<int>{53, 0, 0, 0} << false;
        QTest::newRow("polling code on cyclic") << 4 << QList<int>{0, 0, 0, 0x21} << false;
        QTest::newRow("none healthy") << 4 << QList<int>{255, 255, 255, 255} << false;
        // All four I/O records are healthy here, yet the result is false because the explicit
        // record holds 255.
        QTest::newRow("all healthy, explicit none") << 255 << QList<int>{33, 33, 53, 56} << false;
    }

    void deviceConnectionsOk() {
        QFETCH(int, explicitCode);
        QFETCH(QList<int>, codes);
        QFETCH(bool, ok);
        ResetAll();
        const int mac = 63;
        // Writes the explicit record first, then the four I/O records from the row's list in
        // order.
        Gateway.ConnStatus[mac][0].ResultCode = explicitCode;
        for (int k = 0; k < 4; ++k)
            Gateway.ConnStatus[mac][k + 1].ResultCode = codes[k];
        QCOMPARE(DeviceConnectionsOk(mac), ok);
        // Device 62 keeps the zeros ResetAll left, so it must fail; this shows the check reads
        // only the records of the device it is given.
        QVERIFY(!DeviceConnectionsOk(62)); // untouched neighbour
    }

    // The devices run from 0 to 63; -1 and 64 are the first values outside that range on either
    // side.
    void deviceConnectionsOkRejectsOutOfRange() {
        QVERIFY(!DeviceConnectionsOk(-1));
        QVERIFY(!DeviceConnectionsOk(64));
    }
};

QTEST_GUILESS_MAIN(TestParaDef)
#include "tst_paradef.moc"
