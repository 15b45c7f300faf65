/*
 * Checks a task queue that owns a thread, and the schedulers that hand delayed tasks to an
 * executor. Tasks record what they saw in locals captured by reference, and a test reads those
 * after a blocking call, a polling wait or the queue's destruction. The live scheduler is tested
 * against real time, while the virtual one moves only when a test advances it, so its order and
 * times can be compared exactly.
 */
#include "platform/base/SerialQueue.h"

#include "platform/base/Scheduler.h"
#include "tests/fixtures/VirtualTime.h"
#include "tests/fixtures/Wait.h"

#include <signal.h>

#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace {

using namespace std::chrono_literals;
using qv::SerialQueue;

TEST(SerialQueueTest, RunsTasksInOrderOnItsOwnLabelledThread)
{
    // A plain vector is enough because only the queue's thread appends to it, and the test reads
    // it after the queue has been destroyed. It is declared outside the inner scope so that it
    // outlives the tasks.
    std::vector<int> order;
    std::atomic<bool> allOnQueue = true;
    QString threadName;
    {
        SerialQueue queue(QStringLiteral("com.quorvane.test.io"));
        EXPECT_EQ(queue.label(), QStringLiteral("com.quorvane.test.io"));
        EXPECT_FALSE(queue.isCurrent());
        for (int i = 0; i < 500; ++i)
            queue.async([&, i] {
                allOnQueue = allOnQueue && queue.isCurrent();
                order.push_back(i);
            });
        // sync returns once its task has run, so threadName can be read without a lock. Tasks keep
        // their order, so the first 500 are finished by then as well.
        queue.sync([&] { threadName = QThread::currentThread()->objectName(); });
        // Destruction runs what was already posted.
        for (int i = 500; i < 1000; ++i)
            queue.async([&, i] { order.push_back(i); });
    }
    ASSERT_EQ(order.size(), 1000u);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(order[std::size_t(i)], i);
    EXPECT_TRUE(allOnQueue);
    EXPECT_EQ(threadName, QStringLiteral("com.quorvane.test.io"));
}

TEST(SerialQueueTest, SyncFromTheQueueItselfRunsInline)
{
    SerialQueue queue(QStringLiteral("q"));
    int value = 0;
    // Were the inner call queued, it would wait behind the outer task that is itself waiting for
    // it, and the test would hang.
    queue.sync([&] { queue.sync([&] { value = 42; }); });
    EXPECT_EQ(value, 42);
}

TEST(SerialQueueTest, TasksCanOwnQtObjectsAndTimers)
{
    SerialQueue queue(QStringLiteral("q"));
    std::atomic<bool> fired = false;
    queue.async([&] {
        // The timer is made inside a task because a QTimer must be started from the thread it
        // lives in, and its parent must live there too. The timeout arrives only if the queue's
        // thread runs an event loop.
        auto *timer = new QTimer(queue.context());
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, timer, [&] { fired = queue.isCurrent(); });
        timer->start(1);
    });
    EXPECT_TRUE(qv::test::waitUntil([&] { return fired.load(); }));
}

TEST(SchedulerTest, LiveSchedulerRunsOnTheExecutorUnlessCancelled)
{
    SerialQueue queue(QStringLiteral("q"));
    std::atomic<int> ran = 0;
    std::atomic<bool> onQueue = false;
    // The returned handle is dropped here and the task is still expected to run, so letting go of
    // a handle must not cancel it.
    qv::QtScheduler::shared().after(5ms, queue, [&] {
        onQueue = queue.isCurrent();
        ++ran;
    });
    // Adding 100 makes a wrong run visible: the final count would be 101, not 1.
    auto cancelled = qv::QtScheduler::shared().after(5ms, queue, [&] { ran += 100; });
    cancelled->cancel();
    bool mainRan = false;
    qv::QtScheduler::shared().after(1ms, qv::mainExecutor(), [&] { mainRan = qv::mainExecutor().isCurrent(); });
    // mainRan needs no atomic: its task runs on the main executor's thread, the one that polls
    // here. The wait therefore has to let main-thread tasks run.
    EXPECT_TRUE(qv::test::waitUntil([&] { return ran.load() >= 1 && mainRan; }));
    queue.sync([] {});
    // The pause outlasts the 5 ms delay, giving a task that was not really cancelled the time to
    // show itself.
    QThread::msleep(20);
    EXPECT_EQ(ran.load(), 1);
    EXPECT_TRUE(onQueue);
}

TEST(VirtualTimeTest, RunsDueTasksInTimeOrderAsTimeAdvances)
{
    qv::test::VirtualTime time(1000);
    std::vector<std::pair<int, std::int64_t>> log;
    auto &main = qv::mainExecutor();
    time.after(300ms, main, [&] { log.push_back({3, time.nowMs()}); });
    time.after(100ms, main, [&] {
        log.push_back({1, time.nowMs()});
        // The delay counts from the running task's time, 1100, so this is due at 1200 and belongs
        // to the same advance. Were the clock moved to the end of the span first, it would be due
        // at 1350.
        time.after(100ms, main, [&] { log.push_back({2, time.nowMs()}); }); // falls inside the span
    });
    time.after(100ms, main, [&] { log.push_back({11, time.nowMs()}); }); // same due time: posting order
    auto cancelled = time.after(50ms, main, [&] { log.push_back({-1, time.nowMs()}); });
    cancelled->cancel();

    // This covers 1000 to 1250. The cancelled task at 1050 is skipped, two tasks run at 1100 in
    // posting order, and the nested one runs at 1200. Only the task due at 1300 stays pending.
    time.advance(250ms);
    EXPECT_EQ(log, (std::vector<std::pair<int, std::int64_t>> {{1, 1100}, {11, 1100}, {2, 1200}}));
    EXPECT_EQ(time.nowMs(), 1250);
    EXPECT_EQ(time.pendingTasks(), 1u);
    time.advance(50ms);
    EXPECT_EQ(log.back(), (std::pair<int, std::int64_t> {3, 1300}));
    EXPECT_EQ(time.pendingTasks(), 0u);
}

TEST(VirtualTimeTest, RunsQueueTasksOnTheirQueue)
{
    qv::test::VirtualTime time;
    SerialQueue queue(QStringLiteral("q"));
    bool onQueue = false;
    queue.asyncAfter(time, 5s, [&] { onQueue = queue.isCurrent(); });
    // One millisecond short of the delay; the next advance lands exactly on the due time, which
    // counts as due.
    time.advance(4999ms);
    EXPECT_FALSE(onQueue);
    // onQueue is a plain bool read right after this call, so the test relies on advance returning
    // only once the task has finished on the other thread.
    time.advance(1ms);
    EXPECT_TRUE(onQueue);
}

} // namespace

namespace {

// Each queue's thread has an alternate signal stack of its own, so the crash reporter's handler
// still runs after a stack overflow there.
TEST(SerialQueueTest, ItsThreadHasItsOwnAlternateSignalStack)
{
    qv::SerialQueue queue(QStringLiteral("altstack"));
    stack_t onQueue {};
    // A null first argument only queries. The setting belongs to the calling thread, so the query
    // has to run on the queue.
    queue.sync([&onQueue] { ::sigaltstack(nullptr, &onQueue); });
    EXPECT_FALSE(onQueue.ss_flags & SS_DISABLE);
    // The struct starts zeroed, so a failed query would pass the flag check above but not this
    // one.
    EXPECT_GE(onQueue.ss_size, std::size_t(64 * 1024));
    stack_t onMain {};
    ::sigaltstack(nullptr, &onMain);
    EXPECT_NE(onQueue.ss_sp, onMain.ss_sp);
}

} // namespace
