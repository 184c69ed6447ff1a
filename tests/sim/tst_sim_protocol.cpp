// The simulator answers the utility's requests as the gateway does and
// carries out its commands. Loopback 127.0.0.30-31.

#include "GatewaySimulator.h"
#include "SimTestClient.h"

#include <QSignalSpy>
#include <QtTest>

using namespace gxsim;
using namespace simtest;

namespace {

// Most tests serve here; versionService starts its own simulator on .31.
const QString Addr = "127.0.0.30";

// Starts the simulator on Addr with the given state, demo by default, and gives the test a
// connected client and the simulator to inspect.
struct Rig : SimRig {
    explicit Rig(const GatewayState &s = GatewayState::demo()) : SimRig(Addr, s) {}
};

// Eleven bytes: port, baud rate over four bytes with the low byte first, data bits, parity, stop
// bits, mode, then the timeout over two bytes with the low byte first; each value's low byte is
// the one meant.
QByteArray comPortData(int port, quint32 baud, int data, int parity, int stop, int mode,
                       int timeout) {
    return Bytes({port, int(baud), int(baud >> 8), int(baud >> 16), int(baud >> 24), data, parity,
                  stop, mode, timeout, timeout >> 8});
}

// The first word puts the list code in the low byte (0 input, 1 output); the second word has the
// marker high and the entry count low. Marker 0 starts the list over and 1 appends. Each entry
// takes four words, so 29 entries give 118 words, the 236 bytes inside the 249-byte frame checked
// below.
QByteArray memMapFrame(int code, int marker, const QList<SimMapEntry> &entries) {
    QList<int> words{0x2400 | code, marker << 8 | int(entries.size())};
    for (const SimMapEntry &e : entries)
        words << e.startOffset << e.length << (e.macId << 8 | e.connType)
              << (e.direction << 8 | e.trailer);
    return Command(words);
}

// Block k (0 explicit, 1..4 Polling..Cyclic) of a device-status reply.
struct Block {
    int produced, consumed, started, state, result, rate;
};
Block blockOf(const QByteArray &reply, int k) {
    // Data starts at byte 9 and the 55 registers (110 bytes) hold five blocks of 22; for k = 3, at
    // = 75.
    const int at = 9 + 22 * k;
    return {Word(reply, at + 2), Word(reply, at + 4), U8(reply, at + 10),
            U8(reply, at + 11),  U8(reply, at + 13),  Word(reply, at + 14)};
}

} // namespace

// Drives an in-process GatewaySimulator through raw TCP frames and checks both the replies and the
// simulator's state.
class TestSimProtocol : public QObject {
    Q_OBJECT
private slots:
    // Every request of the utility's catalogue gets a reply of the length
    // and identifying bytes the utility accepts, bytes 0..5 zero.
    void catalogueReplies_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("length");
        // Replies are compared from byte 6 on: unit, function, then either a sub-function echo or
        // a byte count.
        QTest::addColumn<QByteArray>("id"); // expected bytes from 6 on
        QTest::newRow("ReadModbusVersion") << Config(0, Bytes({0})) << 16 << Bytes({0, 107, 0, 0});
        QTest::newRow("ReadSystemInfo") << Config(1) << 15 << Bytes({0, 107, 1});
        QTest::newRow("ReadComPortSetting 1")
            << Config(3, Bytes({1})) << 20 << Bytes({0, 107, 3, 1});
        QTest::newRow("ReadComPortSetting 2")
            << Config(3, Bytes({2})) << 20 << Bytes({0, 107, 3, 2});
        QTest::newRow("module status") << ReadRegs(1, 4, 1776, 3) << 15 << Bytes({1, 4, 6});
        QTest::newRow("allocation table") << ReadRegs(1, 4, 5376, 32) << 73 << Bytes({1, 4, 64});
        QTest::newRow("input map count") << ReadRegs(1, 4, 767, 1) << 11 << Bytes({1, 4, 2});
        QTest::newRow("output map count") << ReadRegs(1, 3, 767, 1) << 11 << Bytes({1, 3, 2});
        // 1792 + 55 × 63 = 5257; 55 registers are 110 data bytes, plus 9 header bytes gives 119.
        QTest::newRow("device status 63")
            << ReadRegs(1, 4, 1792 + 55 * 63, 55) << 119 << Bytes({1, 4, 110});
        QTest::newRow("input map chunk 30")
            << ReadRegs(1, 4, 768, 120) << 249 << Bytes({1, 4, 240});
        QTest::newRow("output map chunk 5") << ReadRegs(1, 3, 888, 20) << 49 << Bytes({1, 3, 40});
        QTest::newRow("WriteSystemSettings")
            << Config(2, Bytes({128, 1, 4, 0})) << 13 << Bytes({0, 107, 2});
        QTest::newRow("WriteComPortSetting")
            << Config(4, comPortData(1, 9600, 8, 0, 1, 1, 200)) << 20 << Bytes({0, 107, 4});
        // The command is acknowledged like a register write: function 16 echoing address and
        // count.
        QTest::newRow("StartAllDevices") << Command({0x400D}) << 12 << Bytes({1, 16, 1, 0, 0, 1});
        QTest::newRow("read input area") << ReadRegs(1, 4, 0, 256) << 521 << Bytes({1, 4, 0});
        QTest::newRow("write output area")
            << WriteRegs(1, 0, QList<int>(256, 0x1234)) << 12 << Bytes({1, 16, 0, 0, 1, 0});
    }
    void catalogueReplies() {
        QFETCH(QByteArray, request);
        QFETCH(int, length);
        QFETCH(QByteArray, id);
        Rig rig;
        // The exact reply length must be given, since exchange reads that many bytes; a shorter
        // reply would fail the size check below.
        const QByteArray reply = rig.client.exchange(request, length);
        QCOMPARE(reply.size(), length);
        QCOMPARE(reply.left(6), QByteArray(6, '\0'));
        QCOMPARE(reply.mid(6, id.size()), id);
        // The simulator must have recorded this one request and nothing else.
        QCOMPARE(rig.sim.receivedFrames(), QList<QByteArray>{request});
    }

    void configRepliesCarryTheGatewaySettings() {
        Rig rig;
        QByteArray r = rig.client.exchange(Config(0, Bytes({0})), 16);
        QCOMPARE(r.mid(10), Bytes({1, 2, 3, 7, 5, 9})); // v1.2.3 (2007/5/9)
        r = rig.client.exchange(Config(1), 15);
        QCOMPARE(U8(r, 9), 2);  // COM ports
        QCOMPARE(U8(r, 11), 1); // NetId
        QCOMPARE(U8(r, 12), 4); // stations per port
        r = rig.client.exchange(Config(3, Bytes({2})), 20);
        QCOMPARE(r.mid(9), comPortData(2, 19200, 8, 1, 1, 0, 1000));

        // Written settings are read back; a new NetId is the unit from then on.
        r = rig.client.exchange(Config(2, Bytes({128, 7, 9, 0})), 13);
        QCOMPARE(r.mid(7), Bytes({107, 2, 128, 7, 9, 0}));
        QCOMPARE(U8(rig.client.exchange(Config(1), 15), 11), 7);
        QCOMPARE(U8(rig.client.exchange(ReadRegs(7, 4, 1776, 3), 15), 6), 7);
        const QByteArray com = comPortData(1, 115200, 7, 2, 2, 3, 5000);
        rig.client.exchange(Config(4, com), 20);
        QCOMPARE(rig.client.exchange(Config(3, Bytes({1})), 20).mid(9), com);
        // COM port 1 is stored at index 0.
        QCOMPARE(rig.sim.state().com[0].baudRate, 115200u);
    }

    // Requests the gateway cannot carry out get an exception reply
    // (function | 0x80, code) and change nothing.
    void invalidRequestsGetExceptions_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("reply");
        const QByteArray z(6, '\0');
        // 0xEB is function 107 with bit 0x80; code 2 rejects the port number and code 3 rejects a
        // value.
        QTest::newRow("COM port 3") << Config(3, Bytes({3})) << z + Bytes({0, 0xEB, 2});
        QTest::newRow("write COM parity 5")
            << Config(4, comPortData(1, 9600, 8, 5, 1, 1, 200)) << z + Bytes({0, 0xEB, 3});
        QTest::newRow("system settings without 0x80")
            << Config(2, Bytes({0, 1, 4, 0})) << z + Bytes({0, 0xEB, 3});
        QTest::newRow("unmapped register") << ReadRegs(1, 4, 1700, 1) << z + Bytes({1, 0x84, 2});
        // The map area holds 100 entries of four registers, 768 to 1167, so reading 10 from 1160
        // runs past it.
        QTest::newRow("read past the map area")
            << ReadRegs(1, 3, 1160, 10) << z + Bytes({1, 0x83, 2});
        QTest::newRow("other unit id") << ReadRegs(9, 4, 1776, 3) << z + Bytes({1, 0x84, 0x0B});
        // 0x21 marks a device parameter whose low byte is the MAC; the demo has no device 9. 0x90
        // is function 16 with bit 0x80.
        QTest::newRow("start absent device")
            << Command({0x400B, 0x2109}) << z + Bytes({1, 0x90, 3});
        // MAC 0x40 = 64 lies outside the table read from the allocation registers, which has one
        // byte for each MAC 0 to 63.
        QTest::newRow("add MAC 64") << Command({0x4004, 0x2140, 0xFA}) << z + Bytes({1, 0x90, 3});
        QTest::newRow("parameter without 0x21")
            << Command({0x400B, 0x0001}) << z + Bytes({1, 0x90, 3});
        QTest::newRow("baud code 3") << Command({0x4003, 0x2103}) << z + Bytes({1, 0x90, 3});
        QTest::newRow("unknown command") << Command({0x4099}) << z + Bytes({1, 0x90, 1});
        // Start 510 with length 4 would reach byte 513 of the 512-byte area.
        QTest::newRow("map entry past byte 511")
            << memMapFrame(0, 0, {SimMapEntry{510, 4, 1, 1, 0, 13}}) << z + Bytes({1, 0x90, 3});
        // Byte 12 of a register write is the byte count; two words need 4, and 3 is set here.
        QTest::newRow("byte count wrong")
            << WriteRegs(1, 0, {1, 2}).replace(12, 1, Bytes({3})) << z + Bytes({1, 0x90, 3});
    }
    void invalidRequestsGetExceptions() {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, reply);
        Rig rig;
        const GatewayState before = rig.sim.state();
        QCOMPARE(rig.client.exchange(request, reply.size()), reply);
        // Only three state fields are compared, as a sample that the refused request changed
        // nothing.
        QCOMPARE(rig.sim.state().devices[1].started, before.devices[1].started);
        QCOMPARE(rig.sim.state().inputMap, before.inputMap);
        QCOMPARE(rig.sim.state().com[0].parity, before.com[0].parity);
    }

    void deviceStatusReportsTheBus() {
        Rig rig;
        auto status = [&](int mac) {
            // Each MAC has 55 registers from 1792 on, so mac 4 starts at 2012.
            return rig.client.exchange(ReadRegs(1, 4, 1792 + 55 * mac, 55), 119);
        };
        // Device 1: Polling 8 in / 4 out at 200 ms, started, healthy.
        QByteArray r = status(1);
        QCOMPARE(blockOf(r, 0).result, 4);
        QCOMPARE(blockOf(r, 0).started, 1);
        const Block poll = blockOf(r, 1);
        QCOMPARE(poll.produced, 8);
        QCOMPARE(poll.consumed, 4);
        QCOMPARE(poll.rate, 200);
        QCOMPARE(poll.started, 1);
        QCOMPARE(poll.result, 0x21);
        QCOMPARE(blockOf(r, 2).started, 0); // Bit-Strobe not in use
        QCOMPARE(blockOf(r, 2).result, 255);
        QCOMPARE(blockOf(status(3), 3).result, 0x35); // COS
        // Device 4 runs with a failed Cyclic connection: started, not healthy.
        r = status(4);
        QCOMPARE(blockOf(r, 4).started, 1);
        QVERIFY(blockOf(r, 0).result != 4);
        QVERIFY(blockOf(r, 4).result != 0x38);
        // Health can be switched while the device runs; both the Cyclic and the explicit result
        // then show healthy values.
        rig.sim.setDeviceHealthy(4, true);
        QCOMPARE(blockOf(status(4), 4).result, 0x38);
        QCOMPARE(blockOf(status(4), 0).result, 4);
        // Device 5 is stopped: nothing started, sizes still reported.
        r = status(5);
        for (int k = 0; k < 5; ++k)
            QCOMPARE(blockOf(r, k).started, 0);
        QCOMPARE(blockOf(r, 1).produced, 2);
        // No device at 9.
        r = status(9);
        for (int k = 0; k < 5; ++k) {
            QCOMPARE(blockOf(r, k).started, 0);
            QCOMPARE(blockOf(r, k).result, 255);
        }
        // Any block content can be forced, e.g. explicit 3 with a healthy COS.
        QByteArray forced(110, '\0');
        // Index 13 is the result of block 0 and 66 = 3 × 22 skips to block 3, so the next two
        // lines set its started flag and result.
        forced[13] = 3;
        forced[10 + 66] = 1;
        forced[13 + 66] = 0x35;
        rig.sim.setDeviceStatusBlock(3, forced);
        QCOMPARE(status(3).mid(9), forced);
        // Allocation table: explicit plus the connection bits; 255 = none.
        const QByteArray alloc = rig.client.exchange(ReadRegs(1, 4, 5376, 32), 73).mid(9);
        // Byte index is the MAC; MAC 0 has no device.
        QCOMPARE(alloc.left(6), Bytes({255, 0x03, 0x05, 0x11, 0x21, 0x03}));
        QCOMPARE(U8(alloc, 63), 255);
    }

    void moduleStatusAndMasterSettings() {
        Rig rig;
        QCOMPARE(rig.client.exchange(ReadRegs(1, 4, 1776, 3), 15).mid(9),
                 Bytes({0, 2, 1, 5, 0, 0}));
        rig.sim.setModuleStatus(2600);
        // 2600 = 0x0A28, sent high byte first.
        QCOMPARE(rig.client.exchange(ReadRegs(1, 4, 1776, 3), 15).mid(13), Bytes({0x0A, 0x28}));
    }

    // The device download of the configuration dialog, as the gateway sees it.
    void deviceCommandsAreCarriedOut() {
        Rig rig;
        // A command counts as done when the 12-byte reply carries function 16 at byte 7.
        auto ack = [&](const QByteArray &f) {
            const QByteArray r = rig.client.exchange(f, 12);
            return r.size() == 12 && U8(r, 7) == 16;
        };
        QVERIFY(ack(Command({0x400E}))); // stop all
        for (int mac = 1; mac <= 4; ++mac)
            QVERIFY(!rig.sim.state().devices[mac].started);
        QVERIFY(ack(Command({0x4049}))); // begin download clears the device list
        QVERIFY(!rig.sim.state().devices[1].present);
        QVERIFY(ack(Command({0x4004, 0x2103, 0xFA})));
        QVERIFY(ack(Command({0x4004, 0x2109, 0xFA})));
        // Parameters after the MAC word: input size 8, output size 4, rate 200.
        QVERIFY(ack(Command({0x4008, 0x2103, 8, 4, 200})));  // Polling
        QVERIFY(ack(Command({0x400A, 0x2109, 2, 0, 4464}))); // Cyclic
        QVERIFY(ack(Command({0x400D})));                     // start all
        const SimDevice &d3 = rig.sim.state().devices[3];
        QVERIFY(d3.present && d3.started);
        QCOMPARE(d3.conn[Polling].inputSize, 8);
        QCOMPARE(d3.conn[Polling].outputSize, 4);
        QCOMPARE(rig.sim.state().devices[9].conn[Cyclic].packetRate, 4464);
        // Register 5376 + 4 holds MACs 8 and 9, and byte 10 of the reply is its low byte, MAC 9.
        QCOMPARE(U8(rig.client.exchange(ReadRegs(1, 4, 5376 + 4, 1), 11), 10), 0x21); // MAC 9

        QVERIFY(ack(Command({0x400C, 0x2103}))); // stop 3
        QVERIFY(!rig.sim.state().devices[3].started);
        QVERIFY(rig.sim.state().devices[9].started);
        QVERIFY(ack(Command({0x400B, 0x2103}))); // start 3
        QVERIFY(rig.sim.state().devices[3].started);
        QVERIFY(ack(Command({0x4005, 0x2109}))); // delete 9
        QVERIFY(!rig.sim.state().devices[9].present);
        QCOMPARE(U8(rig.client.exchange(ReadRegs(1, 4, 5376 + 4, 1), 11), 10), 255);

        // A newly inserted device is there but stopped.
        QVERIFY(ack(Command({0x4004, 0x2114, 0xFA})));
        QVERIFY(rig.sim.state().devices[20].present);
        QVERIFY(!rig.sim.state().devices[20].started);
    }

    void memoryMapSetAndReadBack() {
        Rig rig;
        QList<SimMapEntry> entries;
        for (int i = 0; i < 30; ++i)
            entries << SimMapEntry{uint16_t(2 * i), 2, uint8_t(i + 1), uint8_t(1 + i % 4), 0, 13};
        // 29 entries in a first frame (249 bytes), then 1 in a following frame.
        const QByteArray first = memMapFrame(0, 0, entries.mid(0, 29));
        QCOMPARE(first.size(), 249);
        QCOMPARE(rig.client.exchange(first, 12).size(), 12);
        QCOMPARE(rig.client.exchange(memMapFrame(0, 1, entries.mid(29)), 12).size(), 12);
        QCOMPARE(rig.sim.state().inputMap, entries);

        QCOMPARE(Word(rig.client.exchange(ReadRegs(1, 4, 767, 1), 11), 9), 30);
        const QByteArray chunk = rig.client.exchange(ReadRegs(1, 4, 768, 120), 249);
        QCOMPARE(chunk.mid(9, 8), Bytes({0, 0, 0, 2, 1, 1, 0, 13}));
        // Entry 29 starts at 58, maps MAC 30 and has connType 1 + 29 % 4 = 2.
        QCOMPARE(chunk.mid(9 + 8 * 29), Bytes({0, 58, 0, 2, 30, 2, 0, 13}));
        // Past the count the area reads zero.
        QCOMPARE(rig.client.exchange(ReadRegs(1, 4, 888, 4), 17).mid(9), QByteArray(8, '\0'));

        // A new first frame starts the list over; the output list is separate.
        const SimMapEntry out{4, 6, 4, 4, 1, 13};
        rig.client.exchange(memMapFrame(1, 0, {out}), 12);
        QCOMPARE(rig.sim.state().outputMap, QList<SimMapEntry>{out});
        QCOMPARE(rig.client.exchange(ReadRegs(1, 3, 768, 4), 17).mid(9),
                 Bytes({0, 4, 0, 6, 4, 4, 1, 13}));
        rig.client.exchange(memMapFrame(0, 0, entries.mid(0, 1)), 12);
        QCOMPARE(rig.sim.state().inputMap.size(), 1);

        // Clear commands empty a list.
        QCOMPARE(rig.client.exchange(Command({0x2403}), 12).size(), 12);
        QCOMPARE(Word(rig.client.exchange(ReadRegs(1, 3, 767, 1), 11), 9), 0);
        QCOMPARE(rig.sim.state().inputMap.size(), 1);
    }

    void memoryMapRefusesMoreThan100Entries() {
        Rig rig;
        QList<SimMapEntry> e(29, SimMapEntry{0, 1, 1, 1, 0, 13});
        rig.client.exchange(memMapFrame(0, 0, e), 12);
        rig.client.exchange(memMapFrame(0, 1, e), 12);
        // 3 × 29 = 87 entries accepted so far.
        rig.client.exchange(memMapFrame(0, 1, e), 12); // 87
        // 87 + 14 = 101 is refused with a 9-byte exception and the whole frame is dropped; 87 + 13
        // = 100 is accepted.
        const QByteArray r = rig.client.exchange(memMapFrame(0, 1, e.mid(0, 14)), 9);
        QCOMPARE(r.mid(7), Bytes({0x90, 3}));
        QCOMPARE(rig.sim.state().inputMap.size(), 87);
        QVERIFY(rig.client.exchange(memMapFrame(0, 1, e.mid(0, 13)), 12).size() == 12);
        QCOMPARE(rig.sim.state().inputMap.size(), 100);
    }

    void dataAreas() {
        Rig rig;
        QList<int> words;
        for (int i = 0; i < 256; ++i)
            words << (i << 8 | (255 - i));
        rig.client.exchange(WriteRegs(1, 0, words), 12);
        QCOMPARE(rig.sim.state().outputArea[0], 0);
        QCOMPARE(rig.sim.state().outputArea[1], 255);
        QCOMPARE(rig.sim.state().outputArea[511], 0);
        QCOMPARE(rig.client.exchange(ReadRegs(1, 3, 10, 2), 13).mid(9), Bytes({10, 245, 11, 244}));

        // The state is changed directly, and the next read must see it.
        rig.sim.state().inputArea[0] = 0xAB;
        rig.sim.state().inputArea[511] = 0xCD;
        const QByteArray in = rig.client.exchange(ReadRegs(1, 4, 0, 256), 521);
        QCOMPARE(U8(in, 9), 0xAB);
        QCOMPARE(U8(in, 520), 0xCD);
    }

    // Started, healthy devices produce moving data where the input map puts
    // it; the unhealthy and the stopped device produce nothing.
    void busDataMoves() {
        Rig rig;
        rig.sim.setDataTickInterval(20);
        // Eleven registers give 22 data bytes; the first 14 move, and the last 8 belong to devices
        // 4 and 5.
        auto area = [&] { return rig.client.exchange(ReadRegs(1, 4, 0, 11), 31).mid(9); };
        QVERIFY(WaitUntil([&] { return area().left(14) != QByteArray(14, '\0'); }, 2000));
        const QByteArray a = area();
        QVERIFY(WaitUntil([&] { return area().left(14) != a.left(14); }, 2000));
        QCOMPARE(area().mid(14, 8), QByteArray(8, '\0')); // devices 4 and 5
        // The interval is set back to 0 before the rig goes away.
        rig.sim.setDataTickInterval(0);
    }

    // An idle gateway's bus stands still, so a plant of them idles at no
    // CPU; the next client reads data as fresh as if it had never paused.
    void busTicksOnlyForClients() {
        Rig rig;
        rig.sim.setDataTickInterval(100);
        auto area = [&] { return rig.client.exchange(ReadRegs(1, 4, 0, 7), 23).mid(9); };
        QVERIFY(WaitUntil([&] { return area() != QByteArray(14, '\0'); }, 2000));
        rig.client.socket.disconnectFromHost();
        QVERIFY(WaitUntil([&] { return rig.sim.connectionCount() == 0; }, 2000));
        const auto idle = rig.sim.state().inputArea;
        // 350 ms covers three ticks of 100 ms without a client.
        WaitUntil([] { return false; }, 350);
        QVERIFY(rig.sim.state().inputArea == idle);

        QVERIFY(rig.client.open(Addr));
        const QByteArray first = area(); // well within one tick of the connect
        // The first read after reconnecting must already differ from the area left at the pause.
        QVERIFY(first != QByteArray(reinterpret_cast<const char *>(idle.data()), 14));
        QVERIFY(WaitUntil([&] { return area() != first; }, 2000));
        rig.sim.setDataTickInterval(0);
    }

    void resetRefusesThenComesBackWithItsState() {
        Rig rig;
        rig.sim.setResetDelay(400);
        QSignalSpy started(&rig.sim, &GatewaySimulator::resetStarted);
        QSignalSpy finished(&rig.sim, &GatewaySimulator::resetFinished);
        // The new master settings wait for the reset.
        rig.client.exchange(Command({0x4002, 0x2107}), 12);
        rig.client.exchange(Command({0x4003, 0x2100}), 12);
        // The first module-status register still shows the old pair 0, 2 until the reset.
        QCOMPARE(rig.client.exchange(ReadRegs(1, 4, 1776, 1), 11).mid(9), Bytes({0, 2}));

        rig.client.send(Command({0x402F}));
        QVERIFY(WaitUntil([&] { return !rig.client.isOpen(); }, 2000));
        // The reset closes the connection without sending a reply.
        QVERIFY(rig.client.rx.isEmpty()); // the reset is not answered
        QCOMPARE(started.size(), 1);
        RawClient refused;
        // Connects are refused while the reset runs.
        QVERIFY(!refused.open(Addr));
        QVERIFY(WaitUntil([&] { return finished.size() == 1; }, 3000));

        RawClient again;
        QVERIFY(again.open(Addr));
        // After the reset the register shows 7 and 0, the values sent by 0x4002 and 0x4003, and
        // devices and maps are kept.
        QCOMPARE(again.exchange(ReadRegs(1, 4, 1776, 1), 11).mid(9), Bytes({7, 0}));
        QVERIFY(rig.sim.state().devices[3].present);
        QCOMPARE(rig.sim.state().inputMap.size(), 5);
    }

    void versionService() {
        GatewaySimulator sim;
        sim.setState(GatewayState::demo());
        QVERIFY(sim.start(QHostAddress("127.0.0.31")));
        RawClient c;
        // Requests are two ASCII characters, and each reply is plain text of a fixed length.
        QVERIFY(c.open("127.0.0.31", 10000));
        // One request at a time, as the utility sends them.
        QCOMPARE(c.exchange("22", 18), QByteArray("v5.21 (2007/04/16)"));
        QCOMPARE(c.exchange("01", 18), QByteArray("v1.10 (2007/03/02)"));
        QCOMPARE(c.exchange("34", 37), QByteArray("CPU Lib Ver. 1.23,TCPIP Lib Ver. 2.04"));
        QCOMPARE(sim.versionRequests(), (QList<QByteArray>{"22", "01", "34"}));
        sim.setVersionServiceResponding(false);
        // With the service silent, the exchange gets no bytes.
        QCOMPARE(c.exchange("22", 1), QByteArray());
    }

    // The largest gateway: 63 devices, 100 entries in each list.
    void largeGatewayUploadReads() {
        Rig rig(GatewayState::large());
        QCOMPARE(Word(rig.client.exchange(ReadRegs(1, 4, 767, 1), 11), 9), 100);
        QCOMPARE(Word(rig.client.exchange(ReadRegs(1, 3, 767, 1), 11), 9), 100);
        // 768 + 360 starts at entry 90, so 40 registers are the last 10 entries; byte 9 + 8 × 9 is
        // entry 99, and its macId is at +4.
        const QByteArray last = rig.client.exchange(ReadRegs(1, 3, 768 + 360, 40), 89);
        QCOMPARE(last.size(), 89);
        QCOMPARE(U8(last, 9 + 8 * 9 + 4), 63); // entry 99 maps device 63
        const QByteArray alloc = rig.client.exchange(ReadRegs(1, 4, 5376, 32), 73).mid(9);
        QCOMPARE(U8(alloc, 0), 255);
        QCOMPARE(U8(alloc, 37), 0x13);
        QCOMPARE(U8(alloc, 63), 0x03);
    }
};

QTEST_GUILESS_MAIN(TestSimProtocol)
#include "tst_sim_protocol.moc"
