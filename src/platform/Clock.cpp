#include "platform/Clock.h"

#include "platform/HandlerStack.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <vector>

uint32_t TickCount() {
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return static_cast<uint32_t>(clock.elapsed());
}

namespace {

// The timer that wakes a wait at its deadline. Every request to the gateway
// waits, so the timers are kept, one per nesting depth, rather than made
// and destroyed each time: that would cost more than the rest of the wait.
class WakeTimer : public QTimer {
public:
    explicit WakeTimer(QObject *parent) : QTimer(parent) {
        setSingleShot(true);
        setTimerType(Qt::PreciseTimer);
        // A coarse wake-up can come a little early: re-arm until the deadline.
        connect(this, &QTimer::timeout, this, [this] {
            if (deadline && !deadline->hasExpired())
                start(static_cast<int>(deadline->remainingTime()) + 1);
        });
    }
    const QDeadlineTimer *deadline = nullptr;
};

std::vector<QPointer<WakeTimer>> wakeTimers; // by nesting depth, main thread only
size_t depth = 0;

// Arms a wake-up for deadline while it lives.
class Wake {
public:
    Wake(const QDeadlineTimer &deadline, int timeoutMs) {
        QCoreApplication *app = QCoreApplication::instance();
        if (app && QThread::currentThread() == app->thread()) {
            if (wakeTimers.size() <= depth) wakeTimers.resize(depth + 1);
            QPointer<WakeTimer> &slot = wakeTimers[depth];
            if (!slot) slot = new WakeTimer(app);
            timer = slot;
            ++depth;
            pooled = true;
        } else {
            own = std::make_unique<WakeTimer>(nullptr);
            timer = own.get();
        }
        timer->deadline = &deadline;
        timer->start(timeoutMs);
    }
    ~Wake() {
        timer->stop();
        timer->deadline = nullptr;
        if (pooled) --depth;
    }
    Wake(const Wake &) = delete;
    Wake &operator=(const Wake &) = delete;

private:
    WakeTimer *timer = nullptr;
    std::unique_ptr<WakeTimer> own;
    bool pooled = false;
};

} // namespace

bool WaitUntil(const std::function<bool()> &cond, int timeoutMs,
               const std::function<void()> &takeIn) {
    if (cond()) return true;
    // The handlers this wait lets run sit one level below the one waiting.
    HandlerStack::Level nested;
    QDeadlineTimer deadline(timeoutMs < 0 ? 0 : timeoutMs);
    {
        // The timer only guarantees a wake-up at the deadline; state changes
        // arrive as events themselves.
        const Wake wake(deadline, timeoutMs < 0 ? 0 : timeoutMs);
        while (!deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents);
            if (cond()) return true;
        }
    }
    // Only what has arrived: a click now would start new work, not finish this.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (cond()) return true;
    if (takeIn) takeIn();
    return cond();
}
