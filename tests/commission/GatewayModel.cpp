/*
 * Converts a simulated gateway's GatewayState into a ProjectConfig and back, for tests that check
 * written plans against the simulator. ConfigFromState first resets the configuration, then copies
 * the settings, the present devices with the connections their allocation byte selects, and both
 * map lists. StateFromConfig goes the other way and uses Fits to check that each value suits the
 * simulator's narrower field. It returns false at the first value that does not fit. Fields are
 * written into the state as they are checked, so a false return can leave the state partly
 * changed. MapFromConfig does the same range checking for each input and output map entry.
 */
#include "GatewayModel.h"

#include <algorithm>
#include <limits>

namespace {

// Accepts only 0 through T's maximum and rejects negatives even when T is signed. out is written
// only on success. For example, with T as uint8_t, 300 is refused and out keeps its old value.
template <typename T> bool Fits(int64_t v, T &out) {
    if (v < 0 || v > int64_t(std::numeric_limits<T>::max())) return false;
    out = T(v);
    return true;
}

// A count outside 0..MaxMapEntries rejects the list before out is cleared, so out is left as it
// was. A bad entry found later leaves out holding the entries before it.
bool MapFromConfig(const MemCmdEntry *list, int32_t count, QList<gxsim::SimMapEntry> &out) {
    if (count < 0 || count > gxsim::MaxMapEntries) return false;
    out.clear();
    for (int i = 0; i < count; ++i) {
        const MemCmdEntry &e = list[i];
        gxsim::SimMapEntry m;
        if (!Fits(e.StartOffset, m.startOffset) || !Fits(e.Length, m.length)) return false;
        // Each entry must hold at least one unit and end within the area. An entry starting at 40
        // with length 2 ends at 42, which must not exceed AreaSize.
        if (m.length < 1 || m.startOffset + m.length > gxsim::AreaSize) return false;
        // The MAC ID must name a device slot and the connection type must be 1 to 4. Direction is
        // copied without a check.
        if (e.MacId >= gxsim::DeviceSlots || e.ConnType < 1 || e.ConnType > 4) return false;
        m.macId = e.MacId;
        m.connType = e.ConnType;
        m.direction = e.Direction;
        out.append(m);
    }
    return true;
}

} // namespace

void ConfigFromState(const gxsim::GatewayState &s, ProjectConfig &c) {
    // Starting from a default configuration means that slots with no present device, and the COM
    // ports not copied, keep their default values.
    c = ProjectConfig{};
    c.MasterMacId = s.masterMacId;
    c.MasterBaudCode = s.baudCode;
    c.DnmVersion = int16_t(s.dnmVersion);
    c.NetId = s.netId;
    c.TotalComPort = s.totalComPorts;
    c.StationPerComPort = s.stationsPerComPort;
    // Copies at most two COM ports, and fewer when the state reports fewer.
    for (int n = 0; n < std::min<int>(s.totalComPorts, 2); ++n) {
        const gxsim::SimComPort &p = s.com[n];
        c.ComPorts[n] = {Fixed4::FromWhole(p.baudRate),
                         p.dataBits,
                         p.parity,
                         p.stopBits,
                         p.enableMode,
                         p.timeout};
    }
    // row counts only the present devices, so descriptions have no gaps. Devices at MAC 1 and MAC
    // 5 become "DEVICE 1" and "DEVICE 2".
    int row = 0;
    for (int mac = 0; mac < gxsim::DeviceSlots; ++mac) {
        const gxsim::SimDevice &d = s.devices[mac];
        if (!d.present) continue;
        DeviceEntry &e = c.Devices[mac];
        e.MacId = uint8_t(mac);
        e.AllocateChoiceByte = d.allocChoice();
        e.Description = QStringLiteral("DEVICE %1").arg(++row);
        for (int k = 0; k < gxsim::ConnCount; ++k) {
            // Copies only the connections whose bit is set in the allocation byte. The others keep
            // their defaults.
            if (!(e.AllocateChoiceByte & gxsim::AllocBit[k])) continue;
            const gxsim::SimConnection &sc = d.conn[k];
            IoConnection &io = e.Connections[k];
            io.InputSize = sc.inputSize;
            io.OutputSize = sc.outputSize;
            io.PacketRate = sc.packetRate;
            // Each direction that carries data counts as one entry, so EntryCount ranges from 0 to
            // 2.
            io.InputEntryCount = sc.inputSize > 0;
            io.OutputEntryCount = sc.outputSize > 0;
            io.EntryCount = io.InputEntryCount + io.OutputEntryCount;
        }
    }
    // count is set to the full list size, while the copy stops at MaxMemCmds slots.
    auto lists = [](const QList<gxsim::SimMapEntry> &from, MemCmdEntry *to, int32_t &count) {
        count = int32_t(from.size());
        for (int i = 0; i < from.size() && i < MaxMemCmds; ++i)
            to[i] = {from[i].startOffset, from[i].length, from[i].macId, from[i].connType,
                     from[i].direction};
    };
    lists(s.inputMap, c.InputMemCmds, c.InputMemCmdCount);
    lists(s.outputMap, c.OutputMemCmds, c.OutputMemCmdCount);
}

bool StateFromConfig(const ProjectConfig &c, gxsim::GatewayState &s) {
    s.masterMacId = c.MasterMacId;
    s.baudCode = c.MasterBaudCode;
    // Setting both pending values to -1 means no master change waits on the new state.
    s.pendingMasterMacId = s.pendingBaudCode = -1;
    s.netId = c.NetId;
    s.stationsPerComPort = c.StationPerComPort;
    // The port count is clamped to ComPortCount, yet all ComPortCount ports are converted and
    // checked below.
    s.totalComPorts = uint8_t(std::min<int>(c.TotalComPort, gxsim::ComPortCount));
    for (int n = 0; n < gxsim::ComPortCount; ++n) {
        const ComPortSetting &p = c.ComPorts[n];
        gxsim::SimComPort &q = s.com[n];
        // Rejects a baud rate whose Raw value is not a multiple of 10000, as well as a whole value
        // or timeout that does not fit the simulator's field.
        if (p.BaudRate.Raw % 10000 != 0 || !Fits(p.BaudRate.Whole(), q.baudRate) ||
            !Fits(p.Timeout, q.timeout))
            return false;
        q.dataBits = p.DataBit;
        q.parity = p.ParityBit;
        q.stopBits = p.StopBit;
        q.enableMode = p.EnableMode;
    }
    for (int mac = 0; mac < gxsim::DeviceSlots; ++mac) {
        const DeviceEntry &d = c.Devices[mac];
        gxsim::SimDevice &sd = s.devices[mac];
        // Each slot is reset before it is filled, so a slot that is empty in the configuration
        // becomes absent on the gateway.
        sd = gxsim::SimDevice{};
        // EmptyMacId marks an empty slot. Any other MAC ID must equal the slot's index, otherwise
        // the configuration is refused.
        if (d.MacId == EmptyMacId) continue;
        if (d.MacId != mac) return false;
        sd.present = true;
        for (int k = 0; k < gxsim::ConnCount; ++k) {
            const IoConnection &io = d.Connections[k];
            gxsim::SimConnection &sc = sd.conn[k];
            if (!Fits(io.InputSize, sc.inputSize) || !Fits(io.OutputSize, sc.outputSize))
                return false;
            // A connection without data keeps no rate on the gateway.
            if (sc.inUse() && !Fits(io.PacketRate, sc.packetRate)) return false;
        }
    }
    // The && stops at the first failure, so a bad input map leaves the output map untouched.
    return MapFromConfig(c.InputMemCmds, c.InputMemCmdCount, s.inputMap) &&
           MapFromConfig(c.OutputMemCmds, c.OutputMemCmdCount, s.outputMap);
}
