/*
 * Keeps the home window in step with the meeting account, from the start-up token check to login
 * and logout. Account changes arrive through the store's signal, and login windows report through
 * onSuccess; both paths refresh the home view, load the signed-in lists and run the waiting
 * actions. Because the paths can overlap for one login, the loaded flag and the remembered token
 * keep lists from being asked for twice. A logout clears those marks, closes the signed-in
 * surfaces and then tries to bring up the entry gate.
 */
#include "app/Home/ViewController/HomeAccountPart.h"

#include "app/Account/MeetingLoginWindowController.h"
#include "app/Diagnostics/PrivacyConsentStore.h"
#include "app/Home/HomeJoinBarView.h"
#include "app/Home/HomeViewController.h"
#include "app/Meeting/MeetingAccountStore.h"
#include "app/Meeting/MeetingNativeApi.h"
#include "app/Meeting/MeetingNativeUser.h"
#include "app/Shared/HomeKit/HomeTheme.h"
#include "platform/base/DebugLog.h"
#include "platform/base/Executor.h"

#include <QDialog>
#include <QLabel>

HomeAccountPart::HomeAccountPart(HomeViewController &home)
    : home_(home)
{}

HomeAccountPart::~HomeAccountPart()
{
    // The windows go with the controller; none of them may call back into it afterwards.
    for (auto *login : {entryLoginGate_.get(), meetingLoginWindow_.get()}) {
        if (!login)
            continue;
        // Callback and connections go before systemClose, so nothing the close sets off can reach
        // the home view.
        login->onSuccess = nullptr;
        login->disconnect(&home_);
        login->systemClose();
    }
}

void HomeAccountPart::observeAccount()
{
    // With the home view as context object, Qt drops the connection when that view is destroyed.
    QObject::connect(&home_.environment().account.account, &MeetingAccountStore::changedNotification, &home_,
                     [this] { meetingAccountChanged(); });
}

bool HomeAccountPart::otherSheetAttached(QWidget *window, QWidget *except)
{
    if (!window)
        return false;
    // Ordinary child widgets are direct children too, hence the isWindow test. A sheet that exists
    // but is hidden does not count.
    for (QWidget *child : window->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (child != except && child->isWindow() && child->isVisible() && child->windowModality() == Qt::WindowModal)
            return true;
    return false;
}

bool HomeAccountPart::gateUp() const
{
    return entryLoginGate_ && entryLoginGate_->window() && entryLoginGate_->window()->isVisible();
}

// The text returned names the condition that failed, but presentEntryLoginGateIfNeeded tests just
// whether it is empty. The order decides which reason is given when several apply.
// `allowBeforeConfig` lifts the configuration condition and no other.
QString HomeAccountPart::gateBlocker(bool allowBeforeConfig) const
{
    QWidget *window = home_.homeWindow();
    const PrivacyConsentStore &consent = home_.environment().consent;
    if (!window)
        return QStringLiteral("no window");
    if (!window->isVisible())
        return QStringLiteral("window hidden");
    if (!allowBeforeConfig && !home_.configResolved())
        return QStringLiteral("configuration pending");
    if (home_.forcedUpdatePending())
        return QStringLiteral("forced update");
    if (consent.policyStale())
        return QStringLiteral("re-consent pending");
    if (consent.acceptedAt() < 1)
        return QStringLiteral("no consent");
    if (home_.loggedIn())
        return QStringLiteral("logged in");
    if (window->isMinimized())
        return QStringLiteral("minimised");
    // The gate itself is excepted here so that a visible gate is reported as "gate up" and not as
    // a foreign sheet.
    if (otherSheetAttached(window, entryLoginGate_ ? entryLoginGate_->window() : nullptr))
        return QStringLiteral("other sheet");
    if (gateUp())
        return QStringLiteral("gate up");
    return QString();
}

void HomeAccountPart::presentEntryLoginGateIfNeeded(bool allowBeforeConfig)
{
    if (!gateBlocker(allowBeforeConfig).isEmpty())
        return;
    // A gate still held at this point is not visible, since gateBlocker would have stopped the
    // call. It is silenced and closed before a new one takes its place.
    if (entryLoginGate_) {
        entryLoginGate_->onSuccess = nullptr;
        entryLoginGate_->systemClose();
    }
    auto gate = MeetingLoginWindowController::create(QString(), true, home_.environment().account);
    QPointer<HomeViewController> guard(&home_);
    // The callback is stored in the gate itself, so a shared pointer captured in it would keep the
    // gate alive through its own member.
    std::weak_ptr<MeetingLoginWindowController> weakGate = gate;
    gate->onSuccess = [this, guard, weakGate] {
        if (guard)
            gateSucceeded(weakGate.lock().get());
    };
    entryLoginGate_ = gate;
    if (gate->window())
        gate->presentAsSheet(home_.homeWindow());
    quorvaneDebugLog(QStringLiteral("login-gate: 入口登录门已挂出(未登录)"));
}

void HomeAccountPart::gateSucceeded(MeetingLoginWindowController *gate)
{
    // The account observer may already have dropped this gate or a newer one may be in place, so
    // the member is cleared just when it still holds the gate that succeeded.
    if (entryLoginGate_.get() == gate)
        entryLoginGate_.reset();
    home_.refreshRailAccount();
    home_.updateGreeting();
    home_.hooks().updateTodoSection(home_);
    loadListsForAccount();
    qv::onMain(&home_, [this] { runPendingLoginActions(); });
}

// Gives the configuration answer 1500 ms before the gate may come up without it. The flag is not
// cleared again, so one timer is started per object. When it fires, all other gate conditions are
// tested afresh: a login made in the meantime keeps the gate away.
void HomeAccountPart::scheduleGateConfigGraceIfNeeded()
{
    if (home_.configResolved() || gateConfigGraceScheduled_ || home_.environment().consent.acceptedAt() < 1)
        return;
    gateConfigGraceScheduled_ = true;
    QPointer<HomeViewController> guard(&home_);
    home_.environment().account.services.scheduler.after(kGateGrace, qv::mainExecutor(), [guard] {
        if (guard)
            guard->presentEntryLoginGateIfNeeded(true);
    });
}

// Asks the server once whether the stored token still holds, and not before consent is given and
// current. The answer leads to one of three results: the account is saved again with fresh
// details, it is cleared, or a failure that says nothing about the token leaves the login alone.
void HomeAccountPart::validateMeetingTokenIfNeeded()
{
    const PrivacyConsentStore &consent = home_.environment().consent;
    if (meetingTokenValidated_ || consent.acceptedAt() < 1 || consent.policyStale())
        return;
    // Set before the token is read, so a start without a token uses up the check as well;
    // resetTokenCheck opens it again.
    meetingTokenValidated_ = true;
    // Account store and home view are guarded separately, because the answer can still update the
    // store after the view has gone.
    const QPointer<MeetingAccountStore> account(&home_.environment().account.account);
    const QString token = account->token();
    if (token.isEmpty())
        return;
    QPointer<HomeViewController> guard(&home_);
    home_.environment().account.api.getData(
        QStringLiteral("/api/v1/meeting/auth/me"), token, kTokenCheckTimeout,
        [guard, account, token](MeetingNativeApi::Result<qv::json::Json> answer) {
            // The store may go before the answer (with the home view over it); it then has nothing
            // to keep.
            if (!account) {
                quorvaneDebugLog(QStringLiteral("meeting: 启动校验结果到达时账号存储已不在,忽略"));
                return;
            }
            // A logout or another login during the check stands: the answer is about a token that
            // is no longer stored.
            if (account->token() != token) {
                quorvaneDebugLog(QStringLiteral("meeting: 启动校验结果到达时账号已变化,忽略"));
                return;
            }
            if (answer) {
                const MeetingNative::User user = MeetingNative::User::parse(*answer);
                // An empty field in the answer keeps the stored value, so a partial answer does
                // not wipe the phone or the name.
                const QString phone = user.phone.isEmpty() ? account->phone() : user.phone;
                const QString name = user.displayName.isEmpty() ? account->displayName() : user.displayName;
                account->save(token, phone, name);
                if (guard) {
                    guard->refreshRailAccount();
                    guard->updateGreeting();
                    guard->hooks().updateTodoSection(*guard);
                }
                quorvaneDebugLog(QStringLiteral("meeting: 启动校验 token 通过 user=%1 name=").arg(user.id) + name);
                return;
            }
            const MeetingNative::ApiError &error = answer.error();
            // A business error that demands a login is the one failure that signs the user out. A
            // timeout or other error must not, or a poor connection at start would cost the user
            // the login.
            if (error.kind == MeetingNative::ApiError::Kind::biz && error.requiresLogin()) {
                account->clear();
                if (!guard)
                    return;
                guard->refreshRailAccount();
                guard->updateGreeting();
                guard->hooks().updateTodoSection(*guard);
                guard->showStatus(QStringLiteral("会议登录已失效，请重新登录"), true);
                // The portal and the schedule are asked for again so that they no longer show the
                // cleared account's data.
                guard->hooks().loadMeetingPortal(*guard);
                guard->hooks().loadSchedule(*guard);
                quorvaneDebugLog(QStringLiteral("meeting: 启动校验 token 失效 code=%1,已清本地 token").arg(error.code));
                guard->presentEntryLoginGateIfNeeded(false);
                return;
            }
            quorvaneDebugLog(QStringLiteral("meeting: 启动校验 token 失败(保留登录态) ") + error.messageText());
        });
}

// Runs for each change the store signals, and sorts it by whether an account is logged in
// afterwards.
void HomeAccountPart::meetingAccountChanged()
{
    home_.refreshRailAccount();
    home_.updateGreeting();
    home_.hooks().updateTodoSection(home_);
    if (home_.loggedIn()) {
        // The gate has no purpose once an account is stored, whichever window the login came
        // through.
        if (gateUp())
            closeGateOnSystemBehalf();
        loadListsForAccount();
        qv::onMain(&home_, [this] { runPendingLoginActions(); });
        return;
    }
    resetSignedInData();
    dismissSignedInSurfacesForGate();
    // Comes after the dismissals, since a sheet still visible would make gateBlocker answer "other
    // sheet" and the gate would stay away.
    qv::onMain(&home_, [this] { presentEntryLoginGateIfNeeded(false); });
}

void HomeAccountPart::loadSignedInListsOnce()
{
    if (!home_.loggedIn() || homeDataLoaded_)
        return;
    // Flag and token are recorded before the hooks run, so a hook that leads back here does not
    // start a second load.
    homeDataLoaded_ = true;
    listsToken_ = home_.environment().account.account.token();
    HomePageHooks &hooks = home_.hooks();
    hooks.updateTodoSection(home_);
    hooks.refreshTodo(home_);
    hooks.refreshReplay(home_);
    hooks.loadSideTodoItems(home_);
    hooks.loadMeetingPortal(home_);
    hooks.loadSchedule(home_);
}

// Example: the first login with token A loads everything and records A; a second call with A does
// nothing; a change to B without a logout reloads the portal and the schedule alone.
void HomeAccountPart::loadListsForAccount()
{
    if (!homeDataLoaded_)
        return loadSignedInListsOnce();
    const QString token = home_.environment().account.account.token();
    if (!home_.loggedIn() || token == listsToken_)
        return;
    listsToken_ = token;
    home_.hooks().loadMeetingPortal(home_);
    home_.hooks().loadSchedule(home_);
}

void HomeAccountPart::resetSignedInData()
{
    // Clearing the flag and the token makes the next login a full load again, even for the same
    // account.
    homeDataLoaded_ = false;
    listsToken_.clear();
    home_.setScheduleSummary(false, 0);
    home_.hooks().resetSignedInLists(home_);
    home_.hooks().updateTodoSection(home_);
}

void HomeAccountPart::dismissSignedInSurfacesForGate()
{
    home_.hooks().dismissSignedInSheets(home_);
    if (meetingLoginWindow_) {
        meetingLoginWindow_->onSuccess = nullptr;
        meetingLoginWindow_->disconnect(&home_);
        meetingLoginWindow_->systemClose();
        meetingLoginWindow_.reset();
    }
    // Needed because the window was disconnected above: its closing can no longer decline the
    // follow-up by signal.
    declinePendingMeetingLogin();
}

void HomeAccountPart::closeGateOnSystemBehalf()
{
    // The local pointer keeps the gate alive while it closes, and the member is already empty, so
    // code reached from the close sees no gate. Callers check gateUp first, as the pointer is used
    // without a null test.
    const std::shared_ptr<MeetingLoginWindowController> gate = std::move(entryLoginGate_);
    entryLoginGate_.reset();
    gate->systemClose();
}

void HomeAccountPart::dismissEntryLoginGateForSystemSheet()
{
    if (gateUp())
        closeGateOnSystemBehalf();
}

// Holds one follow-up at a time. An open window is reused and brought forward with the new
// follow-up, while a hidden one is replaced. `declined` may run before this call returns, under a
// forced update or when no window could be made.
void HomeAccountPart::presentMeetingLogin(std::function<void()> then, std::function<void()> declined)
{
    if (home_.forcedUpdatePending()) {
        if (declined)
            declined();
        return;
    }
    if (meetingLoginWindow_ && meetingLoginWindow_->window() && meetingLoginWindow_->window()->isVisible()) {
        declinePendingMeetingLogin();
        pendingMeetingLoginRetry_ = std::move(then);
        pendingMeetingLoginDeclined_ = std::move(declined);
        meetingLoginWindow_->window()->raise();
        meetingLoginWindow_->window()->activateWindow();
        return;
    }
    if (meetingLoginWindow_) {
        meetingLoginWindow_->onSuccess = nullptr;
        meetingLoginWindow_->disconnect(&home_);
        meetingLoginWindow_->systemClose();
    }
    // The old follow-up is told before the new pair is stored; later, this call would decline the
    // new one.
    declinePendingMeetingLogin();
    auto login = MeetingLoginWindowController::create(QString(), false, home_.environment().account);
    if (!login->window()) {
        meetingLoginWindow_.reset();
        if (declined)
            declined();
        return;
    }
    pendingMeetingLoginRetry_ = std::move(then);
    pendingMeetingLoginDeclined_ = std::move(declined);
    QPointer<HomeViewController> guard(&home_);
    login->onSuccess = [this, guard] {
        if (guard)
            optionalLoginSucceeded();
    };
    std::weak_ptr<MeetingLoginWindowController> weakLogin = login;
    QObject::connect(login.get(), &MeetingLoginWindowController::closedWithoutLogin, &home_, [this, weakLogin] {
        // The comparison keeps a late signal from a replaced window from declining the follow-up
        // that belongs to its successor.
        if (weakLogin.lock() == meetingLoginWindow_)
            declinePendingMeetingLogin();
    });
    meetingLoginWindow_ = login;
    login->showWindow();
}

void HomeAccountPart::declinePendingMeetingLogin()
{
    // Moved out and cleared before the call, so `declined` may itself ask for a login without its
    // new follow-up being wiped here.
    std::function<void()> declined = std::move(pendingMeetingLoginDeclined_);
    pendingMeetingLoginDeclined_ = nullptr;
    pendingMeetingLoginRetry_ = nullptr;
    if (declined)
        declined();
}

void HomeAccountPart::optionalLoginSucceeded()
{
    meetingLoginWindow_.reset();
    home_.refreshRailAccount();
    home_.updateGreeting();
    home_.hooks().updateTodoSection(home_);
    loadListsForAccount();
    // Both halves of the follow-up are dropped once a login succeeds, so a later close cannot
    // decline what is about to run.
    std::function<void()> retry = std::move(pendingMeetingLoginRetry_);
    pendingMeetingLoginRetry_ = nullptr;
    pendingMeetingLoginDeclined_ = nullptr;
    if (retry)
        qv::onMain(&home_, std::move(retry));
}

void HomeAccountPart::addPendingLoginAction(std::function<void()> action)
{
    pendingLoginActions_.push_back(std::move(action));
}

void HomeAccountPart::runPendingLoginActions()
{
    // Without a login the actions stay queued for the next call.
    if (!home_.loggedIn())
        return;
    // The list is taken whole first: an action that queues another does not disturb the loop, and
    // the new one waits for the next run. Of two calls for one login, the second finds nothing
    // left to repeat.
    std::vector<std::function<void()>> actions = std::move(pendingLoginActions_);
    pendingLoginActions_.clear();
    for (auto &action : actions)
        if (action)
            action();
}
