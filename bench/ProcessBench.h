#pragma once
// What the benchmarks that drive the real window against gx4120-sim in a
// process of its own share: failing loudly, counting a widget's repaints,
// the process's CPU time, starting the simulator, and the bare client their
// floors are measured with.

#include "link/GatewayLink.h"
#include "platform/Clock.h"
#include "ui/main/frmConnect.h"
#include "ui/main/frmNETGW_DNM.h"

#include <QEvent>
#include <QLineEdit>

#include <QProcess>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sys/resource.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// The simulator StartSimulator started last: exit() skips the destructor
// that would stop it, and a simulator left running keeps its address.
inline QProcess *startedSimulator = nullptr;

[[noreturn]] inline void BenchFail(const char *bench, const QString &what) {
    std::fprintf(stderr, "%s: %s\n", bench, qPrintable(what));
    if (startedSimulator) startedSimulator->kill();
    std::exit(1);
}

// Counts the paint events of the widget it watches.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(int &count) : count(count) {}
    bool eventFilter(QObject *, QEvent *e) override {
        if (e->type() == QEvent::Paint) ++count;
        return false;
    }

private:
    int &count;
};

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
    startedSimulator = &sim;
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

// A bare client's connection to the gateway port: a socket, no event loop,
// each write sent at once. -1 when it cannot connect.
inline int ConnectBare(const QString &address) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(GatewayPort);
    ::inet_pton(AF_INET, address.toLatin1().constData(), &to.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// Takes in a reply of length bytes, sleeping until each part is readable;
// false when none comes within a second or the connection ends.
inline bool ReceiveBare(int fd, char *into, int room, int length) {
    for (int got = 0; got < length;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 1000) != 1) return false;
        const ssize_t n = ::recv(fd, into + got, size_t(room - got), 0);
        if (n <= 0) return false;
        got += int(n);
    }
    return true;
}
