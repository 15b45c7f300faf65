#pragma once

#include "app/Account/HomeAccountServices.h"
#include "app/Account/HomeCodeCountdown.h"
#include "app/Meeting/MeetingNativeApiError.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class HomeAgreeRow;
class HomeAltMethod;
class HomeCircleIconButton;
class HomeInputBox;
class HomeMiniButton;
class QDialog;
class QLabel;
class QMenu;
class QScrollArea;
class QVBoxLayout;
class QWidget;

// The SMS-code login window of the meeting account. Opened as the home window's required entry gate
// (a sheet that only a login or its owner can close) or as a window of its own before an action
// that needs the account. A login is stored through the account store before `onSuccess` runs; a
// login request keeps the controller alive until it ends, so a success after the user closed the
// window still counts. `closedWithoutLogin` tells whoever waits that no login will follow.
class MeetingLoginWindowController final : public QObject,
                                           public std::enable_shared_from_this<MeetingLoginWindowController> {
    Q_OBJECT
public:
    static std::shared_ptr<MeetingLoginWindowController>
    create(const QString &meetingNo, bool required, HomeAccountServices services = HomeAccountServices::live());
    ~MeetingLoginWindowController() override;
    // The controller whose login window `window` is; nothing for any other window.
    static MeetingLoginWindowController *owning(const QWidget *window);

    // Called once on the main thread after the login was stored and before the window closes.
    std::function<void()> onSuccess;

    const QString &meetingNo() const { return meetingNo_; }
    bool gateMode() const { return gateMode_; }
    bool systemClosing() const { return systemClosing_; }
    // Set by the program before it closes the window on its own behalf; never by the user.
    void setSystemClosing(bool on) { systemClosing_ = on; }
    bool busy() const { return busy_; }
    std::int64_t countdown() const { return countdown_.remaining(); }

    QDialog *window() const { return window_; }
    HomeInputBox &phoneBox() const { return *phoneBox_; }
    HomeInputBox &codeBox() const { return *codeBox_; }
    HomeMiniButton &sendCodeButton() const { return *sendCodeButton_; }
    HomeMiniButton &loginButton() const { return *loginButton_; }
    HomeMiniButton &backButton() const { return *backButton_; }
    HomeCircleIconButton &gearButton() const { return *gearButton_; }
    HomeCircleIconButton &clearPhone() const { return *clearPhone_; }
    QLabel &errorLabel() const { return *errorLabel_; }
    QLabel &noticeLabel() const { return *noticeLabel_; }
    HomeAgreeRow &agreeRow() const { return *agreeRow_; }
    HomeAltMethod &supportTile() const { return *supportTile_; }

    // Shows the window on its own, in front and active, with the phone field focused.
    void showWindow();
    // Shows the window as a sheet on `parent`'s window: in front of it, with that window's content
    // disabled until the sheet goes; its menu bar and frame stay live.
    void presentAsSheet(QWidget *parent);
    // The system-close sequence: sets `systemClosing`, then ends the sheet or closes the window.
    void systemClose();
    bool windowShouldClose() const { return !gateMode_ || systemClosing_; }

    void backTapped();
    void gearTapped();
    // The gear's menu, built afresh: privacy, about, update check, a separator, the version.
    std::unique_ptr<QMenu> gearMenu();
    void openPrivacy();
    void openAbout();
    void checkUpdateTapped();
    void clearPhoneTapped();
    void sendCode();
    void submit();
    void refreshState();

signals:
    // Once, when no login can follow any more; never after a success.
    void closedWithoutLogin();

private:
    class Window;

    MeetingLoginWindowController(const QString &meetingNo, bool required, HomeAccountServices services);
    void build();
    QWidget *buildCard();
    void fitBottomRoom();
    void setSendLabel(const QString &text);
    void showError(const QString &text);
    // A request of the window, with what it shows and reports when no answer came at all.
    struct Step {
        const char *op;
        const char *lostText;
        const char *lostReport; // followed by the transport's own description
    };
    static const Step kSendCode;
    static const Step kVerifyCode;
    void failed(const MeetingNative::ApiError &error, const Step &step);
    void windowClosed();
    void finishWithoutLogin();
    void releaseParentContent();

    HomeAccountServices services_;
    QString meetingNo_;
    bool gateMode_;
    bool systemClosing_ = false;
    bool busy_ = false;
    bool loginInFlight_ = false;
    bool closedByUser_ = false;
    bool loggedIn_ = false;
    bool reportedNoLogin_ = false;
    HomeCodeCountdown countdown_;

    QPointer<QDialog> window_;
    // What a sheet disabled in its parent window, to give back when it goes.
    std::vector<QPointer<QWidget>> blockedContent_;
    HomeInputBox *phoneBox_ = nullptr;
    HomeInputBox *codeBox_ = nullptr;
    HomeCircleIconButton *clearPhone_ = nullptr;
    HomeMiniButton *sendCodeButton_ = nullptr;
    HomeMiniButton *loginButton_ = nullptr;
    HomeMiniButton *backButton_ = nullptr;
    HomeCircleIconButton *gearButton_ = nullptr;
    QLabel *errorLabel_ = nullptr;
    QLabel *noticeLabel_ = nullptr;
    HomeAgreeRow *agreeRow_ = nullptr;
    HomeAltMethod *supportTile_ = nullptr;
    QScrollArea *scroll_ = nullptr;
    QVBoxLayout *documentStack_ = nullptr;
};
