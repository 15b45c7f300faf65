/*
 * Sends tasks to the main thread through Qt's event queue, and lets a thread block until a task
 * has run on another executor.
 */
#include "platform/base/Executor.h"

#include <QCoreApplication>
#include <QThread>

#include <condition_variable>
#include <mutex>

namespace qv {
namespace {

class MainThreadExecutor final : public Executor {
public:
    void post(std::function<void()> task) override
    {
        // Queued even when the caller is on the main thread, so the task does not run inside
        // post().
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task), Qt::QueuedConnection);
    }
    bool isCurrent() const override
    {
        const auto *app = QCoreApplication::instance();
        return app && QThread::currentThread() == app->thread();
    }
    QObject *context() const override { return QCoreApplication::instance(); }
};

} // namespace

Executor &mainExecutor()
{
    static MainThreadExecutor executor;
    return executor;
}

void onMain(std::function<void()> task)
{
    mainExecutor().post(std::move(task));
}

void runSync(Executor &executor, const std::function<void()> &task)
{
    if (executor.isCurrent()) {
        task();
        return;
    }
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    executor.post([&] {
        task();
        // Notifying under the lock keeps `cv` alive: the waiter cannot return and destroy it
        // before this lock is released. `done` covers a task that finishes before the wait begins,
        // and spurious wake-ups.
        std::lock_guard lock(m);
        done = true;
        cv.notify_one();
    });
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return done; });
}

} // namespace qv
