/*
 * Performs one manual check and turns what the progress window shows into an exit code. run()
 * queues the start on the main executor and arms a poll; each tick reads the window through the
 * manager's surfaces and judges its phase, without hooking into the check itself. One Watch,
 * shared by the successive timer callbacks, carries the counters between ticks. The chain ends
 * when tick() returns false and no further timer is armed.
 */
#include "app/Update/AppUpdateManualSelfCheck.h"

#include "app/Update/AppUpdateManager.h"
#include "app/Update/AppUpdateProgressWindowController.h"
#include "platform/base/Executor.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>

#include <chrono>
#include <memory>

namespace {

using Phase = AppUpdateProgressWindowController::Phase;

constexpr auto kTick = std::chrono::milliseconds(200);
// 50 ticks of 200 ms make the 10 s limit. The test is ticks > kTicks, so the run is given up on
// the 51st tick, at about 10.2 s.
constexpr int kTicks = 50;

// Text for the timeout line, which may be needed when no window ever opened, so null is accepted.
QString describe(const AppUpdateProgressWindowController *window)
{
    if (!window)
        return QStringLiteral("无进度窗");
    const Phase &phase = window->phase();
    switch (phase.kind) {
    case Phase::Kind::checking:
        return QStringLiteral("checking(") + phase.version + QLatin1Char(')');
    case Phase::Kind::upToDate:
        return QStringLiteral("upToDate(") + phase.version + QLatin1Char(')');
    case Phase::Kind::downloading:
        return QStringLiteral("downloading(%1, %2/%3)")
            .arg(phase.info.latestVersion)
            .arg(phase.downloadedBytes)
            .arg(phase.totalBytes);
    case Phase::Kind::installing:
        return QStringLiteral("installing(") + phase.info.latestVersion + QLatin1Char(')');
    case Phase::Kind::manualDownload:
        return QStringLiteral("manualDownload(") + phase.info.latestVersion + QStringLiteral(", ") + phase.message +
               QLatin1Char(')');
    case Phase::Kind::installFallback:
        return QStringLiteral("installFallback(") + phase.info.latestVersion + QStringLiteral(", ") + phase.message +
               QLatin1Char(')');
    case Phase::Kind::failed:
        return QStringLiteral("failed(") + phase.title + QStringLiteral(", ") + phase.message + QLatin1Char(')');
    }
    return QString();
}

struct Watch {
    // Weak: if the manager goes away, tick() sees no window and the run ends by its time limit.
    QPointer<AppUpdateManager> manager;
    // Contains a reference to the scheduler, which therefore has to outlive the run.
    AppUpdateManualSelfCheck::Environment environment;
    int ticks = 0;
    bool modalSeen = false;

    void end(const QString &line, int code)
    {
        environment.systemLog(line);
        // The window's modal session ends with the run.
        if (QWidget *modal = QApplication::activeModalWidget())
            modal->hide();
        // Marked before the exit call, after which nothing more may get to run.
        environment.markCleanExit();
        environment.exit(code);
    }

    // False once the run has ended.
    bool tick()
    {
        ++ticks;
        const AppUpdateProgressWindowController *window = manager ? manager->surfaces().manualWindow() : nullptr;
        // Remembered once seen. The window turns modal some time after it is first shown, so an
        // up-to-date answer can come earlier; the run then keeps polling until a tick has seen the
        // modal window.
        if (window && QApplication::activeModalWidget() == &window->window())
            modalSeen = true;
        if (window && window->phase().kind == Phase::Kind::upToDate && modalSeen) {
            end(QStringLiteral("app-update-manual-self-check 通过(模态上屏 → 已是最新)退出码 0"), 0);
            return false;
        }
        // Fails at once, whether or not the window was seen as modal.
        if (window && window->phase().kind == Phase::Kind::failed) {
            end(QStringLiteral("app-update-manual-self-check 失败:窗口落到失败态(") + window->phase().title +
                    QStringLiteral(": ") + window->phase().message + QLatin1Char(')'),
                1);
            return false;
        }
        // Tested after the phases, so a result that is there on the last tick still counts.
        if (ticks > kTicks) {
            end(QStringLiteral("app-update-manual-self-check 失败:10s 内没出结果 phase=") + describe(window) +
                    QStringLiteral(" modalSeen=") + (modalSeen ? QStringLiteral("true") : QStringLiteral("false")),
                1);
            return false;
        }
        return true;
    }
};

// Arms a single tick, and the next one only after that has finished. The captured pointer keeps
// the Watch alive in between.
void schedule(const std::shared_ptr<Watch> &watch)
{
    watch->environment.scheduler.after(kTick, qv::mainExecutor(), [watch] {
        if (watch->tick())
            schedule(watch);
    });
}

} // namespace

namespace AppUpdateManualSelfCheck {

void run(AppUpdateManager &manager, Environment environment)
{
    // Logged before the next line moves the environment into the Watch.
    environment.systemLog(QStringLiteral("app-update-manual-self-check 开始 base=") + environment.bizServerURL);
    auto watch = std::make_shared<Watch>(Watch {&manager, std::move(environment)});
    QPointer<AppUpdateManager> guard(&manager);
    qv::onMain([guard] {
        if (!guard)
            return;
        // No automatic check later, and nothing postponed or prompted from before.
        AppUpdateState &state = guard->state();
        state.didCheck = true;
        state.postponedThisProcess = false;
        state.promptedThisProcess = false;
        guard->surfaces().beginManualCheck();
    });
    // Ticks that come before the queued start has opened the window find none and are merely
    // counted.
    schedule(watch);
}

} // namespace AppUpdateManualSelfCheck
