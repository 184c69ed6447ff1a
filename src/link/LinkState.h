#pragma once
// Working state of the gateway link: which reply is awaited and what the
// last replies said about the running network. Single instance.

#include <QString>
#include <cstdint>

enum PendingValue : int16_t {
    WaitNone = 0,
    WaitModbusVersion = 1,
    WaitSystemInfo = 2,
    WaitComPortInfo = 3,
    WaitModuleStatus = 4,
    WaitAllocationTable = 5,
    WaitInputMemCmdCount = 6,
    WaitOutputMemCmdCount = 7,
    WaitDeviceStatus = 8,
    WaitInputMemCmds = 9,
    WaitOutputMemCmds = 10,
    WaitSystemSettingsAck = 11,
    WaitComPortSettingAck = 12,
    WaitCommandAck = 13,
    WaitInputData = 14,
    WaitOutputDataAck = 15,
};

constexpr int DataAreaSize = 512;

struct LinkState {
    int16_t PendingCommand = WaitNone;
    bool ReplyReceived = false;
    uint16_t StatusDeviceMac = 0;
    uint16_t ChunkEntryCount = 0;
    uint16_t ChunkFirstIndex = 0;
    int16_t ModuleStatus = 0;
    bool NetworkRunning = false;
    bool ModuleHealthy = false;
    uint8_t InputImage[DataAreaSize] = {};
    uint8_t OutputImage[DataAreaSize] = {};
};

extern LinkState Link;

struct ProjectConfig;
struct GatewayImage;

// What one gateway's replies are read into: its link's working state, its
// configuration and its image. The program's link reads into the globals
// (Link, Project, Gateway); a session of its own into its own.
struct LinkModel {
    LinkState *Link = nullptr;
    ProjectConfig *Project = nullptr;
    GatewayImage *Gateway = nullptr;
};
LinkModel GlobalModel();

// Idle values: nothing pending, no module error known, network not running.
// The two data images are left alone.
void ResetLinkState();

// The message for a module status code the gateway reports as an error
// ("Module Bus Error!!" for 2600); empty for every other code.
QString ModuleErrorText(int code);
