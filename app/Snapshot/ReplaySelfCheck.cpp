/*
 * Drives one replay window through opening, seeking, closing and process exit with timers on the
 * main executor. The window and the timer handles live in one function-local static, because
 * runWindowSmoke() returns before any step has run. The exit step is scheduled by the closing
 * step, so it cannot come before it.
 */
#include "app/Snapshot/ReplaySelfCheck.h"

#include "app/Replay/ReplayPlayerEngine.h"
#include "app/Replay/Views/ReplayPlayerView.h"
#include "app/Replay/Views/ReplayPlayerWindow.h"
#include "app/Snapshot/HomeWindowCenterSelfCheck.h"
#include "platform/base/Executor.h"
#include "platform/base/Scheduler.h"

#include <QGuiApplication>
#include <QPointer>

#include <algorithm>
#include <memory>

namespace ReplaySelfCheck {

namespace {

constexpr std::chrono::milliseconds kExitAfterClose {300};
constexpr double kSeekAfterAtMost = 0.8;

// The smoke run's window and its pending steps: they outlive the call that made them.
struct Smoke {
    std::unique_ptr<ReplayPlayerWindow> window;
    std::vector<qv::TimerHandle> steps;
};

Smoke &smokeWindow()
{
    static Smoke smoke;
    return smoke;
}

// Fractions of a millisecond are cut off: 0.8 s gives 800 ms.
std::chrono::milliseconds millis(double seconds)
{
    return std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000));
}

} // namespace

void runWindowSmoke(double seconds, SmokeHooks hooks)
{
    const ReplayPayload payload = previewPayload();
    Smoke &smoke = smokeWindow();
    // Closing the window is a step of the run, not the end of the application: the run ends it.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    // Not a preview: the engine makes real players for media that cannot load.
    smoke.window = std::make_unique<ReplayPlayerWindow>(
        ReplayEngineServices::live(), payload, QStringLiteral("回放窗口冒烟自检"),
        QStringLiteral("自检 · 不联网 · 媒体必然失败"), QStringLiteral("participant"), false);
    smoke.window->show();
    smoke.window->raise();
    smoke.window->activateWindow();
    hooks.log(QStringLiteral("replay smoke 窗口已打开 tiles=%1 timeline=").arg(payload.tiles.size()) +
              QLatin1String(payload.timeline ? "true" : "false") + QStringLiteral(" seconds=") +
              HomeWindowCenterSelfCheck::numberText(seconds));

    qv::Scheduler &scheduler = qv::QtScheduler::shared();
    // Becomes null if the window is destroyed before a step runs, which the steps test before
    // touching it.
    QPointer<ReplayPlayerWindow> window(smoke.window.get());
    // With 1 s the seek comes at 0.5 s; with 4 s the cap holds it at 0.8 s. For positive durations
    // it precedes the close.
    smoke.steps.push_back(
        scheduler.after(millis(std::min(0.5 * seconds, kSeekAfterAtMost)), qv::mainExecutor(), [window, hooks] {
            if (!window)
                return;
            ReplayPlayerEngine &engine = window->playerView()->engine();
            // A total of 1830000 ms puts the playhead at 732000 ms.
            engine.seekToAndSync(static_cast<std::int64_t>(double(engine.totalMs()) * 0.4));
            hooks.log(QStringLiteral("replay smoke 播放头已挪到 40%(三格各自建播放器)"));
        }));
    smoke.steps.push_back(scheduler.after(millis(seconds), qv::mainExecutor(), [window, hooks] {
        hooks.log(QStringLiteral("replay smoke 关闭窗口"));
        if (window) {
            // The tile states are logged before close(), while the player is still open.
            window->playerView()->logTileStates(QStringLiteral("smoke"));
            window->close();
        }
        // Scheduled from here so that the delay counts from the close, and even when the window is
        // already gone. The event loop gets that time to finish the teardown.
        smokeWindow().steps.push_back(qv::QtScheduler::shared().after(kExitAfterClose, qv::mainExecutor(), [hooks] {
            // The mark and the last line must precede exit(), which does not come back.
            hooks.markCleanExit();
            hooks.log(QStringLiteral("replay smoke 退出码 0(窗口/引擎/关窗全程无崩溃)"));
            hooks.exit(0);
        }));
    }));
}

} // namespace ReplaySelfCheck
