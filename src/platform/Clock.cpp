#include "platform/Clock.h"

#include "platform/HandlerStack.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

uint32_t TickCount() {
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return static_cast<uint32_t>(clock.elapsed());
}

bool WaitUntil(const std::function<bool()> &cond, int timeoutMs,
               const std::function<void()> &takeIn) {
    if (cond()) return true;
    // The handlers this wait lets run sit one level below the one waiting.
    HandlerStack::Level nested;
    QDeadlineTimer deadline(timeoutMs < 0 ? 0 : timeoutMs);
    // The timer only guarantees a wake-up at the deadline; state changes
    // arrive as events themselves.
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    // A coarse wake-up can come a little early: re-arm until the deadline.
    QObject::connect(&wake, &QTimer::timeout, [&] {
        if (!deadline.hasExpired()) wake.start(static_cast<int>(deadline.remainingTime()) + 1);
    });
    wake.start(timeoutMs < 0 ? 0 : timeoutMs);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents);
        if (cond()) return true;
    }
    // Only what has arrived: a click now would start new work, not finish this.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (cond()) return true;
    if (takeIn) takeIn();
    return cond();
}
