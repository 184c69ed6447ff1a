// Going online, polling and run control through the main window, against
// the gateway simulator over loopback.
#include "OnlineBench.h"
#include "link/GatewayLink.h"
#include "link/LinkState.h"
#include "link/VersionLink.h"
#include "model/ProjectConfig.h"
#include "modules/TimeRemain.h"
#include "platform/Clock.h"
#include "platform/UserPrefs.h"
#include "ui/main/NetworkDiagram.h"
#include "ui/main/frmConnect.h"
#include "ui/main/frmInsertDevice.h"
#include "ui/main/frmNETGW_DNM.h"

#include <QAccessible>
#include <QAction>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <memory>

using gxsim::GatewaySimulator;
using gxsim::GatewayState;

namespace {

// Turns the hex text of an expected frame into raw bytes, to compare with what the simulator
// received.
QByteArray Hex(const char *text) {
    return QByteArray::fromHex(text);
}

using Bench = OnlineBench;

// The devices are added out of MAC order (7, 3, 12, 40), so the diagram's rows show the upload's
// sorting. All 31 input entries and the one output entry belong to device 7.
GatewayState MixedGateway() {
    GatewayState st;
    st.addDevice(7);
    st.setConnection(7, gxsim::Polling, 8, 4, 50);
    st.addDevice(3);
    st.setConnection(3, gxsim::BitStrobe, 2, 0, 100);
    st.addDevice(12, true, false);
    st.setConnection(12, gxsim::Cos, 0, 6, 250);
    st.addDevice(40, false);
    st.setConnection(40, gxsim::Cyclic, 16, 16, 1000);
    for (int i = 0; i < 31; ++i)
        st.addInputMap(i * 2, 2, 7, 1);
    st.addOutputMap(0, 4, 7, 1);
    return st;
}

// Row 0 is the master, so only rows 1..NodeCount are searched. -1 means no row carries that MAC,
// for example after a delete.
int RowOf(int mac) {
    for (int i = 1; i <= Diagram.NodeCount; ++i)
        if (Diagram.NodeList[i].MacId == mac) return i;
    return -1;
}

// The elements of the rows 0..NodeCount whose accessible role is not their
// kind's: a caption is text, pictures and line pieces are graphics, the
// selection frame and the background are the row's client area.
QStringList WrongRoles(const NetworkDiagram *d) {
    const std::pair<const char *, QAccessible::Role> kinds[] = {
        {"DeviceLabel", QAccessible::StaticText}, {"DeviceImage", QAccessible::Graphic},
        {"MasterImage", QAccessible::Graphic},    {"LineImage_M", QAccessible::Graphic},
        {"LineImage_S1", QAccessible::Graphic},   {"LineImage_S2", QAccessible::Graphic},
        {"BackGroundLabel", QAccessible::Client}, {"Shape1", QAccessible::Client},
    };
    QStringList wrong;
    // Row 0 is included, so the master's elements are checked along with the devices'.
    for (int row = 0; row <= Diagram.NodeCount; ++row) {
        for (const auto &[name, role] : kinds) {
            QWidget *e = d->Element(name, row);
            if (!e) continue; // the master's own elements exist in row 0 only
            QAccessibleInterface *a = QAccessible::queryAccessibleInterface(e);
            // A missing accessible interface counts as a wrong role too.
            if (!a || a->role() != role) wrong << QString("%1 %2").arg(name).arg(row);
        }
    }
    return wrong;
}

} // namespace

class TestOnline : public QObject {
    Q_OBJECT
private slots:
    void fullUploadGoesOnline() {
        Bench b("127.0.0.70", MixedGateway());
        b.Connect();
        // The title names the mode, and it switches back to Communication Mode on disconnect.
        QCOMPARE(b.window->windowTitle(), QString("GX-4120 Utility (Online Mode (Ethernet))"));
        QVERIFY(!b.Dialog());
        QVERIFY(b.window->isEnabled());
        QVERIFY(Diagram.OnlineMode);
        QCOMPARE(Project.GatewayAddress, b.address);
        // The next Connect offers it.
        QCOMPARE(UserPref(frmConnect::LastAddressKey), b.address);
        QCOMPARE(Project.OsVersion, b.sim.state().osVersion);
        QCOMPARE(Project.Cpu52elLibVersion, QString("v1.23"));

        // Rows in MAC ID order with their default names.
        QCOMPARE(Diagram.NodeCount, uint8_t(4));
        NetworkDiagram *d = b.window->Diagram1();
        // Captions put "\r" between the name and the MAC line. The row number follows MAC order,
        // so MAC 3 is DEVICE 1 and MAC 40 is DEVICE 4.
        QCOMPARE(d->Caption(0), QString("MASTER\rMACID:   0"));
        QCOMPARE(d->Caption(1), QString("DEVICE 1\rMACID:    3"));
        QCOMPARE(d->Caption(4), QString("DEVICE 4\rMACID:    40"));
        QCOMPARE(Project.Devices[7].Connections[ConnPolling].InputSize, 8);
        QCOMPARE(Project.Devices[40].Connections[ConnCyclic].PacketRate, 1000);
        QCOMPARE(Project.InputMemCmdCount, 31);
        QCOMPARE(Project.OutputMemCmdCount, 1);

        // The expected enabled state of each menu item once the upload has gone online with
        // devices present.
        struct {
            const char *item;
            bool on;
        } const states[] = {
            {"Menu_Connect", false},
            {"Menu_DisConnect", true},
            {"Menu_ResetSystem", true},
            {"Menu_Load", false},
            {"Menu_Save", true},
            {"Menu_SaveAs", true},
            {"Menu_AddressTable", true},
            {"Menu_DeviceTable", true},
            {"Menu_StatusTable", true},
            {"Menu_Device", false},
            {"Menu_BusParam", false},
            {"Menu_MSetting", false},
            {"Menu_DeviceConf", true},
            {"Menu_DStartDevice", true},
            {"Menu_DStopDevice", true},
            {"Menu_RM_StartAllDevice", true},
            {"Menu_RS_Delete", true},
            {"Menu_RS_DStopDevice", true},
            {"Menu_SetGetMemoryData", false},
        };
        // The item's name is the failure message, so a failing row names the item.
        for (const auto &s : states)
            QVERIFY2(b.Enabled(s.item) == s.on, s.item);
        QCOMPARE(b.window->ToolbarImageKey("Tbrconnect"), QString("ImgEnbDisconnect"));
        QVERIFY(b.window->ToolbarButton("Tbrsave")->isEnabled());
        QVERIFY(!b.window->ToolbarButton("Tbrload")->isEnabled());

        // The progress display ends and hands over to the poller.
        QVERIFY(WaitUntil([&] { return b.window->ProgressBar1()->isHidden(); }, 2000));
        QCOMPARE(b.window->PanelText(1), QString("Status: Idle"));
        QVERIFY(b.window->Timer2()->isActive());
        QVERIFY(b.Messages().isEmpty());

        // Disconnecting clears the diagram, stops the poller and reverses the Connect and
        // DisConnect menus.
        b.window->Menu_DisConnect_Click();
        QCOMPARE(b.window->windowTitle(), QString("GX-4120 Utility (Communication Mode)"));
        QVERIFY(!TheLink().IsConnected());
        QVERIFY(!b.window->Timer2()->isActive());
        QCOMPARE(Diagram.NodeCount, uint8_t(0));
        QVERIFY(b.Enabled("Menu_Connect"));
        QVERIFY(!b.Enabled("Menu_DisConnect"));
    }

    void moduleErrorAfterUpload() {
        GatewayState st = MixedGateway();
        // A module status of 2600 after the upload gives the bus error prompt. No rows are drawn,
        // Load and Save stay off, and the poller is never started, though the title still says
        // online.
        st.moduleStatus = 2600;
        Bench b("127.0.0.71", st);
        b.Connect();
        QCOMPARE(b.Messages(), QStringList{"Module Bus Error!!"});
        QCOMPARE(b.window->windowTitle(), QString("GX-4120 Utility (Online Mode (Ethernet))"));
        QCOMPARE(Diagram.NodeCount, uint8_t(0));
        QVERIFY(!Link.ModuleHealthy);
        QVERIFY(!b.Enabled("Menu_Load"));
        QVERIFY(!b.Enabled("Menu_Save"));
        QVERIFY(WaitUntil([&] { return b.window->ProgressBar1()->isHidden(); }, 2000));
        QCOMPARE(b.window->PanelText(1), QString("Error: 2600"));
        QVERIFY(!b.window->Timer2()->isActive());
    }

    void emptyGatewayOffersMasterCommands() {
        GatewayState st;
        // With no COM ports and no devices, the master commands are offered and the device
        // commands are not.
        st.totalComPorts = 0;
        Bench b("127.0.0.72", st);
        b.Connect();
        QVERIFY(Diagram.OnlineMode);
        QCOMPARE(Diagram.NodeCount, uint8_t(0));
        QVERIFY(b.Enabled("Menu_BusParam"));
        QVERIFY(b.Enabled("Menu_MSetting"));
        QVERIFY(b.Enabled("Menu_SetGetMemoryData"));
        QVERIFY(!b.Enabled("Menu_MStartAllDevice"));
        QVERIFY(!b.Enabled("Menu_DeviceConf"));
        QVERIFY(b.Messages().isEmpty());
    }

    void uploadStepTimesOut() {
        Bench b("127.0.0.73");
        // The fifth request gets no reply. Two prompts follow: the time-out, then the connect
        // failure, which names port 502.
        b.sim.dropReply(5); // module status, after two COM port reads
        b.Connect("2000");
        const QStringList msgs = b.Messages();
        QCOMPARE(msgs.size(), 2);
        QVERIFY(msgs[0].startsWith("Connect Timeout!!!  Error #0\n"));
        QCOMPARE(msgs[1], QString("Fail to connect with GX-4120!!!\n\n127.0.0.73 did not take the "
                                  "Modbus TCP connection on port 502, or its configuration could "
                                  "not be read."));
        QVERIFY(!TheLink().IsConnected());
        QVERIFY(!Diagram.OnlineMode);
        QCOMPARE(b.window->windowTitle(), QString("GX-4120 Utility (Communication Mode)"));
        QVERIFY(b.Enabled("Menu_Connect"));
        // After the failure the Connect dialog stays open with Command1 enabled.
        QVERIFY(b.Dialog()); // stays open for another attempt
        QVERIFY(b.Dialog()->Command1->isEnabled());
    }

    void emptyTimeoutFailsAtOnce() {
        Bench b("127.0.0.74");
        // An empty time-out fails before any version request reaches the simulator.
        b.Connect("");
        QCOMPARE(FirstLines(b.Messages()), QStringList{"Fail to connect with GX-4120!!!"});
        QVERIFY(b.Dialog()->Command1->isEnabled());
        QVERIFY(b.sim.versionRequests().isEmpty());
    }

    void socketErrorsWhileConnectedAreIgnored() {
        Bench b("127.0.0.75");
        b.Connect();
        QVERIFY(Diagram.OnlineMode);
        // An error emitted while the state is ConnectedState must neither leave online mode nor
        // raise a prompt.
        emit TheLink().errorOccurred("Something", QAbstractSocket::ConnectedState);
        QVERIFY(Diagram.OnlineMode);
        QVERIFY(b.Messages().isEmpty());
    }

    void gatewayDroppingTheSessionLeavesOnlineMode() {
        Bench b("127.0.0.76");
        b.Connect();
        QVERIFY(Diagram.OnlineMode);
        // Stopping the simulator closes the session. Within 3 s the window must leave online mode
        // with one prompt.
        b.sim.stop();
        QVERIFY(WaitUntil([] { return !Diagram.OnlineMode; }, 3000));
        QCOMPARE(b.Messages(), QStringList{"The connection to the gateway was closed."});
        QCOMPARE(b.window->windowTitle(), QString("GX-4120 Utility (Communication Mode)"));
    }

    void nobodyListening() {
        PromptScope ps;
        frmNETGW_DNM window;
        window.Menu_Connect_Click();
        auto *dlg = qobject_cast<frmConnect *>(window.ChildWindow("frmConnect"));
        dlg->Text1->setText("127.0.0.77");
        dlg->Command1_Click();
        // The socket's own error text, then what it means for that address.
        QCOMPARE(ps.prompt.Messages(),
                 QStringList("Connection refused\n\n127.0.0.77 refused the connection on port "
                             "10000: no GX-4120 answers at that address, or it is still "
                             "starting."));
        // The refusal is shown under the title "Error".
        QCOMPARE(ps.prompt.Records[0].Title, QString("Error"));
        // The window is enabled again asynchronously, so the test polls for it.
        QVERIFY(WaitUntil([&] { return window.isEnabled(); }, 1000));
        QCOMPARE(window.windowTitle(), QString("GX-4120 Utility (Communication Mode)"));
    }

    void pollingColoursTheLines() {
        GatewayState st;
        st.addDevice(1);
        st.setConnection(1, gxsim::Polling, 2, 2);
        st.addDevice(2, true, false);
        st.setConnection(2, gxsim::Cos, 2, 0);
        st.addDevice(3, false);
        st.setConnection(3, gxsim::Cyclic, 1, 1);
        Bench b("127.0.0.78", st);
        b.Connect();
        NetworkDiagram *d = b.window->Diagram1();
        // The wait lasts until a poll has turned row 2's drop red; the other colours are checked
        // against that same poll.
        QVERIFY(WaitUntil([&] { return d->DropColour(2) == LineColour::Red; }, 3000));
        QCOMPARE(d->MasterLineColour(), LineColour::Green);
        QCOMPARE(d->TrunkColour(3), LineColour::Green);
        QCOMPARE(d->DropColour(1), LineColour::Green);
        QCOMPARE(d->DropColour(3), LineColour::Blue);

        // Stopping everything turns every line blue.
        b.window->Menu_MStopAllDevice_Click();
        QVERIFY(WaitUntil([&] { return d->MasterLineColour() == LineColour::Blue; }, 3000));
        QCOMPARE(d->DropColour(1), LineColour::Blue);
        QCOMPARE(d->TrunkColour(2), LineColour::Blue);
        QVERIFY(b.Messages().isEmpty());
    }

    void moduleErrorDuringPollingIsShownOnce() {
        Bench b("127.0.0.79");
        b.Connect();
        QVERIFY(Diagram.NodeCount > 0);
        // The fault appears in the middle of polling. One prompt, "Error: 1600" in the panel, and
        // no rows are expected. The 800 ms wait shows that the stopped poller does not repeat the
        // prompt, and the window stays online.
        b.sim.setModuleStatus(1600);
        QVERIFY(WaitUntil([&] { return !b.Messages().isEmpty(); }, 3000));
        QCOMPARE(b.Messages(), QStringList{"Module Online Error!!"});
        QCOMPARE(b.window->PanelText(1), QString("Error: 1600"));
        QCOMPARE(Diagram.NodeCount, uint8_t(0));
        QVERIFY(!b.Enabled("Menu_Save"));
        QVERIFY(b.window->ToolbarButton("Tbrload")->isEnabled());
        QVERIFY(!b.window->Timer2()->isActive());
        QTest::qWait(800);
        QCOMPARE(b.Messages().size(), 1);
        QVERIFY(Diagram.OnlineMode);
    }

    void runControlSendsItsFrames() {
        Bench b("127.0.0.80"); // NetId 1, devices at MAC 1..5
        b.Connect();
        // The row is looked up by MAC, since rows follow MAC order and not insertion order.
        const int row = RowOf(5);
        Diagram.SelectedNode = row;

        QList<uint32_t> times;
        QList<QByteArray> frames;
        // Each frame is logged with its arrival tick, so the gap after the start frame can be
        // measured. this is the context, so the lambda dies with the test object.
        connect(&b.sim, &GatewaySimulator::requestReceived, this, [&](int, const QByteArray &f) {
            frames << f;
            times << TickCount();
        });
        b.window->Menu_DStartDevice_Click();
        const int at = frames.indexOf(Hex("000000000000011001000002044"
                                          "00B2105"));
        // The start frame for the selected device must be among those the simulator received.
        QVERIFY(at >= 0);
        QVERIFY(Link.NetworkRunning);
        QVERIFY(b.window->Timer2()->isActive());
        QVERIFY(WaitUntil([&] { return frames.size() > at + 1; }, 2000));
        // At least 500 ms must pass between the start frame and the next request.
        QVERIFY(times[at + 1] - times[at] >= 500); // the pause before polling resumes

        frames.clear();
        b.window->Menu_MStopAllDevice_Click();
        // Stop-all must send its frame and leave the network marked as not running.
        QVERIFY(frames.contains(Hex("00000000000001100100000102400E")));
        QVERIFY(!Link.NetworkRunning);

        // Start all, then stop one device while others still run.
        b.window->Menu_MStartAllDevice_Click();
        QVERIFY(frames.contains(Hex("00000000000001100100000102400D")));
        Diagram.SelectedNode = RowOf(1);
        frames.clear();
        b.window->Menu_DStopDevice_Click();
        // The first frame after stop-one is the stop itself. Bytes 6..7 of the second frame
        // identify the status read that follows it.
        QCOMPARE(frames.value(0), Hex("0000000000000110010000020440"
                                      "0C2101"));
        QCOMPARE(frames.value(1).mid(6, 2), Hex("0104")); // the device's status re-read
        // Other devices are still running, so the network stays marked as running.
        QVERIFY(Link.NetworkRunning);

        // Delete removes the node after the acknowledgement.
        Diagram.SelectedNode = RowOf(3);
        const uint8_t before = Diagram.NodeCount;
        // The node goes only after the acknowledgement. The count drops by one, MAC 3 has no row,
        // and its Project entry reads 255.
        b.window->Menu_RS_Delete_Click();
        QCOMPARE(Diagram.NodeCount, uint8_t(before - 1));
        QCOMPARE(RowOf(3), -1);
        QCOMPARE(Project.Devices[3].MacId, uint8_t(255));
        QVERIFY(b.Messages().isEmpty());
    }

    void unacknowledgedCommands() {
        Bench b("127.0.0.81");
        b.Connect();
        Diagram.SelectedNode = RowOf(2);
        const uint8_t rows = Diagram.NodeCount;
        // With replies switched off, the delete gets no acknowledgement. It prompts, keeps the
        // node and its MAC, and leaves the poller running.
        b.sim.setResponding(false);
        b.window->Menu_RS_Delete_Click();
        QCOMPARE(b.Messages(), QStringList{"Get Master Response Commands Error!!!"});
        QCOMPARE(Diagram.NodeCount, rows);
        QCOMPARE(Project.Devices[2].MacId, uint8_t(2));
        QVERIFY(b.window->Timer2()->isActive());

        // A failed stop-all adds a second prompt and leaves the poller stopped.
        b.window->Menu_MStopAllDevice_Click();
        QCOMPARE(b.Messages().size(), 2);
        QVERIFY(!b.window->Timer2()->isActive()); // left stopped after a failed stop-all
    }

    void notConnected() {
        // Without a connection, each command prompts once under the title "Comment" with the error
        // icon.
        PromptScope ps;
        frmNETGW_DNM window;
        window.Menu_DStartDevice_Click();
        window.Menu_ResetSystem_Click();
        QCOMPARE(ps.prompt.Messages(), (QStringList{"Fail to connect with Master !!!",
                                                    "Fail to connect with Master !!!"}));
        QCOMPARE(ps.prompt.Records[0].Title, QString("Comment"));
        QCOMPARE(ps.prompt.Records[0].Icon, MsgIcon::Error);
    }

    void uploadedDiagramReadByAssistiveTechnology() {
        Bench b("127.0.0.83");
        b.Connect();
        // Once the poller has coloured the lines: devices 1-3 healthy,
        // device 4 with a failed connection, device 5 stopped.
        NetworkDiagram *d = b.window->Diagram1();
        // The waits check both the stopped device's blue drop and the healthy device's green one,
        // so the names are read after a full poll.
        QVERIFY(WaitUntil(
            [&] {
                return d->DropColour(RowOf(5)) == LineColour::Blue &&
                       d->DropColour(RowOf(1)) == LineColour::Green;
            },
            3000));
        // An element with no accessible interface yields an empty name, which fails the
        // comparison.
        auto name = [&](const char *element, int row) {
            QAccessibleInterface *a =
                QAccessible::queryAccessibleInterface(d->Element(element, row));
            return a ? a->text(QAccessible::Name) : QString();
        };
        // The spoken caption puts a space where the drawn caption has "\r".
        QCOMPARE(name("DeviceLabel", 0), QString("MASTER MACID: 0"));
        for (int mac = 1; mac <= 5; ++mac) {
            const int row = RowOf(mac);
            const QString caption = QString("DEVICE %1 MACID: %2").arg(row).arg(mac);
            QCOMPARE(name("DeviceLabel", row), caption);
            QCOMPARE(name("DeviceImage", row), caption);
        }
        QCOMPARE(name("LineImage_S2", RowOf(1)), QString("running"));
        QCOMPARE(name("LineImage_S2", RowOf(4)), QString("faulty"));
        QCOMPARE(name("LineImage_S2", RowOf(5)), QString("stopped"));
    }

    // With a screen reader running, rows drawn while a dialog keeps the
    // window disabled (the upload, Insert Device) read like the others; so
    // do rows that moved up after a delete, and loaded ones.
    void rowRolesHoweverTheRowWasDrawn() {
        // Accessibility is switched on for this test only. The scope guard switches it off again
        // even when a failing check returns early.
        QAccessible::setActive(true);
        const auto inactive = qScopeGuard([] { QAccessible::setActive(false); });
        GatewayState st;
        for (int mac : {1, 2, 3})
            st.addDevice(mac);
        Bench b("127.0.0.244", st);
        b.Connect();
        NetworkDiagram *d = b.window->Diagram1();
        QCOMPARE(int(Diagram.NodeCount), 3);
        QCOMPARE(WrongRoles(d), QStringList());

        b.window->Menu_IDevice_Click();
        auto *ins = qobject_cast<frmInsertDevice *>(b.window->ChildWindow("frmInsertDevice"));
        QVERIFY(ins);
        // OK in Insert Device adds a fourth row while the window is disabled; the window is
        // enabled again asynchronously.
        ins->Cmd_OK_Click();
        QVERIFY(WaitUntil([&] { return b.window->isEnabled(); }, 1000));
        QCOMPARE(int(Diagram.NodeCount), 4);
        QCOMPARE(WrongRoles(d), QStringList());

        // The click selects row 1, which is MAC 1. After the delete the rows move up, so row 1 is
        // then MAC 2.
        QTest::mouseClick(d->Element("DeviceImage", 1), Qt::LeftButton);
        b.window->Menu_RS_Delete_Click();
        QCOMPARE(int(Diagram.NodeCount), 3);
        QCOMPARE(d->SpokenCaption(1), QString("DEVICE 2 MACID: 2"));
        QCOMPARE(WrongRoles(d), QStringList());

        b.window->Menu_DisConnect_Click();
        // The next file prompt is answered with the sample settings, so loading draws its 5 rows
        // offline.
        b.ps.prompt.AnswerFile(GX_SAMPLE_SETTINGS);
        b.window->Menu_Load_Click();
        QCOMPARE(int(Diagram.NodeCount), 5);
        QCOMPARE(WrongRoles(d), QStringList());
        QCOMPARE(b.Messages(), QStringList());
    }

    void resetShowsItsDisplayAndDisconnects() {
        Bench b("127.0.0.82");
        b.Connect();
        int sampled = -1;
        bool disabled = false;
        // The timer fires 2.5 s into the blocking reset, so it runs only if the reset processes
        // events. The bar's value must then lie in 2000..3200 while the window is disabled, that
        // is, it tracks elapsed milliseconds toward its 5100 maximum.
        QTimer::singleShot(2500, [&] {
            sampled = b.window->ProgressBar1()->value();
            disabled = !b.window->isEnabled();
        });
        const uint32_t start = TickCount();
        b.window->Menu_ResetSystem_Click();
        // The reset takes at least 5000 ms, then ends disconnected and enabled.
        QVERIFY(TickCount() - start >= 5000);
        QVERIFY(disabled);
        QVERIFY(sampled > 2000 && sampled < 3200);
        QCOMPARE(b.window->ProgressBar1()->maximum(), 5100);
        QVERIFY(b.sim.receivedFrames().contains(Hex("00000000000001100100000102402F")));
        QCOMPARE(b.window->windowTitle(), QString("GX-4120 Utility (Communication Mode)"));
        QVERIFY(b.window->isEnabled());
        QVERIFY(!TheLink().IsConnected());
        QVERIFY(b.Messages().isEmpty());
    }

    void progressTexts() {
        PromptScope ps;
        frmNETGW_DNM window;
        window.StartProgressDisplay(100);
        window.SetProgressValue(37);
        // The start time is set after StartProgressDisplay and SetProgressValue, so Timer1_Timer
        // sees 10 s elapsed at 37%. The remaining time is 10 × 63 / 37 ≈ 17.03 s, shown as
        // "TimeLeft 00:17".
        ProgressStartTime = QDateTime::currentDateTime().addSecs(-10);
        window.Timer1_Timer();
        QCOMPARE(window.PanelText(3), QString("37%"));
        QCOMPARE(window.PanelText(4), QString("TimeLeft 00:17"));
        // At 100% the timer tick stops Timer1, sets the status to Idle, clears the percentage and
        // hides the bar.
        window.SetProgressValue(100);
        window.Timer1_Timer();
        QVERIFY(!window.Timer1()->isActive());
        QCOMPARE(window.PanelText(1), QString("Status: Idle"));
        QVERIFY(window.PanelText(3).isEmpty());
        QVERIFY(window.ProgressBar1()->isHidden());
    }
};

QTEST_MAIN(TestOnline)
#include "tst_online.moc"
