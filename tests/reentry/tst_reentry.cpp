// Handlers entered from inside another handler's wait, driven against the
// gateway simulator with a delayed reply: whatever the user does during a
// wait, one request is on the wire at a time and the diagram ends as the
// gateway is.
#include "OnlineBench.h"
#include "link/Frames.h"
#include "link/LinkState.h"
#include "link/Traffic.h"
#include "ui/main/NetworkDiagram.h"

#include <QElapsedTimer>
#include <QMenuBar>
#include <QMouseEvent>
#include <QToolBar>

namespace {

constexpr int AckDelayMs = 800;

int RowOf(int mac) {
    for (int i = 1; i <= Diagram.NodeCount; ++i)
        if (Diagram.NodeList[i].MacId == mac) return i;
    return -1;
}

// Watches the traffic on port 502: a request sent while another one has
// neither been answered nor timed out is an overlap.
struct WireWatch {
    WireWatch() {
        conn = QObject::connect(&TheTraffic(), &TrafficLog::Appended, [this] {
            const TrafficRecord &r = TheTraffic().At(TheTraffic().Size() - 1);
            if (r.Port != GatewayPort) return;
            if (r.Kind == TrafficKind::Request) {
                if (open) ++overlaps;
                open = true;
            } else if (r.Kind == TrafficKind::NoReply || r.Kind == TrafficKind::Event ||
                       r.Outcome == TrafficOutcome::Accepted ||
                       r.Outcome == TrafficOutcome::Rejected) {
                open = false;
            }
        });
    }
    ~WireWatch() { QObject::disconnect(conn); }
    QMetaObject::Connection conn;
    bool open = false;
    int overlaps = 0;
};

int Count(const QList<QByteArray> &frames, const QByteArray &frame) {
    return int(std::count(frames.begin(), frames.end(), frame));
}

// The devices the diagram shows, by MAC ID, against the gateway's own list.
void ExpectDiagramMatchesGateway(const gxsim::GatewaySimulator &sim) {
    QList<int> shown, present;
    for (int i = 1; i <= Diagram.NodeCount; ++i) {
        shown << Diagram.NodeList[i].MacId;
        QCOMPARE(Project.Devices[Diagram.NodeList[i].MacId].MacId, Diagram.NodeList[i].MacId);
    }
    for (int mac = 0; mac < 64; ++mac)
        if (sim.state().devices.at(mac).present) present << mac;
    std::sort(shown.begin(), shown.end());
    QCOMPARE(shown, present);
}

void Press(QWidget *w) {
    QVERIFY(w);
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

} // namespace

class TestReentry : public QObject {
    Q_OBJECT

    // The next request, and only it, answered late: the poller is stopped
    // and has no read outstanding.
    static void DelayNextReply(OnlineBench &b) {
        // Stopping the poller and then waiting up to one poll timeout plus 200 ms for the link to
        // go idle leaves no poll read on the wire, so request number requestCount()+1 is the
        // command the test sends next, and only that one is answered late.
        b.window->StopPoller();
        QVERIFY(TheLink().WaitIdle(PollTimeoutMs + 200));
        b.sim.delayReply(b.sim.requestCount() + 1, AckDelayMs);
    }

    // During the wait of the command `outer` starts, runs `inner`.
    static void During(const std::function<void()> &outer, const std::function<void()> &inner) {
        bool ran = false;
        // The timer fires 200 ms into the 800 ms late reply, but only if `outer` runs the event
        // loop while it waits; if it does not, `ran` stays false and the check after `outer`
        // fails.
        QTimer::singleShot(AckDelayMs / 4, [&] {
            QVERIFY(TheLink().Busy()); // really inside the wait
            inner();
            ran = true;
        });
        outer();
        QVERIFY(ran);
    }

private slots:
    // The inner handler asks for the same delete twice, once through the menu action and once by a
    // direct call, while the first delete is still waiting for its reply.
    void deleteChosenTwiceDuringOneWait() {
        OnlineBench b("127.0.0.100");
        b.Connect();
        WireWatch wire;
        DelayNextReply(b);
        const int row = RowOf(3);
        Diagram.SelectedNode = uint8_t(row);
        During([&] { b.window->Menu_RS_Delete_Click(); },
               [&] {
                   b.window->MenuItem("Menu_RS_Delete")->trigger();
                   b.window->Menu_RS_Delete_Click();
               });
        // However often the delete was chosen during the wait, exactly one DeleteDevice frame for
        // MAC 3 reaches the gateway.
        QCOMPARE(Count(b.sim.receivedFrames(), Frames::DeleteDevice(1, 3)), 1);
        // Every request the simulator counted is also in its list of received frames, so the frame
        // counts above cover the whole exchange.
        QCOMPARE(b.sim.receivedFrames().size(), b.sim.requestCount()); // log complete
        QCOMPARE(RowOf(3), -1);
        // MAC 3's row is gone and the diagram is down to 4 rows; it must also agree with the
        // gateway's own device list.
        QCOMPARE(Diagram.NodeCount, uint8_t(4));
        ExpectDiagramMatchesGateway(b.sim);
        QCOMPARE(wire.overlaps, 0);
        QVERIFY(b.Messages().isEmpty());
        // The poller that DelayNextReply stopped has to be running again once the command ends.
        QVERIFY(b.window->Timer2()->isActive());
    }

    void startThenStopDuringOneWait() {
        OnlineBench b("127.0.0.101");
        b.Connect();
        WireWatch wire;
        DelayNextReply(b);
        Diagram.SelectedNode = uint8_t(RowOf(5)); // stopped in the demo network
        // Stop, the Stop menu action and Stop All are all chosen while Start is waiting; none of
        // them may send a frame or undo the start.
        During([&] { b.window->Menu_DStartDevice_Click(); },
               [&] {
                   b.window->MenuItem("Menu_DStopDevice")->trigger();
                   b.window->Menu_DStopDevice_Click();
                   b.window->Menu_MStopAllDevice_Click();
               });
        const QList<QByteArray> frames = b.sim.receivedFrames();
        QCOMPARE(Count(frames, Frames::StartDevice(1, 5)), 1);
        QCOMPARE(Count(frames, Frames::StopDevice(1, 5)), 0);
        QCOMPARE(Count(frames, Frames::StopAllDevices(1)), 0);
        QVERIFY(b.sim.state().devices.at(5).started);
        // Stop All was refused during the wait, so the network is still marked as running.
        QVERIFY(Link.NetworkRunning);
        QCOMPARE(wire.overlaps, 0);
        QVERIFY(b.Messages().isEmpty());
    }

    void commandWhilePollReadOutstanding() {
        OnlineBench b("127.0.0.102");
        b.Connect();
        WireWatch wire;
        // The poller's next read is answered late; the command is chosen
        // while that read is on the wire.
        const int pollRead = b.sim.requestCount() + 1;
        // The next request is the poller's read, and its answer is held back by 600 ms.
        b.sim.delayReply(pollRead, 600);
        Diagram.SelectedNode = uint8_t(RowOf(5));
        bool clicked = false;
        QMetaObject::Connection c = connect(&b.sim, &gxsim::GatewaySimulator::requestReceived, this,
                                            [&](int n, QByteArray) {
                                                if (n != pollRead) return;
                                                // Fires 50 ms after the gateway has received the
                                                // poll read, so Start is chosen while the link is
                                                // still busy with that read.
                                                QTimer::singleShot(50, [&] {
                                                    QVERIFY(TheLink().Busy());
                                                    b.window->Menu_DStartDevice_Click();
                                                    clicked = true;
                                                });
                                            });
        QVERIFY(WaitUntil([&] { return clicked; }, 5000));
        disconnect(c);
        const QList<QByteArray> frames = b.sim.receivedFrames();
        QCOMPARE(Count(frames, Frames::StartDevice(1, 5)), 1);
        // Sent next, after the read's late answer, and the answer was taken.
        QCOMPARE(frames.indexOf(Frames::StartDevice(1, 5)), pollRead);
        QCOMPARE(wire.overlaps, 0);
        QVERIFY(b.Messages().isEmpty());
        QVERIFY(b.sim.state().devices.at(5).started);
    }

    void selectionMovedDuringDelete_data() {
        QTest::addColumn<QString>("element");
        QTest::addColumn<int>("row");
        // The click during the wait lands either on another device's image in row 1 or on the
        // master's image in row 0.
        QTest::newRow("another row") << "DeviceImage" << 1;
        QTest::newRow("the master") << "MasterImage" << 0;
    }
    void selectionMovedDuringDelete() {
        QFETCH(QString, element);
        QFETCH(int, row);
        OnlineBench b("127.0.0.103");
        b.Connect();
        WireWatch wire;
        DelayNextReply(b);
        // MAC 3's row is selected by a real click on its device image, as a user would do it.
        Press(b.window->Diagram1()->Element("DeviceImage", RowOf(3)));
        QCOMPARE(Diagram.SelectedNode, uint8_t(RowOf(3)));
        // The clicked MAC is read before the delete, because the rows shift up once MAC 3 is
        // removed.
        const uint8_t clickedMac = Diagram.NodeList[row].MacId;
        During([&] { b.window->Menu_RS_Delete_Click(); },
               [&] { Press(b.window->Diagram1()->Element(element, row)); });
        QCOMPARE(Count(b.sim.receivedFrames(), Frames::DeleteDevice(1, 3)), 1);
        QCOMPARE(RowOf(3), -1);
        // The master in row 0 is not a device row, so only a clicked device row has to survive the
        // delete.
        QVERIFY(row == 0 || RowOf(clickedMac) > 0); // the clicked device stays
        QCOMPARE(Diagram.NodeCount, uint8_t(4));
        ExpectDiagramMatchesGateway(b.sim);
        // Captions follow the rows that moved up.
        for (int i = 1; i <= Diagram.NodeCount; ++i)
            QVERIFY(b.window->Diagram1()->Caption(i).contains(
                QString::number(Diagram.NodeList[i].MacId)));
        QCOMPARE(wire.overlaps, 0);
    }

    void commandAfterUnansweredPollReadNotHeldBack() {
        OnlineBench b("127.0.0.104");
        b.Connect();
        // The poller's next read gets no answer, so it ends in a NoReply record once it times out.
        b.sim.dropReply(b.sim.requestCount() + 1);
        Diagram.SelectedNode = uint8_t(RowOf(5));
        // Chosen the moment the unanswered read has timed out.
        qint64 sentAfterMs = -1;
        QElapsedTimer clock;
        QMetaObject::Connection c = connect(&TheTraffic(), &TrafficLog::Appended, this, [&] {
            const TrafficRecord &r = TheTraffic().At(TheTraffic().Size() - 1);
            // Only the first NoReply record starts the clock; any later timeout is ignored because
            // the clock is already valid.
            if (r.Kind != TrafficKind::NoReply || clock.isValid()) return;
            // The zero-delay timer makes the Start click run after the handler that logged the
            // timeout has returned, not from inside it.
            QTimer::singleShot(0, [&] {
                clock.start();
                b.window->Menu_DStartDevice_Click();
            });
        });
        QMetaObject::Connection s = connect(
            &b.sim, &gxsim::GatewaySimulator::requestReceived, this, [&](int, QByteArray f) {
                if (f == Frames::StartDevice(1, 5) && clock.isValid())
                    sentAfterMs = clock.elapsed();
            });
        QVERIFY(WaitUntil([&] { return sentAfterMs >= 0; }, 5000));
        disconnect(c);
        disconnect(s);
        // Start must reach the gateway within 500 ms of the timeout; the measured time is printed
        // if the check fails.
        QVERIFY2(sentAfterMs < 500, qPrintable(QString::number(sentAfterMs)));
        QVERIFY(b.Messages().isEmpty());
    }

    void closeDuringCommandWaitsForItsEnd() {
        OnlineBench b("127.0.0.105");
        b.Connect();
        DelayNextReply(b);
        Diagram.SelectedNode = uint8_t(RowOf(5));
        bool stillOpen = false;
        During([&] { b.window->Menu_DStartDevice_Click(); },
               [&] {
                   // The close is asked for while Start is still waiting for its reply; the window
                   // must stay open until the command has finished.
                   b.window->close();
                   stillOpen = b.window->isVisible();
               });
        QVERIFY(stillOpen);
        QVERIFY(b.sim.state().devices.at(5).started);
        // After Start's late reply the deferred close goes ahead within 2 s, and the test expects
        // it to disconnect the link.
        QVERIFY(WaitUntil([&] { return !b.window->isVisible(); }, 2000));
        QVERIFY(!TheLink().IsConnected()); // the close ran Disconnect
    }

    void menusGreyedDuringACommand() {
        OnlineBench b("127.0.0.106");
        b.Connect();
        DelayNextReply(b);
        Diagram.SelectedNode = uint8_t(RowOf(5));
        bool greyed = false;
        During([&] { b.window->Menu_DStartDevice_Click(); },
               [&] {
                   greyed = !b.window->menuBar()->isEnabled() &&
                            !b.window->Toolbar1()->isEnabled() && b.window->CommandActive();
               });
        QVERIFY(greyed);
        QVERIFY(b.window->menuBar()->isEnabled());
        QVERIFY(b.window->Toolbar1()->isEnabled());
        QVERIFY(!b.window->CommandActive());
    }
};

QTEST_MAIN(TestReentry)
#include "tst_reentry.moc"
