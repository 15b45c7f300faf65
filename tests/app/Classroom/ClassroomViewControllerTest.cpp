// The classroom controller on virtual time against a scripted business server: its role rule and
// sizes, the teardown, the heartbeat and its replies, the leave and end reports, the engine's
// events, the weak-network banner and the toasts.
#include "app/Classroom/ClassInfoHudView.h"
#include "app/Classroom/ClassroomChromePlacement.h"
#include "app/Classroom/HostAwayNoticeWindow.h"
#include "app/Classroom/NetworkQualityBannerWindow.h"
#include "app/Classroom/ViewController/ClassroomEndChoice.h"
#include "app/Classroom/ViewController/ClassroomHeartbeat.h"
#include "app/Classroom/ViewController/ClassroomLeaving.h"
#include "app/Classroom/ViewController/ClassroomMediaPart.h"
#include "app/Classroom/ViewController/ClassroomNetworkQuality.h"
#include "app/Classroom/ViewController/ClassroomStage.h"
#include "app/Classroom/ViewController/ClassroomToasts.h"
#include "app/RoomViews/MeetingNativeToastView.h"
#include "app/Shared/ControlCell.h"
#include "app/Shared/IconOnlyButton.h"
#include "platform/capture/CaptureExclusion.h"
#include "platform/window/WindowLevel.h"
#include "tests/app/Classroom/ClassroomHarness.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QScreen>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using namespace qv::test;
using Quorvane::Role;
using qv::json::Json;
using Reply = HttpFixture::Reply;

// Returns a copy of the engine's recorded calls, or an empty list while the harness has no record,
// so a test can count calls before an engine exists and get 0.
std::vector<std::string> calls(const ClassroomHarness &h)
{
    return h.engineCalls ? *h.engineCalls : std::vector<std::string>();
}

// Compares whole entries, arguments included: "join room-1" would not count a join of another
// room.
long count(const std::vector<std::string> &all, const std::string &call)
{
    return std::count(all.begin(), all.end(), call);
}

TEST(ClassroomViewControllerTest, TheRoomDescriptionsRoleDecidesOnlyWhenItNamesOne)
{
    // Three situations are told apart: no room description and a description with an empty role
    // both keep the launch argument, while a non-empty role replaces it. Of the texts tried,
    // "host" gives the host role; "teacher" gives a participant even though the argument said
    // host, so an unfamiliar word does not grant host rights.
    struct Case {
        Role argument;
        std::optional<QString> roomRole;
        Role expected;
    } cases[] = {
        {Role::participant, QStringLiteral("host"), Role::host},
        {Role::host, QStringLiteral("participant"), Role::participant},
        {Role::host, QStringLiteral("teacher"), Role::participant},
        {Role::host, QString(), Role::host},
        {Role::participant, std::nullopt, Role::participant},
        {Role::host, std::nullopt, Role::host},
    };
    for (const Case &c : cases) {
        ClassroomHarness h;
        ClassroomLaunch launch = ClassroomHarness::launch(c.argument);
        if (c.roomRole) {
            launch.room = MeetingNative::RoomContext {};
            launch.room->role = *c.roomRole;
        }
        const auto classroom = h.open(launch, false);
        EXPECT_EQ(classroom->session().role, c.expected) << c.roomRole.value_or("none").toStdString();
    }
}

TEST(ClassroomViewControllerTest, TheMinimumSizeFollowsTheVisibleFrame)
{
    // The rows fit the frame less 80 in both directions, held between 800 x 400 and 1100 x 700. A
    // 900 x 500 frame gives 820 x 420; 700 x 400 would give 620 x 320 and is raised to the lower
    // limit; 1280 x 800 would give 1200 x 720 and is cut to the upper one, which also serves when
    // there is no frame.
    struct Case {
        std::optional<QRectF> frame;
        QSize expected;
    } cases[] = {
        {QRectF(0, 0, 1280, 800), {1100, 700}},
        {QRectF(0, 0, 900, 500), {820, 420}},
        {QRectF(0, 0, 700, 400), {800, 400}},
        {std::nullopt, {1100, 700}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ClassroomChromePlacement::minimumContentSize(c.frame), c.expected);
}

TEST(ClassroomViewControllerTest, ShowingJoinsOnceAndThePreviewNeverJoins)
{
    ClassroomHarness h;
    // The class is opened without showing the window, because the show starts the join and the
    // preview flag has to be set before it.
    auto classroom = h.open(Role::participant, false);
    classroom->setPreviewNoJoin(true);
    h.window.show();
    EXPECT_EQ(count(calls(h), "join room-1"), 0);

    ClassroomHarness j;
    auto joining = j.open(Role::participant);
    // The second show must not add a join, so the count below stays at 1.
    j.window.hide();
    j.window.show();
    EXPECT_EQ(count(calls(j), "join room-1"), 1);
    EXPECT_EQ(j.window.minimumSize(),
              ClassroomChromePlacement::minimumContentSize(QRectF(j.window.screen()->availableGeometry())));

    // The home window's road: the window already shows its home content when the class arrives.
    ClassroomHarness k;
    k.window.setCentralWidget(new QWidget);
    k.window.show();
    auto arriving = k.open(Role::participant, false);
    EXPECT_EQ(k.window.centralWidget(), arriving->view());
    EXPECT_EQ(ClassroomViewController::current(), arriving.data());
    // On this road the join need not have happened by the time open returns, hence the wait
    // instead of a direct check.
    EXPECT_TRUE(waitUntil([&] { return count(calls(k), "join room-1") == 1; }));
}

TEST(ClassroomViewControllerTest, EveryWayOutTearsDownOnceInOrderAndReportsTheLeaveOnce)
{
    ClassroomHarness h;
    h.server.on("POST", "/api/v1/leave", Reply::json(200, {{"code", 0}}), true);
    h.server.on("POST", "/api/v1/heartbeat", Reply::json(200, {{"code", 0}, {"data", Json::object()}}), true);
    auto classroom = h.open(Role::participant);
    h.joined(*classroom);

    // Three ways out follow one another on the same controller, which is still there after the
    // close because its deletion is deferred. The first does the work and the other two must add
    // nothing, so the record holds one leave followed by one destroy.
    h.window.close(); // the window's close
    classroom->teardownAll();
    classroom->performLeaveClassroomNow();
    EXPECT_EQ(calls(h), (std::vector<std::string> {"join room-1", "leave", "destroy"}));
    // The report travels over a real socket, so it is awaited in real time before the virtual
    // clock moves. The 20 s after it span four heartbeat periods, enough for a timer that survived
    // the teardown to show itself.
    ASSERT_TRUE(h.server.waitForRequests(1));
    h.advance(20s);
    const auto leaves = h.requestsTo("/api/v1/leave");
    ASSERT_EQ(leaves.size(), 1u);
    // The report identifies the member by room, uid and session id in the body, and goes out
    // without an authorization header.
    EXPECT_EQ(leaves[0].jsonBody().value(), (Json {{"roomId", "room-1"}, {"uid", 42}, {"sessionId", "s-1"}}));
    EXPECT_EQ(leaves[0].header("content-type"), "application/json");
    EXPECT_TRUE(leaves[0].header("authorization").isEmpty());
    EXPECT_TRUE(h.requestsTo("/api/v1/heartbeat").empty()) << "the teardown stopped the heartbeat";
    EXPECT_EQ(h.homesShown, 1);
    EXPECT_TRUE(deletedLater(classroom));
}

TEST(ClassroomViewControllerTest, TheQuitFlushWaitsAtMostOneAndAHalfSecondsForASilentServer)
{
    ClassroomHarness h;
    Reply silent;
    silent.hang = true;
    h.server.on("POST", "/api/v1/leave", silent, true);
    auto classroom = h.open(Role::host);
    classroom->teardownAll();
    // The flush blocks on real time, so it is measured with a real clock and not with the
    // harness's virtual one. The lower bound shows that it did wait for the answer, the upper one
    // that a server which stays silent cannot hold the quit much beyond 1.5 s.
    QElapsedTimer held;
    held.start();
    classroom->flushLeave();
    const auto ms = held.elapsed();
    EXPECT_GE(ms, 1400);
    EXPECT_LE(ms, 1900);
    ASSERT_TRUE(h.server.waitForRequests(2));
    EXPECT_EQ(h.requestsTo("/api/v1/leave").size(), 2u) << "the teardown's report and the flush";
}

TEST(ClassroomViewControllerTest, TheHeartbeatBeatsEveryFiveSecondsFromOnePeriodAfterTheJoin)
{
    ClassroomHarness h;
    h.server.on("POST", "/api/v1/heartbeat", Reply::json(200, {{"code", 0}, {"data", Json::object()}}), true);
    auto classroom = h.open(Role::participant);
    // The engine reports 7001 while the other tests' reports carry 42, so the body checked below
    // shows which of the two the heartbeat sends.
    h.joined(*classroom, 7001);
    // Counted from the join, nothing has been sent at 4.9 s and the first beat is out by 5.1 s.
    // The next step ends at 10.1 s, past the second beat.
    h.advance(4900ms);
    EXPECT_TRUE(h.requestsTo("/api/v1/heartbeat").empty());
    h.advance(200ms);
    ASSERT_TRUE(h.server.waitForRequests(1));
    h.advance(5000ms);
    ASSERT_TRUE(h.server.waitForRequests(2));
    const auto beats = h.requestsTo("/api/v1/heartbeat");
    EXPECT_EQ(beats[0].jsonBody().value(), (Json {{"roomId", "room-1"}, {"uid", 7001}, {"sessionId", "s-1"}}))
        << "the uid the engine reported";
    // A second join report starts nothing more.
    h.joined(*classroom, 7001);
    // The clock goes from 10.1 s to 15.1 s, then 0.3 s further. A second timer started by the
    // repeated join report would have come due in that span and made a fourth request.
    h.advance(5000ms);
    ASSERT_TRUE(h.server.waitForRequests(3));
    h.advance(300ms);
    EXPECT_EQ(h.requestsTo("/api/v1/heartbeat").size(), 3u);
}

TEST(ClassroomViewControllerTest, AJoinReportedAfterTheTeardownStartsNoHeartbeat)
{
    ClassroomHarness h;
    h.server.on("POST", "/api/v1/heartbeat", Reply::json(200, {{"code", 0}, {"data", Json::object()}}), true);
    auto classroom = h.open(Role::participant);
    // The engine and its delegate are taken before the teardown, because the controller returns no
    // engine afterwards.
    QuorvaneEngine *engine = classroom->engine();
    QuorvaneEngineDelegate &events = classroom->engineEvents();
    classroom->teardownAll();
    ASSERT_FALSE(classroom->engine());
    // The engine object stays until the controller goes; a late join still reaches the delegate.
    events.onJoined(*engine, QStringLiteral("room-1"), 42, Role::participant);
    EXPECT_FALSE(classroom->heartbeat().running());
    h.advance(12s);
    EXPECT_TRUE(h.requestsTo("/api/v1/heartbeat").empty());
}

TEST(ClassroomViewControllerTest, HeartbeatRepliesChangeWhatTheyNameAndEndOrKickTheClass)
{
    // The expectations start from a cap of 1000 and an end time of 2000, set below, so an
    // unchanged number means that the reply's field was ignored. A reply counts when its code is
    // the number 0, whatever the HTTP status: the row with status 500 still applies autoEnd.
    // Fields are then judged one by one: a cap of 0 or a value of the wrong type is dropped
    // without spoiling its neighbours, and 2600.0 is accepted as a whole number. When ended and
    // kicked come together, ended wins.
    struct Case {
        const char *name;
        Reply reply;
        std::optional<std::int64_t> maxEndAt;
        std::optional<bool> autoEnd;
        std::optional<std::int64_t> classEndAt;
        bool left;
        QString toast;
    } cases[] = {
        {"empty data", Reply::json(200, {{"code", 0}, {"data", Json::object()}}), 1000, false, 2000, false, {}},
        {"code 1",
         Reply::json(200, {{"code", 1}, {"data", {{"classEndAt", 3000}, {"ended", true}}}}),
         1000,
         false,
         2000,
         false,
         {}},
        {"code as text",
         Reply::json(200, {{"code", "0"}, {"data", {{"classEndAt", 3000}}}}),
         1000,
         false,
         2000,
         false,
         {}},
        {"data not an object", Reply::json(200, {{"code", 0}, {"data", 5}}), 1000, false, 2000, false, {}},
        {"not json", Reply::text(200, "oops"), 1000, false, 2000, false, {}},
        {"cap 0 kept",
         Reply::json(500, {{"code", 0}, {"data", {{"maxEndAt", 0}, {"autoEnd", true}}}}),
         1000,
         true,
         2000,
         false,
         {}},
        {"cap only", Reply::json(200, {{"code", 0}, {"data", {{"maxEndAt", 5000}}}}), 5000, false, 2000, false, {}},
        {"wrong types",
         Reply::json(200, {{"code", 0}, {"data", {{"maxEndAt", "9"}, {"autoEnd", 1}, {"ended", "yes"}}}}),
         1000,
         false,
         2000,
         false,
         {}},
        {"end time", Reply::json(200, {{"code", 0}, {"data", {{"classEndAt", 2600.0}}}}), 1000, false, 2600, false, {}},
        {"ended timeout", Reply::json(200, {{"code", 0}, {"data", {{"ended", true}, {"endedReason", "timeout"}}}}),
         1000, false, 2000, true, QStringLiteral("课程已到结束时间,你已退出教室")},
        {"ended host", Reply::json(200, {{"code", 0}, {"data", {{"ended", true}, {"endedReason", "host"}}}}), 1000,
         false, 2000, true, QStringLiteral("课程已结束,你已退出教室")},
        {"ended and kicked", Reply::json(200, {{"code", 0}, {"data", {{"ended", true}, {"kicked", true}}}}), 1000,
         false, 2000, true, QStringLiteral("课程已结束,你已退出教室")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ClassroomHarness h;
        h.server.on("POST", "/api/v1/heartbeat", c.reply);
        h.server.on("POST", "/api/v1/leave", Reply::json(200, {{"code", 0}}), true);
        ClassroomLaunch launch = ClassroomHarness::launch(Role::participant);
        // The end time goes in with the launch and the cap straight into the session, so both hold
        // known values before the reply arrives.
        launch.classEndAt = 2000;
        auto classroom = h.open(launch);
        classroom->session().classEndMaxAt = 1000;
        h.joined(*classroom);
        h.advance(5000ms);
        ASSERT_TRUE(h.server.waitForRequests(1));
        // The reply's work reaches the main thread; the toast shows at once, the leave 0.4 s later.
        waitUntil([&] { return !c.toast.isEmpty() && classroom->stage().toast().isVisible(); }, 1s);
        // The leave is delayed, so the controller must still be alive here; the checks below read
        // its session.
        ASSERT_TRUE(classroom);
        EXPECT_EQ(classroom->session().classEndMaxAt, c.maxEndAt);
        EXPECT_EQ(classroom->session().classEndAutoEnd, c.autoEnd.value_or(false));
        EXPECT_EQ(classroom->session().classEndAt, c.classEndAt);
        if (!c.toast.isEmpty())
            EXPECT_EQ(classroom->stage().toast().label().text(), c.toast);
        // The two steps end 0.3 s and 0.5 s after the toast, one on each side of the 0.4 s delay.
        // The person can read why the class ended before the view goes away.
        h.advance(300ms);
        EXPECT_FALSE(classroom->session().hasLeft);
        h.advance(200ms);
        EXPECT_EQ(classroom->session().hasLeft, c.left);
        EXPECT_EQ(h.ratings.size(), c.left ? 1u : 0u) << "a participant who may rate is offered the sheet";
        // The rating carries whole seconds: 1,700,000,000,000 ms plus the 5 s to the beat gives
        // 1,700,000,005. The division drops fractions, so the 0.4 s delay before the leave does
        // not change the value.
        if (c.left)
            EXPECT_EQ(h.ratings[0].endedAt, (1'700'000'000'000 + 5000) / 1000);
    }
}

TEST(ClassroomViewControllerTest, AKickLeavesAtOnceThenAlertsOnceAndStopsTheHeartbeat)
{
    ClassroomHarness h;
    h.server.on("POST", "/api/v1/heartbeat", Reply::json(200, {{"code", 0}, {"data", {{"kicked", true}}}}), true);
    h.server.on("POST", "/api/v1/leave", Reply::json(200, {{"code", 0}}), true);
    // The alert is answered from within its own run; Return is enough to dismiss this one, unlike
    // the question asked before a participant leaves.
    AlertAnswerer answerer([](const AlertAnswerer::Seen &) { return QStringLiteral("Return"); });
    auto classroom = h.open(Role::participant);
    h.joined(*classroom);
    h.advance(5000ms);
    ASSERT_TRUE(waitUntil([&] { return !answerer.seen.empty(); }));
    EXPECT_EQ(answerer.seen[0].text, QStringLiteral("该账号已在其他设备进入教室,此设备已被踢出"));
    ASSERT_TRUE(waitUntil([&] { return count(calls(h), "destroy") == 1; }));
    EXPECT_EQ(h.homesShown, 1);
    // A kicked participant goes home without the rating sheet, although one whose class ended is
    // offered it.
    EXPECT_TRUE(h.ratings.empty());
    // Four more periods pass against a server set to answer "kicked". A heartbeat still running
    // would send again and raise a second alert.
    h.advance(20s);
    EXPECT_EQ(h.requestsTo("/api/v1/heartbeat").size(), 1u);
    EXPECT_EQ(answerer.seen.size(), 1u);
}

TEST(ClassroomViewControllerTest, TheEndReportRunsItsThreeAttemptsAfterTheClassroomIsGone)
{
    ClassroomHarness h;
    // Code 1 counts as a refusal although the HTTP status is 200, so all three attempts fail and
    // the final error is reached.
    h.server.on("POST", "/api/v1/rooms/end", Reply::json(200, {{"code", 1}}), true);
    h.server.on("POST", "/api/v1/leave", Reply::json(200, {{"code", 0}}), true);
    auto classroom = h.open(Role::host);
    h.joined(*classroom);
    // For a host the tap opens the choice between stepping away and ending; the room signal goes
    // out only after the button below is clicked.
    classroom->leaving().onEndTapped();
    ClassroomEndChoiceDialog &choice = *classroom->endChoice().window();
    EXPECT_EQ(choice.titleLabel().text(), QStringLiteral("结束这节课?"));
    EXPECT_EQ(choice.buttonTitles(),
              (QStringList {QStringLiteral("再想想"), QStringLiteral("离开一下"), QStringLiteral("结束课程")}));
    choice.buttonTitled(QStringLiteral("结束课程"))->click();
    EXPECT_EQ(count(calls(h), "end"), 1);
    ASSERT_TRUE(h.server.waitForRequests(1));
    h.advance(700ms);
    ASSERT_TRUE(deletedLater(classroom)) << "the host leaves 0.7 s after its signal";
    // Virtual time moves in 100 ms steps inside a real wait, because a retry depends on a refusal
    // that arrives over a socket. A single large jump could run past the retry before that answer
    // was in.
    for (std::size_t attempts = 2; attempts <= 3; ++attempts) {
        ASSERT_TRUE(waitUntil([&] {
            h.advance(100ms);
            return h.requestsTo("/api/v1/rooms/end").size() == attempts;
        }));
    }
    // The last attempt's refusal arrives over a real socket: it is reported once it has.
    ASSERT_TRUE(waitUntil([&] {
        h.advance(100ms);
        return !h.errors.empty();
    }));
    // Two more seconds show that there is no fourth attempt and that the three refusals produce
    // one error, not three.
    h.advance(2s);
    EXPECT_EQ(h.requestsTo("/api/v1/rooms/end").size(), 3u);
    ASSERT_EQ(h.errors.size(), 1u);
    EXPECT_EQ(h.errors[0].first, "EndClassReportError");
    EXPECT_EQ(h.errors[0].second, (Json {{"roomId", "room-1"}, {"error", "code!=0"}}));
    // The body still names the room, uid and session after the controller is deleted, so the
    // reporting must hold its own copy of them and may not read the session when it retries.
    EXPECT_EQ(h.requestsTo("/api/v1/rooms/end")[0].jsonBody().value(),
              (Json {{"roomId", "room-1"}, {"uid", 42}, {"sessionId", "s-1"}}));
}

TEST(ClassroomViewControllerTest, AnEndReportAnsweredZeroIsDoneWhateverItsStatus)
{
    ClassroomHarness h;
    h.server.on("POST", "/api/v1/rooms/end", Reply::json(500, {{"code", 0}}), true);
    // The reports object is used alone, without a controller, with the harness's virtual time
    // serving two of its services. This way its retry rule is tested apart from the leaving
    // sequence.
    ClassroomReports reports(qv::Services {h.time, h.time, h.http}, h.server.baseUrl(), {});
    reports.reportClassEnded({QStringLiteral("r"), 1, QStringLiteral("s")});
    ASSERT_TRUE(h.server.waitForRequests(1));
    h.advance(2s);
    EXPECT_EQ(h.requestsTo("/api/v1/rooms/end").size(), 1u);
}

TEST(ClassroomViewControllerTest, AParticipantsEndAsksAndOnlyTheConfirmationLeaves)
{
    // Return must not confirm: leaving takes a click on "确认离开", so a key pressed by habit keeps
    // the participant in class.
    struct Case {
        QString answer;
        bool leaves;
    } cases[] = {{QStringLiteral("Escape"), false},
                 {QStringLiteral("Return"), false},
                 {QStringLiteral("再想想"), false},
                 {QStringLiteral("确认离开"), true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer.toStdString());
        ClassroomHarness h;
        AlertAnswerer answerer([&](const AlertAnswerer::Seen &) { return c.answer; });
        auto classroom = h.open(Role::participant);
        h.joined(*classroom);
        classroom->leaving().onEndTapped();
        ASSERT_EQ(answerer.seen.size(), 1u);
        EXPECT_TRUE(answerer.seen[0].text.startsWith(QStringLiteral("离开这节课?")));
        // The answerer adds this mark to the recorded text when the alert is still open after
        // Return. It must appear in the Return row and in no other.
        EXPECT_EQ(answerer.seen[0].text.endsWith(QStringLiteral("[stayed after Return]")),
                  c.answer == QLatin1String("Return"));
        // After a confirmed leave the controller may already be deleted, so the null test has to
        // come before the session is read.
        EXPECT_EQ(classroom.isNull() || classroom->session().hasLeft, c.leaves);
        EXPECT_EQ(count(calls(h), "end") + count(calls(h), "away"), 0) << "a participant sends no signal";
    }
}

TEST(ClassroomViewControllerTest, TheHostStepsAwayOnceAndLeavesLater)
{
    ClassroomHarness h;
    auto classroom = h.open(Role::host);
    h.joined(*classroom);
    classroom->leaving().onEndTapped();
    classroom->endChoice().window()->buttonTitled(QStringLiteral("离开一下"))->click();
    // Both calls arrive while the leave after the first signal is still pending. A second
    // step-away would repeat the signal, and an end would close for everyone a class that was
    // meant to go on; both must be ignored.
    classroom->leaving().leaveForAWhile();
    classroom->leaving().endClassNow();
    EXPECT_EQ(count(calls(h), "away"), 1);
    EXPECT_EQ(count(calls(h), "end"), 0);
    // The host is still in the class at 0.6 s and home at 0.7 s, the same delay as after ending a
    // class. Stepping away sends no end report to the business server.
    h.advance(600ms);
    EXPECT_EQ(h.homesShown, 0);
    h.advance(100ms);
    EXPECT_EQ(h.homesShown, 1);
    EXPECT_TRUE(h.requestsTo("/api/v1/rooms/end").empty());
}

TEST(ClassroomViewControllerTest, HandSignalsFollowTheRoleAndOnlyTheHostsDismissLowersAHand)
{
    // A participant starts with the hand up, a host with none showing. A dismissal lowers the
    // participant's hand when it comes from a host or from the server as uid 0; the same signal
    // from another participant, or a "lower" from the host, leaves it up. On the host's side raise
    // and lower switch the hand cell, and only the raise brings a toast.
    struct Case {
        Role local;
        std::optional<Role> senderRole; // absent: the server (uid 0)
        Quorvane::HandSignal signal;
        bool handAfter; // the participant's own hand, or the host's hand cell
        QString toast;
    } cases[] = {
        {Role::participant, Role::host, Quorvane::HandSignal::dismiss, false,
         QStringLiteral("主持人已消除举手,请开始回答")},
        {Role::participant, std::nullopt, Quorvane::HandSignal::dismiss, false,
         QStringLiteral("主持人已消除举手,请开始回答")},
        {Role::participant, Role::participant, Quorvane::HandSignal::dismiss, true, {}},
        {Role::participant, Role::host, Quorvane::HandSignal::lower, true, {}},
        {Role::host, Role::participant, Quorvane::HandSignal::raise, true,
         QStringLiteral("参会者举手了,点击「参会者举手」按钮消除并回应")},
        {Role::host, Role::participant, Quorvane::HandSignal::lower, false, {}},
    };
    for (const Case &c : cases) {
        ClassroomHarness h;
        auto classroom = h.open(c.local);
        h.joined(*classroom);
        QuorvaneEngine &engine = *classroom->engine();
        // Uid 77 is first announced with its role, since the signal itself carries just a uid. The
        // server's 0 is not announced, and its dismissal must work without a roster entry.
        const std::uint64_t sender = c.senderRole ? 77 : 0;
        if (c.senderRole)
            classroom->engineEvents().onUserJoined(engine, {77, QStringLiteral("x"), *c.senderRole, false});
        if (c.local == Role::participant) {
            // The hand goes up through the real button, so a dismissal has something to clear and
            // the state follows the path a user's click takes.
            classroom->stage().handCell().button()->click();
            ASSERT_TRUE(classroom->session().handRaised);
            EXPECT_EQ(classroom->stage().toast().label().text(), QStringLiteral("已举手,主持人会看到你的状态"));
            // Only what the signal itself shows is looked at below.
            classroom->stage().toast().hide();
        }
        classroom->engineEvents().onHandSignal(engine, sender, c.signal);
        ClassroomStage &stage = classroom->stage();
        if (c.local == Role::participant) {
            EXPECT_EQ(classroom->session().handRaised, c.handAfter);
            // Nothing is shared: the hand shows on the local person's wall card.
            EXPECT_EQ(localWallPerson(stage).handRaised, c.handAfter);
        } else {
            // The host's cell is shown and lit together and disappears with the lowered hand.
            // Visibility is asked relative to the classroom view, so the answer does not depend on
            // whether the window itself is shown.
            EXPECT_EQ(stage.handCell().isVisibleTo(classroom->view()), c.handAfter);
            EXPECT_EQ(stage.handCell().state() == InClassControlState::on, c.handAfter);
            EXPECT_EQ(stage.handCell().label()->text(), QStringLiteral("参会者举手"));
        }
        EXPECT_EQ(stage.toast().isVisibleTo(classroom->view()), !c.toast.isEmpty());
        if (!c.toast.isEmpty())
            EXPECT_EQ(stage.toast().label().text(), c.toast);
    }
}

TEST(ClassroomViewControllerTest, ClassEndedAndHostAwayReachOnlyAParticipantStillIn)
{
    struct Case {
        Role local;
        bool canRate;
        bool leaves;
        std::size_t ratings;
    } cases[] = {{Role::participant, true, true, 1}, {Role::host, false, false, 0}};
    for (const Case &c : cases) {
        ClassroomHarness h;
        ClassroomLaunch launch = ClassroomHarness::launch(c.local);
        auto classroom = h.open(launch);
        h.joined(*classroom);
        // The signal takes a participant home before onClassEnded returns, with no delay such as
        // the one after a heartbeat reply that ends the class. A host who receives it stays and
        // gets no rating sheet.
        classroom->engineEvents().onClassEnded(*classroom->engine(), 7);
        EXPECT_EQ(h.homesShown, c.leaves ? 1 : 0);
        EXPECT_EQ(h.ratings.size(), c.ratings);
    }
    // Host away: a toast while the classroom window shows, a notice of its own while it is hidden.
    ClassroomHarness h;
    auto classroom = h.open(Role::participant);
    h.joined(*classroom);
    classroom->engineEvents().onHostAway(*classroom->engine(), 7);
    EXPECT_EQ(classroom->stage().toast().label().text(), QStringLiteral("主持人暂时离开,课堂继续,请留在教室等待"));
    EXPECT_FALSE(classroom->leaving().hostAwayNotice());
    // With the window hidden a toast on the stage could not be seen, so the same signal must now
    // open a window of its own. Its top lies 60 below the top of the usable screen area.
    h.window.hide();
    classroom->engineEvents().onHostAway(*classroom->engine(), 7);
    HostAwayNoticeWindow *notice = classroom->leaving().hostAwayNotice();
    ASSERT_TRUE(notice);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->size(), QSize(440, 96));
    const QRect visible = notice->screen()->availableGeometry();
    EXPECT_EQ(notice->pos().y(), visible.top() + 60);
    // The notice lasts about 6 s: it is still up at 5.9 s and gone at 6.1 s.
    h.advance(5900ms);
    EXPECT_TRUE(notice->isVisible());
    h.advance(200ms);
    // The controller's pointer is tested first because the notice may have been deleted when it
    // closed. The local pointer is read only if the controller still has a notice.
    EXPECT_TRUE(!classroom->leaving().hostAwayNotice() || !notice->isVisible());
}

TEST(ClassroomViewControllerTest, TheBannerShowsAfterFiveSecondsWeakAndHidesAfterEightGood)
{
    using Q = Quorvane::NetworkQuality;
    // The times are absolute, so the loop advances by the difference from the previous step. A
    // step without a report shows what the passing of time does on its own.
    struct Step {
        std::chrono::milliseconds at; // since the connection
        std::optional<Q> report;      // none: only the ticks
        bool shown;
    };
    // Repeated weak reports keep the first one's start: weak at 0 and 4999 ms still shows at 5000.
    // A good report in between resets it, so weak at 4000 shows at 9000. Hiding mirrors this with
    // 8 s: good from 5000 hides at 13000, but a weak report at 10000 moves the start to the good
    // one at 11000 and the hiding to 19000.
    struct Case {
        const char *name;
        std::vector<Step> steps;
    } cases[] = {
        {"4999 ms weak stays hidden, the tick at 5 s shows it",
         {{0ms, Q::poor, false}, {4999ms, Q::poor, false}, {5000ms, std::nullopt, true}}},
        {"a good report ends the weak streak",
         {{0ms, Q::poor, false},
          {3000ms, Q::good, false},
          {4000ms, Q::poor, false},
          {8000ms, std::nullopt, false},
          {9000ms, std::nullopt, true}}},
        {"7999 ms good is not enough, 8000 ms hides",
         {{0ms, Q::poor, false},
          {5000ms, Q::good, true},
          {12999ms, std::nullopt, true},
          {13000ms, std::nullopt, false}}},
        {"a weak report restarts the good streak",
         {{0ms, Q::poor, false},
          {5000ms, Q::good, true},
          {10000ms, Q::poor, true},
          {11000ms, Q::good, true},
          {18999ms, std::nullopt, true},
          {19000ms, std::nullopt, false}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ClassroomHarness h;
        auto classroom = h.open(Role::participant);
        h.joined(*classroom);
        std::chrono::milliseconds now {0};
        for (const Step &step : c.steps) {
            // Time moves before the report is delivered, so a tick due at that same moment runs
            // first. That is why the banner is already up in the steps where a good report comes
            // at 5000 ms.
            h.time.advance(step.at - now);
            now = step.at;
            if (step.report)
                classroom->engineEvents().onNetworkQuality(*classroom->engine(), 42, *step.report, Q::good);
            EXPECT_EQ(classroom->networkQuality().bannerShown(), step.shown) << step.at.count();
        }
    }
}

TEST(ClassroomViewControllerTest, OtherUsersAndDroppedConnectionsLeaveTheBannerAlone)
{
    using Q = Quorvane::NetworkQuality;
    ClassroomHarness h;
    auto classroom = h.open(Role::participant);
    QuorvaneEngine &engine = *classroom->engine();
    auto &events = classroom->engineEvents();
    // Neither this report, made before the connection, nor the one for uid 43 may start the weak
    // count. The 6 s that follow would otherwise be long enough to show the banner.
    events.onNetworkQuality(engine, 42, Q::poor, Q::good); // before the connection
    h.joined(*classroom);
    events.onNetworkQuality(engine, 43, Q::poor, Q::good);
    h.time.advance(6s);
    EXPECT_FALSE(classroom->networkQuality().bannerShown());
    events.onNetworkQuality(engine, 42, Q::poor, Q::good);
    h.time.advance(5s);
    ASSERT_TRUE(classroom->networkQuality().bannerShown());
    NetworkQualityBannerWindow *banner = classroom->networkQuality().bannerWindow();
    // The banner may appear while the user is working elsewhere, so it must not take the focus,
    // and input has to pass through to whatever lies beneath it.
    EXPECT_TRUE(banner->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(banner->windowFlags().testFlag(Qt::WindowTransparentForInput));
    // No HUD is set here, so the banner is placed from the view: 72 below its top and centred on
    // its width.
    const QPoint viewTop = classroom->view()->mapToGlobal(QPoint(0, 0));
    EXPECT_EQ(banner->pos().y(), viewTop.y() + 72);
    EXPECT_EQ(banner->pos().x() + banner->width() / 2, viewTop.x() + classroom->view()->width() / 2);
    // Reconnecting hides the banner and also clears the start of the weak streak. If that start
    // were kept, the 4 s after the rejoin would add to the earlier 5 s and the banner would come
    // straight back.
    events.onReconnecting(engine, QStringLiteral("room-1"), 42, 0);
    EXPECT_FALSE(classroom->networkQuality().bannerShown());
    EXPECT_FALSE(classroom->networkQuality().monitor().badSinceMs);
    events.onRejoined(engine, QStringLiteral("room-1"), 42, 0);
    events.onNetworkQuality(engine, 42, Q::poor, Q::good);
    h.time.advance(4s);
    EXPECT_FALSE(classroom->networkQuality().bannerShown()) << "counting starts afresh";
}

TEST(ClassroomViewControllerTest, ToastsReplaceEachOtherAndHideFourPointTwoSecondsAfterTheLast)
{
    ClassroomHarness h;
    auto classroom = h.open(Role::participant);
    MeetingNativeToastView &toast = classroom->stage().toast();
    // Text made up of whitespace shows nothing, and the next message loses its outer spaces. The
    // trimming therefore happens before the test for emptiness.
    classroom->showToast(QStringLiteral("  \n "));
    EXPECT_FALSE(toast.isVisible());
    classroom->showToast(QStringLiteral(" 第一条 "));
    EXPECT_EQ(toast.label().text(), QStringLiteral("第一条"));
    h.time.advance(1000ms);
    classroom->showToast(QStringLiteral("第二条"));
    EXPECT_EQ(toast.label().text(), QStringLiteral("第二条"));
    // The first toast's hide was due 3.2 s after the second one appeared. Being visible at 4.199 s
    // shows that the new toast replaced that timer, and the next millisecond completes the new 4.2
    // s.
    h.time.advance(4199ms);
    EXPECT_TRUE(toast.isVisible());
    h.time.advance(1ms);
    EXPECT_FALSE(toast.isVisible());
    // The teardown drops a pending hide.
    classroom->showToast(QStringLiteral("第三条"));
    classroom->teardownAll();
    h.time.advance(5s);
    // The toast stays visible because nothing is left to hide it, which is how the dropped timer
    // can be observed.
    EXPECT_TRUE(toast.isVisible());
}

TEST(ClassroomViewControllerTest, TheChromeIsPlacedUnderTheHudTheViewAndTheScreenTop)
{
    const std::vector<InClassHud::NotchBand> none;
    // The HUD is centred on the area and sits 10 below its top: x is 100 + 400 - 100 = 400 and y
    // is 50 + 10 = 60.
    EXPECT_EQ(ClassroomChromePlacement::hudOrigin(QRectF(100, 50, 800, 600), QSizeF(200, 30), none), QPointF(400, 60));
    // The HUD takes precedence over the view. Under it the banner is centred at 400 + 100 - 50 =
    // 450 and lies 8 below its bottom edge, 60 + 30 + 8 = 98. With the view alone it goes 72 below
    // the view's top, 100 + 72 = 172. With neither of them, or with a banner 1 wide, there is no
    // position.
    struct Case {
        std::optional<QRectF> hud;
        std::optional<QRectF> view;
        QSizeF banner;
        std::optional<QPointF> expected;
    } cases[] = {
        {QRectF(400, 60, 200, 30), QRectF(0, 0, 1000, 700), QSizeF(100, 40), QPointF(450, 98)},
        {std::nullopt, QRectF(0, 100, 1000, 700), QSizeF(100, 40), QPointF(450, 172)},
        {std::nullopt, std::nullopt, QSizeF(100, 40), std::nullopt},
        {std::nullopt, QRectF(0, 100, 1000, 700), QSizeF(1, 40), std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ClassroomChromePlacement::bannerOrigin(c.hud, c.view, c.banner, none), c.expected);
    // A notch strip across the top moves the HUD below it.
    const std::vector<InClassHud::NotchBand> notch {{QRectF(0, 0, 1512, 982), 32, 663, 849}};
    // Centred, the 200 wide HUD would span 656 to 856 and overlap the strip from 663 to 849. It
    // keeps its x and moves down to 32 + 10 = 42 instead of 10.
    EXPECT_EQ(ClassroomChromePlacement::hudOrigin(QRectF(0, 0, 1512, 982), QSizeF(200, 30), notch), QPointF(656, 42));
    // The notice is centred at 640 - 220 = 420 and lies 60 below the usable area's top, 25 + 60 =
    // 85.
    EXPECT_EQ(ClassroomChromePlacement::hostAwayNoticeOrigin(QRectF(0, 25, 1280, 775), QSizeF(440, 96)),
              QPointF(420, 85));
}

} // namespace

namespace {

using namespace std::chrono_literals;
using namespace qv::test;
using Quorvane::Role;

TEST(ClassroomViewControllerTest, WhileTheHostSharesNoticesGoToTheHudWhichFollowsTheSharedArea)
{
    ClassroomHarness h;
    auto classroom = h.open(Role::host);
    h.joined(*classroom);
    QWidget overlay;
    overlay.setGeometry(100, 80, 800, 500);
    overlay.show();
    QWidget hudWindow(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    // The view is a child of the HUD window and is deleted with it, so the test does not delete
    // it.
    auto *hud = new ClassInfoHudView(h.time, classInfoHud(), &hudWindow);
    hudWindow.show();
    classroom->leaving().setOverlayWindow(&overlay);
    classroom->toasts().setHud(&hudWindow, hud);
    // Setting the flag stands for a running share; no capture is started. The overlay and the HUD
    // are handed over first, because both are used once the class counts as sharing.
    classroom->session().screenSharing = true;

    h.time.advance(65s); // the elapsed clock ticks every second
    EXPECT_EQ(hud->clockLabel().text(), QStringLiteral("01:05 ·"));
    EXPECT_EQ(hud->countLabel().text(), QStringLiteral("在线参会者 0"));
    EXPECT_EQ(hudWindow.size(), hud->wantedSize());
    // The shared area runs from x = 100 over a width of 800, so its centre is 500. The top comes
    // from the overlay's actual frame and not from the requested 80, since the window system may
    // have moved it.
    EXPECT_EQ(hudWindow.pos(), QPoint(500 - hudWindow.width() / 2, overlay.frameGeometry().top() + 10));

    classroom->showToast(QStringLiteral("共享中的提示"));
    EXPECT_EQ(hud->noticeLabel().text(), QStringLiteral("共享中的提示"));
    // A notice changes the size the HUD wants, so the view and the window around it both have to
    // be resized, or the text would be cut off.
    EXPECT_EQ(hud->size(), hud->wantedSize()) << "the notice fits in the view";
    EXPECT_EQ(hudWindow.size(), hud->wantedSize());
    EXPECT_FALSE(classroom->stage().toast().isVisible());
    // A notice in the HUD lasts 5 s, longer than the 4.2 s of a toast on the stage.
    h.time.advance(4999ms);
    EXPECT_TRUE(hud->noticeLabel().isVisibleTo(hud));
    h.time.advance(1ms);
    EXPECT_FALSE(hud->noticeLabel().isVisibleTo(hud));
    // Sharing alone does not decide where a notice goes: with the HUD window hidden it falls back
    // to the stage's toast, so that the message is not lost.
    hudWindow.hide();
    classroom->showToast(QStringLiteral("窗口收起后的提示"));
    EXPECT_EQ(classroom->stage().toast().label().text(), QStringLiteral("窗口收起后的提示"));
}

TEST(ClassroomViewControllerTest, AnAlertWhileTheHostSharesIsKeptAtLevel1002)
{
    ClassroomHarness h;
    auto classroom = h.open(Role::host);
    h.joined(*classroom);
    QWidget overlay;
    overlay.show();
    classroom->leaving().setOverlayWindow(&overlay);
    classroom->session().screenSharing = true;
    std::vector<int> levels;
    // The answerer runs while the alert is modal, which is why the alert can be found as the
    // active modal widget. The level is read once as opened and again after it was lowered to 3
    // and 80 ms went by; the second reading shows the alert being raised again.
    AlertAnswerer answerer([&](const AlertAnswerer::Seen &) {
        QWindow *window = QApplication::activeModalWidget()->windowHandle();
        levels.push_back(qv::window::windowLevel(*window));
        qv::window::setWindowLevel(*window, 3); // something lowers it
        h.time.advance(80ms);
        levels.push_back(qv::window::windowLevel(*window));
        return QStringLiteral("好");
    });
    classroom->runAlert(QStringLiteral("共享中的提醒"), QString(), {QStringLiteral("好")});
    EXPECT_EQ(levels, (std::vector<int> {1002, 1002}));
    const std::size_t pending = h.time.pendingTasks();
    h.time.advance(1s);
    EXPECT_LE(h.time.pendingTasks(), pending) << "the re-raise timer stopped with the alert";
}

TEST(ClassroomViewControllerTest, SpeakingAndMicrophoneStatesFollowTheRosterAndTheConnection)
{
    ClassroomHarness h;
    auto classroom = h.open(Role::host);
    h.joined(*classroom);
    QuorvaneEngine &engine = *classroom->engine();
    auto &events = classroom->engineEvents();
    ClassroomSession &session = classroom->session();
    // The remote user is announced before any of its states, as in a real class. Uid 42 is the
    // local host, so the speaking set below holds both sides.
    events.onUserJoined(engine, {9, QStringLiteral("学生"), Role::participant, false});
    events.onSpeakingChanged(engine, {9, 42});
    events.onRemoteMicStateChanged(engine, 9, true);
    EXPECT_EQ(session.speakingUids, (std::set<std::uint64_t> {9, 42}));
    EXPECT_EQ(session.lastSpokeAtMs.at(9), h.time.nowMs());
    EXPECT_EQ(session.remoteMicMuted.at(9), true);
    // An unknown state removes the entry instead of storing a value, so "not known" stays distinct
    // from "open".
    events.onRemoteMicStateChanged(engine, 9, std::nullopt);
    EXPECT_FALSE(session.remoteMicMuted.count(9));
    events.onSpeakingChanged(engine, {});
    EXPECT_TRUE(session.speakingUids.empty());
    events.onSpeakingChanged(engine, {9});
    events.onConnectionChanged(engine, Quorvane::ConnectionState::reconnecting,
                               Quorvane::ConnectionChangedReason::networkLost);
    EXPECT_TRUE(session.speakingUids.empty()) << "a lost connection silences everyone";
    // The states are filled again so that the departure has something to clear. Leaving must
    // remove the uid from the speaking set, the microphone map and the last-spoke map, or a user
    // returning under the same uid would begin with old values.
    events.onSpeakingChanged(engine, {9});
    events.onRemoteMicStateChanged(engine, 9, false);
    events.onUserLeft(engine, 9, Quorvane::UserLeftReason::quit);
    EXPECT_TRUE(session.speakingUids.empty());
    EXPECT_FALSE(session.remoteMicMuted.count(9));
    EXPECT_FALSE(session.lastSpokeAtMs.count(9));
    EXPECT_EQ(session.participantCount(), 0);
}

// A class starts with the microphone on, as the dock and the member wall show; a join on a machine
// where the permission is still undecided asks for it, and the grant switches the engine's microphone on.
TEST(ClassroomViewControllerTest, AClassStartsWithTheMicrophoneOnAndTheJoinAsksForItsPermission)
{
    ClassroomHarness h;
    h.permissions->setState(qv::window::Permission::microphone, qv::window::PermissionState::notDetermined);
    auto classroom = h.open(Role::participant);
    // The displayed state is on before any permission exists and before the engine is asked for
    // anything. The dock, the wall and the media part must agree on this from the start.
    EXPECT_TRUE(classroom->media().micOnState());
    EXPECT_EQ(classroom->stage().micCell().state(), InClassControlState::on);
    EXPECT_EQ(localWallPerson(classroom->stage()).micMuted, false);
    EXPECT_EQ(h.permissions->requests(), 0) << "asked only once the class is joined";
    h.joined(*classroom);
    // The grant need not arrive within the join call, so the engine's switch is awaited.
    // Afterwards one request has been made and no grant is pending.
    ASSERT_TRUE(waitUntil([&] { return count(calls(h), "mic on") == 1; }));
    EXPECT_EQ(h.permissions->requests(), 1);
    EXPECT_TRUE(classroom->media().micOnState());
    EXPECT_FALSE(classroom->media().micPendingGrant());
}

TEST(ClassroomViewControllerTest, TheRemoteCameraIsOffWhenStoppedFailedOrFrozenPastItsGrace)
{
    using S = Quorvane::RemoteVideoState;
    struct Step {
        std::optional<S> state; // none: time passes
        std::chrono::milliseconds wait;
        bool off;
    };
    // Starting does not bring the camera back after a stop; decoding does. A freeze is tolerated
    // up to 2 s: still on at 1999 ms, off 1 ms later. In the last row decoding arrives at 1500 ms
    // and the following 5 s pass the 2 s mark, which shows that the pending switch to off was
    // cancelled.
    struct Case {
        const char *name;
        std::vector<Step> steps;
    } cases[] = {
        {"stopped", {{S::stopped, 0ms, true}, {S::starting, 0ms, true}, {S::decoding, 0ms, false}}},
        {"failed", {{S::failed, 0ms, true}}},
        {"frozen 2 s", {{S::frozen, 1999ms, false}, {std::nullopt, 1ms, true}}},
        {"frozen then decoding", {{S::frozen, 1500ms, false}, {S::decoding, 5s, false}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ClassroomHarness h;
        auto classroom = h.open(Role::host);
        h.joined(*classroom);
        QuorvaneEngine &engine = *classroom->engine();
        classroom->engineEvents().onUserJoined(engine, {9, QStringLiteral("学生"), Role::participant, false});
        for (const Step &step : c.steps) {
            // The reason is the same in all steps, so the outcome can come only from the state and
            // the time passed.
            if (step.state)
                classroom->engineEvents().onRemoteVideoStateChanged(engine, 9, *step.state,
                                                                    Quorvane::RemoteVideoStateReason::remoteMuted);
            h.time.advance(step.wait);
            EXPECT_EQ(classroom->session().remoteCameraOffState, step.off);
        }
    }
    // The second camera counts only for a member in the room, and only where the room allows it.
    ClassroomHarness h;
    ClassroomLaunch launch = ClassroomHarness::launch(Role::host);
    launch.room = MeetingNative::RoomContext {};
    launch.room->features.dualCamera = false;
    auto single = h.open(launch);
    h.joined(*single);
    auto &events = single->engineEvents();
    events.onUserJoined(*single->engine(), {9, QStringLiteral("学生"), Role::participant, false});
    // The member is in the room and its second camera is decoding, so the switched-off room
    // feature is the one thing that keeps it unavailable.
    events.onRemoteSecondaryVideoStateChanged(*single->engine(), 9, S::decoding,
                                              Quorvane::RemoteVideoStateReason::remoteMuted);
    EXPECT_FALSE(single->session().remoteSecondaryAvailable);
    ClassroomHarness k;
    auto dual = k.open(Role::host);
    k.joined(*dual);
    dual->engineEvents().onRemoteSecondaryVideoStateChanged(*dual->engine(), 9, S::decoding,
                                                            Quorvane::RemoteVideoStateReason::remoteMuted);
    EXPECT_FALSE(dual->session().remoteSecondaryAvailable) << "not in the room";
    dual->engineEvents().onUserJoined(*dual->engine(), {9, QStringLiteral("学生"), Role::participant, false});
    // A frozen second camera counts as available at once; the grace period above belongs to the
    // main camera.
    dual->engineEvents().onRemoteSecondaryVideoStateChanged(*dual->engine(), 9, S::frozen,
                                                            Quorvane::RemoteVideoStateReason::remoteMuted);
    EXPECT_TRUE(dual->session().remoteSecondaryAvailable);
}

TEST(ClassroomViewControllerTest, ErrorsAreReportedShownBeforeTheJoinAndACameraErrorTurnsTheCameraOff)
{
    using Source = Quorvane::QuorvaneErrorSource;
    // The stage shows an error only before the join, when there is no class to cover. After it,
    // the source decides: a camera error switches the camera off, a screen share error leaves it
    // alone. Every row also expects exactly one report, which carries the joined state and the
    // role.
    struct Case {
        bool joined;
        Source source;
        bool stageText;
        bool cameraOn;
    } cases[] = {
        {false, Source::none, true, true},
        {true, Source::none, false, true},
        {true, Source::screenShare, false, true},
        {true, Source::camera, false, false},
    };
    for (const Case &c : cases) {
        ClassroomHarness h;
        auto classroom = h.open(Role::participant);
        // The camera is off to begin with, so it is switched on first; otherwise the camera error
        // would have nothing to change.
        classroom->media().onCameraToggled();
        ASSERT_TRUE(classroom->media().cameraOnState());
        if (c.joined)
            h.joined(*classroom);
        classroom->engineEvents().onError(*classroom->engine(), {-1, QStringLiteral("坏了"), c.source});
        EXPECT_EQ(classroom->session().stageErrorText.has_value(), c.stageText);
        if (c.stageText)
            EXPECT_EQ(classroom->stage().placeholderLabel().text(), QStringLiteral("进教室失败: 坏了(错误 -1)"));
        EXPECT_EQ(classroom->media().cameraOnState(), c.cameraOn);
        ASSERT_EQ(h.errors.size(), 1u);
        EXPECT_EQ(h.errors[0].first, "QuorvaneError");
        EXPECT_EQ(h.errors[0].second["joined"], c.joined);
        EXPECT_EQ(h.errors[0].second["role"], "PARTICIPANT");
    }
}

TEST(ClassroomViewControllerTest, TheBannerWindowIsLeftOutOfEveryCapture)
{
    ClassroomHarness h;
    auto classroom = h.open(Role::participant);
    h.joined(*classroom);
    // The quality goes straight to the monitor here instead of through the engine's event. The 5 s
    // then bring up the banner, which must be visible before its native window can be looked up.
    classroom->networkQuality().onQuality(42, Quorvane::NetworkQuality::poor);
    h.time.advance(5s);
    NetworkQualityBannerWindow *banner = classroom->networkQuality().bannerWindow();
    ASSERT_TRUE(banner && banner->isVisible());
    // The exclusion list holds 32-bit window ids, so the banner's id is narrowed to match. Without
    // the entry the banner would appear in the picture that the other side receives during a
    // share.
    const auto left = qv::capture::windowsLeftOutOfCapture();
    EXPECT_NE(std::find(left.begin(), left.end(), std::uint32_t(banner->winId())), left.end());
    // Level 1001 lies one below the 1002 of an alert during a share, so an alert that needs an
    // answer is not covered by the banner.
    EXPECT_EQ(qv::window::windowLevel(*banner->windowHandle()), 1001);
}

} // namespace
