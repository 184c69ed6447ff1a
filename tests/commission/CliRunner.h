#pragma once
// Runs gx4120-cli as a program while this test's event loop keeps serving:
// the simulators of the test live in it.

#include "platform/Clock.h"

#include <QProcess>
#include <QSocketNotifier>
#include <QString>
#include <QStringList>
#include <QTest>
#include <functional>

#include <csignal>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#ifndef GX_CLI_PROGRAM
#define GX_CLI_PROGRAM "gx4120-cli"
#endif

struct CliResult {
    int Exit = -1; // -1: it did not end in time
    QString Out;
    QString Err;
    QStringList OutLines() const { return Out.split('\n', Qt::SkipEmptyParts); }
};

// Waits for the program's end without blocking the loop (the simulators
// must answer meanwhile), doing meanwhile() at each turn; kills it when it
// is late. Its exit status, -1 when late or crashed.
inline int AwaitExit(QProcess &p, int timeoutMs, const std::function<void()> &meanwhile = {}) {
    const bool ended = WaitUntil(
        [&] {
            if (meanwhile) meanwhile();
            return p.state() == QProcess::NotRunning;
        },
        timeoutMs);
    if (!ended) {
        p.kill();
        WaitUntil([&] { return p.state() == QProcess::NotRunning; }, 2000);
        return -1;
    }
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// gx4120-cli running while the test acts on it: interrupts it, answers it.
// Its standard input is a pipe, or with terminal a terminal the test types on.
class CliProcess {
public:
    explicit CliProcess(const QStringList &args, bool terminal = false,
                        const QString &program = QStringLiteral(GX_CLI_PROGRAM)) {
        if (terminal) OpenTerminal();
        p.start(program, args);
        p.waitForStarted();
    }
    ~CliProcess() {
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished(2000);
        }
        if (master >= 0) ::close(master);
    }
    CliProcess(const CliProcess &) = delete;
    CliProcess &operator=(const CliProcess &) = delete;

    // Ctrl-C, as the terminal's driver sends it.
    void Interrupt() { ::kill(pid_t(p.processId()), SIGINT); }
    void Type(const QByteArray &text) {
        [[maybe_unused]] const ssize_t n = ::write(master, text.constData(), size_t(text.size()));
    }
    // Standard error so far.
    QString Err() {
        err += QString::fromLocal8Bit(p.readAllStandardError());
        return err;
    }
    bool WaitForErr(const QString &text, int timeoutMs = 30000) {
        return WaitUntil([&] { return Err().contains(text); }, timeoutMs);
    }
    // Waits for the end, without blocking the loop: the simulators must
    // answer meanwhile.
    CliResult Finish(int timeoutMs = 60000) {
        CliResult r;
        r.Exit = AwaitExit(p, timeoutMs);
        r.Out = QString::fromLocal8Bit(p.readAllStandardOutput());
        r.Err = Err();
        return r;
    }

    QProcess p;

private:
    void OpenTerminal() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
        char name[128];
        if (::ptsname_r(master, name, sizeof name) != 0) return;
        p.setStandardInputFile(QString::fromLocal8Bit(name));
    }
    int master = -1;
    QString err;
};

// started, when given, learns the program's process id once it runs.
inline CliResult RunCli(const QStringList &args, int timeoutMs = 60000,
                        const std::function<void(qint64)> &started = {}) {
    CliProcess p(args);
    if (started && p.p.state() == QProcess::Running) started(p.p.processId());
    return p.Finish(timeoutMs);
}

// With standard error on a terminal, as at a shell; standard input and
// output stay pipes. Err is what the terminal received, without the
// carriage returns it adds.
inline CliResult RunCliErrOnTerminal(const QStringList &args, int timeoutMs = 60000) {
    CliResult r;
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    char name[128];
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
        ::ptsname_r(master, name, sizeof name) != 0) {
        if (master >= 0) ::close(master);
        r.Err = QStringLiteral("no terminal");
        return r;
    }
    // Held open here too: the program's end must not hang up the terminal
    // before its last line is read.
    const int slave = ::open(name, O_RDWR | O_NOCTTY);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    QByteArray err;
    auto drain = [&] {
        char buf[4096];
        ssize_t n;
        while ((n = ::read(master, buf, sizeof buf)) > 0)
            err.append(buf, n);
    };
    {
        // Read as it comes: a full terminal would stop the program.
        QSocketNotifier readable(master, QSocketNotifier::Read);
        QObject::connect(&readable, &QSocketNotifier::activated, drain);
        QProcess p;
        p.setStandardErrorFile(QString::fromLocal8Bit(name));
        p.start(QStringLiteral(GX_CLI_PROGRAM), args);
        p.waitForStarted();
        r.Exit = AwaitExit(p, timeoutMs, drain);
        r.Out = QString::fromLocal8Bit(p.readAllStandardOutput());
    }
    drain();
    if (slave >= 0) ::close(slave);
    ::close(master);
    r.Err = QString::fromLocal8Bit(err).remove(QLatin1Char('\r'));
    return r;
}

// Shows what the program said when a check of its result fails.
#define CLI_VERIFY(result, cond)                                                                   \
    QVERIFY2(cond, qPrintable(QStringLiteral("exit %1\nstdout:\n%2\nstderr:\n%3")                  \
                                  .arg((result).Exit)                                              \
                                  .arg((result).Out, (result).Err)))
