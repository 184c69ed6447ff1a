/*
 * Builds the demo configuration from the simulator's demo state and lists single-change mutations
 * of it. Each Mutation has a name, a change applied to a ProjectConfig, the comparison lines
 * expected against DemoConfig(), and the groups a write of the change would touch. Lines put the
 * changed file's value before the demo's. So "COM1 BaudRate: 19200 -> 9600" says the change sets
 * 19200 where the demo holds 9600.
 */
#pragma once
// The changed files of the commissioning tests: the demo network with one
// change each, what a comparison with the demo network lists for it, and
// which groups a write of it touches.

#include "GatewayModel.h"
#include "commission/Groups.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

struct Mutation {
    const char *Name;
    std::function<void(ProjectConfig &)> Change;
    // Lines of Compare(changed, demo): the file's value first.
    QStringList Lines;
    // The write groups a write of this change touches. Every mutation shown touches exactly one.
    GroupSet Groups;
};

// Builds a fresh configuration on the heap at each call, so a change made to one copy never
// reaches another.
inline std::unique_ptr<ProjectConfig> DemoConfig() {
    auto c = std::make_unique<ProjectConfig>();
    ConfigFromState(gxsim::GatewayState::demo(), *c);
    return c;
}

// Each entry names one field, or one device slot, that differs from the demo. Its expected Lines
// therefore cover only that difference.
inline QList<Mutation> Mutations() {
    return {
        {"a COM1 setting",
         [](ProjectConfig &c) { c.ComPorts[0].BaudRate = Fixed4::FromWhole(19200); },
         {"COM1 BaudRate: 19200 -> 9600"},
         {Group::Com1}},
        {"the stations",
         [](ProjectConfig &c) { c.StationPerComPort = 8; },
         {"StationPerCOMPort: 8 -> 4"},
         {Group::System}},
        {"one device's Polling sizes",
         [](ProjectConfig &c) {
             // The expected lines show the demo's Polling sizes, input 8 and output 4, to the
             // right of each arrow.
             c.Devices[1].Connections[ConnPolling].InputSize = 16;
             c.Devices[1].Connections[ConnPolling].OutputSize = 2;
         },
         {"MAC 1 Polling input: 16 -> 8", "MAC 1 Polling output: 2 -> 4"},
         {Group::Devices}},
        {"a device added",
         [](ProjectConfig &c) {
             // Fills slot 7 with a MAC ID equal to its index, as StateFromConfig requires. The
             // demo has no device there, hence "(no device)" on the right.
             DeviceEntry &d = c.Devices[7];
             d.MacId = 7;
             d.AllocateChoiceByte = 0x03;
             d.Connections[ConnPolling] = {4, 0, 4, 0, 200, 2, 1, 1};
         },
         {"MAC 7: Polling in 4, out 4, 200 ms -> (no device)"},
         {Group::Devices}},
        {"a device removed",
         [](ProjectConfig &c) { c.Devices[5] = DeviceEntry{}; },
         {"MAC 5: (no device) -> Polling in 2, out 2, 200 ms"},
         {Group::Devices}},
        {"a map entry moved",
         [](ProjectConfig &c) { c.InputMemCmds[4].StartOffset = 40; },
         {"Input map MAC 5 Polling: 30041-30042 -> 30021-30022"},
         {Group::InputMap}},
        {"the master's MAC ID",
         [](ProjectConfig &c) { c.MasterMacId = 9; },
         {"Master MAC ID: 9 -> 0"},
         {Group::Bus}},
    };
}
