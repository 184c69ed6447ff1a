// gx4120-sim: a GX-4120 gateway on loopback for the configuration utility.

#include "GatewaySimulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char byte = 1;
    // Only async-signal-safe work here; the event loop does the rest.
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("gx4120-sim");

    QCommandLineParser cli;
    cli.setApplicationDescription("GX-4120 gateway simulator");
    cli.addHelpOption();
    QCommandLineOption address("address", "Address to listen on.", "ADDR", "127.0.0.1");
    QCommandLineOption scenario("scenario", "Scenario file with the starting state.", "FILE");
    QCommandLineOption modbusPort("modbus-port", "Command port.", "PORT", "502");
    QCommandLineOption versionPort("version-port", "Version service port.", "PORT", "10000");
    QCommandLineOption resetDelay("reset-delay", "Milliseconds a reset keeps the gateway away.",
                                  "MS", "3000");
    QCommandLineOption fault("fault",
                             "Fault on request N (counted from 1): drop:N, delay:N:MS, "
                             "byte:N:INDEX:VALUE, length:N:DELTA; on the N-th write "
                             "request: reject-write:N, drop-write:N. May repeat.",
                             "FAULT");
    cli.addOptions({address, scenario, modbusPort, versionPort, resetDelay, fault});
    cli.process(app);

    QHostAddress host;
    if (!host.setAddress(cli.value(address))) {
        std::fprintf(stderr, "gx4120-sim: not an address: %s\n", qPrintable(cli.value(address)));
        return 2;
    }
    bool okA = false, okB = false, okC = false;
    const uint mPort = cli.value(modbusPort).toUInt(&okA);
    const uint vPort = cli.value(versionPort).toUInt(&okB);
    const int delay = cli.value(resetDelay).toInt(&okC);
    if (!okA || !okB || !okC || mPort > 65535 || vPort > 65535 || delay < 0) {
        std::fprintf(stderr, "gx4120-sim: bad port or delay\n");
        return 2;
    }

    gxsim::GatewaySimulator sim;
    sim.setResetDelay(delay);
    if (cli.isSet(scenario)) {
        QString error;
        if (!sim.loadScenario(cli.value(scenario), &error)) {
            std::fprintf(stderr, "gx4120-sim: %s\n", qPrintable(error));
            return 2;
        }
    }

    for (const QString &given : cli.values(fault)) {
        const QStringList f = given.split(':');
        QList<int> n;
        bool ok = f.size() >= 2;
        for (int i = 1; i < f.size() && ok; ++i)
            n << f[i].toInt(&ok, 0);
        ok = ok && n.value(0) > 0;
        if (ok && f[0] == "drop" && n.size() == 1)
            sim.dropReply(n[0]);
        else if (ok && f[0] == "delay" && n.size() == 2 && n[1] >= 0)
            sim.delayReply(n[0], n[1]);
        else if (ok && f[0] == "byte" && n.size() == 3 && n[1] >= 0 && n[2] >= 0 && n[2] < 256)
            sim.changeReplyByte(n[0], n[1], quint8(n[2]));
        else if (ok && f[0] == "length" && n.size() == 2)
            sim.changeReplyLength(n[0], n[1]);
        else if (ok && f[0] == "reject-write" && n.size() == 1)
            sim.rejectWrite(n[0]);
        else if (ok && f[0] == "drop-write" && n.size() == 1)
            sim.dropWrite(n[0]);
        else {
            std::fprintf(stderr, "gx4120-sim: bad fault: %s\n", qPrintable(given));
            return 2;
        }
    }

    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) {
        std::perror("gx4120-sim: socketpair");
        return 1;
    }
    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [&] {
        char byte;
        [[maybe_unused]] const ssize_t n = ::read(signalPipe[0], &byte, 1);
        app.quit();
    });
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);

    if (!sim.start(host, quint16(mPort), quint16(vPort))) {
        std::fprintf(stderr, "gx4120-sim: cannot listen on %s: %s\n", qPrintable(host.toString()),
                     qPrintable(sim.errorString()));
        return 1;
    }
    std::printf("gx4120-sim: listening on %s (commands on port %u, versions on port %u)\n",
                qPrintable(host.toString()), mPort, vPort);
    std::fflush(stdout);

    const int rc = app.exec();
    sim.stop();
    std::printf("gx4120-sim: stopped\n");
    return rc;
}
