/*
 * Counts the live calls of the process under one mutex and touches the power holds only when the
 * count leaves 0 or returns to it. The state is a function-local static, so it is made on first
 * use and shared by every caller.
 */
#include "sdk/ScreenShare/CallAwakeGuard.h"

#include "platform/base/DebugLog.h"
#include "sdk/ScreenShare/AwakeAssertions.h"

#include <cstdint>
#include <mutex>

namespace {

struct State {
    std::mutex lock; // guards count and assertions
    std::int64_t count = 0;
    AwakeAssertions assertions {
        {QStringLiteral("Quorvane:call"), QStringLiteral("Quorvane 音视频通话中"), QStringLiteral("call awake: ")}};
};

State &state()
{
    static State shared;
    return shared;
}

} // namespace

void CallAwakeGuard::acquire()
{
    State &s = state();
    std::lock_guard guard(s.lock);
    if (s.count++ > 0) {
        quorvaneDebugLog(QStringLiteral("call awake: 已持有(引用计数=%1,不重复建断言)").arg(s.count));
        return;
    }
    // A failed take still counts as a holder: its release() stays balanced, and overlapping calls
    // do not try again.
    if (s.assertions.take())
        quorvaneDebugLog(QStringLiteral("call awake: 已阻止显示器休眠(通话期间常亮,assertion=Quorvane:call)"));
    else
        quorvaneDebugLog(QStringLiteral("call awake: 阻止显示器休眠失败 —— 通话照常,但屏幕息屏后画面会黑"));
}

void CallAwakeGuard::release()
{
    State &s = state();
    std::lock_guard guard(s.lock);
    if (s.count <= 0)
        return;
    if (--s.count > 0) {
        quorvaneDebugLog(QStringLiteral("call awake: 仍被其他会话持有(引用计数=%1)").arg(s.count));
        return;
    }
    s.assertions.giveBack();
    quorvaneDebugLog(QStringLiteral("call awake: 已恢复显示器电源策略(通话结束)"));
}
