// Comparing settings files with each other and with the gateway, and writing
// a file onto the gateway: the commands that open the Compare window, and
// what the main window does for a window that holds the gateway link.
#include "ui/main/frmNETGW_DNM.h"

#include "commission/Snapshot.h"
#include "link/GatewayLink.h"
#include "model/ProjectConfig.h"
#include "model/Settings.h"
#include "modules/ParaDef.h"
#include "platform/FileFolders.h"
#include "platform/Prompt.h"
#include "ui/commission/frmCompare.h"
#include "ui/main/NetworkDiagram.h"
#include "ui/main/frmConnect.h"

#include <QScrollBar>
#include <QTimer>

namespace {

// A file for one side of a comparison, read beside the model. It is read
// whole: an unreadable file is refused with Load Setting's message, and so
// is one of which the load would pass over a key, which a write would send
// as its reset value; what is wrong is listed beneath.
std::shared_ptr<const ProjectConfig> ReadForCompare(const QString &path) {
    auto config = std::make_shared<ProjectConfig>();
    QList<SettingsFileError> errors;
    if (ReadWholeSettingsFile(path, *config, &errors)) return config;
    // A box taller than the screen hides its own OK: the first problems,
    // then how many more (the command line lists them all).
    constexpr int Shown = 12;
    QString text = QStringLiteral("Read INI File Error\n");
    for (qsizetype i = 0; i < errors.size() && i < Shown; ++i)
        text += QLatin1Char('\n') + errors[i].Text();
    if (errors.size() > Shown)
        text += QStringLiteral("\n... and %1 more").arg(errors.size() - Shown);
    UserPrompt().MsgBox(text, QStringLiteral("Comment"), MsgIcon::Error);
    return nullptr;
}

} // namespace

void frmNETGW_DNM::OpenCompareWindow(std::unique_ptr<CompareSetup> setup) {
    compareSetup = std::move(setup);
    ShowChildWindow("frmCompare");
    // Not taken when no window could be opened.
    compareSetup.reset();
}

std::unique_ptr<CompareSetup> frmNETGW_DNM::TakeCompareSetup() {
    return std::move(compareSetup);
}

void frmNETGW_DNM::Menu_CompareFiles_Click() {
    const QString first =
        AskOpenFile(SettingsFileKind, SettingsFileDialog("Compare Files: First File"));
    if (first.isEmpty()) return;
    auto a = ReadForCompare(first);
    if (!a) return;
    const QString second =
        AskOpenFile(SettingsFileKind, SettingsFileDialog("Compare Files: Second File"));
    if (second.isEmpty()) return;
    auto b = ReadForCompare(second);
    if (!b) return;
    auto setup = std::make_unique<CompareSetup>();
    setup->FilePath = first;
    setup->File = std::move(a);
    setup->OtherPath = second;
    setup->Other = std::move(b);
    OpenCompareWindow(std::move(setup));
}

void frmNETGW_DNM::Menu_CompareFile_Click() {
    if (!Diagram.OnlineMode) return;
    const QString address = Project.GatewayAddress;
    const QString path = AskOpenFile(SettingsFileKind, SettingsFileDialog("Compare with File"));
    // The link may have ended while the dialog was open; that was said.
    if (path.isEmpty() || !Diagram.OnlineMode) return;
    auto file = ReadForCompare(path);
    if (!file) return;
    auto setup = std::make_unique<CompareSetup>();
    setup->FilePath = path;
    setup->File = std::move(file);
    setup->Address = address;
    OpenCompareWindow(std::move(setup));
}

void frmNETGW_DNM::Menu_WriteToGateway_Click() {
    if (!Diagram.OfflineMode) return;
    // Load Setting passes over what it cannot place; what is written is the
    // file read whole, before anything is connected.
    const QString path = offlineFile;
    const std::shared_ptr<const ProjectConfig> written = ReadForCompare(path);
    if (!written) return;
    // Connecting starts from a reset model: the file shown goes with the
    // command, and comes back should no connection be made.
    const std::shared_ptr<const ProjectConfig> file = std::make_shared<ProjectConfig>(Project);
    auto goBack = [this, file, path] {
        Menu_DisConnect_Click();
        Project = *file;
        ShowOffline(path);
    };
    Menu_Connect_Click();
    auto *dialog = qobject_cast<frmConnect *>(ChildWindow("frmConnect"));
    if (!dialog) {
        goBack();
        return;
    }
    // The gateway the file was made for, rather than the last one connected.
    dialog->SetAddress(written->GatewayAddress);
    connect(dialog, &frmConnect::Closing, this, [this, written, path, goBack] {
        // Once the dialog's handlers have returned: the Compare window's
        // first read must not run inside the connection's wait.
        QTimer::singleShot(0, this, [this, written, path, goBack] {
            if (!Diagram.OnlineMode || !TheLink().IsConnected()) {
                if (!Diagram.OfflineMode && !Diagram.OnlineMode) goBack();
                return;
            }
            auto setup = std::make_unique<CompareSetup>();
            setup->FilePath = path;
            setup->File = written;
            setup->Address = Project.GatewayAddress;
            OpenCompareWindow(std::move(setup));
        });
    });
}

void frmNETGW_DNM::HoldLink() {
    if (linkHolds++ == 0) StopPoller();
}

void frmNETGW_DNM::ReleaseLink() {
    if (linkHolds > 0) --linkHolds;
}

void frmNETGW_DNM::ShowGatewaySnapshot(const Snapshot &s) {
    StopPoller();
    // The rows go back to their home positions before they are destroyed.
    vscroll->setValue(0);
    vscroll->hide();
    DisableMasterCommands();
    DisableDeviceCommands();
    SetItemsEnabled({"Menu_Device"}, false);
    diagram->ClearDiagram();
    ResetAll();
    offlineFile.clear();
    AdoptSnapshot(s);
    EnterOnlineMode();
}
