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
bool WaitUntil(const std::function<bool()> &cond, int timeoutMs);
