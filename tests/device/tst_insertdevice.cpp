// The Insert Device dialog against the gateway simulator: the proposal, the
// checks of its two boxes, the AddDevice request and the row it appends.

#include "OnlineBench.h"

#include "link/Frames.h"
#include "ui/main/NetworkDiagram.h"
#include "ui/main/frmInsertDevice.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QScrollBar>
#include <memory>

using gxsim::GatewayState;

namespace {

// Builds a simulated gateway state with one device added at each MAC ID in the list, in the order
// given.
GatewayState Devices(std::initializer_list<int> macs) {
    GatewayState st;
    for (int m : macs)
        st.addDevice(m);
    return st;
}

// Opens the dialog through the Insert Device menu handler, waits for a poll read still on its way,
// then clears the simulator's log so that only requests the dialog sends are recorded. It returns
// null when no child window of that name exists or it is not a frmInsertDevice.
frmInsertDevice *Open(OnlineBench &b) {
    b.window->Menu_IDevice_Click();
    TheLink().WaitIdle(PollTimeoutMs);
    b.sim.clearLog();
    return qobject_cast<frmInsertDevice *>(b.window->ChildWindow("frmInsertDevice"));
}

// True only when the dialog's window is gone within 1000 ms and the main window is enabled again;
// the main window stays disabled while the dialog is open.
bool Closed(OnlineBench &b) {
    return WaitUntil([&] { return !b.window->ChildWindow("frmInsertDevice"); }, 1000) &&
           b.window->isEnabled();
}

// Leaves the MAC ID box after typing into it, as tabbing away does.
void EditMac(frmInsertDevice *d, const QString &text) {
    // GotFocus comes before the edit and LostFocus after it, so the dialog runs the same check as
    // on leaving the box, against the value the box held when it was entered.
    d->Text1_GotFocus();
    d->Text1->setText(text);
    d->Text1_LostFocus();
}

} // namespace

class TestInsertDevice : public QObject {
    Q_OBJECT
private slots:
    // With devices 1 and 2 on the gateway, the dialog proposes MAC ID 3 and the description
    // "DEVICE 3". Polling is stopped while the dialog is open.
    void proposalAndMacIdChecks() {
        OnlineBench b("127.0.0.130", Devices({1, 2}));
        b.Connect();
        frmInsertDevice *d = Open(b);
        QVERIFY(d);
        QCOMPARE(d->windowTitle(), QString("Insert Device"));
        QVERIFY(!b.window->isEnabled());
        QVERIFY(!b.window->Timer2()->isActive());
        QCOMPARE(d->Text1->text(), QString("3"));
        QCOMPARE(d->Text2->text(), QString("DEVICE 3"));
        QCOMPARE(d->LastMacId(), uint8_t(3));

        // Each case gives the text typed, what the box shows after it is left, and the message
        // expected, or null for none. A refused value brings back the last accepted one, so after
        // 7 is accepted, 64, 2 and the empty box all leave 7.
        struct Case {
            const char *typed, *box, *message;
        } const cases[] = {
            {"7", "7", nullptr},
            {"64", "7", "MACID is invalid. Value range: 0 ~ 63."},
            {"2", "7", "The device address you set already is in use"},
            {"", "7", "The device address you set already is in use"}, // 0 is the master's
            {"12", "12", nullptr},
        };
        // The prompt log is cleared for each case so that Messages holds only that case's message.
        for (const Case &c : cases) {
            b.ps.prompt.Clear();
            EditMac(d, c.typed);
            QCOMPARE(d->Text1->text(), QString(c.box));
            QCOMPARE(b.Messages(), c.message ? QStringList{c.message} : QStringList());
            if (c.message) {
                QCOMPARE(b.ps.prompt.Records[0].Title, QString("Comment"));
                QCOMPARE(b.ps.prompt.Records[0].Icon, MsgIcon::Question);
            }
        }
        // Only digits get in.
        d->Text1->clear();
        // Typed through key events, the letter is rejected while the digit is kept.
        QTest::keyClicks(d->Text1, "4x");
        QCOMPARE(d->Text1->text(), QString("4"));

        // Checked again at OK (the box not left): nothing is sent and the
        // dialog stays.
        b.ps.prompt.Clear();
        // The box is entered but not left, so only OK's own check sees "1". It is refused as in
        // use, and the box goes back to 4, the value it held on entry.
        d->Text1_GotFocus();
        d->Text1->setText("1");
        d->Cmd_OK_Click();
        QCOMPARE(b.Messages(), QStringList{"The device address you set already is in use"});
        QCOMPARE(d->Text1->text(), QString("4"));
        d->Text1->setText("4");
        // The description check ignores the surrounding spaces, so this clashes with device 1's
        // name. "MASTER" is refused in the same way.
        d->Text2->setText("  DEVICE 1 ");
        d->Cmd_OK_Click();
        QCOMPARE(b.Messages().last(), QString("Symbolic description already exists!!!"));
        d->Text2->setText("MASTER");
        d->Cmd_OK_Click();
        QCOMPARE(b.Messages().last(), QString("Symbolic description already exists!!!"));
        // None of the three refused OKs sent a request, and the dialog is still open.
        QVERIFY(b.sim.receivedFrames().isEmpty());
        QVERIFY(b.window->ChildWindow("frmInsertDevice"));

        // Cancel closes and restarts polling.
        QTest::mouseClick(d->Cmd_Cancel, Qt::LeftButton);
        QVERIFY(Closed(b));
        QVERIFY(b.window->Timer2()->isActive());
        QCOMPARE(Diagram.NodeCount, uint8_t(2));
    }

    // Four devices, then the fifth: the row is appended with what was typed
    // and the scroll bar comes up with the new row in view.
    void appendsTheRow() {
        // With four rows the scroll bar is hidden; after the fifth row is added it is shown.
        OnlineBench b("127.0.0.131", Devices({1, 2, 3, 4}));
        b.Connect();
        QVERIFY(b.window->VScroll1()->isHidden());
        frmInsertDevice *d = Open(b);
        QVERIFY(d);
        d->Text1->setText("40");
        // Differing only in case from an existing name, this is accepted. It is stored with its
        // spaces trimmed, as "device 1".
        d->Text2->setText("  device 1 "); // another case is another name
        d->Cmd_OK_Click();
        QCOMPARE(b.Messages(), QStringList());
        // A single request reaches the gateway, and it is compared byte for byte.
        QCOMPARE(b.sim.receivedFrames(),
                 QList<QByteArray>{QByteArray::fromHex("00000000000001100100000306400421280"
                                                       "0FA")});
        QVERIFY(Closed(b));

        QCOMPARE(Diagram.NodeCount, uint8_t(5));
        QCOMPARE(Diagram.NodeList[5].MacId, uint8_t(40));
        QCOMPARE(Diagram.NodeList[5].Description, QString("device 1"));
        QCOMPARE(Project.Devices[40].MacId, uint8_t(40));
        QCOMPARE(Project.Devices[40].Description, QString("device 1"));
        // The new device starts with no entries in its first connection.
        QCOMPARE(Project.Devices[40].Connections[0].EntryCount, uint8_t(0));
        QCOMPARE(Diagram.SelectedNode, uint8_t(5));
        NetworkDiagram *diagram = b.window->Diagram1();
        QCOMPARE(diagram->Caption(5), QString("device 1\rMACID:    40"));
        QVERIFY(diagram->FrameVisible(5));
        QCOMPARE(diagram->DropColour(5), LineColour::Blue);
        QScrollBar *bar = b.window->VScroll1();
        QVERIFY(bar->isVisible());
        // The scroll bar's range and position put the new fifth row in view.
        QCOMPARE(bar->maximum(), 500);
        QCOMPARE(bar->value(), 100);
        // The commands stay as they were before the insert.
        QVERIFY(b.Enabled("Menu_DeviceConf"));
        QVERIFY(!b.Enabled("Menu_Device"));
        QVERIFY(b.sim.state().devices[40].present);
        QVERIFY(b.window->Timer2()->isActive());
    }

    void noAcknowledgement() {
        OnlineBench b("127.0.0.132", Devices({1}));
        b.Connect();
        frmInsertDevice *d = Open(b);
        QVERIFY(d);
        // The reply to the next request, the AddDevice, is withheld. OK then blocks for about the
        // 3000 ms a command waits (2900 allows timer slack), reports the error, closes the dialog
        // and adds no row. MAC ID 2, the proposal, stays empty.
        b.sim.dropReply(b.sim.requestCount() + 1);
        QElapsedTimer clock;
        clock.start();
        d->Cmd_OK_Click();
        QVERIFY(clock.elapsed() >= 2900);
        QCOMPARE(b.Messages(), QStringList{"Get Master Response Commands Error!!!"});
        QCOMPARE(b.ps.prompt.Records[0].Icon, MsgIcon::Error);
        QVERIFY(Closed(b));
        QCOMPARE(Diagram.NodeCount, uint8_t(1));
        QCOMPARE(Project.Devices[2].MacId, EmptyMacId);
    }

    void linkDown() {
        OnlineBench b("127.0.0.133", Devices({1}));
        b.Connect();
        frmInsertDevice *d = Open(b);
        QVERIFY(d);
        // With the link closed before OK, the dialog reports the failure, closes and adds no row.
        TheLink().Close();
        d->Cmd_OK_Click();
        QCOMPARE(b.Messages(), QStringList{"Fail to connect with Master !!!"});
        QVERIFY(Closed(b));
        QCOMPARE(Diagram.NodeCount, uint8_t(1));
    }

    void secondClickDuringTheWait() {
        OnlineBench b("127.0.0.134", Devices({1}));
        b.Connect();
        frmInsertDevice *d = Open(b);
        QVERIFY(d);
        // The reply is held for 600 ms, so the timer fires at 200 ms while OK is still waiting. A
        // second OK (clicked and called), Cancel and close are all ignored: one request, one new
        // row and no message.
        b.sim.delayReply(b.sim.requestCount() + 1, 600);
        bool during = false;
        QTimer::singleShot(200, d, [&] {
            during = d->Sending();
            QTest::mouseClick(d->Cmd_OK, Qt::LeftButton);
            d->Cmd_OK_Click();
            QTest::mouseClick(d->Cmd_Cancel, Qt::LeftButton);
            d->close();
        });
        d->Cmd_OK_Click();
        QVERIFY(during);
        QCOMPARE(b.Messages(), QStringList());
        QCOMPARE(b.sim.receivedFrames().size(), 1);
        QCOMPARE(Diagram.NodeCount, uint8_t(2));
        QVERIFY(Closed(b));
    }

    // The free slot selected, Insert > Device: the row is added and no
    // command changes. Insert Device, still offered, adds the next row.
    void freeSlotThenInsertMenu() {
        OnlineBench b("127.0.0.135", Devices({1, 2}));
        b.Connect();
        // A press on the diagram's empty area selects the free slot.
        NetworkDiagram *diagram = b.window->Diagram1();
        // A left press near the bottom left of the diagram selects the free slot. That enables
        // Insert > Device and disables Device Configuration.
        QTest::mouseClick(diagram, Qt::LeftButton, {}, QPoint(10, diagram->height() - 5));
        QVERIFY(b.Enabled("Menu_Device"));
        QVERIFY(!b.Enabled("Menu_DeviceConf"));
        // Collects the names of the enabled menu items, so the set can be compared after each
        // insert.
        auto commands = [&] {
            QStringList on;
            for (const QString &name : b.window->MenuItemNames())
                if (b.window->MenuItem(name)->isEnabled()) on << name;
            return on;
        };
        const QStringList before = commands();
        // Two inserts accept the proposals 3 and then 4. Each appends a visible row captioned with
        // its name and MAC ID, and leaves the enabled commands as they were.
        for (int rows = 3; rows <= 4; ++rows) {
            b.window->MenuItem("Menu_Device")->trigger();
            TheLink().WaitIdle(PollTimeoutMs);
            auto *d = qobject_cast<frmInsertDevice *>(b.window->ChildWindow("frmInsertDevice"));
            QVERIFY(d);
            d->Cmd_OK_Click();
            QCOMPARE(b.Messages(), QStringList());
            QVERIFY(Closed(b));
            QCOMPARE(int(Diagram.NodeCount), rows);
            QCOMPARE(Diagram.NodeList[rows].MacId, uint8_t(rows));
            QCOMPARE(diagram->Caption(rows), QString("DEVICE %1\rMACID:    %1").arg(rows));
            QVERIFY(diagram->FrameVisible(rows));
            QCOMPARE(commands(), before);
        }
        // The gateway now holds the device added by the second insert.
        QVERIFY(b.sim.state().devices[4].present);
    }
};

QTEST_MAIN(TestInsertDevice)
#include "tst_insertdevice.moc"
