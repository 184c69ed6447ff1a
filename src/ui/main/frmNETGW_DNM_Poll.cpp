// The status poller: reads every device's status, colours the diagram's
// lines from it and watches the gateway's module status.
#include "ui/main/frmNETGW_DNM.h"

#include "link/Frames.h"
#include "link/GatewayLink.h"
#include "link/LinkState.h"
#include "model/ProjectConfig.h"
#include "modules/ParaDef.h"
#include "platform/Prompt.h"
#include "ui/main/NetworkDiagram.h"

#include <QTimer>

void frmNETGW_DNM::StartPoller(int intervalMs) {
    timer2->setInterval(intervalMs);
    StartPoller();
}

void frmNETGW_DNM::StartPoller() {
    // Whatever would start it (the end of a progress display, going online)
    // waits while a window has the link to itself.
    if (LinkHeld()) return;
    timer2->start();
}

void frmNETGW_DNM::StopPoller() {
    timer2->stop();
    // A tick waiting on a reply sees this and ends without re-arming.
    ++pollGeneration;
}

void frmNETGW_DNM::PausePoller() {
    if (Instance()) Instance()->StopPoller();
}

void frmNETGW_DNM::ResumePoller() {
    frmNETGW_DNM *w = Instance();
    // Started whatever the link: a tick with nothing connected ends at once.
    if (w && !w->timer2->isActive()) w->StartPoller();
}

void frmNETGW_DNM::ColourLines() {
    if (!Link.NetworkRunning) {
        diagram->SetMasterLineColour(LineColour::Blue);
        for (int i = 0; i <= Diagram.NodeCount; ++i) {
            diagram->SetTrunkColour(i, LineColour::Blue);
            diagram->SetDropColour(i, LineColour::Blue);
        }
        return;
    }
    diagram->SetMasterLineColour(LineColour::Green);
    diagram->SetTrunkColour(0, LineColour::Green);
    diagram->SetDropColour(0, LineColour::Green);
    for (int i = 1; i <= Diagram.NodeCount; ++i) {
        diagram->SetTrunkColour(i, LineColour::Green);
        diagram->SetDropColour(i, NetworkDiagram::DeviceLineColour(Diagram.NodeList[i].MacId));
    }
}

void frmNETGW_DNM::Timer2_Timer() {
    timer2->stop();
    if (!TheLink().IsConnected()) return;

    if (Link.ModuleStatus != 0) {
        if (Link.ModuleHealthy) {
            const int code = Link.ModuleStatus;
            const QString text = ModuleErrorText(code);
            if (!text.isEmpty()) {
                SetPanelText(1, QString("Error: %1").arg(code));
                UserPrompt().MsgBox(text, "Comment", MsgIcon::Error);
            }
            ToolbarButton("Tbrsave")->setEnabled(false);
            ToolbarButton("Tbrload")->setEnabled(true);
            DisableMasterCommands();
            DisableDeviceCommands();
            CloseChildWindows();
            diagram->ClearDiagram();
            ResetDevices();
            SetItemsEnabled({"Menu_Load", "Menu_Save", "Menu_SaveAs"}, false);
            diagram->SetMasterLineColour(LineColour::Blue);
            diagram->SetTrunkColour(0, LineColour::Blue);
            diagram->ShowMasterNode(Project.MasterMacId, Project.MasterBaudCode);
            Link.ModuleHealthy = false;
        }
        return; // stays stopped until the next connect
    }

    // A tick whose wait has let a newer one start would interleave two
    // cycles: the newer one waits for its turn instead.
    if (pollTickActive) {
        StartPoller(300);
        return;
    }
    pollTickActive = true;
    const int generation = pollGeneration;
    auto stillWanted = [&] { return generation == pollGeneration && TheLink().IsConnected(); };
    auto read = [](const QByteArray &frame, int16_t pending) {
        return TheLink().Exchange(frame, pending, PollTimeoutMs, RequestOrigin::Poller) ==
               RequestResult::Replied;
    };
    const uint8_t net = Project.NetId;
    switch (PollStep) {
    case 1: {
        bool ok = true;
        for (int i = 1; i <= Diagram.NodeCount && ok; ++i) {
            const uint8_t mac = Diagram.NodeList[i].MacId;
            if (mac >= MaxDevices) continue;
            ok = read(Frames::ReadDeviceStatus(net, mac), WaitDeviceStatus);
            if (!stillWanted()) break;
        }
        if (!stillWanted()) break;
        PollStep = ok ? 2 : 1;
        StartPoller(ok ? 100 : 300);
        break;
    }
    case 2:
        ColourLines();
        PollStep = 3;
        StartPoller(100);
        break;
    case 3: {
        const bool ok = read(Frames::ReadModuleStatus(net), WaitModuleStatus);
        if (!stillWanted()) break;
        PollStep = 1;
        StartPoller(ok ? 100 : 300);
        break;
    }
    default:
        PollStep = 1;
        StartPoller(300);
        break;
    }
    pollTickActive = false;
}
