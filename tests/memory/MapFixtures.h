#pragma once
// Configurations for the memory-map tests: devices with the connections a
// case needs, and their map entries.

#include "model/MemoryMap.h"
#include "model/ProjectConfig.h"
#include "modules/ParaDef.h"

#include <initializer_list>

struct ConnData {
    int conn; // ConnPolling .. ConnCyclic
    int in;   // input bytes, 0 for none
    int out;  // output bytes, 0 for none
};

inline void AddDevice(ProjectConfig &cfg, int mac, const QString &name,
                      std::initializer_list<ConnData> conns) {
    DeviceEntry &d = cfg.Devices[mac];
    d.MacId = static_cast<uint8_t>(mac);
    d.Description = name;
    d.AllocateChoiceByte = 0x03;
    for (const ConnData &c : conns) {
        IoConnection &io = d.Connections[c.conn];
        io.InputSize = c.in;
        io.OutputSize = c.out;
        io.InputEntryCount = c.in ? 1 : 0;
        io.OutputEntryCount = c.out ? 1 : 0;
        io.EntryCount = io.InputEntryCount + io.OutputEntryCount;
    }
}

inline void AddEntry(ProjectConfig &cfg, MapArea area, int start, int length, int mac,
                     int connType) {
    const bool input = area == AreaInput;
    int32_t &count = input ? cfg.InputMemCmdCount : cfg.OutputMemCmdCount;
    MemCmdEntry &e = (input ? cfg.InputMemCmds : cfg.OutputMemCmds)[count++];
    e = MemCmdEntry{start, length, static_cast<uint8_t>(mac), static_cast<uint8_t>(connType),
                    static_cast<uint8_t>(input ? 0 : 1)};
}

// The global model emptied, as after start-up.
inline void ResetModel() {
    ResetAll();
}

// An area with its rows built from cfg and its lists shown.
inline void Open(MemoryMapArea &area, const ProjectConfig &cfg, uint32_t seed = 1) {
    RowColourSource colours(seed);
    area.BrushColor = 0xC0C0C0;
    area.Clear();
    area.BuildRows(cfg, colours);
    area.ShowLists(cfg);
}
