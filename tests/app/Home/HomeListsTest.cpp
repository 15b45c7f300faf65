// The home window's lists and meetings against a scripted business server: the side column's
// schedule and lessons, the to-do page, lesson entry and rating, the meeting page's portal and row
// taps, and the quick and booked meetings.
#include "app/Account/HomeAgreeRow.h"
#include "app/Account/HomeInputBox.h"
#include "app/Account/MeetingLoginWindowController.h"
#include "app/Home/HomeListPageView.h"
#include "app/Home/HomeSegmentedControl.h"
#include "app/Home/HomeSideColumnView.h"
#include "app/Home/HomeTileButton.h"
#include "app/Home/HomeTileGridView.h"
#include "app/Home/HomeToastView.h"
#include "app/Home/TodoRowView.h"
#include "app/Home/ViewController/HomeToasts.h"
#include "app/Replay/ReplayHintRowView.h"
#include "app/Shared/HomeKit/HomeMiniButton.h"
#include "app/Shared/HomeKit/HomeTheme.h"
#include "sdk/KeyCenter.h"
#include "tests/app/Home/HomeListsHarness.h"
#include "tests/app/Home/RatingWindowWatch.h"
#include "tests/app/Shared/AlertLayoutProbe.h"
#include "tests/fixtures/LogMark.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace std::chrono_literals;
using qv::json::Json;
using qv::test::bizError;
using qv::test::envelope;
using qv::test::ListsHarness;
using qv::test::RatingWindowWatch;
using qv::test::waitUntil;
using Reply = qv::test::HttpFixture::Reply;

// Sets the delay on its own copy of the reply, so the caller's reply stays as it was. The tests
// use it to keep a request open long enough for a second call, a click or a change of account to
// happen before the answer comes.
Reply delayed(Reply reply, std::chrono::milliseconds delay)
{
    reply.delay = delay;
    return reply;
}

// Builds a schedule reply with a single meeting. Only the title differs between calls, so the
// title shown tells which reply was taken. The start is in seconds, which is why callers divide
// the clock's milliseconds by 1000.
Json scheduleWith(const char *title, std::int64_t start)
{
    return envelope(
        {{"items", Json::array({{{"kind", "meeting"}, {"title", title}, {"startTs", start}, {"roomNo", "1"}}})}});
}

// Collects the titles of the card rows in display order. The cast skips rows of another type, such
// as the hint row of an empty tab, so an empty result means that there are no cards, not that the
// page has no rows.
QStringList rowTitles(const HomeListPageView &page)
{
    QStringList titles;
    for (QWidget *row : page.rows())
        if (auto *card = qobject_cast<HomeCardRowView *>(row))
            titles << card->titleLabel()->text();
    return titles;
}

// Covers two ways for a schedule reply to go stale: a newer load was sent after it, or the account
// logged out in between. In both halves the stale reply is the slower one, so it arrives last and
// would overwrite the right rows if it were accepted.
TEST(HomeListsTest, OnlyTheNewestScheduleLoadIsShownWhateverTheOrderOfArrival)
{
    ListsHarness l;
    l.open();
    // Read before the loads below, so that their own tasks are not counted in the figure that
    // idle() is given.
    const std::size_t baseline = l.h.time().pendingTasks();
    const std::int64_t now = l.h.time().nowMs() / 1000;
    // The replies are used up in the order they are scripted: the first request gets the one that
    // takes 400 ms, the second the immediate one. The older answer therefore lands after the newer
    // one.
    l.h.server().on("GET", "/api/v1/schedule", delayed(Reply::json(200, scheduleWith("旧的", now)), 400ms));
    l.h.server().on("GET", "/api/v1/schedule", Reply::json(200, scheduleWith("新的", now)));
    const auto schedules = [&] { return l.h.requestsTo("/api/v1/schedule"); };
    const int before = schedules();
    l.side().loadSchedule();
    // The second load may go out only once the server has counted the first. Otherwise the two
    // requests could arrive in either order and swap their replies, and the test would no longer
    // control which one is late.
    ASSERT_TRUE(waitUntil([&] { return schedules() == before + 1; }));
    l.side().loadSchedule();
    ASSERT_TRUE(l.idle(baseline));
    ASSERT_EQ(l.side().sideScheduleItems().size(), 1u);
    EXPECT_EQ(l.side().sideScheduleItems()[0].title, QStringLiteral("新的"));
    // The list held by the controller and the rows last handed to the view are checked separately,
    // because a stale reply could reach one without the other.
    EXPECT_EQ(l.h.home->sideColumn()->lastUpdate()->today.at(0).title, QStringLiteral("新的"));

    // A reply that comes back after a logout is dropped, even when the same account is back.
    l.h.server().on("GET", "/api/v1/schedule", delayed(Reply::json(200, scheduleWith("登出前", now)), 400ms));
    // The last argument makes this reply repeat, so each schedule load that the new login starts
    // gets it, however many there are. At 100 ms it comes in ahead of the 400 ms reply from before
    // the logout.
    l.h.server().on("GET", "/api/v1/schedule", delayed(Reply::json(200, scheduleWith("登录后", now)), 100ms), true);
    const int sent = schedules();
    l.side().loadSchedule();
    ASSERT_TRUE(waitUntil([&] { return schedules() == sent + 1; }));
    // The same account comes back, so comparing the account at sending with the account at arrival
    // would find no difference. The drop has to depend on the logout itself having happened.
    l.h.account.account.clear();
    l.h.signIn();
    ASSERT_TRUE(l.idle(baseline));
    EXPECT_EQ(l.side().sideScheduleItems().at(0).title, QStringLiteral("登录后"));
}

// Reads what opening the window signed in produces from the harness's own replies: the rows given
// to the side column, the counts in its status and in the greeting, and the order of the lesson
// requests behind them.
TEST(HomeListsTest, TheSideColumnShowsTodaysRowsTheLessonsAndTheGreetingCounts)
{
    ListsHarness l;
    HomeViewController &home = l.open();
    const auto &shown = *home.sideColumn()->lastUpdate();
    ASSERT_EQ(shown.today.size(), 1u);
    EXPECT_EQ(shown.today[0].meetingNo, QStringLiteral("123456789"));
    EXPECT_TRUE(shown.today[0].isLive);
    EXPECT_EQ(shown.status, QStringLiteral("今日 1 项安排 · 1 项进行中"));
    ASSERT_EQ(shown.todo.size(), 2u);
    // The lesson from the state-1 request comes first and offers entry; the one from the state-2
    // request follows and offers rating. Row indexes in the other tests rely on this order, so row
    // 1 is the lesson to rate.
    EXPECT_EQ(shown.todo[0], (HomeTodoRow {"古诗词", "待上课", "进入"}));
    EXPECT_EQ(shown.todo[1], (HomeTodoRow {"一次函数", "待评价", "评价"}));
    EXPECT_TRUE(home.greetSubLabel()->text().endsWith(QStringLiteral(" · 今天 1 场会议")));
    // The state-2 request follows the state-1 reply, with the side column's limit.
    const auto bodies = l.bodiesTo("/api/v1/lessons");
    std::vector<std::pair<std::int64_t, std::int64_t>> stateAndLimit;
    for (const Json &body : bodies)
        stateAndLimit.push_back({body["state"].get<std::int64_t>(), body["limit"].get<std::int64_t>()});
    // The limit tells the callers apart: 30 is the to-do page and 20 the side column. The list is
    // compared unsorted, so the order counts too, and the side column's state-1 request is the
    // body at index 1.
    EXPECT_EQ(stateAndLimit, (std::vector<std::pair<std::int64_t, std::int64_t>> {{1, 30}, {1, 20}, {2, 20}}));
    EXPECT_EQ(bodies[1]["meetingToken"], "tok-1");

    // A schedule row opens its number; a row without one opens nothing.
    home.sideColumn()->onOpenScheduleMeeting(QStringLiteral("123456789"));
    home.sideColumn()->onOpenScheduleMeeting(QString());
    EXPECT_EQ(l.calls.filter(QStringLiteral("openMeetingOrClass")), QStringList {"openMeetingOrClass 123456789"});
    EXPECT_EQ(home.statusLabel()->text(), QStringLiteral("正在打开…"));
}

// The side list is built from two requests in a row, state 1 and then state 2. A failed or
// malformed first answer must not cost the user the second half; only the end of the login stops
// the chain.
TEST(HomeListsTest, TheSideLessonsChainStateOneThenTwo)
{
    // Each case scripts the first answer and gives the outcome: how many requests the chain sends,
    // which lessons remain and how many errors are reported. With "state 1 failed", for example,
    // both requests still go out, L2 alone is listed and one report is made. A reply without a
    // list adds no lessons and is not reported.
    struct Case {
        const char *name;
        Reply first;
        std::size_t requests; // of the chain
        QStringList ids;
        bool signedIn;
        std::size_t reports;
    } cases[] = {
        {"both", Reply::json(200, qv::test::lessonsReply(1)), 2, {"L1", "L2"}, true, 0},
        {"state 1 failed", Reply::json(200, bizError(500, "忙")), 2, {"L2"}, true, 1},
        {"state 1 without a list", Reply::json(200, envelope({{"x", 1}})), 2, {"L2"}, true, 0},
        // The login ends: no state-2 request, and the sign-out empties the list.
        {"login expired", Reply::json(200, bizError(50033, "过期")), 1, {}, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ListsHarness l;
        l.open();
        const std::size_t before = l.bodiesTo("/api/v1/lessons").size();
        const auto reportsBefore = l.h.account.reports().size();
        // Scripted for one use, so it answers the state-1 request only. The state-2 request that
        // follows gets the harness's usual reply, which is where L2 comes from.
        l.h.server().on("POST", "/api/v1/lessons", c.first);
        l.side().loadSideTodoItems();
        // Waiting for the requests has to come first. Opening the window has already filled the
        // list with L1 and L2, so in the "both" case the check on the ids alone could pass before
        // the new chain had done anything.
        ASSERT_TRUE(waitUntil([&] { return l.bodiesTo("/api/v1/lessons").size() == before + c.requests; }));
        ASSERT_TRUE(waitUntil([&] {
            QStringList ids;
            for (const auto &item : l.side().sideTodoItems())
                ids << item.lessonId;
            return ids == c.ids && l.h.home->loggedIn() == c.signedIn;
        }));
        // Compared as a difference, so that reports made while the window opened do not count
        // towards the case.
        EXPECT_EQ(l.h.account.reports().size() - reportsBefore, c.reports);
        if (c.reports) {
            EXPECT_EQ(l.h.account.reports().back()["page"], "home_todo_side");
        }
    }
}

// A login through the entry gate, as a user does it, while the window's activation after the gate
// closes asks for its own schedule reload: the server hears one schedule and one portal request,
// and the lessons of the to-do page's tab (30 of them) and the side column's two states (20 each,
// the second after the first answered).
TEST(HomeListsTest, ALoginAsksEachListOnce)
{
    ListsHarness l;
    l.h.consent.markAgreed(QString());
    // This is the answer that signs the account in: its token is the one the list requests carry
    // afterwards, and its phone number matches the one typed into the gate below.
    l.h.server().on("POST", "/api/v1/meeting/auth/login/code/verify",
                    Reply::json(200, envelope({{"token", "tok-1"},
                                               {"user", {{"id", 7}, {"phone", "13800000001"}, {"displayName", "演示"}}},
                                               {"registered", true}})));
    // Opens the window through the inner harness and signed out, unlike the other tests, so that
    // the entry gate comes up and the login runs through its fields and button.
    HomeViewController &home = l.h.open();
    ASSERT_TRUE(waitUntil([&] { return l.h.gate() && l.h.gate()->window() && l.h.gate()->window()->isVisible(); }));
    EXPECT_EQ(l.h.requestsTo("/api/v1/lessons"), 0) << "signed out, no list is asked for";
    MeetingLoginWindowController &gate = *l.h.gate();
    // The gate has the keyboard, so the home window becomes active again when it has gone.
    gate.window()->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == gate.window(); }));
    gate.phoneBox().field().setText(QStringLiteral("13800000001"));
    gate.codeBox().field().setText(QStringLiteral("123456"));
    if (!gate.agreeRow().isOn())
        gate.agreeRow().tap(QPointF(1, 1));
    gate.loginButton().click();
    // Each list has to be filled before requests are counted: one lesson on the to-do page, two in
    // the side column, at least one schedule item and the portal loaded. Counting earlier could
    // miss a duplicate that was still on its way.
    ASSERT_TRUE(waitUntil([&] {
        return home.loggedIn() && l.todo().todoItems().size() == 1 && l.side().sideTodoItems().size() == 2 &&
               !l.side().sideScheduleItems().empty() && l.meetingPage().meetingReplaysLoaded();
    }));
    // The home window is active again once the gate has gone (as a window manager hands it back),
    // and any request still to come has had its time to arrive.
    l.h.window->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == l.h.window.get(); }));
    // The condition never holds, so this simply runs the event loop for 300 ms, and its result is
    // ignored on purpose.
    waitUntil([] { return false; }, 300ms);

    EXPECT_EQ(l.h.requestsTo("/api/v1/schedule"), 1);
    EXPECT_EQ(l.h.requestsTo("/api/v1/meeting/portal"), 1);
    // Each lessons request by its state and limit: the to-do page on its first tab, and the side
    // column's upcoming lessons, then its lessons to rate.
    std::vector<std::pair<Json, Json>> lessons;
    for (const Json &body : l.bodiesTo("/api/v1/lessons"))
        lessons.emplace_back(body["state"], body["limit"]);
    // The to-do page and the side column send their requests independently, so the order of
    // arrival is not fixed. Sorting by state and then limit gives one order to compare: 1 with 20,
    // 1 with 30, 2 with 20.
    std::sort(lessons.begin(), lessons.end());
    const std::vector<std::pair<Json, Json>> callers {{1, 20}, {1, 30}, {2, 20}};
    EXPECT_EQ(lessons, callers);
}

// The window's own reload (its activation, the application's, the minute's tick) takes a load sent
// within the quiet time as its own; an explicit load always goes out.
TEST(HomeListsTest, TheWindowsOwnScheduleReloadTakesAFreshLoadAsItsOwn)
{
    ListsHarness l;
    l.open();
    const auto schedules = [&] { return l.h.requestsTo("/api/v1/schedule"); };
    const int before = schedules();
    l.side().loadSchedule();
    // Called straight after an explicit load, this falls within the quiet time and sends nothing,
    // so the two calls together add one request.
    l.side().refreshSchedule();
    ASSERT_TRUE(waitUntil([&] { return schedules() == before + 1; }));
    // One millisecond short of the quiet time the window's own reload is still absorbed. The
    // explicit load after it goes out regardless and starts the quiet time afresh, which brings
    // the total to two.
    l.h.advance(HomeSideColumnPart::kRefreshQuiet - 1ms);
    l.side().refreshSchedule();
    l.side().loadSchedule();
    ASSERT_TRUE(waitUntil([&] { return schedules() == before + 2; }));
    // The limit itself is outside the quiet time: exactly kRefreshQuiet after the last load, the
    // reload is sent and makes the third request. Together with the step above this pins the
    // boundary to the millisecond.
    l.h.advance(HomeSideColumnPart::kRefreshQuiet);
    l.side().refreshSchedule();
    ASSERT_TRUE(waitUntil([&] { return schedules() == before + 3; }));
    l.h.settle();
    // Checked again after settling, because the wait above returns as soon as the third request is
    // seen and would not notice a fourth.
    EXPECT_EQ(schedules(), before + 3);
}

// While a to-do request is out, further refreshes only leave a note that one more is wanted. When
// the answer arrives it is discarded and a single follow-up goes out, which reads the selected tab
// at that moment, not when the refreshes were asked for.
TEST(HomeListsTest, RefreshesDuringARequestFoldIntoOneFollowUpWithTheTabSelectedThen)
{
    ListsHarness l;
    l.open();
    const std::size_t before = l.bodiesTo("/api/v1/lessons").size();
    // The 300 ms keep the first request open while the four further refreshes and the change of
    // tab take place. Its lesson also serves as a marker: it would show up in the list if this
    // outdated reply were displayed.
    l.h.server().on("POST", "/api/v1/lessons", delayed(Reply::json(200, qv::test::lessonsReply(1)), 300ms));
    l.todo().refreshTodo();
    EXPECT_EQ(l.todo().page().statusLabel()->text(), QStringLiteral("加载中…"));
    for (int i = 0; i < 4; ++i)
        l.todo().refreshTodo();
    l.todo().todoTabs()->setSelectedSegment(2);
    // Both conditions are needed. The request count reaches two while the follow-up is still
    // unanswered, and the loading flag alone says nothing about how many requests were sent.
    ASSERT_TRUE(
        waitUntil([&] { return !l.todo().todoLoading() && l.bodiesTo("/api/v1/lessons").size() == before + 2; }));
    l.h.settle();
    EXPECT_EQ(l.bodiesTo("/api/v1/lessons").size(), before + 2);
    // A lesson request's state is the tab's index plus one, so segment 2 asks for state 3.
    EXPECT_EQ(l.bodiesTo("/api/v1/lessons").back()["state"], 3);
    // The first reply was never shown; the follow-up's empty list is.
    EXPECT_TRUE(l.todo().todoItems().empty());
    EXPECT_EQ(l.todo().page().statusLabel()->text(), QStringLiteral("暂无课程"));
    EXPECT_FALSE(l.todo().todoPendingRefresh());
}

// The counterpart of the logout case in the schedule test, for the to-do page and the side column:
// here a different account replaces the first without a logout in between, and neither list may
// take the lessons meant for the one that left.
TEST(HomeListsTest, AListReplyForAnAccountThatLeftIsDropped)
{
    ListsHarness l;
    l.open();
    const std::size_t baseline = l.h.time().pendingTasks();
    const Json old = envelope({{"list", Json::array({{{"id", "OLD"}, {"state", 1}}})}});
    // One delayed reply for each of the two lists. The id OLD appears in no other reply here, so
    // finding it in either list proves that a reply for the former account was accepted.
    l.h.server().on("POST", "/api/v1/lessons", delayed(Reply::json(200, old), 400ms));
    l.h.server().on("POST", "/api/v1/lessons", delayed(Reply::json(200, old), 400ms));
    const std::size_t before = l.bodiesTo("/api/v1/lessons").size();
    l.todo().refreshTodo();
    l.side().loadSideTodoItems();
    ASSERT_TRUE(waitUntil([&] { return l.bodiesTo("/api/v1/lessons").size() == before + 2; }));
    // Another account signs in while both are out.
    l.h.account.account.save(QStringLiteral("tok-2"), QStringLiteral("13800000002"), QStringLiteral("别人"));
    ASSERT_TRUE(l.idle(baseline));
    l.h.settle();
    // The braced list needs both pointers to have one type. The side column hands out its list for
    // modification while the to-do page's is const, hence the as_const.
    for (const std::vector<HomeLessonItem> *items : {&l.todo().todoItems(), &std::as_const(l.side().sideTodoItems())})
        for (const HomeLessonItem &item : *items)
            EXPECT_NE(item.lessonId, QStringLiteral("OLD"));
    // Dropping the reply must still end the loading state. If the flag stayed set, later refreshes
    // would be folded into a request that is already over and the page would never load again.
    EXPECT_FALSE(l.todo().todoLoading());
}

// Maps the kinds of reply to the status line, its colour, the retry button, the login and the
// error report. An empty list is a normal result, while a reply without the list member is an
// error, though one that is not reported.
TEST(HomeListsTest, TheToDoStatusSaysWhatTheReplyWas)
{
    // The last three fields are separate because they do not move together. An expired login shows
    // an error and signs the user out but is not reported, whereas another business error shows
    // the server's own sentence, keeps the login and is reported once.
    struct Case {
        const char *name;
        Reply reply;
        QString status;
        bool error;
        bool signedIn;
        std::size_t reports;
    } cases[] = {
        {"rows", Reply::json(200, qv::test::lessonsReply(1)), QString(), false, true, 0},
        {"empty", Reply::json(200, envelope({{"list", Json::array()}})), QStringLiteral("暂无课程"), false, true, 0},
        {"no list", Reply::json(200, envelope({{"items", Json::array()}})), QStringLiteral("课表响应异常"), true, true,
         0},
        {"expired", Reply::json(200, bizError(50004, "过期")), QStringLiteral("请先登录后查看待办"), true, false, 0},
        {"other", Reply::json(200, bizError(40001, "参数错误")), QStringLiteral("参数错误"), true, true, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ListsHarness l;
        l.open();
        const auto reportsBefore = l.h.account.reports().size();
        l.h.server().on("POST", "/api/v1/lessons", c.reply);
        l.todo().refreshTodo();
        ASSERT_TRUE(waitUntil([&] { return !l.todo().todoLoading(); }));
        l.h.settle();
        const HomeListPageView &page = l.todo().page();
        EXPECT_EQ(page.statusLabel()->text(), c.status);
        EXPECT_EQ(page.statusLabel()->palette().color(QPalette::WindowText),
                  c.error ? HomeTheme::dangerRed : HomeTheme::mutedSoft);
        // Asks whether the button would show if its container did. The page need not be the one on
        // display in the home window, and a plain isVisible() would then be false whatever the
        // page had decided about the button.
        EXPECT_EQ(page.retryButton()->isVisibleTo(page.statusLabel()->parentWidget()), c.error);
        EXPECT_EQ(l.h.home->loggedIn(), c.signedIn);
        EXPECT_EQ(page.rows().size(), l.todo().todoItems().size());
        const auto reports = l.h.account.reports();
        ASSERT_EQ(reports.size() - reportsBefore, c.reports);
        if (c.reports) {
            EXPECT_EQ(reports.back()["page"], "todo");
        }
    }
}

// The token alone decides whether the page counts as signed in. The label then joins name and
// phone, leaves out a name made of blanks, and falls back to a general text when both are missing.
TEST(HomeListsTest, TheAccountLabelAndTabsFollowTheStoredAccount)
{
    struct Case {
        const char *token;
        const char *name;
        const char *phone;
        const char *label;
        bool tabs;
    } cases[] = {
        {"t", "演示", "13800000001", "演示 · 13800000001", true},
        {"t", "  ", "13800000001", "13800000001", true},
        {"t", "", "", "已登录会议账号", true},
        {"", "演示", "13800000001", "请先登录", false},
    };
    ListsHarness l;
    l.open();
    for (const Case &c : cases) {
        // The values are written straight into the stored settings, without going through a login,
        // so updateTodoSection() has to read them anew on each call. The last case has a name and
        // a phone but no token and must still read as signed out.
        l.h.account.defaults.setString(QStringLiteral("qv_meeting_account_token"), QString::fromUtf8(c.token));
        l.h.account.defaults.setString(QStringLiteral("qv_meeting_account_name"), QString::fromUtf8(c.name));
        l.h.account.defaults.setString(QStringLiteral("qv_meeting_account_phone"), QString::fromUtf8(c.phone));
        l.todo().updateTodoSection();
        EXPECT_EQ(l.todo().todoParticipantIdLabel()->text(), QString::fromUtf8(c.label));
        EXPECT_EQ(l.todo().todoTabs()->isEnabled(), c.tabs);
    }
}

// Follows an entry from the button to the class join and then runs through its failures. The
// clicks go through the real row button, so the guard against a second entry is tested where the
// user meets it.
TEST(HomeListsTest, ADoubleClickOnEnterSendsOneEntryThatGoesToTheClassJoin)
{
    ListsHarness l;
    l.open();
    auto *row = qobject_cast<TodoRowView *>(l.todo().page().rows().at(0));
    ASSERT_TRUE(row);
    ASSERT_EQ(row->actionButtons().size(), 1u);
    EXPECT_EQ(row->actionButtons()[0]->label(), QStringLiteral("进入课堂"));
    l.h.server().on("POST", "/api/v1/lessons/enter",
                    delayed(Reply::json(200, envelope({{"roomId", "R1"}, {"role", "PARTICIPANT"}})), 200ms));
    // The reply takes 200 ms, so the second click arrives while the first entry is still waiting
    // for its answer. It must be ignored, which the single request body below confirms.
    row->actionButtons()[0]->click();
    row->actionButtons()[0]->click();
    EXPECT_EQ(l.todo().page().statusLabel()->text(), QStringLiteral("进入课程…"));
    ASSERT_TRUE(waitUntil([&] { return !l.calls.filter(QStringLiteral("enterWithResolved")).isEmpty(); }));
    l.h.settle();
    const auto entries = l.bodiesTo("/api/v1/lessons/enter");
    ASSERT_EQ(entries.size(), 1u);
    // The lesson's own times are passed on in seconds: 1,700,002,700 less 1,700,000,000 is 2,700,
    // a lesson of 45 minutes.
    EXPECT_EQ(
        entries[0],
        (Json {{"meetingToken", "tok-1"}, {"lessonId", "L1"}, {"startAt", 1'700'000'000}, {"endAt", 1'700'002'700}}));
    EXPECT_EQ(l.calls.filter(QStringLiteral("enterWithResolved")),
              QStringList {"enterWithResolved R1 王老师 小明 古诗词"});
    EXPECT_EQ(l.todo().page().statusLabel()->text(), QString());

    // A refusal shows the server's sentence, an answer without data a general one, and an expired
    // login the request to sign in. Each leaves the retry button visible, and only the expired
    // login signs the account out.
    struct Case {
        const char *name;
        Reply reply;
        QString status;
        bool signedIn;
    } failures[] = {
        {"no data", Reply::json(200, envelope(nullptr)), QStringLiteral("进入课程失败"), true},
        {"expired", Reply::json(200, bizError(50005, "过期")), QStringLiteral("请先登录后查看待办"), false},
        {"refused", Reply::json(200, bizError(40003, "这节课已经结束")), QStringLiteral("这节课已经结束"), true},
    };
    for (const Case &c : failures) {
        SCOPED_TRACE(c.name);
        // Needed in each round, because the "expired" case ends the login and the case after it
        // would otherwise start signed out. Signing in can also start a list load, which is why
        // the loop waits for loading to end before it enters.
        l.h.signIn();
        l.h.server().on("POST", "/api/v1/lessons/enter", c.reply);
        ASSERT_TRUE(waitUntil([&] { return !l.todo().todoLoading(); }));
        // These cases look only at how the entry's reply is handled, so a default lesson will do
        // when the list happens to be empty.
        l.todo().enterTodoItem(l.todo().todoItems().empty() ? HomeLessonItem {} : l.todo().todoItems()[0]);
        ASSERT_TRUE(waitUntil([&] { return !l.todo().todoEntering(); }));
        EXPECT_EQ(l.todo().page().statusLabel()->text(), c.status);
        EXPECT_TRUE(l.todo().page().retryButton()->isVisibleTo(l.todo().page().statusLabel()->parentWidget()));
        EXPECT_EQ(l.h.home->loggedIn(), c.signedIn);
    }
}

// A submitted rating is written into the lessons already held by the to-do page and the side
// column, and both are redrawn from there. The unchanged number of lesson requests shows that no
// reload took place.
TEST(HomeListsTest, ARatingMarksTheLessonInBothListsWithoutAReload)
{
    ListsHarness l;
    l.open();
    std::vector<LessonRatingSheet::Presentation> presented;
    // Replaces the rating window with a recorder. The test can then inspect what the window would
    // be given and call its callbacks itself, as the window would after a submission or a failure.
    l.todo().setPresentRating([&](LessonRatingSheet::Presentation p) { presented.push_back(std::move(p)); });
    l.todo().todoTabs()->setSelectedSegment(1);
    l.todo().refreshTodo();
    ASSERT_TRUE(waitUntil([&] { return !l.todo().todoLoading() && l.todo().todoItems().size() == 1; }));
    auto *row = qobject_cast<TodoRowView *>(l.todo().page().rows().at(0));
    ASSERT_TRUE(row);
    ASSERT_EQ(row->actionKinds(), std::vector<TodoRowView::Action> {TodoRowView::Action::rate});
    row->actionButtons()[0]->click();
    ASSERT_EQ(presented.size(), 1u);
    // This refers to an element of the vector. A second presentation could move the elements and
    // leave the reference dangling, so nothing more may be presented while p is in use.
    const LessonRatingSheet::Presentation &p = presented[0];
    EXPECT_EQ(p.roomId, QStringLiteral("R1"));
    EXPECT_EQ(p.lessonId, QStringLiteral("L2"));
    EXPECT_EQ(p.participantId, QString());
    EXPECT_FALSE(p.uid);
    EXPECT_EQ(p.meetingToken, QStringLiteral("tok-1"));
    EXPECT_EQ(p.startTime, 1'699'900'000);
    EXPECT_EQ(p.endTime, 1'699'902'700);
    EXPECT_EQ(p.endedAt, 1'699'902'700);
    EXPECT_EQ(p.initialScore, 2);
    EXPECT_TRUE(p.initialTags.isEmpty());

    const std::size_t lists = l.bodiesTo("/api/v1/lessons").size();
    p.onSubmitted(LessonRatingDraft {3, {}, {}});
    l.h.settle();
    EXPECT_EQ(l.bodiesTo("/api/v1/lessons").size(), lists);
    // Fetched again, because the page may have rebuilt its rows after the rating and the earlier
    // pointer could then refer to a widget that is gone.
    row = qobject_cast<TodoRowView *>(l.todo().page().rows().at(0));
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->actionButtons().empty());
    QStringList meta;
    for (const auto &item : TodoRowView::metaItems(l.todo().todoItems()[0], QTimeZone::systemTimeZone()))
        meta << item.displayText();
    EXPECT_TRUE(meta.contains(QStringLiteral("非常满意")));
    EXPECT_EQ(l.h.home->sideColumn()->lastUpdate()->todo.at(1), (HomeTodoRow {"一次函数", "已评价", "非常满意"}));
    EXPECT_EQ(l.h.home->toasts().view()->text(), QStringLiteral("评价已提交"));

    // A score outside 1...3 takes the button away all the same; a failure only logs.
    l.todo().applyTodoRating(l.side().sideTodoItems()[1], 7);
    EXPECT_EQ(l.h.home->sideColumn()->lastUpdate()->todo.at(1), (HomeTodoRow {"一次函数", "待评价", ""}));
    // The percent sign matters: code that used the message as a format string for the log would
    // misread it.
    p.onFailed(QStringLiteral("100% 失败"));

    // No room: a toast, no window.
    HomeLessonItem roomless = l.todo().todoItems()[0];
    roomless.canRate = true;
    roomless.roomId.clear();
    l.todo().rateTodo(roomless);
    EXPECT_EQ(presented.size(), 1u);
    EXPECT_EQ(l.h.home->toasts().view()->text(), QStringLiteral("这节课还没有房间信息，暂时不能评价"));
}

// A double click on "评价" reaches the row twice before the rating window is up: one window opens.
TEST(HomeListsTest, ADoubleClickOnRateOpensOneRatingWindow)
{
    ListsHarness l;
    l.open();
    // The presenter is left alone here, unlike in the rating test above, so a click leads to a
    // real rating window.
    l.todo().todoTabs()->setSelectedSegment(1);
    l.todo().refreshTodo();
    ASSERT_TRUE(waitUntil([&] { return !l.todo().todoLoading() && l.todo().todoItems().size() == 1; }));
    auto *row = qobject_cast<TodoRowView *>(l.todo().page().rows().at(0));
    ASSERT_TRUE(row && !row->actionButtons().empty());
    // Has to exist before the clicks, so that it notices the windows from the first one on.
    RatingWindowWatch windows;
    row->actionButtons()[0]->click();
    row->actionButtons()[0]->click();
    // Holds only after a rating window has been seen and none is active any more. The wait that
    // follows leaves time for a second window to turn up late.
    ASSERT_TRUE(waitUntil([&] { return windows.seen() > 0 && LessonRatingSheet::active() == nullptr; }));
    waitUntil([] { return false; }, 300ms);
    EXPECT_EQ(windows.seen(), 1u);
    EXPECT_EQ(LessonRatingSheet::active(), nullptr);
}

// When a side lesson has no action of its own, opening it leads to the to-do page on the rating
// tab, and that tab's list is then requested.
TEST(HomeListsTest, ASideLessonThatCanNeitherBeEnteredNorRatedOpensTheRatingTab)
{
    ListsHarness l;
    HomeViewController &home = l.open();
    l.side().sideTodoItems()[1].canRate = false;
    // The flag was changed directly in the held list, which the view knows nothing of. Without the
    // rebuild the row would still reflect the lesson as one that can be rated.
    l.side().rebuildSideColumn();
    home.sideColumn()->onOpenTodo(1);
    EXPECT_EQ(home.currentPage(), HomeViewController::Page::todo);
    EXPECT_EQ(l.todo().todoTabs()->selectedSegment(), 1);
    ASSERT_TRUE(waitUntil([&] { return !l.todo().todoLoading(); }));
    EXPECT_EQ(l.bodiesTo("/api/v1/lessons").back()["state"], 2);
    home.sideColumn()->onOpenTodo(5); // out of range: nothing
}

// Takes one window through the portal's states in turn: loaded, failed with the old rows kept,
// login expired, and signed out. The order matters, since each step starts from the rows and the
// login left by the one before.
TEST(HomeListsTest, ThePortalFoldsReloadsIntoOneAndKeepsRowsOnAFailure)
{
    ListsHarness l;
    l.open();
    HomeListPageView &page = l.meetingPage().page();
    page.tabs()->setSelectedSegment(1);
    l.meetingPage().renderMeetingPage();
    EXPECT_EQ(rowTitles(page), QStringList {"演示会议"});
    EXPECT_EQ(page.subtitleLabel()->text(), QStringLiteral("预约中 0 场 · 我主持的 1 场 · 我参与过的 0 场"));

    const auto portals = [&] { return l.h.requestsTo("/api/v1/meeting/portal"); };
    const int before = portals();
    // Two failures are scripted because two requests are expected: the first load, and the one
    // follow-up into which the three refresh clicks made during its 300 ms are folded.
    l.h.server().on("GET", "/api/v1/meeting/portal", delayed(Reply::json(200, bizError(500, "忙")), 300ms));
    l.h.server().on("GET", "/api/v1/meeting/portal", delayed(Reply::json(200, bizError(500, "忙")), 300ms));
    l.meetingPage().loadMeetingPortal();
    EXPECT_EQ(page.statusLabel()->text(), QStringLiteral("正在加载…"));
    for (int i = 0; i < 3; ++i)
        l.meetingPage().refreshButton()->click();
    ASSERT_TRUE(waitUntil([&] { return portals() == before + 2 && !l.meetingPage().meetingReplaysLoading(); }));
    l.h.settle();
    EXPECT_EQ(portals(), before + 2);
    // The row is still there because a failed load changes the status but not the lists. Clearing
    // them would take away meetings the user could still open.
    EXPECT_EQ(rowTitles(page), QStringList {"演示会议"});
    EXPECT_EQ(page.statusLabel()->text(), QStringLiteral("会议列表暂时加载不到，请稍后重试"));
    EXPECT_TRUE(page.retryButton()->isVisibleTo(page.statusLabel()->parentWidget()));
    // An empty tab in the error state shows no empty text.
    page.tabs()->setSelectedSegment(0);
    l.meetingPage().renderMeetingPage();
    EXPECT_TRUE(page.rows().empty());

    // Expired: the account goes, the lists empty, no error text.
    l.h.server().on("GET", "/api/v1/meeting/portal", Reply::json(200, bizError(50033, "过期")));
    page.retryButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !l.meetingPage().meetingReplaysLoading(); }));
    EXPECT_FALSE(l.h.home->loggedIn());
    EXPECT_TRUE(l.meetingPage().listOf(1).empty());

    // Signed out: no request, empty texts.
    const int signedOut = portals();
    l.meetingPage().loadMeetingPortal();
    EXPECT_EQ(portals(), signedOut);
    EXPECT_EQ(page.subtitleLabel()->text(), QStringLiteral("预约中 0 场 · 我主持的 0 场 · 我参与过的 0 场"));
    EXPECT_EQ(page.statusLabel()->text(), QString());
    // The same empty tab as in the error state above, where it had no rows. With no error to show,
    // it now holds a single hint row in place of the missing meetings.
    ASSERT_EQ(page.rows().size(), 1u);
    EXPECT_EQ(qobject_cast<ReplayHintRowView *>(page.rows()[0])->label()->text(),
              QStringLiteral("暂时没有预约中的会议。"));
}

// A failed portal load shows the error state whatever the failure; a business error, the client's
// own sentence and no answer at all are each logged and reported in their own way.
TEST(HomeListsTest, APortalFailureIsLoggedAndReportedByItsKind)
{
    const struct {
        const char *name;
        Reply reply;
        bool noAnswer;
        QString text; // logged and reported; for no answer, after the transport's own description
        const char *exceptionType;
        Json context; // members the event's context carries
    } cases[] = {
        {"business error",
         Reply::json(200, bizError(500, "忙")),
         false,
         "忙",
         "BusinessError",
         {{"op", "portal"}, {"code", 500}}},
        {"no envelope", Reply::text(502, "bad gateway"), false, "会议服务响应异常(HTTP 502)", "ApiError",
         Json::object()},
        {"no answer", Reply {.drop = true}, true, "会议门户加载失败:", "HttpClientError", Json::object()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ListsHarness l;
        l.open();
        // What the client itself says of a connection closed before an answer to a read.
        l.h.server().on("GET", "/probe", Reply {.drop = true}, true);
        // Asks the same HTTP client to read an address whose connection is dropped, and takes its
        // wording from there. The description comes from the transport, so a fixed text in the
        // test could differ from one system to another.
        const auto probe = l.h.account.business.http.sendBlocking(
            {"GET", QUrl(l.h.server().baseUrl() + QStringLiteral("/probe"))}, 10s);
        ASSERT_FALSE(probe.ok());
        const QString description = probe.error().message;
        ASSERT_FALSE(description.isEmpty());

        const auto before = l.h.account.reports().size();
        // Created after the probe and just before the load, so that the count below covers only
        // what this load logs.
        const qv::test::LogMark log;
        // Repeated: a read is sent once more on a fresh connection.
        l.h.server().on("GET", "/api/v1/meeting/portal", c.reply, c.noAnswer);
        l.meetingPage().loadMeetingPortal();
        ASSERT_TRUE(waitUntil([&] { return !l.meetingPage().meetingReplaysLoading(); }));
        EXPECT_TRUE(l.meetingPage().meetingPortalFailed());
        EXPECT_EQ(l.meetingPage().page().statusLabel()->text(), QStringLiteral("会议列表暂时加载不到，请稍后重试"));
        EXPECT_EQ(l.meetingPage().listOf(1).size(), 1u); // the rows held stay

        // With no answer, the log line carries the transport's description alone, while the report
        // puts "会议门户加载失败:" in front of it. In the other two cases log and report carry the same
        // text.
        EXPECT_EQ(log.count(QStringLiteral("meeting: portal 失败 ") + (c.noAnswer ? description : c.text)), 1);
        const auto reports = l.h.account.reports();
        ASSERT_EQ(reports.size(), before + 1);
        const auto event =
            std::find_if(reports.begin(), reports.end(), [](const Json &e) { return e["page"] == "home_portal"; });
        ASSERT_NE(event, reports.end());
        EXPECT_EQ((*event)["category"], "network");
        EXPECT_EQ((*event)["message"], qv::json::toStd(c.noAnswer ? c.text + description : c.text));
        EXPECT_EQ((*event)["exceptionType"], std::string(c.exceptionType));
        // For the cases with an empty context this loop checks nothing. The line after it covers
        // them by requiring that "op" is present for the business error and absent otherwise.
        for (const auto &[key, value] : c.context.items())
            EXPECT_EQ((*event)["context"][key], value) << key;
        EXPECT_EQ((*event)["context"].contains("op"), c.context.contains("op"));
    }
}

// The status is looked at before the replay address: a scheduled or active meeting is opened, an
// ended one plays its replay if it has one, and a cancelled one does nothing even with an address.
// A forced update blocks entering a meeting but not watching a replay.
TEST(HomeListsTest, AMeetingRowOpensItsMeetingItsReplayOrNothing)
{
    struct Case {
        const char *status;
        const char *replayUrl;
        bool force;
        QString call;
    } cases[] = {
        {"scheduled", "", false, "openMeetingOrClass 123456789"},
        {"active", "", false, "openMeetingOrClass 123456789"},
        {"active", "", true, ""},
        {"ended", "/m/1/replay", false, "openMeetingReplay 123456789 /m/1/replay"},
        {"ended", "/m/1/replay", true, "openMeetingReplay 123456789 /m/1/replay"},
        {"ended", "", false, ""},
        {"cancelled", "/x", false, ""},
    };
    ListsHarness l;
    l.open();
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.status) + (c.force ? " forced" : ""));
        // The cases share one window, so the calls recorded by the case before must go, or the
        // exact comparison below would include them.
        l.calls.clear();
        l.h.account.updater.force = c.force;
        MeetingNative::PortalMeeting meeting;
        // The spaces around the number have to be gone by the time openMeetingOrClass receives it.
        // The replay cases set the plain number instead, so they make no statement about trimming.
        meeting.meetingNo = QStringLiteral(" 123456789 ");
        meeting.status = QString::fromUtf8(c.status);
        meeting.replayUrl = QString::fromUtf8(c.replayUrl);
        if (c.call.startsWith(QStringLiteral("openMeetingReplay")))
            meeting.meetingNo = QStringLiteral("123456789");
        l.meetingPage().openMeetingListItem(meeting);
        EXPECT_EQ(l.calls, c.call.isEmpty() ? QStringList {} : QStringList {c.call});
    }
}

// Goes through the outcomes of a quick meeting in one window: created, refused for lack of
// permission, held back by an expired login and carried out after the next one, and blocked by a
// forced update.
TEST(HomeListsTest, AQuickMeetingIsCreatedOnceAndOpenedOrSaysWhyNot)
{
    ListsHarness l;
    HomeViewController &home = l.open();
    const auto tile = [&](HomeTileAction action) { return home.tileGrid()->buttonsByAction().at(action); };
    l.h.server().on("POST", "/api/v1/meeting/create",
                    delayed(Reply::json(200, envelope({{"meetingNo", "555666777"}, {"title", "即时会议"}})), 200ms));
    home.handleTile(HomeTileAction::quickMeeting);
    // Sent while the first creation is waiting out its 200 ms. It must not lead to a second
    // meeting, which the request count of one confirms. Booking is disabled for that time as well.
    home.handleTile(HomeTileAction::quickMeeting);
    EXPECT_EQ(home.statusLabel()->text(), QStringLiteral("正在创建快速会议…"));
    EXPECT_FALSE(tile(HomeTileAction::quickMeeting)->isEnabled());
    EXPECT_FALSE(tile(HomeTileAction::bookMeeting)->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return !l.create().meetingCreateInFlight(); }));
    EXPECT_EQ(l.h.requestsTo("/api/v1/meeting/create"), 1);
    EXPECT_EQ(l.bodiesTo("/api/v1/meeting/create").at(0), (Json {{"title", "即时会议"}, {"instant", true}}));
    EXPECT_TRUE(tile(HomeTileAction::quickMeeting)->isEnabled());
    EXPECT_EQ(home.statusLabel()->text(), QStringLiteral("会议已创建,会议号 555666777"));
    ASSERT_EQ(l.calls.filter(QStringLiteral("openMeetingWindow")).size(), 1);
    EXPECT_TRUE(l.calls.filter(QStringLiteral("openMeetingWindow")).at(0).startsWith("openMeetingWindow 555666777 "));

    // No right to create meetings: red text and the contact prompt with the permission hint.
    l.h.server().on("POST", "/api/v1/meeting/create", Reply::json(200, bizError(50040, "无权限")));
    l.create().onQuickMeeting();
    ASSERT_TRUE(waitUntil([&] { return !l.create().meetingCreateInFlight(); }));
    EXPECT_EQ(home.statusLabel()->text(), QStringLiteral("当前账号未开通建会权限，请联系管理员"));
    ASSERT_EQ(l.h.account.contact.calls.size(), 1u);
    EXPECT_EQ(l.h.account.contact.calls[0].title, QStringLiteral("无法发起会议"));
    EXPECT_TRUE(l.h.account.contact.calls[0].includePermissionHint);

    // An expired login: the account goes and the creation waits for the next login.
    const std::size_t pending = home.account().pendingLoginActionCount();
    l.h.server().on("POST", "/api/v1/meeting/create", Reply::json(200, bizError(50033, "过期")));
    l.create().onQuickMeeting();
    ASSERT_TRUE(waitUntil([&] { return !l.create().meetingCreateInFlight() && !home.loggedIn(); }));
    EXPECT_EQ(home.account().pendingLoginActionCount(), pending + 1);
    EXPECT_EQ(home.statusLabel()->text(), QStringLiteral("登录已失效，请重新登录后继续"));
    // Scripted before the sign-in, because running the waiting action sends the creation again and
    // this reply has to be ready for it. Its own meeting number tells the window it opens from
    // that of the first meeting.
    l.h.server().on("POST", "/api/v1/meeting/create", Reply::json(200, envelope({{"meetingNo", "888999000"}})));
    l.h.signIn();
    home.runPendingLoginActions();
    ASSERT_TRUE(waitUntil([&] { return l.calls.filter(QStringLiteral("openMeetingWindow 888999000")).size() == 1; }));

    // A forced update holds it back.
    l.h.account.updater.force = true;
    const int creates = l.h.requestsTo("/api/v1/meeting/create");
    l.create().onQuickMeeting();
    l.create().onBookMeeting();
    EXPECT_EQ(l.h.requestsTo("/api/v1/meeting/create"), creates);
    EXPECT_FALSE(l.create().bookMeetingSheet());
}

// The copy button asks the server for an invitation text and falls back to a link built from the
// web address and the meeting number. A second alert then confirms the copy, with nothing left to
// do but dismiss it.
TEST(HomeListsTest, TheSuccessAlertCopiesTheInvitationAndComesBackWithOneButton)
{
    struct Case {
        const char *name;
        const char *meetingNo;
        // The share request is made for the nine-digit number but not for the eight-digit one,
        // which goes straight to the link. A failed request and a reply without text both end in
        // the same link.
        std::optional<Reply> share; // nothing: no request expected
        QString copied;
    } cases[] = {
        {"share text", "123456789", Reply::json(200, envelope({{"text", "来开会"}, {"url", "u"}})), "来开会"},
        {"share fails", "123456789", Reply::json(500, bizError(500, "x")), KeyCenter::MeetingWebURL() + "/m/123456789"},
        {"empty share", "123456789", Reply::json(200, envelope(Json::object())),
         KeyCenter::MeetingWebURL() + "/m/123456789"},
        {"eight digits", "12345678", std::nullopt, KeyCenter::MeetingWebURL() + "/m/12345678"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ListsHarness l;
        l.open();
        if (c.share)
            l.h.server().on("GET", QByteArray("/api/v1/meeting/") + c.meetingNo + "/share", *c.share);
        // Two neighbouring cases expect the same link. Without clearing, the text copied by one
        // could satisfy the check of the next even if nothing had been copied.
        QGuiApplication::clipboard()->clear();
        MeetingApi::CreatedMeeting created;
        created.meetingNo = QString::fromUtf8(c.meetingNo);
        created.title = QStringLiteral("周会");
        l.create().presentBookMeetingSuccess(created, false);
        // Held weakly, because the click on the copy button ends this alert and the box may be
        // deleted while the test still compares against it.
        QPointer<QMessageBox> alert = l.create().successAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->text(), QStringLiteral("预约成功"));
        EXPECT_EQ(alert->informativeText(), QString("会议号:") + c.meetingNo + "\n会议主题:周会");
        ASSERT_EQ(alert->buttons().size(), 2);
        EXPECT_EQ(alert->buttons()[0]->text(), QStringLiteral("复制邀请"));
        alert->buttons()[0]->click();
        // Waits for an alert other than the first one. Its mere presence is not enough, since the
        // first may still be in place while the share request is running.
        ASSERT_TRUE(waitUntil([&] { return l.create().successAlert() && l.create().successAlert() != alert; }));
        QMessageBox *again = l.create().successAlert();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), c.copied);
        EXPECT_TRUE(again->informativeText().endsWith(QStringLiteral("\n邀请内容已复制到剪贴板")));
        ASSERT_EQ(again->buttons().size(), 1);
        EXPECT_EQ(again->buttons()[0]->text(), QStringLiteral("知道了"));
        EXPECT_EQ(l.h.requestsTo(QByteArray("/api/v1/meeting/") + c.meetingNo + "/share"), c.share ? 1 : 0);
        again->buttons()[0]->click();
    }
}

// A key press meant for something else must not copy an invitation or dismiss an alert that has
// just appeared. Qt's dialogs normally let Return press a default button, so the alert must behave
// differently here.
TEST(HomeListsTest, ReturnPressesNoButtonOfTheAlerts)
{
    ListsHarness l;
    l.open();
    MeetingApi::CreatedMeeting created;
    created.meetingNo = QStringLiteral("123456789");
    l.create().presentBookMeetingSuccess(created, false);
    QPointer<QMessageBox> alert = l.create().successAlert();
    ASSERT_TRUE(alert);
    ASSERT_TRUE(waitUntil([&] { return alert->isVisible(); }));
    // Qt reports the main Return key and the Enter key of the number pad as different keys, so
    // both are tried.
    for (const int key : {Qt::Key_Return, Qt::Key_Enter}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        // Goes to the widget that would receive the typing, or to the box itself when none has the
        // focus. A key press that a child does not accept travels on to its parent, so the
        // dialog's own handling is tested too.
        QCoreApplication::sendEvent(alert->focusWidget() ? alert->focusWidget() : alert.data(), &press);
    }
    l.h.settle();
    EXPECT_TRUE(alert && alert->isVisible());
    // The number has nine digits, so pressing the copy button would have sent a share request.
    // None having arrived shows that the button was not pressed, in addition to the alert still
    // being open.
    EXPECT_EQ(l.h.requestsTo("/api/v1/meeting/123456789/share"), 0);

    l.side().showAllSchedule();
    QMessageBox *schedule = l.side().scheduleAlert();
    ASSERT_TRUE(schedule);
    EXPECT_EQ(schedule->text(), QStringLiteral("全部日程"));
    // The time is taken from the item and not written out, since it follows from the clock and the
    // harness's meeting. What is fixed is the frame: the day, the time, two spaces and the title.
    EXPECT_EQ(schedule->informativeText(),
              QStringLiteral("今天 ") + l.side().sideTodayAll().at(0).timeText + QStringLiteral("  演示会议"));
    ASSERT_EQ(schedule->buttons().size(), 1);
    EXPECT_EQ(schedule->buttons()[0]->text(), QStringLiteral("知道了"));
}

// The booking success alert and the "全部日程" alert: message boxes with their text across the
// alert's whole width, not squeezed beside the icon.
TEST(HomeListsTest, TheSuccessAndScheduleAlertsAreLaidOutAsThePlatformsAlerts)
{
    ListsHarness l;
    l.open();
    MeetingApi::CreatedMeeting created;
    created.meetingNo = QStringLiteral("123456789");
    created.title = QStringLiteral("青岚书苑产品评审周会");
    created.scheduledStart = 1767000000;
    created.durationMinutes = 60;
    l.create().presentBookMeetingSuccess(created, false);
    QPointer<QMessageBox> success = l.create().successAlert();
    ASSERT_TRUE(success);
    // The layout is checked only once the box is on screen, because sizes and positions are not
    // final before a widget has been shown.
    ASSERT_TRUE(waitUntil([&] { return success->isVisible(); }));
    // The output directory comes in as a string literal from the build, which QStringLiteral
    // requires. Both alerts use the same folder and differ by the name passed with them.
    const QString pictures = QStringLiteral(QUORVANE_TEST_OUTPUT_DIR) + QStringLiteral("/Alerts");
    qv::test::expectPlatformAlertLayout(*success, nullptr, pictures, QStringLiteral("BookedMeeting"));
    // Ends the first alert before the next one is opened, so that the schedule alert is checked
    // without another box in front of it.
    success->buttons().last()->click();

    l.side().showAllSchedule();
    QPointer<QMessageBox> schedule = l.side().scheduleAlert();
    ASSERT_TRUE(schedule);
    ASSERT_TRUE(waitUntil([&] { return schedule->isVisible(); }));
    qv::test::expectPlatformAlertLayout(*schedule, nullptr, pictures, QStringLiteral("AllSchedule"));
}

} // namespace
