// Run control on the running gateway: start, stop and delete devices, start
// and stop them all, and reset the gateway.
#include "ui/main/frmNETGW_DNM.h"

#include "link/Frames.h"
#include "link/GatewayLink.h"
#include "link/LinkState.h"
#include "model/ProjectConfig.h"
#include "modules/TimeRemain.h"
#include "modules/getTime.h"
#include "platform/Clock.h"
#include "platform/Prompt.h"
#include "ui/main/NetworkDiagram.h"

#include <QElapsedTimer>
#include <QProgressBar>

namespace {
constexpr int ResetDisplayMs = 5000;
constexpr int ResetProgressMaximum = 5100;
} // namespace

bool frmNETGW_DNM::GatewayConnected() {
    if (TheLink().IsConnected()) return true;
    UserPrompt().MsgBox("Fail to connect with Master !!!", "Comment", MsgIcon::Error);
    return false;
}

int frmNETGW_DNM::SelectedDeviceMac() const {
    const int node = Diagram.SelectedNode;
    if (node < 1 || node > Diagram.NodeCount) return -1;
    const int mac = Diagram.NodeList[node].MacId;
    return mac < MaxDevices ? mac : -1;
}

bool frmNETGW_DNM::SendCommand(const QByteArray &frame, bool restartPollerOnFailure) {
    StopPoller();
    // A poller tick may still be waiting on its reply: one request at a time.
    WaitUntil([] { return Link.PendingCommand <= 0; }, PollTimeoutMs);
    if (TheLink().Request(frame, WaitCommandAck, CommandTimeoutMs)) return true;
    CommandFailed();
    if (restartPollerOnFailure) StartPoller();
    return false;
}

void frmNETGW_DNM::CommandFailed() {
    UserPrompt().MsgBox("Get Master Response Commands Error!!!", "Comment", MsgIcon::Error);
}

void frmNETGW_DNM::Menu_DStartDevice_Click() {
    if (!GatewayConnected()) return;
    const int mac = SelectedDeviceMac();
    if (mac < 0) return;
    if (!SendCommand(Frames::StartDevice(Project.NetId, mac))) return;
    Delay(500);
    Link.NetworkRunning = true;
    StartPoller();
}

void frmNETGW_DNM::Menu_DStopDevice_Click() {
    if (!GatewayConnected()) return;
    const int mac = SelectedDeviceMac();
    if (mac < 0) return;
    if (!SendCommand(Frames::StopDevice(Project.NetId, mac))) return;
    Delay(500);
    Link.StatusDeviceMac = mac;
    if (!TheLink().Request(Frames::ReadDeviceStatus(Project.NetId, mac), WaitDeviceStatus,
                           UploadTimeoutMs)) {
        CommandFailed();
        StartPoller();
        return;
    }
    Link.NetworkRunning = false;
    for (int i = 1; i <= Diagram.NodeCount && !Link.NetworkRunning; ++i) {
        const uint8_t m = Diagram.NodeList[i].MacId;
        if (m >= MaxDevices) continue;
        for (const ConnStatusRecord &r : Gateway.ConnStatus[m])
            if (r.Started == 1) {
                Link.NetworkRunning = true;
                break;
            }
    }
    StartPoller();
}

void frmNETGW_DNM::Menu_MStartAllDevice_Click() {
    if (!GatewayConnected()) return;
    if (!SendCommand(Frames::StartAllDevices(Project.NetId))) return;
    Delay(500);
    Link.NetworkRunning = true;
    StartPoller();
}

void frmNETGW_DNM::Menu_MStopAllDevice_Click() {
    if (!GatewayConnected()) return;
    if (!SendCommand(Frames::StopAllDevices(Project.NetId), false))
        return; // the poller stays stopped
    Delay(500);
    Link.NetworkRunning = false;
    StartPoller();
}

void frmNETGW_DNM::Menu_RS_Delete_Click() {
    if (!GatewayConnected()) return;
    const int mac = SelectedDeviceMac();
    if (mac < 0) return;
    if (!SendCommand(Frames::DeleteDevice(Project.NetId, mac))) return;
    diagram->RemoveSelectedNode();
    StartPoller();
}

void frmNETGW_DNM::Menu_ResetSystem_Click() {
    if (!GatewayConnected()) return;
    // Not acknowledged: the gateway restarts at once.
    TheLink().Send(Frames::ResetSystem(Project.NetId));
    resetting = true;
    setEnabled(false);
    StartProgressDisplay(ResetProgressMaximum);
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < ResetDisplayMs) {
        WaitUntil([] { return false; }, 20);
        SetProgressValue(static_cast<int>(elapsed.elapsed()));
    }
    QProgressBar *bar = ProgressBar1();
    if (bar->value() != bar->maximum()) SetProgressValue(bar->maximum());
    setEnabled(true);
    resetting = false;
    Menu_DisConnect_Click();
}
