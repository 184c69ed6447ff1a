#pragma once
// The main window: menus, toolbar, status bar, the network diagram with its
// scroll bar and context menus, and the child windows opened from them. Its
// title and its enabled commands show the program's mode.

#include "ui/main/ChildWindows.h"
#include "ui/main/DiagramHost.h"
#include "ui/main/MainIcons.h"

#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>

class MainStatusBar;
class NetworkDiagram;
struct CompareSetup;
struct Snapshot;
class QAction;
class QMenu;
class QProgressBar;
class QPushButton;
class QScrollBar;
class QTimer;
class QToolBar;

enum class ProgramMode { Communication, Offline, Online };

class frmNETGW_DNM : public QMainWindow, public DiagramHost {
    Q_OBJECT
public:
    explicit frmNETGW_DNM(QWidget *parent = nullptr);
    ~frmNETGW_DNM() override;

    // The main window while one exists (there is one per program).
    static frmNETGW_DNM *Instance();

    static QString ModeTitle(ProgramMode mode);
    void SetModeTitle(ProgramMode mode);

    // Load Setting without its file dialog, for a file named on the command
    // line: disconnects, reads path and shows it in offline mode. A file that
    // cannot be read shows Load's message and leaves communication mode.
    bool OpenSettingsFile(const QString &path);
    // Offline mode for the file at path, whose configuration the model holds.
    void ShowOffline(const QString &path);
    // The settings file shown in offline mode; empty in the other modes.
    QString OfflineFile() const { return offlineFile; }

    // Menu items, separators and the menus themselves by control name
    // ("Menu_Load", "line1", "Menu_File", "Menu_M_RightClick", ...).
    QAction *MenuItem(const QString &name) const;
    QStringList MenuItemNames() const;
    // The three context menus "Menu_M_RightClick", "Menu_S_RightClick", "Menu_RFrame".
    QMenu *ContextMenu(const QString &name) const;

    // Toolbar1 and its keyed buttons "Tbrconnect", "Tbrsave", "Tbrload", "Tbrabout".
    QToolBar *Toolbar1() const { return toolbar; }
    QAction *ToolbarButton(const QString &key) const;
    QString ToolbarImageKey(const QString &key) const;
    QString ToolbarDescription(const QString &key) const;
    // Connected: the connect button offers Disconnect; otherwise Connect.
    void SetConnectButtonConnected(bool connected);
    const ImageList &ImageList1() const { return images1; }
    const ImageList &ImageList2() const { return images2; }

    // StatusBar1 panels, numbered 1..6.
    MainStatusBar *StatusBar1() const { return status; }
    void SetPanelText(int panel, const QString &text);
    // The bus load panel, from the model's estimate; empty in
    // communication mode.
    void RefreshBusLoad();
    // A passing word in the status bar (what was saved where), gone after
    // a few seconds.
    void ShowStatusMessage(const QString &text, int ms = StatusMessageMs);
    static constexpr int StatusMessageMs = 6000;
    QString PanelText(int panel) const;
    QProgressBar *ProgressBar1() const;

    QScrollBar *VScroll1() const { return vscroll; }
    QPushButton *Command1() const { return command1; }
    NetworkDiagram *Diagram1() const { return diagram; }

    // Timer1: progress display (20 ms); Timer2: status poller. Both are
    // stopped until an operation sets their interval and starts them.
    QTimer *Timer1() const { return timer1; }
    QTimer *Timer2() const { return timer2; }
    // The traffic view while it is open.
    QWidget *TrafficWindow() const { return traffic; }
    // The status poller's next step, 1..3.
    uint8_t PollStep = 1;

    // Child windows (names as in ChildWindowNames()).
    void RegisterChildWindow(const QString &name, ChildWindowFactory factory);
    // Disables the main window, creates the window if it is not open and
    // shows it. An unknown or unregistered name does nothing.
    void ShowChildWindow(const QString &name);
    // Closes every open child window except the EEPROM copy and Compare
    // windows.
    void CloseChildWindows();
    // The open window of that name, or nullptr.
    QWidget *ChildWindow(const QString &name) const;

    // Command enabling by selection.
    void EnableMasterCommands() override;
    void DisableMasterCommands() override;
    void EnableDeviceCommands() override;
    void DisableDeviceCommands() override;
    void EnableInsertCommand() override;
    void EnableMasterCommandsOffline() override;
    void DisableMasterCommandsOffline() override;
    void EnableDeviceCommandsOffline() override;
    void DisableDeviceCommandsOffline() override;

    // The diagram's requests.
    void ShowMasterContextMenu() override;
    void ShowDeviceContextMenu() override;
    void ShowFrameContextMenu() override;
    void OpenBusParameters() override;
    void OpenDeviceConfiguration() override;
    void ShowScrollBar(int maximum) override;
    void HideScrollBar() override;
    void SetScrollValue(int value) override;
    const QScrollBar *DiagramScrollBar() const override { return vscroll; }

signals:
    // Disconnect has put the window back into communication mode; the owners
    // of the gateway and version sockets close them on this.
    void Disconnected();
    // The model may have changed: a file was loaded, the gateway read, a
    // window that edits the model closed, a device deleted, or the model
    // emptied by a disconnect.
    void ConfigurationChanged();

public slots:
    // File
    void Menu_Load_Click();
    void Menu_Save_Click();
    void Menu_SaveAs_Click();
    void Menu_ExportReport_Click();
    void Menu_Exit_Click();
    // Online
    void Menu_Connect_Click();
    void Menu_DisConnect_Click();
    void Menu_ResetSystem_Click();
    // View
    void Menu_DeviceTable_Click();
    void Menu_AddressTable_Click();
    void Menu_StatusTable_Click();
    void Menu_Traffic_Click();
    // Insert
    void Menu_Device_Click();
    // Setting
    void Menu_BusParam_Click();
    void Menu_MSetting_Click();
    void Menu_MStartAllDevice_Click();
    void Menu_MStopAllDevice_Click();
    void Menu_DeviceConf_Click();
    void Menu_DStartDevice_Click();
    void Menu_DStopDevice_Click();
    void Menu_MemoryMapping_Click();
    void Menu_SetGetMemoryData_Click();
    void Menu_CompareFiles_Click();
    void Menu_CompareFile_Click();
    void Menu_WriteToGateway_Click();
    void Menu_CheckConfig_Click();
    // Menu-bar commands
    void Menu_EEPROM_Click();
    void Menu_About_Click();
    // Master node context menu
    void Menu_RM_BusParam_Click();
    void Menu_RM_Setting_Click();
    void Menu_RM_StartAllDevice_Click();
    void Menu_RM_StopAllDevice_Click();
    void Menu_RM_MMapping_Click();
    void Menu_RM_SetGetMemory_Click();
    // Device node context menu
    void Menu_RS_Delete_Click();
    void Menu_RS_DeviceConf_Click();
    void Menu_RS_DStartDevice_Click();
    void Menu_RS_DStopDevice_Click();
    // Free slot context menu
    void Menu_IDevice_Click();

    void Toolbar1_ButtonClick(const QString &key);
    void Command1_Click();
    void VScroll1_Change(int value);
    void Timer1_Timer();
    void Timer2_Timer();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    // Closes every child window, each asking what it asks first. False when
    // one stays: refused, or closing only once its work has stopped.
    bool CloseOtherWindows();
    void SaidSaved(const QString &path);
    // The address the Connect dialog is connecting to; "" when none is.
    QString AttemptedAddress() const;
    bool eventFilter(QObject *watched, QEvent *event) override;
    // No toolbar-hiding menu on a right click.
    QMenu *createPopupMenu() override { return nullptr; }

public:
    // Status poller (Timer2): start at the current step with the interval
    // for the next tick; stopping also ends a tick that is waiting.
    void StartPoller(int intervalMs);
    void StartPoller();
    void StopPoller();
    // For the windows that exchange frames: the poller rests while they are
    // open and resumes when they close.
    static void PausePoller();
    static void ResumePoller();
    // Progress display: ProgressBar1 from 0 to maximum with Timer1 ticking.
    void StartProgressDisplay(int maximum);
    void SetProgressValue(int value);

    // Menu items by control name; a mistyped name is a programming error.
    void SetItemsEnabled(std::initializer_list<const char *> names, bool on);
    // With more rows than fit, shows the scroll bar with the last five rows
    // at the top of the diagram.
    void ShowLastRows();

    // The Compare window: opened on setup, which its factory takes.
    void OpenCompareWindow(std::unique_ptr<CompareSetup> setup);
    std::unique_ptr<CompareSetup> TakeCompareSetup();

    // A window that connects, writes and reads the gateway by itself (the
    // Compare window) holds the link meanwhile: this window does not react
    // to its connects, errors and closes, and the poller stays stopped. When
    // it is done it tells this window what became of the gateway:
    // ShowGatewaySnapshot, or Disconnect when the link is gone.
    void HoldLink();
    void ReleaseLink();
    bool LinkHeld() const { return linkHolds > 0; }
    // The gateway as a window has just read it becomes the model, and the
    // window shows it as going online does.
    void ShowGatewaySnapshot(const Snapshot &s);

    // A command is waiting on the gateway. The window takes no other
    // command meanwhile: menus and toolbar are greyed, handlers entered
    // from inside the wait return at once, and a close waits for its end.
    bool CommandActive() const { return commandActive; }

private:
    // Online session: link events, upload, run control.
    void InstallLinkEvents();
    void Winsock1_Connect();
    void Winsock1_Error(const QString &description, bool wasConnected);
    void Winsock1_Closed();
    // Closes the child windows and tells the user why the link ended.
    void ReportLinkEnd(const QString &text);
    void Winsock2_Error(const QString &description, bool wasConnected);
    void FinishUpload();
    // Online mode from the model the upload (or a snapshot) filled: the
    // diagram, the menus and the poller. masterShown runs once the master
    // row is up.
    void EnterOnlineMode(const std::function<void()> &masterShown = {});
    bool GatewayConnected();
    // Sends one command with the poller stopped; on failure reports it.
    bool SendCommand(const QByteArray &frame, bool restartPollerOnFailure = true);
    int SelectedDeviceMac() const;
    void ColourLines();

    class CommandScope;
    bool BeginCommand();
    void EndCommand();

    int pollGeneration = 0;
    bool pollTickActive = false;
    bool commandActive = false;
    bool closeWhenIdle = false;
    bool uploading = false;
    bool resetting = false;
    int linkHolds = 0;
    QString offlineFile;
    std::unique_ptr<CompareSetup> compareSetup;

    void CreateMenus();
    void CreateToolbar();
    QAction *AddItem(QMenu *menu, const QString &name, const QString &caption, bool enabled,
                     void (frmNETGW_DNM::*handler)());
    QAction *AddSeparator(QMenu *menu, const QString &name);
    void SetToolbarImage(const QString &key, const QString &imageKey);
    void PlaceVScroll1();
    void ApplyMinimumSize();

    QHash<QString, QAction *> items;
    QStringList itemOrder;
    QHash<QString, QMenu *> contextMenus;
    QHash<QString, QAction *> buttons;
    ImageList images1;
    ImageList images2;

    QToolBar *toolbar = nullptr;
    MainStatusBar *status = nullptr;
    NetworkDiagram *diagram = nullptr;
    QScrollBar *vscroll = nullptr;
    QPushButton *command1 = nullptr;
    QTimer *timer1 = nullptr;
    QTimer *timer2 = nullptr;
    std::unique_ptr<ChildWindows> children;
    QPointer<QWidget> traffic;
};
