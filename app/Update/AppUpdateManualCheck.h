#pragma once

#include "app/Update/AppUpdateProgressWindowController.h"
#include "app/Update/AppUpdateSurfaces.h"
#include "platform/base/Scheduler.h"

#include <QObject>
#include <QPointer>

#include <memory>

class AppUpdateManager;

// The manager's side of the user's update check: the modal progress window through its phases, the
// 12 s watchdog on a check that never answers, retry and close. Main thread.
class AppUpdateManualCheck final : public QObject, public AppUpdateManualSurfaces {
public:
    using Info = AppUpdateProgressWindowController::Info;
    using Phase = AppUpdateProgressWindowController::Phase;

    AppUpdateManualCheck() = default;
    ~AppUpdateManualCheck() override;

    void attach(AppUpdateManager &manager);

    // The payload's versions and its release notes as shown, at most 1500 characters and "…".
    static Info manualInfo(const AppUpdatePayload &payload);

    bool manualWindowOpen() const override { return window_ != nullptr; }
    const AppUpdateProgressWindowController *manualWindow() const override { return window_.get(); }
    void bringManualWindowToFront() override;
    void beginManualCheck() override;
    void retryManualCheck();
    void finishManualCheck() override;
    void startManualCheckWatchdog() override;
    void stopManualCheckWatchdog() override;
    void manualCheckFailed(bool manual, const QString &title, const QString &message) override;
    void manualUpToDate(const QString &version) override;
    void manualDownloading(const AppUpdatePayload &payload, std::int64_t downloaded, std::int64_t total) override;
    void manualDownloadOnly(const AppUpdatePayload &payload, const QString &message,
                            const QString &actionTitle) override;
    void manualFailed(const QString &title, const QString &message) override;
    void manualInstalling(const AppUpdatePayload &payload) override;
    void manualInstallFallback(const AppUpdatePayload &payload, const QString &reason) override;
    void endManualModal() override;

private:
    void show(const Phase &phase);
    void watchdogFired();

    QPointer<AppUpdateManager> manager_;
    std::unique_ptr<AppUpdateProgressWindowController> window_;
    qv::TimerHandle watchdog_;
};
