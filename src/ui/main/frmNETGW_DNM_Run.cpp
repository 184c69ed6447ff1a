// Run control on the running gateway: start, stop and delete devices, start
// and stop them all, and reset the gateway.
#include "ui/main/frmNETGW_DNM.h"

#include "link/Exchange.h"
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
#include <QMenuBar>
#include <QProgressBar>
#include <QTimer>
#include <QToolBar>

namespace {
// How long the reset display waits, in milliseconds. The bar's value is the elapsed time in
// milliseconds.
constexpr int ResetDisplayMs = 5000;
// The maximum is larger than the wait, so the bar is not full during it. At 5000 ms the bar shows
// 5000 of 5100, about 98 percent, and the step after the loop fills it.
constexpr int ResetProgressMaximum = 5100;
} // namespace

// Holds the window's one command for the life of a handler.
class frmNETGW_DNM::CommandScope {
public:
    // owns is true only for the scope that actually began the command. A click that arrives while
    // a command runs gets a false scope, which never calls EndCommand.
    explicit CommandScope(frmNETGW_DNM &w) : w(w), owns(w.BeginCommand()) {}
    ~CommandScope() {
        if (owns) w.EndCommand();
    }
    CommandScope(const CommandScope &) = delete;
    CommandScope &operator=(const CommandScope &) = delete;
    // Handlers test the scope and return at once when it is false.
    explicit operator bool() const { return owns; }

private:
    frmNETGW_DNM &w;
    bool owns;
};

// Until EndCommand runs, the menu bar and toolbar are disabled and the cursor shows busy.
bool frmNETGW_DNM::BeginCommand() {
    if (commandActive) return false;
    commandActive = true;
    menuBar()->setEnabled(false);
    toolbar->setEnabled(false);
    setCursor(Qt::BusyCursor);
    return true;
}

void frmNETGW_DNM::EndCommand() {
    commandActive = false;
    menuBar()->setEnabled(true);
    toolbar->setEnabled(true);
    unsetCursor();
    // A close that was requested during a command is deferred. It is queued here and runs after
    // the handler has returned to the event loop.
    if (closeWhenIdle) {
        closeWhenIdle = false;
        QTimer::singleShot(0, this, &QWidget::close);
    }
}

bool frmNETGW_DNM::GatewayConnected() {
    if (TheLink().IsConnected()) return true;
    // When the link is down, the user is told before the command gives up.
    ReportLinkDown();
    return false;
}

int frmNETGW_DNM::SelectedDeviceMac() const {
    const int node = Diagram.SelectedNode;
    // Row 0 is the master, so it gives -1, as do no selection and a MAC ID out of range.
    if (node < 1 || node > Diagram.NodeCount) return -1;
    const int mac = Diagram.NodeList[node].MacId;
    return mac < MaxDevices ? mac : -1;
}

// On success the poller stays stopped; each caller restarts it after its own delay.
bool frmNETGW_DNM::SendCommand(const QByteArray &frame, bool restartPollerOnFailure) {
    // The link lets a poll read still outstanding end first.
    StopPoller();
    if (SendAndReport(frame)) return true;
    // Menu_MStopAllDevice_Click passes false, so a failed stop-all leaves polling off.
    if (restartPollerOnFailure) StartPoller();
    return false;
}

void frmNETGW_DNM::Menu_DStartDevice_Click() {
    const CommandScope command(*this);
    if (!command) return;
    if (!GatewayConnected()) return;
    const int mac = SelectedDeviceMac();
    if (mac < 0) return;
    if (!SendCommand(Frames::StartDevice(Project.NetId, mac))) return;
    Delay(500);
    Link.NetworkRunning = true;
    StartPoller();
}

void frmNETGW_DNM::Menu_DStopDevice_Click() {
    const CommandScope command(*this);
    if (!command) return;
    if (!GatewayConnected()) return;
    const int mac = SelectedDeviceMac();
    if (mac < 0) return;
    if (!SendCommand(Frames::StopDevice(Project.NetId, mac))) return;
    Delay(500);
    // After the stop, the device's status is read again so that ConnStatus is current before the
    // running flag is recomputed.
    if (SendAndWait(Frames::ReadDeviceStatus(Project.NetId, mac), WaitDeviceStatus,
                    UploadTimeoutMs) != RequestResult::Replied) {
        ReportNoAcknowledgement();
        StartPoller();
        return;
    }
    Link.NetworkRunning = false;
    // The network counts as running while any listed device has a connection record marked
    // started. The search stops at the first one found.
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
    const CommandScope command(*this);
    if (!command) return;
    if (!GatewayConnected()) return;
    if (!SendCommand(Frames::StartAllDevices(Project.NetId))) return;
    Delay(500);
    Link.NetworkRunning = true;
    StartPoller();
}

void frmNETGW_DNM::Menu_MStopAllDevice_Click() {
    const CommandScope command(*this);
    if (!command) return;
    if (!GatewayConnected()) return;
    if (!SendCommand(Frames::StopAllDevices(Project.NetId), false))
        return; // the poller stays stopped
    Delay(500);
    Link.NetworkRunning = false;
    StartPoller();
}

void frmNETGW_DNM::Menu_RS_Delete_Click() {
    const CommandScope command(*this);
    if (!command) return;
    if (!GatewayConnected()) return;
    const int row = Diagram.SelectedNode;
    const int mac = SelectedDeviceMac();
    if (mac < 0) return;
    if (!SendCommand(Frames::DeleteDevice(Project.NetId, mac))) return;
    // The selection may have moved during the wait, and a disconnect may
    // have cleared the diagram: remove the row the command was sent for,
    // and only while it still holds that device.
    const bool moved = Diagram.SelectedNode != row;
    // The command enabling is recomputed only if the row was removed and the selection had moved.
    // SelectedNode >= 1 means a device row is selected.
    if (diagram->RemoveNode(row, uint8_t(mac)) && moved) {
        if (Diagram.SelectedNode >= 1) {
            DisableMasterCommands();
            EnableDeviceCommands();
        } else {
            EnableMasterCommands();
            DisableDeviceCommands();
        }
    }
    emit ConfigurationChanged();
    // The poller restarts only if the link survived the command.
    if (TheLink().IsConnected()) StartPoller();
}

void frmNETGW_DNM::Menu_ResetSystem_Click() {
    const CommandScope command(*this);
    if (!command) return;
    if (!GatewayConnected()) return;
    StopPoller();
    // A poll read may still be outstanding; the reset awaits no reply and
    // must not be taken for that read's answer.
    TheLink().WaitIdle(PollTimeoutMs);
    // Not acknowledged: the gateway restarts at once.
    TheLink().Send(Frames::ResetSystem(Project.NetId));
    resetting = true;
    // Input is shut out for the whole wait. The resetting flag makes Winsock1_Closed ignore the
    // session that the gateway drops as it restarts.
    setEnabled(false);
    StartProgressDisplay(ResetProgressMaximum);
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < ResetDisplayMs) {
        // The predicate is never true, so each call runs its full 20 ms before the bar is updated.
        WaitUntil([] { return false; }, 20);
        SetProgressValue(static_cast<int>(elapsed.elapsed()));
    }
    QProgressBar *bar = ProgressBar1();
    if (bar->value() != bar->maximum()) SetProgressValue(bar->maximum());
    setEnabled(true);
    resetting = false;
    // The gateway has restarted, so the window ends disconnected.
    Menu_DisConnect_Click();
}
