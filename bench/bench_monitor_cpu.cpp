// CPU the utility spends while the I/O monitor's "Auto" refreshes the input
// area: the real main window (offscreen) connects through the Connect dialog
// to gx4120-sim running the demo network as a separate process, opens the
// monitor, presses "Auto", and the process's own CPU time is compared with
// the wall time.
//
//   bench_monitor_cpu [seconds] [address] [gx4120-sim] [scenario]
//   defaults: 10 s, 127.0.0.158, the simulator built next to this program,
//   the demo scenario
//
// Then two floors. What the setup imposes: a bare client with the same
// three ticks, the same read and a fill of the table's pixels for each
// repaint, in FloorTurn. What Qt adds to that: a bare Qt widget of the
// table's size, the same ticks on a timer of the same kind, the same read
// through a QTcpSocket, and for each repaint a picture of the whole table
// copied in (the least a table can draw), in QtFloorTurn. The utility's
// figure is printed against both.
//
// The measured turns run in MonitorTurn, so callgrind can count their
// instructions alone, whatever the machine's load:
//   valgrind --tool=callgrind --dump-after='*TurnStart*' bench_monitor_cpu 3
// writes each turn, with the printing after it, into a part of its own.

#include "ProcessBench.h"
#include "link/Frames.h"
#include "link/GatewayLink.h"
#include "link/LinkState.h"
#include "link/ReplyHandler.h"
#include "model/ProjectConfig.h"
#include "platform/Clock.h"
#include "platform/EventLoop.h"
#include "platform/ScriptedPrompt.h"
#include "platform/widgets/PaintTarget.h"
#include "ui/main/frmConnect.h"
#include "ui/main/frmNETGW_DNM.h"
#include "ui/monitor/ByteTableView.h"
#include "ui/monitor/frmSetAndGetMBVal.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

#ifndef GX_SIM_PROGRAM
#define GX_SIM_PROGRAM "gx4120-sim"
#endif
#ifndef GX_DEMO_SCENARIO
#define GX_DEMO_SCENARIO "sim/scenarios/demo.ini"
#endif

namespace {

[[noreturn]] void Fail(const QString &what) {
    BenchFail("bench_monitor_cpu", what);
}

// "Auto" refreshes meanwhile; the figure is what the process spent.
// TurnStart marks where a turn begins (callgrind --dump-after=TurnStart).
const char *volatile turnName = "";
[[gnu::noinline]] void TurnStart() {
    turnName = "";
}
volatile uint32_t volatileSink = 0; // keeps the floor's fills
[[gnu::noinline]] void MonitorTurn(int ms) {
    turnName = "monitor";
    WaitUntil([] { return false; }, ms);
}

// The floor the setup imposes on a refresh, from a bare client with no
// event loop: the three ticks (each a sleep), the read (a send, then at the
// next tick a receive of the reply waiting by then) and the least the two
// repaints must do, a fill of the input table's pixels each. Blocks;
// returns the refreshes done.
[[gnu::noinline]] int FloorTurn(int ms, const QString &address, const QByteArray &frame,
                                int replyLength, int tickMs, size_t tablePixels) {
    turnName = "floor";
    const int fd = ConnectBare(address);
    if (fd < 0) Fail("floor: cannot connect");
    std::vector<uint32_t> pixels(tablePixels);
    std::vector<char> reply(size_t(replyLength) + 64);
    uint32_t colour = 0;
    const auto tick = [&] { ::poll(nullptr, 0, tickMs); };
    QElapsedTimer wall;
    wall.start();
    int refreshes = 0;
    while (wall.elapsed() < ms) {
        tick(); // white while the read is out
        std::fill(pixels.begin(), pixels.end(), ++colour);
        if (::send(fd, frame.constData(), size_t(frame.size()), MSG_NOSIGNAL) != frame.size())
            Fail("floor: send failed");
        tick(); // the reply is in
        if (!ReceiveBare(fd, reply.data(), int(reply.size()), replyLength)) Fail("floor: no reply");
        tick(); // the bytes on button face
        std::fill(pixels.begin(), pixels.end(), ++colour);
        ++refreshes;
    }
    ::close(fd);
    volatileSink = pixels[colour % pixels.size()];
    return refreshes;
}

// The bare Qt widget: the whole table's picture, white while the read is
// out, button face once the bytes are in, copied in at each repaint. The
// pictures are made at the first paint in what the painter draws on, so
// the copy is a plain one, as the table's kept pictures are.
class FloorTable : public QWidget {
public:
    FloorTable(QSize size, QColor reading, QColor shown) : colours{reading, shown} {
        setAttribute(Qt::WA_OpaquePaintEvent);
        resize(size);
    }
    void Show(bool reading) {
        which = reading ? 0 : 1;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        if (pictures[0].isNull()) {
            const qreal dpr = devicePixelRatioF();
            for (int i = 0; i < 2; ++i) {
                pictures[i] = QImage(size() * dpr, PaintTargetFormat(&p));
                pictures[i].setDevicePixelRatio(dpr);
                pictures[i].fill(colours[i]);
            }
        }
        p.drawImage(0, 0, pictures[which]);
    }

private:
    QColor colours[2];
    QImage pictures[2];
    int which = 1;
};

// Blocks in the event loop like MonitorTurn; returns the refreshes shown.
[[gnu::noinline]] int QtFloorTurn(int ms, FloorTable &table, QTcpSocket &socket,
                                  const QByteArray &frame, int replyLength, QTimer &timer) {
    turnName = "Qt floor";
    int state = 1, refreshes = 0;
    QByteArray reply;
    const QMetaObject::Connection c = QObject::connect(&timer, &QTimer::timeout, [&] {
        switch (state) {
        case 1:
            table.Show(true);
            reply.clear();
            socket.write(frame);
            state = 2;
            break;
        case 2:
            reply += socket.readAll();
            if (reply.size() >= replyLength) state = 3;
            break;
        default:
            table.Show(false);
            ++refreshes;
            state = 1;
            break;
        }
    });
    timer.start();
    WaitUntil([] { return false; }, ms);
    timer.stop();
    QObject::disconnect(c);
    return refreshes;
}

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    PreferQtEventLoop();
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const QString address = argc > 2 ? QString(argv[2]) : QStringLiteral("127.0.0.158");
    const QString program = argc > 3 ? QString(argv[3]) : QStringLiteral(GX_SIM_PROGRAM);
    const QString scenario = argc > 4 ? QString(argv[4]) : QStringLiteral(GX_DEMO_SCENARIO);

    QProcess sim;
    if (!StartSimulator(sim, program, address, scenario))
        Fail("the simulator did not start: " + program);

    ScriptedPrompt prompt;
    SetUserPrompt(&prompt);
    int result = 0;
    {
        frmNETGW_DNM window;
        window.show();
        if (!ConnectThroughDialog(window, address)) Fail("no Connect dialog");
        if (!Diagram.OnlineMode) Fail("not online: " + prompt.Messages().join("; "));
        WaitUntil([&] { return !window.Timer1()->isActive(); }, 3000);

        window.ShowChildWindow("frmSetAndGetMBVal");
        auto *m = qobject_cast<frmSetAndGetMBVal *>(window.ChildWindow("frmSetAndGetMBVal"));
        if (!m) Fail("no monitor window");
        TheLink().WaitIdle(2000);

        // Count the refreshes shown: the tick that leaves state 3.
        int shown = 0;
        QObject::connect(&m->InputTable(), &QAbstractItemModel::dataChanged, m,
                         [&](const QModelIndex &tl, const QModelIndex &br) {
                             if (tl.row() == 0 && br.row() == ByteTableRows - 1) ++shown;
                         });
        m->BtnAuto->click();
        if (!WaitUntil([&] { return shown >= 2; }, 5000)) Fail("Auto shows nothing");

        std::printf("I/O monitor \"Auto\" against the demo network, simulator in its own "
                    "process, %d s per turn\n",
                    seconds);
        // Turns, so a load elsewhere on the machine shows as a spread; the
        // figure is their median.
        constexpr int Turns = 3;
        std::vector<double> perRefresh;
        // A value's picture is drawn once for each background, then copied:
        // until most values have shown, a refresh draws some.
        ByteCellDelegate *cells = static_cast<ByteTableView *>(m->MSFlex_MBInput)->CellDelegate();
        for (int turn = 0; turn < Turns; ++turn) {
            const int shownBefore = shown;
            cells->ResetDrawn();
            const double cpuBefore = ProcessCpuMs();
            const double systemBefore = ProcessSystemMs();
            QElapsedTimer wall;
            wall.start();
            TurnStart();
            MonitorTurn(seconds * 1000);
            const double cpu = ProcessCpuMs() - cpuBefore;
            const double system = ProcessSystemMs() - systemBefore;
            const double wallMs = wall.nsecsElapsed() / 1e6;
            const int refreshes = shown - shownBefore;
            std::printf("turn %d\n", turn + 1);
            std::printf("  wall %.0f ms, utility CPU %.1f ms (%.0f %% in the kernel) = %.2f %% of "
                        "one core\n",
                        wallMs, cpu, system / cpu * 100, cpu / wallMs * 100);
            std::printf("  refreshes shown %d (every %.0f ms), %.2f ms CPU per refresh\n",
                        refreshes, refreshes ? wallMs / refreshes : 0.0,
                        refreshes ? cpu / refreshes : 0.0);
            std::printf("  cell pictures drawn %d (%.1f per refresh), first showings of a value "
                        "on a background\n",
                        cells->Drawn(), refreshes ? double(cells->Drawn()) / refreshes : 0.0);
            perRefresh.push_back(refreshes ? cpu / refreshes : 0.0);
        }
        const int tickMs = m->Timer1->interval();
        m->BtnStop->click();
        TheLink().WaitIdle(2000);

        const QByteArray frame = Frames::ReadInputData(Project.NetId);
        const int replyLength = ExpectedReplyLength(WaitInputData);
        const QWidget *table = m->MSFlex_MBInput->viewport();
        const qreal ratio = table->devicePixelRatioF();
        const size_t tablePixels = size_t(table->width() * ratio) * size_t(table->height() * ratio);
        // A floor's turns, each printed under heading; returns CPU per refresh.
        const auto floorTurns = [&](const QString &heading, const std::function<int()> &turn) {
            std::vector<double> perRefresh;
            for (int i = 0; i < Turns; ++i) {
                const double cpuBefore = ProcessCpuMs();
                const double systemBefore = ProcessSystemMs();
                TurnStart();
                const int refreshes = turn();
                const double cpu = ProcessCpuMs() - cpuBefore;
                const double system = ProcessSystemMs() - systemBefore;
                std::printf("%s\n", qPrintable(heading));
                std::printf(
                    "  %d refreshes, %.1f ms CPU (%.0f %% in the kernel), %.2f ms per refresh\n",
                    refreshes, cpu, system / cpu * 100, refreshes ? cpu / refreshes : 0.0);
                perRefresh.push_back(refreshes ? cpu / refreshes : 0.0);
            }
            return perRefresh;
        };
        std::vector<double> floorPerRefresh = floorTurns(
            QStringLiteral("floor: a bare client, the same ticks and read, two fills of the "
                           "table's %1 KB")
                .arg(tablePixels * 4 / 1024),
            [&] {
                return FloorTurn(seconds * 1000, address, frame, replyLength, tickMs, tablePixels);
            });

        std::vector<double> qtFloorPerRefresh;
        {
            FloorTable bare(table->size(), m->palette().color(QPalette::Base),
                            m->palette().color(QPalette::Button));
            bare.show();
            QTcpSocket socket;
            socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
            socket.connectToHost(address, GatewayPort);
            if (!socket.waitForConnected(3000)) Fail("Qt floor: cannot connect");
            QTimer timer;
            timer.setInterval(tickMs);
            timer.setTimerType(m->Timer1->timerType());
            qtFloorPerRefresh = floorTurns(
                QStringLiteral("Qt floor: a bare widget of the table's size on the same ticks and "
                               "read, the table's picture copied in at each repaint"),
                [&] {
                    return QtFloorTurn(seconds * 1000, bare, socket, frame, replyLength, timer);
                });
        }

        std::sort(perRefresh.begin(), perRefresh.end());
        std::sort(floorPerRefresh.begin(), floorPerRefresh.end());
        std::sort(qtFloorPerRefresh.begin(), qtFloorPerRefresh.end());
        const double median = perRefresh[Turns / 2];
        const double floor = floorPerRefresh[Turns / 2];
        const double qtFloor = qtFloorPerRefresh[Turns / 2];
        std::printf("\nmedians of %d turns, CPU per refresh:\n", Turns);
        std::printf("  floor (bare client)  %.2f ms\n", floor);
        std::printf("  Qt floor (bare widget) %.2f ms (%.2f of the floor)\n", qtFloor,
                    floor > 0 ? qtFloor / floor : 0.0);
        std::printf("  I/O monitor \"Auto\"  %.2f ms (%.2f of the floor, %.2f of the Qt floor; "
                    "target at most 2 ms)\n",
                    median, floor > 0 ? median / floor : 0.0, qtFloor > 0 ? median / qtFloor : 0.0);
        if (!prompt.Messages().isEmpty()) {
            std::printf("  messages: %s\n", qPrintable(prompt.Messages().join("; ")));
            result = 1;
        }
        m->close();
        window.Menu_DisConnect_Click();
    }
    SetUserPrompt(nullptr);
    sim.terminate();
    if (!sim.waitForFinished(5000)) sim.kill();
    return result;
}
