// Loads a full configuration file (63 devices placed, 100 + 100 memory map
// entries) through the main window's Load Setting into the offline diagram,
// paints the window, and saves it again through Save Setting As; prints how
// long each takes.
//
//   bench_offline_load [rounds]                          figures in ms
//   bench_offline_load --screenshot settings.ini out.png loads a file and grabs
//                                                        the main window

#include "FullConfig.h"
#include "model/ProjectConfig.h"
#include "model/Settings.h"
#include "modules/ParaDef.h"
#include "platform/EventLoop.h"
#include "platform/ScriptedPrompt.h"
#include "ui/main/NetworkDiagram.h"
#include "ui/main/frmNETGW_DNM.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QScrollBar>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

void Flush() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

void Report(const char *what, std::vector<double> v) {
    std::sort(v.begin(), v.end());
    std::printf("%-40s median %8.3f ms   min %8.3f   max %8.3f\n", what, v[v.size() / 2], v.front(),
                v.back());
}

int Screenshot(const QString &settings, const QString &out) {
    ScriptedPrompt prompt;
    SetUserPrompt(&prompt);
    frmNETGW_DNM w;
    w.show();
    Flush();
    prompt.AnswerFile(settings);
    w.Menu_Load_Click();
    if (!Diagram.OfflineMode) {
        std::fprintf(stderr, "%s was refused\n", qPrintable(settings));
        return 1;
    }
    // The load leaves the last five rows at the top; scrolled back up the
    // picture shows the gateway too.
    w.VScroll1()->setValue(0);
    Flush();
    const bool ok = w.grab().save(out);
    SetUserPrompt(nullptr);
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    PreferQtEventLoop();
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 4 && args[1] == "--screenshot") return Screenshot(args[2], args[3]);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;

    ScriptedPrompt prompt;
    SetUserPrompt(&prompt);
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("full.ini"));
    const QString copy = dir.filePath(QStringLiteral("copy.ini"));
    FillFullConfig(MaxDeviceNodes, 63);
    if (!SaveSettings(source)) return 1;

    frmNETGW_DNM w;
    w.show();
    Flush();

    std::vector<double> load, paint, save;
    for (int r = 0; r < rounds; ++r) {
        prompt.AnswerFile(source);
        QElapsedTimer t;
        t.start();
        w.Menu_Load_Click();
        load.push_back(t.nsecsElapsed() / 1e6);
        if (Diagram.NodeCount != MaxDeviceNodes || !prompt.Messages().isEmpty()) return 1;

        t.restart();
        w.repaint();
        paint.push_back(t.nsecsElapsed() / 1e6);

        prompt.AnswerFile(copy);
        t.restart();
        w.Menu_SaveAs_Click();
        save.push_back(t.nsecsElapsed() / 1e6);
        // Rows of the previous load go with deleteLater.
        Flush();
    }
    std::printf("63 devices, 100 + 100 memory entries, %d rounds, file of %lld bytes\n", rounds,
                static_cast<long long>(QFileInfo(source).size()));
    Report("load (disconnect, read, 63 rows built)", load);
    Report("first paint of the loaded window", paint);
    Report("save as (over the previous copy)", save);
    SetUserPrompt(nullptr);
    return 0;
}
