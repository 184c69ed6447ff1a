// The main window's fixed parts: menus, titles, toolbar, status bar, scroll
// bar, Command1, the command-enabling operations and the size limits.

#include "ScaledFont.h"
#include "TestSupport.h"

#include "model/ProjectConfig.h"
#include "platform/widgets/Twips.h"
#include "ui/main/MainStatusBar.h"
#include "ui/main/NetworkDiagram.h"
#include "ui/main/frmNETGW_DNM.h"

#include <QAction>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSizeGrip>
#include <QTimer>
#include <QToolBar>
#include <QtTest>
#include <memory>

namespace {

// One expected menu entry as the window builds it: the action's object name, its caption with the
// & mnemonic marker, and whether it starts enabled. A null caption marks a separator, which
// startupItem checks with isSeparator instead of comparing text.
struct Item {
    const char *name;
    const char *caption; // nullptr for a separator
    bool enabled;
};

// Every item at start-up, in menu order.
const Item StartupItems[] = {
    {"Menu_File", "&File", true},
    {"Menu_Load", "&Load Setting", true},
    {"Menu_Save", "&Save Setting", false},
    {"Menu_SaveAs", "Save Setting &As...", false},
    {"Menu_ExportReport", "Export &Report...", false},
    {"lineCompareFiles", nullptr, true},
    {"Menu_CompareFiles", "Co&mpare Files...", true},
    {"lineExit", nullptr, true},
    {"Menu_Exit", "&Exit", true},
    {"Menu_Online", "&Online", true},
    {"Menu_Connect", "&Connect", true},
    {"Menu_DisConnect", "D&isConnect", false},
    {"line5", nullptr, true},
    {"Menu_ResetSystem", "&Reset System", false},
    {"lineCompare", nullptr, true},
    {"Menu_CompareFile", "Compare with &File...", false},
    {"Menu_WriteToGateway", "&Write to Gateway...", false},
    {"Menu_View", "&View", true},
    {"Menu_DeviceTable", "&DeviceTable", false},
    {"Menu_AddressTable", "&AddressTable", false},
    {"Menu_StatusTable", "&StatusTable", false},
    {"lineTraffic", nullptr, true},
    {"Menu_Traffic", "&Traffic...", true},
    {"Menu_Insert", "&Insert", true},
    {"Menu_Device", "De&vice", false},
    {"Menu_Setting", "&Setting", true},
    {"Menu_BusParam", "&Bus Parameters...", false},
    {"Menu_MSetting", "Master &Settings...", false},
    {"Menu_MStartAllDevice", "St&art All Devices", false},
    {"Menu_MStopAllDevice", "St&op All Devices", false},
    {"line1", nullptr, true},
    {"Menu_DeviceConf", "Device Config&uration...", false},
    {"Menu_DStartDevice", "Sta&rt Device", false},
    {"Menu_DStopDevice", "Sto&p Device", false},
    {"line3", nullptr, true},
    {"Menu_MemoryMapping", "&Memory Mapping...", false},
    {"Menu_SetGetMemoryData", "Set/Get Memory &Data...", false},
    {"lineCheck", nullptr, true},
    {"Menu_CheckConfig", "&Check Configuration...", false},
    {"Menu_EEPROM", "&EEPCopy", true},
    {"Menu_About", "&About", true},
    {"Menu_M_RightClick", "M_RightClick", true},
    {"Menu_RM_BusParam", "&Bus Parameters...", true},
    {"Menu_RM_Setting", "Master &Settings...", true},
    {"Menu_RM_StartAllDevice", "Sta&rt All Devices", true},
    {"Menu_RM_StopAllDevice", "St&op All Devices", true},
    {"line4", nullptr, true},
    {"Menu_RM_MMapping", "&Memory Mapping", true},
    {"Menu_RM_SetGetMemory", "Set/Get Momory &Data...", true},
    {"Menu_S_RightClick", "S_RightClick", true},
    {"Menu_RS_Delete", "&Delete", true},
    {"line2", nullptr, true},
    {"Menu_RS_DeviceConf", "Device &Configuration...", true},
    {"Menu_RS_DStartDevice", "Sta&rt Device", true},
    {"Menu_RS_DStopDevice", "Sto&p Device", true},
    {"Menu_RFrame", "Frame_RightClick", true},
    {"Menu_IDevice", "&Insert Device", true},
};

// Collects the object names of a menu's actions in their menu order. Separators are actions too,
// so their names appear in the list and their positions are checked along with the commands.
QStringList Names(QMenu *menu) {
    QStringList names;
    for (QAction *a : menu->actions())
        names << a->objectName();
    return names;
}

} // namespace

using OpFn = void (frmNETGW_DNM::*)();
// Registers the pointer-to-member type with the meta-type system so that QTest data columns can
// hold a window operation and QFETCH can read it back. contextMenusPopUp and commandEnabling both
// depend on this.
Q_DECLARE_METATYPE(OpFn)

class TestMainWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<PromptScope> prompts;
    // Rebuilt by init before every test function and every data row, so each case starts from a
    // freshly constructed window and its start-up menu state.
    std::unique_ptr<frmNETGW_DNM> w;

private slots:
    // Runs once before any test. It fixes the DPI used by the Twips helpers at 96, so every
    // TwipsToPixelsX/Y result the tests compare against is the same on any machine. With 1440
    // twips to the inch, that is 15 twips a pixel, so 21000 twips is 1400 px.
    void initTestCase() { SetTwipsDpiOverride(96); }
    // The prompt scope is created before the window, so it already exists while the constructor
    // runs.
    void init() {
        prompts = std::make_unique<PromptScope>();
        w = std::make_unique<frmNETGW_DNM>();
    }
    // Teardown is the reverse of init: the window is destroyed while the prompt scope still
    // exists, and only then is the scope released.
    void cleanup() {
        w.reset();
        prompts.reset();
    }

    // Adds one row per StartupItems entry, named by its object name. A null caption becomes an
    // empty string, and startupItem reads an empty caption as "expect a separator".
    void startupItem_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("enabled");
        for (const Item &i : StartupItems)
            QTest::newRow(i.name) << i.name << (i.caption ? i.caption : "") << i.enabled;
    }
    void startupItem() {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(bool, enabled);
        // The table includes the context-menu items, so MenuItem must also find actions that are
        // not on the menu bar, not only the bar's own entries.
        QAction *a = w->MenuItem(name);
        QVERIFY(a);
        QCOMPARE(a->objectName(), name);
        if (caption.isEmpty())
            QVERIFY(a->isSeparator());
        else
            QCOMPARE(a->text(), caption);
        QCOMPARE(a->isEnabled(), enabled);
    }

    // Compares the whole ordered list rather than a set. An added item, a missing item or a
    // reordering makes this fail, so StartupItems and the window's item list must change together.
    void everyItemIsKnown() {
        QStringList expected;
        for (const Item &i : StartupItems)
            expected << i.name;
        QCOMPARE(w->MenuItemNames(), expected);
    }

    // Checks the menu bar's top-level order first, then each submenu's contents. The last two
    // top-level entries are plain commands that have no submenu.
    void menuStructure() {
        // The menu bar: five menus and two commands without submenu.
        QStringList bar;
        for (QAction *a : w->menuBar()->actions())
            bar << a->objectName();
        QCOMPARE(bar, QStringList({"Menu_File", "Menu_Online", "Menu_View", "Menu_Insert",
                                   "Menu_Setting", "Menu_EEPROM", "Menu_About"}));
        QVERIFY(!w->MenuItem("Menu_EEPROM")->menu());
        QVERIFY(!w->MenuItem("Menu_About")->menu());

        // Looks up a top-level item by name and returns its submenu.
        auto submenu = [&](const char *name) { return w->MenuItem(name)->menu(); };
        QCOMPARE(Names(submenu("Menu_File")),
                 QStringList({"Menu_Load", "Menu_Save", "Menu_SaveAs", "Menu_ExportReport",
                              "lineCompareFiles", "Menu_CompareFiles", "lineExit", "Menu_Exit"}));
        QCOMPARE(Names(submenu("Menu_Online")),
                 QStringList({"Menu_Connect", "Menu_DisConnect", "line5", "Menu_ResetSystem",
                              "lineCompare", "Menu_CompareFile", "Menu_WriteToGateway"}));
        QCOMPARE(Names(submenu("Menu_View")),
                 QStringList({"Menu_DeviceTable", "Menu_AddressTable", "Menu_StatusTable",
                              "lineTraffic", "Menu_Traffic"}));
        QCOMPARE(Names(submenu("Menu_Insert")), QStringList({"Menu_Device"}));
        QCOMPARE(
            Names(submenu("Menu_Setting")),
            QStringList({"Menu_BusParam", "Menu_MSetting", "Menu_MStartAllDevice",
                         "Menu_MStopAllDevice", "line1", "Menu_DeviceConf", "Menu_DStartDevice",
                         "Menu_DStopDevice", "line3", "Menu_MemoryMapping", "Menu_SetGetMemoryData",
                         "lineCheck", "Menu_CheckConfig"}));

        // Context menus exist apart from the menu bar.
        QCOMPARE(Names(w->ContextMenu("Menu_M_RightClick")),
                 QStringList({"Menu_RM_BusParam", "Menu_RM_Setting", "Menu_RM_StartAllDevice",
                              "Menu_RM_StopAllDevice", "line4", "Menu_RM_MMapping",
                              "Menu_RM_SetGetMemory"}));
        QCOMPARE(Names(w->ContextMenu("Menu_S_RightClick")),
                 QStringList({"Menu_RS_Delete", "line2", "Menu_RS_DeviceConf",
                              "Menu_RS_DStartDevice", "Menu_RS_DStopDevice"}));
        QCOMPARE(Names(w->ContextMenu("Menu_RFrame")), QStringList({"Menu_IDevice"}));
        // A context menu's menuAction is the action that stands for the whole popup. It must not
        // appear on the bar, or the popup would also show up as a bar menu.
        for (const char *popup : {"Menu_M_RightClick", "Menu_S_RightClick", "Menu_RFrame"})
            QVERIFY(!w->menuBar()->actions().contains(w->ContextMenu(popup)->menuAction()));
    }

    // Each row pairs a popup's name with the member function that should open it. The three rows
    // cover the master, device and frame popups.
    void contextMenusPopUp_data() {
        QTest::addColumn<QString>("popup");
        QTest::addColumn<OpFn>("show");
        QTest::newRow("master") << "Menu_M_RightClick"
                                << OpFn(&frmNETGW_DNM::ShowMasterContextMenu);
        QTest::newRow("device") << "Menu_S_RightClick"
                                << OpFn(&frmNETGW_DNM::ShowDeviceContextMenu);
        QTest::newRow("frame") << "Menu_RFrame" << OpFn(&frmNETGW_DNM::ShowFrameContextMenu);
    }
    void contextMenusPopUp() {
        QFETCH(QString, popup);
        QFETCH(OpFn, show);
        // The window is shown before the popup is requested, and the popup is checked as hidden
        // before the call. That way, visibility afterwards can only come from the show member.
        w->show();
        QMenu *m = w->ContextMenu(popup);
        QVERIFY(!m->isVisible());
        (w.get()->*show)();
        QVERIFY(m->isVisible());
        // Closes the popup before cleanup destroys the window.
        m->close();
    }

    // The mode travels as an int because the column is typed int. titles casts it back with
    // ProgramMode(mode).
    void titles_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("title");
        QTest::newRow("communication")
            << int(ProgramMode::Communication) << "GX-4120 Utility (Communication Mode)";
        QTest::newRow("offline") << int(ProgramMode::Offline) << "GX-4120 Utility (Offline Mode)";
        QTest::newRow("online") << int(ProgramMode::Online)
                                << "GX-4120 Utility (Online Mode (Ethernet))";
    }
    void titles() {
        QFETCH(int, mode);
        QFETCH(QString, title);
        // Each row first confirms the start-up title is the communication-mode one. Because init
        // rebuilds the window, the communication row also checks that setting the same mode again
        // leaves the title unchanged.
        QCOMPARE(w->windowTitle(), "GX-4120 Utility (Communication Mode)");
        w->SetModeTitle(ProgramMode(mode));
        QCOMPARE(w->windowTitle(), title);
    }

    // Checks the start-up state: the static instance points at the window just built, the diagram
    // is the central widget, both timers are stopped, and the progress bar and scroll bar start
    // hidden.
    void startupState() {
        QCOMPARE(frmNETGW_DNM::Instance(), w.get());
        QCOMPARE(w->objectName(), "frmNETGW_DNM");
        QCOMPARE(w->Diagram1()->objectName(), "Frame1");
        QCOMPARE(w->centralWidget(), w->Diagram1());
        QCOMPARE(w->Timer1()->objectName(), "Timer1");
        QCOMPARE(w->Timer2()->objectName(), "Timer2");
        QVERIFY(!w->Timer1()->isActive());
        QVERIFY(!w->Timer2()->isActive());
        QVERIFY(!w->ProgressBar1()->isVisible());
        QCOMPARE(w->ProgressBar1()->objectName(), "ProgressBar1");

        QScrollBar *v = w->VScroll1();
        QCOMPARE(v->objectName(), "VScroll1");
        QCOMPARE(v->minimum(), 0);
        // A range of 0 to 6400 in steps of 100 gives 64 steps. scrollingMovesTheRows shows that
        // one step moves the diagram by one row.
        QCOMPARE(v->maximum(), 6400);
        QCOMPARE(v->singleStep(), 100);
        QCOMPARE(v->pageStep(), 100);
        QVERIFY(v->isHidden());
    }

    // The old window is destroyed first, then the global Diagram and Project values are dirtied,
    // and only then is a new window built. The new constructor must bring all three values back to
    // zero. Setting them after construction would test nothing.
    void startupResetsModel() {
        w.reset();
        Diagram.NodeCount = 5;
        Diagram.OnlineMode = true;
        Project.MasterMacId = 9;
        w = std::make_unique<frmNETGW_DNM>();
        QCOMPARE(Diagram.NodeCount, 0);
        QVERIFY(!Diagram.OnlineMode);
        QCOMPARE(Project.MasterMacId, 0);
    }

    // A one-pixel tolerance covers integer halving when the screen and window sizes differ by an
    // odd number.
    void centredOnScreen() {
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        const QPoint centre = w->geometry().center();
        QVERIFY(qAbs(centre.x() - screen.center().x()) <= 1);
        QVERIFY(qAbs(centre.y() - screen.center().y()) <= 1);
        QVERIFY(screen.contains(w->geometry()));
    }

    // Rows give the toolbar key, the expected caption (which also serves as tooltip and
    // description), the image key, and the start-up enabled state. Save starts disabled, just as
    // Menu_Save does in StartupItems.
    void toolbarButtons_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("image");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("connect") << "Tbrconnect"
                                 << "Connect"
                                 << "ImgEnbConnect" << true;
        QTest::newRow("save") << "Tbrsave"
                              << "Save"
                              << "ImgEnbSave" << false;
        QTest::newRow("load") << "Tbrload"
                              << "Load"
                              << "ImgEnbLoad" << true;
        QTest::newRow("about") << "Tbrabout"
                               << "About"
                               << "ImgAbout" << true;
    }
    void toolbarButtons() {
        QFETCH(QString, key);
        QFETCH(QString, text);
        QFETCH(QString, image);
        QFETCH(bool, enabled);
        QCOMPARE(w->Toolbar1()->objectName(), "Toolbar1");
        QAction *a = w->ToolbarButton(key);
        QVERIFY(a);
        QVERIFY(w->Toolbar1()->actions().contains(a));
        QCOMPARE(a->text(), text);
        QCOMPARE(a->toolTip(), text);
        QCOMPARE(w->ToolbarDescription(key), text);
        QCOMPARE(w->ToolbarImageKey(key), image);
        QCOMPARE(a->isEnabled(), enabled);
        // Every button must end up with a real icon built from its image key.
        QVERIFY(!a->icon().isNull());
    }

    // ImageList1 holds the enabled pictures and ImageList2 the greyed ones. ImageList2 has no
    // About entry.
    void imageLists() {
        QCOMPARE(w->ImageList1().Keys(), QStringList({"ImgEnbConnect", "ImgEnbDisconnect",
                                                      "ImgEnbSave", "ImgEnbLoad", "ImgAbout"}));
        QCOMPARE(w->ImageList2().Keys(),
                 QStringList({"ImgDsbConnect", "ImgDsbDisconnect", "ImgDsbSave", "ImgDsbLoad"}));
        // A disabled button shows the greyed picture of ImageList2, an
        // enabled one the picture of ImageList1.
        const QIcon icon = w->ToolbarButton("Tbrsave")->icon();
        const QSize s(24, 24);
        // The icon's Disabled mode must render exactly the ImageList2 picture, and its Normal mode
        // exactly the ImageList1 picture, pixel for pixel at 24 x 24.
        QCOMPARE(icon.pixmap(s, QIcon::Disabled).toImage(),
                 w->ImageList2().Image("ImgDsbSave").pixmap(s).toImage());
        QCOMPARE(icon.pixmap(s, QIcon::Normal).toImage(),
                 w->ImageList1().Image("ImgEnbSave").pixmap(s).toImage());
        // The greyed picture has no colour left.
        const QImage grey = w->ImageList2().Image("ImgDsbConnect").pixmap(s).toImage();
        // Every pixel must have equal red, green and blue values. A single tinted pixel fails the
        // check.
        for (int y = 0; y < grey.height(); ++y)
            for (int x = 0; x < grey.width(); ++x) {
                const QRgb px = grey.pixel(x, y);
                QVERIFY(qRed(px) == qGreen(px) && qGreen(px) == qBlue(px));
            }
    }

    // First switches the button to its Disconnect face, then checks that the image key, tooltip
    // and description all changed together.
    void connectButtonToggles() {
        w->SetConnectButtonConnected(true);
        QAction *a = w->ToolbarButton("Tbrconnect");
        QCOMPARE(w->ToolbarImageKey("Tbrconnect"), "ImgEnbDisconnect");
        QCOMPARE(a->toolTip(), "Disconnect");
        QCOMPARE(w->ToolbarDescription("Tbrconnect"), "Disconnect");
        // Puts text into panel 1 so that clearing it on disconnect can be observed afterwards.
        w->SetPanelText(1, "Status: Idle");

        // Clicked while it offers Disconnect: the window disconnects.
        a->trigger();
        QCOMPARE(w->ToolbarImageKey("Tbrconnect"), "ImgEnbConnect");
        QCOMPARE(a->toolTip(), "Connect");
        QCOMPARE(w->ToolbarDescription("Tbrconnect"), "Connect");
        QCOMPARE(w->PanelText(1), QString());
    }

    // Panels are numbered from 1. Panel 2 stretches and is only held to its 8819-twip minimum; the
    // others must match their fixed twip widths exactly.
    void statusPanels() {
        w->show();
        // Wide enough for every panel at its own width, panel 2 at least
        // at its minimum.
        w->resize(TwipsToPixelsX(21000), w->height());
        MainStatusBar *bar = w->StatusBar1();
        QCOMPARE(bar->objectName(), "StatusBar1");
        // The status bar sits flush with the bottom edge of the window.
        QVERIFY(bar->geometry().bottom() == w->rect().bottom());
        const int widths[] = {2646, 9189, 1058, 2646, 2117, 2117};
        for (int i = 1; i <= 6; ++i) {
            if (i == 2)
                QVERIFY(bar->Panel(i)->width() >= TwipsToPixelsX(8819));
            else
                QCOMPARE(bar->Panel(i)->width(), TwipsToPixelsX(widths[i - 1]));
            // A strictly greater x means each panel begins past the previous panel's last pixel,
            // so neighbouring panels never overlap.
            if (i > 1) QVERIFY(bar->Panel(i)->x() > bar->Panel(i - 1)->geometry().right());
            QCOMPARE(bar->Panel(i)->y(), bar->Panel(1)->y());
            QCOMPARE(bar->Panel(i)->height(), bar->Panel(1)->height());
        }

        w->SetPanelText(1, "Error: 1005");
        w->SetPanelText(3, "37%");
        // Indices 0 and 7 lie outside panels 1 to 6. Writing to them must change nothing, and
        // reading them gives an empty string.
        w->SetPanelText(0, "nowhere");
        w->SetPanelText(7, "nowhere");
        QCOMPARE(w->PanelText(1), "Error: 1005");
        QCOMPARE(w->PanelText(3), "37%");
        QCOMPARE(w->PanelText(0), QString());
        QCOMPARE(w->PanelText(7), QString());
        // Gateway texts are shown as text, never as markup.
        QCOMPARE(bar->Panel(1)->textFormat(), Qt::PlainText);
    }

    // Window widths: as it opens at 96 dpi, on a 1280 x 1024 screen, at 200 %
    // on 1920 x 1200 (960 logical pixels), the narrowest it must handle with
    // every panel but 2 whole, and narrower still.
    void statusBarFitsTheWindow_data() {
        // Each row gives a window width, whether panels 1, 3 and 4 keep their full twip widths,
        // and whether the bus load panel is shown.
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("othersWhole"); // panels 1, 3 and 4 at their widths
        QTest::addColumn<bool>("busLoadShown");
        QTest::newRow("as it opens") << 1320 << true << true;
        QTest::newRow("1280 x 1024 screen") << 1216 << true << true;
        QTest::newRow("200 % on 1920 x 1200") << 912 << true << true;
        QTest::newRow("900") << 900 << true << true;
        QTest::newRow("750: panel 2 nearly gone, bus load gone") << 750 << true << false;
        QTest::newRow("600: panel 4 gives way") << 600 << false << false;
        QTest::newRow("400: panels 3 and 1 too") << 400 << false << false;
    }
    void statusBarFitsTheWindow() {
        QFETCH(int, width);
        QFETCH(bool, othersWhole);
        QFETCH(bool, busLoadShown);
        w->show();
        // The widest bus load text there is.
        w->StatusBar1()->SetBusLoad("Bus load 888 %", "estimate");
        w->resize(width, w->height());
        QCOMPARE(w->width(), width);
        MainStatusBar *bar = w->StatusBar1();
        int end = bar->width();
        // Panels must end before the size grip when one is visible, and before the bar's right
        // edge otherwise.
        if (auto *grip = bar->findChild<QSizeGrip *>(); grip && grip->isVisible()) end = grip->x();

        // The time and the date: at their width, text and all, inside the bar.
        for (int i : {5, 6}) {
            QLabel *p = bar->Panel(i);
            QVERIFY(p->isVisible());
            QCOMPARE(p->width(), TwipsToPixelsX(2117));
            QVERIFY(p->width() >= p->sizeHint().width());
            QVERIFY(p->x() >= 0);
            QVERIFY(p->geometry().right() < end);
            QVERIFY(bar->rect().contains(p->geometry()));
        }

        // Shown panels in order, none over the next; the bus load panel
        // between 4 and 5, whole or not at all.
        QLabel *busLoad = bar->BusLoadPanel();
        QCOMPARE(busLoad->isVisible(), busLoadShown);
        if (busLoadShown) QVERIFY(busLoad->width() >= busLoad->sizeHint().width());
        int right = -1;
        for (int i = 1; i <= 6; ++i) {
            QLabel *p = i == 5 && busLoadShown ? busLoad : bar->Panel(i);
            // For panel 5 with bus load shown, the inner loop checks the bus load panel first and
            // then panel 5, which proves the bus load panel sits between panels 4 and 5. For every
            // other panel, p is already Panel(i), so the loop breaks after one pass.
            for (int twice = 0; twice < 2; ++twice) {
                // Hidden panels are skipped and leave the running right edge unchanged.
                if (!p->isHidden()) {
                    QVERIFY(p->width() > 0);
                    QVERIFY(p->x() > right);
                    right = p->geometry().right();
                }
                if (p == bar->Panel(i)) break;
                p = bar->Panel(i);
            }
        }

        // Panel 2 gives way first, then 4, 3 and 1, each only once the one
        // before it has gone.
        const int widths[] = {2646, 9189, 1058, 2646};
        // The order 4, 3, 1 is the order in which panels give way. A panel may be narrower than
        // its width or hidden only if the previous panel in that order is hidden. For example, at
        // 400 px panel 4 is hidden, so panel 3 may be cut, and once 3 is hidden, panel 1 may be
        // cut too.
        bool earlierGone = true;
        bool shrunk = false;
        for (int i : {4, 3, 1}) {
            const bool cut =
                bar->Panel(i)->width() < TwipsToPixelsX(widths[i - 1]) || bar->Panel(i)->isHidden();
            if (cut) QVERIFY2(earlierGone, qPrintable(QString("panel %1").arg(i)));
            earlierGone = bar->Panel(i)->isHidden();
            shrunk = shrunk || cut;
        }
        QCOMPARE(shrunk, !othersWhole);
        // Any of panels 1, 3 or 4 being cut requires panel 2 to be hidden already.
        if (shrunk) QVERIFY(bar->Panel(2)->isHidden());
        // Panel 2 takes exactly what the others leave: the panels fill the bar.
        if (!bar->Panel(2)->isHidden()) QCOMPARE(bar->Panel(6)->geometry().right() + 1 + 2, end);
        // The progress bar inside the squeezed panel 2 may shrink to nothing but never to a
        // negative width.
        QVERIFY(w->ProgressBar1()->width() >= 0);
    }

    // The bus load panel follows the model: none in communication mode, the
    // worst-case estimate offline, updated when a window closes, gone after
    // a disconnect.
    void busLoadPanel() {
        // The bus load panel starts hidden, which corresponds to communication mode.
        w->show();
        w->resize(1216, w->height());
        QLabel *panel = w->StatusBar1()->BusLoadPanel();
        QVERIFY(panel->isHidden());

        // 8 bytes polled each way every 10 ms at 500 kbit/s: two frames of
        // 111 bits (135 worst case) each round, 100 rounds a second.
        DeviceEntry &d = Project.Devices[1];
        d.MacId = 1;
        d.AllocateChoiceByte = 0x01;
        d.Connections[ConnPolling].InputSize = 8;
        d.Connections[ConnPolling].OutputSize = 8;
        d.Connections[ConnPolling].PacketRate = 10;
        Project.MasterBaudCode = 2;
        w->ShowOffline("bus.ini");
        QVERIFY(panel->isVisible());
        QCOMPARE(panel->text(), "Bus load 5.4 %"); // 2 x 135 x 100 / 500000
        QVERIFY(panel->toolTip().contains("estimate"));
        QVERIFY(panel->toolTip().contains("4.4 % typical"));
        QVERIFY(!panel->accessibleName().isEmpty());

        // A window's OK changes the model, then the window closes.
        w->ShowChildWindow("frmAbout");
        Project.MasterBaudCode = 0;
        w->ChildWindow("frmAbout")->close();
        QCOMPARE(panel->text(), "Bus load 22 %");

        Project.MasterBaudCode = 7;
        // Emitting ConfigurationChanged directly must also make the panel recompute. With
        // MasterBaudCode 7, no figure is produced and the tooltip names the baud rate instead.
        emit w->ConfigurationChanged();
        QCOMPARE(panel->text(), "Bus load ?");
        QVERIFY(panel->toolTip().contains("baud rate"));

        // Disconnecting hides the panel again.
        w->Menu_DisConnect_Click();
        QVERIFY(panel->isHidden());
    }

    void clockPanels() {
        const QLocale locale;
        // Bracketing the refresh between two clock readings tolerates a minute or date changing
        // during the call. Either reading's short-format text is accepted.
        const QDateTime before = QDateTime::currentDateTime();
        w->StatusBar1()->RefreshClock();
        const QDateTime after = QDateTime::currentDateTime();
        QVERIFY(w->PanelText(5) == locale.toString(before.time(), QLocale::ShortFormat) ||
                w->PanelText(5) == locale.toString(after.time(), QLocale::ShortFormat));
        QVERIFY(w->PanelText(6) == locale.toString(before.date(), QLocale::ShortFormat) ||
                w->PanelText(6) == locale.toString(after.date(), QLocale::ShortFormat));
        // Kept current without anyone asking.
        w->SetPanelText(5, "stale");
        // Overwriting the time panel and waiting up to 2.5 s for new text means the clock's own
        // refresh must come round within that time, without another RefreshClock call.
        QTRY_VERIFY_WITH_TIMEOUT(w->PanelText(5) != "stale", 2500);
    }

    void progressBarFitsPanel2() {
        w->show();
        // The progress bar is a child of the status bar, inset within panel 2. Its left edge sits
        // 25 twips in, it is 45 twips narrower than the panel, it starts 45 twips from the bar's
        // top, and it is 75 twips shorter than the bar.
        w->resize(TwipsToPixelsX(19800), w->height());
        MainStatusBar *bar = w->StatusBar1();
        QProgressBar *p = w->ProgressBar1();
        QCOMPARE(p->parentWidget(), bar);
        const QRect panel = bar->Panel(2)->geometry();
        QCOMPARE(p->x(), panel.left() + TwipsToPixelsX(25));
        QCOMPARE(p->width(), panel.width() - TwipsToPixelsX(45));
        QCOMPARE(p->y(), TwipsToPixelsY(45));
        QCOMPARE(p->height(), bar->height() - TwipsToPixelsY(75));

        // And still after a resize.
        w->resize(w->width() + 200, w->height());
        QCOMPARE(p->width(), bar->Panel(2)->width() - TwipsToPixelsX(45));
    }

    // The per cent and the time left whole beside a bar that still shows,
    // as the window opens on a 1280 px screen, at 900 px, and with a font
    // twice the size. At 900 px with that font the status text gives way to
    // the bar.
    void progressTextsFit_data() {
        // Each row gives a window width, a font scale, and whether panel 1's widest status text
        // must still fit whole.
        QTest::addColumn<int>("width");
        QTest::addColumn<qreal>("fontScale");
        QTest::addColumn<bool>("statusWhole");
        QTest::newRow("1280") << 1280 << 1.0 << true;
        QTest::newRow("900") << 900 << 1.0 << true;
        QTest::newRow("1280, 2x font") << 1280 << 2.0 << true;
        QTest::newRow("900, 2x font") << 900 << 2.0 << false;
    }
    void progressTextsFit() {
        QFETCH(int, width);
        QFETCH(qreal, fontScale);
        QFETCH(bool, statusWhole);
        // The scaled font is set up before the window is rebuilt, replacing the one init made. The
        // panels measured are therefore those of a window built while the scaled font is in
        // effect.
        const ScaledFont font(fontScale);
        w = std::make_unique<frmNETGW_DNM>();
        w->show();
        w->resize(width, w->height());
        QCOMPARE(w->width(), width);
        MainStatusBar *bar = w->StatusBar1();
        w->ProgressBar1()->show();
        const std::pair<int, QString> widest[] = {
            {1, "Status: Processing ..."}, {3, "100%"}, {4, "TimeLeft 00:00"}};
        for (const auto &[panel, text] : widest) {
            w->SetPanelText(panel, text);
            // Processes pending events so the label's new text and layout are applied before its
            // geometry is read.
            QCoreApplication::processEvents();
            QLabel *p = bar->Panel(panel);
            QVERIFY(p->isVisible());
            // The label's indent takes up room only when the text is left-aligned, so it is added
            // to the text width only in that case.
            const int indent = p->alignment() & Qt::AlignLeft ? p->indent() : 0;
            // In the row where the status text gives way, panel 1 must still be visible but need
            // not fit its text.
            if (panel == 1 && !statusWhole) continue;
            QVERIFY2(
                p->fontMetrics().horizontalAdvance(text) + indent <= p->contentsRect().width(),
                qPrintable(QString("panel %1: %2 px for %3").arg(panel).arg(p->width()).arg(text)));
        }
        // The bar shows how far an operation has come at least as clearly
        // as the per cent beside it.
        QProgressBar *progress = w->ProgressBar1();
        QVERIFY(bar->Panel(2)->isVisible());
        // The visible bar must be at least as wide as the text "100%" in the per-cent panel's
        // font.
        QVERIFY2(progress->width() >= bar->Panel(3)->fontMetrics().horizontalAdvance("100%"),
                 qPrintable(QString::number(progress->width())));
    }

    void vscrollPlacement() {
        w->show();
        // Showing the scroll bar with 500 sets its maximum to that value.
        w->ShowScrollBar(500);
        QScrollBar *v = w->VScroll1();
        QVERIFY(v->isVisible());
        QCOMPARE(v->maximum(), 500);
        // The bar sits at the window's right edge, 480 twips in. It runs from just below the
        // toolbar down to the top of the status bar. The check is repeated after shrinking the
        // window to prove the placement is recomputed on resize.
        auto check = [&] {
            const int top = w->Toolbar1()->geometry().bottom() + 1;
            QCOMPARE(v->x(), w->width() - TwipsToPixelsX(480));
            QCOMPARE(v->y(), top);
            QCOMPARE(v->height(), w->StatusBar1()->y() - top);
        };
        check();
        w->resize(w->width() - 100, w->height() - 80);
        check();
        w->HideScrollBar();
        QVERIFY(v->isHidden());
    }

    void command1() {
        QPushButton *b = w->Command1();
        QCOMPARE(b->objectName(), "Command1");
        QCOMPARE(b->text(), "Command1");
        // At start-up, Command1 is a hidden child of the diagram with a fixed twips geometry.
        QCOMPARE(b->geometry(), TwipsRect(12720, 840, 1215, 375));
        QCOMPARE(b->parentWidget(), w->Diagram1());
        QVERIFY(b->isHidden());
    }

    void scrollingMovesTheRows() {
        // Command1 scrolls with the diagram rows: one step of 100 is one row.
        const int top = w->Command1()->y();
        // A value of 200 is two steps of 100, so Command1 moves up by two row heights of 1095
        // twips each. Setting the value back to 0 must return it exactly to its starting y.
        w->VScroll1()->setValue(200);
        QCOMPARE(w->Command1()->y(), top - 2 * TwipsToPixelsY(1095));
        w->VScroll1()->setValue(0);
        QCOMPARE(w->Command1()->y(), top);
    }

    // The window is shown and exposed first, so the resize goes through a real window.
    void resizeSnapsBack() {
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        // A 50 x 30 request snaps up to a minimum of 4000 x 2000 twips. Each side is clamped
        // separately: in the next resize a width of 5000 twips is kept while a height of 20 is
        // raised.
        w->resize(50, 30);
        QCOMPARE(w->width(), TwipsToPixelsX(4000));
        QCOMPARE(w->height(), TwipsToPixelsY(2000));
        w->resize(TwipsToPixelsX(5000), 20);
        QCOMPARE(w->width(), TwipsToPixelsX(5000));
        QCOMPARE(w->height(), TwipsToPixelsY(2000));
    }

    // Minimising must not set off the minimum-size snap-back. The normal size must be the same
    // both while minimised and after restoring.
    void minimisedIsLeftAlone() {
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        const QSize before = w->size();
        w->showMinimized();
        QCoreApplication::processEvents();
        QVERIFY(w->isMinimized());
        QCOMPARE(w->size(), before);
        w->showNormal();
        QCOMPARE(w->size(), before);
    }

    // Each operation, applied once with every item on and once with every
    // item off: the named items take their state, all others keep theirs.
    void commandEnabling_data() {
        // Each row gives the operation, the Diagram.NodeCount in effect while it runs, the items
        // it must enable, and the items it must disable.
        QTest::addColumn<OpFn>("op");
        QTest::addColumn<int>("nodeCount");
        QTest::addColumn<QStringList>("on");
        QTest::addColumn<QStringList>("off");
        const QStringList withDevices = {"Menu_MStartAllDevice",   "Menu_MStopAllDevice",
                                         "Menu_RM_StartAllDevice", "Menu_RM_StopAllDevice",
                                         "Menu_MemoryMapping",     "Menu_RM_MMapping"};
        // With devices present, EnableMasterCommands also enables the start/stop-all and
        // memory-mapping items. With zero devices (the next row), those same items are disabled
        // instead, and Menu_Device is disabled in both cases.
        QTest::newRow("EnableMasterCommands, devices")
            << OpFn(&frmNETGW_DNM::EnableMasterCommands) << 2
            << QStringList({"Menu_BusParam", "Menu_MSetting", "Menu_SetGetMemoryData"}) +
                   withDevices
            << QStringList({"Menu_Device"});
        QTest::newRow("EnableMasterCommands, no devices")
            << OpFn(&frmNETGW_DNM::EnableMasterCommands) << 0
            << QStringList({"Menu_BusParam", "Menu_MSetting", "Menu_SetGetMemoryData"})
            << QStringList({"Menu_Device"}) + withDevices;
        QTest::newRow("DisableMasterCommands")
            << OpFn(&frmNETGW_DNM::DisableMasterCommands) << 2 << QStringList()
            << QStringList({"Menu_BusParam", "Menu_MSetting", "Menu_MStartAllDevice",
                            "Menu_MStopAllDevice", "Menu_MemoryMapping", "Menu_SetGetMemoryData"});
        QTest::newRow("EnableDeviceCommands")
            << OpFn(&frmNETGW_DNM::EnableDeviceCommands) << 2
            << QStringList({"Menu_DeviceConf", "Menu_DStartDevice", "Menu_DStopDevice"})
            << QStringList({"Menu_Device"});
        QTest::newRow("DisableDeviceCommands")
            << OpFn(&frmNETGW_DNM::DisableDeviceCommands) << 2 << QStringList()
            << QStringList({"Menu_DeviceConf", "Menu_DStartDevice", "Menu_DStopDevice"});
        QTest::newRow("EnableInsertCommand") << OpFn(&frmNETGW_DNM::EnableInsertCommand) << 2
                                             << QStringList({"Menu_Device"}) << QStringList();
        QTest::newRow("EnableMasterCommandsOffline")
            << OpFn(&frmNETGW_DNM::EnableMasterCommandsOffline) << 2
            << QStringList({"Menu_BusParam", "Menu_MSetting", "Menu_MemoryMapping"})
            << QStringList();
        QTest::newRow("DisableMasterCommandsOffline")
            << OpFn(&frmNETGW_DNM::DisableMasterCommandsOffline) << 2 << QStringList()
            << QStringList({"Menu_BusParam", "Menu_MSetting", "Menu_MemoryMapping"});
        QTest::newRow("EnableDeviceCommandsOffline")
            << OpFn(&frmNETGW_DNM::EnableDeviceCommandsOffline) << 2
            << QStringList({"Menu_DeviceConf"}) << QStringList();
        QTest::newRow("DisableDeviceCommandsOffline")
            << OpFn(&frmNETGW_DNM::DisableDeviceCommandsOffline) << 2 << QStringList()
            << QStringList({"Menu_DeviceConf"});
    }
    void commandEnabling() {
        QFETCH(OpFn, op);
        QFETCH(int, nodeCount);
        QFETCH(QStringList, on);
        QFETCH(QStringList, off);
        // NodeCount is set on the shared model before the operation runs, because the operation
        // decides which items to enable from it.
        Diagram.NodeCount = nodeCount;
        // Running the operation once from all-on and once from all-off catches an unintended
        // change in either direction. An item in neither list must end in whatever state it
        // started.
        for (bool initial : {true, false}) {
            for (const QString &n : w->MenuItemNames())
                w->MenuItem(n)->setEnabled(initial);
            (w.get()->*op)();
            for (const QString &n : w->MenuItemNames()) {
                // An item in "on" must be enabled and an item in "off" disabled. Every other item
                // must keep the initial state.
                const bool expected = on.contains(n) ? true : off.contains(n) ? false : initial;
                if (w->MenuItem(n)->isEnabled() != expected)
                    QFAIL(qPrintable(QString("%1 is %2 (started %3)")
                                         .arg(n, expected ? "off" : "on", initial ? "on" : "off")));
            }
        }
    }
};

// Builds the application object and runs every private slot of TestMainWindow. The moc include
// below is required because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
