// gx4120-console-sim: the gateway CPU's serial console on a pseudo-terminal,
// for trying the utility's EEPROM copy without a gateway.

#include "ConsoleSimulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>

#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <unistd.h>

namespace {

// Accepts only a whole, non-negative decimal number: "-3" and "12x" return false and leave *out as
// it was.
bool ParseCount(const QString &text, int *out) {
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok || v < 0) return false;
    *out = v;
    return true;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("gx4120-console-sim");

    QCommandLineParser cli;
    cli.setApplicationDescription(
        "The GX-4120 CPU's serial console on a pseudo-terminal. Open the path it prints in the "
        "utility's EEPROM copy window.");
    cli.addHelpOption();
    QCommandLineOption banner("banner",
                              "Console name before the '>' prompt: mPLC-52X_UDP (default), "
                              "cpu52x, or anything else for a foreign console.",
                              "TEXT", "mPLC-52X_UDP");
    QCommandLineOption noEcho("no-echo", "Do not echo typed characters.");
    QCommandLineOption baud("baud", "Line rate; 0 sends everything at once.", "BAUD", "115200");
    QCommandLineOption image("image",
                             "Raw EEPROM image (up to 8192 bytes): loaded at start when it "
                             "exists, written when the console leaves EEPROM mode after a change "
                             "and at exit.",
                             "FILE");
    QCommandLineOption link("link", "Also make a symbolic link to the terminal here.", "PATH");
    QCommandLineOption silenceAfter("silence-after", "Fall silent after N command lines.", "N");
    QCommandLineOption noArrowAt("no-arrow-at", "Answer command line N without \"-->\".", "N");
    QCommandLineOption badValueAt("bad-value-at",
                                  "Show TEXT (default 256) as the byte value answering command "
                                  "line N.",
                                  "N[:TEXT]");
    QCommandLineOption answerDelay("answer-delay", "Start every answer MS late.", "MS");
    QCommandLineOption stuckByte("stuck-byte", "Ignore writes to this byte.", "BLOCK:ADDRESS");
    QCommandLineOption verbose("verbose", "Print every command line received, numbered.");
    cli.addOptions({banner, noEcho, baud, image, link, silenceAfter, noArrowAt, badValueAt,
                    answerDelay, stuckByte, verbose});
    cli.process(app);

    // Every option mistake names the option on stderr and exits with status 2; status 1 is kept
    // for a console that cannot start.
    auto bad = [](const char *what) {
        std::fprintf(stderr, "gx4120-console-sim: bad %s\n", what);
        return 2;
    };
    gxsim::ConsoleSimulator sim;
    int n = 0;
    // --baud always has a value through its default, so it is parsed unconditionally; 0 passes,
    // and the help text says it then sends everything at once.
    if (!ParseCount(cli.value(baud), &n)) return bad("--baud");
    sim.setBaudRate(n);
    if (cli.isSet(answerDelay)) {
        if (!ParseCount(cli.value(answerDelay), &n)) return bad("--answer-delay");
        sim.setAnswerDelay(n);
    }
    bool ok = true;
    // The parse results only clear ok, while each setter still runs with whatever v holds, so ok
    // must be checked before the simulator starts.
    sim.withModel([&](gxsim::ConsoleModel &m) {
        m.setBanner(cli.value(banner).toLatin1());
        m.setEcho(!cli.isSet(noEcho));
        int v = 0;
        if (cli.isSet(silenceAfter)) {
            // The count must be at least 1: "--silence-after 0" parses but makes ok false.
            ok = ok && ParseCount(cli.value(silenceAfter), &v) && v > 0;
            m.setSilenceAfter(v);
        }
        if (cli.isSet(noArrowAt)) {
            ok = ok && ParseCount(cli.value(noArrowAt), &v) && v > 0;
            m.setNoArrowAt(v);
        }
        if (cli.isSet(badValueAt)) {
            const QString given = cli.value(badValueAt);
            const qsizetype colon = given.indexOf(':');
            const QByteArray text = colon < 0 ? QByteArray("256") : given.mid(colon + 1).toLatin1();
            ok = ok && ParseCount(given.left(colon < 0 ? given.size() : colon), &v) && v > 0;
            m.setBadValueAt(v, text);
        }
        if (cli.isSet(stuckByte)) {
            const QStringList parts = cli.value(stuckByte).split(':');
            int b = 0, a = 0;
            // "1:2:3" fails because the split yields three parts; both numbers must also lie below
            // the model's block count and block size.
            ok = ok && parts.size() == 2 && ParseCount(parts[0], &b) && ParseCount(parts[1], &a) &&
                 b < gxsim::ConsoleModel::BlockCount && a < gxsim::ConsoleModel::BlockSize;
            m.setStuckByte(b, a);
        }
    });
    if (!ok) return bad("fault option");
    if (cli.isSet(image)) {
        QString error;
        // The image is loaded before start so the console begins with its contents; a failed load
        // exits with status 2, naming the file.
        if (!sim.setImageFile(cli.value(image), &error)) {
            std::fprintf(stderr, "gx4120-console-sim: %s: %s\n", qPrintable(cli.value(image)),
                         qPrintable(error));
            return 2;
        }
    }
    if (cli.isSet(verbose)) {
        // Each line is flushed at once, so a reader on a pipe sees it as it arrives.
        sim.setLineLogger([](int line, const QByteArray &text) {
            std::printf("%d: %s\n", line, text.constData());
            std::fflush(stdout);
        });
    }

    // The stopSignals are taken by sigwait below, never by a handler.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // The signals are blocked before start, so any thread created afterwards inherits the mask,
    // and SIGINT or SIGTERM is taken only by sigwait below.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    QString error;
    if (!sim.start(&error)) {
        std::fprintf(stderr, "gx4120-console-sim: %s\n", qPrintable(error));
        return 1;
    }
    QString linkPath;
    if (cli.isSet(link)) {
        linkPath = cli.value(link);
        // An existing file at the path is removed first, since QFile::link does not overwrite; on
        // failure the path is cleared so neither the message nor the cleanup uses it.
        QFile::remove(linkPath);
        if (!QFile::link(sim.devicePath(), linkPath)) {
            std::fprintf(stderr, "gx4120-console-sim: cannot make the link %s\n",
                         qPrintable(linkPath));
            linkPath.clear();
        }
    }
    std::printf("console on %s%s%s\n", qPrintable(sim.devicePath()),
                linkPath.isEmpty() ? "" : " linked as ", qPrintable(linkPath));
    std::fflush(stdout);

    int sig = 0;
    // main blocks here instead of running an event loop; after either signal the console is
    // stopped and the link removed, and the exit status is 0.
    sigwait(&stopSignals, &sig);
    sim.stop();
    if (!linkPath.isEmpty()) QFile::remove(linkPath);
    return 0;
}
