/*
 * Each wait gets a Wake that owns a single-shot deadline timer and, when asked for, a recheck
 * timer and a signal connection. All of these lead to End, which resumes the coroutine once, from
 * the event loop, and then deletes the Wake. WaitForTask runs the loop until a flag turns true.
 */
#include "platform/Task.h"

#include "platform/Clock.h"

#include <QCoreApplication>
#include <QTimer>

#include <climits>

namespace task_detail {

// Queued, so the coroutine continues only after the handler that woke it has returned.
void ResumeLater(std::coroutine_handle<> h) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [h] { h.resume(); }, Qt::QueuedConnection);
}

namespace {

// One suspended wait: its timer, its signal, and the handle to resume once.
class Wake : public QObject {
public:
    Wake(std::coroutine_handle<> h, std::function<bool()> cond) : h(h), cond(std::move(cond)) {}

    void Look() {
        if (cond && cond()) End();
    }
    void End() {
        // The timer and the signal can both fire before deleteLater takes effect; this guard makes
        // the handle resume only once.
        if (ended) return;
        ended = true;
        QObject::disconnect(signal);
        ResumeLater(h);
        // Deleting the Wake also deletes its child timers.
        deleteLater();
    }
    QMetaObject::Connection signal;

private:
    std::coroutine_handle<> h;
    std::function<bool()> cond;
    bool ended = false;
};

} // namespace

void Waiter::await_suspend(std::coroutine_handle<> h) {
    auto *wake = new Wake(h, cond);
    auto *deadline = new QTimer(wake);
    deadline->setSingleShot(true);
    deadline->setTimerType(Qt::PreciseTimer);
    QObject::connect(deadline, &QTimer::timeout, wake, [wake] { wake->End(); });
    // A negative time-out becomes 0, which fires on the next pass of the loop. await_resume then
    // reports the condition as it stands.
    deadline->start(timeoutMs < 0 ? 0 : timeoutMs);
    // The connection uses wake as its context, and End cuts it so no late signal reaches a
    // finished wait.
    if (hook) wake->signal = hook(wake, [wake] { wake->Look(); });
    if (cond && recheckMs > 0) {
        auto *recheck = new QTimer(wake);
        QObject::connect(recheck, &QTimer::timeout, wake, [wake] { wake->Look(); });
        recheck->start(recheckMs);
    }
}

} // namespace task_detail

void WaitForTask(const bool &done) {
    WaitUntil([&done] { return done; }, INT_MAX);
}
