#pragma once
// The largest configuration a settings file holds, for the file benchmarks.

#include "model/ProjectConfig.h"
#include "modules/ParaDef.h"

#include <memory>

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

// The largest configuration a gateway holds: devices at MAC IDs 1..63 with
// data on every connection, both map lists full.
inline std::unique_ptr<ProjectConfig> GatewayFullConfig(int variant) {
    auto c = std::make_unique<ProjectConfig>();
    c->MasterBaudCode = 2;
    c->NetId = 1;
    c->TotalComPort = 2;
    c->StationPerComPort = 8;
    for (ComPortSetting &p : c->ComPorts)
        p = {Fixed4::FromWhole(115200), 8, 0, 1, 1, 1000};
    for (int mac = 1; mac < MaxDevices; ++mac) {
        DeviceEntry &d = c->Devices[mac];
        d.MacId = uint8_t(mac);
        d.AllocateChoiceByte = 0x37;
        d.Description = QStringLiteral("DEVICE %1").arg(mac);
        for (IoConnection &io : d.Connections)
            io = {4 + (mac + variant) % 5, 0, 2, 0, 200 + variant, 2, 1, 1};
    }
    c->InputMemCmdCount = c->OutputMemCmdCount = MaxMemCmds;
    for (int i = 0; i < MaxMemCmds; ++i) {
        c->InputMemCmds[i] = {i * 5, 4, uint8_t(i % 63 + 1), uint8_t(i % 4 + 1), 0};
        c->OutputMemCmds[i] = {i * 5 + variant, 2, uint8_t(i % 63 + 1), uint8_t(i % 4 + 1), 1};
    }
    return c;
}
