#pragma once
// Request frames of the gateway command protocol on port 502, byte for byte.
// Modbus TCP framing with the whole MBAP header (transaction, protocol and
// length fields) left 0: the gateway ignores it. Pure functions, no socket.

#include "model/ProjectConfig.h"

#include <QByteArray>
#include <QList>
#include <cstdint>
#include <span>

// Function codes.
constexpr uint8_t FnReadHolding = 3;
constexpr uint8_t FnReadInput = 4;
constexpr uint8_t FnWriteMultiple = 16;
constexpr uint8_t FnConfigRequest = 107; // 0x6B, the gateway's own configuration service

// ConfigRequest sub-commands.
constexpr uint8_t SubReadModbusVersion = 0;
constexpr uint8_t SubReadSystemInfo = 1;
constexpr uint8_t SubWriteSystemSettings = 2;
constexpr uint8_t SubReadComPortSetting = 3;
constexpr uint8_t SubWriteComPortSetting = 4;

// Gateway register map (numbers as sent on the wire).
constexpr uint16_t InputDataArea = 0;     // input space, 256 registers
constexpr uint16_t OutputDataArea = 0;    // holding space, 256 registers
constexpr uint16_t CommandRegister = 256; // holding, written only
constexpr uint16_t MemCmdCountRegister = 767;
constexpr uint16_t MemCmdArea = 768;         // 4 registers per entry
constexpr uint16_t ModuleStatusBlock = 1776; // input, 3 registers
constexpr uint16_t DeviceStatusBlock = 1792; // input, 55 registers per MAC ID
constexpr uint16_t DeviceStatusRegisters = 55;
constexpr uint16_t DeviceAllocationTable = 5376; // input, 32 registers
constexpr uint16_t DataAreaRegisters = 256;

// Memory-map frames and chunks.
constexpr uint8_t MemMapEntryTrailer = 13;
constexpr int MemMapEntriesPerFrame = 29;
constexpr int MemCmdEntriesPerChunk = 30;
constexpr int MemCmdChunkRegisters = 4 * MemCmdEntriesPerChunk;
// The map apply's pause between sending the input and the output list.
constexpr int MemMapListPauseMs = 300;

// Command words of CommandRegister: group x 256 + code.
enum CommandWord : uint16_t {
    CmdSetMasterMacId = 0x4002,
    CmdSetMasterBaudRate = 0x4003,
    CmdAddDevice = 0x4004,
    CmdDeleteDevice = 0x4005,
    CmdSetIoBitStrobe = 0x4007,
    CmdSetIoPolling = 0x4008,
    CmdSetIoCos = 0x4009,
    CmdSetIoCyclic = 0x400A,
    CmdStartDevice = 0x400B,
    CmdStopDevice = 0x400C,
    CmdStartAllDevices = 0x400D,
    CmdStopAllDevices = 0x400E,
    CmdResetSystem = 0x402F,
    CmdBeginDeviceDownload = 0x4049,
    CmdSetInputMemMap = 0x2400,
    CmdSetOutputMemMap = 0x2401,
    CmdClearInputMemMap = 0x2402,
    CmdClearOutputMemMap = 0x2403,
};

// Parameter word: 0x21 high, a MAC ID (or the baud code) low.
constexpr uint16_t ParamWord(uint8_t mac) {
    return static_cast<uint16_t>(0x2100 | mac);
}

namespace Frames {

// Generic builders.
QByteArray ConfigRequest(uint8_t subCommand, const QByteArray &data = {});
QByteArray RegisterRead(uint8_t netId, uint8_t function, uint16_t firstRegister, uint16_t count);
// Function 16 with the register values given as words (high byte first on
// the wire). The byte-count byte carries the low 8 bits of 2 x count.
QByteArray RegisterWrite(uint8_t netId, uint16_t firstRegister, std::span<const uint16_t> words);
// Function 16 with the register values given as raw bytes (even length).
QByteArray RegisterWriteBytes(uint8_t netId, uint16_t firstRegister, const QByteArray &data);
QByteArray CommandWrite(uint8_t netId, std::span<const uint16_t> words);

// ConfigRequest catalogue (unit identifier 0).
QByteArray ReadModbusVersion();
QByteArray ReadSystemInfo();
QByteArray ReadComPortSetting(uint8_t port);
QByteArray WriteSystemSettings(uint8_t newNetId, uint8_t stationPerComPort);
// Baud rate and time-out go least significant byte first; the time-out
// keeps its low 16 bits.
QByteArray WriteComPortSetting(uint8_t port, uint32_t baudRate, uint8_t dataBits,
                               uint8_t parityIndex, uint8_t stopBits, uint8_t enableModeIndex,
                               uint32_t timeoutMs);

// Register reads.
QByteArray ReadModuleStatus(uint8_t netId);
QByteArray ReadAllocationTable(uint8_t netId);
QByteArray ReadInputMemCmdCount(uint8_t netId);
QByteArray ReadOutputMemCmdCount(uint8_t netId);
QByteArray ReadDeviceStatus(uint8_t netId, uint8_t mac);
// Chunk k of a memory-map list: 4 x entries registers (entries 1..30) from
// MemCmdArea + 120 k.
QByteArray ReadInputMemCmdChunk(uint8_t netId, int chunk, int entries);
QByteArray ReadOutputMemCmdChunk(uint8_t netId, int chunk, int entries);
QByteArray ReadInputData(uint8_t netId);
// 525 bytes: the whole output area, byte count byte 0.
QByteArray WriteOutputData(uint8_t netId, std::span<const uint8_t, 512> image);

// CommandRegister writes. connIndex is the Connections index 0..3
// (Polling, Bit-Strobe, COS, Cyclic); sizes and rate keep their low 16 bits.
QByteArray SetMasterMacId(uint8_t netId, uint8_t newMasterMac);
QByteArray SetMasterBaudRate(uint8_t netId, uint8_t baudCode);
QByteArray AddDevice(uint8_t netId, uint8_t mac);
QByteArray DeleteDevice(uint8_t netId, uint8_t mac);
QByteArray SetIoConnection(uint8_t netId, uint8_t mac, int connIndex, int32_t inputSize,
                           int32_t outputSize, int32_t packetRate);
QByteArray StartDevice(uint8_t netId, uint8_t mac);
QByteArray StopDevice(uint8_t netId, uint8_t mac);
QByteArray StartAllDevices(uint8_t netId);
QByteArray StopAllDevices(uint8_t netId);
QByteArray ResetSystem(uint8_t netId);
QByteArray BeginDeviceDownload(uint8_t netId);
// A list in frames of at most 29 entries, in list order; the first frame
// marks itself with 0, every following one with 1. No frame for an empty
// list: that list is cleared with the clear command instead.
QList<QByteArray> SetInputMemMap(uint8_t netId, std::span<const MemCmdEntry> entries);
QList<QByteArray> SetOutputMemMap(uint8_t netId, std::span<const MemCmdEntry> entries);
QByteArray ClearInputMemMap(uint8_t netId);
QByteArray ClearOutputMemMap(uint8_t netId);
// One list as the map apply sends it: its frames, or the clear command when
// the list is empty.
QList<QByteArray> MemMapList(uint8_t netId, bool input, std::span<const MemCmdEntry> entries);

} // namespace Frames
