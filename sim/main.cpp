// gx4120-sim: a GX-4120 gateway on loopback for the configuration utility,
// or a plant of them, one per address, all in one event loop.

#include "AddressRange.h"
#include "GatewaySimulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Read end and write end of a connected socket pair: onSignal writes, the event loop watches the
// read end; both -1 until main creates the pair.
int signalPipe[2] = {-1, -1};

// The byte's value is not used: all that matters is that the read end becomes readable.
void onSignal(int) {
    const char byte = 1;
    // Only async-signal-safe work here; the event loop does the rest.
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
}

using Fault = std::function<void(gxsim::GatewaySimulator &)>;

// One --fault value; empty when it does not parse.
Fault ParseFault(const QString &given) {
    // "delay:3:500" splits into the kind and the numbers 3 and 500; base 0 also accepts 0x and
    // leading-zero octal forms. At least one number is needed, and the first, the request number,
    // must be positive.
    const QStringList f = given.split(':');
    QList<int> n;
    bool ok = f.size() >= 2;
    for (int i = 1; i < f.size() && ok; ++i)
        n << f[i].toInt(&ok, 0);
    ok = ok && n.value(0) > 0;
    // Each kind needs its exact count of numbers, so "drop:2:5" matches no branch and yields an
    // empty Fault; the lambdas keep n and act on a simulator only when applied.
    if (ok && f[0] == "drop" && n.size() == 1)
        return [n](gxsim::GatewaySimulator &s) { s.dropReply(n[0]); };
    if (ok && f[0] == "delay" && n.size() == 2 && n[1] >= 0)
        return [n](gxsim::GatewaySimulator &s) { s.delayReply(n[0], n[1]); };
    // The index must be non-negative and the value must fit one byte, 0 to 255.
    if (ok && f[0] == "byte" && n.size() == 3 && n[1] >= 0 && n[2] >= 0 && n[2] < 256)
        return [n](gxsim::GatewaySimulator &s) { s.changeReplyByte(n[0], n[1], quint8(n[2])); };
    if (ok && f[0] == "length" && n.size() == 2)
        return [n](gxsim::GatewaySimulator &s) { s.changeReplyLength(n[0], n[1]); };
    if (ok && f[0] == "reject-write" && n.size() == 1)
        return [n](gxsim::GatewaySimulator &s) { s.rejectWrite(n[0]); };
    if (ok && f[0] == "drop-write" && n.size() == 1)
        return [n](gxsim::GatewaySimulator &s) { s.dropWrite(n[0]); };
    return {};
}

// Two sockets a gateway, and many systems still start processes with a
// soft limit of 1024 descriptors.
void RaiseDescriptorLimit(qsizetype gateways) {
    rlimit lim{};
    if (::getrlimit(RLIMIT_NOFILE, &lim) != 0) return;
    // Two descriptors per gateway plus 256 spare: 1024 gateways want 2304. The soft limit is only
    // raised, capped at the hard limit unless that is unlimited, and a failing setrlimit is
    // ignored.
    const rlim_t wanted = rlim_t(2 * gateways + 256);
    if (lim.rlim_cur >= wanted) return;
    lim.rlim_cur = lim.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, lim.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &lim);
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("gx4120-sim");

    QCommandLineParser cli;
    cli.setApplicationDescription("GX-4120 gateway simulator");
    cli.addHelpOption();
    QCommandLineOption address("address", "Address to listen on.", "ADDR", "127.0.0.1");
    QCommandLineOption addresses(
        "addresses",
        "A plant: one gateway on each address of FIRST-LAST ranges and single IPv4 addresses, "
        "comma-separated (at most 1024).",
        "RANGE");
    QCommandLineOption scenario("scenario", "Scenario file with the starting state.", "FILE");
    QCommandLineOption scenarioAt("scenario-at", "Another starting state for one address.",
                                  "ADDR=FILE");
    QCommandLineOption modbusPort("modbus-port", "Command port.", "PORT", "502");
    QCommandLineOption versionPort("version-port", "Version service port.", "PORT", "10000");
    QCommandLineOption resetDelay("reset-delay", "Milliseconds a reset keeps the gateway away.",
                                  "MS", "3000");
    QCommandLineOption fault("fault",
                             "Fault on request N (counted from 1): drop:N, delay:N:MS, "
                             "byte:N:INDEX:VALUE, length:N:DELTA; on the N-th write "
                             "request: reject-write:N, drop-write:N. May repeat.",
                             "FAULT");
    QCommandLineOption faultAt("fault-at", "A fault for one address only. May repeat.",
                               "ADDR=FAULT");
    cli.addOptions({address, addresses, scenario, scenarioAt, modbusPort, versionPort, resetDelay,
                    fault, faultAt});
    cli.process(app);

    auto usageError = [](const QString &message) {
        std::fprintf(stderr, "gx4120-sim: %s\n", qPrintable(message));
        return 2;
    };

    // --address has a default, so isSet tells whether it was given explicitly and thus conflicts
    // with --addresses.
    const bool plant = cli.isSet(addresses);
    QList<QHostAddress> hosts;
    if (plant) {
        if (cli.isSet(address)) return usageError("--address and --addresses exclude each other");
        QString error;
        hosts = gxsim::ParseAddressRange(cli.value(addresses), &error);
        if (hosts.isEmpty()) return usageError("bad --addresses: " + error);
    } else {
        QHostAddress host;
        if (!host.setAddress(cli.value(address)))
            return usageError("not an address: " + cli.value(address));
        hosts = {host};
    }
    bool okA = false, okB = false, okC = false;
    const uint mPort = cli.value(modbusPort).toUInt(&okA);
    const uint vPort = cli.value(versionPort).toUInt(&okB);
    const int delay = cli.value(resetDelay).toInt(&okC);
    // Ports are checked against 65535 here because they are narrowed to quint16 only when the
    // gateways start.
    if (!okA || !okB || !okC || mPort > 65535 || vPort > 65535 || delay < 0)
        return usageError("bad port or delay");

    // ADDR=VALUE options: the index of ADDR among the gateways, or -1.
    auto gatewayOf = [&](const QString &given, const char *option, QString *value) {
        const qsizetype eq = given.indexOf('=');
        QHostAddress host;
        // The address before '=' is trimmed and parsed, and the text after it is the file or
        // fault; the error is printed here, so callers just return 2 on -1.
        if (eq < 0 || !host.setAddress(given.left(eq).trimmed())) {
            usageError(QStringLiteral("bad --%1: %2").arg(option, given));
            return -1;
        }
        // Matching is by address against the gateway list, so an ADDR naming no simulated gateway
        // is an error rather than ignored.
        const qsizetype at = hosts.indexOf(host);
        if (at < 0) {
            usageError(
                QStringLiteral("--%1: %2 is not a simulated address").arg(option, host.toString()));
            return -1;
        }
        *value = given.mid(eq + 1);
        return int(at);
    };

    // Without --scenario, base stays default-constructed, with no devices, and every gateway
    // lacking its own scenario starts from it.
    gxsim::GatewayState base;
    if (cli.isSet(scenario)) {
        QString error;
        if (!base.loadScenarioFile(cli.value(scenario), &error)) return usageError(error);
    }
    std::map<int, gxsim::GatewayState> own;
    for (const QString &given : cli.values(scenarioAt)) {
        QString file;
        const int at = gatewayOf(given, "scenario-at", &file);
        if (at < 0) return 2;
        // Only one --scenario-at per address is allowed.
        if (own.count(at))
            return usageError(QStringLiteral("--scenario-at: %1 has a scenario already")
                                  .arg(hosts[at].toString()));
        QString error;
        if (!own[at].loadScenarioFile(file, &error)) return usageError(error);
    }

    // Global faults apply to every gateway, in the order given on the command line.
    QList<Fault> faults;
    for (const QString &given : cli.values(fault)) {
        faults << ParseFault(given);
        if (!faults.last()) return usageError("bad fault: " + given);
    }
    // A multimap keeps several --fault-at values for one address; they are applied after the
    // global ones.
    std::multimap<int, Fault> faultsAt;
    for (const QString &given : cli.values(faultAt)) {
        QString faultText;
        const int at = gatewayOf(given, "fault-at", &faultText);
        if (at < 0) return 2;
        Fault f = ParseFault(faultText);
        if (!f) return usageError("bad fault: " + faultText);
        faultsAt.emplace(at, std::move(f));
    }

    // Raised before any simulator exists, since each opens its sockets when it starts.
    RaiseDescriptorLimit(hosts.size());
    std::vector<std::unique_ptr<gxsim::GatewaySimulator>> sims;
    sims.reserve(hosts.size());
    for (int i = 0; i < int(hosts.size()); ++i) {
        auto sim = std::make_unique<gxsim::GatewaySimulator>();
        sim->setResetDelay(delay);
        const auto it = own.find(i);
        sim->setState(it != own.end() ? it->second : base);
        for (const Fault &f : std::as_const(faults))
            f(*sim);
        // equal_range yields only the faults given for gateway i.
        for (auto [f, last] = faultsAt.equal_range(i); f != last; ++f)
            f->second(*sim);
        sims.push_back(std::move(sim));
    }

    // The notifier turns a byte written by onSignal into app.quit(), so the shutdown runs in the
    // event loop rather than in the handler.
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
    // SA_RESTART lets system calls interrupted by the signal resume instead of failing with EINTR.
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);

    for (int i = 0; i < int(sims.size()); ++i) {
        // One gateway that cannot listen ends the whole program with status 1.
        if (!sims[i]->start(hosts[i], quint16(mPort), quint16(vPort))) {
            std::fprintf(stderr, "gx4120-sim: cannot listen on %s: %s\n",
                         qPrintable(hosts[i].toString()), qPrintable(sims[i]->errorString()));
            return 1;
        }
    }
    // A plant reports its count and the address ranges in compact form; a single gateway shows its
    // address alone.
    const QString where =
        plant ? QStringLiteral("%1 address%2 %3")
                    .arg(hosts.size())
                    .arg(hosts.size() == 1 ? "" : "es", gxsim::FormatAddressRange(hosts))
              : hosts[0].toString();
    std::printf("gx4120-sim: listening on %s (commands on port %u, versions on port %u)\n",
                qPrintable(where), mPort, vPort);
    std::fflush(stdout);

    const int rc = app.exec();
    // Once exec returns after a signal, every simulator is stopped before its exit code is
    // returned.
    for (auto &sim : sims)
        sim->stop();
    std::printf("gx4120-sim: stopped\n");
    return rc;
}
