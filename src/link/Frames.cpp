/*
 * Builds the gateway's request frames as byte arrays. Header lays down six zero bytes, the unit
 * byte and the function code. RegisterRead and RegisterWriteBytes add the read and write-multiple
 * bodies, and each named request is one of these, either with fixed register numbers or as a word
 * list written to CommandRegister through Command. ConfigRequest uses unit 0 and function 107 with
 * a sub-command byte instead.
 */
#include "link/Frames.h"

#include <array>

namespace {

constexpr int HeaderSize = 6; // transaction, protocol, length: all 0

QByteArray Header(uint8_t unit, uint8_t function) {
    QByteArray f(HeaderSize, '\0');
    f.append(static_cast<char>(unit));
    f.append(static_cast<char>(function));
    return f;
}

void AppendByte(QByteArray &f, unsigned v) {
    // Keeps only the low 8 bits, so AppendWord stores the low 16 bits of any value, high byte
    // first: 0x4004 becomes 40 04.
    f.append(static_cast<char>(v & 0xFF));
}

void AppendWord(QByteArray &f, unsigned v) {
    AppendByte(f, v >> 8);
    AppendByte(f, v);
}

// Example: chunk 2 of 30 entries reads 120 registers from 768 + 240 = 1008. The link turns that
// back into first entry (1008 - 768) / 4 = 60 and 120 / 4 = 30 entries, so the two layouts must
// agree.
QByteArray MemCmdChunk(uint8_t netId, uint8_t function, int chunk, int entries) {
    const int first = MemCmdArea + MemCmdChunkRegisters * chunk;
    return Frames::RegisterRead(netId, function, static_cast<uint16_t>(first),
                                static_cast<uint16_t>(4 * entries));
}

QList<QByteArray> MemMap(uint8_t netId, uint16_t command, std::span<const MemCmdEntry> entries) {
    QList<QByteArray> frames;
    bool first = true;
    // Example: 60 entries give frames of 29, 29 and 2 entries, flagged 0, 1, 1. An empty list
    // gives no frame at all.
    for (size_t next = 0; next < entries.size(); next += MemMapEntriesPerFrame) {
        const size_t n = std::min<size_t>(MemMapEntriesPerFrame, entries.size() - next);
        // Each frame's data is a 4-byte head plus 8 bytes per entry, always an even length, so the
        // register count comes out exact: 29 entries make 236 bytes, or 118 registers.
        QByteArray data;
        AppendWord(data, command);
        AppendByte(data, first ? 0 : 1);
        AppendByte(data, static_cast<unsigned>(n));
        for (size_t i = next; i < next + n; ++i) {
            const MemCmdEntry &e = entries[i];
            AppendWord(data, static_cast<unsigned>(e.StartOffset));
            AppendWord(data, static_cast<unsigned>(e.Length));
            AppendByte(data, e.MacId);
            AppendByte(data, e.ConnType);
            AppendByte(data, e.Direction);
            AppendByte(data, MemMapEntryTrailer);
        }
        frames.append(Frames::RegisterWriteBytes(netId, CommandRegister, data));
        first = false;
    }
    return frames;
}

QByteArray Command(uint8_t netId, std::initializer_list<uint16_t> words) {
    return Frames::CommandWrite(netId, std::span<const uint16_t>(words.begin(), words.size()));
}

} // namespace

namespace Frames {

// Example: ReadSystemInfo is the six zero bytes, then 00, 6B and sub-command 01, nine bytes in
// all.
QByteArray ConfigRequest(uint8_t subCommand, const QByteArray &data) {
    QByteArray f = Header(0, FnConfigRequest);
    AppendByte(f, subCommand);
    f.append(data);
    return f;
}

QByteArray RegisterRead(uint8_t netId, uint8_t function, uint16_t firstRegister, uint16_t count) {
    // Built in place: the poller makes one for every read.
    QByteArray f(HeaderSize + 6, '\0');
    char *b = f.data();
    b[HeaderSize] = static_cast<char>(netId);
    b[HeaderSize + 1] = static_cast<char>(function);
    b[HeaderSize + 2] = static_cast<char>(firstRegister >> 8);
    b[HeaderSize + 3] = static_cast<char>(firstRegister & 0xFF);
    b[HeaderSize + 4] = static_cast<char>(count >> 8);
    b[HeaderSize + 5] = static_cast<char>(count & 0xFF);
    return f;
}

QByteArray RegisterWriteBytes(uint8_t netId, uint16_t firstRegister, const QByteArray &data) {
    const unsigned count = static_cast<unsigned>(data.size() / 2);
    QByteArray f = Header(netId, FnWriteMultiple);
    AppendWord(f, firstRegister);
    AppendWord(f, count);
    AppendByte(f, 2 * count); // a 256-register write carries 0 here
    f.append(data);
    return f;
}

QByteArray RegisterWrite(uint8_t netId, uint16_t firstRegister, std::span<const uint16_t> words) {
    QByteArray data;
    for (uint16_t w : words)
        AppendWord(data, w);
    return RegisterWriteBytes(netId, firstRegister, data);
}

// Example: StopDevice(1, 5) writes the words 0x400C and 0x2105 to register 256, giving 01 10 01 00
// 00 02 04 40 0C 21 05 after the zero bytes.
QByteArray CommandWrite(uint8_t netId, std::span<const uint16_t> words) {
    return RegisterWrite(netId, CommandRegister, words);
}

QByteArray ReadModbusVersion() {
    return ConfigRequest(SubReadModbusVersion, QByteArray(1, '\0'));
}

QByteArray ReadSystemInfo() {
    return ConfigRequest(SubReadSystemInfo);
}

QByteArray ReadComPortSetting(uint8_t port) {
    return ConfigRequest(SubReadComPortSetting, QByteArray(1, static_cast<char>(port)));
}

QByteArray WriteSystemSettings(uint8_t newNetId, uint8_t stationPerComPort) {
    QByteArray data;
    // Four data bytes: a fixed first byte, the new network ID, the stations per port, and a zero.
    AppendByte(data, 128);
    AppendByte(data, newNetId);
    AppendByte(data, stationPerComPort);
    AppendByte(data, 0);
    return ConfigRequest(SubWriteSystemSettings, data);
}

QByteArray WriteComPortSetting(uint8_t port, uint32_t baudRate, uint8_t dataBits,
                               uint8_t parityIndex, uint8_t stopBits, uint8_t enableModeIndex,
                               uint32_t timeoutMs) {
    QByteArray data;
    AppendByte(data, port);
    // Example: 115200 (0x0001C200) goes out as 00 C2 01 00, and a 1000 ms time-out as E8 03.
    for (int shift = 0; shift < 32; shift += 8)
        AppendByte(data, baudRate >> shift);
    AppendByte(data, dataBits);
    AppendByte(data, parityIndex);
    AppendByte(data, stopBits);
    AppendByte(data, enableModeIndex);
    AppendByte(data, timeoutMs);
    AppendByte(data, timeoutMs >> 8);
    return ConfigRequest(SubWriteComPortSetting, data);
}

QByteArray ReadModuleStatus(uint8_t netId) {
    return RegisterRead(netId, FnReadInput, ModuleStatusBlock, 3);
}

QByteArray ReadAllocationTable(uint8_t netId) {
    return RegisterRead(netId, FnReadInput, DeviceAllocationTable, 32);
}

QByteArray ReadInputMemCmdCount(uint8_t netId) {
    return RegisterRead(netId, FnReadInput, MemCmdCountRegister, 1);
}

QByteArray ReadOutputMemCmdCount(uint8_t netId) {
    // The same register 767 as the input count, but read from the holding space with function 3
    // instead of 4.
    return RegisterRead(netId, FnReadHolding, MemCmdCountRegister, 1);
}

QByteArray ReadDeviceStatus(uint8_t netId, uint8_t mac) {
    // Example: MAC 10 reads 55 registers from 1792 + 550 = 2342. The link recovers the MAC as
    // (2342 - 1792) / 55 = 10 to file the reply, so this layout and that division must stay in
    // step.
    const int first = DeviceStatusBlock + DeviceStatusRegisters * mac;
    return RegisterRead(netId, FnReadInput, static_cast<uint16_t>(first), DeviceStatusRegisters);
}

QByteArray ReadInputMemCmdChunk(uint8_t netId, int chunk, int entries) {
    return MemCmdChunk(netId, FnReadInput, chunk, entries);
}

QByteArray ReadOutputMemCmdChunk(uint8_t netId, int chunk, int entries) {
    return MemCmdChunk(netId, FnReadHolding, chunk, entries);
}

QByteArray ReadInputData(uint8_t netId) {
    return RegisterRead(netId, FnReadInput, InputDataArea, DataAreaRegisters);
}

QByteArray WriteOutputData(uint8_t netId, std::span<const uint8_t, 512> image) {
    // The image bytes go out as they lie, two to a register, so byte 2k becomes the high byte of
    // register k.
    const QByteArray data(reinterpret_cast<const char *>(image.data()),
                          static_cast<qsizetype>(image.size()));
    return RegisterWriteBytes(netId, OutputDataArea, data);
}

QByteArray SetMasterMacId(uint8_t netId, uint8_t newMasterMac) {
    return Command(netId, {CmdSetMasterMacId, ParamWord(newMasterMac)});
}

QByteArray SetMasterBaudRate(uint8_t netId, uint8_t baudCode) {
    return Command(netId, {CmdSetMasterBaudRate, ParamWord(baudCode)});
}

QByteArray AddDevice(uint8_t netId, uint8_t mac) {
    return Command(netId, {CmdAddDevice, ParamWord(mac), 0x00FA});
}

QByteArray DeleteDevice(uint8_t netId, uint8_t mac) {
    return Command(netId, {CmdDeleteDevice, ParamWord(mac)});
}

QByteArray SetIoConnection(uint8_t netId, uint8_t mac, int connIndex, int32_t inputSize,
                           int32_t outputSize, int32_t packetRate) {
    // Ordered by connection index, not by code: index 0 is polling (0x4008) and index 1 is
    // bit-strobe (0x4007). at throws std::out_of_range for an index outside the array.
    static constexpr std::array<uint16_t, ConnectionsPerDevice> codes = {
        CmdSetIoPolling, CmdSetIoBitStrobe, CmdSetIoCos, CmdSetIoCyclic};
    const uint16_t code = codes.at(static_cast<size_t>(connIndex));
    return Command(netId, {code, ParamWord(mac), static_cast<uint16_t>(inputSize),
                           static_cast<uint16_t>(outputSize), static_cast<uint16_t>(packetRate)});
}

QByteArray StartDevice(uint8_t netId, uint8_t mac) {
    return Command(netId, {CmdStartDevice, ParamWord(mac)});
}

QByteArray StopDevice(uint8_t netId, uint8_t mac) {
    return Command(netId, {CmdStopDevice, ParamWord(mac)});
}

QByteArray StartAllDevices(uint8_t netId) {
    return Command(netId, {CmdStartAllDevices});
}

QByteArray StopAllDevices(uint8_t netId) {
    return Command(netId, {CmdStopAllDevices});
}

QByteArray ResetSystem(uint8_t netId) {
    return Command(netId, {CmdResetSystem});
}

QByteArray BeginDeviceDownload(uint8_t netId) {
    return Command(netId, {CmdBeginDeviceDownload});
}

QList<QByteArray> SetInputMemMap(uint8_t netId, std::span<const MemCmdEntry> entries) {
    return MemMap(netId, CmdSetInputMemMap, entries);
}

QList<QByteArray> SetOutputMemMap(uint8_t netId, std::span<const MemCmdEntry> entries) {
    return MemMap(netId, CmdSetOutputMemMap, entries);
}

QByteArray ClearInputMemMap(uint8_t netId) {
    return Command(netId, {CmdClearInputMemMap});
}

QByteArray ClearOutputMemMap(uint8_t netId) {
    return Command(netId, {CmdClearOutputMemMap});
}

QList<QByteArray> MemMapList(uint8_t netId, bool input, std::span<const MemCmdEntry> entries) {
    // An empty list yields exactly one clear frame, so the caller always has at least one frame to
    // send.
    if (entries.empty()) return {input ? ClearInputMemMap(netId) : ClearOutputMemMap(netId)};
    return input ? SetInputMemMap(netId, entries) : SetOutputMemMap(netId, entries);
}

} // namespace Frames
