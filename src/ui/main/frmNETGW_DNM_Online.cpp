// Going online: the link events, the upload after the gateway link connects,
// and the progress display that animates long operations.
#include "ui/main/frmNETGW_DNM.h"

#include "link/GatewayLink.h"
#include "link/LinkState.h"
#include "link/Upload.h"
#include "link/VersionLink.h"
#include "model/ProjectConfig.h"
#include "modules/TimeRemain.h"
#include "modules/getTime.h"
#include "platform/HandlerStack.h"
#include "platform/Prompt.h"
#include "ui/main/NetworkDiagram.h"
#include "ui/main/frmConnect.h"

#include <QAction>
#include <QProgressBar>
#include <QScrollBar>
#include <QTimer>

// Each call adds another set of connections, so calling it a second time would run every handler
// twice per signal.
void frmNETGW_DNM::InstallLinkEvents() {
    GatewayLink &link = TheLink();
    connect(&link, &GatewayLink::connected, this, &frmNETGW_DNM::Winsock1_Connect);
    // Only the socket state is passed on, as a flag. Winsock1_Error ignores an error on a link
    // that was connected and reports only a failed connect attempt.
    connect(&link, &GatewayLink::errorOccurred, this,
            [this](const QString &description, QAbstractSocket::SocketState state) {
                Winsock1_Error(description, state == QAbstractSocket::ConnectedState);
            });
    connect(&link, &GatewayLink::disconnected, this, &frmNETGW_DNM::Winsock1_Closed);
    // Each allocation table received during the upload advances the bar by one step.
    // SetProgressValue clamps the value, so tables beyond the maximum leave the bar full.
    connect(&link, &GatewayLink::allocationTableReceived, this,
            [this] { SetProgressValue(ProgressBar1()->value() + 1); });
    VersionLink &versions = TheVersionLink();
    connect(&versions, &VersionLink::errorOccurred, this, &frmNETGW_DNM::Winsock2_Error);
    // A timed-out version exchange also closes the gateway link and puts the menus back in their
    // disconnected state. This is skipped while another window holds the link.
    connect(&versions, &VersionLink::exchangeTimedOut, this, [this] {
        if (LinkHeld()) return;
        SetItemsEnabled({"Menu_Connect"}, true);
        SetItemsEnabled({"Menu_DisConnect", "Menu_ResetSystem"}, false);
        TheLink().Close();
    });
    // Whoever emits Disconnected, both links are closed here.
    connect(this, &frmNETGW_DNM::Disconnected, this, [] {
        TheLink().Close();
        TheVersionLink().Close();
    });
}

// ---------------------------------------------------------------- progress

void frmNETGW_DNM::StartProgressDisplay(int maximum) {
    QProgressBar *bar = ProgressBar1();
    bar->setMaximum(maximum);
    bar->setValue(0);
    bar->show();
    SetPanelText(1, "Status: Processing ...");
    // Timer1_Timer checks the bar every 20 ms. It ends the display, and may restart the poller, on
    // the first tick that finds the bar full.
    timer1->setInterval(20);
    // Timer1_Timer does nothing unless this flag is 1.
    ProgressActive = 1;
    timer1->start();
    // The status poller is stopped so that its reads don't interleave with the long operation's
    // exchanges.
    StopPoller();
    StartTimeRemain();
}

void frmNETGW_DNM::SetProgressValue(int value) {
    QProgressBar *bar = ProgressBar1();
    // Callers can step past either end. With a maximum of 150, a value of 151 shows as 150, so
    // value() + 1 on a full bar is harmless.
    bar->setValue(std::clamp(value, bar->minimum(), bar->maximum()));
}

void frmNETGW_DNM::Timer1_Timer() {
    if (ProgressActive != 1) return;
    QProgressBar *bar = ProgressBar1();
    // Until the bar is full, each tick only refreshes the percent panel and the time-left panel.
    if (bar->value() != bar->maximum()) {
        ProgressPercent = PercentText(bar->value(), bar->maximum());
        SetPanelText(3, ProgressPercent + "%");
        SetPanelText(4, "TimeLeft " + TimeLeftText(ProgressPercent));
        return;
    }
    timer1->stop();
    StopPoller();
    // If the module status has an error text, the code is shown and the poller stays stopped.
    // Otherwise the status returns to idle and polling resumes.
    if (!ModuleErrorText(Link.ModuleStatus).isEmpty()) {
        SetPanelText(1, QString("Error: %1").arg(Link.ModuleStatus));
    } else {
        SetPanelText(1, "Status: Idle");
        StartPoller();
    }
    bar->setValue(0);
    bar->hide();
    SetPanelText(3, QString());
    SetPanelText(4, QString());
}

// ---------------------------------------------------------------- upload

void frmNETGW_DNM::Winsock1_Connect() {
    // A window holding the link has connected it for its own read.
    if (!TheLink().IsConnected() || uploading || LinkHeld()) return;
    // Set before anything else, so that Winsock1_Closed and a repeated connected signal leave the
    // link alone while the upload runs.
    uploading = true;
    // 150 is only a starting maximum; the upload may replace it through the SetMaximum callback.
    StartProgressDisplay(150);
    UploadCallbacks cb;
    cb.Advance = [this] { SetProgressValue(ProgressBar1()->value() + 1); };
    cb.SetMaximum = [this](int m) { ProgressBar1()->setMaximum(m); };
    const UploadOutcome outcome = RunUploadSteps(TheLink(), cb);
    uploading = false;
    if (!outcome.Ok) {
        UserPrompt().MsgBox(QString("Connect Timeout!!!  Error #%1\n%2")
                                .arg(outcome.ErrorNumber)
                                .arg(outcome.Description),
                            "Error", MsgIcon::None, MsgButtons::Ok);
        // A full bar makes the next Timer1_Timer tick close the progress display.
        SetProgressValue(ProgressBar1()->maximum());
        SetItemsEnabled({"Menu_Connect"}, true);
        SetItemsEnabled({"Menu_DisConnect", "Menu_ResetSystem"}, false);
        TheLink().Close();
        TheVersionLink().Close();
        return;
    }
    FinishUpload();
}

void frmNETGW_DNM::FinishUpload() {
    // Drawing the master node counts as one more step before the bar is filled.
    EnterOnlineMode([this] { SetProgressValue(ProgressBar1()->value() + 1); });
    SetProgressValue(ProgressBar1()->maximum());
}

// The masterShown callback runs right after the master node is drawn. With a nonzero module
// status, only the master is shown, the file commands are disabled and ModuleHealthy is cleared.
// Otherwise the uploaded devices and memory commands are applied and polling starts.
void frmNETGW_DNM::EnterOnlineMode(const std::function<void()> &masterShown) {
    SetItemsEnabled({"Menu_Connect"}, false);
    SetItemsEnabled({"Menu_DisConnect", "Menu_ResetSystem", "Menu_CompareFile", "Menu_CheckConfig",
                     "Menu_ExportReport"},
                    true);
    SetConnectButtonConnected(true);
    ToolbarButton("Tbrsave")->setEnabled(true);
    ToolbarButton("Tbrload")->setEnabled(false);

    // The line is green only when the module status is 0 and the network is running. A module
    // error or a stopped network makes it blue.
    const LineColour master =
        Link.ModuleStatus != 0 || !Link.NetworkRunning ? LineColour::Blue : LineColour::Green;
    diagram->SetMasterLineColour(master);
    diagram->SetTrunkColour(0, master);
    diagram->ShowMasterNode(Project.MasterMacId, Project.MasterBaudCode);
    if (masterShown) masterShown();

    if (Link.ModuleStatus != 0) {
        SetItemsEnabled({"Menu_Load", "Menu_Save", "Menu_SaveAs"}, false);
        Delay(50);
        const QString text = ModuleErrorText(Link.ModuleStatus);
        if (!text.isEmpty()) UserPrompt().MsgBox(text, "Comment", MsgIcon::Error);
        // Clearing the flag keeps the poller's module-error branch from showing the same message
        // again.
        Link.ModuleHealthy = false;
    } else {
        ApplyUploadedDevices([this](uint8_t mac) { diagram->AddDeviceNode(mac); });
        ApplyUploadedMemCmds();
        ShowLastRows();
        SetItemsEnabled({"Menu_Load", "Menu_Device"}, false);
        SetItemsEnabled({"Menu_Save", "Menu_SaveAs", "Menu_AddressTable", "Menu_DeviceTable",
                         "Menu_StatusTable", "Menu_RM_StartAllDevice", "Menu_RM_StopAllDevice",
                         "Menu_RM_SetGetMemory", "Menu_RS_Delete", "Menu_RS_DStartDevice",
                         "Menu_RS_DStopDevice"},
                        true);
        // With device rows present, the selection ends on the last device, so the device commands
        // are enabled. With none, the master's commands are enabled.
        if (Diagram.NodeCount > 0) {
            DisableMasterCommands();
            EnableDeviceCommands();
        } else {
            EnableMasterCommands();
            DisableDeviceCommands();
        }
        Link.ModuleHealthy = true;
        // The cycle starts with step 1, the device status reads, 300 ms from now.
        PollStep = 1;
        StartPoller(300);
    }
    Diagram.OnlineMode = true;
    SetModeTitle(ProgramMode::Online);
    emit ConfigurationChanged();
}

// ---------------------------------------------------------------- socket events

void frmNETGW_DNM::ReportLinkEnd(const QString &text) {
    // The windows that work on the gateway go first: a question or a message
    // of theirs that is open ends as cancelled, and none of them says
    // anything stale after this message has told why they closed.
    CloseChildWindows();
    // Closing them resumed the poller; nothing is read from a link that is
    // going while the user reads why.
    StopPoller();
    // The message is this window's, though its event may come inside another
    // window's prompt or wait.
    const HandlerStack::WindowScope mine(this);
    UserPrompt().MsgBox(text, "Error", MsgIcon::Error);
}

// Gives the address the open connect dialog was trying. It is empty when no dialog is open, so
// errors outside a connect attempt carry only the bare description.
QString frmNETGW_DNM::AttemptedAddress() const {
    auto *dialog = qobject_cast<frmConnect *>(children->Window("frmConnect"));
    return dialog ? dialog->AttemptAddress() : QString();
}

void frmNETGW_DNM::Winsock1_Error(const QString &description, bool wasConnected) {
    // Errors on a link that was connected are not reported here, nor are errors while another
    // window holds the link.
    if (wasConnected || LinkHeld()) return;
    const QString address = AttemptedAddress();
    ReportLinkEnd(address.isEmpty()
                      ? description
                      : description + QStringLiteral("\n\n%1 did not take the Modbus TCP "
                                                     "connection on port 502.")
                                          .arg(address));
    // The link is closed first; Menu_DisConnect_Click then returns the window to its disconnected
    // state.
    TheLink().Close();
    Menu_DisConnect_Click();
}

void frmNETGW_DNM::Winsock2_Error(const QString &description, bool wasConnected) {
    if (wasConnected || LinkHeld()) return;
    const QString address = AttemptedAddress();
    // The failure text built for the version service's port and socket is appended to the link's
    // own description.
    ReportLinkEnd(address.isEmpty() ? description
                                    : description + QStringLiteral("\n\n") +
                                          ConnectFailureText(address, TheVersionLink().Socket(),
                                                             VersionServicePort));
    TheVersionLink().Close();
    Menu_DisConnect_Click();
}

void frmNETGW_DNM::Winsock1_Closed() {
    // A gateway that drops the session (power loss, cable, its own restart)
    // must not leave the window claiming to be online. The reset, the
    // upload and a window holding the link handle a lost link themselves.
    if (!Diagram.OnlineMode || resetting || uploading || LinkHeld()) return;
    ReportLinkEnd("The connection to the gateway was closed.");
    Menu_DisConnect_Click();
}
