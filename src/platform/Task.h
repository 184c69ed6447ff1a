#pragma once
// Work that waits on the network without holding the thread, written as
// coroutines: many gateways' reads and writes interleave in the one event
// loop, each as plain sequential code. A Task starts when it is awaited,
// run with RunSync or started with Start. Its waits resume it from the event
// loop, never from inside the handler that woke it, so the link it waits on
// has finished its own work first.
//
// A suspended task is never destroyed: every wait ends by its own time-out.
//
// Take an awaited result into a variable before testing it: GCC 12 (Debian
// 12's compiler) miscompiles a co_await inside an if's condition whose
// branch co_returns.

#include <QObject>
#include <QPointer>

#include <coroutine>
#include <exception>
#include <functional>
#include <optional>
#include <utility>

template <typename T> class Task;

namespace task_detail {

struct PromiseBase {
    std::coroutine_handle<> continuation;
    std::function<void()> onDone; // a started task's end

    struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        template <typename P>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<P> h) noexcept {
            PromiseBase &p = h.promise();
            if (p.continuation) return p.continuation;
            // The callback may destroy the task: nothing of it is used after.
            if (p.onDone) {
                auto done = std::move(p.onDone);
                done();
            }
            return std::noop_coroutine();
        }
        void await_resume() noexcept {}
    };
    std::suspend_always initial_suspend() noexcept { return {}; }
    FinalAwaiter final_suspend() noexcept { return {}; }
    void unhandled_exception() noexcept { std::terminate(); }
};

template <typename T> struct Promise : PromiseBase {
    std::optional<T> value;
    Task<T> get_return_object() noexcept;
    void return_value(T v) { value = std::move(v); }
    T Take() { return std::move(*value); }
};

template <> struct Promise<void> : PromiseBase {
    Task<void> get_return_object() noexcept;
    void return_void() noexcept {}
    void Take() {}
};

// Resumes h from the event loop.
void ResumeLater(std::coroutine_handle<> h);

} // namespace task_detail

template <typename T = void> class [[nodiscard]] Task {
public:
    using promise_type = task_detail::Promise<T>;
    using Handle = std::coroutine_handle<promise_type>;

    Task() = default;
    explicit Task(Handle h) : h(h) {}
    Task(Task &&o) noexcept : h(std::exchange(o.h, {})) {}
    Task &operator=(Task &&o) noexcept {
        if (this != &o) {
            Drop();
            h = std::exchange(o.h, {});
        }
        return *this;
    }
    Task(const Task &) = delete;
    Task &operator=(const Task &) = delete;
    ~Task() { Drop(); }

    bool Done() const { return !h || h.done(); }

    // Starts the task; done() is called when it has ended, with the result
    // ready for Result().
    void Start(std::function<void()> done = {}) {
        h.promise().onDone = std::move(done);
        h.resume();
    }
    T Result() { return h.promise().Take(); }

    bool await_ready() const noexcept { return false; }
    std::coroutine_handle<> await_suspend(std::coroutine_handle<> awaiting) noexcept {
        h.promise().continuation = awaiting;
        return h;
    }
    T await_resume() { return h.promise().Take(); }

private:
    void Drop() {
        if (h) h.destroy();
        h = {};
    }
    Handle h;
};

namespace task_detail {
template <typename T> Task<T> Promise<T>::get_return_object() noexcept {
    return Task<T>(std::coroutine_handle<Promise<T>>::from_promise(*this));
}
inline Task<void> Promise<void>::get_return_object() noexcept {
    return Task<void>(std::coroutine_handle<Promise<void>>::from_promise(*this));
}

// Suspends until woken or the time-out; see Until.
class Waiter {
public:
    Waiter(std::function<bool()> cond, int timeoutMs, int recheckMs)
        : cond(std::move(cond)), timeoutMs(timeoutMs), recheckMs(recheckMs) {}
    bool await_ready() { return cond && cond(); }
    void await_suspend(std::coroutine_handle<> h);
    // The condition's last value (true for a plain pause that has passed).
    bool await_resume() { return !cond || cond(); }

    // Wakes the wait whenever sender emits signal, to look at the condition.
    template <typename Sender, typename Signal> Waiter On(Sender *sender, Signal signal) && {
        hook = [sender, signal](QObject *context, std::function<void()> look) {
            return QObject::connect(sender, signal, context, std::move(look));
        };
        return std::move(*this);
    }

private:
    std::function<bool()> cond;
    int timeoutMs;
    int recheckMs;
    std::function<QMetaObject::Connection(QObject *, std::function<void()>)> hook;
};
} // namespace task_detail

// co_await Sleep(ms): a pause.
inline task_detail::Waiter Sleep(int ms) {
    return task_detail::Waiter({}, ms, 0);
}

// co_await Until(cond, ms): true once cond() holds, false at the time-out.
// The condition is looked at when a signal given with .On(sender, signal)
// fires, and every recheckMs when it has no signal of its own (a flag set
// from outside, such as a stop request).
inline task_detail::Waiter Until(std::function<bool()> cond, int timeoutMs, int recheckMs = 0) {
    return task_detail::Waiter(std::move(cond), timeoutMs, recheckMs);
}

// Runs the event loop until done is true; no time-out, as every task's
// waits end by their own.
void WaitForTask(const bool &done);

// Runs the task to its end with the event loop running (as WaitUntil does),
// and returns its result.
template <typename T> T RunSync(Task<T> task) {
    bool done = false;
    task.Start([&done] { done = true; });
    WaitForTask(done);
    return task.Result();
}
