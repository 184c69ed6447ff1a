/*
 * Builds the device download as a flat list of actions, then plays it. DeviceApplyPlan only makes
 * frames and pauses and touches no link. RunDeviceApply walks the list in order and sends each
 * Command or StatusRead through SendAndWait, waiting for it before going on, so the gateway sees
 * one request at a time.
 */
#include "link/DeviceApply.h"

#include "link/Exchange.h"
#include "link/Frames.h"
#include "link/LinkState.h"
#include "platform/Delay.h"

#include <algorithm>

namespace {
// Pauses the gateway needs between the phases of a download.
constexpr int AfterBeginMs = 500;
constexpr int AfterPhaseMs = 300;
constexpr int AfterDeviceMs = 300;
constexpr int BeforeStatusMs = 500;
} // namespace

QList<DeviceApplyAction> DeviceApplyPlan(uint8_t netId, const DeviceWorkingCopy &w) {
    using K = DeviceApplyAction::Kind;
    QList<DeviceApplyAction> plan;
    auto advance = [&] { plan.append({K::Advance, {}, 0}); };
    auto command = [&](const QByteArray &f) { plan.append({K::Command, f, 0}); };
    auto pause = [&](int ms) { plan.append({K::Pause, {}, ms}); };

    // Nodes are numbered from 1, so the loop reads Nodes[1..count]; the cap keeps the node count
    // at MaxDeviceNodes however large NodeCount is.
    const int count = std::min<int>(w.NodeCount, MaxDeviceNodes);
    QList<uint8_t> macs;
    for (int i = 1; i <= count; ++i)
        macs.append(w.Nodes[i].MacId);

    advance();
    command(Frames::StopAllDevices(netId));
    advance();
    command(Frames::BeginDeviceDownload(netId));
    pause(AfterBeginMs);

    for (uint8_t mac : macs) {
        // The advance and the pause are added even for a node whose MAC ID gets no frame, so the
        // progress steps depend on the node count alone.
        advance();
        // A node without a valid MAC ID has nothing the gateway could take.
        if (mac < MaxDevices) command(Frames::AddDevice(netId, mac));
        pause(AfterDeviceMs);
    }

    // One pass over all devices per connection kind, with a single phase pause after each pass
    // rather than one per device.
    for (int c = 0; c < ConnectionsPerDevice; ++c) {
        for (uint8_t mac : macs) {
            advance();
            if (mac >= MaxDevices) continue;
            const IoConnection &io = w.Devices[mac].Connections[c];
            if (io.InputSize > 0 || io.OutputSize > 0)
                command(Frames::SetIoConnection(netId, mac, c, io.InputSize, io.OutputSize,
                                                io.PacketRate));
        }
        pause(AfterPhaseMs);
    }

    advance();
    command(Frames::StartAllDevices(netId));
    pause(AfterPhaseMs);

    pause(BeforeStatusMs);
    // Comes after the start and its two pauses, so the flag is set before the status reads and
    // stays set whatever they return.
    plan.append({K::NetworkRunning, {}, 0});
    for (uint8_t mac : macs) {
        advance();
        if (mac < MaxDevices) plan.append({K::StatusRead, Frames::ReadDeviceStatus(netId, mac), 0});
        pause(AfterDeviceMs);
    }
    return plan;
}

RequestResult RunDeviceApply(const QList<DeviceApplyAction> &plan, const DeviceApplyHooks &hooks) {
    using K = DeviceApplyAction::Kind;
    for (const DeviceApplyAction &a : plan) {
        switch (a.Type) {
        case K::Advance:
            if (hooks.Advance) hooks.Advance();
            break;
        case K::Pause:
            if (hooks.Pause)
                hooks.Pause(a.Ms);
            else
                Delay(a.Ms);
            break;
        case K::NetworkRunning:
            Link.NetworkRunning = true;
            break;
        case K::Command:
        case K::StatusRead: {
            const RequestResult r = a.Type == K::Command
                                        ? SendAndWait(a.Frame, WaitCommandAck, CommandTimeoutMs)
                                        : SendAndWait(a.Frame, WaitDeviceStatus, UploadTimeoutMs);
            // The first failure ends the run: the actions left, advances and pauses included, are
            // skipped, and the caller gets that result.
            if (r != RequestResult::Replied) return r;
            break;
        }
        }
    }
    return RequestResult::Replied;
}
