// The Master Settings dialog: its port labels, the corrections of its boxes
// and scroll bars, and its two "Set" requests against the gateway simulator.

#include "OnlineBench.h"
#include "TestSupport.h"

#include "model/GatewayTexts.h"
#include "model/ProjectConfig.h"
#include "modules/ParaDef.h"
#include "ui/main/frmNETGW_DNM.h"
#include "ui/settings/GatewayPicture.h"
#include "ui/settings/frmMasterSetting.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTimer>
#include <QtTest>

namespace {

using M = frmMasterSetting;

// Turns the spaced hex of an expected frame into bytes. fromHex skips the spaces, so a frame can
// be written grouped by field.
QByteArray Hex(const char *text) {
    return QByteArray::fromHex(text);
}

// Builds one port's settings with the stop bit fixed at 1. A case passes only the fields it
// varies; the rest default to 9600 baud, parity code 0, a time-out of 200 and 8 data bits. The
// rate goes in through Fixed4::FromWhole, and the cases read it back with Whole().
ComPortSetting Port(uint8_t mode, uint32_t baud = 9600, uint8_t parity = 0, int timeout = 200,
                    uint8_t dataBits = 8) {
    ComPortSetting p;
    p.EnableMode = mode;
    p.BaudRate = Fixed4::FromWhole(baud);
    p.ParityBit = parity;
    p.Timeout = timeout;
    p.DataBit = dataBits;
    p.StopBit = 1;
    return p;
}

// A model as a load would leave it, without the main window.
void Model(const ComPortSetting &com1, const ComPortSetting &com2, uint8_t stations = 4) {
    // ResetAll comes first so nothing from an earlier case stays in the model. The address is
    // stored with spaces around it so the dialog's header can be checked for trimming.
    ResetAll();
    Project.NetId = 7;
    Project.StationPerComPort = stations;
    Project.GatewayAddress = " 10.0.0.5 ";
    Project.ComPorts[0] = com1;
    Project.ComPorts[1] = com2;
}

// Collects a combo box's item texts in order, so a whole list can be compared in one QCOMPARE.
QStringList Items(const QComboBox *c) {
    QStringList out;
    for (int i = 0; i < c->count(); ++i)
        out << c->itemText(i);
    return out;
}

// qobject_cast yields null when the main window has no such child or it is not a frmMasterSetting,
// and the callers QVERIFY the result.
frmMasterSetting *Dialog(OnlineBench &b) {
    return qobject_cast<frmMasterSetting *>(b.window->ChildWindow("frmMasterSetting"));
}

// A click on the arrow at the top (SubLine) or the bottom (AddLine).
void ClickArrow(QScrollBar *bar, QStyle::SubControl arrow) {
    // The option copies the bar's range, position, steps and direction, so the style places the
    // arrow's rectangle where the bar draws it. A click at its centre then goes through the bar's
    // own mouse handling, as a user's click would.
    QStyleOptionSlider opt;
    opt.initFrom(bar);
    opt.orientation = bar->orientation();
    opt.minimum = bar->minimum();
    opt.maximum = bar->maximum();
    opt.sliderPosition = bar->sliderPosition();
    opt.sliderValue = bar->value();
    opt.singleStep = bar->singleStep();
    opt.pageStep = bar->pageStep();
    opt.upsideDown = bar->invertedAppearance();
    const QRect r = bar->style()->subControlRect(QStyle::CC_ScrollBar, &opt, arrow, bar);
    QTest::mouseClick(bar, Qt::LeftButton, {}, r.center());
}

void Retype(QLineEdit *box, const QString &text) {
    // Selecting all makes the typed text replace the box's contents. keyClicks sends one key per
    // character, so the box's corrections run after every key, not once on the whole string.
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, text);
}

} // namespace

class TestMasterSettings : public QObject {
    Q_OBJECT
private slots:
    // Each row gives both ports' mode codes, the stations per port, and whether the labels are
    // read right after a Set. By the expected labels, 0 is TunCom, 1 gateway, 2 No Use, 3 UpLink
    // and 4 Debug. With 4 stations and both ports in gateway mode, COM1 takes IDs 1 to 4 and COM2
    // takes 5 to 8; when COM1 is not a gateway, COM2 starts at 1.
    void portLabels_data() {
        QTest::addColumn<int>("mode1");
        QTest::addColumn<int>("mode2");
        QTest::addColumn<int>("stations");
        QTest::addColumn<bool>("afterSet");
        QTest::addColumn<QString>("label1");
        QTest::addColumn<QString>("label2");
        const QString was = "was";
        QTest::newRow("both gateway") << 1 << 1 << 4 << false << "ModBus ID(1 ~ 4) ==> COM1"
                                      << "ModBus ID(5 ~ 8) ==> COM2";
        QTest::newRow("COM1 TunCom") << 0 << 1 << 4 << false << "COM1 @ TunCom Mode"
                                     << "ModBus ID(1 ~ 4) ==> COM2";
        // With 200 stations the ranges are 1 to 200 and 201 to 400.
        QTest::newRow("large S") << 1 << 1 << 200 << false << "ModBus ID(1 ~ 200) ==> COM1"
                                 << "ModBus ID(201 ~ 400) ==> COM2";
        QTest::newRow("no use") << 2 << 2 << 4 << false << "COM1 @ No Use"
                                << "COM2 @ No Use";
        // Right after a Set, a port in No Use reads as Programming Mode.
        QTest::newRow("no use after Set") << 2 << 1 << 4 << true << "COM1 @ Programming Mode"
                                          << "ModBus ID(1 ~ 4) ==> COM2";
        QTest::newRow("uplink, debug") << 3 << 4 << 4 << false << "COM1 @ UpLink Mode"
                                       << "COM2 @ Debug Mode";
        // A mode code with no text of its own gives back the text passed in, here "was".
        QTest::newRow("unknown mode") << 9 << 0 << 4 << false << was << "COM2 @ TunCom Mode";
    }
    void portLabels() {
        QFETCH(int, mode1);
        QFETCH(int, mode2);
        QFETCH(int, stations);
        QFETCH(bool, afterSet);
        QFETCH(QString, label1);
        QFETCH(QString, label2);
        // PortLabel is a free function, so the labels are checked without building the dialog.
        const ComPortSetting ports[2] = {Port(uint8_t(mode1)), Port(uint8_t(mode2))};
        const auto when = afterSet ? PortLabelMoment::AfterSet : PortLabelMoment::Shown;
        QCOMPARE(PortLabel(1, ports, uint8_t(stations), when, "was"), label1);
        QCOMPARE(PortLabel(2, ports, uint8_t(stations), when, "was"), label2);
    }

    // COM2 is the port shown on opening, so the boxes hold its TunCom mode, 19200 baud, 7 data
    // bits and parity code 2, which reads as ODD.
    void opensOnCom2() {
        Model(Port(1, 9600, 0, 200), Port(0, 19200, 2, 1000, 7));
        M w(nullptr);
        w.show();
        QCOMPARE(w.windowTitle(), QString("NETGW Configuration"));
        QCOMPARE(w.Combo2->currentText(), QString("COM2"));
        QCOMPARE(w.Combo1[M::EnableModeList]->currentText(), QString("TunCom (Virtual COM)"));
        QCOMPARE(w.Combo1[M::BaudRateList]->currentText(), QString("19200"));
        QCOMPARE(w.Combo1[M::DataBitList]->currentText(), QString("7"));
        QCOMPARE(w.Combo1[M::ParityList]->currentText(), QString("ODD"));
        QCOMPARE(w.Combo1[M::StopBitList]->currentText(), QString("1"));
        QCOMPARE(w.TxtTimeout->text(), QString("1000"));
        // The scroll bar holds half the time-out: 1000 gives 500.
        QCOMPARE(w.VScrollTimeout->value(), 500);
        // The time-out is disabled because COM2 is in TunCom mode.
        QVERIFY(!w.TxtTimeout->isEnabled()); // not in gateway mode
        QCOMPARE(w.Label1->text(), QString("GX-4120 (10.0.0.5)"));
        QCOMPARE(w.LblNetID->text(), QString("7"));
        QCOMPARE(w.TxtNetID->text(), QString("7"));
        QCOMPARE(w.VScrollNetID->value(), 7);
        QCOMPARE(w.TxtStations->text(), QString("4"));
        // COM1 is a gateway and takes IDs 1 to 4; COM2 in TunCom shows its mode instead of a
        // range.
        QCOMPARE(w.LblMBID[0]->text(), QString("ModBus ID(1 ~ 4) ==> COM1"));
        QCOMPARE(w.LblMBID[1]->text(), QString("COM2 @ TunCom Mode"));
        QCOMPARE(Items(w.Combo1[M::EnableModeList]),
                 QStringList(
                     {"TunCom (Virtual COM)", "Modbus/RTU Gateway", "No Use", "UpLink", "Debug"}));
        QCOMPARE(Items(w.Combo1[M::BaudRateList]), QStringList({"115200", "57600", "38400", "19200",
                                                                "9600", "4800", "2400", "1200"}));
        QVERIFY(w.BtnSetSystem->isEnabled() && w.BtnSetCom->isEnabled());
        QVERIFY(!w.Picture1->accessibleName().isEmpty());
        // Each port's label sits at the end of its cable in the picture.
        QCOMPARE(w.LblMBID[1]->parentWidget(), static_cast<QWidget *>(w.Picture1));
        // The label sits in the picture, at exactly the rectangle the picture gives for port 1.
        QCOMPARE(w.LblMBID[1]->geometry(), w.Picture1->PortLabelRect(1));

        // Showing COM1: its settings, and the time-out open to edits.
        w.Combo2->setCurrentIndex(0);
        // Switching to COM1 reloads every box from COM1's stored settings, and its gateway mode
        // opens the time-out and its bar.
        QCOMPARE(w.Combo1[M::BaudRateList]->currentText(), QString("9600"));
        QCOMPARE(w.Combo1[M::ParityList]->currentText(), QString("NONE"));
        QCOMPARE(w.TxtTimeout->text(), QString("200"));
        QVERIFY(w.TxtTimeout->isEnabled() && w.VScrollTimeout->isEnabled());
    }

    void offlineGreysBothSet() {
        // Both ports are gateways, so only the offline flag keeps the buttons disabled.
        Model(Port(1), Port(1));
        Diagram.OfflineMode = true;
        M w(nullptr);
        w.show();
        QVERIFY(!w.BtnSetSystem->isEnabled());
        QVERIFY(!w.BtnSetCom->isEnabled());
    }

    // Values the lists have no item for are shown as what they are.
    void storedCodesWithoutAnItem() {
        // COM2 stores mode 7, 300 baud, parity 5 and 3 data bits, and none of these has an item in
        // its list.
        Model(Port(1, 9600), Port(7, 300, 5, 200, 3));
        M w(nullptr);
        w.show();
        // Mode and parity gain an extra item naming the stored code, and the time-out stays
        // disabled. The label can give no ID range for the unknown mode.
        QCOMPARE(w.Combo1[M::EnableModeList]->currentText(), QString("Unknown (7)"));
        QCOMPARE(w.Combo1[M::ParityList]->currentText(), QString("Unknown (5)"));
        QVERIFY(!w.TxtTimeout->isEnabled());
        QCOMPARE(w.LblMBID[1]->text(), QString("ModBus ID(xx ~ xx) ==> COM2"));
        // A rate or data bits without an item: the first rate, and 8.
        QCOMPARE(w.Combo1[M::BaudRateList]->currentText(), QString("115200"));
        QCOMPARE(w.Combo1[M::DataBitList]->currentText(), QString("8"));
        // COM1 has no such values: the extra items go.
        w.Combo2->setCurrentIndex(0);
        // Showing COM1, whose values all have items, takes the lists back to five modes and three
        // parities.
        QCOMPARE(w.Combo1[M::EnableModeList]->count(), 5);
        QCOMPARE(w.Combo1[M::ParityList]->count(), 3);
        QCOMPARE(w.Combo1[M::ParityList]->currentText(), QString("NONE"));
    }

    void boxCorrections() {
        // PromptScope records the beeps and messages raised during the case, so the refusals can
        // be counted and the final check can require that no message appeared.
        PromptScope ps;
        Model(Port(1), Port(1, 9600, 0, 600));
        M w(nullptr);
        w.show();
        // Anything above 255 is cut to 255, and the scroll bar follows the box.
        Retype(w.TxtNetID, "300");
        QCOMPARE(w.TxtNetID->text(), QString("255"));
        QCOMPARE(w.VScrollNetID->value(), 255);
        // A letter is refused with one beep, and the box keeps 255.
        Retype(w.TxtNetID, "x");
        QCOMPARE(ps.prompt.Beeps(), 1);
        QCOMPARE(w.TxtNetID->text(), QString("255"));
        QTest::keyClick(w.TxtNetID, Qt::Key_A, Qt::ControlModifier);
        // An emptied NetID box refills with the stored NetId, 7, not with the last value typed.
        QTest::keyClick(w.TxtNetID, Qt::Key_Backspace);
        QCOMPARE(w.TxtNetID->text(), QString("7")); // the stored NetId

        // Stations are cut to 255 in the same way, and an emptied box takes the stored 4.
        Retype(w.TxtStations, "999");
        QCOMPARE(w.TxtStations->text(), QString("255"));
        w.TxtStations->clear();
        QCOMPARE(w.TxtStations->text(), QString("4"));
        QCOMPARE(w.VScrollStations->value(), 4);

        // The time-out's scroll bar holds half of it: it settles on even values.
        Retype(w.TxtTimeout, "2");
        QCOMPARE(w.TxtTimeout->text(), QString("2"));
        // Typing 5 after 2 makes 25; the bar takes half of it, 12 after integer division, and the
        // box is rewritten from the bar as 24.
        QTest::keyClicks(w.TxtTimeout, "5");
        QCOMPARE(w.TxtTimeout->text(), QString("24"));
        QCOMPARE(w.VScrollTimeout->value(), 12);
        // Above 5000 the box is cut to 5000.
        Retype(w.TxtTimeout, "9999");
        QCOMPARE(w.TxtTimeout->text(), QString("5000"));
        // An emptied box refills from the stored time-out of the port being shown, here COM2's
        // 600.
        w.TxtTimeout->clear();
        QCOMPARE(w.TxtTimeout->text(), QString("600")); // COM2's, the port shown

        // Moving a bar rewrites its box.
        w.VScrollNetID->setValue(42);
        QCOMPARE(w.TxtNetID->text(), QString("42"));
        // The up arrow counts up, the down arrow down.
        ClickArrow(w.VScrollTimeout, QStyle::SC_ScrollBarSubLine);
        QCOMPARE(w.TxtTimeout->text(), QString("602"));
        ClickArrow(w.VScrollNetID, QStyle::SC_ScrollBarAddLine);
        QCOMPARE(w.TxtNetID->text(), QString("41"));
        QCOMPARE(w.VScrollNetID->value(), 41);

        // Only gateway mode keeps the time-out editable; No Use disables the box and its bar
        // together.
        w.Combo1[M::EnableModeList]->setCurrentText("No Use");
        QVERIFY(!w.TxtTimeout->isEnabled() && !w.VScrollTimeout->isEnabled());
        w.Combo1[M::EnableModeList]->setCurrentText("Modbus/RTU Gateway");
        QVERIFY(w.TxtTimeout->isEnabled() && w.VScrollTimeout->isEnabled());
        // None of the corrections may raise a message; the refused letter only beeps.
        QVERIFY(ps.prompt.Messages().isEmpty());
    }

    void setComPortSendsItAndStoresIt() {
        // Each case gets its own loopback address for the simulator.
        OnlineBench b("127.0.0.170");
        b.Connect();
        b.window->Menu_RM_Setting_Click();
        M *w = Dialog(b);
        QVERIFY(w);
        // The main window's Timer2 is stopped while the dialog is open. It runs again only after
        // the dialog closes.
        QVERIFY(!b.window->Timer2()->isActive());
        w->Combo2->setCurrentIndex(0);
        w->Combo1[M::EnableModeList]->setCurrentText("Modbus/RTU Gateway");
        w->Combo1[M::BaudRateList]->setCurrentText("9600");
        w->Combo1[M::DataBitList]->setCurrentText("8");
        w->Combo1[M::ParityList]->setCurrentText("NONE");
        w->TxtTimeout->setText("200");
        // With the log cleared, it holds only the frame this click sends.
        b.sim.clearLog();
        w->BtnSetCom->click();
        // The click sends one frame. Then the model's COM1 and the simulator's COM1 both hold 9600
        // baud and a time-out of 200.
        QCOMPARE(b.sim.receivedFrames(),
                 QList<QByteArray>({Hex("000000000000 00 6B 04 01 80250000 08 00 01 01 C800")}));
        QCOMPARE(Project.ComPorts[0].BaudRate.Whole(), 9600);
        QCOMPARE(Project.ComPorts[0].Timeout, 200);
        QCOMPARE(b.sim.state().com[0].timeout, uint16_t(200));
        QVERIFY(b.Messages().isEmpty());

        // COM2 to "No Use": the gateway reprograms the port...
        w->Combo2->setCurrentIndex(1);
        // After Set, COM2's label reads Programming Mode, and COM1's ID range stays 1 to 4.
        w->Combo1[M::EnableModeList]->setCurrentText("No Use");
        w->BtnSetCom->click();
        QCOMPARE(Project.ComPorts[1].EnableMode, uint8_t(ModeNoUse));
        QCOMPARE(w->LblMBID[1]->text(), QString("COM2 @ Programming Mode"));
        QCOMPARE(w->LblMBID[0]->text(), QString("ModBus ID(1 ~ 4) ==> COM1"));
        // ...and shown again, it is unused.
        w->Combo2->setCurrentIndex(0);
        w->Combo2->setCurrentIndex(1);
        QCOMPARE(w->LblMBID[1]->text(), QString("COM2 @ No Use"));
        // Closing re-enables the main window and restarts Timer2. A dialog opened again from the
        // menu still shows No Use.
        w->close();
        QVERIFY(b.window->isEnabled());
        QVERIFY(b.window->Timer2()->isActive());
        b.window->Menu_RM_Setting_Click();
        QCOMPARE(Dialog(b)->LblMBID[1]->text(), QString("COM2 @ No Use"));
    }

    // A stored time-out beyond what the box holds shows as what "Set" will
    // send, 5000, never as its first four digits.
    void storedTimeoutAboveTheLimit_data() {
        QTest::addColumn<int>("stored");
        // The rows run from just above the 5000 limit up to the largest 16-bit value.
        QTest::newRow("6000") << 6000;
        QTest::newRow("10000") << 10000;
        QTest::newRow("65535") << 65535;
    }
    void storedTimeoutAboveTheLimit() {
        QFETCH(int, stored);
        // The simulator starts with COM1's time-out already above the limit, and Connect copies it
        // into the model unchanged.
        gxsim::GatewayState st;
        st.com[0].timeout = uint16_t(stored);
        OnlineBench b("127.0.0.230", st);
        b.Connect();
        QCOMPARE(Project.ComPorts[0].Timeout, stored);
        b.window->Menu_RM_Setting_Click();
        M *w = Dialog(b);
        QVERIFY(w);
        w->Combo2->setCurrentIndex(0);
        // The box is cut to 5000, and its bar shows half of that, 2500.
        QCOMPARE(w->TxtTimeout->text(), QString("5000"));
        QCOMPARE(w->VScrollTimeout->value(), 2500);
        // Emptied, the box takes the stored value back by the same rules.
        w->TxtTimeout->clear();
        QCOMPARE(w->TxtTimeout->text(), QString("5000"));

        // The link is idle before the log is cleared, so the log afterwards holds only the Set's
        // frame.
        TheLink().WaitIdle(2000);
        b.sim.clearLog();
        w->BtnSetCom->click();
        const QList<QByteArray> frames = b.sim.receivedFrames();
        QCOMPARE(frames.size(), 1);
        // The 2 bytes at offset 18 are compared, and afterwards both the simulator and the model
        // hold 5000.
        QCOMPARE(frames[0].mid(18, 2), Hex("8813"));
        QCOMPARE(b.sim.state().com[0].timeout, uint16_t(5000));
        QCOMPARE(Project.ComPorts[0].Timeout, 5000);
        QVERIFY(b.Messages().isEmpty());
    }

    void setSystemSendsItAndStoresIt() {
        OnlineBench b("127.0.0.171");
        b.Connect();
        b.window->Menu_RM_Setting_Click();
        M *w = Dialog(b);
        QVERIFY(w);
        // NetId 9 and 6 stations are typed in; one frame is expected, then the model, the NetID
        // label and the port labels all show the new values.
        Retype(w->TxtNetID, "9");
        Retype(w->TxtStations, "6");
        b.sim.clearLog();
        w->BtnSetSystem->click();
        QCOMPARE(b.sim.receivedFrames(),
                 QList<QByteArray>({Hex("000000000000 00 6B 02 80 09 06 00")}));
        QCOMPARE(Project.NetId, uint8_t(9));
        QCOMPARE(Project.StationPerComPort, uint8_t(6));
        QCOMPARE(w->LblNetID->text(), QString("9"));
        // Demo: COM1 in gateway mode, COM2 virtual COM.
        QCOMPARE(w->LblMBID[0]->text(), QString("ModBus ID(1 ~ 6) ==> COM1"));
        QCOMPARE(w->LblMBID[1]->text(), QString("COM2 @ TunCom Mode"));
        // The poller goes on with the new unit identifier, without a fault.
        w->close();
        // Closing the dialog lets polling resume. The case waits for more than six further
        // requests, at most 5000. Byte 6 of the last frame must be 9, the new NetId.
        const int before = b.sim.requestCount();
        QVERIFY(QTest::qWaitFor([&] { return b.sim.requestCount() > before + 6; }, 5000));
        QCOMPARE(b.sim.receivedFrames().last()[6], char(9));
        QVERIFY(b.Messages().isEmpty());
    }

    // Each "Set" tells when the gateway did not take it: no link, no answer,
    // or a refusal. The model keeps what it had.
    void setReportsFailures() {
        OnlineBench b("127.0.0.172");
        b.Connect();
        b.window->Menu_RM_Setting_Click();
        M *w = Dialog(b);
        QVERIFY(w);
        // With the simulator silent, Set System gets no reply. The result is an error prompt
        // titled Comment, a model still at 4 stations, and a dialog left open.
        b.sim.setResponding(false);
        Retype(w->TxtStations, "8");
        w->BtnSetSystem->click();
        QCOMPARE(b.Messages(), QStringList({"Get Master Response Commands Error!!!"}));
        QCOMPARE(b.ps.prompt.Records[0].Icon, MsgIcon::Error);
        QCOMPARE(b.ps.prompt.Records[0].Title, QString("Comment"));
        QCOMPARE(Project.StationPerComPort, uint8_t(4));
        QVERIFY(w->isVisible());
        b.sim.setResponding(true);
        // Clearing the recorded prompts makes the later checks see only new messages.
        b.ps.prompt.Clear();

        // A stored parity the gateway has no code for is sent as shown; the
        // gateway refuses it.
        Project.ComPorts[0].ParityBit = 5;
        w->Combo2->setCurrentIndex(0);
        QCOMPARE(w->Combo1[M::ParityList]->currentText(), QString("Unknown (5)"));
        b.sim.clearLog();
        w->BtnSetCom->click();
        QVERIFY(!b.sim.receivedFrames().isEmpty());
        // Byte 15 of the frame carries the code 5 unchanged. The gateway's refusal raises the same
        // error as a missing reply, and COM1's rate stays at 9600.
        QCOMPARE(uint8_t(b.sim.receivedFrames()[0].at(15)), uint8_t(5));
        QCOMPARE(b.Messages().last(), QString("Get Master Response Commands Error!!!"));
        QCOMPARE(Project.ComPorts[0].BaudRate.Whole(), 9600);
        b.ps.prompt.Clear();

        // With the link closed, each click reports that there is no connection, so two clicks give
        // two messages.
        TheLink().Close();
        w->BtnSetCom->click();
        w->BtnSetSystem->click();
        QCOMPARE(b.Messages(), QStringList({"Fail to connect with Master !!!",
                                            "Fail to connect with Master !!!"}));
    }

    // A click on either "Set" during the wait sends nothing more; the
    // first one stores what it sent.
    void secondClickDuringTheWait() {
        OnlineBench b("127.0.0.173");
        b.Connect();
        b.window->Menu_RM_Setting_Click();
        M *w = Dialog(b);
        QVERIFY(w);
        b.sim.clearLog();
        // The reply to the next request is held back by 400. The first Set is therefore still
        // waiting when the 100 timer fires.
        b.sim.delayReply(b.sim.requestCount() + 1, 400);
        w->Combo2->setCurrentIndex(0);
        w->Combo1[M::BaudRateList]->setCurrentText("38400");
        bool clicked = false;
        // The timer runs during the first click's wait, while the event loop keeps turning. Both
        // buttons must be disabled then, and the calls made straight to the slots must send
        // nothing more.
        QTimer::singleShot(100, w, [&] {
            QVERIFY(!w->BtnSetCom->isEnabled() && !w->BtnSetSystem->isEnabled());
            w->Combo1[M::BaudRateList]->setCurrentText("1200");
            w->BtnSetCom_Click();
            w->BtnSetSystem_Click();
            clicked = true;
        });
        // This call returns only after the wait, so by then the timer has run. One frame went out,
        // 38400 is stored rather than the 1200 picked during the wait, and the button is enabled
        // again.
        w->BtnSetCom_Click();
        QVERIFY(clicked);
        QCOMPARE(b.sim.receivedFrames().size(), 1);
        QCOMPARE(Project.ComPorts[0].BaudRate.Whole(), 38400);
        QVERIFY(w->BtnSetCom->isEnabled());
        QVERIFY(b.Messages().isEmpty());
    }

    void roundTripThroughTheGateway() {
        OnlineBench b("127.0.0.174");
        b.Connect();
        b.window->Menu_RM_Setting_Click();
        M *w = Dialog(b);
        QVERIFY(w);
        // Set System stores 10 stations; Set Com then sets COM1 to 57600 baud, 7 data bits, EVEN
        // parity and a time-out of 1500.
        Retype(w->TxtStations, "10");
        w->BtnSetSystem->click();
        w->Combo2->setCurrentIndex(0);
        w->Combo1[M::BaudRateList]->setCurrentText("57600");
        w->Combo1[M::DataBitList]->setCurrentText("7");
        w->Combo1[M::ParityList]->setCurrentText("EVEN");
        w->TxtTimeout->setText("1500");
        w->BtnSetCom->click();
        w->close();
        QVERIFY(b.Messages().isEmpty());

        // Disconnecting clears the model, and COM1's rate reads 0. The values seen after Connect
        // must therefore have been read back from the simulator.
        b.window->Menu_DisConnect_Click();
        QCOMPARE(Project.ComPorts[0].BaudRate.Whole(), 0);
        b.Connect();
        QVERIFY(Diagram.OnlineMode);
        QCOMPARE(Project.StationPerComPort, uint8_t(10));
        b.window->Menu_RM_Setting_Click();
        w = Dialog(b);
        QVERIFY(w);
        QCOMPARE(w->TxtStations->text(), QString("10"));
        QCOMPARE(w->LblMBID[0]->text(), QString("ModBus ID(1 ~ 10) ==> COM1"));
        w->Combo2->setCurrentIndex(0);
        QCOMPARE(w->Combo1[M::BaudRateList]->currentText(), QString("57600"));
        QCOMPARE(w->Combo1[M::DataBitList]->currentText(), QString("7"));
        QCOMPARE(w->Combo1[M::ParityList]->currentText(), QString("EVEN"));
        QCOMPARE(w->TxtTimeout->text(), QString("1500"));
    }
};

QTEST_MAIN(TestMasterSettings)
#include "tst_master_settings.moc"
