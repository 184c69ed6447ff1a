// A full EEPROM import and a full export against the console simulator at
// 115200 baud, each compared with two floors.
//
// The line: the time it carried a character in either direction, 86.8 us
// each. The simulator serves its pseudo-terminal from a thread of its own
// and paces both directions at once, as a real line does: the echo of a
// typed character crosses while the next one is typed, so this floor is
// less than the characters' count times 86.8 us.
//
// A bare client: the same lines written to the same terminal, each at
// once, then poll and read until as many characters came back as the
// utility got (no event loop, no parsing). Every line's answer must cross
// the terminal and wake the other side twice, which the line's floor does
// not count; the bare client pays that too.
//
// The handshake is measured apart: it waits out its 200 ms time-out on "."
// whenever the console is at its top prompt (the answer "]" never comes),
// which no client can shorten. "The copy" is what follows it, from the
// console's EEPROM prompt on.
//
//   bench_eeprom_copy [rounds]    default 3 rounds; the figures are medians

#include "ConsoleSimulator.h"
#include "eeprom/ConsoleSession.h"
#include "eeprom/EepromTransfer.h"
#include "platform/EventLoop.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

using Dialogue = QList<gxsim::ConsoleSimulator::Exchange>;

constexpr double CharUs = 1e6 * 10 / 115200; // 86.8 us

struct Span {
    double Seconds = 0;
    double BusySeconds = 0; // the line's floor over the same span
};

struct Round {
    Span Whole;
    quint64 Chars = 0;
    Span Copy;     // the utility, after the handshake
    Span BareCopy; // a bare client, the same lines after the handshake
};

// Where the copy starts: after the answer to "use eeprom".
qsizetype CopyStart(const Dialogue &dialogue) {
    for (qsizetype i = 0; i < dialogue.size(); ++i)
        if (dialogue[i].Typed.trimmed().toLower() == "use eeprom") return i + 1;
    return 0;
}

// Replays the dialogue as a bare client; times the lines from `from` on.
bool Replay(gxsim::ConsoleSimulator &sim, const Dialogue &dialogue, qsizetype from, Span &span) {
    if (from >= dialogue.size()) return false; // nothing to time
    const int fd = ::open(QFile::encodeName(sim.devicePath()).constData(), O_RDWR | O_NOCTTY);
    if (fd < 0) return false;
    termios t{};
    ::tcgetattr(fd, &t);
    ::cfmakeraw(&t);
    ::cfsetspeed(&t, B115200);
    ::tcsetattr(fd, TCSANOW, &t);
    ::tcflush(fd, TCIFLUSH);
    char buf[4096];
    QElapsedTimer timer;
    quint64 busy0 = 0;
    bool ok = true;
    for (qsizetype i = 0; ok && i < dialogue.size(); ++i) {
        if (i == from) {
            busy0 = sim.lineBusyNs();
            timer.start();
        }
        const QByteArray &typed = dialogue[i].Typed;
        ok = ::write(fd, typed.constData(), size_t(typed.size())) == typed.size();
        for (int got = 0; ok && got < dialogue[i].Answered;) {
            pollfd p{fd, POLLIN, 0};
            ok = ::poll(&p, 1, 1000) > 0;
            const ssize_t n = ok ? ::read(fd, buf, sizeof buf) : 0;
            if (n > 0) got += int(n);
        }
    }
    span = {timer.nsecsElapsed() / 1e9, (sim.lineBusyNs() - busy0) / 1e9};
    ::close(fd);
    return ok;
}

template <typename F>
bool Measure(gxsim::ConsoleSimulator &sim, F transfer, std::vector<Round> &rounds) {
    ConsoleSession session;
    if (session.Open(sim.devicePath()) != ConsoleSession::OpenResult::Opened) return false;
    Round round;
    const quint64 in0 = sim.charsIn(), out0 = sim.charsOut(), busy0 = sim.lineBusyNs();
    QElapsedTimer t;
    qint64 copyStartNs = 0;
    quint64 copyBusy0 = 0;
    // Progress 2 comes with the answer to "use eeprom".
    auto progress = [&](int value) {
        if (value != 2) return;
        copyStartNs = t.nsecsElapsed();
        copyBusy0 = sim.lineBusyNs();
    };
    sim.setRecording(true);
    t.start();
    const TransferResult r = transfer(session, progress);
    const qint64 ns = t.nsecsElapsed();
    session.Close();
    sim.setRecording(false);
    const Dialogue dialogue = sim.takeRecording();
    if (r != TransferResult::Ok) {
        const QList<QByteArray> lines = sim.lines();
        std::fprintf(stderr, "transfer failed (%d) after %.2f s at command line %d: %s\n", int(r),
                     ns / 1e9, int(lines.size()), lines.isEmpty() ? "" : lines.last().constData());
        return false;
    }
    const quint64 busy1 = sim.lineBusyNs();
    round.Whole = {ns / 1e9, (busy1 - busy0) / 1e9};
    round.Chars = (sim.charsIn() - in0) + (sim.charsOut() - out0);
    round.Copy = {(ns - copyStartNs) / 1e9, (busy1 - copyBusy0) / 1e9};
    if (!Replay(sim, dialogue, CopyStart(dialogue), round.BareCopy)) {
        std::fprintf(stderr, "the bare client's replay of %d lines failed\n", int(dialogue.size()));
        return false;
    }
    rounds.push_back(round);
    return true;
}

template <typename F> double Median(const std::vector<Round> &rounds, F figure) {
    std::vector<double> v;
    for (const Round &r : rounds)
        v.push_back(figure(r));
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void Print(const char *what, const std::vector<Round> &rounds) {
    if (rounds.empty()) {
        std::printf("%s: no complete transfer\n", what);
        return;
    }
    auto m = [&](auto f) { return Median(rounds, f); };
    const double chars = m([](const Round &r) { return double(r.Chars); });
    std::printf("%s\n", what);
    std::printf(
        "  whole transfer       %6.2f s  %6.0f chars (%5.2f s one after another)  line busy "
        "%5.2f s  ratio %.3f\n",
        m([](const Round &r) { return r.Whole.Seconds; }), chars, chars * CharUs / 1e6,
        m([](const Round &r) { return r.Whole.BusySeconds; }),
        m([](const Round &r) { return r.Whole.Seconds / r.Whole.BusySeconds; }));
    std::printf("  after the handshake  %6.2f s  line busy %5.2f s  ratio %.3f; a bare client "
                "%5.2f s (%.3f of the line)  ratio %.3f (target <= 1.1)\n",
                m([](const Round &r) { return r.Copy.Seconds; }),
                m([](const Round &r) { return r.Copy.BusySeconds; }),
                m([](const Round &r) { return r.Copy.Seconds / r.Copy.BusySeconds; }),
                m([](const Round &r) { return r.BareCopy.Seconds; }),
                m([](const Round &r) { return r.BareCopy.Seconds / r.BareCopy.BusySeconds; }),
                m([](const Round &r) { return r.Copy.Seconds / r.BareCopy.Seconds; }));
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

    std::vector<Round> import, exportPlain, exportVerified;
    EepromImage image{};
    int failed = 0;
    // A failed round (a 50 ms time-out missed on a busy machine) is counted
    // and left out; the figures are the medians of the others.
    for (int r = 0; r < rounds; ++r) {
        failed += !Measure(
            sim, [&](ConsoleSession &s, const ProgressFn &p) { return ImportEeprom(s, image, p); },
            import);
        failed += !Measure(
            sim,
            [&](ConsoleSession &s, const ProgressFn &p) {
                return ExportEeprom(s, image, false, p);
            },
            exportPlain);
        failed += !Measure(
            sim,
            [&](ConsoleSession &s, const ProgressFn &p) { return ExportEeprom(s, image, true, p); },
            exportVerified);
    }
    std::printf("EEPROM copy at 115200 baud, both directions paced, medians of %d rounds; each "
                "time against the time the line was busy, the copy also against a bare client "
                "typing the same lines\n",
                rounds);
    Print("import (4096 bytes)", import);
    Print("export", exportPlain);
    Print("export with verification", exportVerified);
    if (failed) std::printf("%d transfer(s) failed and were left out\n", failed);
    return 0;
}
