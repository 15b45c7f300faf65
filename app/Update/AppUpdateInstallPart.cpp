/*
 * Installs the downloaded package or, where that is not possible, opens the file or its web
 * address for the user. performPrimaryAction serves callers that want to know whether the
 * application keeps running, while beginAutomaticInstall drives the manual window and adds a
 * watchdog. Both read the path the download part stored in the shared state, and both try the
 * in-place install just for .tgz files. An outcome without a fallback reason means the install
 * helper has started, so the process must quit to let it work.
 */
#include "app/Update/AppUpdateInstallPart.h"

#include "app/Update/AppUpdateManager.h"
#include "platform/base/Executor.h"

#include <QFileInfo>
#include <QPointer>
#include <QUrl>

#include <chrono>
#include <memory>

namespace {

constexpr auto kInstallWatchdog = std::chrono::seconds(30);
constexpr auto kQuitDelay = std::chrono::seconds(1);

bool isPackage(const QString &path)
{
    // suffix() is the part after the last dot, so "app-2.1.0.TGZ" matches, while "app.tar.gz"
    // yields "gz" and does not.
    return QFileInfo(path).suffix().toLower() == QLatin1String("tgz");
}

} // namespace

AppUpdateInstallPart::AppUpdateInstallPart(AppUpdateManager &manager)
    : manager_(manager)
{}

bool AppUpdateInstallPart::openFile(const QString &path)
{
    const bool opened = manager_.environment().open(QUrl::fromLocalFile(path));
    manager_.log(QStringLiteral("app-update: QDesktopServices.openUrl ") + path + QStringLiteral(" -> ") +
                 (opened ? QStringLiteral("true") : QStringLiteral("false")));
    return opened;
}

void AppUpdateInstallPart::openDownloadURL(const AppUpdatePayload &payload)
{
    // The download address is preferred, and the package address stands in when it is empty.
    const QString text = payload.downloadUrl.isEmpty() ? payload.packageUrl : payload.downloadUrl;
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // Any other scheme would let the server start whatever handler the desktop has for it.
    if (text.isEmpty() || !url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        manager_.log(QStringLiteral("app-update: downloadUrl 为空,无法打开"));
        return;
    }
    manager_.log(QStringLiteral("app-update: 打开下载地址 ") + text);
    manager_.environment().open(url);
}

void AppUpdateInstallPart::openDownloadedInstaller()
{
    const AppUpdateState &state = manager_.state();
    if (!state.downloadedFilePath) {
        if (state.payload)
            openDownloadURL(*state.payload);
        return;
    }
    // The web address is the second choice, used when the system could not be handed the file.
    if (!openFile(*state.downloadedFilePath) && state.payload)
        openDownloadURL(*state.payload);
}

void AppUpdateInstallPart::performPrimaryAction(std::function<void(bool keepsRunning)> completion)
{
    // Wraps the completion so that callers may pass an empty function.
    const auto done = [completion](bool keepsRunning) {
        if (completion)
            completion(keepsRunning);
    };
    const AppUpdateState &state = manager_.state();
    // Without a payload there is nothing to open or install, and the caller is told false, the
    // same value as when the process is about to quit.
    if (!state.payload) {
        done(false);
        return;
    }
    // Copied because the install attempt completes through a callback, by which time the state may
    // hold another payload.
    const AppUpdatePayload payload = *state.payload;
    if (!state.downloadedFilePath) {
        openDownloadURL(payload);
        done(true);
        return;
    }
    const QString path = *state.downloadedFilePath;
    // Other package types are for the user to finish by hand, so the application stays open and
    // the completion gets true.
    if (!isPackage(path)) {
        if (!openFile(path))
            openDownloadURL(payload);
        done(true);
        return;
    }
    QPointer<AppUpdateManager> guard(&manager_);
    manager_.environment().attemptInstall(
        path, payload.latestVersion, payload.sha256,
        [guard, payload, path, done](const AppUpdateInstaller::Outcome &outcome) {
            // If the manager is gone the completion is not called at all.
            if (!guard)
                return;
            AppUpdateInstallPart &self = guard->install();
            // A reason here means the in-place install did not start. The user gets the package
            // itself, or its web address if opening fails, and the application keeps running.
            if (outcome.fallback) {
                const QString reason = *outcome.fallback;
                guard->log(QStringLiteral("app-update: 原位更新不可用(") + reason + QStringLiteral("),回退打开安装包"));
                guard->environment().report(QStringLiteral("原位更新不可用:") + reason,
                                            QStringLiteral("UpdateInstallFallback"),
                                            {{"version", payload.latestVersion.toStdString()}, {"op", "install"}});
                if (!self.openFile(path))
                    self.openDownloadURL(payload);
                done(true);
                return;
            }
            guard->log(QStringLiteral("app-update: 原位更新已启动,退出当前进程交给安装助手"));
            // The caller hears the result before termination is requested, so it can still close
            // its own window.
            done(false);
            guard->environment().terminate();
        });
}

void AppUpdateInstallPart::beginAutomaticInstall(const AppUpdatePayload &payload)
{
    const AppUpdateState &state = manager_.state();
    if (!state.downloadedFilePath)
        return;
    const QString path = *state.downloadedFilePath;
    AppUpdateSurfaces &surfaces = manager_.surfaces();
    if (surfaces.manualWindowOpen())
        surfaces.manualInstalling(payload);
    manager_.log(QStringLiteral("app-update: 手动更新下载完成,开始自动安装 ") + path);
    // The window is told the manual route in either case; just the wording depends on whether the
    // file could be opened.
    if (!isPackage(path)) {
        const bool opened = openFile(path);
        if (surfaces.manualWindowOpen())
            surfaces.manualInstallFallback(payload, opened ? QStringLiteral("该安装包需要手动完成安装。")
                                                           : QStringLiteral("无法打开安装包，请手动下载。"));
        return;
    }

    // Shared by the watchdog and the install callback. completed silences the watchdog, whereas
    // timedOut leaves the callback active and merely changes what it logs.
    struct Attempt {
        bool completed = false;
        bool timedOut = false;
        qv::TimerHandle watchdog;
    };
    const auto attempt = std::make_shared<Attempt>();
    QPointer<AppUpdateManager> guard(&manager_);
    const qv::Services &services = manager_.environment().services;
    // Armed before attemptInstall, so the callback finds a handle to cancel even if it runs at
    // once. Expiry does not stop the installation; it offers the manual route while the attempt
    // carries on.
    attempt->watchdog = services.scheduler.after(kInstallWatchdog, qv::mainExecutor(), [guard, attempt, payload] {
        if (!guard || attempt->completed || !guard->surfaces().manualWindowOpen())
            return;
        attempt->timedOut = true;
        guard->log(QStringLiteral("app-update: 安装准备超时,退回打开安装包"));
        guard->surfaces().manualInstallFallback(payload, QStringLiteral("安装准备超时。可打开安装包手动完成安装。"));
    });
    manager_.environment().attemptInstall(
        path, payload.latestVersion, payload.sha256,
        [guard, attempt, payload](const AppUpdateInstaller::Outcome &outcome) {
            // A second call for the same attempt is ignored, so quitting or falling back happens
            // once.
            if (attempt->completed)
                return;
            attempt->completed = true;
            // Cancelled before the guard test, so the timer is ended even when the manager no
            // longer exists.
            attempt->watchdog->cancel();
            if (!guard)
                return;
            // A late success still counts. If preparation takes 40 seconds, the fallback appears
            // at 30, yet at 40 the helper is running and the application quits about a second
            // later.
            if (!outcome.fallback) {
                guard->log(attempt->timedOut
                               ? QStringLiteral("app-update: 安装准备虽已超时,但助手启动成功 ⇒ 仍按安装处理并退出进程")
                               : QStringLiteral("app-update: 手动更新已启动原位安装,退出当前进程交给安装助手"));
                // The modal session is ended first and termination follows after kQuitDelay, which
                // gives the event loop time to unwind it.
                guard->surfaces().endManualModal();
                guard->environment().services.scheduler.after(kQuitDelay, qv::mainExecutor(), [guard] {
                    if (guard)
                        guard->environment().terminate();
                });
                return;
            }
            const QString reason = *outcome.fallback;
            guard->log(QStringLiteral("app-update: 手动更新原位安装不可用(") + reason +
                       QStringLiteral("),提示打开安装包"));
            guard->environment().report(QStringLiteral("原位安装不可用:") + reason,
                                        QStringLiteral("UpdateInstallFallback"),
                                        {{"version", payload.latestVersion.toStdString()}, {"op", "install"}});
            // The user may have closed the window meanwhile; the failure is then logged and
            // reported without showing anything.
            if (guard->surfaces().manualWindowOpen())
                guard->surfaces().manualInstallFallback(payload,
                                                        reason + QStringLiteral("。可打开安装包手动完成安装。"));
        });
}
