/*
 * Works out the framed requests that turn what a gateway holds into a file's configuration for
 * chosen groups. BuildWritePlan compares the two and keeps the differing or forced groups that
 * were chosen. It builds a target by copying those groups from the file onto the gateway's
 * configuration, then runs CheckWritable for refusals and CheckOffered for warnings. Only when
 * nothing is refused does PlanRequests turn the target into steps through StepList, which appends
 * PlanSteps and hangs each pause on the step before it. BuildWritePlan then adds notes and, if
 * asked, a closing reset.
 */
#include "commission/Plan.h"

#include "link/DeviceApply.h"
#include "link/Frames.h"
#include "link/ReplyHandler.h"
#include "link/RequestCatalogue.h"
#include "model/DeviceConfig.h"
#include "model/GatewayTexts.h"
#include "model/MemoryMap.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <span>

namespace {

// What a register or a request field carries.
constexpr int64_t WordMax = 0xFFFF;
// The 32-bit ceiling a COM port's baud rate must fit under; WordMax covers the 16-bit fields.
constexpr int64_t LongMax = 0xFFFFFFFF;

// Zero-pads the slot to two digits, so slot 5 gives "[Device05]".
QString DeviceSection(int mac) {
    return QStringLiteral("[Device%1]").arg(mac, 2, 10, QLatin1Char('0'));
}

// Takes the 0-based connection index, so the first connection is "IOConnType00".
QString ConnKey(int k) {
    return QStringLiteral("IOConnType%1").arg(k, 2, 10, QLatin1Char('0'));
}

// Counts every present device and checks four things. Its MAC ID must be in range and match its
// slot. Each connection's sizes must fit a 16-bit field. The packet rate must fit too, but only on
// a connection ConnectionSent reports as sent. Last, the count must not exceed the nodes a bus
// holds.
void CheckDevices(const ProjectConfig &t, QList<PlanProblem> &out) {
    int count = 0;
    for (int slot = 0; slot < MaxDevices; ++slot) {
        const DeviceEntry &d = t.Devices[slot];
        if (!DevicePresent(d)) continue;
        ++count;
        const QString where = DeviceSection(slot);
        // An out-of-range MAC ID skips the rest of this device's checks, but the device has
        // already been counted.
        if (d.MacId >= MaxDevices) {
            out.append({where, QStringLiteral("MACID %1 is outside 0..63").arg(d.MacId)});
            continue;
        }
        // A device stored in slot 5 whose MacId says 7 is reported here. The download places
        // devices by slot, so the two must agree.
        if (d.MacId != slot)
            out.append({where, QStringLiteral("MACID %1 is not the section's own MAC ID %2")
                                   .arg(d.MacId)
                                   .arg(slot)});
        for (int c = 0; c < ConnectionsPerDevice; ++c) {
            const IoConnection &io = d.Connections[c];
            auto check = [&](int64_t v, const char *what) {
                if (v < 0 || v > WordMax)
                    out.append({where + QLatin1Char(' ') + ConnKey(c),
                                QStringLiteral("%1 %2 does not fit the 0..65535 a request carries")
                                    .arg(QLatin1String(what))
                                    .arg(v)});
            };
            check(io.InputSize, "input size");
            check(io.OutputSize, "output size");
            // A connection that is not sent never puts its rate into a request, so its rate is not
            // checked.
            if (ConnectionSent(io)) check(io.PacketRate, "packet rate");
        }
    }
    // Each present device counts, including those whose MAC ID was refused above.
    if (count > MaxDeviceNodes)
        out.append({QStringLiteral("[Device00..Device63]"),
                    QStringLiteral("%1 devices; a gateway's bus holds at most %2 beside the master")
                        .arg(count)
                        .arg(MaxDeviceNodes)});
}

// Checks one map list: the count first, then each entry's byte range, MAC ID and connection type,
// reporting every fault an entry has.
void CheckMap(bool input, const MemCmdEntry *list, int32_t count, QList<PlanProblem> &out) {
    const QString section =
        input ? QStringLiteral("[ConfigMBInputMemCmd]") : QStringLiteral("[ConfigMBOutputMemCmd]");
    // A count outside 0..MaxMemCmds ends the check here, so no entry past the array is read.
    if (count < 0 || count > MaxMemCmds) {
        out.append(
            {section + (input ? QStringLiteral(" TotalNumOfInputData")
                              : QStringLiteral(" TotalNumOfOutputData")),
             QStringLiteral("%1 entries; a list holds at most %2").arg(count).arg(MaxMemCmds)});
        return;
    }
    for (int i = 0; i < count; ++i) {
        const MemCmdEntry &e = list[i];
        // Index 3 gives "InputMemCmd003", the key the file uses.
        const QString where = section + QStringLiteral(" %1%2")
                                            .arg(input ? "InputMemCmd" : "OutputMemCmd")
                                            .arg(i, 3, 10, QLatin1Char('0'));
        // Widened to 64 bits so that start + length cannot overflow in the range checks.
        const int64_t start = e.StartOffset, length = e.Length;
        // Only one range fault is reported per entry, in this order. With the 512-byte area the
        // messages name, start 510 and length 8 pass the first two tests. 510 + 8 = 518 is past
        // the end, so the entry is reported as bytes 510..517.
        if (start < 0 || start >= MapAreaBytes)
            out.append(
                {where,
                 QStringLiteral("start offset %1 is outside the area's bytes 0..511").arg(start)});
        else if (length < 1)
            out.append({where, QStringLiteral("length %1 maps no byte").arg(length)});
        else if (start + length > MapAreaBytes)
            out.append({where, QStringLiteral("bytes %1..%2 reach past the end of the 512-byte "
                                              "area")
                                   .arg(start)
                                   .arg(start + length - 1)});
        if (e.MacId >= MaxDevices)
            out.append({where, QStringLiteral("MAC ID %1 is outside 0..63").arg(e.MacId)});
        // ConnType is 1-based here, while the device connections above are indexed from 0.
        if (e.ConnType < 1 || e.ConnType > ConnectionsPerDevice)
            out.append({where, QStringLiteral("connection %1 is none of 1 (Polling), 2 "
                                              "(Bit-Strobe), 3 (COS), 4 (Cyclic)")
                                   .arg(e.ConnType)});
    }
}

// n is the 0-based port index, so ComSection(0) is "[COM1]".
QString ComSection(int n) {
    return QStringLiteral("[COM%1]").arg(n + 1);
}

// Checks a port against the 32- and 16-bit fields the port request carries and against the codes a
// gateway accepts. Whether the port exists is judged by what the gateway reports, not by the file.
void CheckComPort(int n, const ProjectConfig &t, const ProjectConfig &gateway,
                  QList<PlanProblem> &out) {
    const QString where = ComSection(n);
    // A port the gateway lacks gets only this one problem; its values are not looked at.
    if (n >= gateway.TotalComPort) {
        out.append({where, QStringLiteral("the gateway has %1 COM port%2")
                               .arg(gateway.TotalComPort)
                               .arg(gateway.TotalComPort == 1 ? "" : "s")});
        return;
    }
    const ComPortSetting &p = t.ComPorts[n];
    // A gateway takes any rate but 0 that the request's 32 bits carry.
    if (p.BaudRate.Raw % 10000 != 0 || p.BaudRate.Raw <= 0 || p.BaudRate.Whole() > LongMax)
        out.append({where + QStringLiteral(" BaudRate"),
                    QStringLiteral("%1 is not a whole number of 1..4294967295")
                        .arg(p.BaudRate.Raw % 10000 == 0
                                 ? QString::number(p.BaudRate.Whole())
                                 : QString::number(double(p.BaudRate.Raw) / 10000.0, 'f', 4))});
    if (p.Timeout < 0 || p.Timeout > WordMax)
        out.append(
            {where + QStringLiteral(" Timeout"),
             QStringLiteral("%1 does not fit the 0..65535 a request carries").arg(p.Timeout)});
    // Codes a gateway refuses: it turns down the whole port setting, so the
    // write would stop there half done.
    auto code = [&](const char *key, int value, bool ok, const char *allowed) {
        if (!ok)
            out.append(
                {where + QLatin1Char(' ') + QLatin1String(key),
                 QStringLiteral("%1 is not one of %2").arg(value).arg(QLatin1String(allowed))});
    };
    code("EnableMode", p.EnableMode, p.EnableMode <= 4, "0..4");
    code("DataBit", p.DataBit, p.DataBit == 7 || p.DataBit == 8, "7, 8");
    code("ParityBit", p.ParityBit, p.ParityBit <= 2, "0 (none), 1 (even), 2 (odd)");
    code("StopBit", p.StopBit, p.StopBit == 1 || p.StopBit == 2, "1, 2");
}

// What the Master Settings window offers for a port.
constexpr int OfferedTimeoutMs = 5000;
// And the Device Configuration dialog for a connection's sizes: one row per
// direction of at most three digits.
constexpr int OfferedSize = 999;

// Produces warnings only: values a gateway takes but the settings window cannot produce.
void OfferedComPort(int n, const ProjectConfig &t, QList<PlanProblem> &out) {
    const QString where = ComSection(n);
    const ComPortSetting &p = t.ComPorts[n];
    const QList<uint32_t> &rates = BaudRateItems();
    // A rate that is no whole number is refused instead.
    if (p.BaudRate.Raw % 10000 == 0 && !rates.contains(uint32_t(p.BaudRate.Whole()))) {
        QStringList listed;
        for (uint32_t r : rates)
            listed << QString::number(r);
        out.append({where + QStringLiteral(" BaudRate"),
                    QStringLiteral("%1 is not one of the rates the settings window offers (%2)")
                        .arg(p.BaudRate.Whole())
                        .arg(listed.join(QStringLiteral(", ")))});
    }
    if (p.StopBit == 2)
        out.append({where + QStringLiteral(" StopBit"),
                    QStringLiteral("2 stop bits; the settings window offers only 1")});
    // A time-out of 6000 is warned about; 5000 passes.
    if (p.Timeout > OfferedTimeoutMs)
        out.append({where + QStringLiteral(" Timeout"),
                    QStringLiteral("%1 ms is above the %2 ms the settings window offers")
                        .arg(p.Timeout)
                        .arg(OfferedTimeoutMs)});
}

// Warns about present devices whose connection sizes exceed the dialog's three digits, and about
// any device with both COS and Cyclic sent.
void OfferedDevices(const ProjectConfig &t, QList<PlanProblem> &out) {
    for (int slot = 0; slot < MaxDevices; ++slot) {
        const DeviceEntry &d = t.Devices[slot];
        if (!DevicePresent(d)) continue;
        const QString where = DeviceSection(slot);
        for (int c = 0; c < ConnectionsPerDevice; ++c) {
            const IoConnection &io = d.Connections[c];
            auto size = [&](int32_t v, const char *what) {
                // Sizes below 0 are left to CheckDevices; this checks only the upper bound.
                if (v > OfferedSize)
                    out.append({where + QLatin1Char(' ') + ConnKey(c),
                                QStringLiteral("%1 %2 is above the %3 bytes the Device "
                                               "Configuration dialog offers")
                                    .arg(QLatin1String(what))
                                    .arg(v)
                                    .arg(OfferedSize)});
            };
            size(io.InputSize, "input size");
            size(io.OutputSize, "output size");
        }
        if (ConnectionSent(d.Connections[ConnCos]) && ConnectionSent(d.Connections[ConnCyclic]))
            out.append({where, QStringLiteral("both COS and Cyclic carry data; the Device "
                                              "Configuration dialog gives a device only one of "
                                              "them")});
    }
}

// The gateway's configuration with the chosen groups taken from the file.
std::unique_ptr<ProjectConfig> Target(const ProjectConfig &gateway, const ProjectConfig &file,
                                      GroupSet groups) {
    // Starts from a full copy of the gateway's configuration. Groups not written keep the
    // gateway's values, and so do fields no group covers, such as TotalComPort and the version
    // texts.
    auto t = std::make_unique<ProjectConfig>(gateway);
    if (groups.Has(Group::System)) {
        t->NetId = file.NetId;
        t->StationPerComPort = file.StationPerComPort;
    }
    if (groups.Has(Group::Com1)) t->ComPorts[0] = file.ComPorts[0];
    if (groups.Has(Group::Com2)) t->ComPorts[1] = file.ComPorts[1];
    if (groups.Has(Group::Bus)) {
        t->MasterMacId = file.MasterMacId;
        t->MasterBaudCode = file.MasterBaudCode;
    }
    if (groups.Has(Group::Devices))
        std::copy(std::begin(file.Devices), std::end(file.Devices), std::begin(t->Devices));
    if (groups.Has(Group::InputMap)) {
        t->InputMemCmdCount = file.InputMemCmdCount;
        // The whole array is copied with the count, so entries past the count follow the file as
        // well.
        std::copy(std::begin(file.InputMemCmds), std::end(file.InputMemCmds),
                  std::begin(t->InputMemCmds));
    }
    if (groups.Has(Group::OutputMap)) {
        t->OutputMemCmdCount = file.OutputMemCmdCount;
        std::copy(std::begin(file.OutputMemCmds), std::end(file.OutputMemCmds),
                  std::begin(t->OutputMemCmds));
    }
    return t;
}

// Appends PlanSteps to a list it does not own; the list must outlive it.
class StepList {
public:
    explicit StepList(QList<PlanStep> &steps) : steps(steps) {}

    void Request(Group g, const QByteArray &frame, int16_t pending, int timeoutMs,
                 bool writes = true) {
        PlanStep s;
        s.Grp = g;
        // The step's readable name is worked out from the frame itself.
        s.Name = DescribeRequest(frame);
        s.Frame = frame;
        s.Pending = pending;
        s.TimeoutMs = timeoutMs;
        s.Writes = writes;
        steps.append(std::move(s));
    }
    // A pause belongs to the request before it: it is what the gateway needs
    // after that one.
    void Pause(int ms) {
        // A pause asked for before any request has nothing to attach to and is dropped. Two pauses
        // after one request add up: 100 and 100 give 200.
        if (!steps.isEmpty()) steps.last().PauseAfterMs += ms;
    }

private:
    QList<PlanStep> &steps;
};

// The device download of the Device Configuration dialog's OK, for every
// device of the target in MAC ID order (the order a loaded file and an
// upload draw them in).
void AddDeviceDownload(StepList &steps, uint8_t netId, const ProjectConfig &t) {
    // Rebuilds the working copy the dialog would hold. Every slot is copied, and each present
    // device gets a diagram node. Nodes are numbered from 1 because NodeCount is raised before it
    // is used as the index. Devices beyond MaxDeviceNodes get no node; CheckDevices refuses such a
    // file before this runs.
    auto w = std::make_unique<DeviceWorkingCopy>();
    for (int mac = 0; mac < MaxDevices; ++mac) {
        w->Devices[mac] = t.Devices[mac];
        if (DevicePresent(t.Devices[mac]) && w->NodeCount < MaxDeviceNodes)
            w->Nodes[++w->NodeCount] = DiagramNode{uint8_t(mac), t.Devices[mac].Description};
    }
    using K = DeviceApplyAction::Kind;
    // Maps the dialog's actions to steps. A command becomes a write that waits for a command
    // acknowledgement. A status read waits with the upload time-out and is not counted as a write.
    // A pause is added to the step before it, and the remaining kinds produce no request.
    for (const DeviceApplyAction &a : DeviceApplyPlan(netId, *w)) {
        switch (a.Type) {
        case K::Command:
            steps.Request(Group::Devices, a.Frame, WaitCommandAck, CommandTimeoutMs);
            break;
        case K::StatusRead:
            steps.Request(Group::Devices, a.Frame, WaitDeviceStatus, UploadTimeoutMs, false);
            break;
        case K::Pause:
            steps.Pause(a.Ms);
            break;
        case K::Advance:
        case K::NetworkRunning:
            break;
        }
    }
}

void AddMapList(StepList &steps, uint8_t netId, bool input, const MemCmdEntry *list,
                int32_t count) {
    // A count past the list, refused before a plan is sent, is never read past.
    const std::span<const MemCmdEntry> entries(list, size_t(std::clamp(count, 0, MaxMemCmds)));
    // Each frame the list produces becomes one step that waits for a command acknowledgement.
    for (const QByteArray &f : Frames::MemMapList(netId, input, entries))
        steps.Request(input ? Group::InputMap : Group::OutputMap, f, WaitCommandAck,
                      CommandTimeoutMs);
}

} // namespace

QString HexBytes(const QByteArray &bytes) {
    // Bytes 0x0a 0x1b become "0A 1B".
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

QString DurationText(int ms) {
    // Below a minute the time is shown in seconds with one decimal, so 1300 becomes "1.3 s".
    if (ms < 60000) return QStringLiteral("%1 s").arg(ms / 1000.0, 0, 'f', 1);
    // Rounds to whole seconds first: 125400 gives 125, shown as "2 min 5 s".
    const int s = (ms + 500) / 1000;
    return QStringLiteral("%1 min %2 s").arg(s / 60).arg(s % 60);
}

int PlanStep::ReplyLength() const {
    // The reset awaits no reply; every other step expects the length its awaited reply has.
    return IsReset() ? 0 : ExpectedReplyLength(Pending);
}

int WritePlan::WriteCount() const {
    int n = 0;
    // The bool adds 1 per step that writes, so status reads are left out.
    for (const PlanStep &s : Steps)
        n += s.Writes;
    return n;
}

int WritePlan::PauseMs() const {
    int ms = 0;
    for (const PlanStep &s : Steps)
        ms += s.PauseAfterMs;
    return ms;
}

// For example, 1000 ms of pauses and 10 requests at 5 ms give 1050 ms.
int WritePlan::ExpectedMs(int roundTripMs) const {
    return PauseMs() + roundTripMs * RequestCount();
}

QList<PlanProblem> CheckWritable(const ProjectConfig &t, GroupSet groups,
                                 const ProjectConfig &gateway) {
    // The problems come out in the order of these checks, and only for the groups given.
    QList<PlanProblem> out;
    if (groups.Has(Group::Devices)) CheckDevices(t, out);
    if (groups.Has(Group::InputMap)) CheckMap(true, t.InputMemCmds, t.InputMemCmdCount, out);
    if (groups.Has(Group::OutputMap)) CheckMap(false, t.OutputMemCmds, t.OutputMemCmdCount, out);
    if (groups.Has(Group::Com1)) CheckComPort(0, t, gateway, out);
    if (groups.Has(Group::Com2)) CheckComPort(1, t, gateway, out);
    // DNM_MACID and DNM_Baudrate are checked only when the Bus group is written.
    if (groups.Has(Group::Bus) && t.MasterMacId >= MaxDevices)
        out.append({QStringLiteral("[Config] DNM_MACID"),
                    QStringLiteral("%1 is outside 0..63").arg(t.MasterMacId)});
    if (groups.Has(Group::Bus) && t.MasterBaudCode > 2)
        out.append({QStringLiteral("[Config] DNM_Baudrate"),
                    QStringLiteral("%1 is not one of 0 (125 KBps), 1 (250 KBps), 2 (500 KBps)")
                        .arg(t.MasterBaudCode)});
    return out;
}

QList<PlanProblem> CheckOffered(const ProjectConfig &t, GroupSet groups) {
    QList<PlanProblem> out;
    if (groups.Has(Group::Com1)) OfferedComPort(0, t, out);
    if (groups.Has(Group::Com2)) OfferedComPort(1, t, out);
    // The windows never let a device take the master's MAC ID.
    if ((groups.Has(Group::Bus) || groups.Has(Group::Devices)) && t.MasterMacId < MaxDevices &&
        DevicePresent(t.Devices[t.MasterMacId]))
        out.append({QStringLiteral("[Config] DNM_MACID"),
                    QStringLiteral("%1 is also the MAC ID of the device in %2; the windows never "
                                   "let two stations share one")
                        .arg(t.MasterMacId)
                        .arg(DeviceSection(t.MasterMacId))});
    if (groups.Has(Group::Devices)) OfferedDevices(t, out);
    return out;
}

QList<PlanStep> PlanRequests(const ProjectConfig &t, GroupSet written, uint8_t net) {
    QList<PlanStep> out;
    StepList steps(out);
    if (written.Has(Group::Devices)) AddDeviceDownload(steps, net, t);
    if (written.Has(Group::InputMap))
        AddMapList(steps, net, true, t.InputMemCmds, t.InputMemCmdCount);
    if (written.Has(Group::OutputMap)) {
        // The pause between the two map lists is added only when an input list was sent just
        // before.
        if (written.Has(Group::InputMap)) steps.Pause(MemMapListPauseMs);
        AddMapList(steps, net, false, t.OutputMemCmds, t.OutputMemCmdCount);
    }
    for (int n = 0; n < 2; ++n) {
        if (!written.Has(n == 0 ? Group::Com1 : Group::Com2)) continue;
        const ComPortSetting &p = t.ComPorts[n];
        // The port goes on the wire 1-based (n + 1), and the rate as its whole number.
        // CheckComPort has made sure both the rate and the time-out fit 32 bits.
        steps.Request(n == 0 ? Group::Com1 : Group::Com2,
                      Frames::WriteComPortSetting(uint8_t(n + 1), uint32_t(p.BaudRate.Whole()),
                                                  p.DataBit, p.ParityBit, p.StopBit, p.EnableMode,
                                                  uint32_t(p.Timeout)),
                      WaitComPortSettingAck, CommandTimeoutMs);
    }
    if (written.Has(Group::Bus)) {
        // The MAC ID and the baud code go as two requests, each waiting for its own
        // acknowledgement.
        steps.Request(Group::Bus, Frames::SetMasterMacId(net, t.MasterMacId), WaitCommandAck,
                      CommandTimeoutMs);
        steps.Request(Group::Bus, Frames::SetMasterBaudRate(net, t.MasterBaudCode), WaitCommandAck,
                      CommandTimeoutMs);
    }
    if (written.Has(Group::System))
        steps.Request(Group::System, Frames::WriteSystemSettings(t.NetId, t.StationPerComPort),
                      WaitSystemSettingsAck, CommandTimeoutMs);
    return out;
}

WritePlan BuildWritePlan(const ProjectConfig &gateway, const ProjectConfig &file,
                         const PlanOptions &options) {
    WritePlan plan;
    plan.Chosen = options.Groups;
    plan.NetIdBefore = plan.NetIdAfter = gateway.NetId;
    // Forced groups are still limited to the chosen ones. With Groups {Com1, Bus}, differences
    // {Bus, Devices} and Force {Com1}, the groups written are {Com1, Bus}.
    const GroupSet written =
        (Compare(gateway, file, CompareScope::DifferencesOnly).DifferingGroups() | options.Force) &
        options.Groups;
    // Nothing to write: the plan has no steps, no problems and an empty Written.
    if (written.Empty()) return plan;

    const std::unique_ptr<ProjectConfig> t = Target(gateway, file, written);
    // Both checks run on the target, so a group that is not written is never judged.
    plan.Problems = CheckWritable(*t, written, gateway);
    plan.Warnings = CheckOffered(*t, written);
    // A refused plan keeps its warnings but leaves Written empty and has no steps.
    if (plan.Refused()) return plan;
    plan.Written = written;

    // Every step addresses the NetID the gateway answers to now.
    plan.Steps = PlanRequests(*t, written, gateway.NetId);
    // A second StepList over the plan's own steps, so the reset and its pause can be appended
    // after them.
    StepList steps(plan.Steps);
    if (written.Has(Group::System)) plan.NetIdAfter = t->NetId;

    if (written.Has(Group::Devices))
        plan.Notes << QStringLiteral("The device download stops every device and starts them all "
                                     "again at its end.");
    // The NetID can only change when the System group is written.
    if (plan.NetIdAfter != plan.NetIdBefore)
        plan.Notes << QStringLiteral("The NetID changes from %1 to %2 with the last request: the "
                                     "requests before it still address %1.")
                          .arg(plan.NetIdBefore)
                          .arg(plan.NetIdAfter);
    if (options.Reset) {
        plan.Resets = true;
        // The reset goes to NetIdAfter because the System request before it may have changed the
        // NetID. The restart pause is added to the reset step.
        steps.Request(Group::System, Frames::ResetSystem(plan.NetIdAfter), WaitNone, 0);
        steps.Pause(RestartWaitMs);
        plan.Notes << QStringLiteral("The gateway is reset after the write, which ends every "
                                     "connection to it; it is read back once it has restarted.");
    } else if (written.Has(Group::Bus)) {
        plan.BusPendingReset = true;
        plan.Notes << QStringLiteral("The master's MAC ID and the baud rate take effect only when "
                                     "the gateway restarts; until a reset it runs with, and "
                                     "reports, the ones it has.");
    }
    return plan;
}
