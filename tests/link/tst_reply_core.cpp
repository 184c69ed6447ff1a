// The reply handler's judgement and what it stores, without a socket.

#include "ReplyFixtures.h"
#include "link/ReplyHandler.h"

#include <QtTest>

using namespace fixtures;

// Feeds reply frames straight to JudgeReply, with Link.PendingCommand set first as the link would
// set it, and checks the verdict and what it stores in the shared Link, Project and Gateway state.
// init resets that state before each test. The first group covers the rules every reply passes
// through. These are the expected length per pending value, the identifying bytes, clearing
// PendingCommand on both acceptance and rejection, and setting ReplyReceived only on acceptance.
// The rest check how each kind of reply is decoded into fields and which field values turn an
// otherwise well-formed reply into a rejection.
class TestReplyCore : public QObject {
    Q_OBJECT
private slots:
    void init() { ResetModel(); }

    void acceptedWithRightLengthAndBytes_data();
    void acceptedWithRightLengthAndBytes();
    void rejectedWrongLength_data();
    void rejectedWrongLength();
    void rejectedWrongIdentifyingByte_data();
    void rejectedWrongIdentifyingByte();
    void nothingPendingLeavesDataAlone();
    void pendingOutOfRange_data();
    void pendingOutOfRange();

    void modbusVersionText();
    void systemInfo();
    void comPortLittleEndian();
    void comPortOutsideOneAndTwoRejected_data();
    void comPortOutsideOneAndTwoRejected();
    void moduleStatusWords();
    void allocationTable();
    void memCmdCounts_data();
    void memCmdCounts();
    void statusBlocksBigEndian();
    void networkRunningOnlySetByStartedBlock_data();
    void networkRunningOnlySetByStartedBlock();
    void statusForMacAbove63Rejected();
    void chunkLengths_data();
    void chunkLengths();
    void chunkStoredAtFirstIndex();
    void chunkBeyondListRejected_data();
    void chunkBeyondListRejected();
    void inputImage();
    void acknowledgementsCheckNetId();
};

void TestReplyCore::acceptedWithRightLengthAndBytes_data() {
    QTest::addColumn<int>("pending");
    QTest::addColumn<int>("length");
    // Indexed by the pending value itself: the entry at position p is the expected reply length in
    // bytes for pending value p.
    const int lengths[] = {0, 16, 15, 20, 15, 73, 11, 11, 119, 25, 25, 13, 20, 12, 521, 12};
    for (int p = WaitModbusVersion; p <= WaitOutputDataAck; ++p)
        QTest::addRow("pending %d", p) << p << lengths[p];
}

void TestReplyCore::acceptedWithRightLengthAndBytes() {
    QFETCH(int, pending);
    QFETCH(int, length);
    Link.PendingCommand = int16_t(pending);
    // The length rule and the fixture must agree, so a mismatch shows up here rather than as an
    // unexplained rejection.
    QCOMPARE(ExpectedReplyLength(int16_t(pending)), length);
    const QByteArray r = GoodReply(int16_t(pending));
    QCOMPARE(r.size(), length);
    QCOMPARE(JudgeReply(r), ReplyVerdict::Accepted);
    QCOMPARE(Link.PendingCommand, WaitNone);
    QVERIFY(Link.ReplyReceived);

    // Only bytes 6..8 and the data identify a reply; the header is ignored.
    QByteArray noisy = r;
    // In Modbus TCP the first six bytes are the transaction id, protocol id and length field.
    // Overwriting them shows they are not compared.
    for (int i = 0; i < 6; ++i)
        noisy[i] = char(0x5A);
    // The accepted reply above cleared PendingCommand, so it must be set again before judging the
    // altered copy.
    Link.PendingCommand = int16_t(pending);
    QCOMPARE(JudgeReply(noisy), ReplyVerdict::Accepted);
}

void TestReplyCore::rejectedWrongLength_data() {
    QTest::addColumn<int>("pending");
    QTest::addColumn<int>("delta");
    for (int p = WaitModbusVersion; p <= WaitOutputDataAck; ++p) {
        QTest::addRow("pending %d short", p) << p << -1;
        QTest::addRow("pending %d long", p) << p << 1;
    }
}

void TestReplyCore::rejectedWrongLength() {
    QFETCH(int, pending);
    QFETCH(int, delta);
    Link.PendingCommand = int16_t(pending);
    QByteArray r = GoodReply(int16_t(pending));
    // delta -1 drops the last byte and +1 adds one; either way the length check alone must reject
    // it.
    r.resize(r.size() + delta);
    QCOMPARE(JudgeReply(r), ReplyVerdict::Rejected);
    QCOMPARE(Link.PendingCommand, WaitNone);
    QVERIFY(!Link.ReplyReceived);
}

void TestReplyCore::rejectedWrongIdentifyingByte_data() {
    QTest::addColumn<int>("pending");
    QTest::addColumn<int>("position");
    for (int p = WaitModbusVersion; p <= WaitOutputDataAck; ++p)
        for (int pos : CheckedBytes(int16_t(p)))
            QTest::addRow("pending %d byte %d", p, pos) << p << pos;
}

void TestReplyCore::rejectedWrongIdentifyingByte() {
    QFETCH(int, pending);
    QFETCH(int, position);
    Link.PendingCommand = int16_t(pending);
    QByteArray r = GoodReply(int16_t(pending));
    // XOR with 0x40 always changes the byte, for example 0x04 becomes 0x44, so each row spoils
    // exactly one compared position.
    r[position] = char(r[position] ^ 0x40);
    QCOMPARE(JudgeReply(r), ReplyVerdict::Rejected);
    QCOMPARE(Link.PendingCommand, WaitNone);
    QVERIFY(!Link.ReplyReceived);
}

void TestReplyCore::nothingPendingLeavesDataAlone() {
    Link.PendingCommand = WaitNone;
    Project.NetId = 9;
    // With nothing pending, the reply is neither judged nor stored, so NetId keeps the 9 set
    // above.
    QCOMPARE(JudgeReply(GoodReply(WaitSystemInfo)), ReplyVerdict::NotPending);
    QCOMPARE(Project.NetId, 9);
    // A negative pending value also counts as nothing pending and is left as it is, not reset to
    // WaitNone.
    Link.PendingCommand = -1;
    QCOMPARE(JudgeReply(GoodReply(WaitSystemInfo)), ReplyVerdict::NotPending);
    QCOMPARE(Link.PendingCommand, -1);
    QVERIFY(!Link.ReplyReceived);
}

void TestReplyCore::pendingOutOfRange_data() {
    QTest::addColumn<int>("pending");
    // 16 is the first value past the length table and 32767 the largest int16_t. Both have no
    // length (-1), so any reply is rejected and the pending value cleared.
    QTest::newRow("16") << 16;
    QTest::newRow("max") << 32767;
}

void TestReplyCore::pendingOutOfRange() {
    QFETCH(int, pending);
    Link.PendingCommand = int16_t(pending);
    QCOMPARE(ExpectedReplyLength(int16_t(pending)), -1);
    QCOMPARE(JudgeReply(GoodReply(WaitCommandAck)), ReplyVerdict::Rejected);
    QCOMPARE(Link.PendingCommand, WaitNone);
}

void TestReplyCore::modbusVersionText() {
    Link.PendingCommand = WaitModbusVersion;
    QCOMPARE(JudgeReply(GoodReply(WaitModbusVersion)), ReplyVerdict::Accepted);
    QCOMPARE(Project.ModbusVersion, QStringLiteral("v1.2.3  (2007/5/9)"));

    Link.PendingCommand = WaitModbusVersion;
    // The year byte is printed as 2000 plus its value, so 255 gives 2255. The version parts are
    // printed without padding, as in 10.0.255.
    QCOMPARE(JudgeReply(Reply(0, 107, 0, Bytes({0, 10, 0, 255, 255, 12, 31}))),
             ReplyVerdict::Accepted);
    QCOMPARE(Project.ModbusVersion, QStringLiteral("v10.0.255  (2255/12/31)"));
}

void TestReplyCore::systemInfo() {
    Link.PendingCommand = WaitSystemInfo;
    QCOMPARE(JudgeReply(Reply(0, 107, 1, Bytes({2, 99, 17, 6, 0, 0}))), ReplyVerdict::Accepted);
    // The byte after the port count (99 here) is skipped, so only the port count, NetId and
    // stations per port are stored.
    QCOMPARE(Project.TotalComPort, 2); // b10 is not used
    QCOMPARE(Project.NetId, 17);
    QCOMPARE(Project.StationPerComPort, 6);
}

void TestReplyCore::comPortLittleEndian() {
    Link.PendingCommand = WaitComPortInfo;
    // Port 2, 115200 baud (0x0001C200), time-out 1000 (0x03E8).
    QCOMPARE(JudgeReply(GoodReply(WaitComPortInfo)), ReplyVerdict::Accepted);
    const ComPortSetting &c = Project.ComPorts[1];
    QCOMPARE(c.BaudRate, Fixed4::FromWhole(115200));
    QCOMPARE(c.DataBit, 8);
    QCOMPARE(c.ParityBit, 1);
    QCOMPARE(c.StopBit, 2);
    QCOMPARE(c.EnableMode, 3);
    QCOMPARE(c.Timeout, 1000);
    // Port 2 is stored at index 1, and index 0 is left at its default.
    QCOMPARE(Project.ComPorts[0].BaudRate, Fixed4{});

    // Every baud-rate byte counts, the top one too.
    Link.PendingCommand = WaitComPortInfo;
    QCOMPARE(
        JudgeReply(Reply(0, 107, 3, Bytes({1, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0xFF, 0xFF}))),
        ReplyVerdict::Accepted);
    // All four baud bytes at 0xFF give 4294967295, read as unsigned 32 bits. The 0xFFFF time-out
    // gives 65535, also unsigned.
    QCOMPARE(Project.ComPorts[0].BaudRate.Whole(), 4294967295LL);
    QCOMPARE(Project.ComPorts[0].Timeout, 65535);
}

void TestReplyCore::comPortOutsideOneAndTwoRejected_data() {
    QTest::addColumn<int>("port");
    QTest::newRow("0") << 0;
    QTest::newRow("3") << 3;
    QTest::newRow("255") << 255;
}

void TestReplyCore::comPortOutsideOneAndTwoRejected() {
    QFETCH(int, port);
    Link.PendingCommand = WaitComPortInfo;
    QByteArray r = GoodReply(WaitComPortInfo);
    // Byte 9 holds the port number; anything but 1 or 2 is rejected before either stored port
    // changes.
    r[9] = char(port);
    QCOMPARE(JudgeReply(r), ReplyVerdict::Rejected);
    QCOMPARE(Project.ComPorts[0].BaudRate, Fixed4{});
    QCOMPARE(Project.ComPorts[1].BaudRate, Fixed4{});
}

void TestReplyCore::moduleStatusWords() {
    Link.PendingCommand = WaitModuleStatus;
    QCOMPARE(JudgeReply(GoodReply(WaitModuleStatus)), ReplyVerdict::Accepted);
    QCOMPARE(Project.MasterMacId, 7);
    QCOMPARE(Project.MasterBaudCode, 2);
    QCOMPARE(Project.DnmVersion, 0x0105);
    QCOMPARE(Link.ModuleStatus, 2600);

    Link.PendingCommand = WaitModuleStatus;
    QCOMPARE(JudgeReply(Reply(0, 4, 6, Bytes({0, 0, 0x80, 0x01, 0xFF, 0xFF}))),
             ReplyVerdict::Accepted);
    // The last two words are read as signed: 0x8001 gives -32767 and 0xFFFF gives -1.
    QCOMPARE(Project.DnmVersion, int16_t(-32767));
    QCOMPARE(Link.ModuleStatus, -1);
}

void TestReplyCore::allocationTable() {
    Link.PendingCommand = WaitAllocationTable;
    QCOMPARE(JudgeReply(GoodReply(WaitAllocationTable)), ReplyVerdict::Accepted);
    // Checks every device slot. The fixture's table gives device 5 the value 0x02 and every other
    // device 0xFF.
    for (int n = 0; n < MaxDevices; ++n)
        QCOMPARE(Gateway.GatewayAllocChoice[n], n == 5 ? 0x02 : 0xFF);
}

void TestReplyCore::memCmdCounts_data() {
    QTest::addColumn<int>("pending");
    QTest::addColumn<int>("hi");
    QTest::addColumn<int>("lo");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("input 31") << int(WaitInputMemCmdCount) << 0 << 31 << true;
    QTest::newRow("input 100") << int(WaitInputMemCmdCount) << 0 << 100 << true;
    QTest::newRow("input 101") << int(WaitInputMemCmdCount) << 0 << 101 << false;
    QTest::newRow("output 0") << int(WaitOutputMemCmdCount) << 0 << 0 << true;
    QTest::newRow("output 100") << int(WaitOutputMemCmdCount) << 0 << 100 << true;
    // hi 1, lo 100 is 356, above the limit of 100 that also rejects 101.
    QTest::newRow("output 356") << int(WaitOutputMemCmdCount) << 1 << 100 << false;
}

void TestReplyCore::memCmdCounts() {
    QFETCH(int, pending);
    QFETCH(int, hi);
    QFETCH(int, lo);
    QFETCH(bool, accepted);
    const bool input = pending == WaitInputMemCmdCount;
    // 7 is a marker: a rejected count must leave it, while an accepted one replaces it with 256 ×
    // hi + lo.
    Gateway.UploadedInputMemCmdCount = Gateway.UploadedOutputMemCmdCount = 7;
    Link.PendingCommand = int16_t(pending);
    const ReplyVerdict v = JudgeReply(Reply(TestNetId, input ? 4 : 3, 2, Bytes({hi, lo})));
    QCOMPARE(v, accepted ? ReplyVerdict::Accepted : ReplyVerdict::Rejected);
    const int32_t stored =
        input ? Gateway.UploadedInputMemCmdCount : Gateway.UploadedOutputMemCmdCount;
    QCOMPARE(stored, accepted ? 256 * hi + lo : 7);
}

void TestReplyCore::statusBlocksBigEndian() {
    // 63 is the highest MAC the handler accepts; 64 is rejected in statusForMacAbove63Rejected.
    Link.StatusDeviceMac = 63;
    Link.PendingCommand = WaitDeviceStatus;
    QByteArray data;
    for (int k = 0; k < StatusBlocksPerDevice; ++k)
        data += StatusBlock(0x0100 + k, 0x0203, k == 2, 0x10 + k, 0x20 + k, 0x1388);
    QCOMPARE(JudgeReply(Reply(TestNetId, 4, 110, data)), ReplyVerdict::Accepted);
    for (int k = 0; k < StatusBlocksPerDevice; ++k) {
        const ConnStatusRecord &s = Gateway.ConnStatus[63][k];
        QCOMPARE(s.AttributeA, 0xA1);
        QCOMPARE(s.AttributeB, 0xB2);
        QCOMPARE(s.ProducedSize, 0x0100 + k);
        QCOMPARE(s.ConsumedSize, 0x0203);
        QCOMPARE(s.AttributeC, 0x12345678LL);
        QCOMPARE(s.Started, k == 2 ? 1 : 0);
        QCOMPARE(s.ConnState, 0x10 + k);
        QCOMPARE(s.AttributeD, 0xD4);
        QCOMPARE(s.ResultCode, 0x20 + k);
        QCOMPARE(s.ExpectedPacketRate, 5000);
        QCOMPARE(s.AttributeE, 0xE5);
        QCOMPARE(s.AttributeF, 0xF6);
        QCOMPARE(s.AttributeG, 0x0102);
        QCOMPARE(s.AttributeH, 0x8004); // a word, never negative
    }
    QCOMPARE(Gateway.ConnStatus[62][0].AttributeA, 0); // other devices untouched
    // Block 2 was started, so the whole reply sets NetworkRunning.
    QVERIFY(Link.NetworkRunning);
}

void TestReplyCore::networkRunningOnlySetByStartedBlock_data() {
    QTest::addColumn<int>("started");
    QTest::addColumn<bool>("before");
    QTest::addColumn<bool>("after");
    QTest::newRow("stopped, was stopped") << 0 << false << false;
    QTest::newRow("stopped, was running") << 0 << true << true;
    QTest::newRow("started, was stopped") << 1 << false << true;
    // Only the started value 1 sets NetworkRunning, and a stopped block never clears a flag
    // already set.
    QTest::newRow("code 2 is not started") << 2 << false << false;
}

void TestReplyCore::networkRunningOnlySetByStartedBlock() {
    QFETCH(int, started);
    QFETCH(bool, before);
    QFETCH(bool, after);
    Link.NetworkRunning = before;
    Link.PendingCommand = WaitDeviceStatus;
    QCOMPARE(JudgeReply(StatusReply(uint8_t(started))), ReplyVerdict::Accepted);
    QCOMPARE(Link.NetworkRunning, after);
}

void TestReplyCore::statusForMacAbove63Rejected() {
    Link.StatusDeviceMac = 64;
    Link.PendingCommand = WaitDeviceStatus;
    QCOMPARE(JudgeReply(StatusReply(1)), ReplyVerdict::Rejected);
    QVERIFY(!Link.NetworkRunning);
}

void TestReplyCore::chunkLengths_data() {
    QTest::addColumn<int>("entries");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("b8");
    QTest::addColumn<bool>("accepted");
    // Each chunk entry is 8 bytes after a 9-byte header. So 30 entries need byte count 240 and
    // length 9 + 240 = 249, and 5 entries need 40 and 49. 31 entries are over the chunk limit even
    // with matching numbers.
    QTest::newRow("30: 249 / 240") << 30 << 249 << 240 << true;
    QTest::newRow("30: 249 / 232") << 30 << 249 << 232 << false;
    QTest::newRow("30: 241 / 240") << 30 << 241 << 240 << false;
    QTest::newRow("5: 49 / 40") << 5 << 49 << 40 << true;
    QTest::newRow("5: 49 / 48") << 5 << 49 << 48 << false;
    QTest::newRow("5: 57 / 40") << 5 << 57 << 40 << false;
    QTest::newRow("31 is no chunk") << 31 << 257 << 248 << false;
}

void TestReplyCore::chunkLengths() {
    QFETCH(int, entries);
    QFETCH(int, length);
    QFETCH(int, b8);
    QFETCH(bool, accepted);
    for (int16_t pending : {WaitInputMemCmds, WaitOutputMemCmds}) {
        Link.ChunkEntryCount = uint16_t(entries);
        Link.PendingCommand = pending;
        // Input chunks use function 4 and output chunks function 3; the data bytes fill whatever
        // length the row asks for.
        QByteArray r = Reply(TestNetId, pending == WaitInputMemCmds ? 4 : 3, uint8_t(b8),
                             QByteArray(length - 9, char(1)));
        QCOMPARE(JudgeReply(r), accepted ? ReplyVerdict::Accepted : ReplyVerdict::Rejected);
    }
}

void TestReplyCore::chunkStoredAtFirstIndex() {
    Link.ChunkEntryCount = 1;
    Link.ChunkFirstIndex = 30;
    Link.PendingCommand = WaitOutputMemCmds;
    // The entry is read big-endian: 0x01F8 gives start offset 504 and 0x0008 length 8, followed by
    // MAC 12, connection type 4 and direction 1. The eighth byte is not checked.
    QCOMPARE(JudgeReply(Reply(TestNetId, 3, 8, Bytes({0x01, 0xF8, 0x00, 0x08, 12, 4, 1, 13}))),
             ReplyVerdict::Accepted);
    const MemCmdEntry &e = Gateway.UploadedOutputMemCmds[30];
    QCOMPARE(e.StartOffset, 504);
    QCOMPARE(e.Length, 8);
    QCOMPARE(e.MacId, 12);
    QCOMPARE(e.ConnType, 4);
    QCOMPARE(e.Direction, 1);
    // Only index 30 of the output list is written; the neighbouring entry and the input list stay
    // empty.
    QCOMPARE(Gateway.UploadedOutputMemCmds[29].Length, 0);
    QCOMPARE(Gateway.UploadedInputMemCmds[30].Length, 0);
}

void TestReplyCore::chunkBeyondListRejected_data() {
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("entries");
    QTest::addColumn<bool>("accepted");
    // The list holds indices 0 to 99, so the first index plus the entry count may reach at most
    // 100. 65535 + 1 would wrap to 0 in 16 bits, yet must still be rejected.
    QTest::newRow("90 + 10 ends at 99") << 90 << 10 << true;
    QTest::newRow("90 + 11 reaches 100") << 90 << 11 << false;
    QTest::newRow("120 + 30") << 120 << 30 << false;
    QTest::newRow("65535 + 1") << 65535 << 1 << false;
}

void TestReplyCore::chunkBeyondListRejected() {
    QFETCH(int, first);
    QFETCH(int, entries);
    QFETCH(bool, accepted);
    Link.ChunkFirstIndex = uint16_t(first);
    Link.ChunkEntryCount = uint16_t(entries);
    Link.PendingCommand = WaitInputMemCmds;
    QCOMPARE(JudgeReply(GoodReply(WaitInputMemCmds)),
             accepted ? ReplyVerdict::Accepted : ReplyVerdict::Rejected);
}

void TestReplyCore::inputImage() {
    Link.PendingCommand = WaitInputData;
    QCOMPARE(JudgeReply(GoodReply(WaitInputData)), ReplyVerdict::Accepted);
    // The fixture fills the data area with ascending bytes, so byte i must equal i.
    for (int i = 0; i < DataAreaSize; ++i)
        QCOMPARE(Link.InputImage[i], uint8_t(i));
}

void TestReplyCore::acknowledgementsCheckNetId() {
    // The unit identifier of a function-16 or input-image reply must be this
    // gateway's NetId; configuration echoes carry 0.
    Project.NetId = 4;
    // These three replies carry a unit id that no longer matches the NetId set above, so each is
    // rejected.
    for (int16_t p : {WaitCommandAck, WaitOutputDataAck, WaitInputData}) {
        Link.PendingCommand = p;
        QCOMPARE(JudgeReply(GoodReply(p)), ReplyVerdict::Rejected);
    }
    Project.NetId = 0;
    Link.PendingCommand = WaitSystemSettingsAck;
    QCOMPARE(JudgeReply(GoodReply(WaitSystemSettingsAck)), ReplyVerdict::Accepted);
}

QTEST_GUILESS_MAIN(TestReplyCore)
#include "tst_reply_core.moc"
