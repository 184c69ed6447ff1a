// Applying the configuration of 63 devices: tens of seconds of the pauses
// the sequence needs, during which the window keeps painting and the
// progress display keeps moving.

#include "DeviceDialogs.h"
#include "OnlineBench.h"

#include <QElapsedTimer>
#include <QProgressBar>
#include <QSet>
#include <algorithm>

namespace {

// Counts paint events and the longest time without one.
class PaintCounter : public QObject {
public:
    PaintCounter() { clock.start(); }
    int paints = 0;
    qint64 longestGapMs = 0;

protected:
    bool eventFilter(QObject *o, QEvent *e) override {
        if (e->type() == QEvent::Paint) {
            ++paints;
            longestGapMs = std::max(longestGapMs, clock.restart());
        }
        return QObject::eventFilter(o, e);
    }

private:
    QElapsedTimer clock;
};

} // namespace

class TestDeviceConfLarge : public QObject {
    Q_OBJECT
private slots:
    void sixtyThreeDevices() {
        OnlineBench b("127.0.0.136", gxsim::GatewayState::large());
        b.Connect();
        QCOMPARE(Diagram.NodeCount, uint8_t(63));
        Diagram.SelectedNode = Diagram.ActiveNode = 1;
        b.window->Menu_DeviceConf_Click();
        frmDeviceConf *d = DeviceDialog(*b.window);
        QVERIFY(d);
        TheLink().WaitIdle(PollTimeoutMs);
        b.sim.clearLog();

        QProgressBar *bar = b.window->ProgressBar1();
        PaintCounter painted;
        bar->installEventFilter(&painted);
        d->installEventFilter(&painted);
        QSet<int> seen;
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout, [&] { seen.insert(bar->value()); });
        sampler.start(100);
        QElapsedTimer clock;
        clock.start();
        ConfirmedOk(b.ps.prompt, d);
        const qint64 ms = clock.elapsed();
        sampler.stop();
        qInfo("apply of 63 devices: %.1f s, %d progress values seen, %d paints, longest "
              "time without a paint %lld ms",
              ms / 1000.0, int(seen.size()), painted.paints, painted.longestGapMs);

        QCOMPARE(b.Messages(), QStringList());
        // Stop, begin, 63 adds, 63 Polling and 37 COS connections, start,
        // 63 status reads.
        QCOMPARE(b.sim.receivedFrames().size(), 2 + 63 + 63 + 37 + 1 + 63);
        QCOMPARE(bar->maximum(), 6 * 63 + 5);
        // The bar moves all along and the window never stops painting for long.
        QVERIFY(seen.size() > 50);
        QVERIFY(painted.longestGapMs < 3000);
        QVERIFY(WaitUntil([&] { return !DeviceDialog(*b.window); }, 1000));
    }
};

QTEST_MAIN(TestDeviceConfLarge)
#include "tst_deviceconf_large.moc"
