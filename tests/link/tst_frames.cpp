// Request frames, byte for byte.

#include "link/Frames.h"
#include "link/LinkState.h"

#include <QtTest>
#include <vector>

namespace {

// QByteArray::fromHex skips characters that are not hex digits, so expected frames can be written
// spaced by byte or grouped by word.
QByteArray Hex(const char *spaced) {
    return QByteArray::fromHex(QByteArray(spaced));
}

} // namespace

class TestFrames : public QObject {
    Q_OBJECT
private slots:
    void exactFrames_data();
    void exactFrames();
    void headerBytesZeroEverywhere();
    void setIoConnectionCodes_data();
    void setIoConnectionCodes();
    void outputDataWrite();
    void memMapFrames_data();
    void memMapFrames();
    void memMapEntryLayout();
    void emptyMemMapHasNoFrame();
};

// Write frames are the six zero header bytes, unit, 0x10, start 0100, word count, byte count
// (twice the words) and a command word, then the arguments. For example StartDevice(1, 5) sends
// 0002 words, 04 bytes, 400B, then 21 05 with MAC 5 in the low byte.
void TestFrames::exactFrames_data() {
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("StartDevice mac 5 net 1")
        << Frames::StartDevice(1, 5) << Hex("00 00 00 00 00 00 01 10 01 00 00 02 04 40 0B 21 05");
    QTest::newRow("StopAllDevices net 1")
        << Frames::StopAllDevices(1) << Hex("00 00 00 00 00 00 01 10 01 00 00 01 02 40 0E");
    QTest::newRow("StopDevice") << Frames::StopDevice(2, 63)
                                << Hex("000000000000 02 10 0100 0002 04 400C 213F");
    QTest::newRow("StartAllDevices")
        << Frames::StartAllDevices(3) << Hex("000000000000 03 10 0100 0001 02 400D");
    QTest::newRow("DeleteDevice") << Frames::DeleteDevice(1, 9)
                                  << Hex("000000000000 01 10 0100 0002 04 4005 2109");
    QTest::newRow("AddDevice") << Frames::AddDevice(1, 9)
                               << Hex("000000000000 01 10 0100 0003 06 4004 2109 00FA");
    QTest::newRow("SetMasterMacId")
        << Frames::SetMasterMacId(1, 0) << Hex("000000000000 01 10 0100 0002 04 4002 2100");
    QTest::newRow("SetMasterBaudRate")
        << Frames::SetMasterBaudRate(1, 2) << Hex("000000000000 01 10 0100 0002 04 4003 2102");
    QTest::newRow("ResetSystem") << Frames::ResetSystem(1)
                                 << Hex("000000000000 01 10 0100 0001 02 402F");
    QTest::newRow("BeginDeviceDownload")
        << Frames::BeginDeviceDownload(1) << Hex("000000000000 01 10 0100 0001 02 4049");
    QTest::newRow("ClearInputMemMap")
        << Frames::ClearInputMemMap(7) << Hex("000000000000 07 10 0100 0001 02 2402");
    QTest::newRow("ClearOutputMemMap")
        << Frames::ClearOutputMemMap(7) << Hex("000000000000 07 10 0100 0001 02 2403");

    // Function 0x6B frames use unit 00 and a sub-function byte. Unlike register words, the baud
    // rate and the last value go low byte first: 115200 = 0x0001C200 gives 00 C2 01 00, and 1000 =
    // 0x03E8 gives E8 03.
    QTest::newRow("ReadModbusVersion")
        << Frames::ReadModbusVersion() << Hex("000000000000 00 6B 00 00");
    QTest::newRow("ReadSystemInfo") << Frames::ReadSystemInfo() << Hex("000000000000 00 6B 01");
    QTest::newRow("ReadComPortSetting 2")
        << Frames::ReadComPortSetting(2) << Hex("000000000000 00 6B 03 02");
    QTest::newRow("WriteSystemSettings")
        << Frames::WriteSystemSettings(5, 8) << Hex("000000000000 00 6B 02 80 05 08 00");
    QTest::newRow("WriteComPortSetting")
        << Frames::WriteComPortSetting(2, 115200, 8, 1, 1, 2, 1000)
        << Hex("000000000000 00 6B 04 02 00C20100 08 01 01 02 E803");

    // Read frames use function 04 or 03 with start and count as big-endian words, e.g. 06F0 0003
    // reads 3 registers from 0x06F0.
    QTest::newRow("ReadModuleStatus")
        << Frames::ReadModuleStatus(1) << Hex("000000000000 01 04 06F0 0003");
    QTest::newRow("ReadAllocationTable")
        << Frames::ReadAllocationTable(1) << Hex("000000000000 01 04 1500 0020");
    QTest::newRow("ReadInputMemCmdCount")
        << Frames::ReadInputMemCmdCount(1) << Hex("000000000000 01 04 02FF 0001");
    QTest::newRow("ReadOutputMemCmdCount")
        << Frames::ReadOutputMemCmdCount(1) << Hex("000000000000 01 03 02FF 0001");
    // 1792 + 55 x 63 = 5257 = 0x1489
    QTest::newRow("ReadDeviceStatus 63")
        << Frames::ReadDeviceStatus(4, 63) << Hex("000000000000 04 04 1489 0037");
    // MAC 0 starts at the base 0x0700 = 1792, with 0x37 = 55 registers per device.
    QTest::newRow("ReadDeviceStatus 0")
        << Frames::ReadDeviceStatus(4, 0) << Hex("000000000000 04 04 0700 0037");
    // The start is 0x300 plus 120 registers per chunk index, and the count is 4 registers per
    // entry. Chunk 0 of 30 gives 0300 0078 (120), chunk 1 of 1 gives 0378 0004, and output chunk 3
    // of 10 gives 0x300 + 360 = 0468 with a count of 0028 (40).
    QTest::newRow("input chunk 0 of 30")
        << Frames::ReadInputMemCmdChunk(1, 0, 30) << Hex("000000000000 01 04 0300 0078");
    QTest::newRow("input chunk 1 of 1")
        << Frames::ReadInputMemCmdChunk(1, 1, 1) << Hex("000000000000 01 04 0378 0004");
    QTest::newRow("output chunk 3 of 10")
        << Frames::ReadOutputMemCmdChunk(1, 3, 10) << Hex("000000000000 01 03 0468 0028");
    // Starts at 0000 and reads 0x100 = 256 registers, which is the 512-byte area that
    // outputDataWrite also checks.
    QTest::newRow("ReadInputData")
        << Frames::ReadInputData(9) << Hex("000000000000 09 04 0000 0100");
}

void TestFrames::exactFrames() {
    QFETCH(QByteArray, frame);
    QFETCH(QByteArray, expected);
    QCOMPARE(frame.toHex(' '), expected.toHex(' '));
}

// Every argument is 0xFF, so any value leaking into the header would show. Each frame must still
// begin with six zero bytes and have at least 9 bytes. The 40 entries give two mem-map frames (29
// + 11), and both are checked.
void TestFrames::headerBytesZeroEverywhere() {
    uint8_t image[DataAreaSize];
    std::fill(std::begin(image), std::end(image), 0xFF);
    std::vector<MemCmdEntry> list(40, MemCmdEntry{0x1FF, 0x1FF, 0xFF, 4, 1});
    QList<QByteArray> frames = {
        Frames::ReadModbusVersion(),
        Frames::ReadSystemInfo(),
        Frames::ReadComPortSetting(255),
        Frames::WriteSystemSettings(255, 255),
        Frames::WriteComPortSetting(255, 0xFFFFFFFF, 255, 255, 255, 255, 0xFFFF),
        Frames::ReadDeviceStatus(255, 63),
        Frames::ReadInputData(255),
        Frames::WriteOutputData(255, image),
        Frames::SetIoConnection(255, 63, 3, -1, -1, -1),
        Frames::AddDevice(255, 255),
        Frames::ResetSystem(255),
    };
    frames += Frames::SetOutputMemMap(255, list);
    for (const QByteArray &f : frames) {
        QVERIFY(f.size() >= 9);
        QCOMPARE(f.left(6), QByteArray(6, '\0'));
    }
}

void TestFrames::setIoConnectionCodes_data() {
    QTest::addColumn<int>("connIndex");
    QTest::addColumn<int>("code");
    QTest::newRow("Polling") << int(ConnPolling) << 8;
    QTest::newRow("Bit-Strobe") << int(ConnBitStrobe) << 7;
    QTest::newRow("COS") << int(ConnCos) << 9;
    QTest::newRow("Cyclic") << int(ConnCyclic) << 10;
}

void TestFrames::setIoConnectionCodes() {
    QFETCH(int, connIndex);
    QFETCH(int, code);
    // Sizes and rate keep their low 16 bits.
    const QByteArray f = Frames::SetIoConnection(1, 12, connIndex, 8, 0x10004, 1000);
    // 5 words and 0x0A bytes, then 0x40 and the code, 21 0C with MAC 12, 0008 for size 8, 0004 for
    // 0x10004 cut to 16 bits, and 03E8 for 1000.
    QByteArray expected = Hex("000000000000 01 10 0100 0005 0A 40");
    expected.append(char(code));
    expected.append(Hex("210C 0008 0004 03E8"));
    QCOMPARE(f.toHex(' '), expected.toHex(' '));
}

void TestFrames::outputDataWrite() {
    uint8_t image[DataAreaSize];
    for (int i = 0; i < DataAreaSize; ++i)
        image[i] = uint8_t(i * 7);
    const QByteArray f = Frames::WriteOutputData(3, image);
    // 13 header bytes plus the 512-byte image make 525. Byte 12, the byte count, is 00 because 512
    // has a low byte of 0.
    QCOMPARE(f.size(), 525);
    QCOMPARE(f.left(13).toHex(' '), Hex("000000000000 03 10 0000 0100 00").toHex(' '));
    QCOMPARE(f.mid(13), QByteArray(reinterpret_cast<const char *>(image), DataAreaSize));
}

// A frame holds at most 29 entries: 30 splits as 29 + 1, and 100 as 29, 29, 29, 13.
void TestFrames::memMapFrames_data() {
    QTest::addColumn<bool>("output");
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<int>>("perFrame");
    QTest::newRow("input 1") << false << 1 << QList<int>{1};
    QTest::newRow("input 29") << false << 29 << QList<int>{29};
    QTest::newRow("input 30") << false << 30 << QList<int>{29, 1};
    QTest::newRow("output 58") << true << 58 << QList<int>{29, 29};
    QTest::newRow("output 100") << true << 100 << QList<int>{29, 29, 29, 13};
}

// Each frame is 17 + 8n bytes: 10 up to the start word, a word count of 4n + 2 whose high byte is
// 0, a byte count of 8n + 4, then 0x24, the output flag, 0 for the first frame and 1 for later
// ones, and n. With n = 29 that makes 118 words, 236 bytes and a 249-byte frame. next runs across
// frames, so entries must continue in order from one frame to the next.
void TestFrames::memMapFrames() {
    QFETCH(bool, output);
    QFETCH(int, count);
    QFETCH(QList<int>, perFrame);

    std::vector<MemCmdEntry> list;
    for (int i = 0; i < count; ++i)
        list.push_back(MemCmdEntry{i, 1, uint8_t(i % 64), 1, uint8_t(output)});
    const QList<QByteArray> frames =
        output ? Frames::SetOutputMemMap(2, list) : Frames::SetInputMemMap(2, list);
    QCOMPARE(frames.size(), perFrame.size());

    int next = 0;
    for (int k = 0; k < frames.size(); ++k) {
        const QByteArray &f = frames[k];
        const int n = perFrame[k];
        QCOMPARE(f.size(), 17 + 8 * n);
        QCOMPARE(f.left(10).toHex(' '), Hex("000000000000 02 10 0100").toHex(' '));
        QCOMPARE(uint8_t(f[10]), 0);
        QCOMPARE(uint8_t(f[11]), 4 * n + 2);
        QCOMPARE(uint8_t(f[12]), 8 * n + 4);
        QCOMPARE(uint8_t(f[13]), 0x24);
        QCOMPARE(uint8_t(f[14]), output ? 1 : 0);
        QCOMPARE(uint8_t(f[15]), k == 0 ? 0 : 1);
        QCOMPARE(uint8_t(f[16]), n);
        for (int i = 0; i < n; ++i, ++next) {
            const QByteArray e = f.mid(17 + 8 * i, 8);
            QCOMPARE((uint8_t(e[0]) << 8) | uint8_t(e[1]), next); // entries stay in list order
            QCOMPARE(uint8_t(e[7]), MemMapEntryTrailer);
        }
    }
    // Every entry is sent exactly once over all frames.
    QCOMPARE(next, count);
}

void TestFrames::memMapEntryLayout() {
    // MAC ID 5, Polling, bytes 30011..30018.
    const MemCmdEntry e{10, 8, 5, 1, 0};
    const QList<QByteArray> frames = Frames::SetInputMemMap(1, std::span(&e, 1));
    QCOMPARE(frames.size(), 1);
    QCOMPARE(frames[0].toHex(' '),
             Hex("000000000000 01 10 0100 0006 0C 2400 00 01 000A 0008 05 01 00 0D").toHex(' '));

    // Offsets above 255 split into two bytes, high first.
    const MemCmdEntry high{0x1F0, 0x10, 63, 4, 1};
    const QByteArray f = Frames::SetOutputMemMap(1, std::span(&high, 1)).at(0);
    QCOMPARE(f.mid(17).toHex(' '), Hex("01F0 0010 3F 04 01 0D").toHex(' '));
}

// An empty list gives no frames at all rather than one frame with zero entries.
void TestFrames::emptyMemMapHasNoFrame() {
    QVERIFY(Frames::SetInputMemMap(1, {}).isEmpty());
}

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestFrames)
#include "tst_frames.moc"
