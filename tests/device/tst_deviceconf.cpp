// The Device Configuration dialog without a gateway: the configured I/O
// grids, the MAC ID and description boxes, the device list, the packet-rate
// boxes and the catalogue, on a configuration loaded for offline viewing.
// Also the apply's request plan, which needs no socket.

#include "DeviceDialogs.h"
#include "TestSupport.h"

#include "link/DeviceApply.h"
#include "link/Frames.h"
#include "model/DeviceConfig.h"
#include "model/ProjectConfig.h"
#include "platform/widgets/Twips.h"

#include <QComboBox>
#include <QLabel>
#include <memory>

namespace {

// Master 0; node 1 = MAC 5 "Valve" (no I/O data), node 2 = MAC 9 "Drive"
// (Cyclic 6/6 at 500 ms); slot 20 used but on no node.
void LoadOfflineModel() {
    // Offline, the dialog opens with everything editable and OK greyed, as
    // startUpShowsTheActiveNode checks.
    Diagram.OfflineMode = true;
    Diagram.NodeList[0] = {0, "MASTER"};
    Diagram.NodeList[1] = {5, "Valve"};
    Diagram.NodeList[2] = {9, "Drive"};
    // Counts nodes 1 and 2; node 0 is the master and is not counted.
    Diagram.NodeCount = 2;
    // Node 1 is MAC 5, so the dialog opens on "05  Valve".
    Diagram.ActiveNode = 1;
    Project.Devices[5].MacId = 5;
    Project.Devices[5].Description = "Valve";
    Project.Devices[9].MacId = 9;
    Project.Devices[9].Description = "Drive";
    // Only the Drive's Cyclic connection has data. There is one input and one output entry, so
    // EntryCount is their sum, the same rule ioGrid checks on the working copy.
    IoConnection &cyc = Project.Devices[9].Connections[ConnCyclic];
    cyc.InputSize = cyc.OutputSize = 6;
    cyc.PacketRate = 500;
    cyc.InputEntryCount = cyc.OutputEntryCount = 1;
    cyc.EntryCount = 2;
    // Slot 20 is in Project.Devices but on no entry of NodeList. It still lists as "20  Spare",
    // and applyPlan shows such a slot is never sent.
    Project.Devices[20].MacId = 20;
    Project.Devices[20].Description = "Spare";
}

// Items read "MM  description", with the MAC ID as two digits, e.g. "05  Valve".
QStringList ListItems(frmDeviceConf *d) {
    QStringList items;
    for (int i = 0; i < d->ActualDevice->count(); ++i)
        items << d->ActualDevice->itemText(i);
    return items;
}

} // namespace

class TestDeviceConf : public QObject {
    Q_OBJECT

    std::unique_ptr<PromptScope> ps;
    // Declared after ps and reset before it in cleanup, so the window and its dialog go while the
    // scripted prompt still exists.
    std::unique_ptr<frmNETGW_DNM> w;
    frmDeviceConf *d = nullptr;

    ScriptedPrompt &Prompt() { return ps->prompt; }
    // Reads the dialog's working copy, not Project, so tests can tell an edit apart from what only
    // OK writes to the model.
    const DeviceEntry &Slot(int mac) const { return d->Working().Devices[mac]; }

private slots:
    // Pins the twips conversion at 96 DPI so width checks such as TwipsToPixelsX(1150) do not
    // depend on the screen.
    void initTestCase() { SetTwipsDpiOverride(96); }

    void init() {
        ps = std::make_unique<PromptScope>();
        w = std::make_unique<frmNETGW_DNM>();
        w->show();
        // The model is loaded before the dialog opens, because the dialog reads it when it is
        // shown.
        LoadOfflineModel();
        w->ShowChildWindow("frmDeviceConf");
        d = DeviceDialog(*w);
        QVERIFY(d);
        // Clicks at CellRect positions need the dialog laid out and exposed first.
        QVERIFY(QTest::qWaitForWindowExposed(d));
    }

    void cleanup() {
        d = nullptr;
        w.reset();
        // Flushes deleteLater'd objects while the prompt scope is still alive; the order reverses
        // init.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ps.reset();
    }

    // ---------------------------------------------------------------- start-up

    void startUpShowsTheActiveNode() {
        QCOMPARE(d->windowTitle(), QString("Device Configuration"));
        QCOMPARE(d->DstMACID->text(), QString("5"));
        QCOMPARE(d->DstDescription->text(), QString("Valve"));
        QCOMPARE(ListItems(d), (QStringList{"05  Valve", "09  Drive", "20  Spare"}));
        QCOMPARE(d->ActualDevice->currentText(), QString("05  Valve"));
        // Connection 0 is Polling, the index ConnPolling and d->Table(0) use throughout.
        QCOMPARE(d->CurrentConnection(), 0);
        QVERIFY(d->ConnectionType[0]->isChecked());
        QVERIFY(d->ConfIoGrid[0]->isVisible());
        QVERIFY(!d->ConfIoGrid[1]->isVisible());
        // Device 5 stores no rate, so the box shows 200.
        QCOMPARE(d->DstEPR[0]->text(), QString("200"));
        // Offline: everything editable, OK greyed; the main window waits.
        QVERIFY(!d->CmdBtn_OK->isEnabled());
        QVERIFY(d->CmdBtn_Cancel->isEnabled());
        QVERIFY(d->DstMACID->isEnabled() && d->btmAddConfIO->isEnabled());
        QVERIFY(!w->isEnabled());
        // While the dialog is open, the main window is disabled and its Timer2 is stopped.
        QVERIFY(!w->Timer2()->isActive());

        // The catalogue: two rows whatever device is shown, the first selected.
        QTreeWidget *list = d->AvailableTypes;
        QCOMPARE(list->topLevelItemCount(), 2);
        QCOMPARE(list->topLevelItem(0)->text(0), QString("BYTE ARRAY"));
        QCOMPARE(list->topLevelItem(0)->text(1), QString("Input"));
        QCOMPARE(list->topLevelItem(1)->text(1), QString("Output"));
        QCOMPARE(list->topLevelItem(1)->text(2), QString("1"));
        QCOMPARE(list->headerItem()->text(0), QString("Data Type"));
        QCOMPARE(list->headerItem()->text(2), QString("Data Length"));
        QCOMPARE(list->selectedItems(), QList<QTreeWidgetItem *>{list->topLevelItem(0)});

        // Grid headers as laid out.
        const QAbstractItemModel *m = d->ConfIoGrid[0]->model();
        QCOMPARE(m->headerData(0, Qt::Horizontal).toString(), QString("Data Type"));
        QCOMPARE(m->headerData(7, Qt::Horizontal).toString(), QString("O Addr."));
        QVERIFY(d->ConfIoGrid[0]->columnWidth(0) >= TwipsToPixelsX(1150));

        // Cancel drops the working copies; the main window comes back.
        QTest::mouseClick(d->CmdBtn_Cancel, Qt::LeftButton);
        // Cancel deletes the dialog later; ChildWindow only returns null after the deferred delete
        // has run.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!w->ChildWindow("frmDeviceConf"));
        QVERIFY(w->isEnabled());
    }

    // The Setting menu's entry opens on the selected device; without one
    // selected, on the active node (the master when there are no devices),
    // and when that names no node it says why nothing opens.
    void menuOpensTheSelectedDevice_data() {
        QTest::addColumn<int>("selected");
        QTest::addColumn<int>("active");
        QTest::addColumn<int>("shown"); // MAC ID, or -1 for nothing
        QTest::newRow("device") << 2 << 2 << 9;
        // The selected node (1, MAC 5) wins over an active node on index 3, which is past
        // NodeCount.
        QTest::newRow("device, active node on the free slot") << 1 << 3 << 5;
        QTest::newRow("device, active node on another") << 1 << 2 << 5;
        QTest::newRow("master") << 0 << 0 << 0;
        // A selected master falls back to the active node, here MAC 9.
        QTest::newRow("master, active device") << 0 << 2 << 9;
        // Index 3 names no node, so nothing opens and the message is shown.
        QTest::newRow("free slot") << 3 << 3 << -1;
        QTest::newRow("master, active node gone") << 0 << 3 << -1;
        // Active node 64 lies beyond any node index.
        QTest::newRow("64") << 0 << 64 << -1;
    }
    void menuOpensTheSelectedDevice() {
        QFETCH(int, selected);
        QFETCH(int, active);
        QFETCH(int, shown);
        // Drops the dialog init opened, so DeviceDialog can only find the one the menu opens.
        d->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Diagram.SelectedNode = uint8_t(selected);
        Diagram.ActiveNode = uint8_t(active);
        w->Menu_DeviceConf_Click();
        frmDeviceConf *again = DeviceDialog(*w);
        QCOMPARE(again != nullptr, shown >= 0);
        // An opened dialog disables the main window; when nothing opens, the window stays enabled.
        QCOMPARE(w->isEnabled(), shown < 0);
        if (again) QCOMPARE(int(again->ShownMac()), shown);
        QCOMPARE(Prompt().Messages(),
                 shown < 0 ? QStringList{"No device is selected. Click a device in the diagram "
                                         "first."}
                           : QStringList());
    }

    // ---------------------------------------------------------------- the I/O grid

    // Each script runs on the Polling grid of device 5, which starts empty.
    // Tokens: +in/+out add a catalogue entry; cR.C clicks a cell; a digit,
    // BS, ESC or x is typed where the focus is; del clicks delete (del:y
    // answers Yes).
    void ioGrid_data() {
        // Cells are written "row.col=text"; produced and consumed are the size box texts of
        // connection 0.
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("cells");
        QTest::addColumn<QString>("produced");
        QTest::addColumn<QString>("consumed");
        QTest::addColumn<int>("beeps");
        QTest::addColumn<QStringList>("messages");
        const QStringList none;

        // A new input row gets number 1, "Input", "IB" and the catalogue's length of 1. Its output
        // columns stay empty.
        QTest::newRow("input row")
            << "+in" << QStringList{"1.0=1", "1.2=Input", "1.3=IB", "1.4=1", "1.5=0", "1.7="} << "1"
            << "0" << 0 << none;
        QTest::newRow("output row")
            << "+out" << QStringList{"1.0=1", "1.2=Output", "1.6=OB", "1.7=1", "1.8=0", "1.4="}
            << "0"
            << "1" << 0 << none;
        // Three digits are taken, and the fourth beeps and is dropped, so 128 stays.
        QTest::newRow("1 2 8 then a fourth digit")
            << "+in 1 2 8 9" << QStringList{"1.4=128"} << "128"
            << "0" << 1 << none;
        QTest::newRow("backspace in the editor") << "+in 1 2 BS" << QStringList{"1.4=1"} << "1"
                                                 << "0" << 0 << none;
        // Erasing every digit stores 0, not an empty cell.
        QTest::newRow("backspace to nothing") << "+in 5 BS" << QStringList{"1.4=0"} << "0"
                                              << "0" << 0 << none;
        QTest::newRow("backspace then digit") << "+in 5 BS 7" << QStringList{"1.4=7"} << "7"
                                              << "0" << 0 << none;
        // Backspace with no editor open clears the length to 0.
        QTest::newRow("backspace on the grid") << "+in BS" << QStringList{"1.4=0"} << "0"
                                               << "0" << 0 << none;
        // A non-digit beeps and changes nothing.
        QTest::newRow("other key on the grid") << "+in x" << QStringList{"1.4=1"} << "1"
                                               << "0" << 1 << none;
        QTest::newRow("other key in the editor") << "+in 4 x" << QStringList{"1.4=4"} << "4"
                                                 << "0" << 1 << none;
        // Clicking the length cell again restarts it at 0, dropping the 10 typed before.
        QTest::newRow("click restarts a length at 0")
            << "+in 1 0 c1.4" << QStringList{"1.4=0"} << "0"
            << "0" << 0 << none;
        QTest::newRow("then digits count again")
            << "+in 1 0 c1.4 7 5" << QStringList{"1.4=75"} << "75"
            << "0" << 0 << none;
        QTest::newRow("escape keeps the value") << "+in 4 2 ESC" << QStringList{"1.4=42"} << "42"
                                                << "0" << 0 << none;
        QTest::newRow("escape on the grid") << "+in ESC" << QStringList{"1.4=1"} << "1"
                                            << "0" << 1 << none;
        // The click closes the editor, and the 9 typed on plain cell 1.1 is ignored without a
        // beep.
        QTest::newRow("click on another cell closes the editor")
            << "+in 3 c1.1 9" << QStringList{"1.4=3"} << "3"
            << "0" << 0 << none;
        // The new output row becomes current, so the 4 lands in its output length 2.7 and produced
        // stays 8.
        QTest::newRow("both directions")
            << "+in 8 +out 4" << QStringList{"1.4=8", "2.0=2", "2.2=Output", "2.7=4"} << "8"
            << "4" << 0 << none;
        // Each direction appears at most once per connection; the second add only shows the
        // message.
        QTest::newRow("input twice") << "+in +in" << QStringList{"1.2=Input", "2.2="} << "1"
                                     << "0" << 0 << QStringList{"Already In Configurated Table!!"};
        QTest::newRow("output twice") << "+out 9 +out" << QStringList{"1.7=9", "2.0="} << "0"
                                      << "9" << 0 << QStringList{"Already In Configurated Table!!"};
        // After the Yes, the output row moves up to row 1. The second delete has no Yes queued, so
        // its question is answered as No and the row stays.
        QTest::newRow("delete row 1 of two renumbers")
            << "+in 8 +out 4 c1.1 del:y c1.1 del"
            << QStringList{"1.0=1", "1.2=Output", "1.6=OB", "1.7=4", "1.4=", "2.0=", "2.2="} << "0"
            << "4" << 0
            << QStringList{"Are You Sure To Delete Row 1 Data?",
                           "Are You Sure To Delete Row 1 Data?"};
        QTest::newRow("delete the output row")
            << "+in 8 +out 4 c2.2 del:y" << QStringList{"1.4=8", "2.0=", "2.7="} << "8"
            << "0" << 0 << QStringList{"Are You Sure To Delete Row 2 Data?"};
        QTest::newRow("delete answered no")
            << "+in 8 del" << QStringList{"1.4=8"} << "8"
            << "0" << 0 << QStringList{"Are You Sure To Delete Row 1 Data?"};
        // With no rows, delete asks nothing and only reports.
        QTest::newRow("delete on an empty grid")
            << "del" << QStringList{"1.2="} << "0"
            << "0" << 0 << QStringList{"No Data in Configured Table"};
        // Row 5 holds no entry, so delete refuses without asking.
        QTest::newRow("delete below the rows") << "+in c5.2 del" << QStringList{"1.4=1"} << "1"
                                               << "0" << 0 << QStringList{"No Entry Selected."};
    }

    void ioGrid() {
        QFETCH(QString, script);
        QFETCH(QStringList, cells);
        QFETCH(QString, produced);
        QFETCH(QString, consumed);
        QFETCH(int, beeps);
        QFETCH(QStringList, messages);

        // Any other token is typed as its first character only, so "12" would send just '1'.
        for (const QString &t : script.split(' ', Qt::SkipEmptyParts)) {
            if (t == "+in" || t == "+out") {
                AddType(d, t == "+in" ? 1 : 2);
            } else if (t.startsWith('c')) {
                const QStringList rc = t.mid(1).split('.');
                ClickCell(d, rc[0].toInt(), rc[1].toInt());
            } else if (t.startsWith("del")) {
                // The answer must be queued before the click, because the question is asked during
                // it.
                if (t == "del:y") Prompt().AnswerMessage(MsgResult::Yes);
                QTest::mouseClick(d->btmDeleteCongIO, Qt::LeftButton);
            } else if (t == "BS") {
                TypeKey(d, Qt::Key_Backspace);
            } else if (t == "ESC") {
                TypeKey(d, Qt::Key_Escape);
            } else {
                TypeChar(d, t[0].toLatin1());
            }
        }

        // Each expected cell is checked both in the table and in the grid's shown text, so model
        // and view cannot drift apart.
        const IoTable &table = d->Table(0);
        ConfiguredIoGrid *g = d->ConfIoGrid[0];
        for (const QString &c : cells) {
            const QString at = c.section('=', 0, 0);
            const int row = at.section('.', 0, 0).toInt();
            const int col = at.section('.', 1, 1).toInt();
            QVERIFY2(table.Cell(row, col) == c.section('=', 1), qPrintable(c));
            QVERIFY2(g->Text(row, col) == c.section('=', 1), qPrintable(c + " (shown)"));
        }
        QCOMPARE(d->DstProdSize[0]->text(), produced);
        QCOMPARE(d->DstConsSize[0]->text(), consumed);
        QCOMPARE(Prompt().Beeps(), beeps);
        QCOMPARE(Prompt().Messages(), messages);

        // The working copy follows the grid at every step.
        const IoConnection &io = Slot(5).Connections[ConnPolling];
        QCOMPARE(io.EntryCount, uint8_t(io.InputEntryCount + io.OutputEntryCount));
        // Sizes are compared only for a direction that has entries, because an empty direction's
        // box shows 0.
        if (io.InputEntryCount) QCOMPARE(QString::number(io.InputSize), produced);
        if (io.OutputEntryCount) QCOMPARE(QString::number(io.OutputSize), consumed);
        // Every script that adds a row marks the map invalid. Only the lone "del" script, which
        // changes nothing, leaves it valid.
        QCOMPARE(Slot(5).MapInvalid, !script.startsWith("del"));
        // Nothing reaches the model before OK.
        QCOMPARE(Project.Devices[5].Connections[ConnPolling].EntryCount, uint8_t(0));
        QVERIFY(!Project.Devices[5].MapInvalid);
    }

    void messagesCarryTheirTitles() {
        AddType(d, 1);
        AddType(d, 1);
        ClickCell(d, 6, 3);
        QTest::mouseClick(d->btmDeleteCongIO, Qt::LeftButton);
        ClickCell(d, 1, 1);
        QTest::mouseClick(d->btmDeleteCongIO, Qt::LeftButton);
        // Record 0 is the duplicate warning from the second add, record 1 the note for empty row
        // 6, and record 2 the unanswered delete question for row 1.
        const auto &r = Prompt().Records;
        QCOMPARE(r.size(), 3);
        QCOMPARE(r[0].Title, QString("Warning"));
        QCOMPARE(r[0].Icon, MsgIcon::Question);
        QCOMPARE(r[1].Title, QString("Comment"));
        QCOMPARE(r[1].Icon, MsgIcon::Question);
        QCOMPARE(r[2].Title, QString::fromUtf8("Delete Data\xEF\xBC\x81"));
        QCOMPARE(r[2].Icon, MsgIcon::None);
        QCOMPARE(r[2].Buttons, MsgButtons::YesNo);
    }

    void currentLengthCellIsPaleYellow() {
        ConfiguredIoGrid *g = d->ConfIoGrid[0];
        const QColor window = g->palette().color(QPalette::Base);
        AddType(d, 1);
        // Adding a row highlights its current length cell; clicking a plain cell brings back the
        // palette's Base colour.
        QCOMPARE(g->CellColour(1, 4), QColor(255, 255, 128));
        ClickCell(d, 1, 2);
        QCOMPARE(g->CellColour(1, 4), window);
        QCOMPARE(g->CellColour(1, 2), window);
        // The editor lies on the cell it edits.
        TypeChar(d, '3');
        QVERIFY(d->txtEdit->isHidden()); // a click on a plain cell: no editor, keys ignored
        ClickCell(d, 1, 4);
        QVERIFY(d->txtEdit->isVisible());
        const QRect cell = g->CellRect(1, 4);
        // The grid works in viewport coordinates and the editor in dialog coordinates, hence the
        // mapTo.
        QCOMPARE(d->txtEdit->geometry(),
                 QRect(g->viewport()->mapTo(d, cell.topLeft()), cell.size()));
        // Switching the connection hides it.
        d->ConnectionType[1]->click();
        QVERIFY(d->txtEdit->isHidden());
    }

    void cosAndCyclicExcludeEachOther() {
        d->ConnectionType[ConnCos]->click();
        QCOMPARE(d->CurrentConnection(), int(ConnCos));
        // Output data on COS greys out the Cyclic choice.
        AddType(d, 2);
        QVERIFY(!d->ConnectionType[ConnCyclic]->isEnabled());
        QVERIFY(d->ConnectionType[ConnCos]->isEnabled());
        // A length of 0 is no data.
        ClickCell(d, 1, 7);
        QVERIFY(d->ConnectionType[ConnCyclic]->isEnabled());
        TypeChar(d, '2');
        QVERIFY(!d->ConnectionType[ConnCyclic]->isEnabled());
        Prompt().AnswerMessage(MsgResult::Yes);
        QTest::mouseClick(d->btmDeleteCongIO, Qt::LeftButton);
        QVERIFY(d->ConnectionType[ConnCyclic]->isEnabled());

        // Device 9 has Cyclic data: COS is greyed while it is shown, and
        // again free for device 5.
        d->ActualDevice_Click(1);
        QCOMPARE(d->ShownMac(), uint8_t(9));
        QVERIFY(!d->ConnectionType[ConnCos]->isEnabled());
        d->ActualDevice_Click(0);
        QVERIFY(d->ConnectionType[ConnCos]->isEnabled());
    }

    // ---------------------------------------------------------------- devices

    void chosenDeviceShowsItsOwnValues() {
        d->ActualDevice_Click(1);
        QCOMPARE(d->DstMACID->text(), QString("9"));
        QCOMPARE(d->DstDescription->text(), QString("Drive"));
        // Switching devices goes back to Polling, which is empty for the Drive, so its produced
        // size shows 0.
        QCOMPARE(d->CurrentConnection(), 0);
        QCOMPARE(d->DstProdSize[0]->text(), QString("0"));
        QCOMPARE(d->DstEPR[ConnCyclic]->text(), QString("500"));
        // COS has no stored rate, so it shows the 200 default.
        QCOMPARE(d->DstEPR[ConnCos]->text(), QString("200"));
        QCOMPARE(d->DstProdSize[ConnCyclic]->text(), QString("6"));
        QCOMPARE(d->Table(ConnCyclic).Cell(2, IoTable::ColOutputLength), QString("6"));
        // The input row comes first, so the Cyclic output row is number 2, with length 6.
        QCOMPARE(d->Table(ConnCyclic).Cell(2, IoTable::ColNumber), QString("2"));
        // A slot on no node can be looked at too.
        d->ActualDevice_Click(2);
        QCOMPARE(d->ShownMac(), uint8_t(20));
    }

    void macIdEdits_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("message");
        QTest::newRow("free") << "7"
                              << "7"
                              << "";
        // "05" parses as 5, the device's own MAC ID, so nothing moves and the box is normalised.
        QTest::newRow("same") << "05"
                              << "5"
                              << "";
        QTest::newRow("another node") << "9"
                                      << "5"
                                      << "The MACID you set already is in use!!!";
        QTest::newRow("the master") << "0"
                                    << "5"
                                    << "The MACID you set already is in use!!!";
        // An empty box counts as 0 and collides with the master.
        QTest::newRow("emptied is the master's 0") << ""
                                                   << "5"
                                                   << "The MACID you set already is in use!!!";
        // Slot 20 is refused although it is on no node, so the check covers every used slot.
        QTest::newRow("a slot on no node") << "20"
                                           << "5"
                                           << "The MACID you set already is in use!!!";
        // Only 0 to 63 are valid MAC IDs.
        QTest::newRow("out of range") << "64"
                                      << "5"
                                      << "MACID is invalid. Value range: 0 ~ 63.";
        QTest::newRow("99") << "99"
                            << "5"
                            << "MACID is invalid. Value range: 0 ~ 63.";
    }
    void macIdEdits() {
        QFETCH(QString, typed);
        QFETCH(QString, box);
        QFETCH(QString, message);
        AddType(d, 1); // device 5 has Polling input data to carry along
        // Calls the focus handlers directly; focusChangesRunTheBoxRules covers real focus changes.
        d->DstMACID_GotFocus();
        d->DstMACID->setText(typed);
        d->DstMACID_LostFocus();
        QCOMPARE(d->DstMACID->text(), box);
        QCOMPARE(Prompt().Messages(), message.isEmpty() ? QStringList() : QStringList{message});
        // Only the "free" row moves the device.
        if (message.isEmpty() && box != "5") {
            // Moved: slot 7 holds the device, slot 5 is empty, node 1 follows.
            QCOMPARE(Slot(7).MacId, uint8_t(7));
            QCOMPARE(Slot(7).Description, QString("Valve"));
            QCOMPARE(Slot(7).Connections[ConnPolling].InputEntryCount, uint8_t(1));
            // The vacated slot is marked with EmptyMacId, and its connection data goes with the
            // move.
            QCOMPARE(Slot(5).MacId, EmptyMacId);
            QCOMPARE(Slot(5).Connections[ConnPolling].InputEntryCount, uint8_t(0));
            QCOMPARE(d->Working().Nodes[1].MacId, uint8_t(7));
            QCOMPARE(ListItems(d), (QStringList{"07  Valve", "09  Drive", "20  Spare"}));
            QCOMPARE(d->ActualDevice->currentText(), QString("07  Valve"));
            QCOMPARE(d->Table(0).Cell(1, IoTable::ColInputLength), QString("1"));
        } else {
            QCOMPARE(Slot(5).MacId, uint8_t(5));
            QCOMPARE(d->Working().Nodes[1].MacId, uint8_t(5));
            QCOMPARE(d->ActualDevice->currentText(), QString("05  Valve"));
        }
        QCOMPARE(Diagram.NodeList[1].MacId, uint8_t(5)); // the model waits for OK
    }

    void descriptionEdits_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("refused");
        // Text is trimmed before the clash check, and the check is case-sensitive, so "drive" is
        // accepted.
        QTest::newRow("new") << "Valve bank"
                             << "Valve bank" << false;
        QTest::newRow("trimmed, same") << "  Valve "
                                       << "Valve" << false;
        QTest::newRow("another node's") << "Drive"
                                        << "Valve" << true;
        QTest::newRow("another node's, trimmed") << " Drive  "
                                                 << "Valve" << true;
        QTest::newRow("other case") << "drive"
                                    << "drive" << false;
        QTest::newRow("the master") << "MASTER"
                                    << "Valve" << true;
    }
    void descriptionEdits() {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        QFETCH(bool, refused);
        // Starts on connection 2, so the last check can tell whether leaving the box went back to
        // Polling: accepted edits do, refused ones do not.
        d->ConnectionType[2]->click();
        d->DstDescription_GotFocus();
        d->DstDescription->setText(typed);
        d->DstDescription_LostFocus();
        QCOMPARE(Prompt().Messages(),
                 refused ? QStringList{"Symbolic description already exists!!!"} : QStringList());
        QCOMPARE(d->DstDescription->text(), stored);
        QCOMPARE(Slot(5).Description, stored);
        QCOMPARE(d->Working().Nodes[1].Description, stored);
        QCOMPARE(d->ActualDevice->itemText(0), "05  " + stored);
        // Leaving the box shows the device again from its Polling connection.
        QCOMPARE(d->CurrentConnection(), refused ? 2 : 0);
    }

    void focusChangesRunTheBoxRules() {
        d->activateWindow();
        // setFocus only produces focus-out events, and so runs the LostFocus rules, once the
        // dialog is the active window.
        QVERIFY(QTest::qWaitForWindowActive(d));
        d->DstMACID->setFocus(Qt::TabFocusReason);
        d->DstMACID->setText("63");
        d->DstDescription->setFocus(Qt::TabFocusReason);
        // 63 is the highest valid MAC ID; the device moves there when the MAC ID box loses focus.
        QCOMPARE(d->ShownMac(), uint8_t(63));
        QCOMPARE(d->ActualDevice->currentText(), QString("63  Valve"));
        d->DstDescription->setText("Drive");
        d->DstEPR[0]->setFocus(Qt::TabFocusReason);
        QCOMPARE(Prompt().Messages(), QStringList{"Symbolic description already exists!!!"});
        // The refused description is put back to the stored "Valve".
        QCOMPARE(d->DstDescription->text(), QString("Valve"));
    }

    // The estimate follows the working copy, edit by edit, at 125 kbit/s:
    // the Drive's Cyclic 6/6 every 500 ms (95 + 47 + 95 bits a round, 115 +
    // 55 + 115 worst case), then the Valve's 1-byte Polling input (a 0-byte
    // poll and a 1-byte response, 47 + 55 bits, 55 + 65 worst case).
    void budgetFollowsTheEdits() {
        // At 125 kbit/s, 237 bits every 500 ms is 474 bit/s, about 0.4 %. The worst case, 285
        // bits, is 570 bit/s, about 0.5 %.
        QVERIFY(d->LblBudget->text().startsWith("Bus load estimate: 0.5 % worst case (0.4 % "
                                                "typical)"));
        AddType(d, 1);
        // The Valve's poll at the 200 ms default adds 102 bits, or 510 bit/s, giving 984 bit/s
        // (0.8 %). Worst case it adds 120 bits, or 600 bit/s, giving 1170 bit/s (0.9 %).
        QVERIFY2(d->LblBudget->text().contains("0.9 % worst case (0.8 % typical)"),
                 qPrintable(d->LblBudget->text()));
        SetPacketRate(d, ConnPolling, "10");
        // At 10 ms the poll costs 10200 bit/s, so the typical load is 10674 bit/s (8.5 %). Worst
        // case it costs 12000 bit/s, so the total is 12570 bit/s (about 10 %).
        QVERIFY2(d->LblBudget->text().contains("10 % worst case (8.5 % typical)"),
                 qPrintable(d->LblBudget->text()));
        QVERIFY(d->LblBudget->text().contains("poll cycle about"));
        // Only OK writes the model.
        QCOMPARE(Project.Devices[5].Connections[ConnPolling].InputSize, 0);
    }

    void packetRateBox_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("box");
        QTest::addColumn<int>("stored");
        QTest::newRow("plain") << "250"
                               << "250" << 250;
        // 65535 is the largest rate accepted.
        QTest::newRow("largest that travels") << "65535"
                                              << "65535" << 65535;
        // Refused, never cut to fit: the box keeps the rate it had.
        QTest::newRow("above 16 bits") << "70000"
                                       << "1000" << 1000;
        QTest::newRow("five nines") << "99999"
                                    << "1000" << 1000;
        QTest::newRow("emptied keeps the last") << ""
                                                << "1000" << 1000;
        // 0 is accepted as a rate.
        QTest::newRow("zero") << "0"
                              << "0" << 0;
    }
    void packetRateBox() {
        QFETCH(QString, typed);
        QFETCH(QString, box);
        QFETCH(int, stored);
        d->ConnectionType[ConnBitStrobe]->click();
        // Sets a known rate first, so a refused entry has a previous value to keep.
        SetPacketRate(d, ConnBitStrobe, "1000");
        SetPacketRate(d, ConnBitStrobe, typed);
        QCOMPARE(d->DstEPR[ConnBitStrobe]->text(), box);
        QCOMPARE(Slot(5).Connections[ConnBitStrobe].PacketRate, stored);
        // Only digits get in.
        d->DstEPR[ConnBitStrobe]->clear();
        QTest::keyClicks(d->DstEPR[ConnBitStrobe], "1a2-3");
        QCOMPARE(d->DstEPR[ConnBitStrobe]->text(), QString("123"));
        // The letter and the minus sign each beep once and are kept out.
        QCOMPARE(Prompt().Beeps(), 2);
    }

    void catalogueAlwaysHasASelection() {
        QTreeWidget *list = d->AvailableTypes;
        list->clearSelection();
        // Clearing the selection leaves one item selected.
        QCOMPARE(list->selectedItems().size(), 1);
        list->setCurrentItem(list->topLevelItem(1));
        list->clearSelection();
        QCOMPARE(list->selectedItems(), QList<QTreeWidgetItem *>{list->topLevelItem(1)});
        QTest::mouseClick(d->btmAddConfIO, Qt::LeftButton);
        // The add uses the entry that stayed selected, so row 1 is the output.
        QCOMPARE(d->Table(0).Cell(1, IoTable::ColDescription), QString("Output"));
        // A double-click on an entry adds it.
        const QRect r = list->visualItemRect(list->topLevelItem(0));
        // A real double-click: a click, then the second press.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, r.center());
        // Input is a new direction here, so the add goes to row 2 without a duplicate message.
        QCOMPARE(d->Table(0).Cell(2, IoTable::ColDescription), QString("Input"));
        QCOMPARE(Prompt().Messages(), QStringList());
    }

    // ---------------------------------------------------------------- the apply's plan

    void applyPlan() {
        auto w2 = std::make_unique<DeviceWorkingCopy>();
        w2->NodeCount = 2;
        w2->Nodes[1].MacId = 3;
        w2->Nodes[2].MacId = 9;
        w2->Devices[3].MacId = 3;
        w2->Devices[9].MacId = 9;
        w2->Devices[3].Connections[ConnPolling] = {8, 0, 4, 0, 200, 2, 1, 1};
        w2->Devices[9].Connections[ConnCyclic] = {0, 0, 2, 0, 70000, 1, 0, 1};
        // A slot on no node is not sent.
        w2->Devices[20].MacId = 20;
        w2->Devices[20].Connections[ConnPolling] = {1, 0, 0, 0, 200, 1, 1, 0};

        const QList<DeviceApplyAction> plan = DeviceApplyPlan(7, *w2);
        using K = DeviceApplyAction::Kind;
        QList<QByteArray> frames;
        int advances = 0, pausedMs = 0;
        for (const DeviceApplyAction &a : plan) {
            // Only Command and StatusRead actions carry frames; Advance and Pause actions are
            // counted separately.
            if (a.Type == K::Command || a.Type == K::StatusRead) frames << a.Frame;
            advances += a.Type == K::Advance;
            pausedMs += a.Type == K::Pause ? a.Ms : 0;
        }
        // The expected order is stop, begin, one add per node in node order, one frame per
        // connection that has data, start, then one status read per node. Slot 20 appears nowhere.
        const QList<QByteArray> expected = {
            Frames::StopAllDevices(7),
            Frames::BeginDeviceDownload(7),
            Frames::AddDevice(7, 3),
            Frames::AddDevice(7, 9),
            QByteArray::fromHex("0000000000000710010000050a4008210300080004"
                                "00c8"),
            QByteArray::fromHex("0000000000000710010000050a400a210900000002"
                                "1170"),
            Frames::StartAllDevices(7),
            Frames::ReadDeviceStatus(7, 3),
            Frames::ReadDeviceStatus(7, 9),
        };
        QCOMPARE(frames, expected);
        // The write-back advances once more after the plan.
        QCOMPARE(advances, 6 * 2 + 3);
        QCOMPARE(DeviceApplyProgressMaximum(2), 17);
        // 500 after the begin, 300 after each add, each connection and the
        // start, 500 before the status reads, 300 after each read.
        QCOMPARE(pausedMs, 500 + 2 * 300 + 4 * 300 + 300 + 500 + 2 * 300);

        // With no nodes, no add, connection or status frame is sent, even though Devices still
        // hold data: the plan follows the node list.
        w2->NodeCount = 0;
        frames.clear();
        for (const DeviceApplyAction &a : DeviceApplyPlan(7, *w2))
            if (a.Type == K::Command || a.Type == K::StatusRead) frames << a.Frame;
        QCOMPARE(frames,
                 (QList<QByteArray>{Frames::StopAllDevices(7), Frames::BeginDeviceDownload(7),
                                    Frames::StartAllDevices(7)}));
    }
};

// The widget tests need a full QApplication, unlike the GUI-less man page test.
QTEST_MAIN(TestDeviceConf)
#include "tst_deviceconf.moc"
