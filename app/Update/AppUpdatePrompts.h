#pragma once

#include "app/Update/AppUpdateAlert.h"
#include "app/Update/AppUpdateSurfaces.h"

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QPushButton>

#include <functional>
#include <memory>

class AppUpdateManager;

// The now-or-later prompt and the forced-update alert as message boxes: window-modal on the home
// window when it is in front, else application-modal, entered only from the event loop's top level.
// Neither has a default button; "稍后" is Escape, and nothing on the keyboard nor the close box
// dismisses the forced alert. The manual check's window calls go to `manual`; `closeMeetings` closes
// the meeting windows and login windows before the forced alert. Main thread.
class AppUpdatePrompts final : public QObject, public AppUpdateSurfaces {
public:
    AppUpdatePrompts(std::unique_ptr<AppUpdateManualSurfaces> manual, QString installFolder,
                     std::function<void()> closeMeetings);
    ~AppUpdatePrompts() override;

    void attach(AppUpdateManager &manager);

    // Runs `entry` once no modal dialog, popup or menu is open.
    static void scheduleModalEntry(std::function<void()> entry);

    QMessageBox *forceAlert() const { return forceAlert_; }
    AppUpdateAlertAccessory *forceAccessory() const { return forceAccessory_; }

    void presentForceAlert() override;
    void updateForceAlert() override;
    bool forceAlertShown() const override { return forceAlert_ != nullptr; }
    void promptNowOrLater() override;
    void promptOrUpdateForce() override;
    void closeMeetingSurfaces() override;

    AppUpdateManualSurfaces &manual() const { return *manual_; }
    bool manualWindowOpen() const override { return manual_->manualWindowOpen(); }
    const AppUpdateProgressWindowController *manualWindow() const override { return manual_->manualWindow(); }
    void finishManualCheck() override { manual_->finishManualCheck(); }
    void bringManualWindowToFront() override { manual_->bringManualWindowToFront(); }
    void beginManualCheck() override { manual_->beginManualCheck(); }
    void startManualCheckWatchdog() override { manual_->startManualCheckWatchdog(); }
    void stopManualCheckWatchdog() override { manual_->stopManualCheckWatchdog(); }
    void manualCheckFailed(bool manual, const QString &title, const QString &message) override
    {
        manual_->manualCheckFailed(manual, title, message);
    }
    void manualUpToDate(const QString &version) override { manual_->manualUpToDate(version); }
    void manualDownloading(const AppUpdatePayload &payload, std::int64_t downloaded, std::int64_t total) override
    {
        manual_->manualDownloading(payload, downloaded, total);
    }
    void manualDownloadOnly(const AppUpdatePayload &payload, const QString &message,
                            const QString &actionTitle) override
    {
        manual_->manualDownloadOnly(payload, message, actionTitle);
    }
    void manualFailed(const QString &title, const QString &message) override { manual_->manualFailed(title, message); }
    void manualInstalling(const AppUpdatePayload &payload) override { manual_->manualInstalling(payload); }
    void manualInstallFallback(const AppUpdatePayload &payload, const QString &reason) override
    {
        manual_->manualInstallFallback(payload, reason);
    }
    void endManualModal() override { manual_->endManualModal(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool isHomeForeground() const;
    void handleForceResponse(QPushButton *clicked);

    std::unique_ptr<AppUpdateManualSurfaces> manual_;
    QString installFolder_;
    std::function<void()> closeMeetings_;
    QPointer<AppUpdateManager> manager_;
    QPointer<QMessageBox> forceAlert_;
    QPointer<AppUpdateAlertAccessory> forceAccessory_;
    QPointer<QPushButton> forcePrimary_;
    bool escapeSwallowed_ = false;
};
