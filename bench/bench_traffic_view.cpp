// CPU of one refresh of the traffic view following a flood of the poller's
// exchanges, with no poller and no simulator, so the figure is the view's
// alone: the log full (10,000 records), 214 records added between refreshes
// (what 63 devices' polling adds in a second), the refresh run and the table
// painted. Against a floor: the view's own model under a bare QTableView of
// the same size that takes in the same records (rows gone at the top, as
// many added at the bottom), scrolls to the bottom and repaints, drawing no
// cell but filling its viewport: what following costs a table before it
// draws.
//
//   bench_traffic_view [refreshes] [pause ms]
//   defaults: 60 refreshes each, 300 ms between them (the caches go cold, as
//   between the view's refreshes while polling)

#include "FloorTable.h"
#include "ProcessBench.h"
#include "link/Frames.h"
#include "link/Traffic.h"
#include "platform/Clock.h"
#include "platform/EventLoop.h"
#include "ui/main/frmTraffic.h"

#include <QApplication>
#include <QHeaderView>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int RecordsPerRefresh = 214;

// The poller's exchanges: a status read and its reply per device in turn.
void AddPollerRecords(int count) {
    static int mac = 1;
    for (int i = 0; i < count; i += 2) {
        TrafficRecord q = MakeTrafficRecord(GatewayPort, TrafficKind::Request, TrafficOutcome::None,
                                            Frames::ReadDeviceStatus(1, uint8_t(mac)));
        q.Origin = RequestOrigin::Poller;
        TheTraffic().Add(q);
        TrafficRecord r = MakeTrafficRecord(GatewayPort, TrafficKind::Reply,
                                            TrafficOutcome::Accepted, QByteArray(119, char(mac)));
        r.Origin = RequestOrigin::Poller;
        TheTraffic().Add(r);
        mac = mac % 63 + 1;
    }
}

struct Figure {
    std::vector<double> cpu;
    double Median() const {
        std::vector<double> v = cpu;
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    }
};

// One refresh: after a pause, what comes before it (not measured), then the
// change and whatever the view does up to its repaint.
template <typename Prepare, typename Change>
double Refresh(QWidget *viewport, int pauseMs, Prepare prepare, Change change) {
    WaitUntil([] { return false; }, pauseMs);
    prepare();
    int paints = 0;
    PaintCounter counter(paints);
    viewport->installEventFilter(&counter);
    const double before = ProcessCpuMs();
    change();
    if (!WaitUntil([&] { return paints > 0; }, 5000))
        BenchFail("bench_traffic_view", viewport->parentWidget()->objectName() + " not repainted");
    const double cpu = ProcessCpuMs() - before;
    viewport->removeEventFilter(&counter);
    return cpu;
}

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    PreferQtEventLoop();
    QApplication app(argc, argv);
    const int refreshes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    const int pauseMs = argc > 2 ? std::max(0, std::atoi(argv[2])) : 300;

    AddPollerRecords(TrafficLog::Capacity);
    frmTraffic view;
    view.show();
    auto *table = view.findChild<QTableView *>();
    auto *refresh = view.findChild<QTimer *>();
    if (!table || !refresh) BenchFail("bench_traffic_view", "no table or no refresh timer");

    TrafficModel model(TheTraffic());
    FloorTable bare(&model, table->verticalHeader()->defaultSectionSize(), table->size());
    bare.setObjectName("FloorTable");
    bare.show();
    WaitUntil([] { return false; }, 1000);

    // The records are added outside the measure: recording is the poller's
    // cost, not the view's. Both models take in the same records; turns
    // alternate so a drift of the machine weighs on both alike.
    Figure utility, floor;
    for (int i = 0; i < refreshes; ++i) {
        utility.cpu.push_back(Refresh(
            table->viewport(), pauseMs, [] { AddPollerRecords(RecordsPerRefresh); },
            [&] { refresh->start(0); }));
        floor.cpu.push_back(Refresh(
            bare.viewport(), pauseMs, [] {}, [&] { bare.Follow(model.Sync()); }));
    }
    std::printf("traffic view following a flood: %d refreshes each, %d records added before "
                "each, %d ms apart; medians\n",
                refreshes, RecordsPerRefresh, pauseMs);
    std::printf("  floor, the view's model under a table drawing no cell: %.3f ms CPU per "
                "refresh\n",
                floor.Median());
    std::printf("  traffic view:                                           %.3f ms CPU per "
                "refresh (%.2f of the floor)\n",
                utility.Median(), utility.Median() / floor.Median());
    return 0;
}
