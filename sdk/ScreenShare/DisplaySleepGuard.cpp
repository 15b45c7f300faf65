/*
 * Switches one process-wide pair of power holds on and off under a mutex. The holds themselves are
 * the state, so there is no separate flag to keep in step with them.
 */
#include "sdk/ScreenShare/DisplaySleepGuard.h"

#include "platform/base/DebugLog.h"
#include "sdk/ScreenShare/AwakeAssertions.h"

#include <mutex>

namespace {

struct State {
    std::mutex lock; // guards assertions
    AwakeAssertions assertions {
        {QStringLiteral("Quorvane:screen-share"), QStringLiteral("Quorvane 屏幕共享中"), QStringLiteral("sender: ")}};
};

State &state()
{
    static State shared;
    return shared;
}

} // namespace

void DisplaySleepGuard::acquire()
{
    State &s = state();
    std::lock_guard guard(s.lock);
    if (s.assertions.displayHeld())
        return;
    s.assertions.giveBackSystem();
    if (s.assertions.take())
        quorvaneDebugLog(QStringLiteral("sender: 已阻止显示器休眠(共享期间常亮,assertion=Quorvane:screen-share)"));
    else
        quorvaneDebugLog(QStringLiteral("sender: 阻止显示器休眠失败 —— 共享照常,但屏幕息屏后共享画面会变黑"));
}

void DisplaySleepGuard::release()
{
    State &s = state();
    std::lock_guard guard(s.lock);
    // Tests both holds, because a take that failed for the display may still have left the system
    // hold, which must be given back too.
    if (!s.assertions.displayHeld() && !s.assertions.systemHeld())
        return;
    s.assertions.giveBack();
    quorvaneDebugLog(QStringLiteral("sender: 已恢复显示器电源策略(共享结束)"));
}
