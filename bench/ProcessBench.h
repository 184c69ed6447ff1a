#pragma once
// What the benchmarks that drive the real window against gx4120-sim in a
// process of its own share: failing loudly, the process's CPU time, and
// starting the simulator.

#include "platform/Clock.h"
#include "ui/main/frmConnect.h"
#include "ui/main/frmNETGW_DNM.h"

#include <QLineEdit>

#include <QProcess>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sys/resource.h>

[[noreturn]] inline void BenchFail(const char *bench, const QString &what) {
    std::fprintf(stderr, "%s: %s\n", bench, qPrintable(what));
    std::exit(1);
}

// CPU time of this process, user and system, in ms.
inline double ProcessCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// The part of it spent in the kernel, in ms.
inline double ProcessSystemMs() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_stime.tv_sec * 1e3 + u.ru_stime.tv_usec / 1e3;
}

// Starts the simulator on address with the scenario; true once it listens.
inline bool StartSimulator(QProcess &sim, const QString &program, const QString &address,
                           const QString &scenario) {
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sim.start(program, {"--address", address, "--scenario", scenario});
    return WaitUntil([&] { return sim.canReadLine() || sim.state() == QProcess::NotRunning; },
                     5000) &&
           sim.readLine().contains("listening");
}

// Online > Connect and the dialog's Connect, as a user does; false when no
// dialog came up. Whether the window went online is the caller's to judge.
inline bool ConnectThroughDialog(frmNETGW_DNM &window, const QString &address) {
    window.Menu_Connect_Click();
    auto *dlg = qobject_cast<frmConnect *>(window.ChildWindow("frmConnect"));
    if (!dlg) return false;
    dlg->Text1->setText(address);
    dlg->Command1_Click();
    return true;
}
