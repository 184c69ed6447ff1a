#pragma once
// The one in-memory configuration of a gateway, the diagram node list, the
// mode flags and the image of the gateway's own state. Single instances live
// for the whole process and are touched only from the user-interface thread.

#include <QString>
#include <cstdint>

constexpr int MaxDevices = 64;     // slots, indexed by MAC ID 0..63
constexpr int MaxDeviceNodes = 63; // device rows on the diagram
constexpr int MaxMemCmds = 100;    // entries per memory command list
constexpr int ConnectionsPerDevice = 4;
constexpr int StatusBlocksPerDevice = 5;
constexpr uint8_t EmptyMacId = 255;

// Whole-valued fixed-point number with four implied decimal places.
struct Fixed4 {
    int64_t Raw = 0; // value x 10000
    static Fixed4 FromWhole(int64_t v) { return Fixed4{v * 10000}; }
    int64_t Whole() const { return Raw / 10000; }
    bool operator==(const Fixed4 &) const = default;
};

struct ComPortSetting {
    Fixed4 BaudRate;
    uint8_t DataBit = 0;
    uint8_t ParityBit = 0;
    uint8_t StopBit = 0;
    uint8_t EnableMode = 0;
    int32_t Timeout = 0;
};

// Connection indexes in DeviceEntry::Connections.
enum ConnIndex : int { ConnPolling = 0, ConnBitStrobe = 1, ConnCos = 2, ConnCyclic = 3 };

struct IoConnection {
    int32_t InputSize = 0;
    int32_t InputOffset = 0;
    int32_t OutputSize = 0;
    int32_t OutputOffset = 0;
    int32_t PacketRate = 200;
    uint8_t EntryCount = 0;
    uint8_t InputEntryCount = 0;
    uint8_t OutputEntryCount = 0;

    bool InUse() const { return InputEntryCount != 0 || OutputEntryCount != 0; }
};

struct DeviceEntry {
    IoConnection Connections[ConnectionsPerDevice];
    uint8_t MacId = EmptyMacId;
    QString Description;
    uint8_t AllocateChoiceByte = EmptyMacId;
    bool MapInvalid = false;
};

// Memory-map entry; ConnType numbers the connections 1..4 (one more than the
// Connections index).
struct MemCmdEntry {
    int32_t StartOffset = 0;
    int32_t Length = 0;
    uint8_t MacId = 0;
    uint8_t ConnType = 0;
    uint8_t Direction = 0;
};

struct ProjectConfig {
    QString GatewayAddress;
    uint8_t MasterMacId = 0;
    uint8_t MasterBaudCode = 0;
    uint8_t NetId = 0;
    uint8_t TotalComPort = 0;
    int16_t DnmVersion = 0;
    QString ModbusVersion;
    QString OsVersion;
    QString TunComLibVersion;
    QString TcpipLibVersion;
    QString Cpu52elLibVersion;
    uint8_t StationPerComPort = 0;
    ComPortSetting ComPorts[2];
    DeviceEntry Devices[MaxDevices];
    int32_t InputMemCmdCount = 0;
    int32_t OutputMemCmdCount = 0;
    MemCmdEntry InputMemCmds[MaxMemCmds];
    MemCmdEntry OutputMemCmds[MaxMemCmds];
};

struct DiagramNode {
    uint8_t MacId = EmptyMacId;
    QString Description;
};

// Diagram node list, selection and mode flags.
struct DiagramState {
    DiagramNode NodeList[MaxDevices]; // 0 = master, 1..NodeCount = devices
    uint8_t NodeCount = 0;
    uint8_t MasterNodeBaudCode = 0;
    uint8_t SelectedNode = 0;
    uint8_t ActiveNode = 0;
    bool OnlineMode = false;
    bool OfflineMode = false;
    // Free slot below the last device row.
    bool SlotFrameMissing = true;
    bool SlotFrameShown = false;
    int16_t LastScrollValue = 0;
};

// One 22-byte connection block of a device status reply.
struct ConnStatusRecord {
    uint8_t AttributeA = 0;
    uint8_t AttributeB = 0;
    int32_t ProducedSize = 0;
    int32_t ConsumedSize = 0;
    int64_t AttributeC = 0;
    uint8_t Started = 0;
    uint8_t ConnState = 0;
    uint8_t AttributeD = 0;
    uint8_t ResultCode = 0;
    int32_t ExpectedPacketRate = 0;
    uint8_t AttributeE = 0;
    uint8_t AttributeF = 0;
    int32_t AttributeG = 0;
    int32_t AttributeH = 0;
};

// Copies of the gateway's own configuration and status, from upload and polling.
struct GatewayImage {
    DeviceEntry UploadedDevices[MaxDevices];
    uint8_t GatewayAllocChoice[MaxDevices] = {};
    int32_t UploadedInputMemCmdCount = 0;
    int32_t UploadedOutputMemCmdCount = 0;
    MemCmdEntry UploadedInputMemCmds[MaxMemCmds];
    MemCmdEntry UploadedOutputMemCmds[MaxMemCmds];
    ConnStatusRecord ConnStatus[MaxDevices][StatusBlocksPerDevice];
};

// The process-wide instances.
extern ProjectConfig Project;
extern DiagramState Diagram;
extern GatewayImage Gateway;
