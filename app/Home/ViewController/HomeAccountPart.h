#pragma once

#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class HomeViewController;
class MeetingLoginWindowController;
class QWidget;

// The meeting account on the home window: the one token check per controller, the account-change
// observer, the entry login gate (a sheet only a login or the program closes) with its grace, the
// optional login window with one follow-up, and the actions waiting for a login.
class HomeAccountPart final {
public:
    static constexpr std::chrono::milliseconds kGateGrace {1500};
    static constexpr std::chrono::seconds kTokenCheckTimeout {20};

    explicit HomeAccountPart(HomeViewController &home);
    ~HomeAccountPart();

    // Watches the account store from now on.
    void observeAccount();

    void presentEntryLoginGateIfNeeded(bool allowBeforeConfig);
    // The first of the gate's conditions that fails, in their order; empty when all hold.
    QString gateBlocker(bool allowBeforeConfig) const;
    void scheduleGateConfigGraceIfNeeded();
    void validateMeetingTokenIfNeeded();
    // An agreed re-consent lets the token check run again.
    void resetTokenCheck() { meetingTokenValidated_ = false; }
    void dismissEntryLoginGateForSystemSheet();
    // `then` runs after a login; `declined` instead when no login follows: the window cannot be
    // shown, is closed without a login, or another follow-up replaces this one.
    void presentMeetingLogin(std::function<void()> then, std::function<void()> declined = {});
    void addPendingLoginAction(std::function<void()> action);
    void runPendingLoginActions();
    void loadSignedInListsOnce();
    // The signed-in lists for the stored account: all of them once since the last logout, else the
    // meeting portal and the schedule when the account is another than the one they were loaded
    // for. A login reaches this twice (the account's observer, then the login window's success)
    // and asks each list once.
    void loadListsForAccount();

    bool gateUp() const;
    MeetingLoginWindowController *entryLoginGate() const { return entryLoginGate_.get(); }
    MeetingLoginWindowController *meetingLoginWindow() const { return meetingLoginWindow_.get(); }
    bool tokenCheckStarted() const { return meetingTokenValidated_; }
    bool homeDataLoaded() const { return homeDataLoaded_; }
    std::size_t pendingLoginActionCount() const { return pendingLoginActions_.size(); }

    // A visible window-modal window over `window` other than `except`.
    static bool otherSheetAttached(QWidget *window, QWidget *except);

private:
    void meetingAccountChanged();
    void gateSucceeded(MeetingLoginWindowController *gate);
    void optionalLoginSucceeded();
    void resetSignedInData();
    void dismissSignedInSurfacesForGate();
    void closeGateOnSystemBehalf();
    // Drops the waiting follow-up, telling it that no login follows.
    void declinePendingMeetingLogin();

    HomeViewController &home_;
    bool meetingTokenValidated_ = false;
    std::shared_ptr<MeetingLoginWindowController> meetingLoginWindow_;
    std::function<void()> pendingMeetingLoginRetry_;
    std::function<void()> pendingMeetingLoginDeclined_;
    std::shared_ptr<MeetingLoginWindowController> entryLoginGate_;
    std::vector<std::function<void()>> pendingLoginActions_;
    bool homeDataLoaded_ = false;
    QString listsToken_; // the account the signed-in lists were last loaded for
    bool gateConfigGraceScheduled_ = false;
};
