/*
 * Counts seconds with a chain of single timers: start() arms the first, and each tick lowers the
 * count and arms its successor until the count is 0.
 */
#include "app/Account/HomeCodeCountdown.h"

#include "platform/base/Executor.h"

#include <algorithm>

HomeCodeCountdown::HomeCodeCountdown(qv::Scheduler &scheduler, std::function<void()> onTick)
    : scheduler_(scheduler)
    , onTick_(std::move(onTick))
{}

HomeCodeCountdown::~HomeCodeCountdown()
{
    if (timer_)
        timer_->cancel();
}

void HomeCodeCountdown::start(std::int64_t seconds)
{
    // Without this cancel a restart would leave two chains running, each taking off a second.
    if (timer_)
        timer_->cancel();
    remaining_ = std::max<std::int64_t>(seconds, 1);
    scheduleTick();
}

QString HomeCodeCountdown::label() const
{
    return remaining_ > 0 ? QString::number(remaining_) + QLatin1Char('s') : QStringLiteral("获取验证码");
}

void HomeCodeCountdown::scheduleTick()
{
    // The weak reference drops a tick already posted when the countdown is gone.
    timer_ = scheduler_.after(std::chrono::seconds(1), qv::mainExecutor(),
                              [this, self = qv::WeakRef<HomeCodeCountdown>(this)] {
                                  if (!self)
                                      return;
                                  remaining_ = std::max<std::int64_t>(remaining_ - 1, 0);
                                  // The next tick is armed before the callback runs, so a callback
                                  // that calls start() cancels it instead of running beside it.
                                  if (remaining_ > 0)
                                      scheduleTick();
                                  else
                                      timer_.reset();
                                  if (onTick_)
                                      onTick_();
                              });
}
