#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

namespace qv {

// Somewhere work can be sent to run: the main thread or a SerialQueue. Every asynchronous call
// names the Executor its completion runs on.
class Executor {
public:
    virtual ~Executor() = default;
    // Runs `task` later on this executor, after everything posted before it.
    virtual void post(std::function<void()> task) = 0;
    // True when called on the thread this executor runs its tasks on.
    virtual bool isCurrent() const = 0;
    // A QObject living on the executor's thread, for Qt objects and timers that must be there.
    virtual QObject *context() const = 0;
};

// The main (GUI) thread's executor. Valid once a QCoreApplication exists.
Executor &mainExecutor();

// Runs `task` on the main thread.
void onMain(std::function<void()> task);

// Runs `task` on the main thread unless `guard` has been destroyed by then. `guard` is read only on
// the main thread, so it may be destroyed there at any time.
template <class Guard> void onMain(Guard *guard, std::function<void()> task)
{
    onMain([guard = QPointer<Guard>(guard), task = std::move(task)] {
        if (guard)
            task();
    });
}

// Runs `task` on `executor` and waits for it; inline when already on that executor.
void runSync(Executor &executor, const std::function<void()> &task);

} // namespace qv
