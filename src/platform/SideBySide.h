#pragma once
// Runs many gateways' work side by side in the one event loop: each job a
// task on a session of its own, at most so many at once.

#include "platform/Task.h"

#include <functional>

// Runs job(0) .. job(count - 1), at most `parallel` at a time, and returns
// once every one has ended. A job that ends starts the next waiting one.
void RunSideBySide(int count, int parallel, const std::function<Task<void>(int index)> &job);
