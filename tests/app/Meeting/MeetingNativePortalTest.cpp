/*
 * Checks how server answers in JSON become portal lists, schedules, login results and transcript
 * lines, and how times are shown. Optional or mistyped members mostly fall back to defaults, while
 * a missing token or blank text rejects the whole answer or line. Transcript parsing also takes
 * the current time, which fills in a line's time when the JSON has none and, through formatClock,
 * its displayed text.
 */
#include "app/Meeting/MeetingNativePortal.h"

#include "app/Meeting/MeetingNativeTranscriptLine.h"
#include "app/Meeting/MeetingNativeUser.h"

#include <gtest/gtest.h>

namespace {

using namespace MeetingNative;

// The result is dereferenced without a check, so the text passed in must be valid JSON.
Json parsed(const char *text)
{
    return *qv::json::parse(std::string_view(text));
}

TEST(MeetingNativePortalTest, PortalListsAreAllOrNothing)
{
    // One bad element empties its list: the 5 in upcoming also discards the valid entry before it.
    // The object in joined and the absent replays give empty lists too, without affecting hosted,
    // where "1700000000" is read as a number and 3.7 is cut to 3.
    const Portal portal = Portal::parse(parsed(R"({
        "upcoming": [{"meetingNo":"123456789"}, 5],
        "hosted": [{"meetingNo":"111222333","title":"周会","scheduledStart":"1700000000","participantCount":3.7}],
        "joined": {"meetingNo":"x"}
    })"));
    EXPECT_TRUE(portal.upcoming.empty());
    ASSERT_EQ(portal.hosted.size(), 1u);
    EXPECT_EQ(portal.hosted[0].title, QStringLiteral("周会"));
    EXPECT_EQ(portal.hosted[0].scheduledStart, 1700000000);
    EXPECT_EQ(portal.hosted[0].participantCount, 3);
    EXPECT_TRUE(portal.joined.empty());
    EXPECT_TRUE(portal.replays.empty());

    const Portal replays =
        Portal::parse(parsed(R"({"replays":[{"meetingNo":"1","recordingHasVideo":1,"recordingDurationMs":90500}]})"));
    ASSERT_EQ(replays.replays.size(), 1u);
    EXPECT_TRUE(replays.replays[0].recordingHasVideo);
    EXPECT_EQ(replays.replays[0].recordingDurationMs, 90500);
}

TEST(MeetingNativePortalTest, ScheduleKeepsServerOrder)
{
    // Item b starts an hour after a but is sent first, so sorting by startTs would fail here. The
    // string "true" does not count as live; only the second item's boolean does.
    const Schedule schedule = Schedule::parse(parsed(R"({"start":100,"end":"200","classStatus":"normal","items":[
        {"kind":"class","id":"b","startTs":"1700003600","live":"true","role":"HOST"},
        {"kind":"meeting","id":"a","startTs":1700000000,"live":true}]})"));
    EXPECT_EQ(schedule.start, 100);
    EXPECT_EQ(schedule.end, 200);
    EXPECT_EQ(schedule.classStatus, QStringLiteral("normal"));
    ASSERT_EQ(schedule.items.size(), 2u);
    EXPECT_EQ(schedule.items[0].id, QStringLiteral("b"));
    EXPECT_EQ(schedule.items[0].startTs, 1700003600);
    EXPECT_FALSE(schedule.items[0].live);
    EXPECT_TRUE(schedule.items[1].live);
    EXPECT_EQ(Schedule::parse(Json::object()), Schedule {});
}

TEST(MeetingNativePortalTest, LoginAnswerNeedsAToken)
{
    // The token must be a string; the number 123 is refused like a missing one.
    const auto numberToken = AuthResult::parse(parsed(R"({"token":123,"user":{"id":1}})"));
    ASSERT_FALSE(numberToken.ok());
    EXPECT_EQ(numberToken.error(), ApiError::message(QStringLiteral("会议服务响应异常(缺少登录凭证)")));

    // Only the token is essential: a user that is no object becomes a default User and the login
    // still succeeds.
    const auto stringUser = AuthResult::parse(parsed(R"({"token":"tk","user":"someone","registered":1})"));
    ASSERT_TRUE(stringUser.ok());
    EXPECT_EQ(stringUser->user, User {});
    EXPECT_TRUE(stringUser->registered);

    const auto full = AuthResult::parse(
        parsed(R"({"token":"tk","user":{"id":"77","phone":"138","displayName":"Ann","canCreate":true}})"));
    ASSERT_TRUE(full.ok());
    // The fourth field has no member in the JSON and stays empty, while the id is read from the
    // string "77".
    EXPECT_EQ(full->user, (User {77, QStringLiteral("138"), QStringLiteral("Ann"), QString(), true}));
    EXPECT_FALSE(full->registered);
}

TEST(MeetingNativePortalTest, TranscriptLines)
{
    const std::int64_t now = 1'700'000'000'123;
    // Inside the raw literal \n and \t reach the JSON parser as escapes and become real
    // whitespace, so trimming leaves nothing and no line is made.
    EXPECT_FALSE(TranscriptLine::parse(parsed(R"({"text":" \n\t "})"), now));
    EXPECT_FALSE(TranscriptLine::parse(parsed(R"({"text":5})"), now));

    const auto bare = TranscriptLine::parse(parsed(R"({"text":"  你好\n","uid":"8","final":1})"), now);
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->text, QStringLiteral("你好"));
    EXPECT_EQ(bare->at, now);
    EXPECT_EQ(bare->name, QStringLiteral("参会人"));
    EXPECT_EQ(bare->atText, formatClock(now));
    EXPECT_TRUE(bare->final);
    EXPECT_EQ(bare->uid, 8);

    // 1200 characters, each an emoji of two code points with a modifier: cut to the first 1000.
    QString longText;
    // Each emoji takes four UTF-16 units, two surrogate pairs, so 4800 units are cut to 4000.
    // Counting units instead of visible characters would keep only 250 emojis.
    for (int i = 0; i < 1200; ++i)
        longText += QStringLiteral("👍🏽");
    const auto cut = TranscriptLine::parse(Json {{"text", longText.toStdString()}, {"at", 5}, {"atText", "x"}}, now);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->text, longText.left(1000 * 4));
    EXPECT_EQ(cut->at, 5);
    EXPECT_EQ(cut->atText, QStringLiteral("x"));

    // Without a msgId the id is built from uid, time and text. The name plays no part, so a and b
    // match, and repeated deliveries of one line can be recognised.
    const auto a = TranscriptLine::parse(parsed(R"({"text":"same","uid":3,"at":99})"), now);
    const auto b = TranscriptLine::parse(parsed(R"({"text":"same","uid":3,"at":99,"name":"B"})"), now);
    const auto other = TranscriptLine::parse(parsed(R"({"text":"other","uid":3,"at":99})"), now);
    ASSERT_TRUE(a && b && other);
    EXPECT_EQ(a->id(), b->id());
    EXPECT_TRUE(a->id().startsWith(QStringLiteral("3-99-")));
    EXPECT_NE(a->id(), other->id());
    EXPECT_EQ(TranscriptLine::parse(parsed(R"({"text":"t","msgId":"m-1"})"), now)->id(), QStringLiteral("m-1"));
}

TEST(MeetingNativePortalTest, ClockText)
{
    const QTimeZone utc = QTimeZone::utc();
    // Times are in milliseconds and cut to whole seconds, so 1500 shows one second. Zero and
    // negative values mean no time and give an empty text. Passing the zone keeps the results
    // independent of the machine; Shanghai adds eight hours.
    EXPECT_EQ(formatClock(0, utc), QString());
    EXPECT_EQ(formatClock(-5, utc), QString());
    EXPECT_EQ(formatClock(1500, utc), QStringLiteral("00:00:01"));
    EXPECT_EQ(formatClock(1500, QTimeZone("Asia/Shanghai")), QStringLiteral("08:00:01"));
    EXPECT_EQ(formatClock(1'700'000'000'999, utc), QStringLiteral("22:13:20"));
}

} // namespace
