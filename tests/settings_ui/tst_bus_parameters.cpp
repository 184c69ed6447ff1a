// The Bus Parameters dialog: the MAC ID box's rules, OK's checks, and its
// two requests against the gateway simulator.

#include "OnlineBench.h"
#include "TestSupport.h"

#include "link/Frames.h"
#include "model/ProjectConfig.h"
#include "modules/ParaDef.h"
#include "ui/main/NetworkDiagram.h"
#include "ui/main/frmNETGW_DNM.h"
#include "ui/settings/frmBusParameters.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <memory>

namespace {

// Master 0, devices 5 and 12 on the diagram.
void SmallNetwork() {
    // ResetAll comes first, so these three nodes are all the diagram holds: the master at index 0
    // with MAC ID 0, then MAC IDs 5 and 12. Baud code 1 is the one the dialog shows as 250 KBps.
    ResetAll();
    Diagram.NodeList[0] = {0, "MASTER"};
    Diagram.NodeList[1] = {5, "DEVICE 1"};
    Diagram.NodeList[2] = {12, "DEVICE 2"};
    Diagram.NodeCount = 2;
    Diagram.MasterNodeBaudCode = 1;
}

frmBusParameters *Dialog(OnlineBench &b) {
    // qobject_cast yields null for a null pointer or a window of another type. So !Dialog(b) is
    // how the tests check that the dialog has closed.
    return qobject_cast<frmBusParameters *>(b.window->ChildWindow("frmBusParameters"));
}

QByteArray Hex(const char *text) {
    // fromHex skips characters that are not hex digits, so the spaces in the expected frames only
    // group the bytes for reading.
    return QByteArray::fromHex(text);
}

} // namespace

class TestBusParameters : public QObject {
    Q_OBJECT
private slots:
    void opensWithTheShownPair() {
        // The dialog is filled from the Diagram that SmallNetwork sets: master MAC ID 0 and baud
        // code 1, shown as 250 KBps. The box takes at most two characters, and the combo offers
        // three rates.
        SmallNetwork();
        frmBusParameters w(nullptr);
        w.show();
        QCOMPARE(w.windowTitle(), QString("Bus Parameter"));
        QCOMPARE(w.Text_MMACID->text(), QString("0"));
        QCOMPARE(w.Text_MMACID->maxLength(), 2);
        QCOMPARE(w.Combo_MBaudrate->count(), 3);
        QCOMPARE(w.Combo_MBaudrate->currentText(), QString("250 KBps"));
        QVERIFY(w.Command_OK->isEnabled());

        // A baud code from a file without an item is shown as it is.
        Diagram.MasterNodeBaudCode = 5;
        // Offline, OK cannot be pressed. Code 5 is outside the three items, so the combo shows the
        // raw code rather than falling back to one of them.
        Diagram.OfflineMode = true;
        frmBusParameters offline(nullptr);
        offline.show();
        QVERIFY(!offline.Command_OK->isEnabled());
        QCOMPARE(offline.Combo_MBaudrate->currentText(), QString("Unknown (5)"));
    }

    // The estimate follows the rate being chosen, before anything is sent:
    // 8 bytes polled each way every 10 ms, two frames of 135 bits worst
    // case (111 typical) a round.
    void budgetAtTheChosenRate() {
        // The worked numbers: two frames of 135 bits every 10 ms is 27,000 bit/s, which is 10.8 %
        // of 250 KBps, shown as 11 %. With 111 bits it is 22,200 bit/s, 8.88 %, shown as 8.9 %.
        // Index 2 halves both, to 5.4 % and 4.4 %. Index 0 doubles the worst case, to 21.6 %,
        // shown as 22 %.
        SmallNetwork();
        // Device 5 is on the diagram, and its polled connection is the only traffic. Its MacId is
        // set in Project as well.
        IoConnection &io = Project.Devices[5].Connections[ConnPolling];
        Project.Devices[5].MacId = 5;
        io.InputSize = io.OutputSize = 8;
        io.PacketRate = 10;
        frmBusParameters w(nullptr);
        w.show();
        QVERIFY(w.LblBudget->text().contains("Bus load estimate: 11 % worst case (8.9 % typical)"));
        QVERIFY(w.LblBudget->text().contains("250 m thick cable, 100 m thin cable"));
        // Each change of the combo redraws the estimate and the cable lengths at once.
        w.Combo_MBaudrate->setCurrentIndex(2);
        QVERIFY(w.LblBudget->text().contains("5.4 % worst case (4.4 % typical)"));
        QVERIFY(w.LblBudget->text().contains("100 m thick cable"));
        // Project.MasterBaudCode is checked after all three changes, while the dialog opened on
        // code 1 from the Diagram.
        w.Combo_MBaudrate->setCurrentIndex(0);
        QVERIFY(w.LblBudget->text().contains("22 % worst case"));
        QVERIFY(w.LblBudget->text().contains("500 m thick cable"));
        QVERIFY(w.LblBudget->text().contains("Poll cycle about"));
        // Nothing of it reaches the model before OK.
        QCOMPARE(Project.MasterBaudCode, 0);
    }

    // Leaving the box checks what was typed against the diagram's nodes and
    // the MAC ID range.
    void leavingTheBox_data() {
        // typed is what the user enters, message is the one prompt expected on leaving the box
        // (empty for none), and after is what the box holds then.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("after");
        // 12 is DEVICE 2's MAC ID, so the box goes back to the master's 0.
        QTest::newRow("a device's MAC ID") << "12"
                                           << "The Master address you set already is in use"
                                           << "0";
        QTest::newRow("above 63") << "64"
                                  << "MACID is invalid. Value range: 0 ~ 63."
                                  << "0";
        // The master's own ID, or an empty box, passes with no message. An empty box is put back
        // to 0.
        QTest::newRow("unchanged, the master's own") << "0"
                                                     << ""
                                                     << "0";
        QTest::newRow("emptied") << ""
                                 << ""
                                 << "0";
        // 63 is free and in range, so it stays.
        QTest::newRow("free") << "63"
                              << ""
                              << "63";
    }
    void leavingTheBox() {
        QFETCH(QString, typed);
        QFETCH(QString, message);
        QFETCH(QString, after);
        PromptScope ps;
        SmallNetwork();
        frmBusParameters w(nullptr);
        w.show();
        // The window must be active for the focus moves to count. Taking focus by Tab stores the
        // ID the box holds then, 0, in FocusMasterMacId. The check runs when focus moves on to the
        // combo.
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.Text_MMACID->setFocus(Qt::TabFocusReason);
        QCOMPARE(w.FocusMasterMacId, uint8_t(0));
        // Selecting all and pressing Backspace empties the box, so typed is all it holds
        // afterwards.
        w.Text_MMACID->selectAll();
        QTest::keyClick(w.Text_MMACID, Qt::Key_Backspace);
        QTest::keyClicks(w.Text_MMACID, typed);
        // Letters never reach the box.
        QTest::keyClick(w.Text_MMACID, Qt::Key_A);
        // The A typed afterwards is refused, so the text is still exactly typed.
        QCOMPARE(w.Text_MMACID->text(), typed);
        w.Combo_MBaudrate->setFocus(Qt::TabFocusReason);
        // Any message comes with the Question icon. Exactly one beep is expected in every row,
        // with or without a message.
        QCOMPARE(ps.prompt.Messages(), message.isEmpty() ? QStringList() : QStringList{message});
        for (const ScriptedPrompt::Record &r : ps.prompt.Records)
            if (r.kind == ScriptedPrompt::Kind::Message) QCOMPARE(r.Icon, MsgIcon::Question);
        QCOMPARE(w.Text_MMACID->text(), after);
        QCOMPARE(ps.prompt.Beeps(), 1);
    }

    // OK refuses a device's MAC ID, and one the bus cannot have, and sends
    // nothing without a link.
    void okRefuses_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("staysOpen");
        QTest::newRow("device") << "5"
                                << "The Master MACID you set already is in use!!!" << true;
        QTest::newRow("above 63") << "99"
                                  << "MACID is invalid. Value range: 0 ~ 63." << true;
        // 7 is free and in range, so the checks pass and the missing link is reported. The dialog
        // then closes.
        QTest::newRow("no link") << "7"
                                 << "Fail to connect with Master !!!" << false;
    }
    void okRefuses() {
        QFETCH(QString, typed);
        QFETCH(QString, message);
        QFETCH(bool, staysOpen);
        PromptScope ps;
        SmallNetwork();
        auto *w = new frmBusParameters(nullptr);
        // WA_DeleteOnClose is turned off so that w survives OK closing it and isVisible can still
        // be asked. The test then deletes w itself.
        w->setAttribute(Qt::WA_DeleteOnClose, false);
        w->show();
        w->Text_MMACID->setText(typed);
        w->Command_OK_Click();
        QCOMPARE(ps.prompt.Messages(), QStringList{message});
        QCOMPARE(w->isVisible(), staysOpen);
        // In every row the master's MAC ID on the diagram stays 0.
        QCOMPARE(Diagram.NodeList[0].MacId, uint8_t(0));
        delete w;
    }

    void okSendsBothAndShowsTheNewMaster() {
        // OnlineBench connects the main window to a gateway simulator at an address of its own.
        OnlineBench b("127.0.0.164");
        b.Connect();
        QVERIFY(Diagram.OnlineMode);
        b.window->Menu_RM_BusParam_Click();
        frmBusParameters *w = Dialog(b);
        QVERIFY(w);
        // While the dialog is open, the main window is disabled and Timer2, its poller, is
        // stopped.
        QVERIFY(!b.window->isEnabled());
        QVERIFY(!b.window->Timer2()->isActive()); // the poller rests meanwhile
        QCOMPARE(w->Combo_MBaudrate->currentText(), QString("500 KBps"));
        // Clearing the log leaves receivedFrames holding only what OK sends.
        b.sim.clearLog();
        w->Text_MMACID->setText("9");
        w->Combo_MBaudrate->setCurrentIndex(2);
        w->Command_OK->click();

        // OK sends two requests, MAC ID first and baud rate second, and the frames are compared
        // byte for byte in that order.
        QCOMPARE(b.sim.receivedFrames(),
                 QList<QByteArray>({Hex("000000000000 01 10 0100 0002 04 4002 2109"),
                                    Hex("000000000000 01 10 0100 0002 04 4003 2102")}));
        QCOMPARE(b.Messages(),
                 QStringList({"Setting will be effective after resetting the system."}));
        QCOMPARE(b.ps.prompt.Records[0].Icon, MsgIcon::Question);
        // After the acknowledgements the dialog closes and the main window is enabled again. The
        // diagram's master node then shows the new MAC ID and baud code.
        QVERIFY(!Dialog(b));
        QVERIFY(b.window->isEnabled());
        QCOMPARE(b.window->Diagram1()->Caption(0), QString("MASTER\rMACID:   9"));
        QCOMPARE(Diagram.NodeList[0].MacId, uint8_t(9));
        QCOMPARE(Diagram.MasterNodeBaudCode, uint8_t(2));
        // The gateway reports the new value only after its reset.
        QVERIFY(b.window->Timer2()->isActive());
        // The test waits, at most 5 s, for more than five further requests from the restarted
        // poller, so Project has been refreshed from the gateway. Its MAC ID is still 0.
        const int polled = b.sim.requestCount();
        QVERIFY(QTest::qWaitFor([&] { return b.sim.requestCount() > polled + 5; }, 5000));
        QCOMPARE(Project.MasterMacId, uint8_t(0));
        QCOMPARE(Project.MasterBaudCode, uint8_t(2));
    }

    void noAcknowledgementLeavesTheModel() {
        OnlineBench b("127.0.0.165");
        b.Connect();
        b.window->Menu_BusParam_Click(); // the handler opens it whatever the menu shows
        frmBusParameters *w = Dialog(b);
        QVERIFY(w);
        // With the simulator silent, OK waits for an acknowledgement that never comes.
        b.sim.setResponding(false);
        w->Text_MMACID->setText("9");
        w->Combo_MBaudrate->setCurrentIndex(0);
        w->Command_OK_Click();
        // One message appears, titled Comment with the Error icon. The dialog closes, and the
        // diagram keeps the gateway's MAC ID 0 and baud code 2.
        QCOMPARE(b.Messages(), QStringList({"Get Master Response Commands Error!!!"}));
        QCOMPARE(b.ps.prompt.Records[0].Title, QString("Comment"));
        QCOMPARE(b.ps.prompt.Records[0].Icon, MsgIcon::Error);
        QVERIFY(!Dialog(b));
        QCOMPARE(Diagram.NodeList[0].MacId, uint8_t(0));
        QCOMPARE(Diagram.MasterNodeBaudCode, uint8_t(2));
        QCOMPARE(b.window->Diagram1()->Caption(0), QString("MASTER\rMACID:   0"));
        // The simulator answers again before b goes out of scope.
        b.sim.setResponding(true);
    }

    // The gateway refuses the first request: the messages of a request
    // that was not acknowledged, without sitting out the time-out.
    void refusalReportedAtOnce() {
        OnlineBench b("127.0.0.169");
        b.Connect();
        b.window->Menu_RM_BusParam_Click();
        frmBusParameters *w = Dialog(b);
        QVERIFY(w);
        // rejectWrite arms a refusal of the next write, numbered one past the count so far.
        b.sim.rejectWrite(b.sim.writeCount() + 1);
        const int writes = b.sim.writeCount();
        w->Text_MMACID->setText("9");
        QElapsedTimer clock;
        // The clock shows the refusal is reported within half of CommandTimeoutMs, not after the
        // time-out.
        clock.start();
        w->Command_OK_Click();
        QVERIFY2(clock.elapsed() < CommandTimeoutMs / 2, "waited for the time-out");
        // Two messages appear: the link error titled Error, then the same Comment message as for
        // an unacknowledged request. Both carry the Error icon.
        QCOMPARE(b.Messages(), QStringList({"Get Error data on Winsock1",
                                            "Get Master Response Commands Error!!!"}));
        QCOMPARE(b.ps.prompt.Records[0].Title, QString("Error"));
        QCOMPARE(b.ps.prompt.Records[1].Title, QString("Comment"));
        for (const ScriptedPrompt::Record &r : b.ps.prompt.Records)
            QCOMPARE(r.Icon, MsgIcon::Error);
        QCOMPARE(b.sim.writeCount(), writes + 1); // the baud rate is not sent
        QVERIFY(!Dialog(b));
        QCOMPARE(Diagram.NodeList[0].MacId, uint8_t(0));
        QCOMPARE(b.window->Diagram1()->Caption(0), QString("MASTER\rMACID:   0"));
    }

    // A second click, Enter or close during the wait sends nothing more and
    // the dialog ends on what it sent.
    void secondClickDuringTheWait() {
        OnlineBench b("127.0.0.166");
        b.Connect();
        b.window->Menu_RM_BusParam_Click();
        frmBusParameters *w = Dialog(b);
        QVERIFY(w);
        b.sim.clearLog();
        // The reply to the next request comes 400 ms late, so the timer at 100 ms fires while the
        // first Command_OK_Click is still waiting.
        b.sim.delayReply(b.sim.requestCount() + 1, 400);
        w->Text_MMACID->setText("9");
        w->Combo_MBaudrate->setCurrentIndex(1);
        bool clicked = false;
        // During the wait both buttons are disabled. The new values, the click, the direct OK call
        // and Cancel all change nothing.
        QTimer::singleShot(100, w, [&] {
            QVERIFY(!w->Command_OK->isEnabled());
            QVERIFY(!w->Command_Cancel->isEnabled());
            w->Text_MMACID->setText("20");
            w->Combo_MBaudrate->setCurrentIndex(0);
            w->Command_OK->click();
            w->Command_OK_Click();
            w->Command_Cancel_Click();
            clicked = true;
        });
        w->Command_OK_Click();
        // clicked being set shows that the wait lets timers run, so the lambda ran inside
        // Command_OK_Click.
        QVERIFY(clicked);
        // Only the first OK's two requests went out. The model takes 9 and code 1 from them, and
        // there is only its one message.
        QCOMPARE(b.sim.receivedFrames().size(), 2);
        QCOMPARE(Diagram.NodeList[0].MacId, uint8_t(9));
        QCOMPARE(Diagram.MasterNodeBaudCode, uint8_t(1));
        QCOMPARE(b.Messages().size(), 1);
    }

    // A disconnect during the wait closes the dialog; it ends quietly and
    // changes nothing.
    void disconnectDuringTheWait() {
        OnlineBench b("127.0.0.168");
        b.Connect();
        b.window->Menu_RM_BusParam_Click();
        // A QPointer is used because the disconnect may delete the dialog while Command_OK_Click
        // is still running.
        QPointer<frmBusParameters> w = Dialog(b);
        QVERIFY(w);
        b.sim.delayReply(b.sim.requestCount() + 1, 400);
        w->Text_MMACID->setText("9");
        // The disconnect comes at 100 ms, inside the 400 ms the reply is held back.
        QTimer::singleShot(100, b.window.get(), [&] { b.window->Menu_DisConnect_Click(); });
        w->Command_OK_Click();
        // Afterwards the dialog is gone or hidden and nothing was shown. The master slot on the
        // diagram holds EmptyMacId after the disconnect, not 9.
        QVERIFY(!w || !w->isVisible());
        QVERIFY(b.Messages().isEmpty());
        QCOMPARE(Diagram.NodeList[0].MacId, EmptyMacId);
        // The dialog is deleted later, within a second, and the main window is enabled again.
        QVERIFY(QTest::qWaitFor([&] { return !w; }, 1000));
        QVERIFY(b.window->isEnabled());
    }

    // After the gateway's reset the next upload reads the new pair back.
    void resetMakesThemEffective() {
        OnlineBench b("127.0.0.167");
        b.Connect();
        b.window->Menu_RM_BusParam_Click();
        frmBusParameters *w = Dialog(b);
        QVERIFY(w);
        // 33 and index 0 differ from the bench's starting pair, so reading them back after the
        // reset shows they took effect.
        w->Text_MMACID->setText("33");
        w->Combo_MBaudrate->setCurrentIndex(0);
        w->Command_OK_Click();
        QVERIFY(!Dialog(b));
        // The reset ends the connection. The next Connect uploads the gateway's values into
        // Project and into the diagram caption.
        b.window->Menu_ResetSystem_Click();
        QVERIFY(!Diagram.OnlineMode);
        b.Connect();
        QVERIFY(Diagram.OnlineMode);
        QCOMPARE(Project.MasterMacId, uint8_t(33));
        QCOMPARE(Project.MasterBaudCode, uint8_t(0));
        QCOMPARE(b.window->Diagram1()->Caption(0), QString("MASTER\rMACID:   33"));
    }
};

// QTEST_MAIN creates a QApplication, which the dialogs and the main window need.
QTEST_MAIN(TestBusParameters)
#include "tst_bus_parameters.moc"
