/*
 * Builds gateway replies in the byte layout the reply handler reads, one for each wait state,
 * along with the positions the handler checks in each and a reset of the shared model. Reply lays
 * down six zero header bytes, unit, function and byte 8, then the data. GoodReply picks the
 * content by the Wait* constant, and CheckedBytes gives the positions among bytes 6 to 9 that
 * matter for that wait. Chunk replies size themselves from Link.ChunkEntryCount, which ResetModel
 * sets to 2, so they follow whatever the model holds when GoodReply is called.
 */
#pragma once
// Replies as the gateway sends them, for the reply-handler tests.

#include "link/LinkState.h"
#include "model/ProjectConfig.h"
#include "modules/ParaDef.h"

#include <QByteArray>
#include <QList>

namespace fixtures {

// ResetModel stores this in Project.NetId, so replies with this unit byte match the configured
// gateway. The system-info reply also carries it in its data.
constexpr uint8_t TestNetId = 3;

// Header (bytes 0..5 zero), unit, function, byte 8, then data from byte 9.
inline QByteArray Reply(uint8_t unit, uint8_t fn, uint8_t b8, const QByteArray &data = {}) {
    // Reply(3, 4, 2, {0, 31}) gives 00 00 00 00 00 00 03 04 02 00 1F, which is 11 bytes.
    QByteArray r(6, '\0');
    r.append(char(unit));
    r.append(char(fn));
    r.append(char(b8));
    r.append(data);
    return r;
}

// Each int is cut to its low 8 bits by the char conversion. Callers pass 0 to 255, or a bool that
// turns into 0 or 1.
inline QByteArray Bytes(std::initializer_list<int> v) {
    QByteArray b;
    for (int x : v)
        b.append(char(x));
    return b;
}

// One 22-byte status block; words high byte first.
inline QByteArray StatusBlock(int produced, int consumed, uint8_t started, uint8_t connState,
                              uint8_t result, int rate) {
    // Words go high byte first: produced 8 gives 00 08 and rate 200 gives 00 C8. The fixed filler
    // bytes around the fields make 22 bytes in all.
    return Bytes({0xA1,          0xB2,
                  produced >> 8, produced & 0xFF,
                  consumed >> 8, consumed & 0xFF,
                  0x12,          0x34,
                  0x56,          0x78,
                  started,       connState,
                  0xD4,          result,
                  rate >> 8,     rate & 0xFF,
                  0xE5,          0xF6,
                  0x01,          0x02,
                  0x80,          0x04});
}

// Block k reports produced 8 + k, consumed 4, connection state 3, result 0x21 and rate 200, so
// blocks differ only in produced.
inline QByteArray StatusReply(uint8_t started) {
    QByteArray data;
    for (int k = 0; k < StatusBlocksPerDevice; ++k)
        data += StatusBlock(8 + k, 4, started, 3, 0x21, 200);
    return Reply(TestNetId, 4, 110, data);
}

// A reply the handler accepts for `pending` (chunk replies for
// Link.ChunkEntryCount entries).
inline QByteArray GoodReply(int16_t pending) {
    // Waits with no fixture fall to default and get an empty array.
    switch (pending) {
    case WaitModbusVersion:
        return Reply(0, 107, 0, Bytes({0, 1, 2, 3, 7, 5, 9}));
    case WaitSystemInfo:
        return Reply(0, 107, 1, Bytes({2, 0, TestNetId, 4, 0, 0}));
    case WaitComPortInfo:
        return Reply(0, 107, 3, Bytes({2, 0x00, 0xC2, 0x01, 0x00, 8, 1, 2, 3, 0xE8, 0x03}));
    case WaitModuleStatus:
        return Reply(TestNetId, 4, 6, Bytes({7, 2, 0x01, 0x05, 0x0A, 0x28}));
    case WaitAllocationTable: {
        // 64 bytes of 0xFF with only index 5 changed to 0x02.
        QByteArray table(64, char(0xFF));
        table[5] = 0x02;
        return Reply(TestNetId, 4, 64, table);
    }
    case WaitInputMemCmdCount:
        return Reply(TestNetId, 4, 2, Bytes({0, 31}));
    case WaitOutputMemCmdCount:
        return Reply(TestNetId, 3, 2, Bytes({0, 100}));
    case WaitDeviceStatus:
        return StatusReply(0);
    case WaitInputMemCmds:
    case WaitOutputMemCmds: {
        QByteArray data;
        // Each entry has 8 bytes: index i as a big-endian word, the word 2, i % 64, 1, an output
        // flag (1 for output chunks, otherwise 0), then 13. Byte 8 is 8 × count, so 16 after
        // ResetModel. The uint8_t cast wraps once a chunk has more than 31 entries.
        for (int i = 0; i < Link.ChunkEntryCount; ++i)
            data += Bytes({0, i, 0, 2, i % 64, 1, pending == WaitOutputMemCmds, 13});
        return Reply(TestNetId, pending == WaitInputMemCmds ? 4 : 3,
                     uint8_t(8 * Link.ChunkEntryCount), data);
    }
    case WaitSystemSettingsAck:
        return Reply(0, 107, 2, Bytes({0x80, TestNetId, 4, 0}));
    case WaitComPortSettingAck:
        return Reply(0, 107, 4, Bytes({1, 0x80, 0x25, 0, 0, 8, 0, 1, 1, 0xE8, 0x03}));
    case WaitCommandAck:
        return Reply(TestNetId, 16, 1, Bytes({0, 0, 2}));
    case WaitInputData: {
        // The data bytes count up 0, 1, 2 and so on, and the char cast makes them repeat every
        // 256.
        QByteArray image(DataAreaSize, '\0');
        for (int i = 0; i < DataAreaSize; ++i)
            image[i] = char(i);
        return Reply(TestNetId, 4, 0, image);
    }
    case WaitOutputDataAck:
        return Reply(TestNetId, 16, 0, Bytes({0, 1, 0}));
    default:
        return {};
    }
}

// Byte positions the handler checks for `pending`.
inline QList<int> CheckedBytes(int16_t pending) {
    // The default covers the function and byte 8. The 107 queries drop byte 8 and add byte 9,
    // while the acks and the input data check unit, function and byte 8.
    switch (pending) {
    case WaitModbusVersion:
    case WaitComPortInfo:
        return {7, 8, 9};
    case WaitSystemSettingsAck:
    case WaitComPortSettingAck:
    case WaitInputData:
        return {6, 7, 8};
    case WaitCommandAck:
    case WaitOutputDataAck:
        return {6, 7};
    default:
        return {7, 8};
    }
}

// Fresh model with the test's NetId and a two-entry chunk pending.
inline void ResetModel() {
    // ResetAll comes first, and the values below then override its defaults for these fixtures.
    ResetAll();
    Project.NetId = TestNetId;
    Link.ReplyReceived = false;
    Link.StatusDeviceMac = 5;
    Link.ChunkEntryCount = 2;
    Link.ChunkFirstIndex = 0;
}

} // namespace fixtures
