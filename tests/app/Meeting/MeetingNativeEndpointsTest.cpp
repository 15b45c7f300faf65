/*
 * Runs the meeting API client against a scripted HTTP server and a virtual clock, and compares the
 * requests sent and the values handed to the callbacks. One table covers method, target, headers,
 * body and timeout; a second test covers calls that stop for want of a token or number; the others
 * script replies and check how they are read, and a last one checks static text builders. Replies
 * registered for the same method and path are used in the order of registration, so calls must run
 * in the order their replies were scripted. Each test that talks to the server builds its own
 * harness, so nothing carries over between tests.
 */
#include "app/Meeting/MeetingNativeApi.h"
#include "platform/base/DebugLog.h"
#include "sdk/DeviceMeta.h"
#include "tests/app/Meeting/BusinessTestSupport.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using namespace MeetingNative;
using qv::test::awaitCompletion;
using qv::test::BusinessHarness;
using qv::test::envelope;
using Reply = qv::test::HttpFixture::Reply;
// Keeps the explicit result type that awaitCompletion needs short; the callback's type cannot be
// deduced from the generic lambdas passed to it.
template <class T> using R = MeetingNativeApi::Result<T>;

const QString kNo = QStringLiteral(" 123456789\n"); // callers' numbers are trimmed
// Must stay a distinctive text: AccountAnswers searches the debug log for it, and a common word
// could turn up there by chance.
const QString kAccount = QStringLiteral("acct-token");
const QString kJoin = QStringLiteral("join-token");

// One row of the request table: the call to make and what the server must receive from it.
struct Endpoint {
    const char *name;
    QByteArray method;
    QByteArray target; // path and query
    QString bearer;    // empty: no Authorization header
    // Unset means no body and no Content-Type header. This differs from an empty JSON object,
    // which is sent as a body and does carry the header.
    std::optional<Json> body;
    std::chrono::seconds timeout;
    // Starts the call on the given client and runs the second argument when it completes. The
    // answer itself is dropped, which lets endpoints with different result types share one
    // signature.
    std::function<void(const MeetingNativeApi &, std::function<void()>)> call;
};

// Every endpoint: what the server receives, and that the call gives up exactly at its timeout.
TEST(MeetingNativeEndpointsTest, RequestsAndTimeouts)
{
    // Turns a callback without arguments into one that accepts whatever answer type an endpoint
    // delivers. It copies done, so the callback stays valid after the row's lambda has returned.
    const auto any = [](std::function<void()> done) { return [done](auto &&) { done(); }; };
    const QString schedulePath = QStringLiteral("/api/v1/schedule?from=1700000000&to=1700172800");
    // The rows also pin down how arguments become JSON. join trims the name and adds the device
    // id, while joinClass sends the name without a device id. updateProfile passes its name on
    // with the blanks intact. sendMediaPolicy leaves out unset options but keeps an explicit
    // false, so only captions appears in its body. sendMicPolicy adds an empty identity. A POST
    // that has no fields still sends an empty object. The lambdas capture by reference, so they
    // must not outlive this test body.
    const std::vector<Endpoint> endpoints = {
        {"sendLoginCode",
         "POST",
         "/api/v1/meeting/auth/login/code",
         {},
         Json {{"phone", "13800138000"}},
         20s,
         [&](auto &api, auto done) { api.sendLoginCode(QStringLiteral("13800138000"), any(done)); }},
        {"verifyLoginCode",
         "POST",
         "/api/v1/meeting/auth/login/code/verify",
         {},
         Json {{"phone", " 138 "}, {"code", "123456"}},
         20s,
         [&](auto &api, auto done) {
             // The phone number goes out with its blanks, unlike a meeting number, which the
             // client trims.
             api.verifyLoginCode(QStringLiteral(" 138 "), QStringLiteral("123456"), any(done));
         }},
        {"currentUser", "GET", "/api/v1/meeting/auth/me", kAccount, std::nullopt, 20s,
         [&](auto &api, auto done) { api.currentUser(kAccount, any(done)); }},
        {"updateProfile", "PUT", "/api/v1/meeting/auth/profile", kAccount, Json {{"displayName", "  Ann  "}}, 20s,
         [&](auto &api, auto done) { api.updateProfile(kAccount, QStringLiteral("  Ann  "), any(done)); }},
        {"sendCancelCode", "POST", "/api/v1/meeting/auth/cancel/code", kAccount, Json::object(), 20s,
         [&](auto &api, auto done) { api.sendCancelCode(kAccount, any(done)); }},
        {"cancelAccount", "POST", "/api/v1/meeting/auth/cancel", kAccount, Json {{"code", "4321"}, {"confirm", true}},
         20s, [&](auto &api, auto done) { api.cancelAccount(kAccount, QStringLiteral("4321"), any(done)); }},
        {"portal", "GET", "/api/v1/meeting/portal", kAccount, std::nullopt, 20s,
         [&](auto &api, auto done) { api.portal(kAccount, any(done)); }},
        {"schedule", "GET", schedulePath.toUtf8(), kAccount, std::nullopt, 20s,
         [&](auto &api, auto done) { api.schedule(1700000000, 1700172800, kAccount, any(done)); }},
        {"hideMeeting", "POST", "/api/v1/meeting/123456789/hide", kAccount, Json::object(), 20s,
         [&](auto &api, auto done) { api.hideMeeting(kNo, kAccount, any(done)); }},
        {"roomInfo",
         "GET",
         "/api/v1/meeting/123456789",
         {},
         std::nullopt,
         20s,
         [&](auto &api, auto done) { api.roomInfo(kNo, any(done)); }},
        {"join", "POST", "/api/v1/meeting/123456789/join", kAccount,
         Json {{"displayName", "Ann"}, {"deviceId", DeviceMeta::deviceId().toStdString()}}, 20s,
         [&](auto &api, auto done) { api.join(kNo, QStringLiteral(" Ann\n"), kAccount, any(done)); }},
        {"joinClass", "POST", "/api/v1/meeting/123456789/join", kAccount, Json {{"displayName", "Ann"}}, 20s,
         [&](auto &api, auto done) { api.joinClass(kNo, QStringLiteral("Ann"), kAccount, any(done)); }},
        {"claimHost", "POST", "/api/v1/conference/123456789/claim-host", kAccount, Json {{"sessionId", "s-1"}}, 20s,
         [&](auto &api, auto done) { api.claimHost(kNo, QStringLiteral("s-1"), kAccount, any(done)); }},
        {"endMeeting", "POST", "/api/v1/meeting/123456789/end", kAccount, Json::object(), 95s,
         [&](auto &api, auto done) { api.endMeeting(kNo, kAccount, any(done)); }},
        {"extend", "POST", "/api/v1/meeting/123456789/extend", kJoin, Json {{"minutes", 15}, {"baseEndAt", 1700003600}},
         20s, [&](auto &api, auto done) { api.extend(kNo, kJoin, 1700003600, 15, any(done)); }},
        {"interruptScreenShare", "POST", "/api/v1/meeting/123456789/screen/interrupt", kJoin, Json::object(), 20s,
         [&](auto &api, auto done) { api.interruptScreenShare(kNo, kJoin, any(done)); }},
        {"transcript", "GET", "/api/v1/meeting/123456789/transcript", kJoin, std::nullopt, 20s,
         [&](auto &api, auto done) { api.transcript(kNo, kJoin, any(done)); }},
        {"rolePolicy", "GET", "/api/v1/meeting/123456789/role-policy", kJoin, std::nullopt, 20s,
         [&](auto &api, auto done) { api.rolePolicy(kNo, kJoin, any(done)); }},
        {"sendMemberAction leave_keep", "POST", "/api/v1/meeting/123456789/members/action", kJoin,
         Json {{"action", "leave_keep"}}, 20s,
         [&](auto &api, auto done) {
             // An empty target, name and request id are left out of the body altogether rather
             // than sent as empty strings, so action is its only key.
             api.sendMemberAction(kNo, kJoin, QStringLiteral("leave_keep"), {}, {}, {}, any(done));
         }},
        {"sendMemberAction all", "POST", "/api/v1/meeting/123456789/members/action", kJoin,
         Json {{"action", "request_unmute"}, {"target", "u-9"}, {"name", "Bo"}, {"requestId", "r-1"}}, 20s,
         [&](auto &api, auto done) {
             // The counterpart of the row above: with all the optional texts filled in, each one
             // gets its own key.
             api.sendMemberAction(kNo, kJoin, QStringLiteral("request_unmute"), QStringLiteral("u-9"),
                                  QStringLiteral("Bo"), QStringLiteral("r-1"), any(done));
         }},
        {"sendMicPolicy", "POST", "/api/v1/meeting/123456789/mic/policy", kJoin,
         Json {{"action", "mute_all"}, {"identity", ""}}, 20s,
         [&](auto &api, auto done) { api.sendMicPolicy(kNo, kJoin, QStringLiteral("mute_all"), any(done)); }},
        {"sendMediaPolicy", "POST", "/api/v1/meeting/123456789/media-policy", kJoin, Json {{"captions", false}}, 65s,
         [&](auto &api, auto done) { api.sendMediaPolicy(kNo, kJoin, std::nullopt, false, std::nullopt, any(done)); }},
        {"recordingEnsure", "POST", "/api/v1/meeting/123456789/recording/ensure", kJoin, Json::object(), 30s,
         [&](auto &api, auto done) { api.recordingEnsure(kNo, kJoin, any(done)); }},
        {"asrEnsure", "POST", "/api/v1/meeting/123456789/asr/ensure", kJoin, Json::object(), 30s,
         [&](auto &api, auto done) { api.asrEnsure(kNo, kJoin, any(done)); }},
        {"videoPolicy", "GET", "/api/v1/meeting/123456789/video/policy", kJoin, std::nullopt, 8s,
         [&](auto &api, auto done) { api.videoPolicy(kNo, kJoin, any(done)); }},
        {"sendVisibility", "POST", "/api/v1/meeting/123456789/video/visibility", kJoin,
         Json {{"watching", {"a", "b"}},
               {"cameraOn", true},
               {"visible", true},
               {"collapsed", false},
               {"client", "macos"}},
         8s,
         [&](auto &api, auto done) {
             // The three flags go out as cameraOn, visible and collapsed. The caller does not pass
             // the client key; the API adds it.
             api.sendVisibility(kNo, kJoin, {QStringLiteral("a"), QStringLiteral("b")}, true, true, false, any(done));
         }},
        {"share",
         "GET",
         "/api/v1/meeting/123456789/share",
         {},
         std::nullopt,
         8s,
         [&](auto &api, auto done) { api.share(kNo, any(done)); }},
    };
    for (const Endpoint &e : endpoints) {
        SCOPED_TRACE(e.name);
        // A new harness for each row keeps the request list and the clock free of the rows before
        // it, which the front() call and the count of pending tasks below rely on.
        BusinessHarness h;
        // The server takes the request and never answers, so the timeout is all that can complete
        // the call.
        h.server.setFallback([](const qv::net::HttpServerRequest &) { return Reply {.hang = true}; });
        const MeetingNativeApi api(h.services, h.server.baseUrl());
        bool done = false;
        e.call(api, [&] { done = true; });
        // Has to be an ASSERT: without a received request, front() on the next line would read
        // from an empty list.
        ASSERT_TRUE(h.requestInFlight());
        const qv::net::HttpServerRequest request = h.server.requests().front();
        EXPECT_EQ(request.method, e.method);
        EXPECT_EQ(request.target, e.target);
        // For rows without a bearer the header must come back empty, so a token sent to a public
        // endpoint fails the test as surely as a missing one does elsewhere.
        EXPECT_EQ(request.header("Authorization"), e.bearer.isEmpty() ? QByteArray() : "Bearer " + e.bearer.toUtf8());
        EXPECT_EQ(request.header("Content-Type"), e.body ? QByteArray("application/json") : QByteArray());
        // A row without a body expects a null Json, which is not equal to an empty object, so
        // sending nothing and sending an empty object cannot be confused.
        EXPECT_EQ(qv::test::bodyOf(request), e.body.value_or(Json()));

        // The request's only timer is its timeout: nothing ends a moment before it, it ends then.
        h.time.advance(e.timeout - 1ms);
        // With a 20 s timeout the clock now stands at 19 999 ms: the timer must still be waiting
        // and the callback must not have run.
        EXPECT_EQ(h.time.pendingTasks(), 1u);
        EXPECT_FALSE(done);
        h.time.advance(1ms);
        // Polls instead of reading done directly, so the callback may arrive shortly after the
        // clock moves and need not run inside advance().
        EXPECT_TRUE(qv::test::waitUntil([&] { return done; }));
    }
}

// An empty token stops a call before anything is sent.
TEST(MeetingNativeEndpointsTest, TokenGuards)
{
    // All the calls share one harness because the last check of this test looks at everything the
    // server received.
    BusinessHarness h;
    const MeetingNativeApi api(h.services, h.server.baseUrl());
    // Reduces an outcome to an error that can be compared. A call that never completed or that
    // succeeded yields the message "ok", which equals none of the expected errors, so the
    // comparison fails instead of reading an error that is not there.
    const auto error = [](auto outcome) {
        return outcome && !outcome->ok() ? outcome->error() : ApiError::message(QStringLiteral("ok"));
    };
    // Calls that need a signed-in account share code 50033, but the text names the action the user
    // tried. joinClass and claimHost use the same wording.
    EXPECT_EQ(error(awaitCompletion<R<JoinData>>([&](auto d) { api.join(kNo, QString(), QString(), d); })),
              ApiError::biz(50033, QStringLiteral("请先登录后再加入会议")));
    EXPECT_EQ(error(awaitCompletion<R<ClassJoinData>>([&](auto d) { api.joinClass(kNo, QString(), QString(), d); })),
              ApiError::biz(50033, QStringLiteral("请先登录后再进入课堂")));
    EXPECT_EQ(error(awaitCompletion<R<bool>>([&](auto d) { api.claimHost(kNo, QStringLiteral("s"), QString(), d); })),
              ApiError::biz(50033, QStringLiteral("请先登录后再进入课堂")));
    EXPECT_EQ(error(awaitCompletion<R<void>>([&](auto d) { api.hideMeeting(kNo, QString(), d); })),
              ApiError::biz(50033, QStringLiteral("请先登录后再删除会议")));
    EXPECT_EQ(error(awaitCompletion<R<void>>([&](auto d) { api.endMeeting(kNo, QString(), d); })),
              ApiError::biz(50033, QStringLiteral("请先登录后再结束会议")));
    // extend takes the join token, not the account token, so its error has another code and asks
    // the user to enter the meeting again.
    EXPECT_EQ(error(awaitCompletion<R<std::int64_t>>([&](auto d) { api.extend(kNo, QString(), 1, 5, d); })),
              ApiError::biz(50005, QStringLiteral("入会信息已失效,请重新入会")));

    // From here on a missing token is not an error. Interrupting a share counts as done, and the
    // three reads after it succeed with empty values, so their callers need no special case for a
    // user who is not signed in.
    const auto interrupted = awaitCompletion<R<void>>([&](auto d) { api.interruptScreenShare(kNo, QString(), d); });
    EXPECT_TRUE(interrupted && interrupted->ok());
    const auto lines =
        awaitCompletion<R<std::vector<TranscriptLine>>>([&](auto d) { api.transcript(kNo, QString(), d); });
    ASSERT_TRUE(lines && lines->ok());
    EXPECT_TRUE(lines->value().empty());
    const auto portal = awaitCompletion<R<Portal>>([&](auto d) { api.portal(QString(), d); });
    ASSERT_TRUE(portal && portal->ok());
    EXPECT_EQ(portal->value(), Portal {});
    const auto schedule = awaitCompletion<R<Schedule>>([&](auto d) { api.schedule(1, 2, QString(), d); });
    ASSERT_TRUE(schedule && schedule->ok());
    EXPECT_EQ(schedule->value(), Schedule {});
    // There are two optional layers: the outer one says that the call completed, the inner one is
    // its answer. The expected value is therefore a completed call with no answer, not a call that
    // never came back.
    EXPECT_EQ(awaitCompletion<std::optional<bool>>([&](auto d) { api.recordingEnsure(kNo, QString(), d); }),
              std::make_optional(std::optional<bool>()));
    EXPECT_EQ(awaitCompletion<std::optional<bool>>([&](auto d) { api.asrEnsure(kNo, QString(), d); }),
              std::make_optional(std::optional<bool>()));
    // The same reply that a 404 or 405 from the server produces in QuietAnswers: no policy, with
    // the first flag set and the second clear.
    const VideoDemandReply unsupported {std::nullopt, true, false};
    EXPECT_EQ(awaitCompletion<VideoDemandReply>([&](auto d) { api.videoPolicy(kNo, QString(), d); }), unsupported);
    EXPECT_EQ(awaitCompletion<VideoDemandReply>(
                  [&](auto d) { api.sendVisibility(kNo, QString(), {}, false, false, true, d); }),
              unsupported);
    // share takes no token, so its guard is the number: blanks alone trim to nothing, and the call
    // completes with an empty Share.
    EXPECT_EQ(awaitCompletion<Share>([&](auto d) { api.share(QStringLiteral(" \n"), d); }), Share {});
    // Proves that the guards act before the network. The results above alone could also come from
    // requests that were sent and then failed.
    EXPECT_TRUE(h.server.requests().empty());
}

TEST(MeetingNativeEndpointsTest, AccountAnswers)
{
    BusinessHarness h;
    const MeetingNativeApi api(h.services, h.server.baseUrl());
    // The cooldown comes as text and the lifetime as a number; both must be read as numbers,
    // giving 60 and 300.
    h.server.on("POST", "/api/v1/meeting/auth/login/code",
                Reply::json(200, envelope({{"cooldown", "60"}, {"ttlSeconds", 300}})));
    // Both fields are missing here, which must still count as success, with 0 for each.
    h.server.on("POST", "/api/v1/meeting/auth/cancel/code", Reply::json(200, envelope(Json::object())));
    h.server.on(
        "POST", "/api/v1/meeting/auth/login/code/verify",
        Reply::json(200,
                    envelope({{"token", "tk"}, {"registered", true}, {"user", {{"id", 5}, {"displayName", "Ann"}}}})));
    // A success code without a token. The client must reject it, since a login that yields no
    // token could not authorise later calls.
    h.server.on("POST", "/api/v1/meeting/auth/login/code/verify", Reply::json(200, envelope({{"user", {{"id", 5}}}})));
    // The third reply for this path: HTTP 200 with a business code other than 0, so the failure
    // shows only in the body.
    h.server.on("POST", "/api/v1/meeting/auth/login/code/verify",
                Reply::json(200, {{"code", 50034}, {"message", "bad code"}}));
    // Covers loose types and gaps in one reply: the id is text and becomes 12, canCreate is 1 and
    // becomes true, and the two absent texts become empty strings.
    h.server.on("GET", "/api/v1/meeting/auth/me",
                Reply::json(200, envelope({{"id", "12"}, {"phone", "138"}, {"canCreate", 1}})));
    h.server.on("PUT", "/api/v1/meeting/auth/profile", Reply::json(200, envelope({{"id", 12}, {"displayName", "Bo"}})));
    h.server.on("POST", "/api/v1/meeting/auth/cancel", Reply::json(200, envelope({{"cancelledMeetings", 3}})));

    const auto code = awaitCompletion<R<CodeCooldown>>([&](auto d) { api.sendLoginCode(QStringLiteral("138"), d); });
    ASSERT_TRUE(code && code->ok());
    EXPECT_EQ(code->value(), (CodeCooldown {60, 300}));
    const auto cancelCode = awaitCompletion<R<CodeCooldown>>([&](auto d) { api.sendCancelCode(kAccount, d); });
    ASSERT_TRUE(cancelCode && cancelCode->ok());
    EXPECT_EQ(cancelCode->value(), (CodeCooldown {0, 0}));

    // The three verifyLoginCode calls use up the three scripted replies in turn: full login,
    // missing token, wrong code. Changing their order here would pair them with the wrong
    // expectations.
    const auto login = awaitCompletion<R<AuthResult>>(
        [&](auto d) { api.verifyLoginCode(QStringLiteral("138"), QStringLiteral("1"), d); });
    ASSERT_TRUE(login && login->ok());
    EXPECT_EQ(login->value().token, QStringLiteral("tk"));
    EXPECT_TRUE(login->value().registered);
    EXPECT_EQ(login->value().user.displayName, QStringLiteral("Ann"));
    const auto noToken = awaitCompletion<R<AuthResult>>(
        [&](auto d) { api.verifyLoginCode(QStringLiteral("138"), QStringLiteral("1"), d); });
    ASSERT_TRUE(noToken && !noToken->ok());
    EXPECT_EQ(noToken->error(), ApiError::message(QStringLiteral("会议服务响应异常(缺少登录凭证)")));
    const auto badCode = awaitCompletion<R<AuthResult>>(
        [&](auto d) { api.verifyLoginCode(QStringLiteral("138"), QStringLiteral("1"), d); });
    ASSERT_TRUE(badCode && !badCode->ok());
    // The text shown to the user is chosen from the error, not copied from the server, whose
    // message was "bad code".
    EXPECT_EQ(loginErrorText(badCode->error()), QStringLiteral("验证码错误或已过期"));

    const auto me = awaitCompletion<R<User>>([&](auto d) { api.currentUser(kAccount, d); });
    ASSERT_TRUE(me && me->ok());
    EXPECT_EQ(me->value(), (User {12, QStringLiteral("138"), QString(), QString(), true}));
    const auto renamed =
        awaitCompletion<R<User>>([&](auto d) { api.updateProfile(kAccount, QStringLiteral("Bo"), d); });
    ASSERT_TRUE(renamed && renamed->ok());
    EXPECT_EQ(renamed->value().displayName, QStringLiteral("Bo"));
    const auto cancelled =
        awaitCompletion<R<std::int64_t>>([&](auto d) { api.cancelAccount(kAccount, QStringLiteral("1"), d); });
    ASSERT_TRUE(cancelled && cancelled->ok());
    // The number of meetings cancelled along with the account, taken from cancelledMeetings in the
    // reply.
    EXPECT_EQ(cancelled->value(), 3);

    // The account token appears in no log line.
    if (const auto log = qv::debugLogPath(); log && QFile::exists(*log)) {
        // Reached only when a log path is set and the file exists; without one there is nothing to
        // search and the test passes without this check.
        QFile file(*log);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // Four calls above carried this token in their Authorization header, so logging the
        // headers of any of them would be caught here.
        EXPECT_FALSE(file.readAll().contains(kAccount.toUtf8()));
    }
}

TEST(MeetingNativeEndpointsTest, EntryAnswers)
{
    BusinessHarness h;
    const MeetingNativeApi api(h.services, h.server.baseUrl());
    // join and joinClass post to the same path, so the three replies scripted for it below are
    // shared between them in call order.
    const QByteArray join = "/api/v1/meeting/123456789/join";
    h.server.on("GET", "/api/v1/meeting/portal",
                Reply::json(200, envelope({{"hosted", {{{"meetingNo", "123456789"}}}}})));
    // Registered without a query although the call adds from and to: replies are matched on the
    // path alone.
    h.server.on("GET", "/api/v1/schedule", Reply::json(200, envelope({{"items", {{{"id", "x"}, {"startTs", 5}}}}})));
    h.server.on("POST", "/api/v1/meeting/123456789/hide", Reply::json(200, envelope(Json::object())));
    // The reply leaves out the meeting number, so the one checked below can only come from the
    // caller's argument, after trimming.
    h.server.on("GET", "/api/v1/meeting/123456789", Reply::json(200, envelope({{"kind", "class"}, {"title", "数学"}})));
    // A class reply to a plain join. It has a participant, yet the call must fail with
    // classConference, which tells the caller that this number belongs to a class.
    h.server.on("POST", join,
                Reply::json(200, envelope({{"kind", "class"}, {"roomId", "r"}, {"participant", {{"uid", 3}}}})));
    h.server.on("POST", join, Reply::json(200, envelope({{"token", "jt"}, {"participant", {{"uid", 3}}}})));
    // The blanks around the room id are deliberate: the client must trim them off.
    h.server.on("POST", join,
                Reply::json(200, envelope({{"roomId", " r-9 "}, {"roomToken", "rt"}, {"participant", {{"uid", 3}}}})));
    // Two replies that differ only in letter case: HOST means the claim succeeded, while host does
    // not.
    h.server.on("POST", "/api/v1/conference/123456789/claim-host", Reply::json(200, envelope({{"role", "HOST"}})));
    h.server.on("POST", "/api/v1/conference/123456789/claim-host", Reply::json(200, envelope({{"role", "host"}})));

    const auto portal = awaitCompletion<R<Portal>>([&](auto d) { api.portal(kAccount, d); });
    ASSERT_TRUE(portal && portal->ok());
    ASSERT_EQ(portal->value().hosted.size(), 1u);
    const auto schedule = awaitCompletion<R<Schedule>>([&](auto d) { api.schedule(0, 10, kAccount, d); });
    ASSERT_TRUE(schedule && schedule->ok());
    ASSERT_EQ(schedule->value().items.size(), 1u);
    EXPECT_EQ(schedule->value().items[0].startTs, 5);
    const auto hidden = awaitCompletion<R<void>>([&](auto d) { api.hideMeeting(kNo, kAccount, d); });
    EXPECT_TRUE(hidden && hidden->ok());

    const auto info = awaitCompletion<R<Info>>([&](auto d) { api.roomInfo(kNo, d); });
    ASSERT_TRUE(info && info->ok());
    EXPECT_EQ(info->value().kind, QStringLiteral("class"));
    EXPECT_EQ(info->value().meetingNo, QStringLiteral("123456789"));
    EXPECT_EQ(info->value().title, QStringLiteral("数学"));

    // Uses up the first join reply, the one of kind class. It must come before the other two
    // joins.
    const auto onClass = awaitCompletion<R<JoinData>>([&](auto d) { api.join(kNo, QString(), kAccount, d); });
    ASSERT_TRUE(onClass && !onClass->ok());
    EXPECT_EQ(onClass->error(), ApiError::classConference());
    // 25 characters, blanks around them: the first 20 are sent and are the fallback name.
    const QString longName = QStringLiteral("  一二三四五六七八九十一二三四五六七八九十一二三四五  ");
    const auto meeting = awaitCompletion<R<JoinData>>([&](auto d) { api.join(kNo, longName, kAccount, d); });
    ASSERT_TRUE(meeting && meeting->ok());
    EXPECT_EQ(meeting->value().token, QStringLiteral("jt"));
    // The reply carries no display name, so the name that was sent takes its place: blanks off
    // first, then the cut to 20. Cutting first would let the two leading blanks use up part of the
    // limit.
    EXPECT_EQ(meeting->value().name, QStringLiteral("一二三四五六七八九十一二三四五六七八九十"));
    // A name made only of blanks trims to nothing. The join still goes through, the result has an
    // empty name, and the request must leave the key out, as checked at the end of the test.
    const auto lesson =
        awaitCompletion<R<ClassJoinData>>([&](auto d) { api.joinClass(kNo, QStringLiteral("   "), kAccount, d); });
    ASSERT_TRUE(lesson && lesson->ok());
    EXPECT_EQ(lesson->value().roomId, QStringLiteral("r-9"));
    EXPECT_EQ(lesson->value().roomToken, QStringLiteral("rt"));
    EXPECT_EQ(lesson->value().name, QString());

    // Both claims run before either is checked, and their order decides which scripted role each
    // one gets.
    const auto upper = awaitCompletion<R<bool>>([&](auto d) { api.claimHost(kNo, QStringLiteral("s"), kAccount, d); });
    const auto lower = awaitCompletion<R<bool>>([&](auto d) { api.claimHost(kNo, QStringLiteral("s"), kAccount, d); });
    ASSERT_TRUE(upper && upper->ok() && lower && lower->ok());
    EXPECT_TRUE(upper->value());
    EXPECT_FALSE(lower->value());

    const auto received = h.server.requests();
    const auto joins = std::count_if(received.begin(), received.end(), [&](const auto &r) { return r.path == join; });
    // An ASSERT because the indexes below rely on it: a missing or repeated join would shift the
    // list.
    ASSERT_EQ(joins, 3);
    // Requests are listed in call order. Portal, schedule, hide, room info and the refused class
    // join hold places 0 to 4, so the long name is at 5 and the blank one at 6. A call added
    // earlier in this test moves both indexes.
    EXPECT_EQ(qv::test::bodyOf(received[5])["displayName"], "一二三四五六七八九十一二三四五六七八九十");
    EXPECT_FALSE(qv::test::bodyOf(received[6]).contains("displayName"));
}

TEST(MeetingNativeEndpointsTest, RunningMeetingAnswers)
{
    BusinessHarness h;
    const MeetingNativeApi api(h.services, h.server.baseUrl());
    const QByteArray base = "/api/v1/meeting/123456789";
    // A success code without endAt. The first extend call must report this as an error, since it
    // has no new end time to return.
    h.server.on("POST", base + "/extend", Reply::json(200, envelope({{"other", 1}})));
    // The end time comes as text and must be read as the number 1700007200.
    h.server.on("POST", base + "/extend", Reply::json(200, envelope({{"endAt", "1700007200"}})));
    h.server.on("POST", base + "/end", Reply::json(200, envelope(Json::object())));
    // One list with three cases: a line with its own time, a blank line that must be dropped, and
    // a line without a time. Two lines are left, and b moves up to index 1.
    h.server.on(
        "GET", base + "/transcript",
        Reply::json(200, envelope({{"lines", {{{"text", "a"}, {"at", 10}}, {{"text", "  "}}, {{"text", "b"}}}}})));
    // One element is a plain string instead of an object. The whole list is then given up, so even
    // the valid line a does not appear, but the call still succeeds.
    h.server.on("GET", base + "/transcript", Reply::json(200, envelope({{"lines", {Json {{"text", "a"}}, "b"}}})));
    h.server.on("GET", base + "/role-policy", Reply::json(200, envelope({{"hostUserId", 4}, {"admins", {5}}})));
    h.server.on("POST", base + "/mic/policy", Reply::json(200, envelope({{"locked", true}, {"affected", {"u1"}}})));

    const auto noEnd = awaitCompletion<R<std::int64_t>>([&](auto d) { api.extend(kNo, kJoin, 1, 15, d); });
    ASSERT_TRUE(noEnd && !noEnd->ok());
    EXPECT_EQ(noEnd->error(), ApiError::message(QStringLiteral("延长响应异常(缺少 endAt)")));
    const auto extended = awaitCompletion<R<std::int64_t>>([&](auto d) { api.extend(kNo, kJoin, 1, 15, d); });
    ASSERT_TRUE(extended && extended->ok());
    EXPECT_EQ(extended->value(), 1700007200);
    const auto ended = awaitCompletion<R<void>>([&](auto d) { api.endMeeting(kNo, kAccount, d); });
    EXPECT_TRUE(ended && ended->ok());

    // Fixes the wall clock before the transcript is read, because a line without a time of its own
    // is stamped with the current wall time in milliseconds. Without this the value expected for b
    // would not be known.
    h.time.setWallMs(1'700'000'000'000);
    const auto lines = awaitCompletion<R<std::vector<TranscriptLine>>>([&](auto d) { api.transcript(kNo, kJoin, d); });
    ASSERT_TRUE(lines && lines->ok());
    ASSERT_EQ(lines->value().size(), 2u);
    EXPECT_EQ(lines->value()[0].text, QStringLiteral("a"));
    EXPECT_EQ(lines->value()[0].at, 10);
    EXPECT_EQ(lines->value()[1].text, QStringLiteral("b"));
    EXPECT_EQ(lines->value()[1].at, 1'700'000'000'000);
    const auto mixed = awaitCompletion<R<std::vector<TranscriptLine>>>([&](auto d) { api.transcript(kNo, kJoin, d); });
    ASSERT_TRUE(mixed && mixed->ok());
    EXPECT_TRUE(mixed->value().empty());

    const auto policy = awaitCompletion<R<std::optional<RolePolicy>>>([&](auto d) { api.rolePolicy(kNo, kJoin, d); });
    // Checks three layers before the policy is used: the call completed, it succeeded, and the
    // reply held a policy.
    ASSERT_TRUE(policy && policy->ok() && policy->value());
    // User 5 is listed in admins and is not the host, who is 4, so the role comes from that list.
    EXPECT_EQ(policy->value()->roleOf(5), QStringLiteral("admin"));
    const auto mic =
        awaitCompletion<R<Json>>([&](auto d) { api.sendMicPolicy(kNo, kJoin, QStringLiteral("mute_all"), d); });
    ASSERT_TRUE(mic && mic->ok());
    // sendMicPolicy hands back the reply data as raw Json, and the caller turns it into a policy
    // with MicPolicy::parse.
    EXPECT_TRUE(MicPolicy::parse(mic->value()).locked);
}

// These calls never hand their caller an error. Failures turn into a missing or empty value, so
// the cases below fix which replies count as an answer and which as none.
TEST(MeetingNativeEndpointsTest, QuietAnswers)
{
    BusinessHarness h;
    const MeetingNativeApi api(h.services, h.server.baseUrl());
    const QByteArray video = "/api/v1/meeting/123456789/video/policy";
    const Json policy = {{"enabled", true}, {"pollMs", 1500}, {"version", 4}};
    // The expected replies fall into four groups. A business code of 0 gives the policy, even with
    // HTTP 500 or with the code as text. 404 and 405 set only the first flag. 410 and the codes
    // 50007 and 50009 set only the second. The rest give an empty reply with both flags clear,
    // including 401 and 403, although their bodies hold a valid policy with code 0.
    const struct {
        const char *name;
        Reply reply;
        VideoDemandReply expected;
    } videoCases[] = {
        {"clean success", Reply::json(200, envelope(policy)), {VideoPolicy::parse(policy), false, false}},
        {"code as text",
         Reply::json(200, {{"code", "0"}, {"data", policy}}),
         {VideoPolicy::parse(policy), false, false}},
        {"500 with code 0", Reply::json(500, envelope(policy)), {VideoPolicy::parse(policy), false, false}},
        {"no data", Reply::json(200, {{"code", 0}}), {}},
        {"401", Reply::json(401, envelope(policy)), {}},
        {"403", Reply::json(403, envelope(policy)), {}},
        {"404", Reply::json(404, Json::object()), {std::nullopt, true, false}},
        {"405", Reply::text(405, "no"), {std::nullopt, true, false}},
        {"410", Reply::json(410, envelope(policy)), {std::nullopt, false, true}},
        {"50007", Reply::json(200, {{"code", 50007}}), {std::nullopt, false, true}},
        {"50009", Reply::json(200, {{"code", "50009"}}), {std::nullopt, false, true}},
        {"other code", Reply::json(200, {{"code", 42}, {"data", policy}}), {}},
        {"not JSON", Reply::text(200, "x"), {}},
        // Last: a dropped GET is retried once by the network stack, so its reply stays scripted.
        {"dropped", Reply {.drop = true}, {}},
    };
    for (const auto &c : videoCases) {
        // Each row scripts one reply and uses it up at once. Only the dropped row sets the last
        // argument, and a reply that stays registered would also answer any row placed after it.
        h.server.on("GET", video, c.reply, c.reply.drop);
        EXPECT_EQ(awaitCompletion<VideoDemandReply>([&](auto d) { api.videoPolicy(kNo, kJoin, d); }), c.expected)
            << c.name;
    }

    // Separates "not enabled" from "no answer": a good reply without the field gives false, 1
    // counts as true, and business code 9 gives an unset value even though its data says enabled.
    const QByteArray recording = "/api/v1/meeting/123456789/recording/ensure";
    h.server.on("POST", recording, Reply::json(200, envelope(Json::object())));
    h.server.on("POST", recording, Reply::json(200, envelope({{"enabled", 1}})));
    h.server.on("POST", recording, Reply::json(200, {{"code", 9}, {"data", {{"enabled", true}}}}));
    using Flag = std::optional<bool>;
    EXPECT_EQ(awaitCompletion<Flag>([&](auto d) { api.recordingEnsure(kNo, kJoin, d); }),
              std::make_optional(Flag(false)));
    EXPECT_EQ(awaitCompletion<Flag>([&](auto d) { api.recordingEnsure(kNo, kJoin, d); }),
              std::make_optional(Flag(true)));
    EXPECT_EQ(awaitCompletion<Flag>([&](auto d) { api.recordingEnsure(kNo, kJoin, d); }), std::make_optional(Flag()));

    const QByteArray asr = "/api/v1/meeting/123456789/asr/ensure";
    // Here the flag sits one level deeper than for recording, inside the asr object. The second
    // reply has it at the top level, where it must be ignored, so that call gives false.
    h.server.on("POST", asr, Reply::json(200, envelope({{"asr", {{"enabled", true}}}})));
    h.server.on("POST", asr, Reply::json(200, envelope({{"enabled", true}})));
    EXPECT_EQ(awaitCompletion<Flag>([&](auto d) { api.asrEnsure(kNo, kJoin, d); }), std::make_optional(Flag(true)));
    EXPECT_EQ(awaitCompletion<Flag>([&](auto d) { api.asrEnsure(kNo, kJoin, d); }), std::make_optional(Flag(false)));

    const QByteArray share = "/api/v1/meeting/123456789/share";
    // Only the first reply is a success. The other two contain a text as well, so an empty Share
    // shows that the data of a failed reply is not used.
    h.server.on("GET", share, Reply::json(200, envelope({{"text", "来开会"}, {"url", "https://m/123"}})));
    h.server.on("GET", share, Reply::json(200, {{"code", 1}, {"data", {{"text", "x"}}}}));
    h.server.on("GET", share, Reply::json(500, {{"data", {{"text", "x"}}}}));
    EXPECT_EQ(awaitCompletion<Share>([&](auto d) { api.share(kNo, d); }),
              (Share {QStringLiteral("来开会"), QStringLiteral("https://m/123")}));
    EXPECT_EQ(awaitCompletion<Share>([&](auto d) { api.share(kNo, d); }), Share {});
    EXPECT_EQ(awaitCompletion<Share>([&](auto d) { api.share(kNo, d); }), Share {});
}

TEST(MeetingNativeEndpointsTest, Builders)
{
    // The base ends in a slash here and has none in the second case. Both must give the same link,
    // with neither a doubled nor a missing slash.
    const QString web = QStringLiteral("https://meet.example/");
    EXPECT_EQ(MeetingNativeApi::browserUrl(QStringLiteral(" 123456789\t"), web),
              QStringLiteral("https://meet.example/m/123456789"));
    EXPECT_EQ(MeetingNativeApi::browserUrl(QStringLiteral("123456789"), QStringLiteral("https://meet.example")),
              QStringLiteral("https://meet.example/m/123456789"));
    EXPECT_EQ(MeetingNativeApi::replayUrl(QStringLiteral("123456789"), web),
              QStringLiteral("https://meet.example/m/123456789/replay"));
    // Zero and negative times count as not set and show a dash instead of a date around 1970.
    EXPECT_EQ(MeetingNativeApi::timeText(0), QStringLiteral("—"));
    EXPECT_EQ(MeetingNativeApi::timeText(-3), QStringLiteral("—"));
    // 1700000000 is 22:13:20 UTC on 14 November, and eight hours more make it 06:13 on the 15th,
    // seconds cut off. The zone is passed in so that the result does not depend on the machine.
    EXPECT_EQ(MeetingNativeApi::timeText(1700000000, QTimeZone("Asia/Shanghai")), QStringLiteral("11月15日 06:13"));
    // Month and day have no leading zero, while hour and minute are padded to two digits.
    EXPECT_EQ(MeetingNativeApi::timeText(1704067200, QTimeZone::utc()), QStringLiteral("1月1日 00:00"));
}

} // namespace
