// A plant of gateways at once, gx4120-cli against one gx4120-sim process
// serving many addresses:
//
//  1. verify of 200 gateways holding the demo network with --jobs 32,
//     against verify of one: the ratio of the wall times, and the CLI's CPU
//     time per gateway. A simulated gateway answers at once, so nothing
//     waits that could overlap: the 200 are bound by CPU, the utility's and
//     the simulator's, and that is the floor printed.
//  2. restore of the full configuration (63 devices, 100 + 100 map entries)
//     to 32 empty gateways with --jobs 32, against restoring one; goal at
//     most 1.2.
//  3. memory per open session: 200 sessions, each with its gateway read and
//     its link open, in this process (resident set before and after).
//
//   bench_fleet [gx4120-cli] [gx4120-sim]
//   addresses 127.0.1.1..200 (demo) and 127.0.1.201..233 (empty)

#include "FullConfig.h"
#include "commission/Snapshot.h"
#include "link/Session.h"
#include "model/Settings.h"
#include "platform/Clock.h"
#include "platform/SideBySide.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#ifndef GX_SIM_PROGRAM
#define GX_SIM_PROGRAM "gx4120-sim"
#endif
#ifndef GX_CLI_PROGRAM
#define GX_CLI_PROGRAM "gx4120-cli"
#endif
#ifndef GX_DEMO_SCENARIO
#define GX_DEMO_SCENARIO "demo.ini"
#endif

namespace {

std::vector<QProcess *> simulators; // stopped on failure too

[[noreturn]] void Fail(const QString &what) {
    std::fprintf(stderr, "bench_fleet: %s\n", qPrintable(what));
    for (QProcess *p : simulators)
        p->kill();
    std::exit(1);
}

QProcess *StartPlant(const QString &sim, const QString &range, const QString &scenario) {
    auto *p = new QProcess;
    simulators.push_back(p);
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList args{"--addresses", range, "--reset-delay", "500"};
    if (!scenario.isEmpty()) args << "--scenario" << scenario;
    p->start(sim, args);
    if (!WaitUntil([&] { return p->canReadLine() || p->state() == QProcess::NotRunning; }, 10000) ||
        !p->readLine().contains("listening"))
        Fail(QStringLiteral("gx4120-sim did not start on %1").arg(range));
    return p;
}

void StopPlant(QProcess *p) {
    p->terminate();
    p->waitForFinished(5000);
}

double ChildrenCpuMs() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
           (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

struct Run {
    double WallMs = 0;
    double CpuMs = 0;
    int Exit = -1;
};

// gx4120-cli as a child; its CPU counts once it has been waited for.
Run RunCli(const QString &cli, const QStringList &args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    const double cpu = ChildrenCpuMs();
    QElapsedTimer wall;
    wall.start();
    p.start(cli, args);
    if (!p.waitForStarted()) Fail(QStringLiteral("%1 did not start").arg(cli));
    WaitUntil([&] { return p.state() == QProcess::NotRunning; }, 30 * 60 * 1000);
    Run r;
    r.WallMs = double(wall.elapsed());
    r.CpuMs = ChildrenCpuMs() - cpu;
    r.Exit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return r;
}

QString Inventory(const QTemporaryDir &dir, const QString &name, int first, int count,
                  const QString &file) {
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) Fail(QStringLiteral("cannot write %1").arg(path));
    f.write("name,address,file\n");
    for (int i = 0; i < count; ++i)
        f.write(QStringLiteral("gw%1,127.0.1.%2,%3\n")
                    .arg(first + i, 3, 10, QLatin1Char('0'))
                    .arg(first + i)
                    .arg(file)
                    .toUtf8());
    return path;
}

// CPU time of another process (the simulator), in ms.
double CpuMsOf(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return 0;
    const QByteArray text = stat.readAll();
    // The fields after the command's closing parenthesis; utime and stime
    // are the 14th and 15th of the whole line.
    const QList<QByteArray> f = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return (f.value(11).toDouble() + f.value(12).toDouble()) * 1000.0 /
           double(sysconf(_SC_CLK_TCK));
}

long ResidentKb() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toLong() * (sysconf(_SC_PAGESIZE) / 1024);
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QString cli = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(GX_CLI_PROGRAM);
    const QString sim = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral(GX_SIM_PROGRAM);
    QTemporaryDir dir;
    if (!dir.isValid()) Fail(QStringLiteral("no temporary folder"));
    qputenv("XDG_DATA_HOME", dir.filePath("data").toLocal8Bit());

    // 1. verify
    QProcess *demo =
        StartPlant(sim, QStringLiteral("127.0.1.1-127.0.1.200"), QStringLiteral(GX_DEMO_SCENARIO));
    const QString demoFile = dir.filePath("demo.ini");
    if (RunCli(cli, {"backup", "--gateway", "127.0.1.1", "-o", demoFile}).Exit != 0)
        Fail(QStringLiteral("cannot read the demo gateway"));
    const QString one = Inventory(dir, "one.csv", 1, 1, demoFile);
    const QString plant = Inventory(dir, "plant.csv", 1, 200, demoFile);
    RunCli(cli, {"verify", "--inventory", one}); // warm the caches
    const Run v1 = RunCli(cli, {"verify", "--inventory", one});
    const double simBefore = CpuMsOf(demo->processId());
    const Run v200 = RunCli(cli, {"verify", "--inventory", plant, "--jobs", "32"});
    const double simCpu = CpuMsOf(demo->processId()) - simBefore;
    if (v1.Exit != 0 || v200.Exit != 0)
        Fail(QStringLiteral("verify ended with %1 and %2").arg(v1.Exit).arg(v200.Exit));
    std::printf("verify, 1 gateway:                 %8.0f ms wall, %6.0f ms CPU\n", v1.WallMs,
                v1.CpuMs);
    std::printf("verify, 200 gateways, --jobs 32:   %8.0f ms wall, %6.0f ms CPU, "
                "%.1f ms CPU "
                "per gateway\n",
                v200.WallMs, v200.CpuMs, v200.CpuMs / 200);
    std::printf("  ratio of the wall times 200 : 1  %8.2f  (200 one after the other: about "
                "200)\n",
                v200.WallMs / v1.WallMs);
    // On loopback a gateway answers at once: nothing waits, so the floor is
    // the CPU the utility and the simulator need, spread over the cores.
    const long cores = std::max(1L, sysconf(_SC_NPROCESSORS_ONLN));
    const double floorMs = (v200.CpuMs + simCpu) / double(cores);
    std::printf("  the simulator's CPU meanwhile %.0f ms; the CPU floor on %ld cores %.0f ms: "
                "wall %.2f x that floor\n",
                simCpu, cores, floorMs, v200.WallMs / floorMs);

    // 3. memory per open session, against the same plant
    {
        const long before = ResidentKb();
        std::vector<std::unique_ptr<GatewaySession>> sessions;
        for (int i = 0; i < 200; ++i)
            sessions.push_back(std::make_unique<GatewaySession>());
        std::vector<bool> read(200);
        RunSideBySide(200, 32, [&](int i) -> Task<void> {
            return [](GatewaySession &s, QString address, std::vector<bool> &read,
                      int i) -> Task<void> {
                const SnapshotResult r = co_await ConnectAndSnapshotAsync(s, address);
                read[size_t(i)] = r.Ok();
            }(*sessions[size_t(i)], QStringLiteral("127.0.1.%1").arg(i + 1), read, i);
        });
        int open = 0;
        for (auto &s : sessions)
            open += s->Link().IsConnected();
        const long after = ResidentKb();
        std::printf("memory: %d sessions open, %ld kB resident more, %.1f kB per session\n", open,
                    after - before, double(after - before) / std::max(open, 1));
    }
    StopPlant(demo);

    // 2. restore of the full configuration
    const QString full = dir.filePath("full.ini");
    if (!WriteSettingsFile(*GatewayFullConfig(0), full))
        Fail(QStringLiteral("cannot write %1").arg(full));
    QProcess *empty = StartPlant(sim, QStringLiteral("127.0.1.201-127.0.1.233"), QString());
    const Run r1 =
        RunCli(cli, {"restore", "--inventory", Inventory(dir, "r1.csv", 201, 1, full), "--yes"});
    const Run r32 = RunCli(cli, {"restore", "--inventory", Inventory(dir, "r32.csv", 202, 32, full),
                                 "--yes", "--jobs", "32"});
    StopPlant(empty);
    if (r1.Exit != 0 || r32.Exit != 0)
        Fail(QStringLiteral("restore ended with %1 and %2").arg(r1.Exit).arg(r32.Exit));
    std::printf("restore, full configuration, 1 gateway:             %8.0f ms "
                "wall, %6.0f ms "
                "CPU\n",
                r1.WallMs, r1.CpuMs);
    std::printf("restore, full configuration, 32 gateways, --jobs 32: %8.0f ms "
                "wall, %6.0f ms "
                "CPU\n",
                r32.WallMs, r32.CpuMs);
    std::printf("  ratio 32 : 1  %.3f  (goal at most 1.2; floor 1)\n", r32.WallMs / r1.WallMs);
    return 0;
}
