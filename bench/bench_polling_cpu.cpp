// CPU the utility spends while online with 63 devices: the real main window
// (offscreen) connects through the Connect dialog to gx4120-sim running as a
// separate process, then the status poller runs for a while and the
// process's own CPU time is compared with the wall time.
//
//   bench_polling_cpu [seconds] [address] [gx4120-sim]
//   defaults: 10 s, 127.0.0.201, the simulator built next to this program
//
// Each figure's turns run in a function of their own, so callgrind can count
// the instructions of one figure alone, whatever the machine's load:
//   valgrind --tool=callgrind --dump-after='*TurnStart*' bench_polling_cpu 3
// writes each turn, with what follows it up to the next, into a part of its
// own. (A pattern naming the turn matches the wait's condition inside it too.)

#include "FloorTable.h"
#include "LargeScenario.h"
#include "ProcessBench.h"
#include "link/Frames.h"
#include "link/GatewayLink.h"
#include "link/LinkState.h"
#include "link/ReplyHandler.h"
#include "link/Traffic.h"
#include "model/ProjectConfig.h"
#include "platform/Clock.h"
#include "platform/EventLoop.h"
#include "platform/ScriptedPrompt.h"
#include "ui/main/frmConnect.h"
#include "ui/main/frmNETGW_DNM.h"
#include "ui/main/frmTraffic.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QProcess>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

#ifndef GX_SIM_PROGRAM
#define GX_SIM_PROGRAM "gx4120-sim"
#endif

namespace {

[[noreturn]] void Fail(const QString &what) {
    BenchFail("bench_polling_cpu", what);
}

// Polling runs meanwhile; the figure is what the process spent. Each figure
// names its turn, so the compiler cannot fold the three into one function.
// TurnStart marks where a turn begins (callgrind --dump-after=TurnStart).
const char *volatile turnName = "";
[[gnu::noinline]] void TurnStart() {
    turnName = "";
}
[[gnu::noinline]] void PollTurn(int ms) {
    WaitUntil([] { return false; }, ms);
}
[[gnu::noinline]] void PollTurnBare(int ms) {
    turnName = "bare";
    PollTurn(ms);
}
[[gnu::noinline]] void PollTurnRecorded(int ms) {
    turnName = "recorded";
    PollTurn(ms);
}
[[gnu::noinline]] void PollTurnViewed(int ms) {
    turnName = "viewed";
    PollTurn(ms);
}
[[gnu::noinline]] void PollTurnAlternated(int ms) {
    turnName = "alternated";
    PollTurn(ms);
}

// The floor the machine imposes: the same reads as a poll cycle, from a
// bare client on a connection of its own, each a send, a sleep until the
// reply is readable, and a receive; no event loop, no notifiers, nothing
// recorded. Blocks; returns the reads done.
[[gnu::noinline]] int FloorTurn(int ms, const QString &address,
                                const std::vector<QByteArray> &frames,
                                const std::vector<int> &replyLengths) {
    turnName = "floor";
    const int fd = ConnectBare(address);
    if (fd < 0) Fail("floor: cannot connect");
    QElapsedTimer wall;
    wall.start();
    int reads = 0;
    char reply[512];
    while (wall.elapsed() < ms) {
        for (size_t i = 0; i < frames.size(); ++i) {
            if (::send(fd, frames[i].constData(), frames[i].size(), MSG_NOSIGNAL) !=
                frames[i].size())
                Fail("floor: send failed");
            if (!ReceiveBare(fd, reply, int(sizeof reply), replyLengths[i]))
                Fail("floor: no reply");
            ++reads;
        }
    }
    ::close(fd);
    return reads;
}

// The least an open view that follows the log costs: the traffic view's
// own model under a table of the view's size that draws no cell, refreshed
// as the view is while the records pour in (once a second).
class FloorView : public QWidget {
public:
    FloorView(int rowHeight, QSize tableSize) : QWidget(nullptr, Qt::Window) {
        auto *model = new TrafficModel(TheTraffic(), this);
        auto *table = new FloorTable(model, rowHeight, tableSize, this);
        resize(tableSize);
        auto *refresh = new QTimer(this);
        refresh->setSingleShot(true);
        refresh->setInterval(1000);
        connect(&TheTraffic(), &TrafficLog::Appended, refresh, [refresh] {
            if (!refresh->isActive()) refresh->start();
        });
        connect(refresh, &QTimer::timeout, this, [model, table, refresh] {
            refresh->setInterval(1000); // after a refresh forced at once
            table->Follow(model->Sync());
        });
    }
};

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    PreferQtEventLoop();
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const QString address = argc > 2 ? QString(argv[2]) : QStringLiteral("127.0.0.201");
    const QString program = argc > 3 ? QString(argv[3]) : QStringLiteral(GX_SIM_PROGRAM);

    QTemporaryDir dir;
    const QString scenario = dir.filePath("large.ini");
    if (!WriteLargeScenario(scenario)) Fail("cannot write the scenario");

    QProcess sim;
    if (!StartSimulator(sim, program, address, scenario))
        Fail("the simulator did not start: " + program);

    ScriptedPrompt prompt; // any message box is recorded, never shown
    SetUserPrompt(&prompt);
    int result = 0;
    {
        frmNETGW_DNM window;
        window.show();

        // Count the poller's cycles: a tick that started at step 3 and
        // ended back at step 1 completed one (this slot runs after the tick).
        int cycles = 0;
        uint8_t stepBefore = window.PollStep;
        QObject::connect(window.Timer2(), &QTimer::timeout, &window, [&] {
            if (stepBefore == 3 && window.PollStep == 1) ++cycles;
            stepBefore = window.PollStep;
        });

        if (!ConnectThroughDialog(window, address)) Fail("no Connect dialog");
        if (!Diagram.OnlineMode || Diagram.NodeCount != 63)
            Fail(QString("not online with 63 devices (%1 rows; %2)")
                     .arg(Diagram.NodeCount)
                     .arg(prompt.Messages().join("; ")));
        // Past the progress display and one whole cycle, so the figure is steady state.
        const int settled = cycles;
        if (!WaitUntil([&] { return cycles > settled + 1; }, 10000))
            Fail("the poller is not cycling");

        std::printf("online with 63 devices, simulator in its own process, %d s of polling "
                    "per figure\n",
                    seconds);
        // A cycle reads each device's status and then the module status.
        const int readsPerCycle = Diagram.NodeCount + 1;
        auto measure = [&](const char *label, void (*turn)(int)) {
            const int cyclesBefore = cycles;
            const double cpuBefore = ProcessCpuMs();
            const double systemBefore = ProcessSystemMs();
            QElapsedTimer wall;
            wall.start();
            TurnStart();
            turn(seconds * 1000);
            const double cpu = ProcessCpuMs() - cpuBefore;
            const double system = ProcessSystemMs() - systemBefore;
            const double wallMs = wall.nsecsElapsed() / 1e6;
            const int done = cycles - cyclesBefore;
            std::printf("%s\n", label);
            std::printf("  wall %.0f ms, utility CPU %.1f ms (%.0f %% in the kernel) = %.2f %% of "
                        "one core (target at most 0.4 %%)\n",
                        wallMs, cpu, system / cpu * 100, cpu / wallMs * 100);
            std::printf("  poll cycles completed %d (%.2f per s, %d device reads each), %.2f ms "
                        "CPU per cycle, %.1f us per read\n",
                        done, done / (wallMs / 1000), Diagram.NodeCount, done ? cpu / done : 0.0,
                        done ? cpu * 1000 / (done * readsPerCycle) : 0.0);
            return done ? cpu / done : 0.0;
        };
        // The three figures in turns, so a load elsewhere on the machine
        // weighs on each alike; each is the median of its turns.
        std::vector<QByteArray> floorFrames;
        std::vector<int> floorLengths;
        for (int i = 1; i <= Diagram.NodeCount; ++i) {
            floorFrames.push_back(
                Frames::ReadDeviceStatus(Project.NetId, Diagram.NodeList[i].MacId));
            floorLengths.push_back(ExpectedReplyLength(WaitDeviceStatus));
        }
        floorFrames.push_back(Frames::ReadModuleStatus(Project.NetId));
        floorLengths.push_back(ExpectedReplyLength(WaitModuleStatus));
        auto measureFloor = [&] {
            frmNETGW_DNM::PausePoller();
            WaitUntil([] { return false; }, 400); // a tick under way ends
            const double cpuBefore = ProcessCpuMs();
            const double systemBefore = ProcessSystemMs();
            TurnStart();
            const int reads = FloorTurn(seconds * 1000, address, floorFrames, floorLengths);
            const double cpu = ProcessCpuMs() - cpuBefore;
            const double system = ProcessSystemMs() - systemBefore;
            frmNETGW_DNM::ResumePoller();
            std::printf("floor: a bare client, the same reads back to back\n");
            std::printf("  %d reads, %.1f ms CPU (%.0f %% in the kernel), %.1f us per read\n",
                        reads, cpu, system / cpu * 100, cpu * 1000 / reads);
            return cpu * 1000 / reads;
        };
        constexpr int Rounds = 3;
        std::vector<double> bare, recorded, viewed, floor;
        for (int round = 0; round < Rounds; ++round) {
            floor.push_back(measureFloor());
            TheTraffic().SetPaused(true);
            bare.push_back(measure("traffic not recorded, no traffic view", PollTurnBare));
            TheTraffic().SetPaused(false);
            recorded.push_back(measure("traffic recorded, no traffic view", PollTurnRecorded));
            window.Menu_Traffic_Click();
            // Opening lays out and paints 10,000 rows once: not the steady cost.
            WaitUntil([] { return false; }, 1500);
            int refreshes = 0, paints = 0;
            QWidget *view = window.TrafficWindow();
            if (auto *t = view ? view->findChild<QTimer *>() : nullptr)
                QObject::connect(t, &QTimer::timeout, [&] { ++refreshes; });
            PaintCounter counter(paints);
            if (auto *table = view ? view->findChild<QAbstractItemView *>() : nullptr)
                table->viewport()->installEventFilter(&counter);
            viewed.push_back(
                measure("traffic recorded, traffic view open and following", PollTurnViewed));
            std::printf("  view refreshes %d, table repaints %d\n", refreshes, paints);
            if (QWidget *view = window.TrafficWindow()) view->close();
            WaitUntil([&] { return !window.TrafficWindow(); }, 1000);
        }
        // The same comparisons again in short turns that alternate, so a
        // drift of the machine's load, which weighs more than the view
        // itself, falls on both sides alike. Recording is switched on and
        // off with the view closed, then with it open, then with the floor's
        // table open: a paused log leaves an open view idle, and a turn that
        // recorded ends (measured) with the view showing its last records.
        struct Side {
            double cpu = 0;
            int cycles = 0, refreshes = 0;
            double PerCycle() const { return cycles ? cpu / cycles : 0.0; }
        };
        auto alternate = [&](QWidget *view, Side &off, Side &on) {
            constexpr int Pairs = 6;
            const int turnMs = std::max(2000, seconds * 500);
            QTimer *refresh = view ? view->findChild<QTimer *>() : nullptr;
            int refreshes = 0, paints = 0;
            QMetaObject::Connection counting;
            if (refresh)
                counting = QObject::connect(refresh, &QTimer::timeout, [&] { ++refreshes; });
            PaintCounter counter(paints);
            auto *table = view ? view->findChild<QAbstractItemView *>() : nullptr;
            if (table) table->viewport()->installEventFilter(&counter);
            for (int i = 0; i < 2 * Pairs; ++i) {
                const bool recording = (i % 2 == 0) == (i / 2 % 2 == 0); // on, off, off, on, ...
                Side &side = recording ? on : off;
                TheTraffic().SetPaused(!recording);
                const int cyclesBefore = cycles, refreshesBefore = refreshes;
                const double cpuBefore = ProcessCpuMs();
                TurnStart();
                PollTurnAlternated(turnMs);
                if (recording && refresh && refresh->isActive()) {
                    // The records still waiting are shown now, within the turn;
                    // then recording stops before the view could see the log
                    // paused (which would change its count's text).
                    const int shownBefore = refreshes, paintedBefore = paints;
                    refresh->start(0);
                    WaitUntil([&] { return refreshes > shownBefore && paints > paintedBefore; },
                              5000);
                    TheTraffic().SetPaused(true);
                    refresh->stop(); // a record or two: shown at the next turn
                }
                side.cpu += ProcessCpuMs() - cpuBefore;
                side.cycles += cycles - cyclesBefore;
                side.refreshes += refreshes - refreshesBefore;
            }
            QObject::disconnect(counting);
            if (table) table->viewport()->removeEventFilter(&counter);
            TheTraffic().SetPaused(false);
        };
        Side closedOff, closedOn, openOff, openOn, floorOff, floorOn;
        alternate(nullptr, closedOff, closedOn);
        window.Menu_Traffic_Click();
        WaitUntil([] { return false; }, 1500);
        QSize tableSize(860, 380);
        int rowHeight = 20;
        if (QWidget *view = window.TrafficWindow()) {
            if (auto *table = view->findChild<QTableView *>()) {
                tableSize = table->size();
                rowHeight = table->verticalHeader()->defaultSectionSize();
            }
            alternate(view, openOff, openOn);
            view->close();
        }
        {
            FloorView bareView(rowHeight, tableSize);
            bareView.show();
            WaitUntil([] { return false; }, 1500);
            alternate(&bareView, floorOff, floorOn);
        }

        auto median = [](std::vector<double> v) {
            std::sort(v.begin(), v.end());
            return v[v.size() / 2];
        };
        const double b = median(bare), r = median(recorded), v = median(viewed);
        const double f = median(floor) * readsPerCycle / 1000;
        // A cycle is 300 ms of wall time at best: three pauses of 100 ms.
        auto line = [&](const char *what, double ms) {
            std::printf("  %-26s %.2f ms per cycle, %.1f us per read (%d reads a cycle)", what, ms,
                        ms * 1000 / readsPerCycle, readsPerCycle);
        };
        std::printf("\nmedians of %d turns, CPU per poll cycle and per read:\n", Rounds);
        line("floor, a bare client", f);
        std::printf("\n");
        line("not recorded, no view", b);
        std::printf(" (%.2f of the floor; target at most 1.2 ms)\n", b / f);
        line("recorded, no view", r);
        std::printf(" (%+.1f %%, target at most 1.2 ms)\n", (r / b - 1) * 100);
        line("recorded, view open", v);
        std::printf(" (%+.1f %% of not recorded, %+.1f %% of recorded; target within 10 %%)\n",
                    (v / b - 1) * 100, (v / r - 1) * 100);
        std::printf("\nalternated turns, 6 of each (CPU per poll cycle):\n");
        std::printf("  view closed: not recorded %.2f ms, recorded %.2f ms (%+.1f %%)\n",
                    closedOff.PerCycle(), closedOn.PerCycle(),
                    (closedOn.PerCycle() / closedOff.PerCycle() - 1) * 100);
        std::printf("  view open:   not recorded %.2f ms, recorded and following %.2f ms "
                    "(%+.1f %%; target within 10 %%), %d view refreshes in %d cycles\n",
                    openOff.PerCycle(), openOn.PerCycle(),
                    (openOn.PerCycle() / openOff.PerCycle() - 1) * 100, openOn.refreshes,
                    openOn.cycles);
        std::printf("  floor, a table following the log that draws no cell: not recorded %.2f "
                    "ms, recorded and following %.2f ms (%+.1f %%), %d refreshes in %d cycles\n",
                    floorOff.PerCycle(), floorOn.PerCycle(),
                    (floorOn.PerCycle() / floorOff.PerCycle() - 1) * 100, floorOn.refreshes,
                    floorOn.cycles);
        std::printf("  %d records held\n", TheTraffic().Size());
        if (!prompt.Messages().isEmpty()) {
            std::printf("  messages: %s\n", qPrintable(prompt.Messages().join("; ")));
            result = 1;
        }
        window.Menu_DisConnect_Click();
    }
    SetUserPrompt(nullptr);
    sim.terminate();
    if (!sim.waitForFinished(5000)) sim.kill();
    return result;
}
