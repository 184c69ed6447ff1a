#pragma once
// Everything a simulated gateway remembers: its master settings, the
// Modbus side, the device table, both memory-map lists and both data areas.

#include <QByteArray>
#include <QList>
#include <QString>

#include <array>
#include <cstdint>

namespace gxsim {

constexpr int DeviceSlots = 64;    // MAC IDs 0..63
constexpr int MaxMapEntries = 100; // per list
constexpr int AreaSize = 512;      // bytes per data area
constexpr int ComPortCount = 2;

// Register map as addressed on the wire.
constexpr int DataAreaRegisters = 256;     // both spaces, from register 0
constexpr int CommandRegister = 256;       // holding, written only
constexpr int MapCountRegister = 767;      // input: input list, holding: output list
constexpr int MapAreaRegister = 768;       // 4 registers per entry
constexpr int ModuleStatusRegister = 1776; // input, 3 registers
constexpr int DeviceStatusRegister = 1792; // input, 55 registers per MAC ID
constexpr int DeviceStatusRegisters = 55;
constexpr int AllocationTableRegister = 5376; // input, 32 registers

// Connection index as the device table keeps it; memory-map entries
// number the same connections from 1.
enum ConnIndex { Polling = 0, BitStrobe = 1, Cos = 2, Cyclic = 3 };
constexpr int ConnCount = 4;

// Allocation choice bits a device reports per connection in use.
constexpr uint8_t AllocBit[ConnCount] = {0x02, 0x04, 0x10, 0x20};
constexpr uint8_t AllocExplicit = 0x01;

// Result codes of a healthy bus.
constexpr uint8_t ExplicitHealthyCode = 4;
constexpr uint8_t HealthyCode[ConnCount] = {0x21, 0x21, 0x35, 0x38};
// What a device with a failed connection reports instead.
constexpr uint8_t ExplicitFaultCode = 3;
constexpr uint8_t ConnFaultCode = 0x1F;
constexpr uint8_t ConnStateEstablished = 3;
constexpr uint8_t ConnStateTimedOut = 4;
constexpr uint8_t NoneCode = 255;

struct SimConnection {
    uint16_t inputSize = 0;  // produced bytes, device to gateway
    uint16_t outputSize = 0; // consumed bytes, gateway to device
    uint16_t packetRate = 0; // ms
    bool inUse() const { return inputSize != 0 || outputSize != 0; }
};

struct SimDevice {
    bool present = false;
    bool started = false;
    bool healthy = true;
    std::array<SimConnection, ConnCount> conn{};
    int allocOverride = -1; // -1: derived from the connections in use
    QString name;           // scenario annotation; the gateway never reports it
    // When 110 bytes long, reported verbatim as the device's status block,
    // for result-code combinations the simulated bus does not produce.
    QByteArray statusOverride;

    uint8_t allocChoice() const;
};

struct SimComPort {
    uint32_t baudRate = 9600;
    uint8_t dataBits = 8;
    uint8_t parity = 0; // 0 none, 1 even, 2 odd
    uint8_t stopBits = 1;
    uint8_t enableMode = 1; // 0 virtual COM, 1 Modbus RTU, 2 unused, 3 up-link, 4 debug
    uint16_t timeout = 200; // ms
};

// One memory-map entry exactly as the gateway stores it (8 bytes on the wire).
struct SimMapEntry {
    uint16_t startOffset = 0;
    uint16_t length = 0;
    uint8_t macId = 0;
    uint8_t connType = 1; // 1 Polling .. 4 Cyclic
    uint8_t direction = 0;
    uint8_t trailer = 13;

    bool operator==(const SimMapEntry &) const = default;
};

struct GatewayState {
    // DeviceNet master; a new MAC ID or baud code takes effect at the next reset.
    uint8_t masterMacId = 0;
    uint8_t baudCode = 2; // 0 125k, 1 250k, 2 500k
    int pendingMasterMacId = -1;
    int pendingBaudCode = -1;
    uint16_t dnmVersion = 0x0105; // high byte major, low byte minor
    uint16_t moduleStatus = 0;    // 0, or 1005 / 1600 / 2600

    // Modbus side.
    uint8_t netId = 1;
    uint8_t totalComPorts = 2;
    uint8_t stationsPerComPort = 4;
    std::array<SimComPort, ComPortCount> com{};

    // Version texts and the Modbus library version.
    std::array<uint8_t, 3> modbusVersion{1, 2, 3};
    uint16_t modbusYear = 2007;
    uint8_t modbusMonth = 5;
    uint8_t modbusDay = 9;
    QString osVersion = "v5.21 (2007/04/16)";
    QString tunComVersion = "v1.10 (2007/03/02)";
    QString libVersions = "CPU Lib Ver. 1.23,TCPIP Lib Ver. 2.04";

    std::array<SimDevice, DeviceSlots> devices{};
    QList<SimMapEntry> inputMap;  // at most MaxMapEntries
    QList<SimMapEntry> outputMap; // at most MaxMapEntries
    std::array<uint8_t, AreaSize> inputArea{};
    std::array<uint8_t, AreaSize> outputArea{};

    // Adds (or replaces) a device; connections are set with setConnection.
    SimDevice &addDevice(int mac, bool started = true, bool healthy = true);
    void setConnection(int mac, ConnIndex c, uint16_t in, uint16_t out, uint16_t rate = 200);
    void addInputMap(uint16_t start, uint16_t length, uint8_t mac, uint8_t connType);
    void addOutputMap(uint16_t start, uint16_t length, uint8_t mac, uint8_t connType);

    // The gateway's register words of the input and holding spaces; false
    // for a register the gateway does not have.
    bool inputRegister(int reg, uint16_t &value) const;
    bool holdingRegister(int reg, uint16_t &value) const;
    // The 110 bytes of one device's status block (five 22-byte blocks).
    QByteArray deviceStatusBlock(int mac) const;

    // One step of the simulated bus: every started, healthy device produces
    // new input data, which lands where the input map puts it.
    void advanceBus(uint32_t step);

    // What a reset does besides dropping connections.
    void applyReset();

    // Ready-made states (a default-constructed state has no devices).
    static GatewayState demo();
    // 63 devices and 100 entries in each map list: the largest upload.
    static GatewayState large();

    // Scenario files (format in sim/README.md). On failure the state is
    // unchanged and *error names the line.
    bool loadScenarioFile(const QString &path, QString *error);
    bool loadScenarioText(const QString &text, QString *error);
};

} // namespace gxsim
