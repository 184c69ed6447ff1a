/*
 * A shared Run holds the job, one task slot per index and the counters. Each task that ends queues
 * the start of the next index, so the number running stays at the first batch until none are left.
 * RunSideBySide starts that batch and runs the event loop until the last task ends.
 */
#include "platform/SideBySide.h"

#include <QCoreApplication>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

struct Run : std::enable_shared_from_this<Run> {
    std::function<Task<void>(int)> job;
    std::vector<Task<void>> tasks;
    int count = 0;
    int next = 0;
    int ended = 0;
    bool done = false;

    void StartNext() {
        if (next >= count) return;
        const int i = next++;
        // The task stays in its slot until the Run is freed, so its frame is never destroyed while
        // it is suspended.
        tasks[size_t(i)] = job(i);
        tasks[size_t(i)].Start([self = shared_from_this()] {
            // Only the last task to end sets done. The captured self keeps the Run alive until the
            // queued StartNext calls have run.
            self->done = ++self->ended == self->count;
            // Not from inside the task that has just ended: its frame is
            // still on the stack.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [self] { self->StartNext(); }, Qt::QueuedConnection);
        });
    }
};

} // namespace

void RunSideBySide(int count, int parallel, const std::function<Task<void>(int index)> &job) {
    if (count <= 0) return;
    auto run = std::make_shared<Run>();
    run->job = job;
    run->count = count;
    run->tasks.resize(size_t(count));
    // A parallel value below 1 counts as 1. With count 3 and parallel 5, three tasks start.
    for (int i = 0; i < std::min(count, std::max(parallel, 1)); ++i)
        run->StartNext();
    WaitForTask(run->done);
}
