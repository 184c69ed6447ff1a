// A full EEPROM import and a full export against the console simulator at
// 115200 baud, each compared with the line-rate floor: the time the line
// carried a character in either direction, 86.8 us each. The simulator
// serves its pseudo-terminal from a thread of its own and paces both
// directions at once, as a real line does: the echo of a typed character
// crosses while the next one is typed, so the floor is less than the
// characters' count times 86.8 us. The ratio is what the utility's waits
// add to the dialogue.
//
//   bench_eeprom_copy [rounds]    default 3 rounds; the best is reported

#include "ConsoleSimulator.h"
#include "eeprom/ConsoleSession.h"
#include "eeprom/EepromTransfer.h"
#include "platform/EventLoop.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr double CharUs = 1e6 * 10 / 115200; // 86.8 us

struct Figure {
    double Seconds = 1e9;
    quint64 Chars = 0;
    double FloorSeconds = 1e-9;
    double Ratio() const { return Seconds / FloorSeconds; }
};

template <typename F> bool Measure(gxsim::ConsoleSimulator &sim, F transfer, Figure &best) {
    ConsoleSession session;
    if (session.Open(sim.devicePath()) != ConsoleSession::OpenResult::Opened) return false;
    const quint64 in0 = sim.charsIn(), out0 = sim.charsOut(), busy0 = sim.lineBusyNs();
    QElapsedTimer t;
    t.start();
    const TransferResult r = transfer(session);
    const double s = t.nsecsElapsed() / 1e9;
    session.Close();
    if (r != TransferResult::Ok) {
        const QList<QByteArray> lines = sim.lines();
        std::fprintf(stderr, "transfer failed (%d) after %.2f s at command line %d: %s\n", int(r),
                     s, int(lines.size()), lines.isEmpty() ? "" : lines.last().constData());
        return false;
    }
    Figure f{s, (sim.charsIn() - in0) + (sim.charsOut() - out0), (sim.lineBusyNs() - busy0) / 1e9};
    if (f.Ratio() < best.Ratio()) best = f;
    return true;
}

void Print(const char *what, const Figure &f) {
    if (f.Chars == 0) {
        std::printf("%-32s no complete transfer\n", what);
        return;
    }
    std::printf("%-26s %6.2f s  %6llu chars (%5.2f s one after another)  line busy %5.2f s  "
                "ratio %.3f (target <= 1.1)\n",
                what, f.Seconds, static_cast<unsigned long long>(f.Chars), f.Chars * CharUs / 1e6,
                f.FloorSeconds, f.Ratio());
}

} // namespace

int main(int argc, char **argv) {
    PreferQtEventLoop();
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;

    gxsim::ConsoleSimulator sim;
    sim.setBaudRate(115200);
    QString error;
    if (!sim.start(&error)) {
        std::fprintf(stderr, "console simulator: %s\n", qPrintable(error));
        return 1;
    }

    Figure import, exportPlain, exportVerified;
    EepromImage image{};
    int failed = 0;
    auto none = [](int) {};
    // A failed round (a 50 ms time-out missed on a busy machine) is counted
    // and left out; the figures are the best of the others.
    for (int r = 0; r < rounds; ++r) {
        failed += !Measure(
            sim, [&](ConsoleSession &s) { return ImportEeprom(s, image, none); }, import);
        failed += !Measure(
            sim, [&](ConsoleSession &s) { return ExportEeprom(s, image, false, none); },
            exportPlain);
        failed += !Measure(
            sim, [&](ConsoleSession &s) { return ExportEeprom(s, image, true, none); },
            exportVerified);
    }
    std::printf("EEPROM copy at 115200 baud, both directions paced, best of %d; the floor is "
                "the time the line was busy\n",
                rounds);
    Print("import (4096 bytes)", import);
    Print("export", exportPlain);
    Print("export with verification", exportVerified);
    if (failed) std::printf("%d transfer(s) failed and were left out\n", failed);
    return 0;
}
