/*
 * Checks how join answers in JSON become typed join data: which members are required, which
 * defaults fill the gaps, and which source wins when several name the same thing. Most tests build
 * an answer with meetingAnswer, run it through joined and compare the fields; the others feed raw
 * JSON text to the parser of one part, such as room context, capabilities or policies. The inputs
 * mix numbers, strings and wrong types on purpose, since the parsers are expected to accept some
 * of them and to fall back on others.
 */
#include "app/Meeting/MeetingNativeJoinData.h"

#include <gtest/gtest.h>

namespace {

using namespace MeetingNative;

Json parsed(const char *text)
{
    // The result is dereferenced unchecked, so the text must be valid JSON.
    return *qv::json::parse(std::string_view(text));
}

// The smallest meeting join answer the parser accepts, with `extra` members merged in.
Json meetingAnswer(const Json &extra = Json::object())
{
    Json answer = {{"token", "join-token"}, {"participant", {{"uid", 7}}}};
    // Members are replaced whole at the top level, so an extra "participant" object has to bring
    // its own uid again or the join is refused.
    answer.update(extra);
    return answer;
}

// Parses an answer that is expected to succeed, with a fixed meeting number that the default
// checks rely on.
JoinData joined(const Json &answer, const QString &fallbackName = QStringLiteral("Guest"))
{
    auto result = JoinData::parse(answer, QStringLiteral("123456789"), fallbackName);
    // EXPECT is used because ASSERT cannot return from a function with a value. The message is
    // evaluated only on failure, so error() is not asked of a successful result.
    EXPECT_TRUE(result.ok()) << result.error().messageText().toStdString();
    // After a failure the caller goes on with default data instead of reading a value that is not
    // there.
    return result.ok() ? result.value() : JoinData {};
}

// Each answer breaks one or more requirements, and the error shows which check spoke first. A uid
// has to be positive: 0 and -2 give the same error as no participant at all.
TEST(MeetingNativeJoinDataTest, MeetingJoinFailuresInTheirOrder)
{
    const struct {
        const char *name;
        Json answer;
        ApiError expected;
    } cases[] = {
        {"no token",
         {{"participant", {{"uid", 7}}}},
         ApiError::message(QStringLiteral("入会响应异常(缺少入会 token)"))},
        {"token a number",
         {{"token", 5}, {"participant", {{"uid", 7}}}},
         ApiError::message(QStringLiteral("入会响应异常(缺少入会 token)"))},
        {"no participant", {{"token", "t"}}, ApiError::message(QStringLiteral("入会响应异常(缺少 uid)"))},
        {"uid 0",
         {{"token", "t"}, {"participant", {{"uid", 0}}}},
         ApiError::message(QStringLiteral("入会响应异常(缺少 uid)"))},
        {"uid negative",
         {{"token", "t"}, {"participant", {{"uid", -2}}}},
         ApiError::message(QStringLiteral("入会响应异常(缺少 uid)"))},
        {"top-level class",
         {{"kind", "class"}, {"token", "t"}, {"participant", {{"uid", 7}}}},
         ApiError::classConference()},
        {"room of kind class",
         {{"kind", "meeting"}, {"room", {{"kind", "class"}}}, {"token", "t"}, {"participant", {{"uid", 7}}}},
         ApiError::classConference()},
        // The class check comes before every other requirement.
        {"class without token", {{"kind", "class"}}, ApiError::classConference()},
    };
    for (const auto &c : cases) {
        const auto result = JoinData::parse(c.answer, QStringLiteral("123456789"), QString());
        ASSERT_FALSE(result.ok()) << c.name;
        EXPECT_EQ(result.error(), c.expected) << c.name;
    }
    // Kind is compared exactly.
    EXPECT_TRUE(JoinData::parse(meetingAnswer({{"kind", "Class"}}), QStringLiteral("1"), QString()).ok());
}

// The uid arrives as the string "42" and is still read as the number 42. The meeting number is not
// in the answer at all; it comes from the second argument of parse, and the name from the
// fallback.
TEST(MeetingNativeJoinDataTest, MinimalMeetingJoinTakesItsDefaults)
{
    const JoinData join = joined(parsed(R"({"token":"t","participant":{"uid":"42"}})"));
    EXPECT_EQ(join.uid, 42);
    EXPECT_EQ(join.token, QStringLiteral("t"));
    EXPECT_EQ(join.info.meetingNo, QStringLiteral("123456789"));
    EXPECT_EQ(join.info.title, QStringLiteral("会议"));
    EXPECT_EQ(join.info.status, QStringLiteral("active"));
    EXPECT_EQ(join.info.kind, QStringLiteral("meeting"));
    EXPECT_EQ(join.name, QStringLiteral("Guest"));
    EXPECT_EQ(join.role, QStringLiteral("participant"));
    // Permissions that are not mentioned default to allowed, while recording and the microphone
    // lock default to off.
    EXPECT_TRUE(join.captions);
    EXPECT_FALSE(join.recording);
    EXPECT_FALSE(join.micLocked);
    EXPECT_TRUE(join.micCanSpeak);
    EXPECT_EQ(join.capabilities, RoomCapabilities::meeting());
    // Groups that the answer leaves out stay empty optionals, so callers can tell "not sent" from
    // "sent with defaults".
    EXPECT_FALSE(join.room);
    EXPECT_FALSE(join.livekit);
    EXPECT_FALSE(join.rolePolicy);

    // A "meeting" object without "status" leaves the status empty.
    EXPECT_EQ(joined(meetingAnswer({{"meeting", {{"title", "周会"}}}})).info.status, QString());
}

TEST(MeetingNativeJoinDataTest, RoomContextOverridesKindUserNameAndRole)
{
    // All three role sources are present and the room wins: " Host\n" is trimmed and lowercased to
    // "host", ahead of the two "admin" values. The participant's userId 0 and empty name give way
    // to the room's 900 and "Room Name".
    const JoinData join = joined(meetingAnswer({
        {"room", {{"kind", "webinar"}, {"userId", 900}, {"name", "Room Name"}, {"role", " Host\n"}, {"protocol", 3}}},
        {"participant", {{"uid", 7}, {"userId", 0}, {"name", ""}, {"role", "admin"}}},
        {"rolePolicy", {{"selfRole", "admin"}}},
    }));
    EXPECT_EQ(join.info.kind, QStringLiteral("webinar"));
    EXPECT_EQ(join.userId, 900);
    EXPECT_EQ(join.name, QStringLiteral("Room Name"));
    EXPECT_EQ(join.role, QStringLiteral("host"));
    ASSERT_TRUE(join.room);
    EXPECT_EQ(join.room->protocolVersion, 3);

    // An empty room object gives no context and overrides nothing.
    const JoinData plain =
        joined(meetingAnswer({{"room", Json::object()}, {"participant", {{"uid", 7}, {"role", "admin"}}}}));
    EXPECT_FALSE(plain.room);
    EXPECT_EQ(plain.role, QStringLiteral("admin"));

    // Without a room role, the policy's selfRole wins over the participant's role.
    const JoinData policy =
        joined(meetingAnswer({{"rolePolicy", Json::object()}, {"participant", {{"uid", 7}, {"role", "admin"}}}}));
    // An empty rolePolicy object still counts as a policy. Its absent selfRole becomes
    // "participant", and that default beats the "admin" of the participant object.
    EXPECT_EQ(policy.role, QStringLiteral("participant"));
    ASSERT_TRUE(policy.rolePolicy);
    // The defaults of an empty policy: no room for admins, but recording, captions and several
    // devices allowed.
    EXPECT_EQ(policy.rolePolicy->maxAdmins, 0);
    EXPECT_TRUE(policy.rolePolicy->recording && policy.rolePolicy->captions && policy.rolePolicy->allowMultiDevice);
}

TEST(MeetingNativeJoinDataTest, RoomContextProtocolRoleAndFeatures)
{
    const struct {
        // Raw JSON text that is pasted into the object, so one table can hold null, numbers and a
        // quoted number.
        const char *protocol;
        std::int64_t expected;
    } protocols[] = {{"null", 1}, {"0", 1}, {"1", 1}, {"-5", 1}, {"2", 2}, {"3", 3}, {R"("4")", 4}};
    // Versions below 1 are raised to 1, so null, 0 and -5 all give 1, while 2 and 3 pass unchanged
    // and the quoted "4" gives 4.
    for (const auto &p : protocols) {
        const auto room = RoomContext::parse(
            parsed((std::string(R"({"id":"r","protocol":)") + p.protocol + "}").c_str()), QStringLiteral("meeting"));
        ASSERT_TRUE(room);
        EXPECT_EQ(room->protocolVersion, p.expected) << p.protocol;
    }
    // An object without members and a value that is not an object both give no context; the single
    // id in the cases above is enough to give one.
    EXPECT_FALSE(RoomContext::parse(Json::object(), QStringLiteral("meeting")));
    EXPECT_FALSE(RoomContext::parse(parsed("[1]"), QStringLiteral("meeting")));

    // The second argument is the kind to use when the object names none, and the kind in turn
    // selects the feature preset.
    const auto classRoom = RoomContext::parse(parsed(R"({"id":"r"})"), QStringLiteral("class"));
    ASSERT_TRUE(classRoom);
    EXPECT_EQ(classRoom->kind, QStringLiteral("class"));
    EXPECT_EQ(classRoom->features, RoomFeatures::classSet());

    // The object's own kind beats the fallback "class", so the meeting preset is the base. The
    // number 1 switches dualCamera on, but the text "no" is not taken as a flag and hand keeps its
    // preset value.
    const auto meetingRoom = RoomContext::parse(parsed(R"({"kind":"meeting","features":{"dualCamera":1,"hand":"no"}})"),
                                                QStringLiteral("class"));
    ASSERT_TRUE(meetingRoom);
    RoomFeatures expected = RoomFeatures::meetingSet();
    expected.dualCamera = true;
    EXPECT_EQ(meetingRoom->features, expected);
}

TEST(MeetingNativeJoinDataTest, LiveKitCredentialsNeedAllThreeParts)
{
    // Blanks around the url are removed: two leading spaces and a trailing tab disappear.
    const JoinData trimmed =
        joined(meetingAnswer({{"livekit", {{"url", "  wss://lk.example\t"}, {"room", "r1"}, {"token", "lk"}}}}));
    ASSERT_TRUE(trimmed.livekit);
    EXPECT_EQ(trimmed.livekit->url, QStringLiteral("wss://lk.example"));
    EXPECT_TRUE(trimmed.livekit->isUsable());

    // An empty room name drops the whole credentials object during parsing, although isUsable, as
    // checked at the end, asks only for a url and a token.
    EXPECT_FALSE(joined(meetingAnswer({{"livekit", {{"url", "wss://lk"}, {"room", ""}, {"token", "lk"}}}})).livekit);
    EXPECT_FALSE(joined(meetingAnswer({{"livekit", "wss://lk"}})).livekit);
    // Line breaks are not blanks.
    const JoinData lineBreak =
        joined(meetingAnswer({{"livekit", {{"url", "wss://lk\n"}, {"room", "r"}, {"token", "t"}}}}));
    ASSERT_TRUE(lineBreak.livekit);
    EXPECT_EQ(lineBreak.livekit->url, QStringLiteral("wss://lk\n"));
    EXPECT_FALSE((LiveKitJoin {QStringLiteral("u"), QStringLiteral("r"), QString()}.isUsable()));
    EXPECT_TRUE((LiveKitJoin {QStringLiteral("u"), QString(), QStringLiteral("t")}.isUsable()));
}

TEST(MeetingNativeJoinDataTest, RecordingMicAndCaptions)
{
    // Flags may be numbers, so locked 1 reads as true. The captions setting comes from the media
    // part of the role policy, not from a member of its own.
    const JoinData join = joined(meetingAnswer({
        {"recording", {{"enabled", true}}},
        {"micPolicy", {{"locked", 1}, {"canSpeak", false}}},
        {"rolePolicy", {{"media", {{"captions", false}}}}},
    }));
    EXPECT_TRUE(join.recording);
    EXPECT_TRUE(join.micLocked);
    EXPECT_FALSE(join.micCanSpeak);
    EXPECT_FALSE(join.captions);
    // Recording must be an object with "enabled"; a bare true is ignored and leaves it off.
    EXPECT_FALSE(joined(meetingAnswer({{"recording", true}})).recording);
}

TEST(MeetingNativeJoinDataTest, CapabilitiesStartFromThePreset)
{
    // An empty object and a value of the wrong type both return the given preset unchanged.
    EXPECT_EQ(RoomCapabilities::parse(Json::object(), RoomCapabilities::meeting()), RoomCapabilities::meeting());
    EXPECT_EQ(RoomCapabilities::parse(parsed("[]"), RoomCapabilities::classroom()), RoomCapabilities::classroom());

    // Only the named member changes; the comparison with a modified preset shows that all the
    // others are kept.
    RoomCapabilities hud = RoomCapabilities::meeting();
    hud.hud = true;
    EXPECT_EQ(joined(meetingAnswer({{"capabilities", {{"hud", true}}}})).capabilities, hud);

    // One element that is not a string rejects the whole roles list, so the preset's roles stay.
    // The empty videoAspect also falls back to the preset, while the quoted "9" is accepted as a
    // number.
    const auto mixedRoles = RoomCapabilities::parse(
        parsed(R"({"roles":["host",3],"videoAspect":"","maxVideoTiles":"9"})"), RoomCapabilities::meeting());
    EXPECT_EQ(mixedRoles.roles, RoomCapabilities::meeting().roles);
    EXPECT_EQ(mixedRoles.videoAspect, QStringLiteral("4:3"));
    EXPECT_EQ(mixedRoles.maxVideoTiles, 9);
    // An empty array is a valid list, unlike the mixed one above, and clears the roles.
    EXPECT_TRUE(RoomCapabilities::parse(parsed(R"({"roles":[]})"), RoomCapabilities::meeting()).roles.isEmpty());

    // The presets are pinned member by member, because the parser takes everything an answer
    // leaves out from them. Role names are upper case in the classroom preset and lower case in
    // the meeting one.
    const RoomCapabilities &c = RoomCapabilities::classroom();
    EXPECT_EQ(c.roles, (QStringList {QStringLiteral("HOST"), QStringLiteral("PARTICIPANT")}));
    EXPECT_FALSE(c.memberManagement || c.mediaPolicy || c.transcript || c.danmaku || c.subtitles || c.videoDemand ||
                 c.rating);
    EXPECT_TRUE(c.memberWall && c.shareZoom && c.classEndReminder && c.annotation && c.autoMicOn && c.classSession &&
                c.shortLinkInvite && c.hud && c.away && c.claimHost && c.offlineDialog);
    const RoomCapabilities &m = RoomCapabilities::meeting();
    EXPECT_EQ(m.roles, (QStringList {QStringLiteral("host"), QStringLiteral("admin"), QStringLiteral("participant")}));
    EXPECT_FALSE(m.rating || m.autoMicOn || m.classSession || m.shortLinkInvite || m.hud || m.away || m.claimHost ||
                 m.offlineDialog);
}

TEST(MeetingNativeJoinDataTest, RolePolicyAdminsAndRoles)
{
    // Admins are filtered one by one, unlike the roles list of the capabilities: 3 and "5" stay,
    // while 0, -1 and "x" are dropped. A maxAdmins of -4 is raised to 0.
    const auto policy = RolePolicy::parse(parsed(R"({"hostUserId":10,"admins":[3,"5",0,-1,"x"],"maxAdmins":-4,
        "canReclaim":1,"media":{"recording":0},"version":"12"})"));
    ASSERT_TRUE(policy);
    EXPECT_EQ(policy->admins, (std::vector<std::int64_t> {3, 5}));
    EXPECT_EQ(policy->maxAdmins, 0);
    EXPECT_TRUE(policy->canReclaim);
    EXPECT_FALSE(policy->recording);
    EXPECT_TRUE(policy->captions);
    EXPECT_EQ(policy->version, 12);
    EXPECT_EQ(policy->selfRole, QStringLiteral("participant"));
    // The host id is matched first, then the admin list; user 4 is in neither and gets the
    // ordinary role.
    EXPECT_EQ(policy->roleOf(10), QStringLiteral("host"));
    EXPECT_EQ(policy->roleOf(5), QStringLiteral("admin"));
    EXPECT_EQ(policy->roleOf(4), QStringLiteral("participant"));
    // Id 0 stands for no user, so a policy that names no host must not answer "host" for it.
    EXPECT_EQ(RolePolicy {}.roleOf(0), QStringLiteral("participant"));
    // Null gives no policy, whereas an empty object gives one made of defaults.
    EXPECT_FALSE(RolePolicy::parse(Json()));
}

TEST(MeetingNativeJoinDataTest, MicAndVideoPolicies)
{
    // Entries are trimmed, then empty ones and those that are not strings are dropped, which
    // leaves "a" and "b" of five. A "failed" that is not a list gives an empty one.
    const MicPolicy mic = MicPolicy::parse(parsed(R"({"locked":true,"affected":[" a ","",3,"\n","b"],"failed":"x"})"));
    EXPECT_TRUE(mic.locked);
    // The lock does not change canSpeak, which keeps its own default.
    EXPECT_TRUE(mic.canSpeak);
    EXPECT_EQ(mic.affected, (QStringList {QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_TRUE(mic.failed.isEmpty());

    // The interval is held between 500 and 10000, and 500 is also the default: 200 rises to 500,
    // 501 passes, 60000 falls to 10000.
    const struct {
        const char *json;
        std::int64_t pollMs;
    } polls[] = {{"{}", 500},
                 {R"({"pollMs":200})", 500},
                 {R"({"pollMs":500})", 500},
                 {R"({"pollMs":501})", 501},
                 {R"({"pollMs":60000})", 10000},
                 {R"({"pollMs":"800"})", 800}};
    for (const auto &p : polls)
        EXPECT_EQ(VideoPolicy::parse(parsed(p.json)).pollMs, p.pollMs) << p.json;
    // The string "false" is not read as a flag, so enabled keeps its default of true, while the
    // numbers 1 and 0 do set gate and publish.
    const VideoPolicy video = VideoPolicy::parse(parsed(R"({"enabled":"false","gate":1,"publish":0})"));
    EXPECT_TRUE(video.enabled);
    EXPECT_TRUE(video.gate);
    EXPECT_FALSE(video.publish);
    EXPECT_FALSE(video.standby);
}

TEST(MeetingNativeJoinDataTest, ClassJoin)
{
    // A roomId of blanks is trimmed to nothing and counts as absent, even though the uid is fine.
    const auto missing =
        ClassJoinData::parse(parsed(R"({"roomId":"  ","participant":{"uid":3}})"), QStringLiteral("1"), QString());
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), ApiError::message(QStringLiteral("入课响应异常(缺少 roomId/uid)")));
    // The reverse case: a roomId without a uid fails too.
    EXPECT_FALSE(ClassJoinData::parse(parsed(R"({"roomId":"r"})"), QStringLiteral("1"), QString()).ok());

    // The room's role "HOST" is lowercased and makes the user a host in spite of "isHost": false.
    // Ids are trimmed, and the quoted startTime becomes 100.
    const auto hostByRoom = ClassJoinData::parse(
        parsed(
            R"({"roomId":" r1 ","participant":{"uid":3},"room":{"role":"HOST"},"isHost":false,"kind":"class",
                  "rating":{"canRate":true,"lessonId":" L9 ","startTime":"100"},"classEndAt":2000})"),
        QStringLiteral("987654321"), QStringLiteral("Ann"));
    ASSERT_TRUE(hostByRoom.ok());
    const ClassJoinData &c = hostByRoom.value();
    EXPECT_EQ(c.roomId, QStringLiteral("r1"));
    EXPECT_EQ(c.role, QStringLiteral("host"));
    EXPECT_TRUE(c.isHost);
    EXPECT_EQ(c.name, QStringLiteral("Ann"));
    EXPECT_EQ(c.info.title, QStringLiteral("课堂"));
    EXPECT_EQ(c.info.status, QStringLiteral("active"));
    EXPECT_EQ(c.info.meetingNo, QStringLiteral("987654321"));
    EXPECT_EQ(c.classEndAt, 2000);
    EXPECT_TRUE(c.rating.canRate);
    EXPECT_EQ(c.rating.lessonId, QStringLiteral("L9"));
    EXPECT_EQ(c.rating.startTime, 100);
    EXPECT_EQ(c.capabilities, RoomCapabilities::classroom());
    ASSERT_TRUE(c.room);
    EXPECT_EQ(c.room->kind, QStringLiteral("class"));

    // The flag alone is enough to make a host, but it leaves the role text as sent: "teacher" is
    // not rewritten to "host".
    const auto hostByFlag =
        ClassJoinData::parse(parsed(R"({"roomId":"r","participant":{"uid":3,"role":"teacher"},"isHost":true})"),
                             QStringLiteral("1"), QString());
    ASSERT_TRUE(hostByFlag.ok());
    EXPECT_TRUE(hostByFlag->isHost);
    EXPECT_EQ(hostByFlag->role, QStringLiteral("teacher"));
    // The room context does not change the kind of a class join's info.
    const auto kind = ClassJoinData::parse(
        parsed(R"({"roomId":"r","participant":{"uid":3},"room":{"kind":"x"},"meeting":{"kind":"class"}})"),
        QStringLiteral("1"), QString());
    ASSERT_TRUE(kind.ok());
    EXPECT_EQ(kind->info.kind, QStringLiteral("class"));
}

} // namespace
