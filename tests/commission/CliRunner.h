#pragma once
// Runs gx4120-cli as a program while this test's event loop keeps serving:
// the simulators of the test live in it.

#include "platform/Clock.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>
#include <functional>

#ifndef GX_CLI_PROGRAM
#define GX_CLI_PROGRAM "gx4120-cli"
#endif

struct CliResult {
    int Exit = -1; // -1: it did not end in time
    QString Out;
    QString Err;
    QStringList OutLines() const { return Out.split('\n', Qt::SkipEmptyParts); }
};

// started, when given, learns the program's process id once it runs.
inline CliResult RunCli(const QStringList &args, int timeoutMs = 60000,
                        const std::function<void(qint64)> &started = {}) {
    QProcess p;
    p.start(QStringLiteral(GX_CLI_PROGRAM), args);
    if (started && p.waitForStarted()) started(p.processId());
    // No wait blocks the loop: the simulators must answer meanwhile.
    const bool ended = WaitUntil([&] { return p.state() == QProcess::NotRunning; }, timeoutMs);
    CliResult r;
    if (!ended) {
        p.kill();
        WaitUntil([&] { return p.state() == QProcess::NotRunning; }, 2000);
    } else if (p.exitStatus() == QProcess::NormalExit) {
        r.Exit = p.exitCode();
    }
    r.Out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.Err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

// Shows what the program said when a check of its result fails.
#define CLI_VERIFY(result, cond)                                                                   \
    QVERIFY2(cond, qPrintable(QStringLiteral("exit %1\nstdout:\n%2\nstderr:\n%3")                  \
                                  .arg((result).Exit)                                              \
                                  .arg((result).Out, (result).Err)))
