#include "platform/base/CredentialQueue.h"

#include "platform/base/Executor.h"
#include "platform/base/Scheduler.h"

#include <utility>

namespace qv {

CredentialQueue::CredentialQueue(CredentialStore &store, Scheduler &scheduler, std::chrono::milliseconds timeout)
    : store_(store)
    , scheduler_(scheduler)
    , timeout_(timeout)
{}

void CredentialQueue::run(Work work, std::function<void(Answer)> done)
{
    // Behind work still out (the first call of a store that chose the file on its way), in order.
    if (!busy() && store_.backend() == CredentialStore::Backend::ownerOnlyFile) {
        done(work(store_));
        return;
    }
    waiting_.push_back({std::move(work), std::move(done)});
    if (!running_)
        startNext();
}

void CredentialQueue::startNext()
{
    if (waiting_.empty())
        return;
    running_ = true;
    Job job = std::move(waiting_.front());
    waiting_.pop_front();
    // Whichever comes first, the answer or the time-out, completes the job; the other finds it done.
    auto done = std::make_shared<std::function<void(Answer)>>(std::move(job.done));
    const WeakRef<CredentialQueue> self(this);
    const TimerHandle timer = scheduler_.after(timeout_, mainExecutor(), [self, done] {
        if (!self)
            return;
        if (auto complete = std::exchange(*done, nullptr))
            complete(
                Error {QLatin1String(kDomain), kTimedOut, QStringLiteral("the Secret Service gave no answer in time")});
    });
    CredentialStore &store = store_;
    CredentialStore::serviceThread().post([self, done, timer, work = std::move(job.work), &store] {
        Answer answer = work(store);
        onMain([self, done, timer, answer = std::move(answer)]() mutable {
            timer->cancel();
            if (!self)
                return;
            self->running_ = false;
            if (auto complete = std::exchange(*done, nullptr))
                complete(std::move(answer));
            // Only now does the next call go out (unless the completion sent one): one call waits
            // on the service at a time.
            if (self && !self->running_)
                self->startNext();
        });
    });
}

} // namespace qv
