#pragma once
// The largest configuration a settings file holds, for the file benchmarks.

#include "model/ProjectConfig.h"
#include "modules/ParaDef.h"

// devices: how many slots from MAC ID 0 on are used (64 at most; the
// diagram shows 63 of them).
inline void FillFullConfig(int devices, uint8_t masterMacId) {
    ResetAll();
    Project.GatewayAddress = QStringLiteral("192.168.255.1");
    Project.MasterMacId = masterMacId;
    Project.MasterBaudCode = 2;
    Project.NetId = 1;
    Project.TotalComPort = 2;
    Project.DnmVersion = 0x0203;
    Project.ModbusVersion = QStringLiteral("v1.02");
    Project.StationPerComPort = 8;
    for (auto &com : Project.ComPorts)
        com = {Fixed4::FromWhole(115200), 3, 0, 0, 1, 1000};
    for (int i = 0; i < devices && i < MaxDevices; ++i) {
        DeviceEntry &d = Project.Devices[i];
        d.MacId = i;
        d.AllocateChoiceByte = 0x33;
        d.Description = QStringLiteral("Unit %1").arg(i);
        for (IoConnection &c : d.Connections)
            c = {8, 0, 8, 0, 200, 2, 1, 1};
    }
    Project.InputMemCmdCount = Project.OutputMemCmdCount = MaxMemCmds;
    for (int i = 0; i < MaxMemCmds; ++i) {
        Project.InputMemCmds[i] = {i * 5, 5, uint8_t(i % 63), uint8_t(i % 4 + 1), 0};
        Project.OutputMemCmds[i] = {i * 5, 5, uint8_t(i % 63), uint8_t(i % 4 + 1), 1};
    }
}
