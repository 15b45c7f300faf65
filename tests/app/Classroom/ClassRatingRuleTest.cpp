// When a class offers its rating window and with which values: a participant once, a host never.
#include "app/Classroom/ClassRatingRule.h"

#include <gtest/gtest.h>

namespace {

// The base values the tests start from. `localUid` and `uid` differ on purpose, so a test can tell
// which of them was passed on.
ClassRatingRule::ClassValues participant()
{
    ClassRatingRule::ClassValues v;
    v.participantCanRate = true;
    v.roomId = QStringLiteral("room-9");
    v.participantId = QStringLiteral("p-1");
    v.localUid = 7001;
    v.uid = 42;
    v.hostName = QStringLiteral("王老师");
    v.roomName = QStringLiteral("数学课");
    v.lessonId = QStringLiteral("lesson-3");
    v.classStartAt = 1'767'000'000;
    v.classEndScheduledAt = 1'767'002'700;
    v.loginSessionId = QStringLiteral("s-7");
    return v;
}

TEST(ClassRatingRuleTest, OnlyAParticipantIsOfferedTheWindowOncePerClass)
{
    using Values = ClassRatingRule::ClassValues;
    // Changes a fresh copy, so no case inherits a change from another.
    const auto with = [](std::function<void(Values &)> change) {
        Values v = participant();
        change(v);
        return v;
    };
    // Together the cases say that the window is offered to anyone who is not a host and who either
    // may rate or has a participant id. One of the two is enough, and only the case lacking both
    // is refused for that reason.
    const struct {
        const char *name;
        Values values;
        bool offered;
    } cases[] = {
        {"a participant", participant(), true},
        {"a host", with([](Values &v) { v.isHost = true; }), false},
        {"may not rate, but has a participant id", with([](Values &v) { v.participantCanRate = false; }), true},
        {"may rate, without a participant id", with([](Values &v) { v.participantId.clear(); }), true},
        {"may not rate and has no participant id", with([](Values &v) {
             v.participantCanRate = false;
             v.participantId.clear();
         }),
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        int presented = 0;
        // A new rule for each case, because the rule remembers that it has presented and would
        // stay silent in the next one.
        ClassRatingRule rule([&](LessonRatingSheet::Presentation) { ++presented; });
        rule.presentClassRating(c.values, 1'767'002'800);
        rule.presentClassRating(c.values, 1'767'002'900); // the server's end after the host's
        EXPECT_EQ(presented, c.offered ? 1 : 0);
        // A refused offer must leave the flag unset.
        EXPECT_EQ(rule.classRatingPresented(), c.offered);
    }
}

TEST(ClassRatingRuleTest, PassesTheClassValuesAndANeutralStart)
{
    // With a local uid of 7001 that value is passed on. With 0, which stands for none, the class's
    // `uid` of 42 takes its place.
    for (const std::int64_t localUid : {std::int64_t(7001), std::int64_t(0)}) {
        SCOPED_TRACE(localUid);
        std::optional<LessonRatingSheet::Presentation> shown;
        // Keeps the presentation, so its callbacks can be run after the fields are checked.
        ClassRatingRule rule([&](LessonRatingSheet::Presentation p) { shown = std::move(p); });
        ClassRatingRule::ClassValues values = participant();
        values.localUid = localUid;
        rule.presentClassRating(values, 1'767'002'800);
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->roomId, QStringLiteral("room-9"));
        EXPECT_EQ(shown->participantId, QStringLiteral("p-1"));
        EXPECT_EQ(shown->uid, localUid != 0 ? localUid : 42);
        EXPECT_EQ(shown->hostName, QStringLiteral("王老师"));
        // The room's name arrives under a different field name here.
        EXPECT_EQ(shown->skuName, QStringLiteral("数学课"));
        EXPECT_EQ(shown->lessonId, QStringLiteral("lesson-3"));
        EXPECT_EQ(shown->startTime, 1'767'000'000);
        // The end time is the scheduled one, while `endedAt` is the moment given to the call, here
        // 100 seconds later.
        EXPECT_EQ(shown->endTime, 1'767'002'700);
        EXPECT_EQ(shown->endedAt, 1'767'002'800);
        EXPECT_EQ(shown->initialScore, 2);
        EXPECT_TRUE(shown->initialTags.isEmpty());
        EXPECT_TRUE(shown->initialComment.isEmpty());
        EXPECT_TRUE(shown->meetingToken.isEmpty());
        EXPECT_EQ(shown->sessionId, QStringLiteral("s-7"));

        // Started just before the callbacks, so only their output is captured. Each pass has to
        // fetch its capture before the next pass may start another.
        testing::internal::CaptureStderr();
        // The submission holds only the score, tags and comment, so the room id in the log line
        // must come from the class values.
        shown->onSubmitted({3, {}, QString()});
        shown->onFailed(QStringLiteral("评分过于频繁"));
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("Quorvane: rating 课后评价已提交 score=3 roomId=room-9\n"), std::string::npos) << log;
        EXPECT_NE(log.find("Quorvane: rating 课后评价提交失败:评分过于频繁\n"), std::string::npos) << log;
    }
}

} // namespace
