// What the trend costs: CPU per refresh of the I/O monitor's "Auto" with 32
// signals on the trend against the same monitor with none on it, and the
// history's memory over an hour of reads.
//
//   bench_trend_cpu [seconds] [address] [gx4120-sim] [scenario]
//   defaults: 10 s per turn, 127.0.29.20, the simulator built next to this
//   program, the demo scenario
//
// The real main window (offscreen) connects to gx4120-sim in a process of
// its own, as bench_monitor_cpu does. Turns alternate, without and with the
// trend, three of each; the figures are their medians. Target: with the
// trend at most 1.2 times without.

#include "ProcessBench.h"
#include "link/GatewayLink.h"
#include "model/ProjectConfig.h"
#include "platform/Clock.h"
#include "platform/EventLoop.h"
#include "platform/ScriptedPrompt.h"
#include "signals/History.h"
#include "ui/main/frmNETGW_DNM.h"
#include "ui/monitor/TrendChart.h"
#include "ui/monitor/frmSetAndGetMBVal.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#ifndef GX_SIM_PROGRAM
#define GX_SIM_PROGRAM "gx4120-sim"
#endif
#ifndef GX_DEMO_SCENARIO
#define GX_DEMO_SCENARIO "sim/scenarios/demo.ini"
#endif

namespace {

[[noreturn]] void Fail(const QString &what) {
    BenchFail("bench_trend_cpu", what);
}

// Resident memory of the process, kB.
long ResidentKb() {
    // Reads the kernel's per-process status text. If the file cannot be opened, the first getline
    // fails and the function returns -1.
    std::ifstream status("/proc/self/status");
    std::string line;
    // Takes the number after the six characters of "VmRSS:". atol skips the spaces before it and
    // stops at the " kB" that follows.
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

// Fills a SignalHistory with two hours of reads at the fastest refresh, sampling resident memory
// before, after the first hour and at the end. Growth between the hour and the two hours shows
// whether the history keeps taking memory once it is full.
void HistoryMemory() {
    const long before = ResidentKb();
    SignalHistory h;
    std::vector<double> row(SignalHistory::MaxSignals);
    const int reads = 2 * SignalHistory::HourOfReads;
    long afterHour = 0;
    for (int i = 0; i < reads; ++i) {
        // Every value differs per read and per signal: read 5, signal 2 holds 7.
        for (int c = 0; c < SignalHistory::MaxSignals; ++c)
            row[size_t(c)] = i + c;
        // Timestamps start at 0 and step exactly FastestRefreshMs apart.
        h.Add(qint64(i) * SignalHistory::FastestRefreshMs, row);
        // Sampled right after the last read of the first hour, index HourOfReads - 1.
        if (i == SignalHistory::HourOfReads - 1) afterHour = ResidentKb();
    }
    const long afterTwo = ResidentKb();
    std::printf("history: 32 signals, a read every %d ms\n", SignalHistory::FastestRefreshMs);
    // The span held is last minus first plus one interval, since n reads t apart cover n times t.
    // For example, 3 reads at 0, t and 2t give 2t + t = 3t.
    std::printf("  holds %d reads (%.0f min), %.1f kB allocated once\n", h.Capacity(),
                double(h.LastTime() - h.FirstTime() + SignalHistory::FastestRefreshMs) / 60000,
                double(h.MemoryBytes()) / 1024);
    std::printf("  resident: %ld kB before, +%ld kB after 1 hour of reads, +%ld kB after 2 hours\n",
                before, afterHour - before, afterTwo - before);
}

} // namespace

int main(int argc, char **argv) {
    // Runs without a display unless the caller has chosen a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    PreferQtEventLoop();
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const QString address = argc > 2 ? QString(argv[2]) : QStringLiteral("127.0.29.20");
    const QString program = argc > 3 ? QString(argv[3]) : QStringLiteral(GX_SIM_PROGRAM);
    const QString scenario = argc > 4 ? QString(argv[4]) : QStringLiteral(GX_DEMO_SCENARIO);

    // Measured before the simulator and the window exist, so their memory stays out of the
    // resident figures.
    HistoryMemory();

    QProcess sim;
    if (!StartSimulator(sim, program, address, scenario))
        Fail("the simulator did not start: " + program);
    // Prompts go to the scripted one, which collects messages instead of opening dialogs. Any
    // message collected makes the exit code 1 at the end.
    ScriptedPrompt prompt;
    SetUserPrompt(&prompt);
    int result = 0;
    {
        // Scoped so the window is destroyed before the prompt is unset and the simulator is
        // stopped.
        frmNETGW_DNM window;
        window.show();
        if (!ConnectThroughDialog(window, address)) Fail("no Connect dialog");
        if (!Diagram.OnlineMode) Fail("not online: " + prompt.Messages().join("; "));
        // Gives Timer1 up to 3 s to stop after connecting before the monitor opens.
        WaitUntil([&] { return !window.Timer1()->isActive(); }, 3000);
        window.ShowChildWindow("frmSetAndGetMBVal");
        auto *m = qobject_cast<frmSetAndGetMBVal *>(window.ChildWindow("frmSetAndGetMBVal"));
        if (!m) Fail("no monitor window");
        TheLink().WaitIdle(2000);
        m->BtnAddFromMap->click();
        // The turns toggle rows 0 to 31, so at least 32 rows are needed.
        if (m->TblSignals->rowCount() < 32) Fail("fewer than 32 signals from the map");
        // Reads shown, as the trend counts them.
        m->BtnAuto->click();
        // Auto must have put two reads into the trend's history before the turns start.
        if (!WaitUntil([&] { return m->Trend->History().Size() >= 2; }, 5000))
            Fail("Auto shows nothing");
        // 60 minutes, so every line holds all it can (an hour, at the end).
        m->Trend->SetWindowMinutes(60);

        std::printf("\nI/O monitor \"Auto\" on the demo network, %d s per turn, window %dx%d\n",
                    seconds, m->width(), m->height());
        auto setTrend = [&](bool on) {
            for (int r = 0; r < 32; ++r)
                m->SetOnTrend(r, on);
        };
        constexpr int Turns = 3;
        std::vector<double> without, with;
        for (int turn = 0; turn < 2 * Turns; ++turn) {
            // Even turns run without the trend and odd turns with it: 0 off, 1 on, through 5 on.
            const bool on = turn % 2 == 1;
            setTrend(on);
            if (on) {
                // The worst case: a full hour already on every line.
                m->Trend->Clear();
                const qint64 now = QDateTime::currentMSecsSinceEpoch();
                std::array<uint8_t, SignalAreaBytes> in{}, out{};
                // Goes from HourOfReads - 1 down to 0, so the oldest read comes first and the last
                // one is stamped now. Every input byte holds the read index cut to a byte.
                for (int i = SignalHistory::HourOfReads - 1; i >= 0; --i) {
                    in.fill(uint8_t(i));
                    m->Trend->AddRead(now - qint64(i) * SignalHistory::FastestRefreshMs,
                                      AreaBytes(in), AreaBytes(out));
                }
            }
            int counted = 0;
            // Only a change spanning row 0 to the last row counts as a refresh, so partial updates
            // of the input table do not inflate the count.
            const QMetaObject::Connection c =
                QObject::connect(&m->InputTable(), &QAbstractItemModel::dataChanged, m,
                                 [&](const QModelIndex &tl, const QModelIndex &br) {
                                     if (tl.row() == 0 && br.row() == ByteTableRows - 1) ++counted;
                                 });
            const double cpuBefore = ProcessCpuMs();
            QElapsedTimer wall;
            wall.start();
            // Stays in the event loop for the whole turn so Auto keeps refreshing. The predicate
            // never becomes true.
            WaitUntil([] { return false; }, seconds * 1000);
            const double cpu = ProcessCpuMs() - cpuBefore;
            QObject::disconnect(c);
            // A turn with no refresh gives 0 rather than a division by zero.
            const double per = counted ? cpu / counted : 0.0;
            std::printf("turn %d, %s: %d refreshes in %.0f ms, %.1f ms CPU, %.2f ms per refresh\n",
                        turn / 2 + 1, on ? "32 signals on the trend" : "no signal on the trend",
                        counted, double(wall.elapsed()), cpu, per);
            (on ? with : without).push_back(per);
        }
        m->BtnStop->click();
        std::sort(without.begin(), without.end());
        std::sort(with.begin(), with.end());
        // With three sorted turns, index 1 is the median.
        const double a = without[Turns / 2], b = with[Turns / 2];
        std::printf("\nmedians, CPU per refresh:\n");
        std::printf("  without the trend        %.2f ms\n", a);
        std::printf("  32 signals on the trend  %.2f ms\n", b);
        // The ratio is with over without, or 0 when the without figure is 0.
        std::printf("  ratio %.2f (target at most 1.2)\n", a > 0 ? b / a : 0.0);
        if (!prompt.Messages().isEmpty()) {
            std::printf("  messages: %s\n", qPrintable(prompt.Messages().join("; ")));
            result = 1;
        }
        // The monitor is closed and the link dropped while the window still exists.
        m->close();
        window.Menu_DisConnect_Click();
    }
    SetUserPrompt(nullptr);
    // Asks the simulator to end, and kills it if it is still running after 5 s.
    sim.terminate();
    if (!sim.waitForFinished(5000)) sim.kill();
    return result;
}
