#pragma once

#include "platform/base/Scheduler.h"
#include "platform/base/WeakRef.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

// The resend cool-down of the SMS-code windows: counts whole seconds down to 0 on the scheduler,
// calling `onTick` after each second; destroying it stops it.
class HomeCodeCountdown final : public qv::Trackable {
public:
    HomeCodeCountdown(qv::Scheduler &scheduler, std::function<void()> onTick);
    ~HomeCodeCountdown();
    HomeCodeCountdown(const HomeCodeCountdown &) = delete;
    HomeCodeCountdown &operator=(const HomeCodeCountdown &) = delete;

    // Restarts the count at `seconds`, but at least 1.
    void start(std::int64_t seconds);
    std::int64_t remaining() const { return remaining_; }
    // "60s" while counting, else "获取验证码".
    QString label() const;

private:
    void scheduleTick();

    qv::Scheduler &scheduler_;
    std::function<void()> onTick_;
    std::int64_t remaining_ = 0;
    qv::TimerHandle timer_;
};
