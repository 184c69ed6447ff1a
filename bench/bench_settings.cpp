// Saves and loads a full configuration (64 devices, 100 + 100 memory map
// entries) and prints how long each takes. Saving includes replacing the
// file on disk, so its figure depends on the disk.
//
//   bench_settings [rounds]

#include "FullConfig.h"
#include "model/ProjectConfig.h"
#include "model/Settings.h"
#include "modules/ParaDef.h"
#include "platform/EventLoop.h"
#include "platform/ScriptedPrompt.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

void Report(const char *what, std::vector<double> v) {
    std::sort(v.begin(), v.end());
    std::printf("%-34s median %8.3f ms   min %8.3f   max %8.3f\n", what, v[v.size() / 2], v.front(),
                v.back());
}

} // namespace

int main(int argc, char **argv) {
    PreferQtEventLoop();
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    ScriptedPrompt prompt;
    SetUserPrompt(&prompt);
    QTemporaryDir dir;
    const QString path = dir.filePath(QLatin1String(SettingsFileName));

    std::vector<double> save, load;
    for (int r = 0; r < rounds; ++r) {
        FillFullConfig(MaxDevices, 0);
        QElapsedTimer t;
        t.start();
        if (!SaveSettings(path)) return 1;
        save.push_back(t.nsecsElapsed() / 1e6);

        t.restart();
        ResetAll();
        if (!LoadSettingsFile(path)) return 1;
        load.push_back(t.nsecsElapsed() / 1e6);
    }
    std::printf("full configuration, %d rounds, file of %lld bytes\n", rounds,
                static_cast<long long>(QFileInfo(path).size()));
    Report("save (over the previous file)", save);
    Report("load (ResetAll + read)", load);
    return 0;
}
