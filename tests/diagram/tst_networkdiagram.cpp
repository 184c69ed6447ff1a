/*
 * Tests NetworkDiagram against FakeDiagramHost and the global Diagram, Project, Link and Gateway
 * state it reads and writes. The areas covered are row bookkeeping, element geometry at a forced
 * 96 dpi, line colours, mouse presses, the free-slot frame, scrolling and accessible names. init
 * resets the globals and builds a fresh, shown diagram for every test. Draw then adds the master
 * and the device rows the test needs and empties the host log. Positions are checked as
 * row-relative offsets plus Row0Px + row * RowPx, minus whole rows when scrolled.
 */
#include "FakeDiagramHost.h"
#include "TestSupport.h"
#include "link/LinkState.h"
#include "model/ProjectConfig.h"
#include "modules/ParaDef.h"
#include "platform/widgets/Twips.h"
#include "ui/main/NetworkDiagram.h"

#include <QAccessible>
#include <QtTest>
#include <memory>

// LineColour is used as a QTest data column and read with QFETCH, and both need it registered as a
// metatype.
Q_DECLARE_METATYPE(LineColour)

namespace {

// At 96 dpi a row is 1095 twips = 73 px and row 0 starts at 360 twips = 24 px.
constexpr int RowPx = 73;
constexpr int Row0Px = 24;

// The six elements every device row owns, in the same order as the expected rectangles in
// addRowsBookkeepingAndGeometry, so index k pairs a name with its geometry.
const char *const RowElements[] = {"Shape1",       "BackGroundLabel", "LineImage_S1",
                                   "LineImage_S2", "DeviceImage",     "DeviceLabel"};

// None leaves both mode flags false, which the mouse tests use to show that nothing reacts.
enum class Mode { None, Online, Offline };

// Both flags are written on every call, so a mode set earlier in a test cannot stay on alongside
// the new one.
void SetMode(Mode m) {
    Diagram.OnlineMode = m == Mode::Online;
    Diagram.OfflineMode = m == Mode::Offline;
}

} // namespace

class tst_NetworkDiagram : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeDiagramHost> host;
    // Built with a raw pointer to host, so cleanup resets this before host.
    std::unique_ptr<NetworkDiagram> diagram;
    // Created in init and deleted in cleanup only after deferred deletes have run, so widgets that
    // are still being destroyed run while the scope exists.
    PromptScope *prompts = nullptr;

    // Master at MAC 0 and one device row per MAC, as loading draws them.
    void Draw(std::initializer_list<int> macs) {
        // The second argument ends up in Diagram.MasterNodeBaudCode, as
        // addRowsBookkeepingAndGeometry checks with 3.
        diagram->ShowMasterNode(0, 2);
        for (int m : macs)
            diagram->AddDeviceNode(uint8_t(m));
        // Drawing five or more rows logs ShowScrollBar calls, and they are dropped here so
        // assertions start from an empty log.
        host->calls.clear();
    }

    // Aborts the test run when the element is missing. Tests that expect a row to be gone call
    // diagram->Element directly and check for null.
    QWidget *El(const char *name, int index) {
        QWidget *w = diagram->Element(name, index);
        if (!w) qFatal("no element %s %d", name, index);
        return w;
    }

    // Indexes 0 through 64 cover the master, up to 63 device rows and one index past them, so a
    // free-slot frame after the last row is counted too.
    int VisibleFrames() const {
        int n = 0;
        for (int i = 0; i <= 64; ++i)
            n += diagram->FrameVisible(i);
        return n;
    }

private slots:
    // The dpi override is set before the diagram is built, so 1095 twips come out as 73 px.
    // LastScrollValue is reset here explicitly so a scroll left by an earlier test cannot offset
    // the rows.
    void init() {
        prompts = new PromptScope;
        SetTwipsDpiOverride(96);
        ResetAll();
        Diagram.LastScrollValue = 0;
        host = std::make_unique<FakeDiagramHost>();
        diagram = std::make_unique<NetworkDiagram>(host.get());
        // Clicks at x 300 with y from 400 to 590 fall inside this area below the last drawn row.
        diagram->resize(700, 600);
        diagram->show();
        // The mouse presses and the grab in later tests need the widget mapped on screen.
        QVERIFY(QTest::qWaitForWindowExposed(diagram.get()));
    }

    // Deferred deletes are flushed between destroying the diagram and deleting the prompt scope,
    // and the dpi override goes back to 0 last.
    void cleanup() {
        diagram.reset();
        host.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        delete prompts;
        SetTwipsDpiOverride(0);
    }

    // Even with no rows, every element kind already exists at index 0, hidden, with its objectName
    // and an Index property of 0.
    void emptyAtStart() {
        QCOMPARE(diagram->objectName(), QString("Frame1"));
        QCOMPARE(diagram->RowCount(), 0);
        for (const char *name : {"Shape1", "BackGroundLabel", "LineImage_M", "LineImage_S1",
                                 "LineImage_S2", "MasterImage", "DeviceImage", "DeviceLabel"}) {
            QVERIFY2(El(name, 0)->isHidden(), name);
            QCOMPARE(El(name, 0)->objectName(), QString(name));
            QCOMPARE(El(name, 0)->property("Index").toInt(), 0);
        }
    }

    void addRowsBookkeepingAndGeometry() {
        // With the network stopped, new drop lines start Blue, as deviceLineColourRule shows.
        Link.NetworkRunning = false;
        diagram->ShowMasterNode(5, 3);
        QCOMPARE(Diagram.NodeList[0].MacId, uint8_t(5));
        QCOMPARE(Diagram.NodeList[0].Description, QString("MASTER"));
        QCOMPARE(Diagram.MasterNodeBaudCode, uint8_t(3));
        // The master caption is checked with three spaces of padding after "MACID:" and the device
        // captions with four, with \r between the name and the MAC line.
        QCOMPARE(diagram->Caption(0), QString("MASTER\rMACID:   5"));
        for (const char *name : {"MasterImage", "LineImage_M", "DeviceLabel", "BackGroundLabel"})
            QVERIFY2(!El(name, 0)->isHidden(), name);
        QVERIFY(El("LineImage_S1", 0)->isHidden());
        QVERIFY(El("DeviceImage", 0)->isHidden());

        // The preset description is replaced, because AddDeviceNode writes its generated "DEVICE
        // n" name back into Project.Devices.
        Project.Devices[7].Description = "from file";
        for (int m : {7, 3, 12})
            diagram->AddDeviceNode(uint8_t(m));
        QCOMPARE(int(Diagram.NodeCount), 3);
        QCOMPARE(diagram->RowCount(), 3);
        // Adding a row makes it both selected and active, so after three adds both are 3.
        QCOMPARE(int(Diagram.SelectedNode), 3);
        QCOMPARE(int(Diagram.ActiveNode), 3);
        // No free-slot frame exists yet: it is marked missing and not shown.
        QVERIFY(Diagram.SlotFrameMissing);
        QVERIFY(!Diagram.SlotFrameShown);
        QCOMPARE(Diagram.NodeList[1].MacId, uint8_t(7));
        QCOMPARE(Diagram.NodeList[1].Description, QString("DEVICE 1"));
        QCOMPARE(Project.Devices[7].Description, QString("DEVICE 1"));
        QCOMPARE(Project.Devices[3].Description, QString("DEVICE 2"));
        QCOMPARE(diagram->Caption(1), QString("DEVICE 1\rMACID:    7"));
        QCOMPARE(diagram->Caption(3), QString("DEVICE 3\rMACID:    12"));
        // Only the selection frame of row 3 is visible.
        QCOMPARE(VisibleFrames(), 1);
        QVERIFY(diagram->FrameVisible(3));
        // The scroll bar is only requested from the fifth row on, as
        // scrollBarShownFromFiveRowsHiddenBelowFour checks.
        QVERIFY(host->calls.isEmpty()); // no scroll bar for three rows

        // Every row stacks one row height below the previous.
        const QRect expect[] = {{16, 0, 633, 73}, {1, 0, 1000, 73}, {128, 0, 41, 73},
                                {168, 0, 41, 73}, {232, 8, 73, 57}, {344, 14, 172, 44}};
        // The rectangles are row-relative. For row 2, Shape1 is expected at y 24 + 2 * 73 = 170
        // with height 73.
        for (int row = 1; row <= 3; ++row) {
            for (int k = 0; k < 6; ++k) {
                QWidget *w = El(RowElements[k], row);
                QCOMPARE(w->geometry(), expect[k].translated(0, Row0Px + row * RowPx));
                QCOMPARE(w->objectName(), QString(RowElements[k]));
                QCOMPARE(w->property("Index").toInt(), row);
                // Shape1 (k == 0) is skipped because a row's frame is only shown on the selected
                // row.
                if (k > 0) QVERIFY2(!w->isHidden(), RowElements[k]);
            }
        }
        // The master pieces sit in row 0 at Row0Px: MasterImage 8 px below it at y 32, and
        // LineImage_M at y 24.
        QCOMPARE(El("MasterImage", 0)->geometry(), QRect(48, 32, 41, 57));
        QCOMPARE(El("LineImage_M", 0)->geometry(), QRect(128, 24, 41, 73));

        // Back to front: background, frame, pictures, caption.
        const QObjectList &kids = diagram->children();
        // A widget's position in its parent's children() list is its stacking order, with later
        // entries painted on top. So a smaller index here means further back.
        auto z = [&](const char *name) { return kids.indexOf(El(name, 2)); };
        QVERIFY(z("BackGroundLabel") < z("Shape1"));
        QVERIFY(z("Shape1") < z("LineImage_S1"));
        QVERIFY(z("LineImage_S2") < z("DeviceLabel"));
        QVERIFY(z("DeviceImage") < z("DeviceLabel"));
    }

    // Device rows stop at 63. The 64th add, with MAC 0, must change nothing and must not log a
    // scroll call.
    void sixtyFourthRowIgnored() {
        Draw({});
        for (int m = 1; m <= 63; ++m)
            diagram->AddDeviceNode(uint8_t(m));
        QCOMPARE(int(Diagram.NodeCount), 63);
        QCOMPARE(diagram->RowCount(), 63);
        QCOMPARE(diagram->Caption(12), QString("DEVICE 12\rMACID:    12"));
        // Rows 5 through 63 each log one ShowScrollBar, which makes 59 calls. The maximum is 100
        // per row, so the last call is 6300.
        QCOMPARE(host->calls.size(), 59); // 5..63 rows
        QCOMPARE(host->calls.last(), QString("ShowScrollBar(6300)"));
        // Row 63's frame sits at 24 + 63 * 73 = 4623, far below the 600 px widget, because nothing
        // has scrolled.
        QCOMPARE(El("Shape1", 63)->y(), Row0Px + 63 * RowPx);

        host->calls.clear();
        diagram->AddDeviceNode(0);
        QCOMPARE(int(Diagram.NodeCount), 63);
        QCOMPARE(diagram->RowCount(), 63);
        QCOMPARE(Diagram.NodeList[63].MacId, uint8_t(63));
        QVERIFY(host->calls.isEmpty());
    }

    // MACs 64 and 255 are outside 0..63 and add no row.
    void invalidMacIgnored() {
        Draw({});
        diagram->AddDeviceNode(64);
        diagram->AddDeviceNode(255);
        QCOMPARE(int(Diagram.NodeCount), 0);
        QCOMPARE(diagram->RowCount(), 0);
    }

    // Removing row 2 of 4 shifts rows 3 and 4 up, each carrying its caption and drop colour. The
    // captions keep their original "DEVICE n" numbers, so row 2 now reads DEVICE 3. The selection
    // ends on the new last row, 3.
    void removeMiddleRowShiftsEverything() {
        Draw({10, 11, 12, 13});
        for (int m = 10; m <= 13; ++m) {
            // Each slot is given a MAC, a choice byte and a non-zero connection, so the zero sums
            // below show what removal cleared in slot 11.
            Project.Devices[m].MacId = uint8_t(m);
            Project.Devices[m].AllocateChoiceByte = 0x02;
            Project.Devices[m].Connections[0] = IoConnection{8, 1, 4, 2, 50, 2, 1, 1};
        }
        diagram->SetDropColour(1, LineColour::Green);
        diagram->SetDropColour(2, LineColour::Red);
        diagram->SetDropColour(3, LineColour::Blue);
        diagram->SetDropColour(4, LineColour::Green);
        Diagram.SelectedNode = 2;

        diagram->RemoveSelectedNode();

        QCOMPARE(int(Diagram.NodeCount), 3);
        QCOMPARE(diagram->RowCount(), 3);
        QCOMPARE(int(Diagram.SelectedNode), 3);
        QCOMPARE(Diagram.NodeList[2].MacId, uint8_t(12));
        QCOMPARE(Diagram.NodeList[3].MacId, uint8_t(13));
        QCOMPARE(Diagram.NodeList[4].MacId, EmptyMacId);
        QVERIFY(Diagram.NodeList[4].Description.isEmpty());
        QCOMPARE(diagram->Caption(1), QString("DEVICE 1\rMACID:    10"));
        QCOMPARE(diagram->Caption(2), QString("DEVICE 3\rMACID:    12"));
        QCOMPARE(diagram->Caption(3), QString("DEVICE 4\rMACID:    13"));
        QCOMPARE(diagram->DropColour(1), LineColour::Green);
        QCOMPARE(diagram->DropColour(2), LineColour::Blue);
        QCOMPARE(diagram->DropColour(3), LineColour::Green);
        // Row 4's widgets are destroyed, not only hidden, so Element returns null.
        QVERIFY(!diagram->Element("DeviceLabel", 4));
        QVERIFY(!diagram->Element("Shape1", 4));
        QCOMPARE(VisibleFrames(), 1);
        QVERIFY(diagram->FrameVisible(3));
        QVERIFY(Diagram.SlotFrameMissing);

        // The removed device's slot is emptied but keeps its name and choice byte.
        const DeviceEntry &d = Project.Devices[11];
        // Removal clears the slot's MAC, sizes, offsets and entry counts, marks its map invalid
        // and sets PacketRate to 200. The description and choice byte are left as they were.
        QCOMPARE(d.MacId, EmptyMacId);
        QVERIFY(d.MapInvalid);
        QCOMPARE(d.Description, QString("DEVICE 2"));
        QCOMPARE(d.AllocateChoiceByte, uint8_t(0x02));
        const IoConnection &c = d.Connections[0];
        QCOMPARE(c.InputSize + c.InputOffset + c.OutputSize + c.OutputOffset, 0);
        QCOMPARE(c.PacketRate, 200);
        QCOMPARE(c.EntryCount + c.InputEntryCount + c.OutputEntryCount, 0);
        QCOMPARE(Project.Devices[12].MacId, uint8_t(12)); // neighbours untouched
    }

    // Draw leaves row 2 selected, so each removal takes the last row and moves the selection to
    // the new last row. The master line stays green while any device row remains. Once none
    // remain, the master line, trunk 0 and drop 0 all go back to Blue.
    void removeLastRowsTurnsLinesBlue() {
        Draw({4, 9});
        diagram->SetMasterLineColour(LineColour::Green);
        diagram->SetTrunkColour(0, LineColour::Green);
        diagram->SetDropColour(0, LineColour::Green);
        diagram->RemoveSelectedNode(); // row 2
        QCOMPARE(diagram->MasterLineColour(), LineColour::Green);
        QCOMPARE(int(Diagram.SelectedNode), 1);
        QVERIFY(diagram->FrameVisible(1));
        diagram->RemoveSelectedNode(); // row 1
        QCOMPARE(int(Diagram.NodeCount), 0);
        QCOMPARE(int(Diagram.SelectedNode), 0);
        QVERIFY(diagram->FrameVisible(0));
        QCOMPARE(diagram->MasterLineColour(), LineColour::Blue);
        QCOMPARE(diagram->TrunkColour(0), LineColour::Blue);
        QCOMPARE(diagram->DropColour(0), LineColour::Blue);
        for (int i = 1; i < MaxDevices; ++i)
            QCOMPARE(Diagram.NodeList[i].MacId, EmptyMacId);

        // Nothing left to remove.
        diagram->RemoveSelectedNode();
        QCOMPARE(int(Diagram.NodeCount), 0);
        QCOMPARE(Diagram.NodeList[0].MacId, uint8_t(0));
    }

    // 0 is the master and 3 is the index one past the two drawn rows. Neither may be removed.
    void removeNeverTakesMasterOrFreeSlot_data() {
        QTest::addColumn<int>("selected");
        QTest::newRow("master") << 0;
        QTest::newRow("free slot") << 3;
    }
    void removeNeverTakesMasterOrFreeSlot() {
        QFETCH(int, selected);
        Draw({1, 2});
        // The master's MAC is set first so the test can see that a removal attempt leaves it
        // untouched.
        Project.Devices[0].MacId = 0;
        Diagram.SelectedNode = uint8_t(selected);
        diagram->RemoveSelectedNode();
        QCOMPARE(int(Diagram.NodeCount), 2);
        QCOMPARE(diagram->RowCount(), 2);
        QCOMPARE(Project.Devices[0].MacId, uint8_t(0));
    }

    void clearDiagramDestroysRowsAndFreeSlot() {
        Draw({1, 2, 3});
        SetMode(Mode::Online);
        Link.ModuleHealthy = true;
        // Online and healthy, a press below the last row creates the free-slot frame at index 4,
        // one past three rows.
        QTest::mousePress(diagram.get(), Qt::LeftButton, {}, QPoint(300, 500));
        QVERIFY(diagram->Element("Shape1", 4));

        diagram->ClearDiagram();
        QCOMPARE(diagram->RowCount(), 0);
        QVERIFY(!diagram->Element("Shape1", 4));
        QVERIFY(!Diagram.SlotFrameShown);
        QCOMPARE(VisibleFrames(), 0);
        for (const char *name : {"MasterImage", "LineImage_M", "DeviceLabel", "BackGroundLabel"})
            QVERIFY2(El(name, 0)->isHidden(), name);
        // After the deferred deletes run, every child that is left has Index 0. Only the index-0
        // set of elements survives ClearDiagram.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (QWidget *w : diagram->findChildren<QWidget *>())
            QCOMPARE(w->property("Index").toInt(), 0);

        // Drawn again from scratch after the reset that follows.
        ResetAll();
        Draw({8});
        QCOMPARE(diagram->RowCount(), 1);
        QCOMPARE(El("Shape1", 1)->y(), Row0Px + RowPx);
    }

    // Each row changes one input from the green case: network running, block 1 started, result 4
    // in block 0 and 53 in block 3. The stopped-network row shows that Blue wins whatever the
    // blocks hold.
    void deviceLineColourRule_data() {
        QTest::addColumn<bool>("running");
        QTest::addColumn<int>("startedBlock"); // -1 = none started
        QTest::addColumn<int>("explicitResult");
        QTest::addColumn<int>("cosResult");
        QTest::addColumn<LineColour>("expected");
        QTest::newRow("stopped network, healthy and started")
            << false << 1 << 4 << 53 << LineColour::Blue;
        QTest::newRow("running, started and healthy") << true << 1 << 4 << 53 << LineColour::Green;
        QTest::newRow("running, explicit block started")
            << true << 0 << 4 << 56 << LineColour::Green;
        QTest::newRow("running, started, explicit 3") << true << 3 << 3 << 53 << LineColour::Red;
        QTest::newRow("running, started, no healthy I/O") << true << 4 << 4 << 0 << LineColour::Red;
        QTest::newRow("running, nothing started") << true << -1 << 4 << 53 << LineColour::Blue;
    }
    void deviceLineColourRule() {
        QFETCH(bool, running);
        QFETCH(int, startedBlock);
        QFETCH(int, explicitResult);
        QFETCH(int, cosResult);
        QFETCH(LineColour, expected);
        const int mac = 21;
        Link.NetworkRunning = running;
        // -1 skips this, so no block of the MAC is marked started.
        if (startedBlock >= 0) Gateway.ConnStatus[mac][startedBlock].Started = 1;
        Gateway.ConnStatus[mac][0].ResultCode = uint8_t(explicitResult);
        Gateway.ConnStatus[mac][3].ResultCode = uint8_t(cosResult);
        // The rule is read through the static method, without a diagram. Draw then checks that a
        // new row's drop line gets the same colour.
        QCOMPARE(NetworkDiagram::DeviceLineColour(mac), expected);

        // A new row takes its drop colour from the rule.
        Draw({mac});
        QCOMPARE(diagram->DropColour(1), expected);
        Link.NetworkRunning = false;
    }

    void colourOperations() {
        // Every line starts Blue, and each change below targets one piece so that its neighbours
        // can be checked as unchanged.
        Draw({1, 2});
        diagram->SetMasterLineColour(LineColour::Green);
        diagram->SetTrunkColour(1, LineColour::Green);
        diagram->SetDropColour(2, LineColour::Red);
        QCOMPARE(diagram->MasterLineColour(), LineColour::Green);
        QCOMPARE(diagram->TrunkColour(1), LineColour::Green);
        QCOMPARE(diagram->TrunkColour(2), LineColour::Blue);
        QCOMPARE(diagram->DropColour(2), LineColour::Red);
        // No red template for the master and trunk pieces: they keep theirs.
        diagram->SetMasterLineColour(LineColour::Red);
        diagram->SetTrunkColour(1, LineColour::Red);
        QCOMPARE(diagram->MasterLineColour(), LineColour::Green);
        QCOMPARE(diagram->TrunkColour(1), LineColour::Green);
        // A new trunk piece copies the one above it.
        diagram->SetTrunkColour(2, LineColour::Green);
        diagram->AddDeviceNode(3);
        QCOMPARE(diagram->TrunkColour(3), LineColour::Green);
        // Rows that do not exist are ignored.
        diagram->SetDropColour(40, LineColour::Green);
        // Row 40 does not exist, so setting it has no effect and reading it back gives Blue.
        QCOMPARE(diagram->DropColour(40), LineColour::Blue);
    }

    void linesAreDrawnInTheirColours() {
        Draw({1, 2, 3});
        diagram->SetMasterLineColour(LineColour::Green);
        diagram->SetDropColour(1, LineColour::Blue);
        diagram->SetDropColour(2, LineColour::Green);
        diagram->SetDropColour(3, LineColour::Red);
        // The whole diagram is rendered into an image, so what is checked is the painted colour
        // and not only the stored LineColour.
        const QImage img = diagram->grab().toImage();
        // Sampled on the bus line, a little into the piece.
        auto hueAt = [&](QWidget *piece) {
            // Sampled 8 px right of the piece's left edge, halfway down. A hue within 25 of the
            // target passes, which allows for anti-aliasing.
            return img.pixelColor(piece->x() + 8, piece->y() + piece->height() / 2).hue();
        };
        auto near = [](int hue, int target) { return qAbs(hue - target) < 25; };
        QVERIFY(near(hueAt(El("LineImage_S2", 1)), 217));
        QVERIFY(near(hueAt(El("LineImage_S2", 2)), 143));
        const int red = hueAt(El("LineImage_S2", 3));
        // Red hue wraps around 0, so it is accepted below 15 or above 345 instead of through
        // near().
        QVERIFY2(red < 15 || red > 345, qPrintable(QString::number(red)));
        QVERIFY(near(hueAt(El("LineImage_M", 0)), 143));
        // The run from each drop to its device is painted in the drop's colour.
        const int gapX =
            (El("LineImage_S2", 3)->geometry().right() + El("DeviceImage", 3)->x()) / 2;
        const int hue = img.pixelColor(gapX, El("LineImage_S2", 3)->y() + RowPx / 2).hue();
        QVERIFY2(hue < 15 || hue > 345, qPrintable(QString::number(hue)));
    }

    // Each row gives the host calls one press must produce, in order, with the context menu last
    // on right presses. It also gives the selected and active rows afterwards. Draw({5, 6}) starts
    // both at 2, and no mode leaves everything unchanged and logs nothing.
    void mouseDown_data() {
        QTest::addColumn<QString>("element");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<int>("selected");
        QTest::addColumn<int>("active");
        const int L = Qt::LeftButton, R = Qt::RightButton;
        const int on = int(Mode::Online), off = int(Mode::Offline), none = int(Mode::None);
        const QStringList masterOn{"EnableMasterCommands", "DisableDeviceCommands"};
        const QStringList masterOff{"EnableMasterCommandsOffline", "DisableDeviceCommandsOffline"};
        const QStringList deviceOn{"EnableDeviceCommands", "DisableMasterCommands"};
        const QStringList deviceOff{"EnableDeviceCommandsOffline", "DisableMasterCommandsOffline"};
        const QStringList masterMenu{"ShowMasterContextMenu"};
        const QStringList deviceMenu{"ShowDeviceContextMenu"};
        // Two device rows; row 2 is selected and active beforehand.
        QTest::newRow("master image left online")
            << "MasterImage" << 0 << L << on << masterOn << 0 << 2;
        QTest::newRow("master image right keeps selection")
            << "MasterImage" << 0 << R << on << masterOn + masterMenu << 2 << 2;
        QTest::newRow("master image left offline")
            << "MasterImage" << 0 << L << off << masterOn << 0 << 2;
        QTest::newRow("master line left online")
            << "LineImage_M" << 0 << L << on << masterOn << 0 << 2;
        QTest::newRow("master line right offline")
            << "LineImage_M" << 0 << R << off << masterOff + masterMenu << 0 << 2;
        QTest::newRow("device image left online")
            << "DeviceImage" << 1 << L << on << deviceOn << 1 << 2;
        QTest::newRow("device image left offline")
            << "DeviceImage" << 1 << L << off << deviceOn + deviceOff << 1 << 2;
        QTest::newRow("device image right online")
            << "DeviceImage" << 1 << R << on << deviceOn + deviceMenu << 1 << 1;
        QTest::newRow("device label left online")
            << "DeviceLabel" << 1 << L << on << deviceOn << 1 << 2;
        QTest::newRow("device label left offline")
            << "DeviceLabel" << 1 << L << off << deviceOff << 1 << 2;
        QTest::newRow("device label right offline")
            << "DeviceLabel" << 1 << R << off << deviceOff + deviceMenu << 1 << 1;
        QTest::newRow("master label left online")
            << "DeviceLabel" << 0 << L << on << masterOn << 0 << 2;
        QTest::newRow("master background right online")
            << "BackGroundLabel" << 0 << R << on << masterOn + masterMenu << 0 << 2;
        QTest::newRow("master background left offline")
            << "BackGroundLabel" << 0 << L << off << masterOff << 0 << 2;
        QTest::newRow("device background right offline")
            << "BackGroundLabel" << 1 << R << off << deviceOff + deviceMenu << 1 << 1;
        QTest::newRow("trunk left online") << "LineImage_S1" << 1 << L << on << deviceOn << 1 << 2;
        QTest::newRow("trunk right offline")
            << "LineImage_S1" << 1 << R << off << deviceOff + deviceMenu << 1 << 1;
        QTest::newRow("drop right online")
            << "LineImage_S2" << 1 << R << on << deviceOn + deviceMenu << 1 << 1;
        QTest::newRow("drop left offline")
            << "LineImage_S2" << 1 << L << off << deviceOff << 1 << 2;
        QTest::newRow("no mode: image")
            << "DeviceImage" << 1 << L << none << QStringList() << 2 << 2;
        QTest::newRow("no mode: master right")
            << "MasterImage" << 0 << R << none << QStringList() << 2 << 2;
    }
    void mouseDown() {
        QFETCH(QString, element);
        QFETCH(int, index);
        QFETCH(int, button);
        QFETCH(int, mode);
        QFETCH(QStringList, calls);
        QFETCH(int, selected);
        QFETCH(int, active);
        Draw({5, 6});
        SetMode(Mode(mode));
        QTest::mousePress(El(qPrintable(element), index), Qt::MouseButton(button));
        QCOMPARE(host->calls, calls);
        QCOMPARE(int(Diagram.SelectedNode), selected);
        QCOMPARE(int(Diagram.ActiveNode), active);
        // Exactly one selection frame shows, and it is on the row now selected.
        QCOMPARE(VisibleFrames(), 1);
        QVERIFY(diagram->FrameVisible(selected));
    }

    // Draw({5, 6, 7}) leaves row 3 selected and active. A double click on any master piece opens
    // the bus parameters and keeps that selection. A double click on a device piece selects and
    // activates that row before opening its configuration.
    void doubleClick_data() {
        QTest::addColumn<QString>("element");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("call");
        QTest::addColumn<int>("node"); // expected SelectedNode and ActiveNode
        const int on = int(Mode::Online), off = int(Mode::Offline);
        QTest::newRow("master image") << "MasterImage" << 0 << on << "OpenBusParameters" << 3;
        QTest::newRow("master line") << "LineImage_M" << 0 << off << "OpenBusParameters" << 3;
        QTest::newRow("master label") << "DeviceLabel" << 0 << on << "OpenBusParameters" << 3;
        QTest::newRow("master background")
            << "BackGroundLabel" << 0 << off << "OpenBusParameters" << 3;
        QTest::newRow("device image") << "DeviceImage" << 1 << on << "OpenDeviceConfiguration" << 1;
        QTest::newRow("device label")
            << "DeviceLabel" << 2 << off << "OpenDeviceConfiguration" << 2;
        QTest::newRow("device background")
            << "BackGroundLabel" << 1 << on << "OpenDeviceConfiguration" << 1;
        QTest::newRow("trunk") << "LineImage_S1" << 2 << on << "OpenDeviceConfiguration" << 2;
        QTest::newRow("drop") << "LineImage_S2" << 1 << off << "OpenDeviceConfiguration" << 1;
        QTest::newRow("no mode") << "DeviceImage" << 1 << int(Mode::None) << "" << 3;
    }
    void doubleClick() {
        QFETCH(QString, element);
        QFETCH(int, index);
        QFETCH(int, mode);
        QFETCH(QString, call);
        QFETCH(int, node);
        Draw({5, 6, 7});
        SetMode(Mode(mode));
        QTest::mouseDClick(El(qPrintable(element), index), Qt::LeftButton);
        QCOMPARE(host->calls, call.isEmpty() ? QStringList() : QStringList{call});
        QCOMPARE(int(Diagram.SelectedNode), node);
        QCOMPARE(int(Diagram.ActiveNode), node);
        QVERIFY(diagram->FrameVisible(node));
        QCOMPARE(VisibleFrames(), 1);
    }

    // A press below the rows only claims the free slot when the mode is Online and the module is
    // healthy. Otherwise the selection stays on row 2 and the host hears nothing.
    void freeSlotNeedsOnlineAndHealthy_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("healthy");
        QTest::addColumn<bool>("acts");
        QTest::newRow("online healthy") << int(Mode::Online) << true << true;
        QTest::newRow("online, module error") << int(Mode::Online) << false << false;
        QTest::newRow("offline") << int(Mode::Offline) << true << false;
        QTest::newRow("no mode") << int(Mode::None) << true << false;
    }
    void freeSlotNeedsOnlineAndHealthy() {
        QFETCH(int, mode);
        QFETCH(bool, healthy);
        QFETCH(bool, acts);
        Draw({5, 6});
        SetMode(Mode(mode));
        Link.ModuleHealthy = healthy;
        // With two rows, row 2 ends at 24 + 3 * 73 = 243, so y 400 is below every row.
        QTest::mousePress(diagram.get(), Qt::LeftButton, {}, QPoint(300, 400));
        QCOMPARE(int(Diagram.SelectedNode), acts ? 3 : 2);
        QCOMPARE(diagram->FrameVisible(3), acts);
        QCOMPARE(host->calls.isEmpty(), !acts);
    }

    void freeSlotFrameLifecycle() {
        Draw({5, 6});
        SetMode(Mode::Online);
        Link.ModuleHealthy = true;
        QTest::mousePress(diagram.get(), Qt::LeftButton, {}, QPoint(300, 400));
        // Both command groups are disabled and the insert command is enabled, in that order.
        QCOMPARE(host->calls, (QStringList{"DisableDeviceCommands", "DisableMasterCommands",
                                           "EnableInsertCommand"}));
        QWidget *slot = diagram->Element("Shape1", 3);
        QVERIFY(slot);
        QCOMPARE(slot->geometry(), El("Shape1", 2)->geometry().translated(0, RowPx));
        QVERIFY(!Diagram.SlotFrameMissing);
        QVERIFY(Diagram.SlotFrameShown);
        QCOMPARE(VisibleFrames(), 1);

        // A right click on the same free slot reuses the frame and opens its menu.
        host->calls.clear();
        // (5, 5) is above row 0 on Frame1 itself. The press still goes to the existing free slot
        // and opens the frame menu there.
        QTest::mousePress(diagram.get(), Qt::RightButton, {}, QPoint(5, 5));
        QCOMPARE(diagram->Element("Shape1", 3), slot);
        QCOMPARE(host->calls.last(), QString("ShowFrameContextMenu"));
        QCOMPARE(int(Diagram.SelectedNode), 3);
        QCOMPARE(int(Diagram.ActiveNode), 3);

        // Selecting a device hides it; adding a row removes it.
        QTest::mousePress(El("DeviceImage", 1), Qt::LeftButton);
        QVERIFY(!diagram->FrameVisible(3));
        QVERIFY(diagram->FrameVisible(1));
        // The new row takes index 3 with a new Shape1 widget. The slot frame that was there is
        // destroyed, not moved to index 4.
        diagram->AddDeviceNode(9);
        QVERIFY(El("Shape1", 3) != slot);
        QVERIFY(!diagram->Element("Shape1", 4));
        QVERIFY(Diagram.SlotFrameMissing);
        QVERIFY(!Diagram.SlotFrameShown);
        QCOMPARE(VisibleFrames(), 1);
        QCOMPARE(diagram->RowCount(), 3);

        // Removing a row while the free slot exists drops it too.
        QTest::mousePress(diagram.get(), Qt::LeftButton, {}, QPoint(300, 500));
        QVERIFY(diagram->Element("Shape1", 4));
        Diagram.SelectedNode = 2;
        diagram->RemoveSelectedNode();
        QVERIFY(!diagram->Element("Shape1", 4));
        QVERIFY(!diagram->Element("Shape1", 3));
        QVERIFY(!Diagram.SlotFrameShown);
        QVERIFY(Diagram.SlotFrameMissing);
    }

    void insertedRowTakesTheFreeSlotFrame() {
        Draw({1, 2, 3, 4});
        Link.NetworkRunning = true;
        Gateway.ConnStatus[9][1].Started = 1; // would be red or green if the rule applied
        SetMode(Mode::Online);
        Link.ModuleHealthy = true;
        // With four rows, a right press at y 560 creates the free slot at index 5.
        QTest::mousePress(diagram.get(), Qt::RightButton, {}, QPoint(300, 560));
        QWidget *slot = diagram->Element("Shape1", 5);
        QVERIFY(slot);
        host->calls.clear();

        // The given description goes into both NodeList and Project.Devices, and the row keeps the
        // slot's existing frame widget.
        diagram->InsertDeviceNode(9, "Pump A");
        QCOMPARE(int(Diagram.NodeCount), 5);
        QCOMPARE(El("Shape1", 5), slot);
        QVERIFY(diagram->FrameVisible(5));
        QCOMPARE(VisibleFrames(), 1);
        QCOMPARE(int(Diagram.SelectedNode), 5);
        QCOMPARE(Diagram.NodeList[5].MacId, uint8_t(9));
        QCOMPARE(Diagram.NodeList[5].Description, QString("Pump A"));
        QCOMPARE(Project.Devices[9].MacId, uint8_t(9));
        QCOMPARE(Project.Devices[9].Description, QString("Pump A"));
        QCOMPARE(diagram->Caption(5), QString("Pump A\rMACID:    9"));
        QCOMPARE(diagram->DropColour(5), LineColour::Blue);
        QCOMPARE(El("DeviceImage", 5)->y(), El("DeviceImage", 4)->y() + RowPx);
        QVERIFY(Diagram.SlotFrameMissing);
        QVERIFY(!Diagram.SlotFrameShown);
        // The inserted row is the fifth, which triggers the scroll bar with a maximum of 500.
        QCOMPARE(host->calls, QStringList{"ShowScrollBar(500)"});
        Link.NetworkRunning = false;
    }

    void scrollBarShownFromFiveRowsHiddenBelowFour() {
        Draw({1, 2, 3, 4});
        QVERIFY(host->calls.isEmpty());
        diagram->AddDeviceNode(5);
        QCOMPARE(host->calls, QStringList{"ShowScrollBar(500)"});
        host->calls.clear();
        // The bar stays at four rows. Only at three is the value set back to 0, and then the bar
        // is hidden.
        diagram->RemoveSelectedNode(); // four rows: stays
        QVERIFY(host->calls.isEmpty());
        diagram->RemoveSelectedNode(); // three rows: hidden, back at the top
        QCOMPARE(host->calls, (QStringList{"SetScrollValue(0)", "HideScrollBar"}));
    }

    void scrollStepMovesEveryRowOneRowHeight_data() {
        QTest::addColumn<bool>("shown");
        QTest::addColumn<bool>("fixedChild");
        QTest::newRow("shown") << true << false;
        QTest::newRow("shown, with a fixed child") << true << true;
        QTest::newRow("hidden") << false << false;
    }
    void scrollStepMovesEveryRowOneRowHeight() {
        QFETCH(bool, shown);
        QFETCH(bool, fixedChild);
        // Window controls that scroll with the rows, on Frame1 and elsewhere,
        // and one that must stay put.
        QWidget outside;
        outside.setGeometry(10, 200, 50, 20);
        auto *onFrame = new QWidget(diagram.get());
        onFrame->setGeometry(600, 30, 50, 20);
        diagram->AddScrollingWidget(&outside);
        diagram->AddScrollingWidget(onFrame);
        QWidget *fixed = nullptr;
        if (fixedChild) {
            fixed = new QWidget(diagram.get());
            fixed->setGeometry(650, 5, 20, 20);
            fixed->show();
        }
        Draw({1, 2, 3, 4, 5, 6});
        // ScrollTo must move the rows even while the diagram is hidden.
        if (!shown) diagram->hide();
        QMap<QWidget *, int> before;
        for (QWidget *w : diagram->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (w != fixed) before[w] = w->y();
        before[&outside] = outside.y();
        // Six rows of six elements, plus the master pieces and onFrame, must all be tracked.
        QVERIFY(before.size() > 6 * 6);

        // 100 scroll units move every tracked widget up by exactly one RowPx.
        diagram->ScrollTo(100);
        QCOMPARE(Diagram.LastScrollValue, int16_t(100));
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            QCOMPARE(it.key()->y(), it.value() - RowPx);
        if (fixed) QCOMPARE(fixed->y(), 5);

        // Odd thumb positions never let the rows drift.
        for (int v : {250, 37, 399, 1, 600, 0})
            diagram->ScrollTo(v);
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            QCOMPARE(it.key()->y(), it.value());
        delete fixed;
        delete onFrame;
    }

    void rowsCreatedWhileScrolledLandInPlace() {
        Draw({1, 2, 3, 4, 5, 6});
        // At 200 the rows are shifted up by 146 px. Rows created now must be placed with that same
        // offset.
        diagram->ScrollTo(200);
        diagram->AddDeviceNode(7);
        QCOMPARE(El("Shape1", 7)->y(), El("Shape1", 6)->y() + RowPx);
        SetMode(Mode::Online);
        Link.ModuleHealthy = true;
        // With seven rows, this press creates the free slot at 8, which is also placed in the
        // scrolled position.
        QTest::mousePress(diagram.get(), Qt::LeftButton, {}, QPoint(300, 590));
        QCOMPARE(El("Shape1", 8)->y(), El("Shape1", 7)->y() + RowPx);

        diagram->ScrollTo(0);
        for (int row = 0; row <= 7; ++row) {
            QCOMPARE(El("Shape1", row)->y(), Row0Px + row * RowPx);
            // The caption sits 14 px below its row's top, as in the expected rectangles.
            QCOMPARE(El("DeviceLabel", row)->y(), Row0Px + 14 + row * RowPx);
        }
        QCOMPARE(El("Shape1", 8)->y(), Row0Px + 8 * RowPx);
        QCOMPARE(El("MasterImage", 0)->y(), Row0Px + 8);
    }

    // Scrolled one row down with five rows, two removals leave three rows. The bar hides, and the
    // rows must return to the unscrolled position.
    void hidingTheScrollBarScrollsBackToTheTop() {
        Draw({1, 2, 3, 4, 5});
        diagram->ScrollTo(100);
        QCOMPARE(El("MasterImage", 0)->y(), Row0Px + 8 - RowPx);
        diagram->RemoveSelectedNode();
        diagram->RemoveSelectedNode();
        QCOMPARE(Diagram.LastScrollValue, int16_t(0));
        QCOMPARE(El("MasterImage", 0)->y(), Row0Px + 8);
        QCOMPARE(El("Shape1", 3)->y(), Row0Px + 3 * RowPx);
    }

    // Assistive technology reads the painted captions and line colours; the
    // names follow every change of the rows.
    void accessibleNamesFollowTheRows() {
        // Missing interfaces read as "(none)", so a failure shows the cause instead of crashing.
        auto name = [&](const char *element, int index) {
            QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(El(element, index));
            return iface ? iface->text(QAccessible::Name) : QString("(none)");
        };
        Draw({7, 3, 12});
        QCOMPARE(name("DeviceLabel", 0), QString("MASTER MACID: 0"));
        // The name is the caption with its line break and padding turned into single spaces:
        // "DEVICE 2\rMACID:    3" reads as "DEVICE 2 MACID: 3".
        QCOMPARE(name("DeviceLabel", 2), QString("DEVICE 2 MACID: 3"));
        QCOMPARE(name("DeviceImage", 2), QString("DEVICE 2 MACID: 3"));
        QCOMPARE(name("Shape1", 2), QString("DEVICE 2 MACID: 3"));

        // Colours: green running, red faulty, blue stopped.
        diagram->SetDropColour(3, LineColour::Red);
        diagram->SetDropColour(2, LineColour::Green);
        diagram->SetTrunkColour(1, LineColour::Green);
        diagram->SetMasterLineColour(LineColour::Green);
        QCOMPARE(name("LineImage_S2", 3), QString("faulty"));
        QCOMPARE(name("LineImage_S2", 2), QString("running"));
        QCOMPARE(name("LineImage_S2", 1), QString("stopped"));
        QCOMPARE(name("LineImage_S1", 1), QString("running"));
        QCOMPARE(name("LineImage_M", 0), QString("running"));
        diagram->SetDropColour(2, LineColour::Blue);
        QCOMPARE(name("LineImage_S2", 2), QString("stopped"));

        // A new master MAC ID renames the master's caption and picture.
        diagram->ShowMasterNode(9, 2);
        QCOMPARE(name("DeviceLabel", 0), QString("MASTER MACID: 9"));
        QCOMPARE(name("MasterImage", 0), QString("MASTER MACID: 9"));

        // Removing row 2 moves row 3's caption and colour up; row 3 goes.
        Diagram.SelectedNode = 2;
        diagram->RemoveSelectedNode();
        QCOMPARE(name("DeviceLabel", 2), QString("DEVICE 3 MACID: 12"));
        QCOMPARE(name("DeviceImage", 2), QString("DEVICE 3 MACID: 12"));
        QCOMPARE(name("BackGroundLabel", 2), QString("DEVICE 3 MACID: 12"));
        QCOMPARE(name("LineImage_S2", 2), QString("faulty"));
        QCOMPARE(QAccessible::queryAccessibleInterface(El("LineImage_S2", 2))
                     ->text(QAccessible::Description),
                 QString("Drop line of DEVICE 3 MACID: 12"));
        QVERIFY(!diagram->Element("DeviceLabel", 3));

        // The free slot is named as such until a device takes it.
        SetMode(Mode::Online);
        Link.ModuleHealthy = true;
        QTest::mousePress(diagram.get(), Qt::LeftButton, {}, QPoint(300, 500));
        QCOMPARE(name("Shape1", 3), QString("Free slot"));
        diagram->InsertDeviceNode(40, "Pump A");
        QCOMPARE(name("Shape1", 3), QString("Pump A MACID: 40"));
        // The inserted row's drop reads stopped because it is Blue when inserted.
        QCOMPARE(name("LineImage_S2", 3), QString("stopped"));
    }

    // The window's menus run their own event loop; what they trigger (Delete,
    // or a module error seen by the poller) can tear down the clicked row.
    void rowsRebuiltWhileTheirMenuIsOpen_data() {
        QTest::addColumn<bool>("clear");
        QTest::newRow("delete from the menu") << false;
        QTest::newRow("module error clears") << true;
    }
    // duringMenu runs inside ShowDeviceContextMenu while the press on row 3 is still being
    // handled. It changes the rows and flushes deferred deletes before the press handler returns.
    void rowsRebuiltWhileTheirMenuIsOpen() {
        QFETCH(bool, clear);
        Draw({1, 2, 3});
        SetMode(Mode::Online);
        host->duringMenu = [&] {
            if (clear) {
                diagram->ClearDiagram();
                ResetDevices();
            } else {
                diagram->RemoveSelectedNode();
            }
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        };
        // Draw leaves row 3 selected, so the menu's RemoveSelectedNode removes the very row that
        // was pressed.
        QTest::mousePress(El("DeviceLabel", 3), Qt::RightButton);
        QCOMPARE(int(Diagram.NodeCount), clear ? 0 : 2);
        QCOMPARE(diagram->RowCount(), clear ? 0 : 2);
        // Flushed again after the press returns, so deletes queued during handling run before
        // cleanup.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

QTEST_MAIN(tst_NetworkDiagram)
#include "tst_networkdiagram.moc"
