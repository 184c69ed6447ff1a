// The memory-map window at its largest: 63 devices with data on all four
// connections in both directions (252 rows per table) and 100 + 100 map
// entries. Prints the time to open the window up to its first paint, a full
// grid repaint, what a change repaints, and Auto Map of 100 rows.
//
//   bench_memory_map [rounds]     figures in ms (default 20 rounds)

#include "link/LinkState.h"
#include "model/MemoryMap.h"
#include "model/ProjectConfig.h"
#include "modules/ParaDef.h"
#include "platform/EventLoop.h"
#include "platform/ScriptedPrompt.h"
#include "ui/memory/MemoryGrid.h"
#include "ui/memory/frmInternalMem.h"

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Puts the project into its largest form: after ResetAll, every device slot from 1 to
// MaxDeviceNodes gets the same allocation byte and the same values on each of its connections, and
// both command tables are filled to MaxMemCmds.
void LargestMap() {
    ResetAll();
    Project.NetId = 1;
    for (int mac = 1; mac <= MaxDeviceNodes; ++mac) {
        DeviceEntry &d = Project.Devices[mac];
        d.MacId = static_cast<uint8_t>(mac);
        d.AllocateChoiceByte = 0x37;
        d.Description = QStringLiteral("Unit %1").arg(mac);
        for (IoConnection &c : d.Connections)
            c = {2, 0, 2, 0, 200, 2, 1, 1};
    }
    // The first 100 rows of each table mapped, two bytes each.
    Project.InputMemCmdCount = Project.OutputMemCmdCount = MaxMemCmds;
    // Four entries per device, one per connection, at offset i * 2. For example, i = 5 gives
    // device 2, connection 2, offset 10, so no two entries share a byte.
    for (int i = 0; i < MaxMemCmds; ++i) {
        const uint8_t mac = static_cast<uint8_t>(1 + i / 4);
        const uint8_t conn = static_cast<uint8_t>(i % 4 + 1);
        Project.InputMemCmds[i] = {i * 2, 2, mac, conn, 0};
        Project.OutputMemCmds[i] = {i * 2, 2, mac, conn, 1};
    }
    Diagram.OnlineMode = true;
}

// Event filter that only records that a paint event reached the watched widget; it calls the base
// filter, so the event is still delivered.
class PaintWatch : public QObject {
public:
    bool painted = false;

protected:
    bool eventFilter(QObject *o, QEvent *e) override {
        if (e->type() == QEvent::Paint) painted = true;
        return QObject::eventFilter(o, e);
    }
};

struct Stats {
    std::vector<double> ms;
    // Sorts in place, so it is not const. With an even count it takes the upper of the two middle
    // values: for four values, index 2. With no values it gives 0.
    double Median() {
        std::sort(ms.begin(), ms.end());
        return ms.empty() ? 0 : ms[ms.size() / 2];
    }
    double Max() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
};

// Elapsed nanoseconds as fractional milliseconds, so the sub-millisecond timings below keep their
// precision.
double Ms(const QElapsedTimer &t) {
    return t.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char **argv) {
    // Runs offscreen unless the caller already chose a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    PreferQtEventLoop();
    QApplication app(argc, argv);
    // A non-numeric argument makes atoi return 0, which is raised to 1 round.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    ScriptedPrompt prompt;
    // The prompt is removed again before return, while the local ScriptedPrompt still exists.
    SetUserPrompt(&prompt);
    LargestMap();

    Stats open, repaint, change, autoMap;
    int rows = 0, shown = 0, changeCopies = 0;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer t;
        t.start();
        // Each round builds and destroys a fresh window, so every open is timed from construction
        // to the first paint of the input grid.
        auto *w = new frmInternalMem(nullptr);
        PaintWatch watch;
        w->Pic1[AreaInput]->installEventFilter(&watch);
        w->show();
        while (!watch.painted)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        open.ms.push_back(Ms(t));
        rows = w->Area(AreaInput).RowCount();
        shown = w->Area(AreaInput).MappedRowCount();

        MemoryGrid *grid = w->Pic1[AreaInput];
        // repaint() paints synchronously, and the copy count is reset before each call, so each
        // sample covers exactly one full grid repaint.
        for (int i = 0; i < 10; ++i) {
            grid->ResetCellCopies();
            t.restart();
            grid->repaint();
            repaint.ms.push_back(Ms(t));
        }

        // A change: row 101 (two bytes) placed on free bytes repaints two
        // cells, not 512.
        QCoreApplication::processEvents();
        grid->ResetCellCopies();
        MemoryMapArea &a = w->Area(AreaInput);
        a.SelectedRow = 101;
        t.restart();
        // The time includes the event processing that follows, so the repaint this change queues
        // is counted too.
        a.UpdateGridAndMemoryVal(300);
        QCoreApplication::processEvents();
        change.ms.push_back(Ms(t));
        changeCopies = grid->CellCopies();
        w->close();
        delete w;
        QCoreApplication::processEvents();
    }

    // Auto Map of 100 rows into an empty area (the model alone).
    for (int round = 0; round < rounds; ++round) {
        // The model alone, without a window: BuildRows fills the rows from the project, and the
        // resize keeps the first 100.
        MemoryMapArea area(AreaInput);
        RowColourSource colours(7);
        area.BuildRows(Project, colours);
        area.Rows.resize(100);
        QElapsedTimer t;
        t.start();
        const auto r = area.AutoMap();
        autoMap.ms.push_back(Ms(t));
        // A run that places fewer than all 100 rows ends the benchmark with an error instead of
        // printing a timing.
        if (r.Placed != 100) {
            std::fprintf(stderr, "Auto Map placed %d rows\n", r.Placed);
            return 1;
        }
    }

    std::printf("memory map, 63 devices x 4 connections x 2 directions, 100 + 100 entries, "
                "%d rounds\n",
                rounds);
    std::printf("  open to first paint: median %.1f ms, max %.1f ms (target under 150 ms); "
                "%d rows per table, %d shown mapped\n",
                open.Median(), open.Max(), rows, shown);
    std::printf("  full grid repaint (512 cell copies): median %.3f ms, max %.3f ms (target "
                "under 2 ms)\n",
                repaint.Median(), repaint.Max());
    std::printf("  one row placed (2 bytes): %.3f ms, %d cell copies repainted\n", change.Median(),
                changeCopies);
    std::printf("  Auto Map of 100 rows: median %.3f ms, max %.3f ms (target under 20 ms)\n",
                autoMap.Median(), autoMap.Max());
    SetUserPrompt(nullptr);
    return 0;
}
