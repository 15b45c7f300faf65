/*
 * Checks, mostly with tables of inputs and expected results, the steps that take a user from typed
 * text to a classroom. A code is extracted from the text, a resolved link supplies role, uid and
 * deadlines, a join body is built, and the reply is read into an outcome that is merged with the
 * seat into a launch. Window sizing and the list of recent participant ids are covered beside that
 * path. The tests share no state, only the JSON helper, so they can run in any order. ASSERT
 * guards the places where a later line dereferences a result, while EXPECT lets the remaining rows
 * run.
 */
#include "app/Home/HomeClassJoin.h"
#include "app/Home/HomeParticipantIds.h"
#include "app/Home/HomeResolvedLink.h"
#include "app/Home/HomeShortCode.h"
#include "platform/base/UserDefaults.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using qv::json::Json;

// Fixtures must be valid JSON: the parse result is unwrapped on the spot, with no path for
// reporting an error to the test.
Json parsed(const char *text)
{
    return qv::json::parse(std::string_view(text)).value();
}

TEST(HomeJoinTables, ShortCodesComeFromBareCodesAndTheLastPartOfAcceptedLinks)
{
    // A code is exactly eight letters or digits with its case kept, so ABCD123 (seven) and
    // ABCD-1234 (a hyphen) fail. In an http or https link only the last path part counts; the part
    // before it may be s or x. The query is dropped and never searched, which is why the replay
    // link yields nothing although r=ABCD1234 would fit. In the quorvane form the code sits where
    // a URL has its host, so parsing that lowercases hosts would break that row.
    const struct {
        const char *text;
        std::optional<QString> code;
    } cases[] = {
        {"  aB3dE6gH \n", QStringLiteral("aB3dE6gH")},
        {"https://class.example/s/ABCD1234", QStringLiteral("ABCD1234")},
        {"https://class.example/x/ABCD1234", QStringLiteral("ABCD1234")},
        {"https://class.example/s/ABCD1234?from=qr", QStringLiteral("ABCD1234")},
        {"HTTP://class.example/s/ABCD1234", QStringLiteral("ABCD1234")},
        {"quorvane://ABCD1234", QStringLiteral("ABCD1234")},
        {"ftp://class.example/s/ABCD1234", std::nullopt},
        {"https://class.example/s/ABCD123", std::nullopt},
        {"ABCD123", std::nullopt},
        {"ABCD-1234", std::nullopt},
        {"https://class.example/s/", std::nullopt},
        {"", std::nullopt},
        {"https://meet.example/m/123456789/replay?rt=abc&r=ABCD1234", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(HomeShortCode::extract(QString::fromUtf8(c.text)), c.code) << c.text;
}

TEST(HomeJoinTables, TheUidOfAnIdIsItsDecimalValueOrItsMaskedChecksum)
{
    // These fix the checksum itself with literal numbers; the table below relies on it, since most
    // of its fallback rows compute their expected value through the same function.
    EXPECT_EQ(crc32(QString()), 0u);
    EXPECT_EQ(crc32(QStringLiteral("abc")), 0x352441C2u);
    EXPECT_EQ(crc32(QStringLiteral("123456789")), 0xCBF43926u) << "the standard check value";
    // Repeats the fallback rule: clear the top bit so the uid fits in 31 bits, then turn 0 into 1
    // so that a uid is never 0. The check value 0xCBF43926 would become 0x4BF43926.
    const auto crcForm = [](const QString &text) {
        const std::uint32_t masked = crc32(text) & 0x7FFFFFFFu;
        return masked == 0 ? 1u : masked;
    };
    // A decimal id is used directly from 1 up to and including 2000000000; zero, negatives, larger
    // values and overflowing digits go to the checksum. The abc row is a literal to pin the full
    // result: 0x352441C2 has its top bit clear, so masking leaves 891568578. The empty id has
    // checksum 0 and therefore gives 1.
    const struct {
        QString id;
        std::uint32_t uid;
    } cases[] = {
        {QStringLiteral("12345"), 12345},
        {QStringLiteral("+7"), 7},
        {QStringLiteral(" \t42\t "), 42},
        {QStringLiteral("2000000000"), 2000000000},
        {QStringLiteral("2000000001"), crcForm(QStringLiteral("2000000001"))},
        {QStringLiteral("0"), crcForm(QStringLiteral("0"))},
        {QStringLiteral("-5"), crcForm(QStringLiteral("-5"))},
        {QStringLiteral("99999999999999999999"), crcForm(QStringLiteral("99999999999999999999"))},
        {QStringLiteral("abc"), 891568578},
        {QString(), 1},
        {QStringLiteral("12345\n"), crcForm(QStringLiteral("12345\n"))},
    };
    for (const auto &c : cases)
        EXPECT_EQ(hostUid(c.id), c.uid) << c.id.toStdString();
    // Guards the row above against passing by accident: spaces and tabs around a number are
    // ignored, but a trailing newline makes the id non-numeric and sends it to the checksum.
    EXPECT_NE(hostUid(QStringLiteral("12345\n")), 12345u) << "a line break is not trimmed";
}

TEST(HomeJoinTables, AResolvedLinkNeedsItsRoomAndAnExactRoleAndDerivesTheJoinDeadline)
{
    const QString base = QStringLiteral("http://biz.test");
    const auto link = HomeResolvedLink::parse(
        parsed(R"({"roomId":"r1","role":"HOST","lessonId":"L9","participantId":"p1","skuName":"课",
                   "hostName":"林","code":"ABCD1234","startTime":100.9,"endTime":1000,"delayTime":10})"),
        base);
    ASSERT_TRUE(link);
    // The link carries no server, so the base address passed to parse is used; the participant
    // link further down names its own server and keeps it.
    EXPECT_EQ(link->server, base);
    EXPECT_EQ(link->role, Quorvane::Role::host);
    EXPECT_EQ(link->startTime, 100) << "a fraction is truncated";
    EXPECT_EQ(link->classEndAt, 1000) << "falls back to the end time";
    // The delay is in minutes and the times are in seconds: 1000 + 10 * 60 = 1600. The class end
    // stays at 1000, so only joining is extended.
    EXPECT_EQ(link->joinDeadline, 1600);
    // The link also holds participantId p1, so taking the uid from the wrong field would show
    // here.
    EXPECT_EQ(link->uid(), hostUid(QStringLiteral("L9"))) << "a host joins with the lesson's uid";

    // Covers which field wins. With classEndAt 4600 the deadline is 4600 as well, with no ten
    // minutes added on top, and an explicit joinDeadline of 1200 is taken as it stands. A delay
    // without an end time yields neither value, and an end time sent as the string "1000" counts
    // as absent, not as a number.
    const struct {
        const char *data;
        std::optional<std::int64_t> classEndAt;
        std::optional<std::int64_t> joinDeadline;
    } deadlines[] = {
        {R"({"roomId":"r","role":"PARTICIPANT","endTime":1000,"delayTime":10,"classEndAt":4600})", 4600, 4600},
        {R"({"roomId":"r","role":"PARTICIPANT","endTime":1000,"joinDeadline":1200})", 1000, 1200},
        {R"({"roomId":"r","role":"PARTICIPANT","delayTime":10})", std::nullopt, std::nullopt},
        {R"({"roomId":"r","role":"PARTICIPANT","endTime":"1000","delayTime":10})", std::nullopt, std::nullopt},
    };
    for (const auto &c : deadlines) {
        const auto read = HomeResolvedLink::parse(parsed(c.data), base);
        ASSERT_TRUE(read) << c.data;
        EXPECT_EQ(read->classEndAt, c.classEndAt) << c.data;
        EXPECT_EQ(read->joinDeadline, c.joinDeadline) << c.data;
    }
    const auto participant = HomeResolvedLink::parse(
        parsed(R"({"roomId":"r","role":"PARTICIPANT","participantId":"p7","server":"s"})"), base);
    ASSERT_TRUE(participant);
    EXPECT_EQ(participant->server, QStringLiteral("s"));
    EXPECT_EQ(participant->uid(), hostUid(QStringLiteral("p7")));

    // Role matching is case-sensitive, so "host" is refused where "HOST" passes. An empty room id,
    // a numeric one and a top-level array are refused too, each as a failed parse without a partly
    // filled link.
    for (const char *refused : {R"({"roomId":"r","role":"host"})", R"({"roomId":"","role":"HOST"})",
                                R"({"role":"HOST"})", R"({"roomId":"r"})", R"({"roomId":5,"role":"HOST"})", "[]"})
        EXPECT_FALSE(HomeResolvedLink::parse(parsed(refused), base)) << refused;
}

TEST(HomeJoinTables, TheJoinBodyCarriesTheDeviceAndOnlyNonEmptyNameAndCode)
{
    const HomeJoinDevice device {QStringLiteral("D1"), QStringLiteral("1.2.3"), QStringLiteral("Box"),
                                 QStringLiteral("6.1.0")};
    const Json participant = HomeClassJoin::requestBody(QStringLiteral("r1"), 77, Quorvane::Role::participant, false,
                                                        device, QString(), QStringLiteral("ABCD1234"));
    // The whole object is compared, so an empty userName sent as a key would fail this just as a
    // missing field would.
    EXPECT_EQ(participant, parsed(R"({"roomId":"r1","uid":77,"role":"PARTICIPANT","confirmKick":false,
        "deviceId":"D1","platform":"macos","appVersion":"1.2.3","deviceModel":"Box","osVersion":"6.1.0",
        "code":"ABCD1234"})"));
    // The largest 32-bit uid shows that the value is written as unsigned and does not turn into
    // -1.
    const Json host = HomeClassJoin::requestBody(QStringLiteral("r1"), 4294967295u, Quorvane::Role::host, true, device,
                                                 QStringLiteral("林老师"), QString());
    EXPECT_EQ(host["uid"], 4294967295u);
    EXPECT_EQ(host["role"], "HOST");
    EXPECT_EQ(host["confirmKick"], true);
    EXPECT_EQ(host["userName"], "林老师");
    EXPECT_FALSE(host.contains("code"));
}

TEST(HomeJoinTables, EveryJoinReplyCaseReadsAsItsOutcomeOrError)
{
    const std::string livekit = R"("livekit":{"url":"ws://lk","room":"class-1","token":"t"})";
    // Wraps the given text as the data member of a successful reply. The joined string is a
    // temporary that lives until parsed has returned, so passing its c_str() is fine.
    const auto reply = [&](const std::string &data) {
        return parsed(("{\"code\":0,\"message\":\"ok\",\"data\":" + data + "}").c_str());
    };
    const QString noCredentials = QStringLiteral("该会议未配置实时音视频服务(缺少会议凭证),无法进入,请联系管理员");
    // The rows also fix the order of the checks. A conflict is accepted before any token is looked
    // for. The room token comes next: a reply lacking both it and livekit reports the failed
    // verification, not the missing credentials. That error uses the reply's own message, even
    // "ok", and falls back to fixed text when there is none. Livekit is checked last and needs a
    // non-empty token.
    const struct {
        std::string label;
        Json reply;
        std::optional<QString> error;
    } cases[] = {
        {"no data", parsed(R"({"code":0,"message":"ok"})"), QStringLiteral("业务服务器响应异常")},
        {"data not an object", reply("[]"), QStringLiteral("业务服务器响应异常")},
        {"conflict alone", reply(R"({"conflict":true})"), std::nullopt},
        {"no room token", reply("{" + livekit + "}"), QStringLiteral("ok")},
        {"no room token, no message", parsed(R"({"code":0,"data":{"roomToken":""}})"), QStringLiteral("验证失败")},
        {"no livekit", reply(R"({"roomToken":"rt"})"), noCredentials},
        {"empty livekit token", reply(R"({"roomToken":"rt","livekit":{"url":"ws://lk","room":"r","token":""}})"),
         noCredentials},
        {"livekit not an object", reply(R"({"roomToken":"rt","livekit":"ws://lk"})"), noCredentials},
        {"admitted", reply(R"({"roomToken":"rt",)" + livekit + "}"), std::nullopt},
    };
    for (const auto &c : cases) {
        const auto read = HomeClassJoin::readReply(c.reply, QStringLiteral("名"));
        if (c.error) {
            // Stops the test here, because error() may only be read from a result that failed.
            ASSERT_FALSE(read) << c.label;
            EXPECT_EQ(read.error(), HomeApiError::message(*c.error)) << c.label;
        } else {
            EXPECT_TRUE(read) << c.label;
        }
    }
    EXPECT_TRUE(HomeClassJoin::readReply(reply(R"({"conflict":true})"), QString())->conflict);

    const auto full = HomeClassJoin::readReply(
        reply(R"({"roomToken":"rt","sessionId":"s1","uid":123,"userToken":"ut","userId":"u9","userRole":"HOST",
                  "userTokenExp":99,"class":{"id":"class-1","role":" Host "},)" +
              livekit + "}"),
        QStringLiteral("林"));
    ASSERT_TRUE(full);
    EXPECT_FALSE(full->conflict);
    EXPECT_EQ(full->roomToken, QStringLiteral("rt"));
    EXPECT_EQ(full->sessionId, QStringLiteral("s1"));
    EXPECT_EQ(full->uid, 123u);
    EXPECT_EQ(full->livekit, (Quorvane::QuorvaneLiveKitInfo {QStringLiteral("ws://lk"), QStringLiteral("class-1"),
                                                             QStringLiteral("t")}));
    ASSERT_TRUE(full->identity);
    // The last field is the display name given to readReply, not something from the reply. The
    // userRole keeps its capitals, unlike the role of the room below.
    EXPECT_EQ(*full->identity, (ReplayJoinIdentity {QStringLiteral("u9"), QStringLiteral("HOST"), QStringLiteral("ut"),
                                                    99, QStringLiteral("林")}));
    ASSERT_TRUE(full->room);
    // The class object's " Host " is trimmed and lowercased, so later role comparisons can rely on
    // one spelling.
    EXPECT_EQ(full->room->role, QStringLiteral("host"));
    // An empty userToken gives no identity, yet the join itself still succeeds.
    EXPECT_FALSE(
        HomeClassJoin::readReply(reply(R"({"roomToken":"rt","userToken":"",)" + livekit + "}"), QString())->identity);

    // Zero stands for no usable uid: missing, negative and string values all become 0. Values
    // above 32 bits are clamped to 4294967295 instead of wrapping, and 12.9 is truncated to 12.
    const struct {
        const char *data;
        std::uint32_t uid;
    } uids[] = {{"{}", 0},
                {R"({"uid":0})", 0},
                {R"({"uid":123})", 123},
                {R"({"uid":-5})", 0},
                {R"({"uid":5000000000})", 4294967295u},
                {R"({"uid":"7"})", 0},
                {R"({"uid":12.9})", 12}};
    for (const auto &c : uids)
        EXPECT_EQ(HomeClassJoin::clampedUid(parsed(c.data)), c.uid) << c.data;
}

TEST(HomeJoinTables, TheHandOverTakesRoleAndUidFromTheReplyAndTheFixedClassroomSet)
{
    HomeJoinSeat seat;
    seat.roomId = QStringLiteral("r1");
    seat.uid = 55;
    seat.role = Quorvane::Role::participant;
    seat.hostName = QStringLiteral("林");
    seat.participantId = QStringLiteral("p1");
    seat.lessonId = QStringLiteral("L1");
    seat.classStartAt = 10;
    seat.classEndScheduledAt = 20;
    seat.roomName = QStringLiteral("课");
    seat.classEndAt = 30;
    seat.joinDeadline = 40;
    const Quorvane::VideoProfile record {1280, 720, 15};
    const Quorvane::VideoProfile interactive {632, 480, 15};
    const auto room = [](const char *role) {
        return MeetingNative::RoomContext::parse(parsed((std::string(R"({"id":"r1","role":")") + role + "\"}").c_str()),
                                                 QStringLiteral("class"));
    };
    // The room's role overrides the requested one when it is present and non-empty: HOST promotes
    // a participant, while any other word, such as teacher, lowers a host to participant. A
    // missing room or empty role keeps the request. A reply uid of 0 falls back to the seat's 55;
    // any other value replaces it.
    const struct {
        const char *label;
        Quorvane::Role requested;
        std::optional<MeetingNative::RoomContext> room;
        std::uint32_t replyUid;
        Quorvane::Role role;
        std::uint64_t uid;
    } cases[] = {
        {"no room", Quorvane::Role::participant, std::nullopt, 0, Quorvane::Role::participant, 55},
        {"room says HOST", Quorvane::Role::participant, room("HOST"), 123, Quorvane::Role::host, 123},
        {"room says teacher", Quorvane::Role::host, room("teacher"), 0, Quorvane::Role::participant, 55},
        {"room names no role", Quorvane::Role::host, room(""), 4294967295u, Quorvane::Role::host, 4294967295u},
    };
    for (const auto &c : cases) {
        HomeJoinSeat asked = seat;
        asked.role = c.requested;
        HomeJoinOutcome ok;
        ok.roomToken = QStringLiteral("rt");
        ok.sessionId = QStringLiteral("s");
        ok.uid = c.replyUid;
        ok.room = c.room;
        ok.livekit = {QStringLiteral("ws://lk"), QStringLiteral("class-1"), QStringLiteral("t")};
        const ClassroomLaunch launch = HomeClassJoin::launch(asked, ok, record, interactive);
        EXPECT_EQ(launch.role, c.role) << c.label;
        EXPECT_EQ(launch.uid, c.uid) << c.label;
        EXPECT_EQ(launch.room, c.room) << c.label;
        EXPECT_EQ(launch.roomToken, QStringLiteral("rt")) << c.label;
        EXPECT_EQ(launch.livekit, ok.livekit) << c.label;
        EXPECT_EQ(launch.videoProfile, record) << c.label;
        EXPECT_EQ(launch.interactiveStreamProfile, interactive) << c.label;
        EXPECT_EQ(launch.classEndAt, 30) << c.label;
        EXPECT_EQ(launch.joinDeadline, 40) << c.label;
        EXPECT_EQ(launch.conferenceNo, QString()) << c.label;
        EXPECT_FALSE(launch.resumeShareSelection) << c.label;
        EXPECT_FALSE(launch.participantCanRate) << c.label;
    }
    // An outcome without room or tokens is enough here, which shows that the capability set is
    // fixed by launch and does not depend on the reply.
    HomeJoinOutcome ok;
    const MeetingNative::RoomCapabilities caps = HomeClassJoin::launch(seat, ok, record, interactive).capabilities;
    EXPECT_TRUE(caps.memberWall && caps.shareZoom && caps.classEndReminder && caps.annotation && caps.autoMicOn &&
                caps.classSession && caps.shortLinkInvite && caps.hud && caps.away && caps.claimHost &&
                caps.offlineDialog);
    // The flags are joined with "or", so a single one switched on fails the check.
    EXPECT_FALSE(caps.memberManagement || caps.mediaPolicy || caps.transcript || caps.danmaku || caps.subtitles ||
                 caps.videoDemand || caps.rating);
    EXPECT_EQ(caps.videoAspect, QStringLiteral("4:3"));
    EXPECT_EQ(caps.maxVideoTiles, 0);
    EXPECT_EQ(caps.roles, (QStringList {QStringLiteral("HOST"), QStringLiteral("PARTICIPANT")}));
}

TEST(HomeJoinTables, TheClassroomWindowFitsTheVisibleFrame)
{
    // Each side is the visible area less 80, capped at 1180 by 780: 1280 by 800 gives 1200 by 720,
    // then 1180 by 720. A lower bound applies as well: 640 by 400 would give 560 by 320 but yields
    // 800 by 400, so the window can be wider than the area. With no area the caps are used.
    const struct {
        std::optional<QRect> area;
        QSize size;
    } cases[] = {
        {QRect(0, 0, 1280, 800), {1180, 720}},
        {QRect(0, 0, 1024, 600), {944, 520}},
        {QRect(0, 0, 2560, 1440), {1180, 780}},
        {QRect(0, 0, 640, 400), {800, 400}},
        {std::nullopt, {1180, 780}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(HomeClassJoin::classroomWindowSize(c.area), c.size);
}

TEST(HomeJoinTables, ParticipantIdsKeepTheFiveMostRecentOnce)
{
    // Declared before the defaults so that it is destroyed after them, keeping the directory in
    // place for as long as the store exists.
    QTemporaryDir dir;
    qv::UserDefaults defaults(dir.filePath(QStringLiteral("d.json")));
    for (const char *id : {"A", "B", "C", "D", "E", "F"})
        HomeParticipantIds::store(defaults, QString::fromLatin1(id));
    EXPECT_EQ(HomeParticipantIds::stored(defaults), QStringList({"F", "E", "D", "C", "B"}));
    // The id is trimmed before it is compared, so this moves the existing C to the front instead
    // of adding a second entry. The blank id that follows is ignored and pushes nothing out.
    HomeParticipantIds::store(defaults, QStringLiteral(" C \n"));
    HomeParticipantIds::store(defaults, QStringLiteral("  "));
    EXPECT_EQ(HomeParticipantIds::stored(defaults), QStringList({"C", "F", "E", "D", "B"}));
    // Writes the array directly, bypassing store, to show that reading cleans up too: entries are
    // trimmed, and blanks and non-strings are skipped without discarding the rest.
    defaults.setArray(QString::fromLatin1(HomeParticipantIds::kKey), parsed(R"([" x ", "", 5, "y"])"));
    EXPECT_EQ(HomeParticipantIds::stored(defaults), QStringList({"x", "y"}));
}

} // namespace
