#pragma once

#include "platform/base/Executor.h"
#include "platform/base/Scheduler.h"

#include <chrono>
#include <functional>
#include <memory>

// A repeating timer on the Scheduler, on the main thread: the first tick one period after start,
// then one each period until stop or destruction. A tick that stops the timer ends it.
class RepeatingTimer {
public:
    explicit RepeatingTimer(qv::Scheduler &scheduler)
        : scheduler_(scheduler)
    {}
    ~RepeatingTimer() { stop(); }
    RepeatingTimer(const RepeatingTimer &) = delete;
    RepeatingTimer &operator=(const RepeatingTimer &) = delete;

    bool running() const { return bool(token_); }

    void start(std::chrono::milliseconds period, std::function<void()> tick)
    {
        stop();
        token_ = std::make_shared<int>(0);
        arm(period, std::make_shared<std::function<void()>>(std::move(tick)), token_);
    }

    void stop()
    {
        token_.reset();
        if (pending_)
            pending_->cancel();
        pending_.reset();
    }

private:
    void arm(std::chrono::milliseconds period, std::shared_ptr<std::function<void()>> tick,
             const std::shared_ptr<int> &token)
    {
        pending_ = scheduler_.after(period, qv::mainExecutor(), [this, period, tick, weak = std::weak_ptr<int>(token)] {
            const auto alive = weak.lock();
            if (!alive)
                return; // stopped, or the timer is gone
            arm(period, tick, alive);
            (*tick)();
        });
    }

    qv::Scheduler &scheduler_;
    std::shared_ptr<int> token_;
    qv::TimerHandle pending_;
};
