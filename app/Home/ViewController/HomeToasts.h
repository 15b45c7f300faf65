#pragma once

#include "platform/base/Scheduler.h"

#include <QString>

#include <chrono>

class HomeToastView;
class HomeViewController;

// The home window's transient message over the main column: at most two lines, hidden 4.2 s after
// the latest one.
class HomeToasts final {
public:
    static constexpr std::chrono::milliseconds kHideDelay {4200};

    explicit HomeToasts(HomeViewController &home);
    ~HomeToasts();

    // A blank text is ignored and leaves a visible toast as it is.
    void show(const QString &text);
    // Sizes and centres the visible toast in the main column.
    void layout();
    HomeToastView *view() const { return toast_; }

private:
    HomeViewController &home_;
    HomeToastView *toast_;
    qv::TimerHandle hide_;
};
