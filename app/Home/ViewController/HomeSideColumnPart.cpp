/*
 * Feeds the home window's side column from the schedule request, the to-do requests and the replay
 * list. The two load methods store their replies and call rebuildSideColumn, which derives a
 * snapshot and hands it to the view. Taps on recent and to-do rows index into that snapshot, so
 * they open what was drawn. Replies are checked against the token they were sent with, and
 * schedule replies also against a generation number, so an answer for an earlier account is
 * dropped.
 */
#include "app/Home/ViewController/HomeSideColumnPart.h"

#include "app/Account/HomeAlert.h"
#include "app/Diagnostics/PrivacyConsentStore.h"
#include "app/Home/HomeSegmentedControl.h"
#include "app/Home/HomeSideColumnView.h"
#include "app/Home/HomeSideTexts.h"
#include "app/Home/HomeViewController.h"
#include "app/Home/ViewController/HomeListParts.h"
#include "app/Home/ViewController/HomeMeetingPagePart.h"
#include "app/Home/ViewController/HomeTodoPart.h"
#include "app/Meeting/MeetingAccountStore.h"
#include "app/Meeting/MeetingNativeApi.h"
#include "app/Meeting/MeetingNativeLogic.h"
#include "platform/base/DebugLog.h"

#include <QTimeZone>

namespace {

// The codes that the callers treat as an ended login. They check for an error of kind biz first,
// so the same number in another kind of error does not sign the user out.
bool expiredCode(std::int64_t code)
{
    return code == 50004 || code == 50005 || code == 50033;
}

// Copies at most count items from the front. The minimum keeps the end iterator in range: with
// count 3, five items give the first three, two items give both, and an empty vector gives an
// empty one.
template <class T> std::vector<T> firstOf(const std::vector<T> &items, std::size_t count)
{
    return {items.begin(), items.begin() + std::ptrdiff_t(std::min(count, items.size()))};
}

} // namespace

HomeSideColumnPart::HomeSideColumnPart(HomeViewController &home, HomePageHooks &hooks, HomeListParts &parts)
    : home_(home)
    , hooks_(hooks)
    , parts_(parts)
{}

HomeSideColumnPart::~HomeSideColumnPart()
{
    // The QPointer is null when the alert has already been destroyed, so only one that still
    // exists is deleted here.
    if (scheduleAlert_)
        delete scheduleAlert_.data();
}

// Connects the view's taps to this part. Each callback holds a plain this and tests a QPointer to
// the window before using it, so this part has to live as long as the window does.
void HomeSideColumnPart::buildSideColumn()
{
    HomeSideColumnView *side = home_.sideColumn();
    QPointer<HomeViewController> guard(&home_);
    side->onAllSchedule = [this, guard] {
        if (guard)
            showAllSchedule();
    };
    side->onAllReplay = [this, guard] {
        if (!guard)
            return;
        home_.showPage(HomeViewController::Page::replay);
        hooks_.refreshReplay(home_);
    };
    side->onAllTodo = [this, guard] {
        if (!guard)
            return;
        home_.showPage(HomeViewController::Page::todo);
        parts_.todo->refreshTodo();
    };
    // The index belongs to the rows of the last rebuild, so it is looked up in sideRecentItems_
    // and not in the hooks' current replay list, which may have changed since.
    side->onOpenRecent = [this, guard](int index) {
        if (guard && index >= 0 && std::size_t(index) < sideRecentItems_.size())
            hooks_.openReplay(home_, sideRecentItems_[std::size_t(index)]);
    };
    side->onOpenTodo = [this, guard](int index) {
        if (guard)
            openTodo(index);
    };
    side->onOpenScheduleMeeting = [this, guard](const QString &meetingNo) {
        if (guard)
            openScheduleMeeting(meetingNo);
    };
    side->onPrivacy = [this, guard] {
        if (guard)
            hooks_.openPrivacyPolicy(home_);
    };
}

// Chooses by the lesson what a tap does: state 1 enters it, otherwise canRate opens the rating,
// and anything else leads to the to-do page. An index outside the drawn rows is ignored.
void HomeSideColumnPart::openTodo(int index)
{
    if (index < 0 || std::size_t(index) >= sideTodoVisible_.size())
        return;
    // A copy, because rating can end in applyTodoRating, which rebuilds the column and replaces
    // sideTodoVisible_ while the lesson may still be in use.
    const HomeLessonItem item = sideTodoVisible_[std::size_t(index)];
    if (item.state == 1) {
        parts_.todo->enterTodoItem(item);
    } else if (item.canRate) {
        parts_.todo->rateTodo(item);
    } else {
        HomeSegmentedControl *tabs = parts_.todo->todoTabs();
        // The tab is chosen before refreshTodo, which derives the requested state from it: segment
        // 1 asks for state 2. With fewer than two segments the first one is taken.
        tabs->setSelectedSegment(tabs->segmentCount() < 2 ? 0 : 1);
        home_.showPage(HomeViewController::Page::todo);
        parts_.todo->refreshTodo();
    }
}

void HomeSideColumnPart::openScheduleMeeting(const QString &meetingNo)
{
    // While a forced update is pending the tap does nothing at all, not even change the status
    // line.
    if (meetingNo.isEmpty() || home_.forcedUpdatePending())
        return;
    home_.showStatus(QStringLiteral("正在打开…"), false);
    hooks_.openMeetingOrClass(home_, meetingNo);
    quorvaneDebugLog(QStringLiteral("meeting: schedule row opened no=") + meetingNo);
}

// Requests the schedule for the window around now and replaces the items only when the reply is
// still current. A failure other than an ended login is just logged, so the rows of the last good
// load stay on screen.
void HomeSideColumnPart::loadSchedule()
{
    if (!home_.loggedIn()) {
        sideScheduleItems_.clear();
        rebuildSideColumn();
        return;
    }
    const std::int64_t nowMs = home_.environment().account.services.clock.nowMs();
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(nowMs);
    const auto window = MeetingNativeLogic::scheduleWindow(now, QTimeZone::systemTimeZone());
    // Counted up before sending. If loads 1 and 2 are both out, the reply to 1 finds the counter
    // at 2 and is dropped, whichever arrives first.
    const std::int64_t seq = ++sideScheduleSeq_;
    // Noted when sending and not when the reply comes, so refreshSchedule also stays quiet while
    // the request is out or after it failed.
    scheduleSentMs_ = nowMs;
    const QString token = home_.environment().account.account.token();
    QPointer<HomeViewController> guard(&home_);
    home_.environment().account.api.schedule(
        window.from, window.to, token,
        [this, guard, seq, token](const MeetingNativeApi::Result<MeetingNative::Schedule> &reply) {
            if (!guard)
                return;
            // Both tests are needed: the token catches a changed account, the number catches a
            // newer load of the same account.
            const bool current = home_.environment().account.account.token() == token && seq == sideScheduleSeq_;
            if (reply.ok()) {
                if (!current)
                    return;
                sideScheduleItems_ = reply.value().items;
                rebuildSideColumn();
                quorvaneDebugLog(QStringLiteral("schedule: items=%1 class=%2")
                                     .arg(reply.value().items.size())
                                     .arg(reply.value().classStatus));
                return;
            }
            const MeetingNative::ApiError &error = reply.error();
            if (!current)
                return;
            if (error.kind == MeetingNative::ApiError::Kind::biz && expiredCode(error.code)) {
                // The account is cleared first, so that the rail, the greeting and the to-do
                // section refreshed below read the signed-out state. Raising the generation number
                // retires other loads still out.
                home_.environment().account.account.clear();
                sideScheduleItems_.clear();
                ++sideScheduleSeq_;
                home_.refreshRailAccount();
                home_.updateGreeting();
                hooks_.updateTodoSection(home_);
                quorvaneDebugLog(QStringLiteral("meeting: schedule 登录失效 code=%1,已清本地 token").arg(error.code));
                home_.presentEntryLoginGateIfNeeded(false);
                return;
            }
            quorvaneDebugLog(QStringLiteral("meeting: schedule 失败 ") + error.messageText());
        });
}

void HomeSideColumnPart::refreshSchedule()
{
    const std::int64_t nowMs = home_.environment().account.services.clock.nowMs();
    // After a load sent at 100000 ms, a refresh at 105000 ms is dropped, while one at 110000 ms
    // loads again because the difference is no longer below 10000. Without a noted time it loads
    // at once; a signed-out load notes none.
    if (scheduleSentMs_ && nowMs - *scheduleSentMs_ < std::chrono::milliseconds(kRefreshQuiet).count())
        return;
    loadSchedule();
}

void HomeSideColumnPart::expiredLogin()
{
    home_.environment().account.account.clear();
    home_.presentEntryLoginGateIfNeeded(false);
}

// Requests state 1 and, from its reply, state 2, so lessons of state 1 come first and take the few
// visible rows before the others. The column is redrawn once, after the second reply. If one
// request fails without an ended login, the list holds the lessons of the other; if both fail, it
// becomes empty.
void HomeSideColumnPart::loadSideTodoItems()
{
    if (!home_.loggedIn()) {
        sideTodoItems_.clear();
        rebuildSideColumn();
        return;
    }
    const QString token = home_.environment().account.account.token();
    QPointer<HomeViewController> guard(&home_);
    // Returns true when the login has ended and the caller must stop. Other errors are reported
    // and return false, so the load goes on with what it has. It uses this, so the replies test
    // their guard before calling it.
    const auto failed = [this](const HomeApiError &error, int state) {
        if (error.kind == HomeApiError::Kind::biz && expiredCode(error.code)) {
            expiredLogin();
            return true;
        }
        home_.calls().reportFailure(error, ErrorCategory::network, QStringLiteral("home_todo_side"),
                                    qv::json::Json {{"op", "lessons"}, {"state", state}});
        return false;
    };
    home_.postJSON(
        QStringLiteral("/api/v1/lessons"), HomeLessonItem::listBody(token, 1, kTodoLimit), token,
        [this, guard, token, failed](const qv::Result<qv::json::Json, HomeApiError> &first) {
            if (!guard || home_.environment().account.account.token() != token)
                return;
            std::vector<HomeLessonItem> collected;
            // A reply that cannot be parsed counts as an empty list here and is not reported as a
            // failure.
            if (first.ok())
                collected = HomeLessonItem::parseList(first.value()).value_or(std::vector<HomeLessonItem> {});
            else if (failed(first.error(), 1))
                return;
            home_.postJSON(
                QStringLiteral("/api/v1/lessons"), HomeLessonItem::listBody(token, 2, kTodoLimit), token,
                [this, guard, token, failed,
                 collected](const qv::Result<qv::json::Json, HomeApiError> &second) mutable {
                    // Checked again, because the account can change between the first reply and
                    // the second.
                    if (!guard || home_.environment().account.account.token() != token)
                        return;
                    if (second.ok()) {
                        for (auto &item :
                             HomeLessonItem::parseList(second.value()).value_or(std::vector<HomeLessonItem> {}))
                            collected.push_back(std::move(item));
                    } else if (failed(second.error(), 2)) {
                        return;
                    }
                    sideTodoItems_ = std::move(collected);
                    rebuildSideColumn();
                });
        });
}

// Derives the whole column from the stored items without sending a request, so it has to be called
// after each change to them that should show.
void HomeSideColumnPart::rebuildSideColumn()
{
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const QDateTime now =
        QDateTime::fromMSecsSinceEpoch(home_.environment().account.services.clock.nowMs()).toTimeZone(zone);
    const QDateTime tomorrow = now.addDays(1);
    const auto days =
        HomeSideTexts::splitByDay(MeetingNativeLogic::sideScheduleRows(sideScheduleItems_, zone), now, zone);
    // The full lists are kept for the alert and for the counts, while the view gets the first
    // three of each. With five rows today, three are drawn but the summary below is given five.
    sideTodayAll_ = days.today;
    sideTomorrowAll_ = days.tomorrow;
    sideRecentItems_ = firstOf(hooks_.replayItems(home_), kVisibleRows);
    sideTodoVisible_ = firstOf(sideTodoItems_, kVisibleRows);
    HomeSideColumnView::Content content;
    content.date = HomeSideTexts::monthDay(now);
    content.weekday = HomeSideTexts::weekday(now);
    content.tomorrowDetail = HomeSideTexts::shortDate(tomorrow);
    content.status = HomeSideTexts::statusText(sideTodayAll_);
    content.today = firstOf(sideTodayAll_, kVisibleRows);
    content.tomorrow = firstOf(sideTomorrowAll_, kVisibleRows);
    for (const ReplayItem &item : sideRecentItems_)
        content.recent.push_back(HomeSideTexts::recentRow(item, zone));
    for (const HomeLessonItem &item : sideTodoVisible_)
        content.todo.push_back(HomeSideTexts::todoRow(item));
    content.footer = HomeSideTexts::footerText(home_.policyVersion(), home_.environment().consent.agreedVersion());
    home_.sideColumn()->update(std::move(content));
    home_.setScheduleSummary(true, int(sideTodayAll_.size()));
    home_.updateGreeting();
}

// Shows the lists of the last rebuild and requests nothing, so the alert matches the column's
// data.
void HomeSideColumnPart::showAllSchedule()
{
    const QStringList lines = HomeSideTexts::allScheduleLines(sideTodayAll_, sideTomorrowAll_);
    scheduleAlert_ = HomeAlert::present(home_.homeWindow(), QStringLiteral("全部日程"), lines.join(u'\n'),
                                        {QStringLiteral("知道了")}, {});
}

// Empties the stored items but does not redraw; the column changes with the next
// rebuildSideColumn. Forgetting the send time lets the next account load at once, even within the
// quiet period of the previous one. To-do replies still out are left to their token check.
void HomeSideColumnPart::resetSignedIn()
{
    ++sideScheduleSeq_;
    scheduleSentMs_.reset();
    sideScheduleItems_.clear();
    sideTodoItems_.clear();
}
