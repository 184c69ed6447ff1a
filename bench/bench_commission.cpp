// Commissioning from a file, against gx4120-sim in a process of its own:
//
//  1. diff of two full settings files (63 devices, 100 + 100 map entries):
//     both files read and compared; goal under 10 ms.
//  2. restore of that full configuration to an empty gateway (snapshot,
//     backup, every request of the plan, read-back), as a ratio to its floor:
//     the pauses the sequences require plus one bare round trip per request
//     (measured on a bare socket to the same simulator); goal at most 1.1.
//  3. restore of the file the gateway then holds (nothing to write), as a
//     ratio to a plain upload of that gateway; goal at most 1.05.
//
//   bench_commission [restore rounds] [gx4120-sim]
//   defaults: 2 rounds (about 45 s each), the simulator built next to this
//   program; address 127.0.0.197

#include "FullConfig.h"
#include "commission/Compare.h"
#include "commission/Plan.h"
#include "commission/Snapshot.h"
#include "commission/Write.h"
#include "link/Frames.h"
#include "link/GatewayLink.h"
#include "model/Settings.h"
#include "platform/Clock.h"
#include "platform/EventLoop.h"
#include "platform/ScriptedPrompt.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#ifndef GX_SIM_PROGRAM
#define GX_SIM_PROGRAM "gx4120-sim"
#endif

namespace {

const QString Address = QStringLiteral("127.0.0.197");
QProcess *simulator = nullptr; // stopped on failure too

[[noreturn]] void Fail(const QString &what) {
    std::fprintf(stderr, "bench_commission: %s\n", qPrintable(what));
    if (simulator) {
        simulator->kill();
        simulator->waitForFinished(2000);
    }
    std::exit(1);
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::unique_ptr<ProjectConfig> FullConfig(int variant) {
    auto c = GatewayFullConfig(variant);
    c->GatewayAddress = Address;
    return c;
}

// A bare client's round trip: the request's bytes out, the reply's in.
double BareRoundTripMs(int samples) {
    QTcpSocket s;
    s.connectToHost(Address, GatewayPort);
    if (!s.waitForConnected(5000)) Fail("the bare socket did not connect");
    s.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    const QByteArray frame = Frames::ReadModuleStatus(1);
    std::vector<double> times;
    for (int i = 0; i < samples; ++i) {
        QElapsedTimer t;
        t.start();
        s.write(frame);
        s.flush();
        qint64 got = 0;
        while (got < 15) {
            if (!s.waitForReadyRead(2000)) Fail("no reply on the bare socket");
            got += s.readAll().size();
        }
        times.push_back(t.nsecsElapsed() / 1e6);
    }
    return Median(times);
}

SnapshotResult Read() {
    SnapshotResult r = ConnectAndSnapshot(Address);
    if (!r.Ok()) Fail("snapshot: " + r.Message);
    return r;
}

// The requests of an upload of c: six single reads, the COM ports, one
// status read per device, the map chunks; and the three version texts.
int UploadRequests(const ProjectConfig &c) {
    int devices = 0;
    for (const DeviceEntry &d : c.Devices)
        devices += DevicePresent(d);
    auto chunks = [](int n) { return (n + MemCmdEntriesPerChunk - 1) / MemCmdEntriesPerChunk; };
    return 3 + 6 + c.TotalComPort + devices + chunks(c.InputMemCmdCount) +
           chunks(c.OutputMemCmdCount);
}

struct Restore {
    QString Message;
    double Ms = 0;
    int Requests = 0;
    int PauseMs = 0;
    WriteStatus Status = WriteStatus::NothingToWrite;
};

// The restore as the command line runs it: read, plan, back up, write, read back.
Restore TimedRestore(const ProjectConfig &file, const QString &backup) {
    QElapsedTimer t;
    t.start();
    const SnapshotResult s = Read();
    const WritePlan plan = BuildWritePlan(s.Data->Config, file);
    WriteOptions write;
    write.BackupPath = backup;
    const WriteReport r = ExecuteWrite(*s.Data, file, plan, PlanOptions{}, write);
    TheLink().Close();
    Restore out;
    out.Ms = t.nsecsElapsed() / 1e6;
    out.Status = r.Status;
    out.Message = r.Message;
    out.PauseMs = plan.PauseMs();
    out.Requests = UploadRequests(s.Data->Config) + plan.RequestCount() +
                   (plan.Empty() ? 0 : UploadRequests(file));
    return out;
}

} // namespace

int main(int argc, char **argv) {
    PreferQtEventLoop();
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2;
    const QString program = argc > 2 ? QString(argv[2]) : QStringLiteral(GX_SIM_PROGRAM);
    ScriptedPrompt prompt;
    SetUserPrompt(&prompt);
    QTemporaryDir dir;

    // ---- 1. diff of two full files
    const auto full = FullConfig(0);
    const auto other = FullConfig(1);
    const QString a = dir.filePath("a.ini"), b = dir.filePath("b.ini");
    if (!WriteSettingsFile(*full, a) || !WriteSettingsFile(*other, b)) Fail("cannot write files");
    std::vector<double> withFiles, compareOnly;
    int differences = 0;
    for (int i = 0; i < 51; ++i) {
        QElapsedTimer t;
        t.start();
        auto x = std::make_unique<ProjectConfig>(), y = std::make_unique<ProjectConfig>();
        if (!ReadSettingsFile(a, *x) || !ReadSettingsFile(b, *y)) Fail("cannot read files");
        QElapsedTimer c;
        c.start();
        differences = int(Compare(*x, *y).Differences().size());
        compareOnly.push_back(c.nsecsElapsed() / 1e6);
        withFiles.push_back(t.nsecsElapsed() / 1e6);
    }
    std::printf("diff of two full files (63 devices, 100 + 100 map entries), %d differences, "
                "51 runs:\n",
                differences);
    std::printf("  files read and compared  median %6.2f ms  (goal under 10 ms)\n",
                Median(withFiles));
    std::printf("  comparison alone         median %6.2f ms\n", Median(compareOnly));

    // ---- 2. restore of the full configuration to an empty gateway
    QProcess sim;
    simulator = &sim;
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sim.start(program, {"--address", Address});
    if (!WaitUntil([&] { return sim.canReadLine() || sim.state() == QProcess::NotRunning; },
                   5000) ||
        !sim.readLine().contains("listening"))
        Fail("the simulator did not start: " + program);
    const double rtt = BareRoundTripMs(201);
    std::printf("bare round trip to gx4120-sim: %.3f ms (median of 201)\n", rtt);

    const QString fullPath = dir.filePath("full.ini");
    if (!WriteSettingsFile(*full, fullPath)) Fail("cannot write the full file");
    auto empty = std::make_unique<ProjectConfig>();
    {
        const SnapshotResult s = Read();
        *empty = s.Data->Config;
        TheLink().Close();
    }
    std::vector<double> ratios;
    for (int r = 0; r < rounds; ++r) {
        if (r > 0) {
            const Restore back = TimedRestore(*empty, dir.filePath("back.ini"));
            if (back.Status != WriteStatus::Matches)
                Fail("the gateway could not be emptied: " + back.Message);
        }
        const Restore run = TimedRestore(*full, dir.filePath(QStringLiteral("b%1.ini").arg(r)));
        if (run.Status != WriteStatus::Matches) Fail("the restore did not match: " + run.Message);
        const double floor = run.PauseMs + run.Requests * rtt;
        ratios.push_back(run.Ms / floor);
        std::printf("  restore %d: %8.0f ms, floor %8.0f ms (%d ms of pauses, %d requests), "
                    "ratio %.4f\n",
                    r + 1, run.Ms, floor, run.PauseMs, run.Requests, run.Ms / floor);
    }
    std::printf("restore of the full configuration to an empty gateway: ratio to its floor "
                "%.4f (median of %d; goal at most 1.1)\n",
                Median(ratios), rounds);

    // ---- 3. restore of an identical file against a plain upload
    std::vector<double> upload, identical;
    for (int i = 0; i < 41; ++i) {
        QElapsedTimer t;
        t.start();
        Read();
        TheLink().Close();
        upload.push_back(t.nsecsElapsed() / 1e6);
        const Restore same = TimedRestore(*full, dir.filePath("same.ini"));
        if (same.Status != WriteStatus::NothingToWrite)
            Fail("the identical file wrote: " + same.Message);
        identical.push_back(same.Ms);
    }
    std::printf("restore of an identical file: median %.2f ms; plain upload median %.2f ms; "
                "ratio %.3f (goal at most 1.05)\n",
                Median(identical), Median(upload), Median(identical) / Median(upload));

    sim.terminate();
    if (!sim.waitForFinished(5000)) sim.kill();
    simulator = nullptr;
    if (!prompt.Messages().isEmpty()) Fail(prompt.Messages().join("; "));
    return 0;
}
