// The Internal Memory Configuration window without a gateway: its tables
// and grids, row selection, the buttons, the colour chooser, the offline
// rules, what a change repaints, tool tips and accessible cells.

#include "MapFixtures.h"
#include "TestSupport.h"
#include "ui/main/frmNETGW_DNM.h"
#include "ui/memory/MemoryGrid.h"
#include "ui/memory/frmInternalMem.h"

#include <QAccessible>
#include <QFrame>
#include <QHeaderView>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>
#include <memory>

namespace {

// The demo-like network: 5 (Polling in 8 / out 4, COS in 2), 9 (Cyclic out 6).
void DemoModel() {
    // Every test starts from this model: device 5 has an input entry of 8 bytes at offset 10 and
    // an output entry of 4 bytes at offset 0, both with connection type 1. Its COS connection and
    // device 9's Cyclic output stay unmapped.
    ResetModel();
    AddDevice(Project, 5, "Scale", {{ConnPolling, 8, 4}, {ConnCos, 2, 0}});
    AddDevice(Project, 9, "Drive", {{ConnCyclic, 0, 6}});
    AddEntry(Project, AreaInput, 10, 8, 5, 1);
    AddEntry(Project, AreaOutput, 0, 4, 5, 1);
}

// Rows are counted from 1, as in MemoryMapArea::Row, while QTableWidget items start at 0, hence
// row - 1.
QColor Background(QTableWidget *t, int row, int column) {
    return t->item(row - 1, column)->background().color();
}

} // namespace

class TestInternalMem : public QObject {
    Q_OBJECT

    std::unique_ptr<PromptScope> ps;
    // The main window owns the child window under test, and init builds a fresh one for each test.
    std::unique_ptr<frmNETGW_DNM> main;

    // Returns nullptr when the child window is missing or is not exposed in time, so each test's
    // QVERIFY(w) covers both cases.
    frmInternalMem *Open() {
        main->ShowChildWindow("frmInternalMem");
        auto *w = qobject_cast<frmInternalMem *>(main->ChildWindow("frmInternalMem"));
        if (w) {
            w->activateWindow();
            if (!QTest::qWaitForWindowExposed(w)) return nullptr;
        }
        return w;
    }
    ScriptedPrompt &prompt() { return ps->prompt; }

private slots:
    void init() {
        // The prompt scope exists before the window does, so scripted answers and recorded
        // messages cover everything it shows. Init also sets online mode, which the editing tests
        // rely on.
        ps = std::make_unique<PromptScope>();
        main = std::make_unique<frmNETGW_DNM>();
        main->show();
        DemoModel();
        Diagram.OnlineMode = true;
    }
    void cleanup() {
        // The window is destroyed while the prompt scope still exists. Emptying the model
        // afterwards gives the next test init's starting state again.
        main.reset();
        ps.reset();
        ResetModel();
    }

    void opensWithTablesAndGrids() {
        // The poller runs first, so the test can see that opening the window stops it and that
        // Cancel starts it again.
        main->StartPoller(300);
        frmInternalMem *w = Open();
        QVERIFY(w);
        QCOMPARE(w->windowTitle(), QString("Internal Memory Configuration"));
        QVERIFY(!main->isEnabled());
        QVERIFY(!main->Timer2()->isActive()); // poller stopped while open

        // The per-area widgets sit in arrays indexed by AreaInput and AreaOutput.
        QTableWidget *in = w->AddressTableGrid[AreaInput];
        QTableWidget *out = w->AddressTableGrid[AreaOutput];
        QStringList headers;
        for (int c = 0; c < in->columnCount(); ++c)
            headers << in->horizontalHeaderItem(c)->text();
        QCOMPARE(headers, QStringList({"MAC ID", "Device", "Comm.", "Desc.", "I Type", "I Len",
                                       "From", "To", "Color"}));
        // 5 has two input rows, the MAC ID and name on the first only; 9 has none.
        QCOMPARE(in->rowCount(), 2);
        // Uses the same 1-based row numbering as Background.
        auto text = [](QTableWidget *t, int r, int c) { return t->item(r - 1, c)->text(); };
        QCOMPARE(text(in, 1, 0), QString("5"));
        QCOMPARE(text(in, 1, 1), QString("Scale"));
        QCOMPARE(text(in, 1, 2), QString("Polling"));
        QCOMPARE(text(in, 1, 5), QString("8"));
        // From is 30001 plus the start offset, so offset 10 gives 30011. To adds the length less
        // one: 10 + 8 - 1 = 17 gives 30018.
        QCOMPARE(text(in, 1, 6), QString("30011"));
        QCOMPARE(text(in, 1, 7), QString("30018"));
        // A second row of the same device leaves MAC ID and name blank, and an unmapped row leaves
        // From blank.
        QCOMPARE(text(in, 2, 0), QString());
        QCOMPARE(text(in, 2, 2), QString("COS"));
        QCOMPARE(text(in, 2, 6), QString());
        QCOMPARE(out->rowCount(), 2);
        // Output row 1 is device 5's Polling output. Row 2 is device 9's Cyclic output, the first
        // row of its device, so it shows MAC ID 9. Output offset 0 gives 40001.
        QCOMPARE(text(out, 2, 0), QString("9"));
        QCOMPARE(text(out, 2, 3), QString("Output"));
        QCOMPARE(text(out, 2, 4), QString("OB"));
        QCOMPARE(text(out, 1, 6), QString("40001"));
        QCOMPARE(Background(in, 1, 8), QColor::fromRgb(w->Area(AreaInput).Row(1).Color));
        QVERIFY(in->isVisible());
        // Only the current tab's table is visible, and the input tab is current on open.
        QVERIFY(!out->isVisible());
        QCOMPARE(w->IOAddress->tabText(0), QString("Input Memory Addr."));
        QCOMPARE(w->IOAddress->tabText(1), QString("Output Memory Addr."));

        // Mapped bytes in the row's colour; the grid is 32 x 16 cells.
        const MemoryMapArea &a = w->Area(AreaInput);
        // CellUsed and CellColor are indexed by byte offset. The input row covers offsets 10..17,
        // so 17 is its last byte and 18 is free.
        QCOMPARE(a.CellUsed[10], uint8_t(1));
        QCOMPARE(a.CellColor[17], a.Row(1).Color);
        QCOMPARE(a.CellUsed[18], uint8_t(0));
        MemoryGrid *grid = w->Pic1[AreaInput];
        // 32 x 16 = 512 cells, one per byte of the area.
        QCOMPARE(grid->size(), QSize(32 * grid->CellWidth(), 16 * grid->CellHeight()));
        const QImage shot = grid->grab().toImage();
        // Byte 12 lies inside the mapped range 10..17, so the centre of its cell in a grab of the
        // grid shows the row colour.
        QCOMPARE(shot.pixelColor(grid->CellRect(12).center()), QColor::fromRgb(a.Row(1).Color));
        // A free cell: white, with a black band on its right and bottom edge.
        const QRect free = grid->CellRect(100);
        QCOMPARE(shot.pixelColor(free.center()), QColor(Qt::white));
        QCOMPARE(shot.pixelColor(free.right(), free.center().y()), QColor(Qt::black));
        QCOMPARE(shot.pixelColor(free.center().x(), free.bottom()), QColor(Qt::black));

        // Cancel closes the window, enables the main window again and restarts the poller, leaving
        // the project lists as they were.
        w->Command2->click(); // Cancel
        QTRY_VERIFY(!main->ChildWindow("frmInternalMem"));
        QVERIFY(main->isEnabled());
        QVERIFY(main->Timer2()->isActive());
        QCOMPARE(Project.InputMemCmds[0].StartOffset, 10); // Cancel changes nothing
    }

    void noDevicesNoRows() {
        // Emptied after init, so the window opens on a model with no devices: both tables get no
        // rows and no byte is marked used.
        ResetModel();
        frmInternalMem *w = Open();
        QVERIFY(w);
        QCOMPARE(w->AddressTableGrid[0]->rowCount(), 0);
        QCOMPARE(w->AddressTableGrid[1]->rowCount(), 0);
        for (int a = 0; a < 2; ++a)
            QVERIFY(std::all_of(w->Area(a).CellUsed.begin(), w->Area(a).CellUsed.end(),
                                [](uint8_t u) { return u == 0; }));
    }

    void offlineRules() {
        // Offline mode disables OK, both reset buttons and auto map on both areas, but leaves
        // Change Color enabled.
        Diagram.OnlineMode = false;
        Diagram.OfflineMode = true;
        frmInternalMem *w = Open();
        QVERIFY(w);
        QVERIFY(!w->Command1->isEnabled());
        for (int a = 0; a < 2; ++a) {
            QVERIFY(!w->ResetOne[a]->isEnabled());
            QVERIFY(!w->ResetAll[a]->isEnabled());
            QVERIFY(!w->AutoMap[a]->isEnabled());
            QVERIFY(w->ChgCol[a]->isEnabled());
        }
        // Table and grid clicks do nothing without online mode.
        w->AddressTableGrid_MouseDown(AreaInput, 2, frmInternalMem::ColFrom);
        w->Pic1_MouseDown(AreaInput, 100);
        QVERIFY(prompt().Records.isEmpty());
        QCOMPARE(w->Area(AreaInput).SelectedRow, int16_t(0));
        // "Change Color" works all the same, centred on the window.
        prompt().AnswerColour(0x336699);
        w->ChgCol[AreaOutput]->click();
        QCOMPARE(w->Area(AreaOutput).BrushColor, 0x336699u);
        QCOMPARE(prompt().LastColourCentre, w->frameGeometry());
        QCOMPARE(w->Pic2[AreaOutput]->palette().color(QPalette::Window), QColor(0x336699));
        w->Command2->click();
        QTRY_VERIFY(!main->ChildWindow("frmInternalMem"));
    }

    void selectingARowTakesItsColour() {
        frmInternalMem *w = Open();
        QVERIFY(w);
        QTableWidget *in = w->AddressTableGrid[AreaInput];
        MemoryMapArea &a = w->Area(AreaInput);
        const QColor selected = QColor::fromRgb(frmInternalMem::SelectedRowColour);
        QCOMPARE(selected, QColor(111, 183, 255));

        // Selecting row 2, device 5's COS row, colours columns 0..5 of that row, turns the other
        // row white and sets the brush to the row's colour, all without a prompt.
        w->AddressTableGrid_MouseDown(AreaInput, 2, frmInternalMem::ColComm);
        QCOMPARE(a.SelectedRow, int16_t(2));
        for (int c = 0; c <= 5; ++c) {
            QCOMPARE(Background(in, 2, c), selected);
            QCOMPARE(Background(in, 1, c), QColor(Qt::white));
        }
        QCOMPARE(a.BrushColor, a.Row(2).Color);
        QVERIFY(prompt().Records.isEmpty());

        // The header row does nothing.
        w->AddressTableGrid_MouseDown(AreaInput, 0, 0);
        QCOMPARE(a.SelectedRow, int16_t(2));

        // A click on byte 40 places the row there, in its colour.
        w->Pic1_MouseDown(AreaInput, 40);
        QCOMPARE(a.Row(2).From, QString("30041"));
        QCOMPARE(in->item(1, frmInternalMem::ColTo)->text(), QString("30042"));
        QCOMPARE(a.CellColor[41], a.Row(2).Color);

        // The "Color" cell: the chooser starts at the colour last chosen;
        // bytes already painted keep theirs, the next ones take the new one.
        const uint32_t old = a.Row(2).Color;
        prompt().AnswerColour(0x204080);
        w->AddressTableGrid_MouseDown(AreaInput, 2, frmInternalMem::ColColor);
        QCOMPARE(a.Row(2).Color, 0x204080u);
        QCOMPARE(Background(in, 2, frmInternalMem::ColColor), QColor(0x204080));
        QCOMPARE(a.BrushColor, 0x204080u);
        QCOMPARE(a.CellColor[40], old);
        // Moving the row to 60 paints in the new colour and frees cell 40.
        w->Pic1_MouseDown(AreaInput, 60);
        QCOMPARE(a.CellColor[60], 0x204080u);
        QCOMPARE(a.CellUsed[40], uint8_t(0));

        prompt().AnswerColour(std::nullopt); // Cancel
        w->AddressTableGrid_MouseDown(AreaInput, 2, frmInternalMem::ColColor);
        QCOMPARE(prompt().LastColourInitial, 0x204080u);
        // Cancel in the chooser leaves the row's colour unchanged.
        QCOMPARE(a.Row(2).Color, 0x204080u);

        // Switching tabs shows the other table; both selections stay.
        w->IOAddress->setCurrentIndex(1);
        QVERIFY(w->AddressTableGrid[AreaOutput]->isVisible());
        QVERIFY(!in->isVisible());
        w->AddressTableGrid_MouseDown(AreaOutput, 1, frmInternalMem::ColDevice);
        w->IOAddress->setCurrentIndex(0);
        QCOMPARE(a.SelectedRow, int16_t(2));
        QCOMPARE(w->Area(AreaOutput).SelectedRow, int16_t(1));
    }

    void fromCellAsksForTheAddress() {
        frmInternalMem *w = Open();
        QVERIFY(w);
        // The From cell asks for an address, offering the current From as the default. 30101 is
        // offset 100, so the 8-byte row then covers 100..107 and offset 10 is freed.
        prompt().AnswerInput("30101");
        w->AddressTableGrid_MouseDown(AreaInput, 1, frmInternalMem::ColFrom);
        QCOMPARE(prompt().LastInputDefault, QString("30011"));
        QCOMPARE(w->AddressTableGrid[AreaInput]->item(0, frmInternalMem::ColFrom)->text(),
                 QString("30101"));
        QCOMPARE(w->Area(AreaInput).CellUsed[10], uint8_t(0));
        QCOMPARE(w->Area(AreaInput).CellUsed[107], uint8_t(1));
    }

    void resetButtons() {
        frmInternalMem *w = Open();
        QVERIFY(w);
        MemoryMapArea &out = w->Area(AreaOutput);
        // With no row selected, ResetOne only shows a question and changes nothing.
        w->ResetOne[AreaOutput]->click();
        QCOMPARE(prompt().Messages(), QStringList{"Select a DeviceNet output device first."});
        QCOMPARE(prompt().Records.last().Icon, MsgIcon::Question);

        w->AddressTableGrid_MouseDown(AreaOutput, 1, frmInternalMem::ColMacId);
        // With row 1 selected, ResetOne unmaps that row and frees its bytes, here starting at
        // offset 0.
        w->ResetOne[AreaOutput]->click();
        QVERIFY(!out.Row(1).Mapped());
        QCOMPARE(out.SelectedRow, int16_t(1)); // stays selected
        QCOMPARE(out.CellUsed[0], uint8_t(0));

        MemoryMapArea &in = w->Area(AreaInput);
        w->AddressTableGrid_MouseDown(AreaInput, 1, frmInternalMem::ColMacId);
        prompt().Clear();
        // ResetAll asks first. No keeps the mapping and the selection. Yes unmaps every row,
        // clears the selection and turns the row backgrounds white.
        prompt().AnswerMessage(MsgResult::No);
        w->ResetAll[AreaInput]->click();
        QCOMPARE(prompt().Messages(), QStringList{"Really want to clear all memory setting?"});
        QCOMPARE(prompt().Records.last().Icon, MsgIcon::None);
        QCOMPARE(in.Row(1).From, QString("30011"));
        QCOMPARE(in.SelectedRow, int16_t(1));

        prompt().AnswerMessage(MsgResult::Yes);
        w->ResetAll[AreaInput]->click();
        QCOMPARE(in.SelectedRow, int16_t(0));
        QVERIFY(!in.Row(1).Mapped());
        QCOMPARE(in.CellUsed[10], uint8_t(0));
        QCOMPARE(Background(w->AddressTableGrid[AreaInput], 1, 0), QColor(Qt::white));
    }

    void autoMapButton() {
        // Three devices with 200 input bytes each: auto map places two of them at offsets 0..199
        // and 200..399 (To 30400). The third would need 400..599 in a 512-byte area, so it stays
        // unmapped and a message counts it.
        ResetModel();
        for (int mac = 0; mac < 3; ++mac)
            AddDevice(Project, mac, "D", {{ConnPolling, 200, 0}});
        Diagram.OnlineMode = true;
        frmInternalMem *w = Open();
        QVERIFY(w);
        w->AutoMap[AreaInput]->click();
        MemoryMapArea &a = w->Area(AreaInput);
        QCOMPARE(a.Row(1).From, QString("30001"));
        QCOMPARE(a.Row(2).From, QString("30201"));
        QVERIFY(!a.Row(3).Mapped());
        QCOMPARE(prompt().Messages(),
                 QStringList{"1 row does not fit into the free bytes of the input area and "
                             "stays unmapped."});
        QCOMPARE(w->AddressTableGrid[AreaInput]->item(1, frmInternalMem::ColTo)->text(),
                 QString("30400"));
    }

    // A change repaints only its cells; a full repaint is 512 cell copies.
    void repaintCost() {
        frmInternalMem *w = Open();
        QVERIFY(w);
        MemoryGrid *grid = w->Pic1[AreaInput];
        // Waits for the first full paint, then lets any pending paints settle before resetting the
        // counter. repaint() paints synchronously, one copy per cell.
        QTRY_VERIFY(grid->CellCopies() >= MapAreaBytes);
        QTest::qWait(50);
        grid->ResetCellCopies();
        grid->repaint();
        QCOMPARE(grid->CellCopies(), MapAreaBytes);

        grid->ResetCellCopies();
        // Placing the 2-byte COS row at 33 should repaint only cells 33 and 34. The short wait
        // lets any further paint arrive before the count is checked.
        w->AddressTableGrid_MouseDown(AreaInput, 2, frmInternalMem::ColComm);
        w->Pic1_MouseDown(AreaInput, 33);
        QTRY_VERIFY(grid->CellCopies() > 0);
        QTest::qWait(50);
        QCOMPARE(grid->CellCopies(), 2); // the two bytes of the COS row
    }

    void mouseOnTheGrid() {
        frmInternalMem *w = Open();
        QVERIFY(w);
        w->AddressTableGrid_MouseDown(AreaInput, 2, frmInternalMem::ColComm);
        MemoryGrid *grid = w->Pic1[AreaInput];
        // A right click on the grid does not place the selected row.
        QTest::mouseClick(grid, Qt::RightButton, {}, grid->CellRect(70).center());
        QVERIFY(!w->Area(AreaInput).Row(2).Mapped());
        // Handled once the press has returned.
        QTest::mouseClick(grid, Qt::LeftButton, {}, grid->CellRect(70).center());
        QTRY_COMPARE(w->Area(AreaInput).Row(2).From, QString("30071"));
    }

    void toolTipsAndAccessibleCells() {
        frmInternalMem *w = Open();
        QVERIFY(w);
        MemoryGrid *in = w->Pic1[AreaInput];
        MemoryGrid *out = w->Pic1[AreaOutput];
        // A used byte reads as its address plus MAC ID, device name and connection; a free byte
        // reads as its address plus "free". Output byte 3 is the last of device 5's output bytes
        // 0..3, and 511 is the area's last byte.
        QCOMPARE(in->CellDescription(10), QString("30011: MAC ID 5, Scale, Polling"));
        QCOMPARE(in->CellDescription(18), QString("30019: free"));
        QCOMPARE(out->CellDescription(3), QString("40004: MAC ID 5, Scale, Polling"));
        QCOMPARE(out->CellDescription(511), QString("40512: free"));

        // The grid exposes one accessible child per byte, in byte order, so child 17 is address
        // 30018 and indexOfChild gives 17 back.
        QAccessibleInterface *grid = QAccessible::queryAccessibleInterface(in);
        QVERIFY(grid);
        QVERIFY(!grid->text(QAccessible::Name).isEmpty());
        QCOMPARE(grid->childCount(), MapAreaBytes);
        QAccessibleInterface *cell = grid->child(17);
        QVERIFY(cell);
        QCOMPARE(cell->role(), QAccessible::Cell);
        QCOMPARE(cell->text(QAccessible::Name), QString("30018"));
        QCOMPARE(cell->text(QAccessible::Description), QString("MAC ID 5, Scale, Polling"));
        QCOMPARE(grid->child(18)->text(QAccessible::Description), QString("free"));
        QCOMPARE(grid->indexOfChild(cell), 17);
        QCOMPARE(cell->parent(), grid);
        // childAt takes global coordinates, hence mapToGlobal on the centre of cell 40.
        const QPoint centre = in->mapToGlobal(in->CellRect(40).center());
        QAccessibleInterface *hit = grid->childAt(centre.x(), centre.y());
        QVERIFY(hit);
        QCOMPARE(hit->text(QAccessible::Name), QString("30041"));
        QVERIFY(!w->Pic2[AreaInput]->accessibleName().isEmpty());
        QVERIFY(w->AddressTableGrid[AreaInput]
                    ->item(0, frmInternalMem::ColColor)
                    ->data(Qt::AccessibleTextRole)
                    .toString()
                    .startsWith("Colour #"));

        // The cells outlive nothing: closing the window drops them.
        w->close();
        QTRY_VERIFY(!main->ChildWindow("frmInternalMem"));
        // Flushing deferred deletes destroys the closed window and its accessible cells before the
        // test ends.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

QTEST_MAIN(TestInternalMem)
#include "tst_internalmem.moc"
