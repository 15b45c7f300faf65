/*
 * Blocks the caller in a nested event loop, which keeps handling events until the scheduled quit
 * arrives.
 */
#include "app/Shared/Snapshot/MainLoopWait.h"

#include "platform/base/Executor.h"

#include <QEventLoop>

void runMainLoopFor(std::chrono::milliseconds span, qv::Scheduler &scheduler)
{
    QEventLoop loop;
    const qv::TimerHandle done = scheduler.after(span, qv::mainExecutor(), [&loop] { loop.quit(); });
    loop.exec();
}
