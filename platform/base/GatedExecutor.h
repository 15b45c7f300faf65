#pragma once

#include "platform/base/Executor.h"

#include <memory>
#include <mutex>

namespace qv {

// Forwards tasks to a target executor until closed, then drops them. For completions that may
// arrive after their receiver and its queue are gone (an HTTP reply to a destroyed service): the
// receiver closes the gate before its queue dies, and every completion holds a shared_ptr to the
// gate, so the gate itself outlives each post made through it.
class GatedExecutor final : public Executor {
public:
    explicit GatedExecutor(Executor &target)
        : target_(&target)
    {}

    static std::shared_ptr<GatedExecutor> create(Executor &target) { return std::make_shared<GatedExecutor>(target); }

    // Once it returns, no task reaches the target any more.
    void close()
    {
        std::lock_guard guard(lock_);
        target_ = nullptr;
    }

    void post(std::function<void()> task) override
    {
        // Declared before the guard: a dropped task (which may hold the last reference to this
        // gate) is destroyed only after the lock is released.
        std::function<void()> dropped;
        std::lock_guard guard(lock_);
        if (target_)
            target_->post(std::move(task));
        else
            dropped = std::move(task);
    }

    bool isCurrent() const override
    {
        std::lock_guard guard(lock_);
        return target_ && target_->isCurrent();
    }

    QObject *context() const override
    {
        std::lock_guard guard(lock_);
        return target_ ? target_->context() : nullptr;
    }

private:
    mutable std::mutex lock_;
    Executor *target_;
};

} // namespace qv
