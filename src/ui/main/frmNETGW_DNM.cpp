/*
 * Builds and drives the main window: menus, toolbar, status bar, the network diagram, a vertical
 * scroll bar and two timers, with child dialogs opened by name through a ChildWindows registry.
 * Each menu entry and toolbar button is stored by name (items, buttons), so the enabling helpers
 * and other code switch actions by string as the connection and selection change. commandActive,
 * set while a command waits on the gateway, blocks AddItem's actions, toolbar clicks, context
 * menus and child windows, and turns a close request into closeWhenIdle. Menu_DisConnect_Click
 * returns everything to Communication mode and is reused by Connect and by closing.
 */
#include "ui/main/frmNETGW_DNM.h"

#include "budget/BusBudget.h"
#include "model/ProjectConfig.h"
#include "modules/ParaDef.h"
#include "platform/Prompt.h"
#include "platform/widgets/Twips.h"
#include "ui/commission/frmCompare.h"
#include "ui/device/frmDeviceConf.h"
#include "ui/main/MainStatusBar.h"
#include "ui/main/NetworkDiagram.h"
#include "ui/main/frmTraffic.h"

#include <QAction>
#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>

namespace {
// Set by the constructor and cleared by the destructor only if it still points at that window.
frmNETGW_DNM *instance = nullptr;

// Start-up size; shrunk to fit smaller screens.
constexpr int InitialWidthTwips = 19800;
constexpr int InitialHeightTwips = 10800;
// Smallest size the window may be dragged to; applied by ApplyMinimumSize.
constexpr int MinWidthTwips = 4000;
constexpr int MinHeightTwips = 2000;
} // namespace

frmNETGW_DNM::frmNETGW_DNM(QWidget *parent) : QMainWindow(parent) {
    instance = this;
    setObjectName("frmNETGW_DNM");
    // Created before the menus, so the handlers have a registry to open windows from.
    children = std::make_unique<ChildWindows>(this, this);
    // Closing any tracked child window counts as a configuration change, and that signal chains to
    // RefreshBusLoad.
    connect(children.get(), &ChildWindows::Closed, this, &frmNETGW_DNM::ConfigurationChanged);
    connect(this, &frmNETGW_DNM::ConfigurationChanged, this, &frmNETGW_DNM::RefreshBusLoad);

    images1 = CreateImageList1();
    images2 = CreateImageList2();
    setWindowIcon(ProgramIcon());

    CreateMenus();
    CreateToolbar();

    status = new MainStatusBar(this);
    setStatusBar(status);

    diagram = new NetworkDiagram(this, this);
    setCentralWidget(diagram);

    // Kept for its click only; it has no place in the finished window.
    command1 = new QPushButton("Command1", diagram);
    command1->setObjectName("Command1");
    // Placed in twips on the diagram and scrolled with it, but hidden; only its click handler is
    // used.
    SetTwipsGeometry(command1, 12720, 840, 1215, 375);
    connect(command1, &QPushButton::clicked, this, &frmNETGW_DNM::Command1_Click);
    diagram->AddScrollingWidget(command1);
    command1->hide();

    vscroll = new QScrollBar(Qt::Vertical, this);
    vscroll->setObjectName("VScroll1");
    connect(vscroll, &QScrollBar::valueChanged, this, &frmNETGW_DNM::VScroll1_Change);

    timer1 = new QTimer(this);
    timer1->setObjectName("Timer1");
    connect(timer1, &QTimer::timeout, this, &frmNETGW_DNM::Timer1_Timer);
    timer2 = new QTimer(this);
    timer2->setObjectName("Timer2");
    connect(timer2, &QTimer::timeout, this, &frmNETGW_DNM::Timer2_Timer);

    // Both bars are watched so the scroll bar can be re-placed whenever they move or resize.
    toolbar->installEventFilter(this);
    status->installEventFilter(this);

    InstallChildWindows(*this);
    InstallLinkEvents();

    // Start-up: centre on the screen.
    ApplyMinimumSize();
    // Example: an available area of 1366 × 728 px bounds the window to 1298 × 692 px (95 %,
    // rounded). Without a primary screen the rect is the window's own size at the origin, so the
    // window lands near 0, 0.
    QSize size(TwipsToPixelsX(InitialWidthTwips), TwipsToPixelsY(InitialHeightTwips));
    QRect screenRect(0, 0, size.width(), size.height());
    if (QScreen *s = QGuiApplication::primaryScreen()) {
        screenRect = s->availableGeometry();
        size = size.boundedTo(screenRect.size() * 0.95);
    }
    resize(size);
    move(screenRect.left() + (screenRect.width() - width()) / 2,
         screenRect.top() + (screenRect.height() - height()) / 2);

    // The diagram's scroll bar, hidden until there are more rows than fit.
    vscroll->setMinimum(0);
    // 100 units per diagram row, the same scale ShowLastRows uses; ShowScrollBar replaces this
    // maximum.
    vscroll->setMaximum(6400);
    vscroll->setSingleStep(100);
    vscroll->setPageStep(100);
    vscroll->hide();

    // The model is reset before the title and toolbar are set to Communication mode.
    ResetAll();
    SetModeTitle(ProgramMode::Communication);

    // The toolbar follows the menus: nothing loaded, so nothing to save.
    buttons["Tbrsave"]->setEnabled(false);
    buttons["Tbrload"]->setEnabled(true);
}

frmNETGW_DNM::~frmNETGW_DNM() {
    // Child windows are deleted with the window; stop tracking them first.
    children.reset();
    // Created without a parent in Menu_Traffic_Click, so it is deleted here rather than with the
    // window.
    delete traffic;
    if (instance == this) instance = nullptr;
}

frmNETGW_DNM *frmNETGW_DNM::Instance() {
    return instance;
}

// Communication falls through to the default title, as would any value not listed.
QString frmNETGW_DNM::ModeTitle(ProgramMode mode) {
    switch (mode) {
    case ProgramMode::Offline:
        return "GX-4120 Utility (Offline Mode)";
    case ProgramMode::Online:
        return "GX-4120 Utility (Online Mode (Ethernet))";
    case ProgramMode::Communication:
        break;
    }
    return "GX-4120 Utility (Communication Mode)";
}

void frmNETGW_DNM::SetModeTitle(ProgramMode mode) {
    setWindowTitle(ModeTitle(mode));
}

// ---------------------------------------------------------------- menus

QAction *frmNETGW_DNM::AddItem(QMenu *menu, const QString &name, const QString &caption,
                               bool enabled, void (frmNETGW_DNM::*handler)()) {
    QAction *a = menu->addAction(caption);
    a->setObjectName(name);
    a->setEnabled(enabled);
    // A command waiting on the gateway takes the window; a menu chosen from
    // inside its wait (a keyboard accelerator, a menu left open) does nothing.
    connect(a, &QAction::triggered, this, [this, handler] {
        if (!commandActive) (this->*handler)();
    });
    // Names must be unique: a second insert would replace the first entry while itemOrder listed
    // the name twice.
    items.insert(name, a);
    itemOrder << name;
    return a;
}

QAction *frmNETGW_DNM::AddSeparator(QMenu *menu, const QString &name) {
    QAction *a = menu->addSeparator();
    a->setObjectName(name);
    items.insert(name, a);
    itemOrder << name;
    return a;
}

void frmNETGW_DNM::CreateMenus() {
    QMenuBar *bar = menuBar();
    bar->setObjectName("MenuBar");
    auto topMenu = [&](const QString &name, const QString &caption) {
        QMenu *m = bar->addMenu(caption);
        m->setObjectName(name);
        m->menuAction()->setObjectName(name);
        // The menu's own action is stored too, so a whole menu can be enabled or disabled by name.
        items.insert(name, m->menuAction());
        itemOrder << name;
        return m;
    };
    auto topCommand = [&](const QString &name, const QString &caption,
                          void (frmNETGW_DNM::*handler)()) {
        QAction *a = bar->addAction(caption);
        a->setObjectName(name);
        // These two bypass the commandActive check of AddItem; both handlers go through
        // ShowChildWindow, which has its own.
        connect(a, &QAction::triggered, this, handler);
        items.insert(name, a);
        itemOrder << name;
    };
    using W = frmNETGW_DNM;

    QMenu *file = topMenu("Menu_File", "&File");
    AddItem(file, "Menu_Load", "&Load Setting", true, &W::Menu_Load_Click);
    AddItem(file, "Menu_Save", "&Save Setting", false, &W::Menu_Save_Click);
    AddItem(file, "Menu_SaveAs", "Save Setting &As...", false, &W::Menu_SaveAs_Click);
    AddItem(file, "Menu_ExportReport", "Export &Report...", false, &W::Menu_ExportReport_Click);
    AddSeparator(file, "lineCompareFiles");
    AddItem(file, "Menu_CompareFiles", "Co&mpare Files...", true, &W::Menu_CompareFiles_Click);
    AddSeparator(file, "lineExit");
    AddItem(file, "Menu_Exit", "&Exit", true, &W::Menu_Exit_Click);

    QMenu *online = topMenu("Menu_Online", "&Online");
    AddItem(online, "Menu_Connect", "&Connect", true, &W::Menu_Connect_Click);
    AddItem(online, "Menu_DisConnect", "D&isConnect", false, &W::Menu_DisConnect_Click);
    AddSeparator(online, "line5");
    AddItem(online, "Menu_ResetSystem", "&Reset System", false, &W::Menu_ResetSystem_Click);
    AddSeparator(online, "lineCompare");
    AddItem(online, "Menu_CompareFile", "Compare with &File...", false, &W::Menu_CompareFile_Click);
    AddItem(online, "Menu_WriteToGateway", "&Write to Gateway...", false,
            &W::Menu_WriteToGateway_Click);

    QMenu *view = topMenu("Menu_View", "&View");
    AddItem(view, "Menu_DeviceTable", "&DeviceTable", false, &W::Menu_DeviceTable_Click);
    AddItem(view, "Menu_AddressTable", "&AddressTable", false, &W::Menu_AddressTable_Click);
    AddItem(view, "Menu_StatusTable", "&StatusTable", false, &W::Menu_StatusTable_Click);
    AddSeparator(view, "lineTraffic");
    AddItem(view, "Menu_Traffic", "&Traffic...", true, &W::Menu_Traffic_Click);

    QMenu *insert = topMenu("Menu_Insert", "&Insert");
    AddItem(insert, "Menu_Device", "De&vice", false, &W::Menu_Device_Click);

    QMenu *setting = topMenu("Menu_Setting", "&Setting");
    AddItem(setting, "Menu_BusParam", "&Bus Parameters...", false, &W::Menu_BusParam_Click);
    AddItem(setting, "Menu_MSetting", "Master &Settings...", false, &W::Menu_MSetting_Click);
    AddItem(setting, "Menu_MStartAllDevice", "St&art All Devices", false,
            &W::Menu_MStartAllDevice_Click);
    AddItem(setting, "Menu_MStopAllDevice", "St&op All Devices", false,
            &W::Menu_MStopAllDevice_Click);
    AddSeparator(setting, "line1");
    AddItem(setting, "Menu_DeviceConf", "Device Config&uration...", false,
            &W::Menu_DeviceConf_Click);
    AddItem(setting, "Menu_DStartDevice", "Sta&rt Device", false, &W::Menu_DStartDevice_Click);
    AddItem(setting, "Menu_DStopDevice", "Sto&p Device", false, &W::Menu_DStopDevice_Click);
    AddSeparator(setting, "line3");
    AddItem(setting, "Menu_MemoryMapping", "&Memory Mapping...", false,
            &W::Menu_MemoryMapping_Click);
    AddItem(setting, "Menu_SetGetMemoryData", "Set/Get Memory &Data...", false,
            &W::Menu_SetGetMemoryData_Click);
    AddSeparator(setting, "lineCheck");
    AddItem(setting, "Menu_CheckConfig", "&Check Configuration...", false,
            &W::Menu_CheckConfig_Click);

    topCommand("Menu_EEPROM", "&EEPCopy", &W::Menu_EEPROM_Click);
    topCommand("Menu_About", "&About", &W::Menu_About_Click);

    // Context menus: not on the menu bar; the diagram pops them up.
    auto popup = [&](const QString &name, const QString &caption) {
        // Parented to this window but not added to the bar; the Show*ContextMenu methods pop them
        // up.
        auto *m = new QMenu(caption, this);
        m->setObjectName(name);
        m->menuAction()->setObjectName(name);
        items.insert(name, m->menuAction());
        itemOrder << name;
        contextMenus.insert(name, m);
        return m;
    };
    QMenu *master = popup("Menu_M_RightClick", "M_RightClick");
    AddItem(master, "Menu_RM_BusParam", "&Bus Parameters...", true, &W::Menu_RM_BusParam_Click);
    AddItem(master, "Menu_RM_Setting", "Master &Settings...", true, &W::Menu_RM_Setting_Click);
    AddItem(master, "Menu_RM_StartAllDevice", "Sta&rt All Devices", true,
            &W::Menu_RM_StartAllDevice_Click);
    AddItem(master, "Menu_RM_StopAllDevice", "St&op All Devices", true,
            &W::Menu_RM_StopAllDevice_Click);
    AddSeparator(master, "line4");
    AddItem(master, "Menu_RM_MMapping", "&Memory Mapping", true, &W::Menu_RM_MMapping_Click);
    AddItem(master, "Menu_RM_SetGetMemory", "Set/Get Momory &Data...", true,
            &W::Menu_RM_SetGetMemory_Click);

    QMenu *device = popup("Menu_S_RightClick", "S_RightClick");
    AddItem(device, "Menu_RS_Delete", "&Delete", true, &W::Menu_RS_Delete_Click);
    AddSeparator(device, "line2");
    AddItem(device, "Menu_RS_DeviceConf", "Device &Configuration...", true,
            &W::Menu_RS_DeviceConf_Click);
    AddItem(device, "Menu_RS_DStartDevice", "Sta&rt Device", true, &W::Menu_RS_DStartDevice_Click);
    AddItem(device, "Menu_RS_DStopDevice", "Sto&p Device", true, &W::Menu_RS_DStopDevice_Click);

    QMenu *frame = popup("Menu_RFrame", "Frame_RightClick");
    AddItem(frame, "Menu_IDevice", "&Insert Device", true, &W::Menu_IDevice_Click);
}

QAction *frmNETGW_DNM::MenuItem(const QString &name) const {
    return items.value(name);
}

QStringList frmNETGW_DNM::MenuItemNames() const {
    return itemOrder;
}

QMenu *frmNETGW_DNM::ContextMenu(const QString &name) const {
    return contextMenus.value(name);
}

void frmNETGW_DNM::SetItemsEnabled(std::initializer_list<const char *> names, bool on) {
    for (const char *name : names) {
        // An unknown name asserts in debug builds and is skipped otherwise.
        QAction *a = items.value(QLatin1String(name));
        Q_ASSERT(a);
        if (a) a->setEnabled(on);
    }
}

// ---------------------------------------------------------------- toolbar

void frmNETGW_DNM::CreateToolbar() {
    toolbar = addToolBar("Toolbar1");
    toolbar->setObjectName("Toolbar1");
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    toolbar->setIconSize(QSize(24, 24));
    toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);

    struct Button {
        const char *key, *text, *image;
    };
    static constexpr Button table[] = {{"Tbrconnect", "Connect", "ImgEnbConnect"},
                                       {"Tbrsave", "Save", "ImgEnbSave"},
                                       {"Tbrload", "Load", "ImgEnbLoad"},
                                       {"Tbrabout", "About", "ImgAbout"}};
    // Wide enough for the longer caption the connect button takes.
    const int buttonWidth =
        toolbar->fontMetrics().horizontalAdvance("Disconnect") + TwipsToPixelsX(120);
    for (const Button &b : table) {
        const QString key = b.key;
        QAction *a = toolbar->addAction(b.text);
        a->setObjectName(key);
        a->setToolTip(b.text);
        a->setProperty("Description", QString(b.text));
        buttons.insert(key, a);
        SetToolbarImage(key, b.image);
        // The key is captured by value; the handler dispatches on it rather than on the action.
        connect(a, &QAction::triggered, this, [this, key] { Toolbar1_ButtonClick(key); });
        if (QWidget *w = toolbar->widgetForAction(a)) {
            w->setObjectName(key);
            w->setMinimumWidth(buttonWidth);
        }
    }
}

QAction *frmNETGW_DNM::ToolbarButton(const QString &key) const {
    return buttons.value(key);
}

QString frmNETGW_DNM::ToolbarImageKey(const QString &key) const {
    QAction *a = buttons.value(key);
    // The stored image key doubles as the button's state, which Toolbar1_ButtonClick reads.
    return a ? a->property("ImageKey").toString() : QString();
}

QString frmNETGW_DNM::ToolbarDescription(const QString &key) const {
    QAction *a = buttons.value(key);
    return a ? a->property("Description").toString() : QString();
}

void frmNETGW_DNM::SetToolbarImage(const QString &key, const QString &imageKey) {
    QAction *a = buttons.value(key);
    if (!a) return;
    // The disabled state shows the greyed picture of ImageList2.
    a->setIcon(ToolbarButtonIcon(images1.Image(imageKey),
                                 images2.Image(QString(imageKey).replace("ImgEnb", "ImgDsb"))));
    a->setProperty("ImageKey", imageKey);
}

void frmNETGW_DNM::SetConnectButtonConnected(bool connected) {
    // Relies on CreateToolbar having made this button; a missing one would be a null action here.
    QAction *a = buttons.value("Tbrconnect");
    const QString text = connected ? "Disconnect" : "Connect";
    SetToolbarImage("Tbrconnect", connected ? "ImgEnbDisconnect" : "ImgEnbConnect");
    a->setToolTip(text);
    a->setProperty("Description", text);
    // The caption follows too: a button reading "Connect" must not disconnect.
    a->setText(text);
}

void frmNETGW_DNM::Toolbar1_ButtonClick(const QString &key) {
    if (commandActive) return;
    // Dispatch follows the picture, so the picture must always be switched together with the state
    // it stands for.
    const QString image = ToolbarImageKey(key);
    if (key == "Tbrconnect") {
        if (image == "ImgEnbConnect")
            Menu_Connect_Click();
        else
            Menu_DisConnect_Click();
    } else if (key == "Tbrsave") {
        // Always Save As: the toolbar never overwrites the default file.
        if (image == "ImgEnbSave") Menu_SaveAs_Click();
    } else if (key == "Tbrload") {
        if (image == "ImgEnbLoad") Menu_Load_Click();
    } else if (key == "Tbrabout") {
        Menu_About_Click();
    }
}

// ---------------------------------------------------------------- status bar

void frmNETGW_DNM::ShowStatusMessage(const QString &text, int ms) {
    // The wide panel, where the progress bar stands while it runs.
    SetPanelText(2, text);
    status->Panel(2)->setToolTip(text);
    // Clears only if the panel still shows this text; a newer message written meanwhile stays.
    QTimer::singleShot(ms, this, [this, text] {
        if (status->PanelText(2) != text) return;
        SetPanelText(2, QString());
        status->Panel(2)->setToolTip(QString());
    });
}

void frmNETGW_DNM::RefreshBusLoad() {
    // With neither mode active the bus-load panel is emptied.
    if (!Diagram.OnlineMode && !Diagram.OfflineMode) {
        status->SetBusLoad(QString(), QString());
        return;
    }
    // The worst case, which the check judges the bus by.
    const BusBudget b = EstimateBusBudget(Project);
    if (!b.Known) {
        status->SetBusLoad(QStringLiteral("Bus load ?"),
                           QStringLiteral("No bus load estimate: the baud rate is not one of "
                                          "125, 250 and 500 kbit/s."));
        return;
    }
    const QString tip =
        BudgetSummaryText(b) +
        QStringLiteral(".\nThe panel shows the worst case. An estimate from the connections' "
                       "sizes and packet rates at the baud rate, never a measurement.");
    // Shows the worst-case percentage, with the summary and the estimate's limits in the tooltip.
    status->SetBusLoad(QStringLiteral("Bus load %1 %").arg(LoadPercentText(b.WorstPercent)), tip);
}

void frmNETGW_DNM::SetPanelText(int panel, const QString &text) {
    status->SetPanelText(panel, text);
}

QString frmNETGW_DNM::PanelText(int panel) const {
    return status->PanelText(panel);
}

QProgressBar *frmNETGW_DNM::ProgressBar1() const {
    return status->ProgressBar1();
}

// ---------------------------------------------------------------- child windows

void frmNETGW_DNM::RegisterChildWindow(const QString &name, ChildWindowFactory factory) {
    children->Register(name, std::move(factory));
}

void frmNETGW_DNM::ShowChildWindow(const QString &name) {
    if (commandActive) return;
    // Opened with the main window disabled while it shows.
    children->Show(name, true);
}

void frmNETGW_DNM::CloseChildWindows() {
    // Only the closable subset; closeEvent closes every registered window after the disconnect.
    for (const QString &name : ClosableChildWindowNames())
        children->Close(name);
}

QWidget *frmNETGW_DNM::ChildWindow(const QString &name) const {
    return children->Window(name);
}

// ---------------------------------------------------------------- command enabling

void frmNETGW_DNM::EnableMasterCommands() {
    SetItemsEnabled({"Menu_BusParam", "Menu_MSetting"}, true);
    // Start/stop-all and memory mapping need at least one device node besides the master.
    SetItemsEnabled({"Menu_MStartAllDevice", "Menu_MStopAllDevice", "Menu_RM_StartAllDevice",
                     "Menu_RM_StopAllDevice", "Menu_MemoryMapping", "Menu_RM_MMapping"},
                    Diagram.NodeCount > 0);
    SetItemsEnabled({"Menu_SetGetMemoryData"}, true);
    // Selecting the master withdraws Insert Device, which EnableInsertCommand offers again.
    SetItemsEnabled({"Menu_Device"}, false);
}

void frmNETGW_DNM::DisableMasterCommands() {
    SetItemsEnabled({"Menu_BusParam", "Menu_MSetting", "Menu_MStartAllDevice",
                     "Menu_MStopAllDevice", "Menu_MemoryMapping", "Menu_SetGetMemoryData"},
                    false);
}

void frmNETGW_DNM::EnableDeviceCommands() {
    // Selecting a device withdraws Insert Device as well.
    SetItemsEnabled({"Menu_Device"}, false);
    SetItemsEnabled({"Menu_DeviceConf", "Menu_DStartDevice", "Menu_DStopDevice"}, true);
}

void frmNETGW_DNM::DisableDeviceCommands() {
    SetItemsEnabled({"Menu_DeviceConf", "Menu_DStartDevice", "Menu_DStopDevice"}, false);
}

void frmNETGW_DNM::EnableInsertCommand() {
    SetItemsEnabled({"Menu_Device"}, true);
}

void frmNETGW_DNM::EnableMasterCommandsOffline() {
    // The offline set is smaller: no start/stop and no memory data.
    SetItemsEnabled({"Menu_BusParam", "Menu_MSetting", "Menu_MemoryMapping"}, true);
}

void frmNETGW_DNM::DisableMasterCommandsOffline() {
    SetItemsEnabled({"Menu_BusParam", "Menu_MSetting", "Menu_MemoryMapping"}, false);
}

void frmNETGW_DNM::EnableDeviceCommandsOffline() {
    SetItemsEnabled({"Menu_DeviceConf"}, true);
}

void frmNETGW_DNM::DisableDeviceCommandsOffline() {
    SetItemsEnabled({"Menu_DeviceConf"}, false);
}

// ---------------------------------------------------------------- diagram requests

void frmNETGW_DNM::ShowMasterContextMenu() {
    if (commandActive) return;
    // Shown at the mouse position, and not at all while a command waits on the gateway.
    contextMenus["Menu_M_RightClick"]->popup(QCursor::pos());
}

void frmNETGW_DNM::ShowDeviceContextMenu() {
    if (commandActive) return;
    contextMenus["Menu_S_RightClick"]->popup(QCursor::pos());
}

void frmNETGW_DNM::ShowFrameContextMenu() {
    if (commandActive) return;
    contextMenus["Menu_RFrame"]->popup(QCursor::pos());
}

void frmNETGW_DNM::OpenBusParameters() {
    ShowChildWindow("frmBusParameters");
}

void frmNETGW_DNM::OpenDeviceConfiguration() {
    ShowChildWindow("frmDeviceConf");
}

void frmNETGW_DNM::ShowScrollBar(int maximum) {
    vscroll->setMaximum(maximum);
    // Placement runs before showing, so the bar appears between the toolbar and the status bar.
    PlaceVScroll1();
    vscroll->show();
    vscroll->raise();
}

void frmNETGW_DNM::ShowLastRows() {
    // Nothing to scroll while every row fits.
    if (Diagram.NodeCount <= ScrollFreeRows) return;
    const int maximum = 100 * Diagram.NodeCount;
    ShowScrollBar(maximum);
    // Example: 10 nodes with ScrollFreeRows of 6 give maximum 1000 and value 400, bringing the
    // last rows into view.
    vscroll->setValue(maximum - 100 * ScrollFreeRows);
}

void frmNETGW_DNM::SetScrollValue(int value) {
    vscroll->setValue(value);
}

void frmNETGW_DNM::HideScrollBar() {
    vscroll->hide();
}

void frmNETGW_DNM::VScroll1_Change(int value) {
    // The diagram moves its rows by the scroll value.
    diagram->ScrollTo(value);
}

// ---------------------------------------------------------------- menu handlers

// Menu_Load_Click, Menu_Save_Click and Menu_SaveAs_Click: frmNETGW_DNM_File.cpp.

void frmNETGW_DNM::Menu_Exit_Click() {
    close();
}

void frmNETGW_DNM::Menu_Connect_Click() {
    // Every connection starts from a reset model.
    Menu_DisConnect_Click();
    ShowChildWindow("frmConnect");
}

void frmNETGW_DNM::Menu_DisConnect_Click() {
    SetConnectButtonConnected(false);
    // The keys exist from CreateToolbar; operator[] would otherwise insert a null entry.
    buttons["Tbrsave"]->setEnabled(false);
    buttons["Tbrload"]->setEnabled(true);
    SetPanelText(1, QString());
    SetItemsEnabled({"Menu_Load", "Menu_Connect"}, true);
    SetItemsEnabled({"Menu_Save", "Menu_SaveAs", "Menu_DisConnect", "Menu_ResetSystem",
                     "Menu_CompareFile", "Menu_WriteToGateway", "Menu_AddressTable",
                     "Menu_DeviceTable", "Menu_StatusTable", "Menu_CheckConfig",
                     "Menu_ExportReport"},
                    false);
    // A free slot selected while online must not leave Insert Device
    // offered with no gateway to insert into.
    SetItemsEnabled({"Menu_Device"}, false);
    // Rows back to their home positions before they are destroyed.
    vscroll->setValue(0);
    vscroll->hide();
    StopPoller();
    DisableMasterCommands();
    DisableDeviceCommands();
    // Child windows close while the diagram still holds the data they show; the diagram and model
    // are cleared afterwards.
    CloseChildWindows();
    diagram->ClearDiagram();
    ResetAll();
    // The next session starts with no offline file.
    offlineFile.clear();
    SetModeTitle(ProgramMode::Communication);
    // Lets RefreshBusLoad and other listeners see the reset state.
    emit ConfigurationChanged();
    // The gateway and version sockets are closed by their owners.
    emit Disconnected();
}

void frmNETGW_DNM::Menu_DeviceTable_Click() {
    ShowChildWindow("frmDeviceTable");
}

void frmNETGW_DNM::Menu_AddressTable_Click() {
    ShowChildWindow("frmAddressTable");
}

void frmNETGW_DNM::Menu_Traffic_Click() {
    // A window of its own, not a child: it stays usable while a dialog keeps
    // this window disabled, and a disconnect does not close it.
    if (!traffic) traffic = new frmTraffic;
    traffic->show();
    traffic->raise();
    traffic->activateWindow();
}

void frmNETGW_DNM::Menu_StatusTable_Click() {
    ShowChildWindow("frmStatusTable");
}

void frmNETGW_DNM::Menu_Device_Click() {
    Menu_IDevice_Click();
}

void frmNETGW_DNM::Menu_BusParam_Click() {
    ShowChildWindow("frmBusParameters");
}

void frmNETGW_DNM::Menu_MSetting_Click() {
    ShowChildWindow("frmMasterSetting");
}

void frmNETGW_DNM::Menu_DeviceConf_Click() {
    if (commandActive) return;
    // The dialog opens on the device whose row is selected. ActiveNode alone
    // may name another row, or none: a right click on the free slot leaves
    // it there while a left click selects a device.
    if (SelectedDeviceMac() >= 0) Diagram.ActiveNode = Diagram.SelectedNode;
    // A false return means no window opened, and the user is told why.
    if (children->Show("frmDeviceConf", true)) return;
    UserPrompt().MsgBox("No device is selected. Click a device in the diagram first.", "Command",
                        MsgIcon::Information);
}

void frmNETGW_DNM::Menu_CheckConfig_Click() {
    ShowChildWindow("frmCheckConfig");
}

void frmNETGW_DNM::Menu_MemoryMapping_Click() {
    ShowChildWindow("frmInternalMem");
}

void frmNETGW_DNM::Menu_SetGetMemoryData_Click() {
    ShowChildWindow("frmSetAndGetMBVal");
}

void frmNETGW_DNM::Menu_EEPROM_Click() {
    ShowChildWindow("frmImpExpEEP");
}

void frmNETGW_DNM::Menu_About_Click() {
    ShowChildWindow("frmAbout");
}

void frmNETGW_DNM::Menu_RM_BusParam_Click() {
    Menu_BusParam_Click();
}

void frmNETGW_DNM::Menu_RM_Setting_Click() {
    Menu_MSetting_Click();
}

void frmNETGW_DNM::Menu_RM_StartAllDevice_Click() {
    Menu_MStartAllDevice_Click();
}

void frmNETGW_DNM::Menu_RM_StopAllDevice_Click() {
    Menu_MStopAllDevice_Click();
}

void frmNETGW_DNM::Menu_RM_MMapping_Click() {
    Menu_MemoryMapping_Click();
}

void frmNETGW_DNM::Menu_RM_SetGetMemory_Click() {
    Menu_SetGetMemoryData_Click();
}

void frmNETGW_DNM::Menu_RS_DeviceConf_Click() {
    Menu_DeviceConf_Click();
}

void frmNETGW_DNM::Menu_RS_DStartDevice_Click() {
    Menu_DStartDevice_Click();
}

void frmNETGW_DNM::Menu_RS_DStopDevice_Click() {
    Menu_DStopDevice_Click();
}

void frmNETGW_DNM::Menu_IDevice_Click() {
    // Refuses before opening the dialog when the diagram is full.
    if (Diagram.NodeCount < MaxDeviceNodes) {
        ShowChildWindow("frmInsertDevice");
        return;
    }
    UserPrompt().MsgBox("The maximum number of device is reached.", "Command",
                        MsgIcon::Information);
}

void frmNETGW_DNM::Command1_Click() {
    // The one window opened without disabling the main window.
    children->Show("frmSetAndGetMBVal", false);
}

// ---------------------------------------------------------------- window events

void frmNETGW_DNM::ApplyMinimumSize() {
    // The window snaps back to 4000 x 2000 twips when dragged smaller;
    // minimising leaves the size alone.
    setMinimumSize(TwipsToPixelsX(MinWidthTwips), TwipsToPixelsY(MinHeightTwips));
}

void frmNETGW_DNM::PlaceVScroll1() {
    const int top = toolbar->geometry().bottom() + 1;
    const int bottom = status->geometry().top();
    // Width from the style; the bar stands 480 twips in from the right edge.
    const int w = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, vscroll);
    // The height is clamped at zero when the status bar sits above the toolbar's bottom.
    vscroll->setGeometry(width() - TwipsToPixelsX(480), top, w, std::max(0, bottom - top));
    vscroll->raise();
}

void frmNETGW_DNM::resizeEvent(QResizeEvent *event) {
    QMainWindow::resizeEvent(event);
    // Skipped while minimised, when the geometry is not the one to place against.
    if (isMinimized()) return;
    PlaceVScroll1();
}

bool frmNETGW_DNM::eventFilter(QObject *watched, QEvent *event) {
    // The toolbar and status bar settle after the window's own resize.
    if ((watched == toolbar || watched == status) &&
        (event->type() == QEvent::Move || event->type() == QEvent::Resize) && !isMinimized())
        PlaceVScroll1();
    return QMainWindow::eventFilter(watched, event);
}

namespace {
// Shown by closeEvent when a device download is running.
const QString DownloadKeepsProgramText = QStringLiteral(
    "The device configuration is being downloaded, and every device on the bus stays "
    "stopped until the download has ended. The program cannot close before then: close it "
    "again once the download has ended.");
} // namespace

void frmNETGW_DNM::closeEvent(QCloseEvent *event) {
    // A command waiting on the gateway still has the window in use: close
    // once it has ended.
    if (commandActive) {
        // Whatever ends the command is expected to check closeWhenIdle and close the window.
        closeWhenIdle = true;
        event->ignore();
        return;
    }
    // A device download stopped halfway leaves every device on the bus
    // stopped: the program stays until it has ended, and says so.
    if (auto *conf = qobject_cast<frmDeviceConf *>(children->Window("frmDeviceConf"));
        conf && conf->Applying()) {
        event->ignore();
        UserPrompt().Notice(DownloadKeepsProgramText, "GX-4120 Utility");
        return;
    }
    // A child window that refused keeps the program open.
    if (!CloseOtherWindows()) {
        event->ignore();
        return;
    }
    // The full reset runs before the remaining windows close, so sockets and poller end first.
    Menu_DisConnect_Click();
    // Whatever the disconnect left open ends with the program.
    for (const QString &name : ChildWindowNames())
        children->Close(name);
    // Closing only hides it; the destructor deletes it.
    if (traffic) traffic->close();
    event->accept();
}

bool frmNETGW_DNM::CloseOtherWindows() {
    bool allClosed = true;
    for (const QString &name : ChildWindowNames()) {
        // Guarded, since closing a window may delete it.
        QPointer<QWidget> w = children->Window(name);
        if (!w || !w->isVisible()) continue;
        // Each asks what it asks (a write not completed); the answers may
        // run events, and this window may be closed meanwhile.
        if (w->close() || !w) continue;
        allClosed = false;
        // One that stops its work first closes by itself; the program then
        // goes on closing.
        auto *pending = dynamic_cast<ClosesWhenStopped *>(w.data());
        // A window that has promised to close after stopping its work is waited for: once it is
        // destroyed, this window's close is queued.
        if (pending && pending->ClosePending())
            connect(w, &QObject::destroyed, this, [this] {
                QTimer::singleShot(0, this, [this] {
                    // Queued so the deletion finishes first; the visibility check skips a window
                    // already closed.
                    if (isVisible()) close();
                });
            });
    }
    // One refusal is enough for closeEvent to ignore the close.
    return allClosed;
}
