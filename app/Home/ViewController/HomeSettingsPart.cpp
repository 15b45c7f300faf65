/*
 * Shows the settings sheet over the home window and carries out what is picked in it. Presenting
 * wires callbacks into the sheet and keeps a pointer to it; dismissing clears that pointer, which
 * allows the next sheet. Logout and a completed account cancellation both end in the same refresh
 * of the home page. The cancellation sheet and the login gate are queued on the home view, so they
 * run after the settings sheet's callback has returned.
 */
#include "app/Home/ViewController/HomeSettingsPart.h"

#include "app/Account/AppUpdateCheck.h"
#include "app/Account/HomeAboutBox.h"
#include "app/Account/HomeCancelAccountSheetController.h"
#include "app/Account/HomeSettingsSheetController.h"
#include "app/Diagnostics/PrivacyConsentStore.h"
#include "app/Home/HomeViewController.h"
#include "app/Meeting/MeetingAccountStore.h"
#include "platform/base/DebugLog.h"
#include "sdk/DeviceMeta.h"

#include <QDialog>
#include <QMetaObject>
#include <QUrl>

HomeSettingsPart::HomeSettingsPart(HomeViewController &home)
    : home_(home)
    , openUrl_(home.environment().consentActions.openInBrowser)
{}

void HomeSettingsPart::presentSettings()
{
    // While a sheet is held, a second call does nothing.
    if (settingsSheet_)
        return;
    MeetingAccountStore &account = home_.environment().account.account;
    // With no policy version on the home view, the agreed one is shown instead.
    const QString policy =
        home_.policyVersion().isEmpty() ? home_.environment().consent.agreedVersion() : home_.policyVersion();
    auto *sheet = new HomeSettingsSheetController(account.displayName(), account.phone(), !account.token().isEmpty(),
                                                  DeviceMeta::appVersion(), policy);
    // Becomes null when the home view is destroyed; the callbacks test it before they touch this
    // or home_.
    QPointer<HomeViewController> guard(&home_);
    QPointer<HomeSettingsSheetController> weakSheet(sheet);
    sheet->onPrivacy = [this, guard] {
        if (guard)
            openPrivacyPolicy();
    };
    sheet->onAbout = [guard] {
        if (guard)
            HomeAboutBox::show(guard->homeWindow());
    };
    sheet->onCheckUpdate = [this, guard] {
        if (!guard)
            return;
        // A stale policy stops the check before the dismissal, so the sheet stays open.
        if (home_.environment().consent.policyStale()) {
            home_.showStatus(QStringLiteral("请先完成隐私政策确认"), true);
            return;
        }
        dismissSettings();
        home_.environment().account.updater.checkNow();
    };
    MeetingAccountStore *store = &account;
    sheet->onLogout = [this, guard, store] {
        // The stored account goes even when the home view is gone.
        if (!guard)
            return store->clear();
        // Cleared before the refresh, so the redraw does not run against the old login.
        store->clear();
        accountRefresh(QStringLiteral("已退出登录"));
    };
    sheet->onCancelAccount = [this, guard, weakSheet] {
        if (!guard || !weakSheet)
            return;
        dismissSettings();
        MeetingAccountStore &account = home_.environment().account.account;
        cancelSheet_ = HomeCancelAccountSheetController::create(account.displayName(), account.phone(),
                                                                home_.environment().account);
        // cancelSheet_ keeps the controller alive; the queued call holds it weakly and presents
        // nothing if it has been released by then.
        std::weak_ptr<HomeCancelAccountSheetController> cancel = cancelSheet_;
        cancelSheet_->onCompleted = [this, guard] {
            if (guard)
                accountRefresh(QStringLiteral("账号已注销"));
        };
        // Presented once the settings sheet's dismissal has been handed to the window system.
        QMetaObject::invokeMethod(
            &home_,
            [guard, cancel] {
                if (auto shown = cancel.lock(); guard && shown)
                    shown->present(guard->homeWindow());
            },
            Qt::QueuedConnection);
    };
    sheet->onClose = [this, guard, weakSheet] {
        if (!guard || !weakSheet)
            return;
        dismissSettings();
        QMetaObject::invokeMethod(
            &home_,
            [guard] {
                if (guard)
                    guard->presentEntryLoginGateIfNeeded(false);
            },
            Qt::QueuedConnection);
    };
    settingsSheet_ = sheet;
    sheet->present(home_.homeWindow());
}

void HomeSettingsPart::dismissSettings()
{
    if (HomeSettingsSheetController *sheet = settingsSheet_) {
        // Cleared before done(), so code run by the closing dialog already finds no sheet held.
        settingsSheet_ = nullptr;
        // done() rather than close(): closing would ask the sheet's own close action again.
        sheet->done(QDialog::Rejected);
        // Deferred because the sheet's own callbacks call this, and deleting it at once would
        // destroy the lambda still running.
        sheet->deleteLater();
    }
}

void HomeSettingsPart::accountRefresh(const QString &status)
{
    home_.refreshRailAccount();
    home_.layoutPanels();
    home_.updateGreeting();
    home_.hooks().updateTodoSection(home_);
    home_.showStatus(status, false);
}

void HomeSettingsPart::openPrivacyPolicy()
{
    const QUrl url(home_.environment().bizBase + QStringLiteral("/privacy"), QUrl::StrictMode);
    // An empty bizBase leaves "/privacy", a valid relative URL, so only the scheme test stops it.
    if (!url.isValid() || url.scheme().isEmpty())
        return;
    openUrl_(url);
    quorvaneDebugLog(QStringLiteral("open privacy policy ") + url.toString());
}

HomeSettingsSheetController *HomeSettingsPart::settingsSheet() const
{
    return settingsSheet_.data();
}
