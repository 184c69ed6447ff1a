// The largest upload (63 devices, 100 + 100 memory-map entries) through the
// real upload steps on the gateway link, against an in-process simulator,
// compared with its floor: the same request frames sent one at a time on a
// bare socket, each waiting only for its reply's bytes. Both run in the same
// event loop as the simulator, so the ratio is the link's own overhead.
//
// The same is then measured against gx4120-sim in its own process, where
// every reply costs a real wake-up of this process.
//
//   bench_upload [rounds] [gx4120-sim]
//   defaults: 21 rounds, the simulator built next to this program;
//   addresses 127.0.0.200 (in process) and 127.0.0.202 (own process)

#include "GatewaySimulator.h"
#include "LargeScenario.h"
#include "ProcessBench.h"
#include "link/GatewayLink.h"
#include "link/LinkState.h"
#include "link/Upload.h"
#include "model/ProjectConfig.h"
#include "modules/ParaDef.h"
#include "platform/Clock.h"
#include "platform/EventLoop.h"
#include "platform/ScriptedPrompt.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#ifndef GX_SIM_PROGRAM
#define GX_SIM_PROGRAM "gx4120-sim"
#endif

namespace {

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

[[noreturn]] void Fail(const char *what) {
    std::fprintf(stderr, "bench_upload: %s\n", what);
    std::exit(1);
}

struct UploadRun {
    double ms = 0;
    int devices = 0; // what the upload found, to check both gateways agree
    int inputEntries = 0;
    int outputEntries = 0;
    // Six single reads, two COM ports, one status read per device, 4 + 4 map chunks.
    int requests() const { return 6 + 2 + devices + 8; }
};

UploadRun TimeUpload(const QString &address) {
    ResetAll();
    GatewayLink &link = TheLink();
    link.Connect(address);
    if (!WaitUntil([&] { return link.IsConnected(); }, 5000)) Fail("the link did not connect");
    // The window's progress bar costs a little per request; count instead.
    int advanced = 0, maximum = 150;
    UploadCallbacks cb;
    cb.Advance = [&] { ++advanced; };
    cb.SetMaximum = [&](int m) { maximum = m; };

    QElapsedTimer t;
    t.start();
    const UploadOutcome outcome = RunUploadSteps(link, cb);
    UploadRun run;
    run.ms = t.nsecsElapsed() / 1e6;
    link.Close();
    if (!outcome.Ok) Fail(qPrintable("upload failed: " + outcome.Description));
    for (uint8_t alloc : Gateway.GatewayAllocChoice)
        run.devices += alloc != EmptyMacId;
    run.inputEntries = Gateway.UploadedInputMemCmdCount;
    run.outputEntries = Gateway.UploadedOutputMemCmdCount;
    return run;
}

// A bare client: one socket, no reply judging, no progress, no timers per
// request. Waits in the event loop because the simulator lives in it.
class RawClient {
public:
    explicit RawClient(const QString &address) {
        socket.connectToHost(address, 502);
        if (!WaitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 5000))
            Fail("the bare socket did not connect");
        socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // Wakes the loop now and then so a lost reply ends in an error, not a hang.
        watchdog.start(500);
    }

    // Sends the frame and returns its reply once `length` bytes are in.
    QByteArray RoundTrip(const QByteArray &frame, int length) {
        socket.write(frame);
        socket.flush();
        QByteArray reply;
        const QDeadlineTimer deadline(2000);
        while (reply.size() < length) {
            if (socket.bytesAvailable() > 0) {
                reply += socket.readAll();
                continue;
            }
            if (deadline.hasExpired()) Fail("no reply on the bare socket");
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        return reply;
    }

    // Learns a reply: everything that comes until 50 ms of quiet.
    QByteArray LearnReply(const QByteArray &frame) {
        socket.write(frame);
        socket.flush();
        auto arrived = [&] { return socket.bytesAvailable() > 0; };
        if (!WaitUntil(arrived, 2000)) Fail("no reply on the bare socket");
        QByteArray reply;
        do
            reply += socket.readAll();
        while (WaitUntil(arrived, 50));
        return reply;
    }

private:
    QTcpSocket socket;
    QTimer watchdog;
};

struct Figures {
    std::vector<double> upload, floor;
};

// Alternates uploads and bare passes so drift hits both alike.
Figures Measure(const QString &address, const QList<QByteArray> &frames, int rounds) {
    std::vector<int> lengths;
    {
        RawClient raw(address);
        for (const QByteArray &f : frames)
            lengths.push_back(int(raw.LearnReply(f).size()));
    }
    Figures fig;
    for (int r = 0; r < rounds; ++r) {
        fig.upload.push_back(TimeUpload(address).ms);
        RawClient raw(address);
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < frames.size(); ++i)
            raw.RoundTrip(frames[i], lengths[size_t(i)]);
        fig.floor.push_back(t.nsecsElapsed() / 1e6);
    }
    return fig;
}

void Print(const char *title, const Figures &fig, int requests) {
    auto line = [&](const char *what, const std::vector<double> &v) {
        const double m = Median(v);
        std::printf("  %-26s median %7.3f ms   min %7.3f   max %7.3f   %6.1f us/request\n", what, m,
                    *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()),
                    m * 1000 / requests);
    };
    std::printf("%s, %zu rounds\n", title, fig.upload.size());
    line("upload (RunUploadSteps)", fig.upload);
    line("floor (bare round trips)", fig.floor);
    std::printf("  ratio upload / floor       %.2f   (target at most 1.5)\n",
                Median(fig.upload) / Median(fig.floor));
}

} // namespace

int main(int argc, char **argv) {
    PreferQtEventLoop();
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    const QString program = argc > 2 ? QString(argv[2]) : QStringLiteral(GX_SIM_PROGRAM);
    const QString inProcess = QStringLiteral("127.0.0.200");
    const QString ownProcess = QStringLiteral("127.0.0.202");

    ScriptedPrompt prompt; // a rejected reply must not open a dialog
    SetUserPrompt(&prompt);

    gxsim::GatewaySimulator sim;
    sim.setState(gxsim::GatewayState::large());
    if (!sim.start(QHostAddress(inProcess))) Fail(qPrintable(sim.errorString()));
    // One untimed upload learns the frames and warms every path up.
    sim.clearLog();
    const UploadRun first = TimeUpload(inProcess);
    const QList<QByteArray> frames = sim.receivedFrames();
    const int requests = int(frames.size());
    if (first.devices != 63 || first.inputEntries != 100 || first.outputEntries != 100 ||
        requests != first.requests())
        Fail("not the largest upload");
    std::printf("upload of 63 devices with 100 + 100 map entries: %d requests\n", requests);
    Print("simulator in this process (one event loop serves both ends)",
          Measure(inProcess, frames, rounds), requests);
    sim.stop();

    // The same gateway in its own process: real wake-ups across processes.
    QTemporaryDir dir;
    const QString scenario = dir.filePath("large.ini");
    if (!WriteLargeScenario(scenario)) Fail("cannot write the scenario");
    QProcess other;
    if (!StartSimulator(other, program, ownProcess, scenario))
        Fail(qPrintable("the simulator did not start: " + program));
    const UploadRun check = TimeUpload(ownProcess);
    if (check.devices != first.devices || check.inputEntries != first.inputEntries ||
        check.outputEntries != first.outputEntries)
        Fail("the scenario's gateway differs from the in-process one");
    Print("simulator in its own process (gx4120-sim)", Measure(ownProcess, frames, rounds),
          requests);
    other.terminate();
    if (!other.waitForFinished(5000)) other.kill();

    if (!prompt.Messages().isEmpty()) Fail(qPrintable(prompt.Messages().join("; ")));
    return 0;
}
