/*
 * Checks the timed work of a meeting room: the one-second tick, the visibility report, the polls
 * for policy, information and recording, and the notices before the end. Each test joins or starts
 * a model against a scripted HTTP server, moves a virtual clock, and then reads the arrival times
 * of the requests, the notices and the model's phase. Answers feed back into the schedule: a
 * policy can speed up its own poll, a 404 or 405 stops the reports, and an ended code closes the
 * meeting. Clock steps need the event loop to settle before anything is compared.
 */
#include "app/Meeting/MeetingNativeRoomClock.h"

#include "tests/app/Meeting/MeetingNativeRoomHarness.h"

#include <QTest>

namespace {

using namespace std::chrono_literals;
using qv::test::envelope;
using qv::test::HttpFixture;
using qv::test::waitUntil;
using Json = qv::json::Json;

class MeetingNativeRoomClockTest : public qv::test::MeetingNativeRoomHarness {
protected:
    // The virtual arrival times of the requests on `path`, in seconds from `originMs`.
    std::vector<std::int64_t> secondsOf(const QString &path, std::int64_t originMs) const
    {
        // Division drops the milliseconds, so a request at 4.3 s after the origin counts as second
        // 4. Only requests from the origin on are taken, which lets a test ignore earlier traffic.
        std::vector<std::int64_t> at;
        for (const Seen &s : seenOn(path, originMs))
            at.push_back((s.atMs - originMs) / 1000);
        return at;
    }
    static HttpFixture::Reply standbyPolicy()
    {
        return HttpFixture::Reply::json(200, envelope({{"enabled", true}, {"gate", true}, {"standby", true}}));
    }
    // A join whose meeting ends `seconds` from now.
    MeetingNative::JoinData endingIn(std::int64_t seconds)
    {
        // The end is measured from the virtual clock, so the time left does not depend on how long
        // the test takes to run.
        auto join = joinData();
        join.info.endAt = nowSeconds() + seconds;
        return join;
    }
};

TEST_F(MeetingNativeRoomClockTest, EachTaskRunsFirstAtItsOwnTimeAndThenWithItsPeriod)
{
    // The meeting began 100 s ago and has 500 s left, so the first tick must read 101 elapsed and
    // 499 remaining.
    auto join = endingIn(500);
    join.info.startedAt = nowSeconds() - 100;
    const std::int64_t origin = business_.time.nowMs();
    Model &model = joinRoom(join, false, true);
    ASSERT_TRUE(model.cameraActive());
    EXPECT_EQ(secondsOf(kVisibilityPath, origin), std::vector<std::int64_t> {0}) << "the first report is at once";

    business_.time.advance(999ms);
    settle();
    // The elapsed time is set by the tick, not worked out on reading, so it is still 0 at 999 ms
    // although the meeting has run for over 100 s.
    EXPECT_EQ(model.clock().elapsedSeconds(), 0) << "no tick before 1 s";
    business_.time.advance(1ms);
    settle();
    EXPECT_EQ(model.clock().elapsedSeconds(), 101);
    EXPECT_EQ(model.clock().remainingSeconds(), 499);

    // Together with the first second this makes 65 s: visibility every 4 s from 0, policy every 5
    // s from 5, information every 30 s, and recording at 60 s after the one made on joining.
    advanceSeconds(64);
    EXPECT_EQ(model.clock().elapsedSeconds(), 165);
    EXPECT_EQ(secondsOf(kVisibilityPath, origin),
              (std::vector<std::int64_t> {0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44, 48, 52, 56, 60, 64}));
    EXPECT_EQ(secondsOf(kPolicyPath, origin),
              (std::vector<std::int64_t> {5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60, 65}));
    EXPECT_EQ(secondsOf(kInfoPath, origin), (std::vector<std::int64_t> {30, 60}));
    EXPECT_EQ(secondsOf(kRecordingPath, origin), (std::vector<std::int64_t> {0, 60})) << "the join's, then the task's";
}

TEST_F(MeetingNativeRoomClockTest, StandBySpeedsThePolicyPollUpToOneSecond)
{
    // Both paths answer with stand-by because either answer carries the policy. The report at
    // second 0 is what puts the model in stand-by before the first poll.
    script([](const QString &path) -> std::optional<HttpFixture::Reply> {
        if (path == kPolicyPath || path == kVisibilityPath)
            return standbyPolicy();
        return std::nullopt;
    });
    const std::int64_t origin = business_.time.nowMs();
    Model &model = joinRoom(joinData(), false, true);
    EXPECT_TRUE(model.clock().localStandby()) << "the first report's policy";
    advanceSeconds(8);
    // The wait of 5 s was already running when stand-by became known, so the short period takes
    // effect only after the poll at second 5.
    EXPECT_EQ(secondsOf(kPolicyPath, origin), (std::vector<std::int64_t> {5, 6, 7, 8}))
        << "the first wait was chosen before the stand-by was known";

    // The poll at second 9 was already scheduled with the short wait, and its answer is the first
    // without stand-by. From there the gaps are 5 s again: 9, 14 and 19, listed here relative to
    // second 9.
    script([](const QString &) { return std::nullopt; });
    advanceSeconds(11);
    EXPECT_FALSE(model.clock().localStandby());
    EXPECT_EQ(secondsOf(kPolicyPath, origin + 9000), (std::vector<std::int64_t> {0, 5, 10}))
        << "out of stand-by the poll slows to 5 s again";
}

TEST_F(MeetingNativeRoomClockTest, TheVisibilityReportHasItsPathBodyTokenAndTimeout)
{
    script([](const QString &path) -> std::optional<HttpFixture::Reply> {
        // The answer never comes, which holds the report in flight until its own time-out ends it.
        if (path == kVisibilityPath)
            return HttpFixture::Reply {.hang = true};
        return std::nullopt;
    });
    Model &model = make(joinData());
    model.start();
    ASSERT_TRUE(waitUntil([&] { return model.clock().demandInFlight() && !seenOn(kVisibilityPath).empty(); }, kWait));
    const Seen report = seenOn(kVisibilityPath).front();
    EXPECT_EQ(report.method, "POST");
    EXPECT_EQ(report.authorization, "Bearer join-token");
    // The whole body is compared, so an added or missing member fails the test too.
    EXPECT_EQ(report.body, (Json {{"watching", Json::array()},
                                  {"cameraOn", false},
                                  {"visible", true},
                                  {"collapsed", false},
                                  {"client", "macos"}}));

    // The limit is tested to the millisecond: still in flight at 7999 ms, given up at 8000. The
    // time-out runs on the virtual clock, while its effect may need a turn of the event loop,
    // hence the wait below.
    business_.time.advance(7999ms);
    EXPECT_TRUE(model.clock().demandInFlight());
    business_.time.advance(1ms);
    EXPECT_TRUE(waitUntil([&] { return !model.clock().demandInFlight(); }, kWait)) << "8 s time-out";
    EXPECT_EQ(model.phase(), Model::Phase::inRoom) << "a timed-out report changes nothing";
    EXPECT_TRUE(model.clock().demandSupported());
}

TEST_F(MeetingNativeRoomClockTest, RequestsDuringAReportCollapseIntoOneFollowUp)
{
    script([](const QString &path) -> std::optional<HttpFixture::Reply> {
        if (path != kVisibilityPath)
            return std::nullopt;
        // The delay keeps one report in flight long enough for the next three requests to arrive
        // while it is still pending.
        auto slow = HttpFixture::Reply::json(200, envelope(Json::object()));
        slow.delay = 300ms;
        return slow;
    });
    Model &model = joinRoom(joinData());
    const std::size_t before = seenOn(kVisibilityPath).size();
    model.clock().requestVisibilityReport(0ms);
    ASSERT_TRUE(waitUntil([&] { return model.clock().demandInFlight(); }, kWait));
    for (int i = 0; i < 3; ++i)
        model.clock().requestVisibilityReport(0ms);
    // Two more reports are expected: the one requested first and a single follow-up for the three
    // requests made meanwhile. Settling and counting again catches a third that would come late.
    ASSERT_TRUE(waitUntil([&] { return seenOn(kVisibilityPath).size() == before + 2; }, kWait));
    settle();
    EXPECT_EQ(seenOn(kVisibilityPath).size(), before + 2);
}

TEST_F(MeetingNativeRoomClockTest, NotFoundOrNotAllowedStopsReportsAndPollsForGood)
{
    const struct {
        QString path;
        int status;
    } cases[] = {{kVisibilityPath, 404}, {kVisibilityPath, 405}, {kPolicyPath, 404}, {kPolicyPath, 405}};
    // Either path answering 404 or 405 has to silence both of them, which is why the two checks
    // after the stop do not depend on the row.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString() + " " + std::to_string(c.status));
        script([c](const QString &path) -> std::optional<HttpFixture::Reply> {
            if (path == c.path)
                return HttpFixture::Reply::json(c.status, Json {{"code", c.status}});
            return std::nullopt;
        });
        const std::int64_t origin = business_.time.nowMs();
        Model &model = joinRoom(joinData(), false, true);
        // Six seconds cover the first report at 0 and the first policy poll at 5, so the scripted
        // status has been received whichever path the row names.
        advanceSeconds(6);
        EXPECT_FALSE(model.clock().demandSupported());
        const std::int64_t stoppedAt = business_.time.nowMs();
        advanceSeconds(30);
        EXPECT_TRUE(seenOn(kVisibilityPath, stoppedAt).empty());
        EXPECT_TRUE(seenOn(kPolicyPath, stoppedAt).empty());
        EXPECT_EQ(model.phase(), Model::Phase::inRoom);
        // Guards against a hollow pass: silence later on proves nothing unless the path was asked
        // at least once.
        EXPECT_FALSE(seenOn(c.path, origin).empty());
        model.dismiss();
    }
}

TEST_F(MeetingNativeRoomClockTest, GoneOrAnEndedCodeFinishesTheMeeting)
{
    // Status 410 ends the meeting whatever the code, while a plain 200 does so through the code in
    // its body. Both kinds are tried on both paths.
    const struct {
        QString path;
        int status;
        int code;
    } cases[] = {
        {kVisibilityPath, 410, 0}, {kVisibilityPath, 200, 50007}, {kPolicyPath, 200, 50009}, {kPolicyPath, 410, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString() + " " + std::to_string(c.status) + " " + std::to_string(c.code));
        script([c](const QString &path) -> std::optional<HttpFixture::Reply> {
            if (path == c.path)
                return HttpFixture::Reply::json(c.status, Json {{"code", c.code}, {"data", Json::object()}});
            return std::nullopt;
        });
        Model &model = joinRoom(joinData(), false, true);
        advanceSeconds(6);
        EXPECT_EQ(model.phase(), Model::Phase::ended);
        EXPECT_EQ(model.finalTitle(), "会议已结束");
        EXPECT_EQ(model.finalText(), "会议已结束");
        // The end must also stop the timers, or reports and polls would go on for a meeting that
        // is over.
        EXPECT_FALSE(model.clock().timersRunning());
    }
}

TEST_F(MeetingNativeRoomClockTest, TheTenMinuteNoticeComesOnceAtSixHundredSecondsLeft)
{
    // The notice appears on the first tick with at most 600 s left, so someone who joins late gets
    // it with the real time: 181 s reads 03:01. Only the host and admin texts mention the
    // extension.
    const struct {
        std::int64_t leftAtFirstTick;
        QString role;
        QStringList notices;
    } cases[] = {
        {600, "host", {"会议将在 10:00 后结束,结束前 3 分钟可延时"}},
        {600, "admin", {"会议将在 10:00 后结束,结束前 3 分钟可延时"}},
        {600, "participant", {"会议将在 10:00 后结束"}},
        {601, "host", {}},
        {181, "participant", {"会议将在 03:01 后结束"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.leftAtFirstTick) + " " + c.role.toStdString());
        // One second is added because the first tick comes a second after joining: 600 + 1 at the
        // join leaves 600 at the tick.
        auto join = endingIn(c.leftAtFirstTick + 1);
        join.role = c.role;
        Model &model = joinRoom(join);
        notices_.clear();
        advanceSeconds(1);
        EXPECT_EQ(model.clock().remainingSeconds(), c.leftAtFirstTick);
        EXPECT_EQ(notices_, c.notices);
        // The row with 601 s stops here, since one more second would bring it to 600 and rightly
        // show the notice.
        if (c.notices.isEmpty())
            continue;
        advanceSeconds(2);
        EXPECT_EQ(notices_, c.notices) << "once per end time";
        model.dismiss();
    }
}

TEST_F(MeetingNativeRoomClockTest, TheEndPromptComesAtThreeMinutesUntilPresentedAndNotAfterADecline)
{
    Model &model = joinRoom(endingIn(181));
    // The callback's answer tells whether the prompt was presented. The first answer is no, so the
    // clock asks again a second later. The list has just two entries, so a third call would throw
    // from at() and not pass unnoticed.
    std::vector<bool> answers {false, true};
    int asked = 0;
    model.onEndReminder = [&] { return answers.at(std::size_t(asked++)); };
    advanceSeconds(1);
    EXPECT_EQ(asked, 1) << "at 180 s left";
    EXPECT_FALSE(model.clock().endReminderDue());
    advanceSeconds(1);
    EXPECT_EQ(asked, 2) << "again when the window did not present it";
    EXPECT_TRUE(model.clock().endReminderDue());
    EXPECT_EQ(model.clock().endReminderRemaining(), 179);
    advanceSeconds(1);
    EXPECT_EQ(asked, 2) << "presented once for this end time";
    EXPECT_EQ(model.clock().endReminderRemaining(), 178);

    model.clock().declineEndReminder();
    // The new callback would accept and count any further prompt, so an unchanged count shows that
    // declining alone keeps it away.
    model.onEndReminder = [&] { return ++asked, true; };
    advanceSeconds(3);
    EXPECT_EQ(asked, 2) << "declined for this end time";
    EXPECT_FALSE(model.clock().endReminderDue());
}

TEST_F(MeetingNativeRoomClockTest, TheMeetingEndsByItselfAtZeroWhenItEndsAutomatically)
{
    for (const bool autoEnd : {true, false}) {
        SCOPED_TRACE(autoEnd);
        auto join = endingIn(2);
        join.info.autoEnd = autoEnd;
        Model &model = joinRoom(join);
        // Three seconds go one past the end, which would leave -1 without the lower limit of 0.
        // Only a meeting set to end automatically leaves the room at that point.
        advanceSeconds(3);
        EXPECT_EQ(model.clock().remainingSeconds(), 0) << "never negative";
        EXPECT_EQ(model.phase(), autoEnd ? Model::Phase::ended : Model::Phase::inRoom);
        if (autoEnd) {
            EXPECT_EQ(model.finalText(), "会议已结束");
        }
        model.dismiss();
    }
}

TEST_F(MeetingNativeRoomClockTest, TheInformationPollPicksUpAnExtensionWithItsNotice)
{
    auto join = endingIn(500);
    const std::int64_t newEnd = join.info.endAt + 600;
    // The poll comes 30 s after joining. The server's time is set 90 s beyond that moment, so the
    // offset comes out as exactly 90 s.
    const std::int64_t serverTime = nowSeconds() + 30 + 90;
    script([newEnd, serverTime](const QString &path) -> std::optional<HttpFixture::Reply> {
        if (path == kInfoPath)
            return HttpFixture::Reply::json(
                200, envelope({{"endAt", newEnd}, {"extendedMinutes", 10}, {"serverTime", serverTime}}));
        return std::nullopt;
    });
    Model &model = joinRoom(join);
    advanceSeconds(29);
    // With 500 s at the start, the first tick has 499 left, which is the 08:19 in the text.
    EXPECT_EQ(notices_, QStringList {"会议将在 08:19 后结束,结束前 3 分钟可延时"});
    notices_.clear();
    advanceSeconds(1);
    EXPECT_EQ(notices_, QStringList {QStringLiteral("会议已延时,新的结束时间 ") + MeetingNativeApi::timeText(newEnd)});
    EXPECT_EQ(model.join().info.endAt, newEnd);
    EXPECT_EQ(model.join().info.extendedMinutes, 10);
    EXPECT_EQ(model.clock().serverOffsetMs(), 90'000) << "the server clock is 90 s ahead";
    // The marks go back to empty with the new end time, so the notice and the prompt can come
    // again for it.
    EXPECT_EQ(model.clock().endMarks(), RoomEndReminderPlan::Marks {});
    advanceSeconds(1);
    // The time left is counted by the server's clock: 500 + 600 s from the join, less the 31 s
    // passed and the 90 s offset, gives 979.
    EXPECT_EQ(model.clock().remainingSeconds(), newEnd - nowSeconds() - 90);
}

TEST_F(MeetingNativeRoomClockTest, AfterTheEndNothingRunsButTheLeavePresenceReport)
{
    // Dismissing and finishing are separate ways out, and both must leave the same silence behind.
    for (const bool dismissed : {false, true}) {
        SCOPED_TRACE(dismissed ? "dismiss" : "finish");
        Model &model = joinRoom(endingIn(600), false, true);
        const std::int64_t endedAt = business_.time.nowMs();
        // Requests are counted before leaving, so the leave report is the only one allowed on top.
        // It says not visible, collapsed and camera off, although the camera was on in the
        // meeting.
        const std::size_t before = seen().size();
        notices_.clear();
        if (dismissed)
            model.dismiss();
        else
            model.finish(QStringLiteral("你已离开会议"));
        ASSERT_TRUE(waitUntil([&] { return model.engine().phase() == MeetingNativeLiveKitEngine::Phase::disconnected; },
                              kWait));
        settle();
        // The engine's own disconnected report re-renders once; nothing may follow it.
        changes_ = 0;
        // Seventy seconds is longer than the longest period, the recording poll's 60 s, so any
        // timer still alive would show up as a request, a notice or a change.
        advanceSeconds(70);
        EXPECT_TRUE(notices_.isEmpty()) << notices_.join(" | ").toStdString();
        EXPECT_EQ(changes_, 0);
        const auto all = seen();
        ASSERT_EQ(all.size(), before + 1) << "only the leave-presence report";
        EXPECT_EQ(all.back().path, kVisibilityPath);
        EXPECT_GE(all.back().atMs, endedAt);
        EXPECT_EQ(all.back().body, (Json {{"watching", Json::array()},
                                          {"cameraOn", false},
                                          {"visible", false},
                                          {"collapsed", true},
                                          {"client", "macos"}}));
        EXPECT_FALSE(model.awakeHeld());
    }
}

} // namespace
