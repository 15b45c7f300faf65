/*
 * Fetches the meeting portal and holds its result: three meeting lists drawn here in tabs, and the
 * replays that the replay section draws. A load redraws both places when it starts and again when
 * its reply has been handled, while a tab change redraws from the stored lists without a request.
 * The token sent with a request is compared when the reply arrives, so one account's lists do not
 * land on another's page. buildMeetingPage must run before a load or reset, because rendering uses
 * the page it creates.
 */
#include "app/Home/ViewController/HomeMeetingPagePart.h"

#include "app/Diagnostics/ErrorReporter.h"
#include "app/Home/HomeListPageView.h"
#include "app/Home/HomeSegmentedControl.h"
#include "app/Home/HomeViewController.h"
#include "app/Home/MeetingListRowView.h"
#include "app/Meeting/MeetingAccountStore.h"
#include "app/Meeting/MeetingNativeApi.h"
#include "app/Meeting/MeetingNativeLogic.h"
#include "app/Replay/ReplayHintRowView.h"
#include "app/Shared/HomeKit/HomeMiniButton.h"
#include "app/Shared/HomeKit/HomeTheme.h"
#include "platform/base/DebugLog.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimeZone>

namespace {

namespace MeetingListLogic = MeetingNativeLogic::MeetingListLogic;

} // namespace

HomeMeetingPagePart::HomeMeetingPagePart(HomeViewController &home, HomePageHooks &hooks, HomeListParts &parts)
    : home_(home)
    , hooks_(hooks)
    , parts_(parts)
{}

HomeMeetingPagePart::~HomeMeetingPagePart() = default;

QString HomeMeetingPagePart::emptyText(int tab)
{
    switch (tab) {
    case 1:
        return QStringLiteral("你还没有发起过会议。");
    case 2:
        return QStringLiteral("你参与过的会议会显示在这里。");
    default:
        return QStringLiteral("暂时没有预约中的会议。");
    }
}

// Tabs 1 and 2 are the hosted and joined lists; any other index gives the upcoming one, as the
// default of emptyText does. The reference is to the member itself, so its contents change with
// the next reply.
const std::vector<MeetingNative::PortalMeeting> &HomeMeetingPagePart::listOf(int tab) const
{
    return tab == 1 ? meetingHosted_ : tab == 2 ? meetingJoined_ : meetingUpcoming_;
}

void HomeMeetingPagePart::buildMeetingPage()
{
    QWidget *page = home_.page(HomeViewController::Page::meeting);
    refreshButton_ =
        new HomeMiniButton(QStringLiteral("刷新"), InClassIcon::refresh, HomeMiniButton::Style::ghost, nullptr);
    refreshButton_->setToolTip(QStringLiteral("刷新会议列表"));
    refreshButton_->setFixedSize(76, 32);
    page_ = std::make_unique<HomeListPageView>(
        page, QStringLiteral("我的会议"),
        QStringList {QStringLiteral("预约中"), QStringLiteral("我主持的"), QStringLiteral("我参与过的")}, 72, 32,
        HomeTheme::systemFont(14, QFont::DemiBold), HomeListPageView::Tabs::besideTitle, refreshButton_);
    QPointer<HomeViewController> guard(&home_);
    page_->tabs()->onAction = [this, guard](int) {
        if (guard)
            renderMeetingPage();
    };
    // The page widget is the context of both connections, so they end when it is destroyed.
    QObject::connect(refreshButton_, &QAbstractButton::clicked, page, [this] { loadMeetingPortal(); });
    QObject::connect(page_->retryButton(), &QPushButton::clicked, page, [this] { loadMeetingPortal(); });
    renderMeetingPage();
}

void HomeMeetingPagePart::renderMeetingPage()
{
    const int tab = page_->tabs()->selectedSegment();
    page_->subtitleLabel()->setText(MeetingListLogic::subtitle(meetingUpcoming_, meetingHosted_, meetingJoined_));
    // A failure shows only while signed in and with no request running: a retry replaces the
    // message with the loading text, and signing out hides it.
    const bool errorState = home_.loggedIn() && meetingPortalFailed_ && !meetingReplaysLoading_;
    if (errorState)
        page_->setStatus(QStringLiteral("会议列表暂时加载不到，请稍后重试"), true, true);
    else
        page_->setStatus(meetingReplaysLoading_ ? QStringLiteral("正在加载…") : QString(), false, false);
    const auto &list = listOf(tab);
    std::vector<QWidget *> rows;
    // Zone and time are read once for the whole pass, so no two rows are worked out against
    // different moments.
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(home_.environment().account.services.clock.nowMs(), zone);
    QPointer<HomeViewController> guard(&home_);
    for (const MeetingNative::PortalMeeting &meeting : list) {
        auto *row = new MeetingListRowView(meeting, now, zone);
        // Each row captures its own copy of the meeting, because the next reply replaces the list
        // it came from.
        row->onTap = [this, guard, meeting] {
            if (guard)
                openMeetingListItem(meeting);
        };
        rows.push_back(row);
    }
    // The empty hint waits until the list is known to be empty; during a load or after a failure
    // the status line speaks instead.
    if (list.empty() && !meetingReplaysLoading_ && !errorState)
        rows.push_back(new ReplayHintRowView(emptyText(tab)));
    page_->setRows(rows);
}

void HomeMeetingPagePart::renderBoth()
{
    hooks_.renderMeetingReplaySection(home_);
    renderMeetingPage();
}

void HomeMeetingPagePart::loadMeetingPortal()
{
    // Signed out, nothing is requested and all portal state goes, the loading flag included. A
    // successful reply still on its way for the old token is then ignored by the token comparison
    // below.
    if (!home_.loggedIn()) {
        meetingReplays_.clear();
        meetingUpcoming_.clear();
        meetingHosted_.clear();
        meetingJoined_.clear();
        meetingPortalFailed_ = meetingReplaysLoading_ = meetingReplaysLoaded_ = meetingReplaysReloadPending_ = false;
        renderBoth();
        return;
    }
    // Calls made during a request share one flag: three of them lead to a single further load once
    // the reply is in.
    if (meetingReplaysLoading_) {
        meetingReplaysReloadPending_ = true;
        return;
    }
    meetingReplaysLoading_ = true;
    renderBoth();
    const QString token = home_.environment().account.account.token();
    QPointer<HomeViewController> guard(&home_);
    home_.environment().account.api.portal(
        token, [this, guard, token](const MeetingNativeApi::Result<MeetingNative::Portal> &reply) {
            if (!guard)
                return;
            if (reply.ok()) {
                // A success that belongs to an earlier token leaves the lists alone, but the steps
                // after the branches still run and end the loading state.
                if (home_.environment().account.account.token() == token) {
                    const MeetingNative::Portal &portal = reply.value();
                    meetingReplays_ = portal.replays;
                    meetingUpcoming_ = portal.upcoming;
                    meetingHosted_ = portal.hosted;
                    meetingJoined_ = portal.joined;
                    meetingPortalFailed_ = false;
                    meetingReplaysLoaded_ = true;
                }
            } else {
                portalFailed(token, reply.error());
            }
            // The loading flag must fall before the reload, or loadMeetingPortal would take its
            // own call for an overlapping one and merely set the pending flag. That flag is
            // cleared first so that the reload does not repeat itself.
            meetingReplaysLoading_ = false;
            renderBoth();
            if (meetingReplaysReloadPending_) {
                meetingReplaysReloadPending_ = false;
                loadMeetingPortal();
            }
        });
}

// Separates an ended login from an ordinary failure. The first signs the user out, the second sets
// the failed flag and is reported; the caller redraws in both cases.
void HomeMeetingPagePart::portalFailed(const QString &token, const MeetingNative::ApiError &error)
{
    if (error.requiresLogin()) {
        // A login error for an old token says nothing about the present account, so it must not
        // sign that account out.
        if (home_.environment().account.account.token() != token)
            return;
        home_.environment().account.account.clear();
        meetingReplays_.clear();
        meetingUpcoming_.clear();
        meetingHosted_.clear();
        meetingJoined_.clear();
        meetingReplaysLoaded_ = false;
        signedOutRefresh();
        quorvaneDebugLog(QStringLiteral("meeting: portal 登录失效 code=%1,已清本地 token").arg(error.code));
        home_.presentEntryLoginGateIfNeeded(false);
        return;
    }
    meetingPortalFailed_ = true;
    ErrorReporter &reporter = home_.environment().account.reporter;
    if (error.kind == MeetingNative::ApiError::Kind::transport) {
        const QString description = error.cause.message;
        quorvaneDebugLog(QStringLiteral("meeting: portal 失败 ") + description);
        reporter.enqueue(ErrorCategory::network, QStringLiteral("会议门户加载失败:") + description, error.causeType(),
                         QString(), QStringLiteral("home_portal"), qv::json::Json::object());
        return;
    }
    const QString text = error.messageText();
    quorvaneDebugLog(QStringLiteral("meeting: portal 失败 ") + text);
    // A business error with a positive code is reported under that code. What remains, a business
    // error with code 0 for instance, is queued as a general error with its text.
    if (error.kind == MeetingNative::ApiError::Kind::biz && error.code > 0)
        reporter.reportBusinessFailure(error.code, text, ErrorCategory::network, QStringLiteral("home_portal"),
                                       qv::json::Json {{"op", "portal"}});
    else
        reporter.enqueue(ErrorCategory::network, text, QStringLiteral("ApiError"), QString(),
                         QStringLiteral("home_portal"), qv::json::Json::object());
}

void HomeMeetingPagePart::openMeetingListItem(const MeetingNative::PortalMeeting &meeting)
{
    // The row's target comes from MeetingListLogic; opening needs a number that is not blank and
    // no forced update pending, and otherwise the tap does nothing.
    switch (MeetingListLogic::tapTarget(meeting)) {
    case MeetingListLogic::TapTarget::open: {
        const QString number = meeting.meetingNo.trimmed();
        if (number.isEmpty() || home_.forcedUpdatePending())
            return;
        home_.showStatus(QStringLiteral("正在打开…"), false);
        hooks_.openMeetingOrClass(home_, number);
        quorvaneDebugLog(QStringLiteral("meeting: list row opened no=") + number);
        return;
    }
    case MeetingListLogic::TapTarget::replay:
        hooks_.openMeetingReplay(home_, meeting.meetingNo, meeting.replayUrl);
        return;
    case MeetingListLogic::TapTarget::none:
        return;
    }
}

void HomeMeetingPagePart::signedOutRefresh()
{
    home_.refreshRailAccount();
    home_.updateGreeting();
    hooks_.updateTodoSection(home_);
}

// Leaves the loading and reload flags as they are, since a request may still be out and its reply
// is what clears them. Only this page is redrawn here, not the replay section.
void HomeMeetingPagePart::resetSignedIn()
{
    meetingReplays_.clear();
    meetingUpcoming_.clear();
    meetingHosted_.clear();
    meetingJoined_.clear();
    meetingPortalFailed_ = meetingReplaysLoaded_ = false;
    page_->tabs()->setSelectedSegment(0);
    renderMeetingPage();
}

void HomeMeetingPagePart::removeMeetingReplays(const QString &meetingNo)
{
    // Both sides are trimmed, so " 123 " removes the replays stored under "123". Nothing is
    // redrawn; the caller does that.
    const QString number = meetingNo.trimmed();
    std::erase_if(meetingReplays_,
                  [&](const MeetingNative::PortalReplay &replay) { return replay.meetingNo.trimmed() == number; });
}

// With the loaded flag down as well, the replay section does not present the empty list as an
// account that has no replays.
void HomeMeetingPagePart::forgetMeetingReplays()
{
    meetingReplays_.clear();
    meetingReplaysLoaded_ = false;
}
