/*
 * Clears the shared Project, Gateway and Diagram model through small helpers, and judges a
 * device's health from the gateway's connection status records. ResetAll also zeroes the master
 * settings and COM ports and turns OnlineMode off. ResetDevices runs the same helpers but keeps
 * those settings and OnlineMode. DeviceLineColour asks DeviceConnectionsOk only once one of the
 * device's records reports Started == 1.
 */
#include "modules/ParaDef.h"

#include "link/LinkState.h"
#include "model/ProjectConfig.h"

namespace {

// Empties the uploaded image: the command counts and entries, every connection status record and
// the allocation choices.
void ClearGatewayImage() {
    Gateway.UploadedInputMemCmdCount = 0;
    Gateway.UploadedOutputMemCmdCount = 0;
    for (auto &e : Gateway.UploadedInputMemCmds)
        e = MemCmdEntry{};
    for (auto &e : Gateway.UploadedOutputMemCmds)
        e = MemCmdEntry{};
    for (auto &dev : Gateway.ConnStatus)
        for (auto &rec : dev)
            rec = ConnStatusRecord{};
    for (auto &b : Gateway.GatewayAllocChoice)
        b = 0;
}

void ClearMemCmds() {
    Project.InputMemCmdCount = 0;
    Project.OutputMemCmdCount = 0;
    for (auto &e : Project.InputMemCmds)
        e = MemCmdEntry{};
    for (auto &e : Project.OutputMemCmds)
        e = MemCmdEntry{};
}

// keepOnline decides only whether OnlineMode survives; the offline flag, link state, node count
// and selection always reset.
void ClearDiagramState(bool keepOnline) {
    if (!keepOnline) Diagram.OnlineMode = false;
    Diagram.OfflineMode = false;
    ResetLinkState();
    Diagram.NodeCount = 0;
    Diagram.SelectedNode = 0;
    Diagram.SlotFrameMissing = true;
    Diagram.SlotFrameShown = false;
    Diagram.MasterNodeBaudCode = 0;
}

// EmptyMacId in both MacId and AllocateChoiceByte marks the slot as unused.
void EmptySlot(DeviceEntry &d) {
    d.MacId = EmptyMacId;
    d.AllocateChoiceByte = EmptyMacId;
    d.Description.clear();
    d.MapInvalid = false;
    for (auto &c : d.Connections)
        c = IoConnection{};
}

void ClearDevices() {
    for (int i = 0; i < MaxDevices; ++i) {
        EmptySlot(Gateway.UploadedDevices[i]);
        EmptySlot(Project.Devices[i]);
        // Overwrites the 0 left by ClearGatewayImage, because both resets run ClearDevices after
        // it.
        Gateway.GatewayAllocChoice[i] = EmptyMacId;
        Diagram.NodeList[i] = DiagramNode{};
    }
}

} // namespace

void ResetAll() {
    Project.NetId = 0;
    Project.MasterMacId = 0;
    Project.MasterBaudCode = 0;
    Project.DnmVersion = 0;
    ClearGatewayImage();
    ClearMemCmds();
    Project.ComPorts[0] = ComPortSetting{};
    Project.ComPorts[1] = ComPortSetting{};
    ClearDiagramState(false);
    ClearDevices();
}

void ResetDevices() {
    ClearGatewayImage();
    ClearMemCmds();
    ClearDiagramState(true);
    ClearDevices();
}

// Record 0 must report 4. Records 1 and 2 count as healthy at 0x21, and records 3 and 4 at 0x35 or
// 0x38. One healthy record is enough: with rec[0]=4 and rec[3]=0x38 the result is true.
bool DeviceConnectionsOk(int macId) {
    if (macId < 0 || macId >= MaxDevices) return false;
    const ConnStatusRecord *rec = Gateway.ConnStatus[macId];
    if (rec[0].ResultCode != 4) return false;
    for (int k = 1; k <= 4; ++k) {
        const uint8_t code = rec[k].ResultCode;
        const bool healthy = k <= 2 ? code == 0x21 : (code == 0x35 || code == 0x38);
        if (healthy) return true;
    }
    return false;
}

LineColour DeviceLineColour(int macId) {
    // A stopped network or an out-of-range MAC ID gives blue.
    if (!Link.NetworkRunning || macId < 0 || macId >= MaxDevices) return LineColour::Blue;
    // The first started record decides; with none started the line stays blue.
    for (const ConnStatusRecord &rec : Gateway.ConnStatus[macId])
        if (rec.Started == 1)
            return DeviceConnectionsOk(macId) ? LineColour::Green : LineColour::Red;
    return LineColour::Blue;
}
