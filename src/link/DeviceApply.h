#pragma once
// Applying a device configuration: the complete device list is downloaded
// to the gateway again, as one fixed sequence of requests, each sent after
// the previous one was acknowledged, with the pauses the gateway needs.

#include "link/GatewayLink.h"
#include "model/DeviceConfig.h"

#include <QByteArray>
#include <QList>
#include <functional>

struct DeviceApplyAction {
    enum class Kind {
        Advance,        // the progress display moves on by one
        Command,        // a CommandRegister write, acknowledged within 3000 ms
        StatusRead,     // a device status read, answered within 5000 ms
        Pause,          // Ms milliseconds, window events running
        NetworkRunning, // the network is running from here on
    };
    Kind Type = Kind::Advance;
    QByteArray Frame;
    int Ms = 0;
};

// The whole sequence for the working copy's nodes 1..NodeCount: stop all,
// begin the download, add every device, set every connection with data
// (connection by connection), start all, then read every device's status.
QList<DeviceApplyAction> DeviceApplyPlan(uint8_t netId, const DeviceWorkingCopy &w);

// The progress display's maximum for n device nodes. A complete run
// advances it to one less; the caller fills it at the end.
constexpr int DeviceApplyProgressMaximum(int nodeCount) {
    return 6 * nodeCount + 5;
}

struct DeviceApplyHooks {
    std::function<void()> Advance;
    // Defaults to Delay.
    std::function<void(int ms)> Pause;
};

// Carries out the plan through the shared send-and-wait path. Stops at the
// first request that is not acknowledged and returns its result; Replied
// when every request was.
RequestResult RunDeviceApply(const QList<DeviceApplyAction> &plan, const DeviceApplyHooks &hooks);
