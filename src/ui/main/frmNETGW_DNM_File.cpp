// The File menu: loading a settings file into the offline view, saving to
// the default file and to a chosen one.

#include "ui/main/frmNETGW_DNM.h"

#include "model/ProjectConfig.h"
#include "model/Settings.h"
#include "platform/FileFolders.h"
#include "platform/ProgramDir.h"
#include "platform/Prompt.h"
#include "report/CommissioningReport.h"
#include "ui/main/NetworkDiagram.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QScrollBar>

namespace {

// What the window offers with a file loaded: the model can be viewed, but
// nothing runs and nothing is saved. Items not named keep the state that
// Disconnect left.
void SetOfflineMenus(frmNETGW_DNM &w) {
    w.SetItemsEnabled({"Menu_AddressTable", "Menu_DeviceTable", "Menu_DeviceConf",
                       "Menu_WriteToGateway", "Menu_CheckConfig", "Menu_ExportReport"},
                      true);
    w.SetItemsEnabled({"Menu_Device", "Menu_MStartAllDevice", "Menu_MStopAllDevice",
                       "Menu_DStartDevice", "Menu_DStopDevice", "Menu_SetGetMemoryData",
                       "Menu_RM_StartAllDevice", "Menu_RM_StopAllDevice", "Menu_RM_SetGetMemory",
                       "Menu_RS_Delete", "Menu_RS_DStartDevice", "Menu_RS_DStopDevice"},
                      false);
    // The selection ends on the last device row, so the master's commands
    // wait for a click on the master.
    w.SetItemsEnabled({"Menu_BusParam", "Menu_MSetting", "Menu_MemoryMapping"},
                      Diagram.NodeCount == 0);
}

} // namespace

// Draws the loaded model: the master row, then every device the file lists
// with an allocation choice, in MAC ID order. The rows are built in one go
// without yielding to the event loop, so no other command can clear the
// diagram halfway through.
static void BuildOfflineDiagram(frmNETGW_DNM &w) {
    NetworkDiagram *d = w.Diagram1();
    d->SetMasterLineColour(LineColour::Blue);
    d->SetTrunkColour(0, LineColour::Blue);
    d->ShowMasterNode(Project.MasterMacId, Project.MasterBaudCode);
    for (int mac = 0; mac < MaxDevices; ++mac)
        if (Project.Devices[mac].AllocateChoiceByte != EmptyMacId) d->AddDeviceNode(uint8_t(mac));
    w.ShowLastRows();
}

void frmNETGW_DNM::ShowOffline(const QString &path) {
    Diagram.OfflineMode = true;
    BuildOfflineDiagram(*this);
    SetOfflineMenus(*this);
    SetModeTitle(ProgramMode::Offline);
    offlineFile = path;
    emit ConfigurationChanged();
}

// Reads path into the model that Disconnect has just emptied and shows it.
static bool ShowSettingsFile(frmNETGW_DNM &w, const QString &path) {
    // A refused file has shown its message; the window stays in
    // communication mode with whatever was read.
    if (!LoadSettingsFile(path)) return false;
    w.ShowOffline(path);
    return true;
}

void frmNETGW_DNM::Menu_Load_Click() {
    // Before the dialog: even a cancelled load leaves an empty model.
    Menu_DisConnect_Click();
    const QString path =
        AskOpenFile(SettingsFileKind, SettingsFileDialog(QStringLiteral("Load Setting")));
    if (path.isEmpty()) return;
    ShowSettingsFile(*this, path);
}

bool frmNETGW_DNM::OpenSettingsFile(const QString &path) {
    Menu_DisConnect_Click();
    return ShowSettingsFile(*this, path);
}

void frmNETGW_DNM::Menu_Save_Click() {
    const QString path = DefaultSettingsPath();
    if (SaveSettings(path)) SaidSaved(path);
}

void frmNETGW_DNM::Menu_SaveAs_Click() {
    const QString path =
        AskSaveFile(SettingsFileKind, SettingsFileDialog(QStringLiteral("Save Setting As")));
    if (path.isEmpty()) return;
    if (SaveSettings(path)) SaidSaved(path);
}

void frmNETGW_DNM::SaidSaved(const QString &path) {
    ShowStatusMessage(QStringLiteral("Saved to %1").arg(QDir::toNativeSeparators(path)));
}

void frmNETGW_DNM::Menu_ExportReport_Click() {
    if (!Diagram.OnlineMode && !Diagram.OfflineMode) return;
    // What the report is of, taken before the dialog: the link may end
    // while it is open.
    const ProjectConfig config = Project;
    ReportSource source;
    if (Diagram.OnlineMode) {
        source.GatewayAddress = Project.GatewayAddress;
    } else {
        source.FileName = QFileInfo(offlineFile).fileName();
        source.FileSha256 = FileSha256(offlineFile);
    }
    const QString name = (Diagram.OnlineMode ? QStringLiteral("gateway")
                                             : QFileInfo(offlineFile).completeBaseName()) +
                         QStringLiteral("-report.pdf");
    QString path = AskSaveFile(
        QStringLiteral("report"),
        {QStringLiteral("Export Report"),
         QStringLiteral("PDF Files (*.pdf)|*.pdf|HTML Files (*.html)|*.html"), ProgramDir(), name});
    if (path.isEmpty()) return;
    if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".pdf");
    if (QFileInfo::exists(path) &&
        UserPrompt().MsgBox(
            QStringLiteral("%1 already exists. Replace it?").arg(QDir::toNativeSeparators(path)),
            QStringLiteral("Export Report"), MsgIcon::Question,
            MsgButtons::YesNo) != MsgResult::Yes)
        return;
    QString error;
    if (!WriteReportFile(path, CommissioningReportHtml(config, source), &error)) {
        UserPrompt().MsgBox(error, QStringLiteral("Error"), MsgIcon::Error);
        return;
    }
    ShowStatusMessage(QStringLiteral("Report written to %1").arg(QDir::toNativeSeparators(path)));
}
