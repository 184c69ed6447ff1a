// Builds the full 63-row diagram, scrolls through every step, removes rows and
// clears it, and prints how long each part takes (painting included).
//
//   bench_diagram [rounds]              figures in ms
//   bench_diagram --screenshot out.png  grabs a diagram with lines in all colours

#include "link/LinkState.h"
#include "model/ProjectConfig.h"
#include "modules/ParaDef.h"
#include "platform/EventLoop.h"
#include "ui/main/DiagramHost.h"
#include "ui/main/NetworkDiagram.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Each callback does nothing and no scroll bar is returned, so the diagram runs with no menus,
// dialogs or scroll bar attached, and the timings are the diagram's own work.
class QuietHost : public DiagramHost {
public:
    void EnableMasterCommands() override {}
    void DisableMasterCommands() override {}
    void EnableDeviceCommands() override {}
    void DisableDeviceCommands() override {}
    void EnableInsertCommand() override {}
    void EnableMasterCommandsOffline() override {}
    void DisableMasterCommandsOffline() override {}
    void EnableDeviceCommandsOffline() override {}
    void DisableDeviceCommandsOffline() override {}
    void ShowMasterContextMenu() override {}
    void ShowDeviceContextMenu() override {}
    void ShowFrameContextMenu() override {}
    void OpenBusParameters() override {}
    void OpenDeviceConfiguration() override {}
    void ShowScrollBar(int) override {}
    void HideScrollBar() override {}
    void SetScrollValue(int) override {}
    const QScrollBar *DiagramScrollBar() const override { return nullptr; }
};

// Objects queued with deleteLater are deleted first, then pending events are handled, so the
// repaints a step posted happen before its timer is read.
void Flush() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

double Ms(QElapsedTimer &t) {
    return t.nsecsElapsed() / 1e6;
}

// One entry per round for each timed part; step holds that round's scroll time divided by its step
// count.
struct Figures {
    std::vector<double> build, scroll, step, remove, clear;
};

// v is taken by value, so sorting leaves the caller's figures alone; for an even count the upper
// middle is taken, e.g. 10 rounds report v[5].
void Report(const char *what, std::vector<double> v) {
    std::sort(v.begin(), v.end());
    std::printf("%-34s median %8.3f ms   min %8.3f   max %8.3f\n", what, v[v.size() / 2], v.front(),
                v.back());
}

int Screenshot(const QString &file) {
    QuietHost host;
    NetworkDiagram diagram(&host);
    diagram.resize(700, 24 + 7 * 73 + 24);
    diagram.show();
    // Diagram, Link and Gateway are global, so they are reset before this call sets online state
    // and connection results.
    ResetAll();
    Diagram.OnlineMode = true;
    Link.NetworkRunning = true;
    // Devices 11 and 12 report healthy connections; 13 and 15 are started
    // with a fault; 14 and 16 are not started.
    for (int mac : {11, 12, 13, 15}) {
        Gateway.ConnStatus[mac][1].Started = 1;
        Gateway.ConnStatus[mac][0].ResultCode = 4;
        Gateway.ConnStatus[mac][1].ResultCode = mac <= 12 ? 0x21 : 0x05;
    }
    diagram.SetMasterLineColour(LineColour::Green);
    diagram.SetTrunkColour(0, LineColour::Green);
    diagram.ShowMasterNode(0, 2);
    for (int mac = 11; mac <= 16; ++mac)
        diagram.AddDeviceNode(uint8_t(mac));
    Diagram.SelectedNode = 6;
    Flush();
    const bool ok = diagram.grab().save(file);
    std::printf("%s %s\n", ok ? "wrote" : "could not write", qPrintable(file));
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
    // The offscreen platform is chosen only when the caller set none, so the benchmark runs
    // without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    PreferQtEventLoop();
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 3 && args[1] == "--screenshot") return Screenshot(args[2]);
    // A first argument that is not a number gives toInt 0, which max lifts to 1 round.
    const int rounds = args.size() >= 2 ? std::max(1, args[1].toInt()) : 10;

    QuietHost host;
    NetworkDiagram diagram(&host);
    diagram.resize(700, 24 + 5 * 73 + 100);
    diagram.show();
    Flush();

    Figures f;
    for (int r = 0; r < rounds; ++r) {
        // Each round starts from reset global state, offline, at scroll 0, so every build adds its
        // 63 rows to an emptied diagram.
        ResetAll();
        Diagram.LastScrollValue = 0;
        Diagram.OfflineMode = true;

        QElapsedTimer t;
        t.start();
        diagram.SetMasterLineColour(LineColour::Blue);
        diagram.SetTrunkColour(0, LineColour::Blue);
        diagram.ShowMasterNode(0, 2);
        for (int mac = 1; mac <= 63; ++mac)
            diagram.AddDeviceNode(uint8_t(mac));
        Flush();
        f.build.push_back(Ms(t));

        // Every step down and back up, each one painted.
        t.restart();
        // steps counts both loops, so the step figure is the mean time of one scroll and its
        // paint.
        int steps = 0;
        for (int v = 100; v <= 6300; v += 100, ++steps) {
            diagram.ScrollTo(v);
            Flush();
        }
        for (int v = 6200; v >= 0; v -= 100, ++steps) {
            diagram.ScrollTo(v);
            Flush();
        }
        const double scroll = Ms(t);
        f.scroll.push_back(scroll);
        f.step.push_back(scroll / steps);

        t.restart();
        // Nodes 1, 6, …, 46 are selected and removed in turn; a single Flush after the loop
        // handles their repaints within the timed span.
        for (int i = 0; i < 10; ++i) {
            Diagram.SelectedNode = uint8_t(1 + i * 5);
            diagram.RemoveSelectedNode();
        }
        Flush();
        f.remove.push_back(Ms(t));

        t.restart();
        // Scrolling back to the top is timed together with the clear, which empties the 53 rows
        // left.
        diagram.ScrollTo(0);
        diagram.ClearDiagram();
        Flush();
        f.clear.push_back(Ms(t));
    }

    std::printf("network diagram, 63 rows, %d rounds\n", rounds);
    Report("build 63 rows", f.build);
    Report("scroll 125 steps (down and up)", f.scroll);
    Report("one scroll step", f.step);
    Report("remove 10 rows", f.remove);
    Report("clear 53 rows", f.clear);
    return 0;
}
