#include "platform/base/Scheduler.h"

#include "platform/base/Executor.h"

#include <QTimer>

#include <algorithm>
#include <chrono>

namespace qv {

TimerHandle QtScheduler::after(std::chrono::milliseconds delay, Executor &where, std::function<void()> task)
{
    auto handle = std::make_shared<TimerToken>();
    const auto due = std::chrono::steady_clock::now() + delay;
    // The timer must be started on the executor's own thread, where its context object lives; the
    // delay counts from this call, not from when a busy executor got to starting it.
    where.post([due, handle, task = std::move(task), context = where.context()]() mutable {
        if (handle->cancelled())
            return;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
        QTimer::singleShot(std::max(left, std::chrono::milliseconds(0)), Qt::PreciseTimer, context,
                           [handle, task = std::move(task)] {
                               if (!handle->cancelled())
                                   task();
                           });
    });
    return handle;
}

QtScheduler &QtScheduler::shared()
{
    static QtScheduler scheduler;
    return scheduler;
}

} // namespace qv
