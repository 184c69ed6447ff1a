#pragma once
// Millisecond clock and the waits that keep the window alive.

#include <cstdint>
#include <functional>

// Milliseconds since an arbitrary start, monotonic.
uint32_t TickCount();

// Runs the event loop until cond() is true or timeoutMs have passed; returns
// cond()'s last value. Sleeps in the event loop between events, so a wait
// costs no CPU, and every window event, socket notification and timer is
// serviced meanwhile. Waits may nest.
//
// The thread can be held up past the deadline (a drag, a slow paint, a busy
// machine) while what the wait is for arrives; its notification is then
// still undelivered. So before it reports a time-out the wait takes in what
// has arrived: pending events once more, without waiting, then takeIn (a
// device's own look at what it holds), then cond() a last time.
bool WaitUntil(const std::function<bool()> &cond, int timeoutMs,
               const std::function<void()> &takeIn = {});
