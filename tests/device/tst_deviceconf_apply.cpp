// Applying a device configuration against the gateway simulator: the
// requests, their order and bytes, the write-back, every failure path and a
// second click during the apply's waits; and a round trip through an upload.

#include "DeviceDialogs.h"
#include "OnlineBench.h"

#include "link/Frames.h"
#include "link/GatewayLink.h"
#include "link/LinkState.h"
#include "link/Traffic.h"
#include "ui/main/NetworkDiagram.h"
#include "ui/main/frmInsertDevice.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <memory>

using gxsim::GatewayState;

namespace {

QByteArray Hex(const char *text) {
    return QByteArray::fromHex(text);
}

// Two devices at MAC IDs 3 and 9, without I/O data; NetId 1, master 0.
GatewayState ThreeAndNine() {
    GatewayState st;
    st.addDevice(3);
    st.addDevice(9);
    return st;
}

int RowOf(int mac) {
    for (int i = 1; i <= Diagram.NodeCount; ++i)
        if (Diagram.NodeList[i].MacId == mac) return i;
    return -1;
}

struct ModelSnapshot {
    QList<QByteArray> devices;
    QStringList nodes;
    ModelSnapshot() {
        for (const DeviceEntry &d : Project.Devices) {
            QByteArray b;
            for (const IoConnection &c : d.Connections)
                b += QByteArray::number(c.InputSize) + ',' + QByteArray::number(c.OutputSize) +
                     ',' + QByteArray::number(c.PacketRate) + ',' +
                     QByteArray::number(c.EntryCount) + ';';
            devices << b + QByteArray::number(d.MacId) + d.Description.toUtf8() +
                           QByteArray::number(d.MapInvalid);
        }
        for (int i = 0; i <= Diagram.NodeCount; ++i)
            nodes << QString::number(Diagram.NodeList[i].MacId) + Diagram.NodeList[i].Description;
    }
    bool operator==(const ModelSnapshot &) const = default;
};

} // namespace

class TestDeviceConfApply : public QObject {
    Q_OBJECT

    // Opens the dialog for the device with that MAC ID, as a double-click
    // on its row does, and lets a poll read still on its way end.
    static frmDeviceConf *Open(OnlineBench &b, int mac) {
        const int row = RowOf(mac);
        if (row < 0) return nullptr;
        QTest::mouseDClick(b.window->Diagram1()->Element("DeviceImage", row), Qt::LeftButton);
        TheLink().WaitIdle(PollTimeoutMs);
        b.sim.clearLog();
        return DeviceDialog(*b.window);
    }

    // Polling of device 3: input 8, output 4, packet rate 200, typed in.
    static void GivePollingData(frmDeviceConf *d) {
        AddType(d, 1);
        ClickCell(d, 1, IoTable::ColInputLength);
        TypeNumber(d, "8");
        AddType(d, 2);
        TypeNumber(d, "4");
        SetPacketRate(d, ConnPolling, "200");
    }

    static void WaitClosed(OnlineBench &b) {
        QVERIFY(WaitUntil([&] { return !DeviceDialog(*b.window); }, 1000));
        QVERIFY(b.window->isEnabled());
    }

private slots:
    void requestsInOrderAndWrittenBack() {
        OnlineBench b("127.0.0.120", ThreeAndNine());
        b.Connect();
        QCOMPARE(Diagram.NodeCount, uint8_t(2));
        frmDeviceConf *d = Open(b, 3);
        QVERIFY(d);
        QVERIFY(!b.window->Timer2()->isActive());
        QVERIFY(d->CmdBtn_OK->isEnabled());
        GivePollingData(d);
        QCOMPARE(d->DstProdSize[0]->text(), QString("8"));
        QCOMPARE(d->DstConsSize[0]->text(), QString("4"));
        const ModelSnapshot before;

        // The progress bar moves while the sequence runs.
        QList<int> progress;
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout,
                         [&] { progress << b.window->ProgressBar1()->value(); });
        sampler.start(50);
        ConfirmedOk(b.ps.prompt, d);
        sampler.stop();

        QCOMPARE(b.Messages(), QStringList());
        const QList<QByteArray> expected = {
            Hex("00000000000001100100000102400E"),
            Hex("000000000000011001000001024049"),
            Hex("00000000000001100100000306400421030"
                "0FA"),
            Hex("00000000000001100100000306400421090"
                "0FA"),
            Hex("0000000000000110010000050A4008210300080004"
                "00C8"),
            Hex("00000000000001100100000102400D"),
            Hex("000000000000010407A50037"),
            Hex("000000000000010408EF0037"),
        };
        QCOMPARE(b.sim.receivedFrames(), expected);
        QVERIFY(std::is_sorted(progress.begin(), progress.end()));
        QVERIFY(progress.size() > 10 && progress.last() >= 10);

        // Written back; the model changed exactly where the dialog said.
        QVERIFY(!(ModelSnapshot() == before));
        const IoConnection &p = Project.Devices[3].Connections[ConnPolling];
        QCOMPARE(p.InputSize, 8);
        QCOMPARE(p.OutputSize, 4);
        QCOMPARE(p.PacketRate, 200);
        QCOMPARE(p.EntryCount, uint8_t(2));
        QVERIFY(Project.Devices[3].MapInvalid);
        QVERIFY(!Project.Devices[9].MapInvalid);
        QVERIFY(Link.NetworkRunning);
        QCOMPARE(b.window->Diagram1()->Caption(1), QString("DEVICE 1\rMACID:    3"));
        QCOMPARE(b.window->ProgressBar1()->value(), b.window->ProgressBar1()->maximum());
        QCOMPARE(b.window->ProgressBar1()->maximum(), 6 * 2 + 5);
        WaitClosed(b);

        // The gateway took it; the progress display hands over to the poller.
        const gxsim::SimDevice &dev = b.sim.state().devices[3];
        QVERIFY(dev.present && dev.started);
        QCOMPARE(dev.conn[gxsim::Polling].inputSize, uint16_t(8));
        QCOMPARE(dev.conn[gxsim::Polling].packetRate, uint16_t(200));
        QVERIFY(b.sim.state().devices[9].present);
        QVERIFY(WaitUntil([&] { return b.window->ProgressBar1()->isHidden(); }, 2000));
        QCOMPARE(b.window->PanelText(1), QString("Status: Idle"));
        QVERIFY(b.window->Timer2()->isActive());
        QVERIFY(WaitUntil([&] { return b.window->Diagram1()->DropColour(1) == LineColour::Green; },
                          3000));
    }

    void renamedAndRenumberedDeviceReachesTheDiagram() {
        OnlineBench b("127.0.0.121", ThreeAndNine());
        b.Connect();
        // A double-click on the device's row opens the dialog for it.
        Diagram.ActiveNode = 1;
        QTest::mouseDClick(b.window->Diagram1()->Element("DeviceLabel", 2), Qt::LeftButton);
        frmDeviceConf *d = DeviceDialog(*b.window);
        QVERIFY(d);
        QCOMPARE(d->ShownMac(), uint8_t(9));
        QCOMPARE(d->DstDescription->text(), QString("DEVICE 2"));
        TheLink().WaitIdle(PollTimeoutMs);
        b.sim.clearLog();
        d->DstMACID_GotFocus();
        d->DstMACID->setText("12");
        d->DstMACID_LostFocus();
        d->DstDescription_GotFocus();
        d->DstDescription->setText("Conveyor");
        d->DstDescription_LostFocus();
        ConfirmedOk(b.ps.prompt, d);
        QCOMPARE(b.Messages(), QStringList());
        QVERIFY(b.sim.receivedFrames().contains(Frames::AddDevice(1, 12)));
        QVERIFY(!b.sim.receivedFrames().contains(Frames::AddDevice(1, 9)));
        QCOMPARE(Diagram.NodeList[2].MacId, uint8_t(12));
        QCOMPARE(Diagram.NodeList[2].Description, QString("Conveyor"));
        QCOMPARE(Project.Devices[9].MacId, EmptyMacId);
        QCOMPARE(Project.Devices[12].Description, QString("Conveyor"));
        QCOMPARE(b.window->Diagram1()->Caption(2), QString("Conveyor\rMACID:    12"));
        WaitClosed(b);
    }

    void noDeviceNodes() {
        OnlineBench b("127.0.0.122", GatewayState());
        b.Connect();
        QCOMPARE(Diagram.NodeCount, uint8_t(0));
        Diagram.ActiveNode = 0; // the master: the one node there is
        b.window->Menu_DeviceConf_Click();
        TheLink().WaitIdle(PollTimeoutMs);
        b.sim.clearLog();
        frmDeviceConf *d = DeviceDialog(*b.window);
        QVERIFY(d);
        ConfirmedOk(b.ps.prompt, d);
        QCOMPARE(b.Messages(), QStringList());
        QCOMPARE(b.sim.receivedFrames(),
                 (QList<QByteArray>{Frames::StopAllDevices(1), Frames::BeginDeviceDownload(1),
                                    Frames::StartAllDevices(1)}));
        QCOMPARE(b.window->ProgressBar1()->maximum(), 5);
        WaitClosed(b);
    }

    void thirdAcknowledgementMissing() {
        OnlineBench b("127.0.0.123", ThreeAndNine());
        b.Connect();
        frmDeviceConf *d = Open(b, 3);
        QVERIFY(d);
        GivePollingData(d);
        const ModelSnapshot before;
        b.sim.dropReply(b.sim.requestCount() + 3);

        QElapsedTimer clock;
        qint64 messageAt = -1;
        QObject::connect(&b.sim, &gxsim::GatewaySimulator::requestReceived, [&](int, QByteArray) {
            if (b.sim.receivedFrames().size() == 3) clock.start();
        });
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (messageAt < 0 && b.Messages().contains("Get Master Response Commands Error!!!"))
                messageAt = clock.elapsed();
        });
        watch.start(10);
        ConfirmedOk(b.ps.prompt, d);
        if (messageAt < 0) messageAt = clock.elapsed();
        watch.stop();

        QCOMPARE(b.Messages(), QStringList{"Get Master Response Commands Error!!!"});
        QCOMPARE(b.ps.prompt.Records[0].Title, QString("Comment"));
        QCOMPARE(b.ps.prompt.Records[0].Icon, MsgIcon::Error);
        QVERIFY2(messageAt >= 2900, qPrintable(QString::number(messageAt)));
        QVERIFY(ModelSnapshot() == before);
        // The first two commands stay in effect in the gateway.
        const QList<QByteArray> frames = b.sim.receivedFrames();
        QCOMPARE(frames.size(), 3);
        QCOMPARE(frames[0], Frames::StopAllDevices(1));
        QCOMPARE(frames[1], Frames::BeginDeviceDownload(1));
        QVERIFY(!b.sim.state().devices[9].present);
        QCOMPARE(b.window->ProgressBar1()->value(), b.window->ProgressBar1()->maximum());
        WaitClosed(b);
        QVERIFY(WaitUntil([&] { return b.window->ProgressBar1()->isHidden(); }, 2000));
    }

    // A status read waits 5000 ms for its reply, not a command's 3000.
    void statusReplyMissing() {
        OnlineBench b("127.0.0.124", ThreeAndNine());
        b.Connect();
        frmDeviceConf *d = Open(b, 3);
        QVERIFY(d);
        const ModelSnapshot before;
        // Stop, begin, two adds, start: the 6th request is the first status read.
        b.sim.dropReply(b.sim.requestCount() + 6);
        // Timed from the link's record of the read, made just after it armed
        // the read's deadline: a few milliseconds of slack below 5000.
        QElapsedTimer clock;
        const QByteArray read = Frames::ReadDeviceStatus(1, 3);
        const QMetaObject::Connection sent =
            QObject::connect(&TheTraffic(), &TrafficLog::Appended, [&] {
                const TrafficRecord &r = TheTraffic().At(TheTraffic().Size() - 1);
                if (r.Kind == TrafficKind::Request && r.Bytes == read) clock.start();
            });
        ConfirmedOk(b.ps.prompt, d);
        const qint64 messageAfterMs = clock.elapsed();
        QObject::disconnect(sent);
        QCOMPARE(b.Messages(), QStringList{"Get Master Response Commands Error!!!"});
        QCOMPARE(b.sim.receivedFrames().size(), 6);
        QCOMPARE(b.sim.receivedFrames().last(), read);
        QVERIFY2(messageAfterMs >= 4995 && messageAfterMs < 6500,
                 qPrintable(QString::number(messageAfterMs)));
        QVERIFY(ModelSnapshot() == before);
        WaitClosed(b);
    }

    // Devices 3 (Polling and COS data) and 9 (Bit-Strobe data): a request in
    // every phase of the download, so every pause shows on its own as the
    // gap between two requests as the gateway received them.
    void pausesBetweenTheRequests() {
        GatewayState st = ThreeAndNine();
        st.setConnection(3, gxsim::Polling, 8, 4, 200);
        st.setConnection(3, gxsim::Cos, 4, 2, 250);
        st.setConnection(9, gxsim::BitStrobe, 2, 0, 100);
        OnlineBench b("127.0.0.240", st);
        b.Connect();
        frmDeviceConf *d = Open(b, 3);
        QVERIFY(d);
        QElapsedTimer clock;
        clock.start();
        QList<qint64> receivedNs;
        QObject::connect(&b.sim, &gxsim::GatewaySimulator::requestReceived,
                         [&](int, const QByteArray &) { receivedNs << clock.nsecsElapsed(); });
        ConfirmedOk(b.ps.prompt, d);
        const qint64 endNs = clock.nsecsElapsed();
        QCOMPARE(b.Messages(), QStringList());

        // Each request with the pause the apply must leave before it.
        const QList<std::pair<QByteArray, int>> expected = {
            {Frames::StopAllDevices(1), 0},
            {Frames::BeginDeviceDownload(1), 0},
            {Frames::AddDevice(1, 3), 500},                                 // after the begin
            {Frames::AddDevice(1, 9), 300},                                 // after an add
            {Frames::SetIoConnection(1, 3, ConnPolling, 8, 4, 200), 300},   // after the last add
            {Frames::SetIoConnection(1, 9, ConnBitStrobe, 2, 0, 100), 300}, // after Polling
            {Frames::SetIoConnection(1, 3, ConnCos, 4, 2, 250), 300},       // after Bit-Strobe
            {Frames::StartAllDevices(1), 600},                              // after COS, Cyclic
            {Frames::ReadDeviceStatus(1, 3), 800}, // after the start, then before the reads
            {Frames::ReadDeviceStatus(1, 9), 300}, // after a read
        };
        QCOMPARE(b.sim.receivedFrames().size(), expected.size());
        QCOMPARE(receivedNs.size(), expected.size());
        // Each pause starts only once the request before it was answered,
        // so a gap is never shorter; a busy machine may make it longer.
        constexpr int SlackMs = 250;
        auto gapOk = [&](qint64 gapNs, int pauseMs) {
            return gapNs >= qint64(pauseMs) * 1000000 &&
                   gapNs < qint64(pauseMs + SlackMs) * 1000000;
        };
        for (int i = 0; i < expected.size(); ++i) {
            QCOMPARE(b.sim.receivedFrames()[i], expected[i].first);
            if (i == 0) continue;
            const qint64 gap = receivedNs[i] - receivedNs[i - 1];
            QVERIFY2(gapOk(gap, expected[i].second),
                     qPrintable(QString("before request %1: %2 ms, pause %3 ms")
                                    .arg(i + 1)
                                    .arg(gap / 1e6)
                                    .arg(expected[i].second)));
        }
        // And 300 ms after the last read before the dialog writes back.
        const qint64 tail = endNs - receivedNs.last();
        QVERIFY2(gapOk(tail, 300), qPrintable(QString::number(tail / 1e6)));
        QCOMPARE(Project.Devices[9].Connections[ConnBitStrobe].PacketRate, 100);
        WaitClosed(b);
    }

    // A rate typed into its box and committed by clicking OK with the mouse:
    // the box loses the focus to the button, then the apply sends the rate.
    void packetRateCommittedByClickingOk() {
        GatewayState st = ThreeAndNine();
        st.setConnection(3, gxsim::Polling, 8, 4, 200);
        OnlineBench b("127.0.0.241", st);
        b.Connect();
        frmDeviceConf *d = Open(b, 3);
        QVERIFY(d);
        d->activateWindow();
        QTRY_VERIFY(d->isActiveWindow());
        QLineEdit *rate = d->DstEPR[ConnPolling];
        QTest::mouseClick(rate, Qt::LeftButton);
        QVERIFY(rate->hasFocus());
        rate->selectAll();
        QTest::keyClicks(rate, "150");
        QCOMPARE(rate->text(), QString("150"));
        b.ps.prompt.AnswerMessage(MsgResult::Yes);
        QTest::mouseClick(d->CmdBtn_OK, Qt::LeftButton);
        QCOMPARE(b.ps.prompt.Records.takeFirst().Text, DownloadQuestion);
        QCOMPARE(b.Messages(), QStringList());
        QVERIFY(
            b.sim.receivedFrames().contains(Frames::SetIoConnection(1, 3, ConnPolling, 8, 4, 150)));
        QCOMPARE(b.sim.state().devices[3].conn[gxsim::Polling].packetRate, uint16_t(150));
        QCOMPARE(Project.Devices[3].Connections[ConnPolling].PacketRate, 150);
        WaitClosed(b);
    }

    // Device 3 edited, device 9 chosen in the device list and edited: one
    // OK sends both.
    void editsToTwoDevicesInOneSession() {
        OnlineBench b("127.0.0.242", ThreeAndNine());
        b.Connect();
        frmDeviceConf *d = Open(b, 3);
        QVERIFY(d);
        GivePollingData(d);
        d->ActualDevice->setFocus(Qt::TabFocusReason);
        QTest::keyClick(d->ActualDevice, Qt::Key_Down);
        QCOMPARE(d->ShownMac(), uint8_t(9));
        QCOMPARE(d->DstMACID->text(), QString("9"));
        QCOMPARE(d->DstProdSize[ConnPolling]->text(), QString("0"));
        d->ConnectionType[ConnBitStrobe]->click();
        AddType(d, 1);
        TypeNumber(d, "2");
        SetPacketRate(d, ConnBitStrobe, "120");
        ConfirmedOk(b.ps.prompt, d);
        QCOMPARE(b.Messages(), QStringList());
        const QList<QByteArray> frames = b.sim.receivedFrames();
        QVERIFY(frames.contains(Frames::SetIoConnection(1, 3, ConnPolling, 8, 4, 200)));
        QVERIFY(frames.contains(Frames::SetIoConnection(1, 9, ConnBitStrobe, 2, 0, 120)));
        QCOMPARE(b.sim.state().devices[3].conn[gxsim::Polling].inputSize, uint16_t(8));
        QCOMPARE(b.sim.state().devices[9].conn[gxsim::BitStrobe].packetRate, uint16_t(120));
        QCOMPARE(Project.Devices[3].Connections[ConnPolling].OutputSize, 4);
        QCOMPARE(Project.Devices[9].Connections[ConnBitStrobe].InputSize, 2);
        WaitClosed(b);
    }

    // The free slot right-clicked (its menu dismissed), then a device
    // clicked: the Setting menu's entry opens that device.
    void deviceConfigurationAfterTheFreeSlot() {
        OnlineBench b("127.0.0.243", ThreeAndNine());
        b.Connect();
        NetworkDiagram *diagram = b.window->Diagram1();
        QTest::mouseClick(diagram, Qt::RightButton, {}, QPoint(10, diagram->height() - 5));
        QCOMPARE(int(Diagram.ActiveNode), 3);
        if (QWidget *menu = QApplication::activePopupWidget()) menu->close();
        QTest::mouseClick(diagram->Element("DeviceImage", 2), Qt::LeftButton);
        QCOMPARE(int(Diagram.SelectedNode), 2);
        QVERIFY(b.Enabled("Menu_DeviceConf"));
        b.window->MenuItem("Menu_DeviceConf")->trigger();
        frmDeviceConf *d = DeviceDialog(*b.window);
        QVERIFY(d);
        QCOMPARE(d->ShownMac(), uint8_t(9));
        QCOMPARE(b.Messages(), QStringList());
        d->close();
        WaitClosed(b);
    }

    // No to the question: nothing is sent, the dialog stays with its edits.
    void noToTheQuestionSendsNothing() {
        OnlineBench b("127.0.6.10", ThreeAndNine());
        b.Connect();
        frmDeviceConf *d = Open(b, 3);
        QVERIFY(d);
        GivePollingData(d);
        const ModelSnapshot before;
        d->CmdBtn_OK_Click(); // unscripted: No
        QCOMPARE(b.Messages(), QStringList{DownloadQuestion});
        QCOMPARE(b.ps.prompt.Records[0].Icon, MsgIcon::Question);
        QVERIFY(b.sim.receivedFrames().isEmpty());
        QVERIFY(ModelSnapshot() == before);
        QCOMPARE(DeviceDialog(*b.window), d);
        QVERIFY(d->isVisible() && d->CmdBtn_OK->isEnabled() && !d->Applying());
        QCOMPARE(d->DstProdSize[ConnPolling]->text(), QString("8"));
        // Asked again, Yes: the edits go.
        ConfirmedOk(b.ps.prompt, d);
        QCOMPARE(b.sim.state().devices[3].conn[gxsim::Polling].inputSize, uint16_t(8));
        WaitClosed(b);
    }

    // A typed rate beyond what the gateway takes is refused, naming the
    // range, and the rate stays as it was; never cut to fit.
    void packetRateOutOfRange_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("refused");
        QTest::newRow("above 16 bits") << "99999"
                                       << "200" << true;
        QTest::newRow("largest") << "65535"
                                 << "65535" << false;
        QTest::newRow("zero") << "0"
                              << "0" << false;
    }
    void packetRateOutOfRange() {
        QFETCH(QString, typed);
        OnlineBench b("127.0.6.11", ThreeAndNine());
        b.Connect();
        frmDeviceConf *d = Open(b, 3);
        QVERIFY(d);
        SetPacketRate(d, ConnPolling, "200");
        SetPacketRate(d, ConnPolling, typed);
        QTEST(d->DstEPR[ConnPolling]->text(), "shown");
        QFETCH(bool, refused);
        QCOMPARE(b.Messages(),
                 refused ? QStringList{"Packet rate is invalid. Value range: 0 ~ 65535 ms."}
                         : QStringList());
        d->close();
        WaitClosed(b);
    }

    // Closing the program while the download runs is refused, and says why;
    // the download goes on to its end.
    void closingTheProgramDuringTheDownload() {
        OnlineBench b("127.0.6.12", ThreeAndNine());
        b.Connect();
        frmDeviceConf *d = Open(b, 3);
        QVERIFY(d);
        GivePollingData(d);
        bool refused = false;
        QTimer::singleShot(900, d, [&] {
            QVERIFY(d->Applying());
            refused = !b.window->close();
        });
        ConfirmedOk(b.ps.prompt, d);
        QVERIFY(refused);
        QCOMPARE(b.ps.prompt.Notices().size(), 1);
        QVERIFY(b.ps.prompt.Notices()[0].startsWith(
            "The device configuration is being downloaded, and every device on the bus stays "
            "stopped until the download has ended."));
        QCOMPARE(b.Messages(), QStringList());
        QCOMPARE(b.sim.receivedFrames().size(), 8);
        QVERIFY(b.window->isVisible());
        WaitClosed(b);
        // Once it has ended, the program closes.
        QVERIFY(b.window->close());
    }

    void linkDown() {
        OnlineBench b("127.0.0.125", ThreeAndNine());
        b.Connect();
        frmDeviceConf *d = Open(b, 3);
        QVERIFY(d);
        GivePollingData(d);
        const ModelSnapshot before;
        TheLink().Close();
        d->CmdBtn_OK_Click();
        QCOMPARE(b.Messages(), QStringList{"Fail to connect with Master !!!"});
        QCOMPARE(b.ps.prompt.Records[0].Icon, MsgIcon::Error);
        QVERIFY(b.sim.receivedFrames().isEmpty());
        QVERIFY(ModelSnapshot() == before);
        QVERIFY(b.window->ProgressBar1()->isHidden());
        WaitClosed(b);
    }

    void secondClicksDuringTheApply() {
        OnlineBench b("127.0.0.126", ThreeAndNine());
        b.Connect();
        frmDeviceConf *d = Open(b, 3);
        QVERIFY(d);
        GivePollingData(d);
        // Mid-sequence: OK again (as a click and as a call), Cancel, the
        // close box and a disconnect's window sweep.
        bool during = false;
        QTimer::singleShot(900, d, [&] {
            during = d->Applying();
            QVERIFY(!d->CmdBtn_OK->isEnabled());
            QTest::mouseClick(d->CmdBtn_OK, Qt::LeftButton);
            d->CmdBtn_OK_Click();
            QTest::mouseClick(d->CmdBtn_Cancel, Qt::LeftButton);
            d->close();
            b.window->CloseChildWindows();
        });
        ConfirmedOk(b.ps.prompt, d);
        QVERIFY(during);
        QCOMPARE(b.Messages(), QStringList());
        QCOMPARE(b.sim.receivedFrames().size(), 8);
        QCOMPARE(Project.Devices[3].Connections[ConnPolling].InputSize, 8);
        WaitClosed(b);
    }

    void gatewayDropsTheSessionDuringTheApply() {
        OnlineBench b("127.0.0.127", ThreeAndNine());
        b.Connect();
        frmDeviceConf *d = Open(b, 3);
        QVERIFY(d);
        GivePollingData(d);
        b.sim.closeAfterRequest(b.sim.requestCount() + 3);
        ConfirmedOk(b.ps.prompt, d);
        // The lost session explains the failed apply; the closed dialog adds nothing.
        QCOMPARE(b.Messages(), QStringList{"The connection to the gateway was closed."});
        QVERIFY(!Diagram.OnlineMode);
        QCOMPARE(Project.Devices[3].Connections[ConnPolling].InputSize, 0);
        WaitClosed(b);
    }

    // Insert a device, give it Polling and COS data, OK; disconnect and
    // connect again: the upload brings back what was configured.
    void roundTripThroughAnUpload() {
        OnlineBench b("127.0.0.128"); // the demo network: devices 1..5
        b.Connect();
        QCOMPARE(Diagram.NodeCount, uint8_t(5));
        b.window->Menu_IDevice_Click();
        auto *ins = qobject_cast<frmInsertDevice *>(b.window->ChildWindow("frmInsertDevice"));
        QVERIFY(ins);
        QCOMPARE(ins->Text1->text(), QString("6"));
        ins->Cmd_OK_Click();
        QCOMPARE(b.Messages(), QStringList());
        QCOMPARE(Diagram.NodeCount, uint8_t(6));
        QVERIFY(WaitUntil([&] { return !b.window->ChildWindow("frmInsertDevice"); }, 1000));

        TheLink().WaitIdle(PollTimeoutMs);
        b.window->Menu_DeviceConf_Click(); // the new row is the selected one
        frmDeviceConf *d = DeviceDialog(*b.window);
        QVERIFY(d);
        QCOMPARE(d->ShownMac(), uint8_t(6));
        QCOMPARE(d->DstDescription->text(), QString("DEVICE 6"));
        AddType(d, 1);
        TypeNumber(d, "16");
        SetPacketRate(d, ConnPolling, "150");
        d->ConnectionType[ConnCos]->click();
        AddType(d, 2);
        TypeNumber(d, "3");
        SetPacketRate(d, ConnCos, "250");
        ConfirmedOk(b.ps.prompt, d);
        QCOMPARE(b.Messages(), QStringList());
        WaitClosed(b);

        b.window->Menu_DisConnect_Click();
        QCOMPARE(Project.Devices[6].MacId, EmptyMacId);
        b.Connect();
        QVERIFY(Diagram.OnlineMode);
        QVERIFY(RowOf(6) > 0);
        const DeviceEntry &dev = Project.Devices[6];
        QCOMPARE(dev.Connections[ConnPolling].InputSize, 16);
        QCOMPARE(dev.Connections[ConnPolling].OutputSize, 0);
        QCOMPARE(dev.Connections[ConnPolling].PacketRate, 150);
        QCOMPARE(dev.Connections[ConnCos].OutputSize, 3);
        QCOMPARE(dev.Connections[ConnCos].PacketRate, 250);
        QCOMPARE(dev.Connections[ConnCos].EntryCount, uint8_t(1));
        // The other devices came back with what they had.
        QCOMPARE(Project.Devices[1].Connections[ConnPolling].InputSize, 8);
        QCOMPARE(Project.Devices[4].Connections[ConnCyclic].PacketRate, 500);
    }
};

QTEST_MAIN(TestDeviceConfApply)
#include "tst_deviceconf_apply.moc"
