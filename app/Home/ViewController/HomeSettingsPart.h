#pragma once

#include <QPointer>

#include <functional>
#include <memory>

class HomeCancelAccountSheetController;
class HomeSettingsSheetController;
class HomeViewController;
class QUrl;

// The settings sheet of the home window with its six actions (privacy page, about box, update
// check, log out, cancel the account, close), and the privacy page. At most one sheet at a time.
class HomeSettingsPart final {
public:
    using OpenUrl = std::function<bool(const QUrl &)>;

    explicit HomeSettingsPart(HomeViewController &home);

    void presentSettings();
    void openPrivacyPolicy();
    // Closes the sheet and forgets it.
    void dismissSettings();
    // The login gate takes the window over: the sheet goes, unless the account went through the
    // sheet's own log-out, which leaves it on screen (closing it then brings the gate).
    void dismissForLoginGate();

    HomeSettingsSheetController *settingsSheet() const;
    HomeCancelAccountSheetController *cancelAccountSheet() const { return cancelSheet_.get(); }
    void setOpenUrl(OpenUrl open) { openUrl_ = std::move(open); }

private:
    // The rail, its avatar, the greeting and the to-do section after the account changed, then
    // the status line.
    void accountRefresh(const QString &status);

    HomeViewController &home_;
    OpenUrl openUrl_;
    QPointer<HomeSettingsSheetController> settingsSheet_;
    // The cancel-account sheet lives while it may still be on screen.
    std::shared_ptr<HomeCancelAccountSheetController> cancelSheet_;
    // Set while the sheet's log-out clears the account (its change notification is synchronous).
    bool loggingOut_ = false;
};
