/*
 * Drives the dev server through two client APIs and checks the parsed answers as an app would
 * receive them. The fixture owns the server session, and the tests pass on what earlier answers
 * returned, such as a join token, an end time or a new meeting's number. The order of calls within
 * a test matters because they change server state: cancelling the account ends its login, hiding
 * empties a list, and ending the meeting changes what its polls return. GoogleTest builds a new
 * fixture for each test, so each one starts with a session of its own.
 */
#include "app/Meeting/MeetingApi.h"
#include "app/Meeting/MeetingNativeApi.h"
#include "platform/base/UserDefaults.h"
#include "tests/app/DevServerSession.h"
#include "tests/fixtures/Wait.h"
#include "tools/devserver/DemoData.h"

#include <QDateTime>
#include <gtest/gtest.h>

namespace {

using namespace MeetingNative;
using qv::test::awaitCompletion;
template <class T> using R = MeetingNativeApi::Result<T>;

const QString kPhone = QStringLiteral("13800138000");
const QString kMeetingNo = QStringLiteral("123456789");
const QString kClassNo = QStringLiteral("987654321");

// The dev server as a separate program, and both business clients pointed at it.
class DevServerBusinessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(session.listening()) << server.output().toStdString();
        // The older client stays empty until the server is known to listen. A failed assertion
        // above returns from SetUp, and GoogleTest then skips the test body, so no test
        // dereferences an empty client.
        older.emplace(qv::Services::live(), defaults, session.base);
    }

    QString login() { return session.login(); }

    // Has to stay declared first: the references below bind to its members, and members are
    // initialised in declaration order. Destruction runs in reverse, so the older client goes
    // before the session whose defaults it was given.
    qv::test::DevServerSession session;
    qv::test::ChildProcess &server = session.server;
    qv::UserDefaults &defaults = session.defaults;
    std::optional<MeetingNativeApi> &api = session.api;
    std::optional<MeetingApi> older;
};

// Follows one account from its first login code to its cancellation. Cancelling comes last because
// the token is unusable afterwards.
TEST_F(DevServerBusinessTest, LoginProfileAndCancellation)
{
    const auto unknown =
        awaitCompletion<R<CodeCooldown>>([&](auto d) { api->sendLoginCode(QStringLiteral("13900000000"), d); });
    ASSERT_TRUE(unknown && !unknown->ok());
    EXPECT_EQ(loginErrorText(unknown->error()), QStringLiteral("该手机号还没有注册"));

    const auto sent = awaitCompletion<R<CodeCooldown>>([&](auto d) { api->sendLoginCode(kPhone, d); });
    ASSERT_TRUE(sent && sent->ok());
    EXPECT_EQ(sent->value(), (CodeCooldown {60, 300}));
    // Sent straight after a successful request for the same number, so it is refused as too
    // frequent. Without the accepted request before it there would be nothing to collide with.
    const auto again = awaitCompletion<R<CodeCooldown>>([&](auto d) { api->sendLoginCode(kPhone, d); });
    ASSERT_TRUE(again && !again->ok());
    EXPECT_EQ(loginErrorText(again->error()), QStringLiteral("请求过于频繁,请稍后再试"));

    // Seven characters ending in a letter can't equal a code of six digits, so this fails whatever
    // code was issued. The real code is still accepted below, so one wrong attempt does not use it
    // up.
    const auto wrong =
        awaitCompletion<R<AuthResult>>([&](auto d) { api->verifyLoginCode(kPhone, QStringLiteral("000000x"), d); });
    ASSERT_TRUE(wrong && !wrong->ok());
    EXPECT_EQ(loginErrorText(wrong->error()), QStringLiteral("验证码错误或已过期"));
    // The code is taken from the line the server prints, and the capture group keeps just its six
    // digits for the login call.
    const auto code = server.waitForLine(QRegularExpression(QStringLiteral("login code for 13800138000: (\\d{6})")));
    ASSERT_TRUE(code);
    const auto auth =
        awaitCompletion<R<AuthResult>>([&](auto d) { api->verifyLoginCode(kPhone, code->captured(1), d); });
    ASSERT_TRUE(auth && auth->ok()) << auth->error().text.toStdString();
    const QString token = auth->value().token;
    EXPECT_TRUE(auth->value().registered);
    EXPECT_EQ(auth->value().user.phone, kPhone);
    EXPECT_TRUE(auth->value().user.canCreate);

    const auto me = awaitCompletion<R<User>>([&](auto d) { api->currentUser(token, d); });
    ASSERT_TRUE(me && me->ok());
    // Compares the whole user, so the profile lookup has to agree with the login answer in every
    // field the comparison covers. It must run before the rename, which changes the display name.
    EXPECT_EQ(me->value(), auth->value().user);
    const auto renamed =
        awaitCompletion<R<User>>([&](auto d) { api->updateProfile(token, QStringLiteral("林老师"), d); });
    ASSERT_TRUE(renamed && renamed->ok());
    EXPECT_EQ(renamed->value().displayName, QStringLiteral("林老师"));

    const auto cancelCode = awaitCompletion<R<CodeCooldown>>([&](auto d) { api->sendCancelCode(token, d); });
    ASSERT_TRUE(cancelCode && cancelCode->ok());
    // The cancel code is printed with wording of its own, so this pattern can't pick up the login
    // code that is already in the output.
    const auto confirm =
        server.waitForLine(QRegularExpression(QStringLiteral("cancel code for 13800138000: (\\d{6})")));
    ASSERT_TRUE(confirm);
    const auto cancelled =
        awaitCompletion<R<std::int64_t>>([&](auto d) { api->cancelAccount(token, confirm->captured(1), d); });
    ASSERT_TRUE(cancelled && cancelled->ok());
    EXPECT_EQ(cancelled->value(), 0);
    // The same token that worked before the cancellation must now fail, and with an error that
    // sends the user back to login rather than a general failure.
    const auto gone = awaitCompletion<R<User>>([&](auto d) { api->currentUser(token, d); });
    ASSERT_TRUE(gone && !gone->ok());
    EXPECT_TRUE(gone->error().requiresLogin());
    // The token never shows in the server's log.
    EXPECT_FALSE(server.output().contains(token));
}

// Reads the home lists first, then joins, and hides the meeting last, because hiding removes the
// entry that the first portal check counts on.
TEST_F(DevServerBusinessTest, HomeListsInfoAndJoins)
{
    const QString token = login();
    ASSERT_FALSE(token.isEmpty());

    const auto portal = awaitCompletion<R<Portal>>([&](auto d) { api->portal(token, d); });
    ASSERT_TRUE(portal && portal->ok());
    ASSERT_EQ(portal->value().hosted.size(), 1u);
    EXPECT_EQ(portal->value().hosted[0].meetingNo, kMeetingNo);
    EXPECT_EQ(portal->value().hosted[0].status, QStringLiteral("active"));
    ASSERT_EQ(portal->value().replays.size(), 1u);
    EXPECT_EQ(portal->value().replays[0].recordingCount, 1);
    EXPECT_GT(portal->value().replays[0].endedAt, portal->value().replays[0].startedAt);

    const std::int64_t now = QDateTime::currentSecsSinceEpoch();
    // Asks for a day either side of now, in seconds: with now at 1700000000 the window runs from
    // 1699913600 to 1700086400. The answer's start must echo the lower bound.
    const auto schedule =
        awaitCompletion<R<Schedule>>([&](auto d) { api->schedule(now - 86400, now + 86400, token, d); });
    ASSERT_TRUE(schedule && schedule->ok());
    EXPECT_EQ(schedule->value().start, now - 86400);
    ASSERT_EQ(schedule->value().items.size(), 2u);
    // The class is looked up by its kind, so the test does not depend on the order of the two
    // items. The check against end() has to come before the iterator is used.
    const auto lesson = std::find_if(schedule->value().items.begin(), schedule->value().items.end(),
                                     [](const ScheduleItem &i) { return i.kind == QLatin1String("class"); });
    ASSERT_NE(lesson, schedule->value().items.end());
    EXPECT_TRUE(lesson->live);
    EXPECT_EQ(lesson->role, QStringLiteral("HOST"));
    EXPECT_GT(lesson->endTs, lesson->startTs);

    // The lookup takes no token and accepts a class number too. A caller has to read kind to learn
    // which of the two joins applies.
    const auto info = awaitCompletion<R<Info>>([&](auto d) { api->roomInfo(kClassNo, d); });
    ASSERT_TRUE(info && info->ok());
    EXPECT_EQ(info->value().kind, QStringLiteral("class"));
    const auto missing = awaitCompletion<R<Info>>([&](auto d) { api->roomInfo(QStringLiteral("555555555"), d); });
    ASSERT_TRUE(missing && !missing->ok());
    EXPECT_EQ(missing->error().messageText(), QStringLiteral("会议不存在"));
    // The older client looks up the same meeting number, so both clients are shown to understand
    // this server's answers.
    const auto lookup =
        awaitCompletion<MeetingApi::Result<MeetingApi::Info>>([&](auto d) { older->info(kMeetingNo, d); });
    ASSERT_TRUE(lookup && lookup->ok());
    EXPECT_TRUE(lookup->value().canJoin);
    EXPECT_EQ(lookup->value().statusText(), QStringLiteral("进行中"));

    const auto meeting =
        awaitCompletion<R<JoinData>>([&](auto d) { api->join(kMeetingNo, QStringLiteral("林老师"), token, d); });
    ASSERT_TRUE(meeting && meeting->ok()) << meeting->error().text.toStdString();
    const JoinData &join = meeting->value();
    EXPECT_FALSE(join.token.isEmpty());
    EXPECT_GT(join.uid, 0);
    EXPECT_EQ(join.name, QStringLiteral("林老师"));
    EXPECT_EQ(join.role, QStringLiteral("host"));
    // Both optionals are dereferenced below, so a missing one must stop the test here.
    ASSERT_TRUE(join.rolePolicy && join.room);
    // The role is given twice in the join answer, as a plain field and through the policy keyed by
    // user id. The two have to agree.
    EXPECT_EQ(join.rolePolicy->roleOf(join.userId), QStringLiteral("host"));
    EXPECT_EQ(join.room->protocolVersion, 2);
    EXPECT_EQ(join.info.title, QStringLiteral("青岚书苑演示会议"));
    EXPECT_GT(join.info.endAt, join.info.startedAt);

    // A class number is refused by the meeting join with one particular error, which tells a class
    // apart from a number that does not exist. The same number and token then succeed through
    // joinClass.
    const auto onClass = awaitCompletion<R<JoinData>>([&](auto d) { api->join(kClassNo, QString(), token, d); });
    ASSERT_TRUE(onClass && !onClass->ok());
    EXPECT_EQ(onClass->error(), ApiError::classConference());
    const auto lessonJoin =
        awaitCompletion<R<ClassJoinData>>([&](auto d) { api->joinClass(kClassNo, QString(), token, d); });
    ASSERT_TRUE(lessonJoin && lessonJoin->ok()) << lessonJoin->error().text.toStdString();
    EXPECT_FALSE(lessonJoin->value().roomId.isEmpty());
    EXPECT_FALSE(lessonJoin->value().roomToken.isEmpty());
    EXPECT_TRUE(lessonJoin->value().isHost);
    EXPECT_EQ(lessonJoin->value().role, QStringLiteral("host"));
    EXPECT_EQ(lessonJoin->value().rating.lessonId, QString::fromLatin1(qv::devserver::demo::kClassLessonId));
    ASSERT_TRUE(lessonJoin->value().room);
    EXPECT_TRUE(lessonJoin->value().room->features.annotationRelay);
    const auto host =
        awaitCompletion<R<bool>>([&](auto d) { api->claimHost(kClassNo, QStringLiteral("s"), token, d); });
    ASSERT_TRUE(host && host->ok());
    EXPECT_TRUE(host->value());

    const auto hidden = awaitCompletion<R<void>>([&](auto d) { api->hideMeeting(kMeetingNo, token, d); });
    ASSERT_TRUE(hidden && hidden->ok());
    // The portal is read again with the same token. Its hosted list held one meeting at the start,
    // so an empty list shows that the hide took effect on the server.
    const auto after = awaitCompletion<R<Portal>>([&](auto d) { api->portal(token, d); });
    ASSERT_TRUE(after && after->ok());
    EXPECT_TRUE(after->value().hosted.empty());
}

// Walks through the calls made while a meeting runs. Most use the token from the join answer,
// while ending the meeting takes the login token. The end must stay last, since the final poll
// expects a meeting that is over.
TEST_F(DevServerBusinessTest, RunningMeeting)
{
    const QString token = login();
    const auto joined = awaitCompletion<R<JoinData>>([&](auto d) { api->join(kMeetingNo, QString(), token, d); });
    ASSERT_TRUE(joined && joined->ok());
    const QString joinToken = joined->value().token;

    const auto policy = awaitCompletion<VideoDemandReply>([&](auto d) { api->videoPolicy(kMeetingNo, joinToken, d); });
    ASSERT_TRUE(policy && policy->policy);
    EXPECT_EQ(policy->policy->pollMs, 3000);
    const auto visible = awaitCompletion<VideoDemandReply>(
        [&](auto d) { api->sendVisibility(kMeetingNo, joinToken, {QStringLiteral("u-1")}, true, true, false, d); });
    ASSERT_TRUE(visible && visible->policy);
    // Passes the login token where the join token belongs. The call still completes, but with a
    // default reply that carries no policy. Comparing with a filled optional also fails the test
    // if no completion arrives.
    const auto foreign = awaitCompletion<VideoDemandReply>([&](auto d) { api->videoPolicy(kMeetingNo, token, d); });
    EXPECT_EQ(foreign, std::make_optional(VideoDemandReply {}));

    const auto lines =
        awaitCompletion<R<std::vector<TranscriptLine>>>([&](auto d) { api->transcript(kMeetingNo, joinToken, d); });
    ASSERT_TRUE(lines && lines->ok());
    ASSERT_EQ(lines->value().size(), 2u);
    EXPECT_EQ(lines->value()[0].id(), QStringLiteral("demo-1"));
    EXPECT_TRUE(lines->value()[0].final);

    // The current end is sent along with the minutes to add, and the answer is the new end in
    // seconds. For 15 minutes that is 900 more, so 1700000000 would become 1700000900.
    const std::int64_t endAt = joined->value().info.endAt;
    const auto extended =
        awaitCompletion<R<std::int64_t>>([&](auto d) { api->extend(kMeetingNo, joinToken, endAt, 15, d); });
    ASSERT_TRUE(extended && extended->ok());
    EXPECT_EQ(extended->value(), endAt + 15 * 60);
    const auto tooLong =
        awaitCompletion<R<std::int64_t>>([&](auto d) { api->extend(kMeetingNo, joinToken, endAt, 500, d); });
    ASSERT_TRUE(tooLong && !tooLong->ok());
    EXPECT_EQ(errorText(tooLong->error()), QStringLiteral("会议时间或时长不合法,请调整后重试"));

    // Read before the two policy changes below, so that its version can serve as the baseline for
    // the later comparison.
    const auto rolePolicy =
        awaitCompletion<R<std::optional<RolePolicy>>>([&](auto d) { api->rolePolicy(kMeetingNo, joinToken, d); });
    ASSERT_TRUE(rolePolicy && rolePolicy->ok() && rolePolicy->value());
    EXPECT_EQ(rolePolicy->value()->hostUserId, joined->value().userId);
    const auto mic = awaitCompletion<R<Json>>(
        [&](auto d) { api->sendMicPolicy(kMeetingNo, joinToken, QStringLiteral("mute_all"), d); });
    ASSERT_TRUE(mic && mic->ok());
    EXPECT_TRUE(MicPolicy::parse(mic->value()).locked);
    // Only the middle of the three switches gets a value. The policy read back afterwards shows
    // that it is the one for captions.
    const auto media = awaitCompletion<R<Json>>(
        [&](auto d) { api->sendMediaPolicy(kMeetingNo, joinToken, std::nullopt, false, std::nullopt, d); });
    ASSERT_TRUE(media && media->ok());
    const auto after =
        awaitCompletion<R<std::optional<RolePolicy>>>([&](auto d) { api->rolePolicy(kMeetingNo, joinToken, d); });
    ASSERT_TRUE(after && after->ok() && after->value());
    EXPECT_FALSE(after->value()->captions);
    // The version has to grow when the policy changes, which lets a reader tell a newer policy
    // from an older one.
    EXPECT_GT(after->value()->version, rolePolicy->value()->version);

    // There are two layers here: the outer optional says that the call completed, the inner one
    // holds its answer. The comparison passes only for a completed call that answered true, not
    // for a missing answer or for false.
    EXPECT_EQ(awaitCompletion<std::optional<bool>>([&](auto d) { api->recordingEnsure(kMeetingNo, joinToken, d); }),
              std::make_optional(std::optional<bool>(true)));
    EXPECT_EQ(awaitCompletion<std::optional<bool>>([&](auto d) { api->asrEnsure(kMeetingNo, joinToken, d); }),
              std::make_optional(std::optional<bool>(true)));
    const auto interrupted =
        awaitCompletion<R<void>>([&](auto d) { api->interruptScreenShare(kMeetingNo, joinToken, d); });
    EXPECT_TRUE(interrupted && interrupted->ok());
    const auto action = awaitCompletion<R<Json>>(
        [&](auto d) { api->sendMemberAction(kMeetingNo, joinToken, QStringLiteral("leave_keep"), {}, {}, {}, d); });
    EXPECT_TRUE(action && action->ok());
    // The completion hands over a plain Share with no error branch, so the optional alone is
    // checked. The text groups the number in threes for reading, 123 456 789, while the link keeps
    // it unbroken.
    const auto share = awaitCompletion<Share>([&](auto d) { api->share(kMeetingNo, d); });
    ASSERT_TRUE(share);
    EXPECT_TRUE(share->text.contains(QStringLiteral("123 456 789")));
    EXPECT_TRUE(share->url.endsWith(QStringLiteral("/m/123456789")));

    const auto ended = awaitCompletion<R<void>>([&](auto d) { api->endMeeting(kMeetingNo, token, d); });
    ASSERT_TRUE(ended && ended->ok());
    const auto over = awaitCompletion<VideoDemandReply>([&](auto d) { api->videoPolicy(kMeetingNo, joinToken, d); });
    // An ended meeting also yields no policy, but its last flag is set. That flag is the
    // difference from the default reply a wrong token gets, so a poller can tell the two cases
    // apart.
    EXPECT_EQ(over, std::make_optional(VideoDemandReply {std::nullopt, false, true}));
}

// Creates meetings through the older client and reads the result back through both clients, which
// shows that they work on the same server state.
TEST_F(DevServerBusinessTest, OlderClientContactAndCreation)
{
    const auto contact =
        awaitCompletion<MeetingApi::Result<MeetingApi::MeetingContact>>([&](auto d) { older->contact(d); });
    ASSERT_TRUE(contact && contact->ok());
    EXPECT_TRUE(contact->value().isDefault);
    const auto image =
        awaitCompletion<std::optional<QImage>>([&](auto d) { older->loadContactImage(contact->value(), d); });
    // The first test is for a completion, the second for an image inside it. Both must hold before
    // the size is read through the two layers.
    ASSERT_TRUE(image && *image);
    EXPECT_EQ((*image)->size(), QSize(168, 168));

    const QString token = login();
    using Created = MeetingApi::Result<MeetingApi::CreatedMeeting>;
    // The first argument chooses between an instant meeting and a booking. An instant one needs
    // neither a start nor a length and is active at once.
    const auto instant = awaitCompletion<Created>(
        [&](auto d) { older->createMeeting(true, QStringLiteral("即时会议"), std::nullopt, 0, token, d); });
    ASSERT_TRUE(instant && instant->ok()) << instant->error().description().toStdString();
    EXPECT_EQ(instant->value().title, QStringLiteral("即时会议"));
    EXPECT_EQ(instant->value().status, QStringLiteral("active"));
    const auto booked = awaitCompletion<Created>(
        [&](auto d) { older->createMeeting(false, QStringLiteral("周会"), std::nullopt, 45, token, d); });
    ASSERT_TRUE(booked && booked->ok());
    EXPECT_EQ(booked->value().status, QStringLiteral("scheduled"));
    // The length goes in as minutes and the times come back in seconds, so 45 minutes must leave
    // 2700 between start and end.
    EXPECT_EQ(booked->value().scheduledEnd - booked->value().scheduledStart, 45 * 60);
    // A booking of 300 minutes exceeds the server's limit. The whole error is compared, code and
    // text, and the refused booking must not appear in the counts at the end.
    const auto tooLong = awaitCompletion<Created>(
        [&](auto d) { older->createMeeting(false, QStringLiteral("x"), std::nullopt, 300, token, d); });
    ASSERT_TRUE(tooLong && !tooLong->ok());
    EXPECT_EQ(tooLong->error(), MeetingApi::ApiError::api(50025, QStringLiteral("预约时长超出上限,请缩短后重试")));

    // Looks the booking up by the number its creation returned, so this also shows that the new
    // number can be found.
    const auto created = awaitCompletion<MeetingApi::Result<MeetingApi::Info>>(
        [&](auto d) { older->info(booked->value().meetingNo, d); });
    ASSERT_TRUE(created && created->ok());
    EXPECT_EQ(created->value().statusText(), QStringLiteral("未开始"));
    const auto portal = awaitCompletion<R<Portal>>([&](auto d) { api->portal(token, d); });
    ASSERT_TRUE(portal && portal->ok());
    EXPECT_EQ(portal->value().upcoming.size(), 1u);
    // The hosted list counts the demo meeting, the instant one and the booking, which makes three.
    // The booking is in the upcoming list as well.
    EXPECT_EQ(portal->value().hosted.size(), 3u);
}

} // namespace
