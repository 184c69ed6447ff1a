// The File menu of the main window: loading a settings file into the offline
// diagram, and saving to the default file and to a chosen one.

#include "TestSupport.h"

#include "model/ProjectConfig.h"
#include "model/Settings.h"
#include "platform/FileFolders.h"
#include "platform/IniFile.h"
#include "platform/ProgramDir.h"
#include "platform/UserPrefs.h"
#include "platform/widgets/Twips.h"
#include "ui/main/NetworkDiagram.h"
#include "ui/main/frmNETGW_DNM.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace {

// One device section of a settings file: its MAC ID, the value written as AllocateChoiceByte, and
// the description.
struct Dev {
    int mac;
    int alloc;
    QString description;
};

// A complete settings file in the layout the program writes, with
// memEntries entries in each memory map and all four connections of every
// device filled from its MAC ID. Device sections appear in the order given,
// so a test can list them out of order.
QByteArray SettingsText(const QList<Dev> &devices, const QString &controller = "GX-4120",
                        int memEntries = 1) {
    // Every Config key is fixed except Controller, so the refused-file cases can vary that one key
    // and keep everything else valid.
    QString t = "[Config]\r\n"
                "Controller=" +
                controller +
                "\r\n"
                "IP Address=192.168.1.20\r\n"
                "DNM_MACID=10\r\n"
                "DNM_Baudrate=1\r\n"
                "NetID=7\r\n"
                "TotalCOMPort=2\r\n"
                "DNM Version=258\r\n"
                "Modbus Version=v2.10\r\n"
                "TinyRT5 Version=v1.05\r\n"
                "TunCom Lib Version=v3.0\r\n"
                "TCPIP Lib Version=v2.04\r\n"
                "CPU52EL Lib Version=v1.23\r\n"
                "StationPerCOMPort=3\r\n";
    // The two ports differ in every varying key: port 1 gives EnableMode=1, BaudRate=19200,
    // Timeout=500, ParityBit=0, and port 2 gives 2, 9600, 1000, 1; Timeout=1000 therefore appears
    // only in COM2.
    for (int port = 1; port <= 2; ++port)
        t += QString("[COM%1]\r\nEnableMode=%1\r\nBaudRate=%2\r\nTimeout=%3\r\n"
                     "DataBit=3\r\nParityBit=%4\r\nStopBit=0\r\n")
                 .arg(port)
                 .arg(port == 1 ? 19200 : 9600)
                 .arg(port * 500)
                 .arg(port - 1);
    t += QString("[ConfigMBInputMemCmd]\r\nTotalNumOfInputData=%1\r\n").arg(memEntries);
    // Entry keys are padded to three digits and each value ends in a comma; i=0 gives
    // "InputMemCmd000=0,1,0,1,0,", which is the exact text the missing-comma case edits.
    for (int i = 0; i < memEntries; ++i)
        t += QString("InputMemCmd%1=%2,%3,%4,%5,0,\r\n")
                 .arg(i, 3, 10, QLatin1Char('0'))
                 .arg(i * 5)
                 .arg(i % 5 + 1)
                 .arg(i % 63)
                 .arg(i % 4 + 1);
    t += QString("[ConfigMBOutputMemCmd]\r\nTotalNumOfOutputData=%1\r\n").arg(memEntries);
    // Output entries count down from 511, so i=0 gives "OutputMemCmd000=511,2,62,4,1,".
    for (int i = 0; i < memEntries; ++i)
        t += QString("OutputMemCmd%1=%2,%3,%4,%5,1,\r\n")
                 .arg(i, 3, 10, QLatin1Char('0'))
                 .arg(511 - i * 5)
                 .arg(i % 3 + 2)
                 .arg(62 - i % 63)
                 .arg(4 - i % 4);
    // Sections follow the list order rather than MAC order, which is how the load tests show that
    // rows get sorted.
    for (const Dev &d : devices) {
        const int mac = d.mac;
        // Section names pad the MAC to two digits, so MAC 3 becomes [Device03] and MAC 63 becomes
        // [Device63].
        t += QString("[Device%1]\r\nMACID=%2\r\nAllocateChoiceByte=%3\r\nDescription=%4\r\n")
                 .arg(mac, 2, 10, QLatin1Char('0'))
                 .arg(mac)
                 .arg(d.alloc)
                 .arg(d.description);
        for (int k = 0; k < ConnectionsPerDevice; ++k) {
            // The input and output flags alternate with k and with the MAC, and the second value
            // is their sum; for MAC 3 and k=0 this gives "IOConnType00=40,2,1,1,3,7,6,9,".
            const int in = (mac + k) % 2, out = (mac / 2 + k) % 2;
            t += QString("IOConnType%1=%2,%3,%4,%5,%6,%7,%8,%9,\r\n")
                     .arg(k, 2, 10, QLatin1Char('0'))
                     .arg(10 * (mac + 1) + k)
                     .arg(in + out)
                     .arg(in)
                     .arg(out)
                     .arg(mac + k)
                     .arg((mac * (k + 1) + 4) % 512)
                     .arg(2 * mac + k)
                     .arg((mac * (k + 3)) % 509);
        }
    }
    // All keys and values built here are ASCII, so Latin-1 gives exactly the bytes the program
    // reads.
    return t.toLatin1();
}

// Devices on consecutive MACs from 0, each with allocation 2 and description "Unit <mac>".
QList<Dev> Devices(int count) {
    QList<Dev> list;
    for (int mac = 0; mac < count; ++mac)
        list.append({mac, 2, QString("Unit %1").arg(mac)});
    return list;
}

// Succeeds only if the file opens and every byte is written; WriteOnly truncates any earlier
// content at that path.
bool WriteAll(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A settings file that the program refuses for the reason in its name.
const QList<QPair<const char *, QByteArray>> &RefusedFiles() {
    // Built once on first use, and each broken file comes from one good file through one replace;
    // if a pattern stopped matching, that case would load fine and its refused test would fail.
    static const QList<QPair<const char *, QByteArray>> files = [] {
        const QByteArray good = SettingsText({{3, 2, "A"}});
        QByteArray noComma = good;
        noComma.replace("InputMemCmd000=0,1,0,1,0,", "InputMemCmd000=0,1,0,1,0");
        QByteArray noMacId = good;
        // "DNM_MACID=10" does not contain this pattern, so only the device's own MACID line is
        // removed.
        noMacId.replace("MACID=3\r\n", "");
        QByteArray noComKey = good;
        noComKey.replace("Timeout=1000\r\n", "");
        // The two controller cases show that the Controller value must match exactly, including
        // its case.
        return QList<QPair<const char *, QByteArray>>{
            {"controller in lower case", SettingsText({{3, 2, "A"}}, "gx-4120")},
            {"other controller", SettingsText({{3, 2, "A"}}, "GX-4121")},
            {"missing COM key", noComKey},
            {"memory entry without final comma", noComma},
            {"device without MACID", noMacId},
        };
    }();
    return files;
}

} // namespace

// init builds a fresh prompt scope, temporary folder and main window for every test, and cleanup
// tears them down again.
class TestFileUi : public QObject {
    Q_OBJECT

    std::unique_ptr<PromptScope> prompts;
    // Declared after prompts, so the window is destroyed first, both here and in cleanup.
    std::unique_ptr<frmNETGW_DNM> w;
    std::unique_ptr<QTemporaryDir> dir;

    // The scripted prompt records every file dialog and message box, and returns the answers
    // queued with AnswerFile in place of real dialogs.
    ScriptedPrompt &prompt() { return prompts->prompt; }

    // A fixture that cannot be written ends the whole run, since every check after it would be
    // testing the wrong file.
    QString Fixture(const QByteArray &text, const QString &name = "fixture.ini") {
        const QString path = dir->filePath(name);
        if (!WriteAll(path, text)) qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    // Loads path through the menu as the user would.
    void LoadThroughMenu(const QString &path) {
        // The answer has to be queued before the click, because the open dialog is requested
        // inside Menu_Load_Click.
        prompt().AnswerFile(path);
        w->Menu_Load_Click();
    }

    // Each matching record adds 1, as the bool comparison converts to 0 or 1.
    int RecordsOf(ScriptedPrompt::Kind kind) const {
        int n = 0;
        for (const auto &r : prompts->prompt.Records)
            n += r.kind == kind;
        return n;
    }

    bool Enabled(const char *item) const { return w->MenuItem(item)->isEnabled(); }

    // The state that a refused or cancelled load must leave: no nodes, no device rows, master
    // image hidden, the device menus off and no scroll bar.
    void VerifyCommunicationMode() {
        QCOMPARE(w->windowTitle(), QString("GX-4120 Utility (Communication Mode)"));
        QVERIFY(!Diagram.OfflineMode);
        QCOMPARE(int(Diagram.NodeCount), 0);
        QCOMPARE(w->Diagram1()->RowCount(), 0);
        QVERIFY(w->Diagram1()->Element("MasterImage", 0)->isHidden());
        QVERIFY(!Enabled("Menu_DeviceTable"));
        QVERIFY(!Enabled("Menu_DeviceConf"));
        QVERIFY(w->VScroll1()->isHidden());
    }

private slots:
    void initTestCase() {
        // A fixed DPI keeps twip-based positions identical on every machine, and QStandardPaths
        // test mode keeps preference files away from the user's real ones.
        SetTwipsDpiOverride(96);
        QStandardPaths::setTestModeEnabled(true);
    }
    void init() {
        // The default settings file is removed before and after each test, so each Save check sees
        // only its own write.
        QFile::remove(DefaultSettingsPath());
        // No folder remembered from an earlier test.
        QFile::remove(UserPrefsPath());
        dir = std::make_unique<QTemporaryDir>();
        prompts = std::make_unique<PromptScope>();
        // As at program start; the scroll position outlives a window.
        Diagram.LastScrollValue = 0;
        w = std::make_unique<frmNETGW_DNM>();
    }
    void cleanup() {
        w.reset();
        prompts.reset();
        dir.reset();
        QFile::remove(DefaultSettingsPath());
    }

    void loadBuildsOfflineDiagramInMacIdOrder() {
        LoadThroughMenu(Fixture(SettingsText({{7, 2, "Valve bank"}, {3, 0x10, "Photo eye"}})));

        QCOMPARE(prompt().Messages(), QStringList());
        QCOMPARE(RecordsOf(ScriptedPrompt::Kind::OpenFile), 1);
        // With no messages shown, the open dialog is the first record.
        const FileDialogRequest &req = prompt().Records.first().File;
        QCOMPARE(req.Filter, QString("INI Files (*.ini)|*.ini"));
        QCOMPARE(req.InitialDir, ProgramDir());
        QCOMPARE(req.DefaultName, QString("NETGWDNM.ini"));

        QVERIFY(Diagram.OfflineMode);
        QVERIFY(!Diagram.OnlineMode);
        QCOMPARE(w->windowTitle(), QString("GX-4120 Utility (Offline Mode)"));

        // Rows in MAC ID order with the default names, whatever the file said.
        QCOMPARE(int(Diagram.NodeCount), 2);
        QCOMPARE(w->Diagram1()->RowCount(), 2);
        // Row 0 of NodeList is the master, and devices follow from index 1 in MAC order; the file
        // listed MAC 7 first, yet row 1 holds MAC 3.
        QCOMPARE(int(Diagram.NodeList[1].MacId), 3);
        QCOMPARE(Diagram.NodeList[1].Description, QString("DEVICE 1"));
        QCOMPARE(int(Diagram.NodeList[2].MacId), 7);
        QCOMPARE(Diagram.NodeList[2].Description, QString("DEVICE 2"));
        QCOMPARE(Project.Devices[3].Description, QString("DEVICE 1"));
        QCOMPARE(Project.Devices[7].Description, QString("DEVICE 2"));
        // The caption is the row name, a carriage return, and the MAC right-aligned after "MACID:"
        // in five places: "    3", and "   10" for the master.
        QCOMPARE(w->Diagram1()->Caption(1), QString("DEVICE 1\rMACID:    3"));
        QCOMPARE(w->Diagram1()->Caption(2), QString("DEVICE 2\rMACID:    7"));

        // The master row from the file's master settings, both pairs set.
        QCOMPARE(int(Diagram.NodeList[0].MacId), 10);
        QCOMPARE(Diagram.NodeList[0].Description, QString("MASTER"));
        QCOMPARE(int(Diagram.MasterNodeBaudCode), 1);
        QCOMPARE(int(Project.MasterMacId), 10);
        QCOMPARE(w->Diagram1()->Caption(0), QString("MASTER\rMACID:   10"));
        QVERIFY(!w->Diagram1()->Element("MasterImage", 0)->isHidden());
        QVERIFY(!w->Diagram1()->Element("LineImage_M", 0)->isHidden());
        QCOMPARE(w->Diagram1()->MasterLineColour(), LineColour::Blue);
        QCOMPARE(w->Diagram1()->TrunkColour(0), LineColour::Blue);
        QCOMPARE(w->Diagram1()->DropColour(1), LineColour::Blue);
        QCOMPARE(w->Diagram1()->DropColour(2), LineColour::Blue);

        // The selection ends on the last row, which is also the active node;
        // no free slot is pending.
        QCOMPARE(int(Diagram.SelectedNode), 2);
        QCOMPARE(int(Diagram.ActiveNode), 2);
        QVERIFY(w->Diagram1()->FrameVisible(2));
        QVERIFY(!w->Diagram1()->FrameVisible(1));
        QVERIFY(!w->Diagram1()->FrameVisible(0));
        QVERIFY(Diagram.SlotFrameMissing);
        QVERIFY(!Diagram.SlotFrameShown);
        QVERIFY(w->VScroll1()->isHidden());

        // The rest of the file is in the model too.
        QCOMPARE(Project.GatewayAddress, QString("192.168.1.20"));
        QCOMPARE(Project.InputMemCmdCount, 1);
        // InputSize 7 is the sixth value of MAC 3's first connection line, which SettingsText
        // computes as (3*1+4)%512.
        QCOMPARE(Project.Devices[3].Connections[0].InputSize, 7);
    }

    // Every menu item is checked after loading two devices and after loading none; only
    // Menu_BusParam, Menu_MSetting and Menu_MemoryMapping differ between the two cases, being on
    // only with no devices.
    void offlineMenuStates_data() {
        QTest::addColumn<QString>("item");
        QTest::addColumn<int>("devices");
        QTest::addColumn<bool>("enabled");
        struct Row {
            const char *item;
            bool withDevices, withNone;
        };
        static const Row rows[] = {
            {"Menu_Load", true, true},
            {"Menu_Save", false, false},
            {"Menu_SaveAs", false, false},
            {"Menu_AddressTable", true, true},
            {"Menu_DeviceTable", true, true},
            {"Menu_StatusTable", false, false},
            {"Menu_Device", false, false},
            {"Menu_MStartAllDevice", false, false},
            {"Menu_MStopAllDevice", false, false},
            {"Menu_DStartDevice", false, false},
            {"Menu_DStopDevice", false, false},
            {"Menu_SetGetMemoryData", false, false},
            {"Menu_RM_StartAllDevice", false, false},
            {"Menu_RM_StopAllDevice", false, false},
            {"Menu_RM_SetGetMemory", false, false},
            {"Menu_RS_Delete", false, false},
            {"Menu_RS_DStartDevice", false, false},
            {"Menu_RS_DStopDevice", false, false},
            {"Menu_BusParam", false, true},
            {"Menu_MSetting", false, true},
            {"Menu_MemoryMapping", false, true},
            {"Menu_DeviceConf", true, true},
            // The master's context menu keeps offering its dialogs.
            {"Menu_RM_BusParam", true, true},
            {"Menu_RM_Setting", true, true},
            {"Menu_RM_MMapping", true, true},
            {"Menu_Connect", true, true},
            {"Menu_DisConnect", false, false},
            {"Menu_ResetSystem", false, false},
        };
        for (const Row &r : rows) {
            QTest::addRow("%s, two devices", r.item) << r.item << 2 << r.withDevices;
            QTest::addRow("%s, no devices", r.item) << r.item << 0 << r.withNone;
        }
    }
    void offlineMenuStates() {
        QFETCH(QString, item);
        QFETCH(int, devices);
        QFETCH(bool, enabled);
        // Start from a window that had everything on, as after an upload with
        // a free slot selected, so "off" is really set by the load.
        for (const QString &name : w->MenuItemNames())
            if (QAction *a = w->MenuItem(name)) a->setEnabled(true);
        QList<Dev> list;
        if (devices) list = {{12, 2, "x"}, {40, 4, "y"}};
        LoadThroughMenu(Fixture(SettingsText(list)));
        QCOMPARE(prompt().Messages(), QStringList());
        QCOMPARE(int(Diagram.NodeCount), devices);
        QCOMPARE(w->MenuItem(item)->isEnabled(), enabled);
    }

    void toolbarAfterLoad() {
        LoadThroughMenu(Fixture(SettingsText(Devices(2))));
        QVERIFY(!w->ToolbarButton("Tbrsave")->isEnabled());
        QVERIFY(w->ToolbarButton("Tbrload")->isEnabled());
        // The connect button shows its enabled image after a load.
        QCOMPARE(w->ToolbarImageKey("Tbrconnect"), QString("ImgEnbConnect"));

        // The toolbar's load button runs the same load.
        prompt().AnswerFile(Fixture(SettingsText(Devices(3)), "three.ini"));
        // Triggering the button's action runs the same open dialog, and the second file replaces
        // the first.
        w->ToolbarButton("Tbrload")->trigger();
        QCOMPARE(int(Diagram.NodeCount), 3);
        QCOMPARE(RecordsOf(ScriptedPrompt::Kind::OpenFile), 2);
    }

    // A device whose allocation is 255 is kept in the model but gets no row: NodeCount is 1 and
    // the next row stays empty.
    void allocation255ReadButNotPlaced() {
        LoadThroughMenu(Fixture(SettingsText({{3, 2, "Photo eye"}, {5, 255, "Spare valve"}})));
        QCOMPARE(prompt().Messages(), QStringList());
        QCOMPARE(int(Diagram.NodeCount), 1);
        QCOMPARE(int(Diagram.NodeList[1].MacId), 3);
        QCOMPARE(int(Diagram.NodeList[2].MacId), int(EmptyMacId));
        // In the model, with the file's own description.
        QCOMPARE(int(Project.Devices[5].MacId), 5);
        QCOMPARE(int(Project.Devices[5].AllocateChoiceByte), 255);
        QCOMPARE(Project.Devices[5].Description, QString("Spare valve"));
        // 60 is the first value of MAC 5's first connection, 10*(5+1)+0, so the whole section was
        // read.
        QCOMPARE(Project.Devices[5].Connections[0].PacketRate, 60);
        QCOMPARE(int(Diagram.SelectedNode), 1);
    }

    // Four rows fit without scrolling; with more, the maximum is rows*100 and the value is
    // (rows-4)*100, which scrolls the selected last row into view: 5 rows give 500 and 100, and 63
    // rows give 6300 and 5900.
    void scrollBarAfterLoad_data() {
        QTest::addColumn<int>("devices");
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("value");
        QTest::newRow("four devices") << 4 << 4 << false << 0 << 0;
        QTest::newRow("five devices") << 5 << 5 << true << 500 << 100;
        QTest::newRow("63 devices") << 63 << 63 << true << 6300 << 5900;
        // A 64th slot in use stays in the model but gets no row.
        QTest::newRow("64 devices") << 64 << 63 << true << 6300 << 5900;
    }
    void scrollBarAfterLoad() {
        QFETCH(int, devices);
        QFETCH(int, rows);
        QFETCH(bool, shown);
        QFETCH(int, maximum);
        QFETCH(int, value);
        QWidget *label0 = w->Diagram1()->Element("DeviceLabel", 0);
        const int homeTop = label0->y();

        LoadThroughMenu(Fixture(SettingsText(Devices(devices))));
        QCOMPARE(prompt().Messages(), QStringList());
        QCOMPARE(int(Diagram.NodeCount), rows);
        QCOMPARE(w->Diagram1()->RowCount(), rows);
        QCOMPARE(int(Diagram.SelectedNode), rows);
        QCOMPARE(!w->VScroll1()->isHidden(), shown);
        if (shown) QCOMPARE(w->VScroll1()->maximum(), maximum);
        QCOMPARE(w->VScroll1()->value(), value);
        QCOMPARE(int(Diagram.LastScrollValue), value);

        // The rows really moved: the row scrolled to the top sits where the
        // master row was drawn.
        const int topRow = value / 100;
        QCOMPARE(w->Diagram1()->Element("DeviceLabel", topRow)->y(), homeTop);
        if (devices == 64) {
            QCOMPARE(int(Project.Devices[63].MacId), 63);
            QCOMPARE(Project.Devices[63].Description, QString("Unit 63"));
        }
    }

    void refusedFile_data() {
        QTest::addColumn<QByteArray>("text");
        for (const auto &[name, text] : RefusedFiles())
            QTest::newRow(name) << text;
    }
    void refusedFile() {
        QFETCH(QByteArray, text);
        LoadThroughMenu(Fixture(text));
        // Only the first line of each message is compared, so text after it can change without
        // breaking this test.
        QCOMPARE(FirstLines(prompt().Messages()), QStringList("Read INI File Error"));
        const auto &msg = prompt().Records.last();
        QCOMPARE(msg.Title, QString("Comment"));
        QCOMPARE(msg.Icon, MsgIcon::Error);
        VerifyCommunicationMode();
    }

    void refusedFileAfterLoadLeavesNothingShown() {
        LoadThroughMenu(Fixture(SettingsText(Devices(6))));
        QCOMPARE(int(Diagram.NodeCount), 6);
        // The lowercase controller case, loaded over a diagram that was scrolled with six devices.
        LoadThroughMenu(Fixture(RefusedFiles().first().second, "bad.ini"));
        QCOMPARE(FirstLines(prompt().Messages()), QStringList("Read INI File Error"));
        VerifyCommunicationMode();
        // The refused load also puts the scroll bar and the remembered scroll value back to 0.
        QCOMPARE(w->VScroll1()->value(), 0);
        QCOMPARE(int(Diagram.LastScrollValue), 0);
    }

    void cancelledLoadLeavesEmptyModel_data() {
        QTest::addColumn<bool>("loadedBefore");
        QTest::newRow("from communication mode") << false;
        QTest::newRow("over a loaded file") << true;
    }
    void cancelledLoadLeavesEmptyModel() {
        QFETCH(bool, loadedBefore);
        if (loadedBefore) {
            LoadThroughMenu(Fixture(SettingsText(Devices(5))));
            QCOMPARE(int(Diagram.NodeCount), 5);
            prompt().Clear();
        }
        // Disconnect runs before the dialog appears.
        int recordsAtDisconnect = -1;
        // The lambda records how many prompts exist when Disconnected fires; a count of 0 shows
        // that the disconnect happens before the open dialog.
        connect(w.get(), &frmNETGW_DNM::Disconnected, this,
                [&] { recordsAtDisconnect = int(prompt().Records.size()); });
        w->Menu_Load_Click(); // unscripted: the dialog is cancelled
        QCOMPARE(recordsAtDisconnect, 0);
        QCOMPARE(RecordsOf(ScriptedPrompt::Kind::OpenFile), 1);
        QCOMPARE(prompt().Messages(), QStringList());
        VerifyCommunicationMode();
        // A cancelled load still clears the model, so MAC 3 is empty and the memory map is back to
        // zero entries.
        QCOMPARE(int(Project.Devices[3].MacId), int(EmptyMacId));
        QCOMPARE(Project.InputMemCmdCount, 0);
        QCOMPARE(int(Diagram.LastScrollValue), 0);
    }

    void secondLoadReplacesFirst() {
        QWidget *label0 = w->Diagram1()->Element("DeviceLabel", 0);
        const int homeTop = label0->y();
        LoadThroughMenu(Fixture(SettingsText(Devices(8))));
        // Eight devices scroll to (8-4)*100 = 400, which the second load must undo.
        QCOMPARE(w->VScroll1()->value(), 400);
        LoadThroughMenu(Fixture(SettingsText({{20, 2, "a"}, {9, 2, "b"}}), "second.ini"));
        QCOMPARE(prompt().Messages(), QStringList());
        QCOMPARE(int(Diagram.NodeCount), 2);
        QCOMPARE(w->Diagram1()->RowCount(), 2);
        QCOMPARE(int(Diagram.NodeList[1].MacId), 9);
        QCOMPARE(int(Diagram.NodeList[2].MacId), 20);
        // Rows past the new device count are cleared, and so is MAC 0, which only the first file
        // used.
        QCOMPARE(int(Diagram.NodeList[3].MacId), int(EmptyMacId));
        QCOMPARE(int(Project.Devices[0].MacId), int(EmptyMacId));
        // Back at the home position, without a scroll bar.
        QVERIFY(w->VScroll1()->isHidden());
        QCOMPARE(w->VScroll1()->value(), 0);
        QCOMPARE(label0->y(), homeTop);
        QCOMPARE(int(Diagram.SelectedNode), 2);
        QVERIFY(w->Diagram1()->FrameVisible(2));
    }

    void toolbarSaveAsksForAFile() {
        LoadThroughMenu(Fixture(SettingsText(Devices(2))));
        prompt().Clear();
        // Saving is offered after an upload; the button's action is the same.
        w->ToolbarButton("Tbrsave")->setEnabled(true);
        const QString path = dir->filePath("chosen.ini");
        prompt().AnswerFile(path);
        w->ToolbarButton("Tbrsave")->trigger();

        QCOMPARE(RecordsOf(ScriptedPrompt::Kind::SaveFile), 1);
        QCOMPARE(prompt().Records.size(), 1); // no overwrite question, no report
        const FileDialogRequest &req = prompt().Records.first().File;
        QCOMPARE(req.Filter, QString("INI Files (*.ini)|*.ini"));
        // Where the last settings file was picked: the loaded one's folder.
        QCOMPARE(req.InitialDir, dir->path());
        QCOMPARE(req.DefaultName, QString("NETGWDNM.ini"));
        QVERIFY(QFile::exists(path));
        QVERIFY(!QFile::exists(DefaultSettingsPath()));
        QCOMPARE(IniFile(path).ReadString("Config", "Controller"), QString("GX-4120"));
        // The saved file holds the row names rather than the fixture's "Unit" descriptions.
        QCOMPARE(IniFile(path).ReadString("Device01", "Description"), QString("DEVICE 2"));

        // Over an existing file, without asking.
        Project.NetId = 99;
        prompt().AnswerFile(path);
        w->Menu_SaveAs_Click();
        // Only the save dialog is added, with no overwrite question in front of it.
        QCOMPARE(prompt().Records.size(), 2);
        QCOMPARE(IniFile(path).ReadString("Config", "NetID"), QString("99"));
    }

    void saveWritesDefaultFileWithoutDialog() {
        // The default file sits beside the executable, not in the program folder used for the
        // dialogs.
        QCOMPARE(DefaultSettingsPath(),
                 QDir(QCoreApplication::applicationDirPath()).filePath("NETGWDNM.ini"));
        LoadThroughMenu(Fixture(SettingsText(Devices(3))));
        prompt().Clear();
        const QString title = w->windowTitle();
        w->Menu_Save_Click();
        QCOMPARE(prompt().Records.size(), 0);
        QVERIFY(QFile::exists(DefaultSettingsPath()));
        const IniFile saved(DefaultSettingsPath());
        QCOMPARE(saved.ReadString("Config", "DNM_MACID"), QString("10"));
        QCOMPARE(saved.ReadString("Device02", "Description"), QString("DEVICE 3"));
        // The status bar says where, for a few seconds.
        const QString said = "Saved to " + QDir::toNativeSeparators(DefaultSettingsPath());
        QCOMPARE(w->PanelText(2), said);
        // The message clears after StatusMessageMs, and the extra 2000 ms leaves room for a slow
        // event loop.
        QTRY_COMPARE_WITH_TIMEOUT(w->PanelText(2), QString(), frmNETGW_DNM::StatusMessageMs + 2000);
        // Saving changes no state.
        QVERIFY(Diagram.OfflineMode);
        QCOMPARE(int(Diagram.NodeCount), 3);
        QCOMPARE(w->windowTitle(), title);
    }

    // Each kind of file opens where that kind was last picked: the program
    // folder until then, and again once that folder is gone.
    void fileDialogsRememberTheirFolder() {
        // Unscripted, so the dialog is cancelled, but its starting folder is still recorded.
        w->Menu_Load_Click(); // cancelled
        QCOMPARE(prompt().Records.last().File.InitialDir, ProgramDir());

        auto other = std::make_unique<QTemporaryDir>();
        const QString path = other->filePath("elsewhere.ini");
        QVERIFY(WriteAll(path, SettingsText(Devices(1))));
        LoadThroughMenu(path);
        QVERIFY(Diagram.OfflineMode);
        w->Menu_Load_Click();
        QCOMPARE(prompt().Records.last().File.InitialDir, other->path());
        // Other kinds keep their own.
        QCOMPARE(LastFolder("eeprom", ProgramDir()), ProgramDir());

        // Deleting the folder makes the next dialog fall back to the program folder.
        other.reset();
        w->Menu_Load_Click();
        QCOMPARE(prompt().Records.last().File.InitialDir, ProgramDir());
    }

    void cancelledSaveAsWritesNothing() {
        LoadThroughMenu(Fixture(SettingsText(Devices(1))));
        prompt().Clear();
        const QStringList filesBefore = QDir(dir->path()).entryList(QDir::Files);
        w->Menu_SaveAs_Click(); // unscripted: cancelled
        QCOMPARE(RecordsOf(ScriptedPrompt::Kind::SaveFile), 1);
        QCOMPARE(prompt().Records.size(), 1);
        QCOMPARE(QDir(dir->path()).entryList(QDir::Files), filesBefore);
        QVERIFY(!QFile::exists(DefaultSettingsPath()));
        QVERIFY(Diagram.OfflineMode);
    }

    void saveAfterLoadReproducesFullFile() {
        // 63 devices with varied fields, full memory maps.
        QList<Dev> devices;
        // (mac*7)%255 stays between 0 and 254, so no device has allocation 255 and all 63 get
        // rows.
        for (int mac = 0; mac < MaxDeviceNodes; ++mac)
            devices.append({mac, (mac * 7) % 255, QString("Drive %1").arg(mac)});
        // MaxMemCmds entries fill both memory maps, exercising the largest file the loader
        // accepts.
        const QByteArray t = SettingsText(devices, "GX-4120", MaxMemCmds);
        const QString original = Fixture(t, "full.ini");
        LoadThroughMenu(original);
        QCOMPARE(prompt().Messages(), QStringList());
        QCOMPARE(int(Diagram.NodeCount), 63);

        const QString copy = dir->filePath("copy.ini");
        prompt().AnswerFile(copy);
        w->Menu_SaveAs_Click();
        QCOMPARE(prompt().Messages(), QStringList());

        const IniFile a(original), b(copy);
        QStringList sections = {"Config", "COM1", "COM2", "ConfigMBInputMemCmd",
                                "ConfigMBOutputMemCmd"};
        for (int mac = 0; mac < MaxDeviceNodes; ++mac)
            sections << QString("Device%1").arg(mac, 2, 10, QLatin1Char('0'));
        int values = 0;
        for (const QString &section : sections) {
            QCOMPARE(b.Keys(section), a.Keys(section));
            for (const QString &key : a.Keys(section)) {
                QString expected = a.ReadString(section, key);
                // The diagram's row names replace the file's descriptions.
                if (key == "Description")
                    expected = QString("DEVICE %1").arg(section.mid(6).toInt() + 1);
                QVERIFY2(b.ReadString(section, key) == expected,
                         qPrintable(section + "/" + key + ": " + b.ReadString(section, key)));
                ++values;
            }
        }
        // Config has 13 keys, each COM section 6, each memory section its count key plus the
        // entries, and each device MACID, AllocateChoiceByte, Description and four connection
        // lines.
        QCOMPARE(values, 13 + 2 * 6 + 2 * 101 + 63 * 7);
        // Saving writes no section for a MAC that the loaded file did not contain.
        QVERIFY(!b.HasSection("Device63"));
    }
};

// The main window needs widgets, so this test uses a full application rather than a core one.
QTEST_MAIN(TestFileUi)
#include "tst_fileui.moc"
