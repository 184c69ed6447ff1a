// The read-only views: the Device, Address and Status Tables and the About
// box, against a fixture network in the model and, where the gateway link
// matters, against the simulator.

#include "OnlineBench.h"
#include "TestSupport.h"

#include "link/LinkState.h"
#include "model/GatewayTexts.h"
#include "model/ProjectConfig.h"
#include "model/Settings.h"
#include "model/TableViews.h"
#include "modules/ParaDef.h"
#include "platform/widgets/Twips.h"
#include "ui/main/frmAbout.h"
#include "ui/main/frmAddressTable.h"
#include "ui/main/frmDeviceTable.h"
#include "ui/main/frmNETGW_DNM.h"
#include "ui/main/frmStatusTable.h"

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

void UseDevice(int mac, const QString &description) {
    // Marks a MAC ID as used by giving its entry that ID and a description.
    DeviceEntry &d = Project.Devices[mac];
    d.MacId = uint8_t(mac);
    d.Description = description;
}

// Fills one connection of a device. A size of zero gives no entry and any other size exactly one,
// and the total entry count is their sum.
void SetIo(int mac, int conn, int in, int out, int inOffset = 0, int outOffset = 0) {
    IoConnection &c = Project.Devices[mac].Connections[conn];
    c.InputSize = in;
    c.OutputSize = out;
    c.InputOffset = inOffset;
    c.OutputOffset = outOffset;
    c.InputEntryCount = in ? 1 : 0;
    c.OutputEntryCount = out ? 1 : 0;
    c.EntryCount = c.InputEntryCount + c.OutputEntryCount;
}

void SetStatus(int mac, int record, uint8_t started, uint8_t state, uint8_t result) {
    // Writes one connection-status record of a device into the Gateway model.
    ConnStatusRecord &r = Gateway.ConnStatus[mac][record];
    r.Started = started;
    r.ConnState = state;
    r.ResultCode = result;
}

// Diagram order 10, 3, 20; MAC ID order 3, 10, 20. Device 10 has Polling
// input and output and a Cyclic output, device 3 no connections, device 20
// a COS input.
void FixtureNetwork() {
    // ResetAll empties the model, so only the master and these three devices appear. Node 0 is the
    // master.
    ResetAll();
    Diagram.NodeList[0] = {0, "MASTER"};
    const int order[] = {10, 3, 20};
    const char *names[] = {"Scanner", "Valve", "Scale"};
    for (int i = 0; i < 3; ++i) {
        Diagram.NodeList[i + 1] = {uint8_t(order[i]), names[i]};
        UseDevice(order[i], names[i]);
    }
    Diagram.NodeCount = 3;
    SetIo(10, ConnPolling, 8, 4, 16, 2);
    SetIo(10, ConnCyclic, 0, 2, 0, 6);
    SetIo(20, ConnCos, 6, 0);
    // By the Status Table's expected rows, record 0 is the Explicit row, 1 Polling, 3 COS and 4
    // Cyclic. Codes of 255 are left empty there.
    SetStatus(3, 0, 0, 255, 255);
    SetStatus(10, 0, 1, 3, 4);
    SetStatus(10, 1, 1, 255, 33);
    SetStatus(10, 4, 0, 4, 255);
    SetStatus(20, 0, 1, 3, 4);
    SetStatus(20, 3, 1, 3, 53);
}

using Rows = QList<QStringList>;

// The data rows first..last of a table, trailing empty cells dropped.
Rows Slice(const TableContent &t, int first, int last) {
    Rows out;
    for (int r = first; r <= last; ++r) {
        // value() returns an empty list for a row past the end, so a slice may reach beyond the
        // table.
        QStringList row = t.Rows.value(r);
        while (!row.isEmpty() && row.last().isEmpty())
            row.removeLast();
        out.append(row);
    }
    return out;
}

} // namespace

class TestViews : public QObject {
    Q_OBJECT
private slots:
    // Every case starts from an empty model.
    void init() { ResetAll(); }

    void deviceTableInDiagramOrder() {
        FixtureNetwork();
        // The Device Table puts the master first and then the devices in diagram order, 10, 3, 20,
        // not in MAC ID order. An empty row follows them.
        const TableContent t = DeviceTableContent();
        QCOMPARE(t.Rows[0], QStringList({"MAC ID", "Description"}));
        QCOMPARE(t.WidthsTwips, QList<int>({700, 6300}));
        QCOMPARE(Slice(t, 1, 5),
                 Rows({{"0", "MASTER"}, {"10", "Scanner"}, {"3", "Valve"}, {"20", "Scale"}, {}}));
        QCOMPARE(t.RowCount(), 3 + 20);
    }

    void addressTableByMacId() {
        FixtureNetwork();
        // The Address Table sorts by MAC ID. Device 10's Polling input shows its offset 16 under I
        // Addr., and its output shows offset 2 under O Addr.
        const TableContent t = AddressTableContent();
        QCOMPARE(t.Rows[0], QStringList({"MAC ID", "Device", "Comm.", "Desc.", "I Type", "I Len",
                                         "I Addr.", "O Type", "O Len", "O Addr."}));
        QCOMPARE(t.WidthsTwips, QList<int>({700, 1150, 1000, 800, 600, 500, 600, 650, 550, 600}));
        // Device 3 without connections: its own row, then one empty row.
        // Device 10: the Polling input shares its first row, the output
        // follows below.
        QCOMPARE(Slice(t, 1, 8), Rows({{"3", "Valve"},
                                       {},
                                       {"10", "Scanner", "Polling", "Input", "IB", "8", "16"},
                                       {"", "", "Polling", "Output", "", "", "", "OB", "4", "2"},
                                       {"", "", "Cyclic", "Output", "", "", "", "OB", "2", "6"},
                                       {},
                                       {"20", "Scale", "COS", "Input", "IB", "6", "0"},
                                       {}}));
        // 20 rows to spare below the last row used.
        QCOMPARE(t.RowCount(), 8 + 20);
    }

    void statusTableRowsAndEmptyCodes() {
        FixtureNetwork();
        // Each device starts with an Explicit row from record 0, followed by a row for each
        // connection that has a record.
        const TableContent t = StatusTableContent();
        QCOMPARE(t.Rows[0], QStringList({"MAC ID", "Device", "Comm.", "Start Device",
                                         "Conn. Status.", "Result"}));
        QCOMPARE(t.WidthsTwips, QList<int>({700, 1300, 1000, 1000, 1000, 600}));
        // Device 3 has only its explicit row, then two empty rows; codes of
        // 255 are shown empty.
        QCOMPARE(Slice(t, 1, 10), Rows({{"3", "Valve", "Explicit", "No"},
                                        {},
                                        {},
                                        {"10", "Scanner", "Explicit", "Yes", "3", "4"},
                                        {"", "", "Polling", "Yes", "", "33"},
                                        {"", "", "Cyclic", "No", "4"},
                                        {},
                                        {"20", "Scale", "Explicit", "Yes", "3", "4"},
                                        {"", "", "COS", "Yes", "3", "53"},
                                        {}}));
    }

    void noDevices() {
        // With only the master node, the device table shows that one row. The other two tables
        // still have rows beyond the header, all blank.
        ResetAll();
        Diagram.NodeList[0] = {5, "MASTER"};
        QCOMPARE(Slice(DeviceTableContent(), 1, 2), Rows({{"5", "MASTER"}, {}}));
        for (const TableContent &t : {AddressTableContent(), StatusTableContent()}) {
            QVERIFY(t.RowCount() > 1);
            for (int r = 1; r < t.RowCount(); ++r)
                QCOMPARE(t.Rows[r].join(""), QString());
        }
    }

    // The windows show the content with the grid's widths and alignment.
    void windowsShowTheirGrid() {
        FixtureNetwork();
        // At 96 dpi a pixel is 15 twips, so the designed widths convert exactly: 6300 twips give
        // 420 pixels.
        SetTwipsDpiOverride(96);
        frmAddressTable w(nullptr);
        w.show();
        QCOMPARE(w.windowTitle(), QString("Address Table"));
        QCOMPARE(w.Cols(), 10);
        QCOMPARE(w.Rows(), 8 + 20);
        QCOMPARE(w.TextMatrix(0, 9), QString("O Addr."));
        QCOMPARE(w.TextMatrix(4, 2), QString("Polling"));
        QCOMPARE(w.TextMatrix(4, 8), QString("4"));
        // The designed widths, wider only where this font needs it for a title.
        const QFontMetrics header(w.AddressTableGrid->horizontalHeader()->font());
        for (int c = 0; c < w.Cols(); ++c) {
            const int width = w.AddressTableGrid->columnWidth(c);
            QVERIFY(width >= TwipsToPixelsX(AddressTableContent().WidthsTwips[c]));
            QVERIFY(width > header.horizontalAdvance(w.TextMatrix(0, c)));
        }
        QCOMPARE(w.AddressTableGrid->objectName(), QString("AddressTableGrid"));
        // Cells are left-aligned and vertically centred, and the grid allows no editing.
        QCOMPARE(w.AddressTableGrid->item(3, 2)->textAlignment(),
                 int(Qt::AlignLeft | Qt::AlignVCenter));
        QCOMPARE(w.AddressTableGrid->editTriggers(), QAbstractItemView::NoEditTriggers);
        QVERIFY(w.AddressTableGrid->updatesEnabled());
        frmDeviceTable d(nullptr);
        d.show();
        QCOMPARE(d.TextMatrix(2, 1), QString("Scanner"));
        QCOMPARE(d.ColWidth(1), 6300); // 420 pixels exactly
        // Set back to 0 before the case ends, so the override does not reach later cases.
        SetTwipsDpiOverride(0);
    }

    // Not connected: the Status Table says so and stays empty.
    void statusTableNeedsTheLink() {
        PromptScope ps;
        FixtureNetwork();
        frmNETGW_DNM main;
        // The fixture is applied again because building the main window reset the model.
        FixtureNetwork(); // the main window reset the model
        main.ShowChildWindow("frmStatusTable");
        auto *w = qobject_cast<frmStatusTable *>(main.ChildWindow("frmStatusTable"));
        QVERIFY(w);
        // Without a link the window still opens, after one error prompt titled Comment, and it
        // shows only its header row.
        QCOMPARE(ps.prompt.Messages(), QStringList({"Fail to connect with Master !!!"}));
        QCOMPARE(ps.prompt.Records[0].Title, QString("Comment"));
        QCOMPARE(ps.prompt.Records[0].Icon, MsgIcon::Error);
        QCOMPARE(w->TextMatrix(0, 3), QString("Start Device"));
        QCOMPARE(w->Rows(), 1);
    }

    // Online, the Status Table shows what polling read, and the poller
    // rests until it closes.
    void statusTableOnlineStopsThePoller() {
        OnlineBench b("127.0.0.160");
        b.Connect();
        QVERIFY(Diagram.OnlineMode);
        // Once connected, one of the two timers is polling.
        QVERIFY(b.window->Timer2()->isActive() || b.window->Timer1()->isActive());
        b.window->Menu_StatusTable_Click();
        auto *w = qobject_cast<frmStatusTable *>(b.window->ChildWindow("frmStatusTable"));
        QVERIFY(w);
        // Opening the Status Table stops Timer2 and disables the main window until it closes.
        QVERIFY(!b.window->Timer2()->isActive());
        QVERIFY(!b.window->isEnabled());
        QVERIFY(b.Messages().isEmpty());
        // Demo device 4 runs with a failed Cyclic connection, device 5 is stopped.
        int row4 = -1;
        // Device 4's row is found by its MAC ID rather than at a fixed row. The rows below it
        // belong to the same device, down to device 5's first row.
        for (int r = 1; r < w->Rows(); ++r)
            if (w->TextMatrix(r, 0) == "4") row4 = r;
        QVERIFY(row4 > 0);
        QCOMPARE(w->TextMatrix(row4, 2), QString("Explicit"));
        QCOMPARE(w->TextMatrix(row4, 5), QString("3"));
        QCOMPARE(w->TextMatrix(row4 + 1, 2), QString("Cyclic"));
        QCOMPARE(w->TextMatrix(row4 + 1, 3), QString("Yes"));
        QCOMPARE(w->TextMatrix(row4 + 1, 5), QString("31"));
        QCOMPARE(w->TextMatrix(row4 + 3, 0), QString("5"));
        QCOMPARE(w->TextMatrix(row4 + 3, 3), QString("No"));
        QCOMPARE(w->TextMatrix(row4 + 3, 5), QString()); // 255
        // Two seconds with the window open: nothing polled.
        const int before = b.sim.requestCount();
        QTest::qWait(600);
        QCOMPARE(b.sim.requestCount(), before);
        w->close();
        QVERIFY(b.window->isEnabled());
        QVERIFY(QTest::qWaitFor([&] { return b.sim.requestCount() > before; }, 3000));
    }

    void dnmVersionText_data() {
        QTest::addColumn<int>("version");
        QTest::addColumn<QString>("text");
        // The high byte is the major version and the low byte the minor, with the minor printed
        // with at least two digits. 0x020A gives v2.10 and 0x01C8 gives v1.200. 0x8001 is negative
        // as an int16, yet it gives v128.01.
        QTest::newRow("1.05") << 0x0105 << "v1.05";
        QTest::newRow("2.10") << 0x020A << "v2.10";
        QTest::newRow("1.03") << 0x0103 << "v1.03";
        QTest::newRow("minor above 99") << 0x01C8 << "v1.200";
        QTest::newRow("high byte set") << int(int16_t(0x8001)) << "v128.01";
    }
    void dnmVersionText() {
        QFETCH(int, version);
        QFETCH(QString, text);
        QCOMPARE(DnmVersionText(int16_t(version)), text);
    }

    void aboutInCommunicationModeIsEmpty() {
        PromptScope ps;
        frmNETGW_DNM main;
        // The model holds versions, but without a load every field of the box stays empty and
        // read-only.
        Project.DnmVersion = 0x0105;
        Project.ModbusVersion = "v9";
        main.Menu_About_Click();
        auto *w = qobject_cast<frmAbout *>(main.ChildWindow("frmAbout"));
        QVERIFY(w);
        QCOMPARE(w->windowTitle(), QString("About"));
        for (QLineEdit *f : w->Text1) {
            QVERIFY(f->text().isEmpty());
            QVERIFY(f->isReadOnly());
        }
        QVERIFY(!w->findChild<QLabel *>("LblTitle")->text().isEmpty());
        // The program's own version, from the build.
        QVERIFY(QRegularExpression("^v\\d+\\.\\d+").match(w->LblVersion->text()).hasMatch());
        QWidget *picture = w->findChild<QWidget *>("Picture1");
        QVERIFY(picture && !picture->accessibleName().isEmpty());
        // The box disables the main window. Command1 closes it, removes it as a child and
        // re-enables the main window.
        QVERIFY(!main.isEnabled());
        w->Command1->click();
        QVERIFY(!main.ChildWindow("frmAbout"));
        QVERIFY(main.isEnabled());
    }

    void aboutAfterALoadShowsTheFile() {
        PromptScope ps;
        // QTemporaryDir removes the directory and the saved file when the case ends.
        QTemporaryDir dir;
        const QString path = dir.filePath("about.ini");
        ResetAll();
        Project.GatewayAddress = "10.0.0.9";
        Project.DnmVersion = 0x020A;
        Project.ModbusVersion = "v1.2.3  (2007/5/9)";
        Project.OsVersion = "v5.21 (2007/04/16)";
        Project.TunComLibVersion = "v1.10";
        Project.TcpipLibVersion = "TCPIP Lib Ver. 2.04";
        Project.Cpu52elLibVersion = "CPU Lib Ver. 1.23";
        QVERIFY(SaveSettings(path));

        frmNETGW_DNM main;
        // ModbusVersion is cleared after the save, so the value shown must come from the loaded
        // file.
        Project.ModbusVersion.clear();
        // The prompt answers the file dialog with the saved path, so Menu_Load_Click loads it with
        // no user.
        ps.prompt.AnswerFile(path);
        main.Menu_Load_Click();
        QVERIFY(Diagram.OfflineMode);
        main.Menu_About_Click();
        auto *w = qobject_cast<frmAbout *>(main.ChildWindow("frmAbout"));
        QVERIFY(w);
        QStringList shown;
        for (QLineEdit *f : w->Text1)
            shown << f->text();
        // The fields, in order: the DNM version formatted as v2.10, then the Modbus, OS, TunCom,
        // TCPIP and CPU texts as stored.
        QCOMPARE(shown, QStringList({"v2.10", "v1.2.3  (2007/5/9)", "v5.21 (2007/04/16)", "v1.10",
                                     "TCPIP Lib Ver. 2.04", "CPU Lib Ver. 1.23"}));
        QVERIFY(ps.prompt.Messages().isEmpty());
    }
};

QTEST_MAIN(TestViews)
#include "tst_views.moc"
