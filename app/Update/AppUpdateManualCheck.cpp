/*
 * Runs the user's update check through a single progress window, which window_ owns from
 * beginManualCheck to finishManualCheck. The manager's check, download and install parts do the
 * work; the methods here set up the window, route its buttons to those parts, and translate
 * results into phases. Every phase change after the first goes through show(), which drops it when
 * no window is open, so a late result needs no test by its caller. attach() has to come first,
 * since without a manager no check begins and no watchdog is armed.
 */
#include "app/Update/AppUpdateManualCheck.h"

#include "app/Update/AppUpdateAlert.h"
#include "app/Update/AppUpdateCheckPart.h"
#include "app/Update/AppUpdateDownloadPart.h"
#include "app/Update/AppUpdateInstallPart.h"
#include "app/Update/AppUpdateManager.h"
#include "app/Update/AppUpdatePrompts.h"
#include "platform/base/Executor.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QScreen>

#include <chrono>

namespace {

constexpr std::chrono::seconds kWatchdog {12};

} // namespace

AppUpdateManualCheck::~AppUpdateManualCheck()
{
    stopManualCheckWatchdog();
}

void AppUpdateManualCheck::attach(AppUpdateManager &manager)
{
    manager_ = &manager;
}

AppUpdateManualCheck::Info AppUpdateManualCheck::manualInfo(const AppUpdatePayload &payload)
{
    return {payload.currentVersion, payload.latestVersion, AppUpdateAlert::releaseNotes(payload)};
}

void AppUpdateManualCheck::bringManualWindowToFront()
{
    if (!window_)
        return;
    window_->window().raise();
    window_->window().activateWindow();
}

void AppUpdateManualCheck::beginManualCheck()
{
    if (!manager_)
        return;
    // Clears what an earlier offer left behind. The manual download button reads state().payload
    // when clicked, so an old payload kept here would open the old offer's URL while the new check
    // is still running.
    manager_->download().cancelActiveDownload();
    manager_->state().payload.reset();

    // If a window is still open, this assignment destroys its controller.
    window_ = std::make_unique<AppUpdateProgressWindowController>(manager_->environment().services.scheduler);
    AppUpdateProgressWindowController &controller = *window_;
    QPointer<AppUpdateManager> guard = manager_;
    QPointer<AppUpdateManualCheck> self(this);
    // The callbacks hold weak pointers because finishManualCheck hands the controller to a queued
    // task, so the window can outlive this object for a moment.
    controller.onClose = [self] {
        if (self)
            self->finishManualCheck();
    };
    controller.onRetry = [self] {
        if (self)
            self->retryManualCheck();
    };
    controller.onManualDownload = [guard] {
        // The payload is looked up at the click, not captured: it was reset above and exists only
        // once an answer has been stored.
        if (guard && guard->state().payload)
            guard->install().openDownloadURL(*guard->state().payload);
    };
    controller.onOpenInstaller = [guard] {
        if (guard)
            guard->install().openDownloadedInstaller();
    };
    controller.setPhase(Phase::checking(manager_->environment().appVersion));

    QDialog &window = controller.window();
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        // Centres on the area that the taskbar or menu bar leaves free, not on the full screen.
        QRect frame(QPoint(), window.size());
        frame.moveCenter(screen->availableGeometry().center());
        window.move(frame.topLeft());
    }
    window.show();
    window.raise();
    window.activateWindow();
    // The window becomes the application's modal one from the event loop's top level, once no other
    // modal dialog, popup or menu is open.
    QPointer<AppUpdateProgressWindowController> shown(&controller);
    AppUpdatePrompts::scheduleModalEntry([self, shown] {
        // By the time this runs the user may have closed the window or a new check may have
        // replaced it; either way this entry must not bring the old one back.
        if (!self || !shown || self->window_.get() != shown.data() || !shown->window().isVisible())
            return;
        QDialog &modal = shown->window();
        // Qt applies a changed modality only when a window is shown again, hence the hide before
        // it and the show after it.
        modal.hide();
        modal.setWindowModality(Qt::ApplicationModal);
        modal.show();
        modal.raise();
        modal.activateWindow();
    });
    manager_->log(QStringLiteral("app-update: 手动检查开始(进度窗)"));
    // Started last, so that even an answer given during this call finds window_ set and its phase
    // is shown.
    manager_->check().checkForUpdate(true);
}

// Reuses the open window, with its callbacks and modality, and only takes its phase back to
// checking. The download and payload are cleared for the same reason as in beginManualCheck.
void AppUpdateManualCheck::retryManualCheck()
{
    if (!window_ || !manager_)
        return;
    manager_->download().cancelActiveDownload();
    manager_->state().payload.reset();
    show(Phase::checking(manager_->environment().appVersion));
    manager_->log(QStringLiteral("app-update: 手动检查重试"));
    manager_->check().checkForUpdate(true);
}

void AppUpdateManualCheck::finishManualCheck()
{
    if (!window_)
        return;
    // Emptying window_ first makes manualWindowOpen() false at once: a nested call returns early,
    // and phases that arrive from now on are dropped. The check itself is not cancelled here.
    std::unique_ptr<AppUpdateProgressWindowController> controller = std::move(window_);
    stopManualCheckWatchdog();
    controller->window().hide();
    // Possibly called from one of its own buttons: it goes once that click is over.
    qv::onMain([held = std::shared_ptr<AppUpdateProgressWindowController>(std::move(controller))] {});
    if (manager_)
        manager_->log(QStringLiteral("app-update: 手动检查结束"));
}

void AppUpdateManualCheck::startManualCheckWatchdog()
{
    if (!manager_)
        return;
    // Only one timer runs at a time, so the 12 s count from the latest call.
    stopManualCheckWatchdog();
    QPointer<AppUpdateManualCheck> self(this);
    watchdog_ = manager_->environment().services.scheduler.after(kWatchdog, qv::mainExecutor(), [self] {
        if (self)
            self->watchdogFired();
    });
}

void AppUpdateManualCheck::watchdogFired()
{
    watchdog_.reset();
    // manualDownloading and the other phase setters leave the timer running, so the phase is
    // tested here: a check answered after 3 s that is downloading at 12 s is not turned into a
    // failure.
    if (!manager_ || !window_ || window_->phase().kind != Phase::Kind::checking)
        return;
    manager_->log(QStringLiteral("app-update: 手动检查超时(检测请求无任何回调),给出失败结果"));
    // A reply arriving later belongs to an older generation and is dropped.
    ++manager_->state().checkGeneration;
    show(Phase::failed(QStringLiteral("检查更新失败"), QStringLiteral("更新服务器响应超时，请检查网络后重试。"), true));
    manager_->environment().report(QStringLiteral("检查更新超时(检测请求无回调)"), QStringLiteral("UpdateCheckTimeout"),
                                   qv::json::Json {{"manual", true}});
}

// Does nothing when no timer is set, so callers need not know whether one is running.
void AppUpdateManualCheck::stopManualCheckWatchdog()
{
    if (watchdog_)
        watchdog_->cancel();
    watchdog_.reset();
}

void AppUpdateManualCheck::manualCheckFailed(bool manual, const QString &title, const QString &message)
{
    // A failed automatic check must not change a window that belongs to the user's check.
    if (!manual || !window_)
        return;
    stopManualCheckWatchdog();
    show(Phase::failed(title, message, true));
}

void AppUpdateManualCheck::manualUpToDate(const QString &version)
{
    show(Phase::upToDate(version));
}

void AppUpdateManualCheck::manualDownloading(const AppUpdatePayload &payload, std::int64_t downloaded,
                                             std::int64_t total)
{
    show(Phase::downloading(manualInfo(payload), downloaded, total));
}

void AppUpdateManualCheck::manualDownloadOnly(const AppUpdatePayload &payload, const QString &message,
                                              const QString &actionTitle)
{
    show(Phase::manualDownload(manualInfo(payload), message, actionTitle));
}

// Unlike manualCheckFailed, this takes no manual flag and leaves the watchdog alone, which then
// ignores the failed phase.
void AppUpdateManualCheck::manualFailed(const QString &title, const QString &message)
{
    show(Phase::failed(title, message, true));
}

void AppUpdateManualCheck::manualInstalling(const AppUpdatePayload &payload)
{
    show(Phase::installing(manualInfo(payload)));
}

void AppUpdateManualCheck::manualInstallFallback(const AppUpdatePayload &payload, const QString &reason)
{
    show(Phase::installFallback(manualInfo(payload), reason));
}

// Only hides the window. window_ stays set, so manualWindowOpen() still returns true afterwards.
void AppUpdateManualCheck::endManualModal()
{
    // The application quits for the install: the window leaves the screen with its modal session.
    if (window_ && QApplication::activeModalWidget() == &window_->window())
        window_->window().hide();
}

void AppUpdateManualCheck::show(const Phase &phase)
{
    if (window_)
        window_->setPhase(phase);
}
