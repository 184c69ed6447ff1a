// Child windows of the main window, the commands that open them, the Insert
// Device limit, Disconnect and closing the window.

#include "TestSupport.h"

#include "model/ProjectConfig.h"
#include "platform/Clock.h"
#include "platform/HandlerStack.h"
#include "platform/widgets/Twips.h"
#include "ui/main/frmNETGW_DNM.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QtTest>
#include <memory>

namespace {

// Records the order in which windows are asked to close.
QStringList closeLog;

// A plain widget standing in for every registered child window; its object name is the window's
// name, which is what closeLog records and what the tests compare.
class DummyWindow : public QWidget {
public:
    explicit DummyWindow(const QString &name, QWidget *parent) : QWidget(parent) {
        setObjectName(name);
    }

protected:
    // Logs the name before the base handler accepts the event, so closeLog keeps the order in
    // which CloseChildWindows asks windows to close.
    void closeEvent(QCloseEvent *e) override {
        closeLog << objectName();
        QWidget::closeEvent(e);
    }
};

// Runs pending deleteLater deletions at once, so a QPointer to a closed window reads null before
// the next check instead of after some later event-loop turn.
void FlushDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

// Each test function gets a fresh main window and prompt scope from init, with every child window
// name served by a counting dummy factory; cleanup takes them down again in the reverse order.
class TestChildWindows : public QObject {
    Q_OBJECT

    std::unique_ptr<PromptScope> prompts;
    // Rebuilt in every init and reset in cleanup; childWindowsGoWithTheMainWindow resets it early
    // to see its children destroyed along with it.
    std::unique_ptr<frmNETGW_DNM> w;
    // openAndClose reads it to show that asking for an open window again reuses it (still 1) and
    // that reopening after a close calls the factory again (2).
    QHash<QString, int> made; // factory calls per window

    // Every child window is a dummy that counts its creations.
    void RegisterDummies() {
        // The name is captured by value, so each factory counts under its own key; registering
        // again under a name replaces the earlier factory, as unknownWindowLeavesMainEnabled
        // relies on.
        for (const QString &name : ChildWindowNames())
            w->RegisterChildWindow(name, [this, name](frmNETGW_DNM *main) -> QWidget * {
                ++made[name];
                return new DummyWindow(name, main);
            });
    }
    // Walks ChildWindowNames in its order and keeps the names the main window still reports, so
    // the literal lists compared against it must follow that order.
    QStringList OpenWindows() const {
        QStringList open;
        for (const QString &name : ChildWindowNames())
            if (w->ChildWindow(name)) open << name;
        return open;
    }

private slots:
    // Set once for the whole run, before init builds any main window.
    void initTestCase() { SetTwipsDpiOverride(96); }
    // made and closeLog are cleared and the dummies registered after construction, so every count
    // and log starts empty and no test sees the window's own factories.
    void init() {
        prompts = std::make_unique<PromptScope>();
        w = std::make_unique<frmNETGW_DNM>();
        made.clear();
        closeLog.clear();
        RegisterDummies();
    }
    // The window goes first, then its deferred deletions are run, and only then is the prompt
    // scope dropped, so nothing the window left behind can still raise a prompt.
    void cleanup() {
        w.reset();
        FlushDeletes();
        prompts.reset();
    }

    // The closable list is the 14 names with frmImpExpEEP and frmCompare taken out, in the same
    // relative order.
    void names() {
        QCOMPARE(ChildWindowNames().size(), 14);
        QStringList closable = ChildWindowNames();
        closable.removeOne("frmImpExpEEP");
        closable.removeOne("frmCompare");
        QCOMPARE(ClosableChildWindowNames(), closable);
    }

    // Neither an unknown name nor a factory that returns nullptr disables the main window or
    // leaves anything registered under that name.
    void unknownWindowLeavesMainEnabled() {
        w->ShowChildWindow("frmNoSuchWindow");
        QVERIFY(w->isEnabled());
        w->RegisterChildWindow("frmAbout", [](frmNETGW_DNM *) { return nullptr; });
        w->ShowChildWindow("frmAbout");
        QVERIFY(w->isEnabled());
        QVERIFY(!w->ChildWindow("frmAbout"));
    }

    // While the child is open the main window is disabled, but the child stays usable because it
    // is a top-level window of its own.
    void openAndClose() {
        w->ShowChildWindow("frmAbout");
        QPointer<QWidget> child = w->ChildWindow("frmAbout");
        QVERIFY(child);
        QVERIFY(!w->isEnabled());
        QVERIFY(child->isVisible());
        QVERIFY(child->isWindow());
        QVERIFY(child->isEnabled()); // usable although its parent is disabled

        // Asked again: the same window, not a second one.
        w->ShowChildWindow("frmAbout");
        QCOMPARE(w->ChildWindow("frmAbout"), child.data());
        QCOMPARE(made["frmAbout"], 1);

        // Closing removes the child from lookup and re-enables the main window at once, but the
        // widget itself goes only when deferred deletions run, hence FlushDeletes before the
        // QPointer check.
        child->close();
        QVERIFY(w->isEnabled());
        QVERIFY(!w->ChildWindow("frmAbout"));
        FlushDeletes();
        QVERIFY(!child); // destroyed when closed

        w->ShowChildWindow("frmAbout");
        QCOMPARE(made["frmAbout"], 2);
        QVERIFY(!w->isEnabled());
    }

    void dialogFinishingEnablesMain() {
        // The factory returns a parentless dialog; the check below shows that it ends up owned by
        // the main window all the same.
        w->RegisterChildWindow("frmInsertDevice", [](frmNETGW_DNM *) { return new QDialog; });
        w->ShowChildWindow("frmInsertDevice");
        auto *dlg = qobject_cast<QDialog *>(w->ChildWindow("frmInsertDevice"));
        QVERIFY(dlg);
        QCOMPARE(dlg->parentWidget(), w.get()); // owned by the main window
        // Finishing with accept, without any close event, is enough to re-enable the main window
        // and drop the dialog from lookup.
        dlg->accept();
        QVERIFY(w->isEnabled());
        QVERIFY(!w->ChildWindow("frmInsertDevice"));
    }

    void destroyedWindowEnablesMain() {
        w->ShowChildWindow("frmDeviceTable");
        QVERIFY(!w->isEnabled());
        // Deleting the child outright, with no close, also re-enables the main window and clears
        // the lookup.
        delete w->ChildWindow("frmDeviceTable");
        QVERIFY(w->isEnabled());
        QVERIFY(!w->ChildWindow("frmDeviceTable"));
    }

    // The main window stays disabled until the last open child is gone; closing one of two is not
    // enough.
    void mainStaysDisabledWhileAnyDialogIsOpen() {
        w->ShowChildWindow("frmImpExpEEP");
        w->ShowChildWindow("frmAbout");
        w->ChildWindow("frmAbout")->close();
        QVERIFY(!w->isEnabled());
        w->ChildWindow("frmImpExpEEP")->close();
        QVERIFY(w->isEnabled());
    }

    // The same window that the Menu_SetGetMemoryData row shows disabling the main window is opened
    // here with the main window left enabled.
    void command1OpensWithoutDisabling() {
        w->Command1()->click();
        QVERIFY(w->ChildWindow("frmSetAndGetMBVal"));
        QVERIFY(w->isEnabled());
    }

    void commandsOpenTheirWindow_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("window");
        // Several commands share one window: menu and context-menu entries, toolbar buttons and
        // the two direct calls at the end.
        const char *table[][2] = {
            {"Menu_Connect", "frmConnect"},
            {"Menu_DeviceTable", "frmDeviceTable"},
            {"Menu_AddressTable", "frmAddressTable"},
            {"Menu_StatusTable", "frmStatusTable"},
            {"Menu_BusParam", "frmBusParameters"},
            {"Menu_RM_BusParam", "frmBusParameters"},
            {"Menu_MSetting", "frmMasterSetting"},
            {"Menu_RM_Setting", "frmMasterSetting"},
            {"Menu_DeviceConf", "frmDeviceConf"},
            {"Menu_RS_DeviceConf", "frmDeviceConf"},
            {"Menu_MemoryMapping", "frmInternalMem"},
            {"Menu_RM_MMapping", "frmInternalMem"},
            {"Menu_SetGetMemoryData", "frmSetAndGetMBVal"},
            {"Menu_RM_SetGetMemory", "frmSetAndGetMBVal"},
            {"Menu_EEPROM", "frmImpExpEEP"},
            {"Menu_About", "frmAbout"},
            {"Menu_Device", "frmInsertDevice"},
            {"Menu_IDevice", "frmInsertDevice"},
            {"Tbrconnect", "frmConnect"},
            {"Tbrabout", "frmAbout"},
            {"OpenBusParameters", "frmBusParameters"},
            {"OpenDeviceConfiguration", "frmDeviceConf"},
        };
        for (auto &row : table)
            QTest::newRow(row[0]) << row[0] << row[1];
    }
    void commandsOpenTheirWindow() {
        QFETCH(QString, command);
        QFETCH(QString, window);
        // The two method names are called directly; every other command is an action, looked up on
        // the toolbar when its name starts with "Tbr" and in the menus otherwise, and enabled
        // before it is triggered.
        if (command == "OpenBusParameters")
            w->OpenBusParameters();
        else if (command == "OpenDeviceConfiguration")
            w->OpenDeviceConfiguration();
        else {
            QAction *a =
                command.startsWith("Tbr") ? w->ToolbarButton(command) : w->MenuItem(command);
            a->setEnabled(true);
            a->trigger();
        }
        // Exactly the expected window is open, no other, and no prompt was shown on the way.
        QCOMPARE(OpenWindows(), QStringList({window}));
        QVERIFY(!w->isEnabled());
        QVERIFY(prompts->prompt.Records.isEmpty());
    }

    void closeChildWindowsKeepsEepromAndCompareWindows() {
        for (const QString &name : ChildWindowNames())
            w->ShowChildWindow(name);
        // All 14 are opened first; closeLog must then equal the closable list exactly, so the
        // EEPROM and compare windows are never even asked to close.
        QCOMPARE(OpenWindows(), ChildWindowNames());
        w->CloseChildWindows();
        QCOMPARE(closeLog, ClosableChildWindowNames());
        QCOMPARE(OpenWindows(), QStringList({"frmCompare", "frmImpExpEEP"}));
        QVERIFY(!w->isEnabled()); // both are still dialogs in progress
    }

    void closeChildWindowsClosesOnlyOpenOnes() {
        w->ShowChildWindow("frmStatusTable");
        w->ShowChildWindow("frmAbout");
        w->CloseChildWindows();
        // Only the windows that are open receive a close; a second call once they are gone logs
        // nothing new, so the count stays at 2.
        QCOMPARE(closeLog, QStringList({"frmAbout", "frmStatusTable"}));
        QVERIFY(OpenWindows().isEmpty());
        QVERIFY(w->isEnabled());
        FlushDeletes();
        w->CloseChildWindows();
        QCOMPARE(closeLog.size(), 2);
    }

    // A disconnect inside a child's wait hides the child at once but keeps
    // it until the wait has returned into its handler; what that handler
    // asks from then on is answered as cancelled, unseen.
    void closedInsideAWaitOutlivesIt() {
        w->ShowChildWindow("frmStatusTable");
        QPointer<QWidget> child = w->ChildWindow("frmStatusTable");
        // The timer fires inside WaitUntil, which keeps the event loop running for the full 200 ms
        // because its condition is never true.
        QTimer::singleShot(20, w.get(), [this] { w->CloseChildWindows(); });
        bool closedButAlive = false;
        MsgResult answer = MsgResult::Yes;
        {
            // While this scope marks the child's handler as running, the close only hides the
            // child and flags it as closing instead of destroying it.
            const HandlerStack::WindowScope handlerOfTheChild(child);
            WaitUntil([] { return false; }, 200);
            closedButAlive = child && !child->isVisible() && HandlerStack::IsClosing(child);
            // A Yes is scripted, yet MsgBox answers No and records nothing: a question from the
            // handler of a closing window is treated as cancelled without being shown.
            prompts->prompt.AnswerMessage(MsgResult::Yes);
            answer =
                UserPrompt().MsgBox("Delete it?", "Comment", MsgIcon::Question, MsgButtons::YesNo);
        }
        QVERIFY(closedButAlive);
        QCOMPARE(answer, MsgResult::No);
        QVERIFY(prompts->prompt.Records.isEmpty());
        QVERIFY(w->isEnabled());
        // Once the scope has ended the child is destroyed on a later event-loop turn, so the check
        // polls until the QPointer reads null.
        QTRY_VERIFY(!child);
    }

    void insertDeviceRefusedAt63_data() {
        QTest::addColumn<QString>("command");
        QTest::newRow("menu") << "Menu_Device";
        QTest::newRow("context") << "Menu_IDevice";
    }
    void insertDeviceRefusedAt63() {
        QFETCH(QString, command);
        // At 63 nodes both commands show one information message with an Ok button and never call
        // the factory; 62 is still allowed, as insertDeviceBelow63 shows.
        Diagram.NodeCount = 63;
        QAction *a = w->MenuItem(command);
        a->setEnabled(true);
        a->trigger();
        QCOMPARE(prompts->prompt.Records.size(), 1);
        const auto &r = prompts->prompt.Records.first();
        QCOMPARE(r.kind, ScriptedPrompt::Kind::Message);
        QCOMPARE(r.Text, "The maximum number of device is reached.");
        QCOMPARE(r.Title, "Command");
        QCOMPARE(r.Icon, MsgIcon::Information);
        QCOMPARE(r.Buttons, MsgButtons::Ok);
        QCOMPARE(made["frmInsertDevice"], 0);
        QVERIFY(OpenWindows().isEmpty());
        QVERIFY(w->isEnabled());
    }

    void insertDeviceBelow63_data() {
        QTest::addColumn<int>("nodeCount");
        QTest::newRow("none") << 0;
        QTest::newRow("62") << 62;
    }
    // Both an empty diagram and one of 62 nodes open the dialog with no prompt.
    void insertDeviceBelow63() {
        QFETCH(int, nodeCount);
        Diagram.NodeCount = nodeCount;
        w->Menu_IDevice_Click();
        QVERIFY(prompts->prompt.Records.isEmpty());
        QWidget *dlg = w->ChildWindow("frmInsertDevice");
        QVERIFY(dlg);
        QVERIFY(!w->isEnabled());
        dlg->close();
        QVERIFY(w->isEnabled());
    }

    void disconnect() {
        // An online window with everything on.
        for (const QString &n : w->MenuItemNames())
            w->MenuItem(n)->setEnabled(true);
        w->SetConnectButtonConnected(true);
        w->ToolbarButton("Tbrsave")->setEnabled(true);
        w->ToolbarButton("Tbrload")->setEnabled(false);
        w->SetPanelText(1, "Status: Idle");
        w->ShowScrollBar(700);
        w->VScroll1()->setValue(300);
        w->Timer2()->start(300);
        w->ShowChildWindow("frmImpExpEEP");
        w->ShowChildWindow("frmStatusTable");
        Diagram.NodeCount = 3;
        Diagram.OnlineMode = true;
        w->SetModeTitle(ProgramMode::Online);
        QSignalSpy disconnected(w.get(), &frmNETGW_DNM::Disconnected);

        // Before this call every menu item is on, the connect button shows connected, save is on
        // and load is off, the scroll bar is shown at 300, Timer2 is running, two children are
        // open and the diagram has 3 nodes in online mode.
        w->Menu_DisConnect_Click();

        // Exactly these leaf items are turned off and every other leaf item stays on; items that
        // own a submenu are skipped in the loop below.
        const QStringList off = {
            "Menu_Save",           "Menu_SaveAs",        "Menu_DisConnect",
            "Menu_ResetSystem",    "Menu_CompareFile",   "Menu_WriteToGateway",
            "Menu_AddressTable",   "Menu_DeviceTable",   "Menu_StatusTable",
            "Menu_BusParam",       "Menu_MSetting",      "Menu_MStartAllDevice",
            "Menu_MStopAllDevice", "Menu_MemoryMapping", "Menu_SetGetMemoryData",
            "Menu_DeviceConf",     "Menu_DStartDevice",  "Menu_DStopDevice",
            "Menu_Device",         "Menu_CheckConfig",   "Menu_ExportReport"};
        // (The menus themselves follow the window, which the EEPROM window
        // keeps disabled.)
        for (const QString &n : w->MenuItemNames())
            if (!w->MenuItem(n)->menu())
                QVERIFY2(w->MenuItem(n)->isEnabled() == !off.contains(n), qPrintable(n));

        // The connect button returns to its connect picture and tooltip, save and load swap, panel
        // 1 is cleared, the scroll bar goes back to 0 and is hidden, and Timer2 stops.
        QCOMPARE(w->ToolbarImageKey("Tbrconnect"), "ImgEnbConnect");
        QCOMPARE(w->ToolbarButton("Tbrconnect")->toolTip(), "Connect");
        QVERIFY(!w->ToolbarButton("Tbrsave")->isEnabled());
        QVERIFY(w->ToolbarButton("Tbrload")->isEnabled());
        QCOMPARE(w->PanelText(1), QString());
        QCOMPARE(w->VScroll1()->value(), 0);
        QVERIFY(w->VScroll1()->isHidden());
        QVERIFY(!w->Timer2()->isActive());
        // Only the EEPROM window survives the disconnect, the model is reset to 0 nodes and
        // offline, and the title shows Communication Mode.
        QCOMPARE(OpenWindows(), QStringList({"frmImpExpEEP"}));
        QCOMPARE(Diagram.NodeCount, 0);
        QVERIFY(!Diagram.OnlineMode);
        QCOMPARE(w->windowTitle(), "GX-4120 Utility (Communication Mode)");
        QCOMPARE(disconnected.count(), 1);
    }

    void connectStartsFromAResetModel() {
        // Connecting from offline with 4 nodes resets the model to 0 nodes and clears offline mode
        // before frmConnect opens.
        Diagram.NodeCount = 4;
        Diagram.OfflineMode = true;
        w->SetModeTitle(ProgramMode::Offline);
        w->MenuItem("Menu_Connect")->trigger();
        QCOMPARE(Diagram.NodeCount, 0);
        QVERIFY(!Diagram.OfflineMode);
        QCOMPARE(w->windowTitle(), "GX-4120 Utility (Communication Mode)");
        QVERIFY(w->ChildWindow("frmConnect"));
        QVERIFY(!w->isEnabled());
    }

    void closingRunsDisconnect_data() {
        QTest::addColumn<bool>("byMenu");
        QTest::newRow("close box") << false;
        QTest::newRow("Exit") << true;
    }
    void closingRunsDisconnect() {
        QFETCH(bool, byMenu);
        w->show();
        // Command1 opens a child that leaves the main window enabled, so the close meets an
        // enabled window that still has a child open.
        w->Command1()->click(); // a child that leaves the window enabled
        Diagram.OnlineMode = true;
        w->SetModeTitle(ProgramMode::Online);
        QSignalSpy disconnected(w.get(), &frmNETGW_DNM::Disconnected);
        if (byMenu)
            w->MenuItem("Menu_Exit")->trigger();
        else
            QVERIFY(w->close());
        // Both the close box and Exit hide the window, run the disconnect once and leave no child
        // open.
        QVERIFY(!w->isVisible());
        QCOMPARE(disconnected.count(), 1);
        QVERIFY(!Diagram.OnlineMode);
        QVERIFY(OpenWindows().isEmpty());
    }

    // Closing the main window ends the program: the dialog it has open and
    // the traffic view, a window of its own, close with it.
    void closingClosesEveryWindow() {
        w->show();
        w->Menu_Traffic_Click();
        // The traffic view is a separate top-level window, so it has to be closed along with the
        // main window rather than with its children.
        QPointer<QWidget> traffic = w->TrafficWindow();
        QVERIFY(traffic && traffic->isVisible());
        w->ShowChildWindow("frmInternalMem");
        QVERIFY(!w->isEnabled());
        QSignalSpy disconnected(w.get(), &frmNETGW_DNM::Disconnected);
        QVERIFY(w->close());
        FlushDeletes();
        QVERIFY(OpenWindows().isEmpty());
        // The traffic view may be either destroyed or just hidden; the final loop accepts no
        // visible top-level widget of any kind.
        QVERIFY(!traffic || !traffic->isVisible());
        QCOMPARE(disconnected.count(), 1);
        // Nothing is left showing to keep the program running.
        for (QWidget *top : QApplication::topLevelWidgets())
            QVERIFY2(!top->isVisible(), qPrintable(top->objectName()));
    }

    // A window that does not close (its question answered No) keeps the
    // program, connected and whole.
    void aWindowThatStaysKeepsTheProgram() {
        // Ignores every close, so it behaves like a window whose user answered No.
        class Staying : public QWidget {
        public:
            using QWidget::QWidget;

        protected:
            void closeEvent(QCloseEvent *e) override { e->ignore(); }
        };
        w->RegisterChildWindow("frmInternalMem",
                               [](frmNETGW_DNM *main) { return new Staying(main); });
        w->show();
        w->ShowChildWindow("frmInternalMem");
        QSignalSpy disconnected(w.get(), &frmNETGW_DNM::Disconnected);
        // The refused close makes the main window's close fail: it stays visible, the child is
        // kept, and Disconnected is not emitted.
        QVERIFY(!w->close());
        QVERIFY(w->isVisible());
        QVERIFY(w->ChildWindow("frmInternalMem"));
        QCOMPARE(disconnected.count(), 0);
    }

    void childWindowsGoWithTheMainWindow() {
        // The factory gives a parentless widget, yet it ends up a top-level window that is
        // destroyed together with the main window, with no event-loop turn needed before the
        // QPointer reads null.
        w->RegisterChildWindow("frmAbout", [](frmNETGW_DNM *) { return new QWidget; });
        w->ShowChildWindow("frmAbout");
        QPointer<QWidget> child = w->ChildWindow("frmAbout");
        QVERIFY(child);
        QVERIFY(child->isWindow());
        w.reset();
        QVERIFY(!child);
    }
};

QTEST_MAIN(TestChildWindows)
#include "tst_childwindows.moc"
