// The utility's link and upload against the gateway simulator over real
// loopback sockets: each side was written from the protocol tables on its
// own, so agreement here checks both.
#include "GatewaySimulator.h"
#include "TestSupport.h"
#include "link/Frames.h"
#include "link/GatewayLink.h"
#include "link/LinkState.h"
#include "link/Upload.h"
#include "model/ProjectConfig.h"
#include "modules/ParaDef.h"
#include "platform/Clock.h"

#include <QtTest>

using gxsim::GatewaySimulator;
using gxsim::GatewayState;

namespace {

// Any earlier link is closed first. Connect is not waited on by itself, so WaitUntil polls up to
// 3000 ms; a false return means the link never reported connected.
bool ConnectLink(const QString &address) {
    TheLink().Close();
    TheLink().Connect(address);
    return WaitUntil([] { return TheLink().IsConnected(); }, 3000);
}

// Collects what the upload reports through its callbacks. maximum stays -1 if SetMaximum is never
// called, and added holds each MAC that ApplyUploadedDevices hands back.
struct UploadRun {
    UploadOutcome outcome;
    int advances = 0;
    int maximum = -1;
    QList<uint8_t> added;
};

UploadRun Upload() {
    UploadRun r;
    UploadCallbacks cb;
    // The callbacks capture r by reference, so they may only be called while Upload is running.
    cb.Advance = [&] { ++r.advances; };
    cb.SetMaximum = [&](int m) { r.maximum = m; };
    r.outcome = RunUploadSteps(TheLink(), cb);
    // Devices are applied only after a successful upload, so added stays empty on any failure.
    if (r.outcome.Ok) ApplyUploadedDevices([&](uint8_t mac) { r.added << mac; });
    return r;
}

} // namespace

class TestLinkSim : public QObject {
    Q_OBJECT
private slots:
    // Every test reads the shared Project, Gateway and Link globals, so init calls ResetAll before
    // each one.
    void init() { ResetAll(); }
    // The simulator is a local of each test, so the link is closed in cleanup before it could
    // outlive the simulator.
    void cleanup() { TheLink().Close(); }

    // Every request of the catalogue is answered with a reply the handler accepts.
    void catalogueAccepted() {
        PromptScope ps;
        GatewaySimulator sim;
        // Each reply is checked against the same demo state that the simulator serves.
        GatewayState st = GatewayState::demo();
        sim.setState(st);
        // Each test uses its own loopback address, so the servers of different tests never share
        // an address.
        QVERIFY(sim.start(QHostAddress("127.0.0.60")));
        QVERIFY(ConnectLink("127.0.0.60"));
        GatewayLink &link = TheLink();

        // Request returns true only if the reply expected by the given wait state arrives within
        // CommandTimeoutMs.
        QVERIFY(link.Request(Frames::ReadModbusVersion(), WaitModbusVersion, CommandTimeoutMs));
        QCOMPARE(Project.ModbusVersion, QString("v1.2.3  (2007/5/9)"));
        QVERIFY(link.Request(Frames::ReadSystemInfo(), WaitSystemInfo, CommandTimeoutMs));
        QCOMPARE(Project.NetId, st.netId);
        QCOMPARE(Project.TotalComPort, st.totalComPorts);
        QCOMPARE(Project.StationPerComPort, st.stationsPerComPort);
        for (uint8_t port : {1, 2}) {
            QVERIFY(
                link.Request(Frames::ReadComPortSetting(port), WaitComPortInfo, CommandTimeoutMs));
            QCOMPARE(Project.ComPorts[port - 1].BaudRate.Whole(),
                     int64_t(st.com[port - 1].baudRate));
            QCOMPARE(Project.ComPorts[port - 1].Timeout, int(st.com[port - 1].timeout));
        }
        const uint8_t net = Project.NetId;
        QVERIFY(link.Request(Frames::ReadModuleStatus(net), WaitModuleStatus, CommandTimeoutMs));
        QCOMPARE(Project.MasterBaudCode, st.baudCode);
        QCOMPARE(uint16_t(Project.DnmVersion), st.dnmVersion);
        QVERIFY(
            link.Request(Frames::ReadAllocationTable(net), WaitAllocationTable, CommandTimeoutMs));
        QVERIFY(link.Request(Frames::ReadInputMemCmdCount(net), WaitInputMemCmdCount,
                             CommandTimeoutMs));
        QCOMPARE(Gateway.UploadedInputMemCmdCount, int(st.inputMap.size()));
        QVERIFY(link.Request(Frames::ReadOutputMemCmdCount(net), WaitOutputMemCmdCount,
                             CommandTimeoutMs));
        QCOMPARE(Gateway.UploadedOutputMemCmdCount, int(st.outputMap.size()));
        // Link.StatusDeviceMac and the chunk fields are set to match the frames that follow: MAC
        // 1, and a chunk starting at entry 0 with 2 entries.
        Link.StatusDeviceMac = 1;
        QVERIFY(link.Request(Frames::ReadDeviceStatus(net, 1), WaitDeviceStatus, CommandTimeoutMs));
        Link.ChunkFirstIndex = 0;
        Link.ChunkEntryCount = 2;
        QVERIFY(link.Request(Frames::ReadInputMemCmdChunk(net, 0, 2), WaitInputMemCmds,
                             CommandTimeoutMs));
        QVERIFY(link.Request(Frames::ReadOutputMemCmdChunk(net, 0, 2), WaitOutputMemCmds,
                             CommandTimeoutMs));
        QVERIFY(link.Request(Frames::WriteSystemSettings(net, st.stationsPerComPort),
                             WaitSystemSettingsAck, CommandTimeoutMs));
        // The simulator's state shows 19200 afterwards, which confirms that the write frame
        // carried the value and was not only acknowledged.
        QVERIFY(link.Request(Frames::WriteComPortSetting(1, 19200, 8, 0, 1, 1, 300),
                             WaitComPortSettingAck, CommandTimeoutMs));
        QCOMPARE(sim.state().com[0].baudRate, 19200u);
        QVERIFY(link.Request(Frames::ReadInputData(net), WaitInputData, CommandTimeoutMs));
        // Only byte 3 of the output image is changed, and the simulator's output area must show it
        // after the write.
        Link.OutputImage[3] = 0x5A;
        QVERIFY(link.Request(Frames::WriteOutputData(net, Link.OutputImage), WaitOutputDataAck,
                             CommandTimeoutMs));
        QCOMPARE(sim.state().outputArea[3], uint8_t(0x5A));

        const QList<QByteArray> commands = {
            Frames::StopAllDevices(net),       Frames::BeginDeviceDownload(net),
            Frames::AddDevice(net, 20),        Frames::SetIoConnection(net, 20, ConnCos, 4, 2, 100),
            Frames::StartDevice(net, 20),      Frames::StopDevice(net, 20),
            Frames::StartAllDevices(net),      Frames::SetMasterMacId(net, 9),
            Frames::SetMasterBaudRate(net, 1), Frames::ClearInputMemMap(net),
            Frames::ClearOutputMemMap(net),    Frames::DeleteDevice(net, 20)};
        // Every command must draw the generic acknowledgement; on failure the frame's hex names
        // the command that failed.
        for (const QByteArray &f : commands)
            QVERIFY2(link.Request(f, WaitCommandAck, CommandTimeoutMs), f.toHex(' ').constData());
        const MemCmdEntry entry{0, 4, 1, 1, 0};
        // SetInputMemMap can yield several frames for the entries given; each one must be
        // acknowledged, and one entry must leave exactly one map entry in the simulator.
        for (const QByteArray &f : Frames::SetInputMemMap(net, {&entry, 1}))
            QVERIFY(link.Request(f, WaitCommandAck, CommandTimeoutMs));
        QCOMPARE(sim.state().inputMap.size(), 1);
        // The whole catalogue ran without raising a single prompt.
        QVERIFY(ps.prompt.Records.isEmpty());
    }

    void uploadReadsTheWholeGateway() {
        PromptScope ps;
        GatewaySimulator sim;
        GatewayState st;
        st.addDevice(3);
        st.setConnection(3, gxsim::Polling, 8, 4, 50);
        st.addDevice(10, false);
        st.setConnection(10, gxsim::BitStrobe, 2, 0, 100);
        st.addDevice(33);
        st.setConnection(33, gxsim::Cos, 0, 6, 250);
        st.addDevice(63);
        st.setConnection(63, gxsim::Cyclic, 16, 16, 1000);
        // Device 63 is given a second connection kind, so one device carries two connections.
        st.setConnection(63, gxsim::Polling, 1, 1, 10);
        // 31 input entries at offsets 0, 2, ..., 60, all for device 3.
        for (int i = 0; i < 31; ++i)
            st.addInputMap(i * 2, 2, 3, 1);
        st.addOutputMap(100, 4, 3, 1);
        sim.setState(st);
        QVERIFY(sim.start(QHostAddress("127.0.0.61")));
        QVERIFY(ConnectLink("127.0.0.61"));

        const UploadRun r = Upload();
        QVERIFY2(r.outcome.Ok, qPrintable(r.outcome.Description));
        // The progress maximum is 75 plus one for each of the 31 input entries and the 1 output
        // entry.
        QCOMPARE(r.maximum, 75 + 31 + 1);
        // Devices come back in ascending MAC order, whatever order they were added in.
        QCOMPARE(r.added, (QList<uint8_t>{3, 10, 33, 63}));
        QVERIFY(ps.prompt.Records.isEmpty());

        // Two input chunks: 120 registers at 768, then 4 registers at 888.
        QList<QPair<int, int>> chunks;
        // Scans the raw request frames. It keeps only those whose byte 7 is 4 and whose register
        // address, from bytes 8 and 9, lies in 768..1775, and records that address with the count
        // from bytes 10 and 11.
        for (const QByteArray &f : sim.receivedFrames())
            if (uint8_t(f[7]) == 4) {
                const int reg = (uint8_t(f[8]) << 8) | uint8_t(f[9]);
                if (reg >= 768 && reg < 1776)
                    chunks << qMakePair(reg, (uint8_t(f[10]) << 8) | uint8_t(f[11]));
            }
        // 31 entries over 124 registers gives 4 registers per entry. The first read takes 30
        // entries (768 + 120 = 888) and the second takes the last one. Entries 29 and 30 below sit
        // on either side of that split.
        QCOMPARE(chunks, (QList<QPair<int, int>>{{768, 120}, {888, 4}}));
        QCOMPARE(Gateway.UploadedInputMemCmdCount, 31);
        QCOMPARE(Gateway.UploadedInputMemCmds[29].StartOffset, 58);
        QCOMPARE(Gateway.UploadedInputMemCmds[30].StartOffset, 60);

        const IoConnection &poll = Project.Devices[3].Connections[ConnPolling];
        QCOMPARE(poll.InputSize, 8);
        QCOMPARE(poll.OutputSize, 4);
        QCOMPARE(poll.PacketRate, 50);
        QCOMPARE(poll.EntryCount, uint8_t(2));
        const IoConnection &cos = Project.Devices[33].Connections[ConnCos];
        QCOMPARE(cos.InputEntryCount, uint8_t(0));
        QCOMPARE(cos.OutputSize, 6);
        QCOMPARE(cos.EntryCount, uint8_t(1));
        QCOMPARE(Project.Devices[63].Connections[ConnCyclic].InputSize, 16);
        QCOMPARE(Project.Devices[63].Connections[ConnPolling].InputSize, 1);
        QCOMPARE(Project.Devices[63].Connections[ConnBitStrobe].EntryCount, uint8_t(0));
        QCOMPARE(Project.Devices[10].MacId, uint8_t(10));
        // A MAC with no device reads back as 255.
        QCOMPARE(Project.Devices[11].MacId, uint8_t(255));
        QVERIFY(Link.NetworkRunning); // device 3 reports started connections

        // The uploaded map lives in Gateway until ApplyUploadedMemCmds copies it into Project; the
        // counts below check that copy.
        ApplyUploadedMemCmds();
        QCOMPARE(Project.InputMemCmdCount, 31);
        QCOMPARE(Project.OutputMemCmdCount, 1);
        QCOMPARE(Project.OutputMemCmds[0].StartOffset, 100);
        QCOMPARE(Project.OutputMemCmds[0].Direction, uint8_t(1));
    }

    void uploadOfEmptyGatewayWithoutComPorts() {
        PromptScope ps;
        GatewaySimulator sim;
        GatewayState st;
        st.totalComPorts = 0;
        sim.setState(st);
        QVERIFY(sim.start(QHostAddress("127.0.0.62")));
        QVERIFY(ConnectLink("127.0.0.62"));
        const UploadRun r = Upload();
        QVERIFY(r.outcome.Ok);
        QVERIFY(r.added.isEmpty());
        // Version, system info, module status, allocation table, two counts: no COM
        // port reads and no device reads.
        QCOMPARE(sim.requestCount(), 6);
        QVERIFY(!Link.NetworkRunning);
    }

    void uploadStepTimesOut() {
        PromptScope ps;
        GatewaySimulator sim;
        sim.setState(GatewayState::demo());
        QVERIFY(sim.start(QHostAddress("127.0.0.63")));
        QVERIFY(ConnectLink("127.0.0.63"));
        // The simulator sends no reply to its fourth request. The upload fails at step 3 and sends
        // nothing after it, so the count stays at 4.
        sim.dropReply(4); // step 3, COM port 2
        const UploadRun r = Upload();
        QVERIFY(!r.outcome.Ok);
        QVERIFY(r.outcome.Description.startsWith("Step 3"));
        QCOMPARE(sim.requestCount(), 4);
    }

    void gatewayClosingEndsTheUploadAtOnce() {
        PromptScope ps;
        GatewaySimulator sim;
        sim.setState(GatewayState::demo());
        QVERIFY(sim.start(QHostAddress("127.0.0.65")));
        QVERIFY(ConnectLink("127.0.0.65"));
        // The third request gets no reply and the simulator closes the connection after it. The
        // upload must end before UploadTimeoutMs with no command left pending, so the close ends
        // the wait and the time-out does not.
        sim.dropReply(3);
        sim.closeAfterRequest(3);
        const uint32_t start = TickCount();
        const UploadRun r = Upload();
        QVERIFY(!r.outcome.Ok);
        QVERIFY(r.outcome.Description.startsWith("Step 3"));
        QVERIFY(TickCount() - start < UploadTimeoutMs);
        QCOMPARE(Link.PendingCommand, int16_t(0));
        QVERIFY(ps.prompt.Records.isEmpty());
    }

    void tooManyMemoryMapEntriesEndTheUpload() {
        PromptScope ps;
        GatewaySimulator sim;
        sim.setState(GatewayState::demo());
        QVERIFY(sim.start(QHostAddress("127.0.0.64")));
        QVERIFY(ConnectLink("127.0.0.64"));
        // Request 7 is the input count read (after two COM port reads): claim 101.
        sim.changeReplyByte(7, 9, 0);
        sim.changeReplyByte(7, 10, 101);
        const UploadRun r = Upload();
        QVERIFY(!r.outcome.Ok);
        QVERIFY(r.outcome.Description.startsWith("Step 6"));
        // The too-large count ends the upload at step 6 with one prompt, and no uploaded input
        // entry keeps a length.
        QCOMPARE(ps.prompt.Messages(), QStringList{"Get Error data on Winsock1"});
        for (const auto &e : Gateway.UploadedInputMemCmds)
            QCOMPARE(e.Length, 0);
    }
};

QTEST_MAIN(TestLinkSim)
#include "tst_link_sim.moc"
