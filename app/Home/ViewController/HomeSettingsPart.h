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
    // Closes the sheet and forgets it; also when the login gate takes the window over, the
    // sheet's own log-out included, so no sheet shows an account that is gone.
    void dismissSettings();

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
};
