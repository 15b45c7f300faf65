#include "platform/base/Scheduler.h"

#include "platform/base/Executor.h"

#include <QTimer>

namespace qv {

TimerHandle QtScheduler::after(std::chrono::milliseconds delay, Executor &where, std::function<void()> task)
{
    auto handle = std::make_shared<TimerToken>();
    // The timer must be started on the executor's own thread, where its context object lives.
    where.post([delay, handle, task = std::move(task), context = where.context()]() mutable {
        if (handle->cancelled())
            return;
        QTimer::singleShot(delay, Qt::PreciseTimer, context, [handle, task = std::move(task)] {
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
