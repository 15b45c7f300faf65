/*
 * Checks the client for the replay and rating calls against a local HTTP server: how replies
 * become a success, a business error or a message, and what the request bodies hold. A test
 * usually scripts a reply for a path, starts a call, waits for its completion and then reads back
 * the request that the server recorded. Timeouts run on the harness's controlled clock, so the
 * twenty seconds need not really pass. The reply rules are tested once through a probe path and
 * again through the rating call.
 */
#include "app/Meeting/ReplayApi.h"

#include "app/Meeting/BusinessRequest.h"
#include "tests/app/Meeting/BusinessTestSupport.h"

#include <QTcpServer>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using qv::json::Json;
using qv::test::BusinessHarness;
using qv::test::HttpFixture;
using Reply = HttpFixture::Reply;
template <class T> using Outcome = ReplayApi::Result<T>;

// Turns a call that reports through a completion into one that returns its outcome. Callers must
// name T, as in await<Json>, because it cannot be deduced from a lambda. They check the optional
// before they read the outcome inside it.
template <class T> std::optional<Outcome<T>> await(const std::function<void(ReplayApi::Completion<T>)> &start)
{
    return qv::test::awaitCompletion<Outcome<T>>([&](auto done) { start(done); });
}

// Posts to a path that belongs to no real call, so the shared reply handling is tested apart from
// how list, hide and submitRating read their data.
std::optional<Outcome<Json>> post(const ReplayApi &api)
{
    return await<Json>([&](auto done) { api.post(QStringLiteral("/api/v1/probe"), Json {{"a", 1}}, done); });
}

TEST(ReplayApiTest, ClassifiesEveryReply)
{
    // The body decides, not the status: code 0 at status 500 is a success. Only a whole number
    // counts as a code, so "30022" and 7.5 are passed over while 30013.0 is read as 30013. A
    // missing or non-text message gets the default text, and a body that is not an object gives a
    // message with the HTTP status.
    const struct {
        const char *name;
        Reply reply;
        std::optional<ReplayApiError> error; // none: success with the whole object
    } cases[] = {
        {"code 0", Reply::json(200, {{"code", 0}, {"message", "ok"}, {"data", {{"x", 1}}}}), std::nullopt},
        {"no code", Reply::json(200, {{"data", 1}}), std::nullopt},
        {"status 500 with code 0", Reply::json(500, {{"code", 0}}), std::nullopt},
        {"text code is not read", Reply::json(200, {{"code", "30022"}}), std::nullopt},
        {"fractional code is not read", Reply::json(200, {{"code", 7.5}}), std::nullopt},
        {"code alone", Reply::json(200, {{"code", 30022}}), ReplayApiError::biz(30022, QStringLiteral("请求失败"))},
        {"code with message", Reply::json(200, {{"code", 30021}, {"message", "未进入"}}),
         ReplayApiError::biz(30021, QStringLiteral("未进入"))},
        {"message not a text", Reply::json(200, {{"code", 1}, {"message", 5}}),
         ReplayApiError::biz(1, QStringLiteral("请求失败"))},
        {"integral float code", Reply::json(200, {{"code", 30013.0}}),
         ReplayApiError::biz(30013, QStringLiteral("请求失败"))},
        {"html page", Reply {502, {{"Content-Type", "text/html"}}, "<html>bad gateway</html>"},
         ReplayApiError::message(QStringLiteral("业务服务器响应异常(HTTP 502)"))},
        {"array body", Reply::json(200, Json::array({1})),
         ReplayApiError::message(QStringLiteral("业务服务器响应异常(HTTP 200)"))},
        {"empty body", Reply::text(204, ""), ReplayApiError::message(QStringLiteral("业务服务器响应异常(HTTP 204)"))},
    };
    BusinessHarness h;
    const ReplayApi api(h.services, h.server.baseUrl());
    for (const auto &c : cases) {
        // The reply has to be in place before the post that will fetch it.
        h.server.on("POST", "/api/v1/probe", c.reply);
        const auto outcome = post(api);
        ASSERT_TRUE(outcome) << c.name;
        // Both checks stop the test, because the next lines read either the error or the value and
        // the wrong one may not be there.
        ASSERT_EQ(outcome->ok(), !c.error) << c.name;
        if (c.error)
            EXPECT_EQ(outcome->error(), *c.error) << c.name << ": " << outcome->error().text.toStdString();
        else
            EXPECT_EQ(outcome->value(), *qv::json::parse(c.reply.body)) << c.name;
    }
}

TEST(ReplayApiTest, SendsOnlyContentTypeToTheBaseFollowedByThePath)
{
    // Base and path are simply joined, so a base that ends in a slash gives two in a row.
    EXPECT_EQ(
        BusinessRequest::url(QStringLiteral("https://biz.example/"), QStringLiteral("/api/v1/replay/list"))->toString(),
        QStringLiteral("https://biz.example//api/v1/replay/list"));
    BusinessHarness h;
    // Qt drops the empty segment on the wire; the address itself keeps it.
    h.server.on("POST", "/api/v1/probe", Reply::json(200, {{"code", 0}}));
    const ReplayApi api(h.services, h.server.baseUrl() + QStringLiteral("/"));
    const auto outcome = post(api);
    ASSERT_TRUE(outcome && outcome->ok()) << (outcome ? outcome->error().text.toStdString() : "");
    const auto request = h.server.requests().at(0);
    EXPECT_EQ(request.path, "/api/v1/probe");
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    // No account header is expected: the tokens go into the JSON body, as the list, hide and
    // rating bodies below show.
    EXPECT_EQ(request.header("Authorization"), "");
    EXPECT_EQ(request.header("Accept"), "");
    EXPECT_EQ(request.body, R"({"a":1})");
}

TEST(ReplayApiTest, TransportFailuresAndBadBase)
{
    // Listening on port 0 lets the system pick a free port. The inner block then destroys the
    // listener, so a connection to that port should be refused at once. The variable sits outside
    // the block so that the number outlives the listener.
    quint16 closedPort;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    BusinessHarness h;
    const auto refused = post(ReplayApi(h.services, QStringLiteral("http://127.0.0.1:%1").arg(closedPort)));
    ASSERT_TRUE(refused && !refused->ok());
    EXPECT_EQ(refused->error().kind, ReplayApiError::Kind::message);
    EXPECT_TRUE(refused->error().text.startsWith(QStringLiteral("无法连接业务服务器:")))
        << refused->error().text.toStdString();
    // Something must follow the fixed opening, so that the user also sees a reason.
    EXPECT_GT(refused->error().text.size(), QStringLiteral("无法连接业务服务器:").size());

    // The bad address is told before post returns.
    std::optional<Outcome<Json>> bad;
    // No event loop runs between this call and the check, so the completion has to be called
    // inside post. That is also why it may capture a local by reference.
    ReplayApi(h.services, QStringLiteral("not a url"))
        .post(QStringLiteral("/api/v1/probe"), Json::object(), [&](Outcome<Json> r) { bad = r; });
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->error(), ReplayApiError::message(QStringLiteral("业务服务器地址无效")));
}

TEST(ReplayApiTest, TimesOutAfterTwentySeconds)
{
    BusinessHarness h;
    // The server takes the request but never answers, so only the time limit can end the call.
    h.server.on("POST", "/api/v1/probe", Reply {.hang = true});
    const ReplayApi api(h.services, h.server.baseUrl());
    // The completion owns a share of the result, so it can still be called without harm if a
    // failed check ends the test before the answer comes.
    const auto outcome = std::make_shared<std::optional<Outcome<Json>>>();
    api.post(QStringLiteral("/api/v1/probe"), Json::object(), [outcome](Outcome<Json> r) { *outcome = r; });
    // The request must be under way before the clock moves; otherwise the time could pass before
    // the limit starts to count.
    ASSERT_TRUE(h.requestInFlight());
    h.time.advance(19999ms);
    // The clock stands at 19,999 ms. The 200 ms of real waiting give a completion that came too
    // early the chance to show itself.
    EXPECT_FALSE(qv::test::waitUntil([&] { return outcome->has_value(); }, 200ms));
    // This millisecond makes it 20,000, the limit itself.
    h.time.advance(1ms);
    ASSERT_TRUE(qv::test::waitUntil([&] { return outcome->has_value(); }));
    EXPECT_TRUE((*outcome)->error().text.startsWith(QStringLiteral("无法连接业务服务器:")));
}

// Account tokens never travel in the clear to a host other than this machine; nothing is sent.
TEST(ReplayApiTest, RefusesTokensOverPlainHttpElsewhere)
{
    BusinessHarness h;
    const ReplayApi api(h.services, QStringLiteral("http://127.0.0.2:%1").arg(h.server.port()));
    const ReplayApiError refusal =
        ReplayApiError::message(QStringLiteral("业务服务器未使用加密连接,已拒绝发送账号信息"));
    // One token is enough for a refusal: here the user token, in the next two calls the meeting
    // token.
    const auto listed =
        await<ReplayListResult>([&](auto done) { api.list(QStringLiteral("u"), QString(), QString(), done); });
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->error(), refusal);
    const auto hidden = await<void>([&](auto done) {
        api.hide(QStringLiteral("d"), QStringLiteral("r"), QStringLiteral("HOST"), 1, QString(), QStringLiteral("m"),
                 done);
    });
    ASSERT_TRUE(hidden);
    EXPECT_EQ(hidden->error(), refusal);
    // Room and score are left unset, so the refusal depends on the token and the address alone.
    ReplayApi::Rating rating;
    rating.meetingToken = QStringLiteral("m");
    const auto rated = await<void>([&](auto done) { api.submitRating(rating, done); });
    ASSERT_TRUE(rated);
    EXPECT_EQ(rated->error(), refusal);
    // Checked after all three calls, so a request sent by any of them would show here.
    EXPECT_TRUE(h.server.requests().empty());
}

TEST(ReplayApiTest, ListBodiesAndData)
{
    // Empty texts are left out of the body, but a blank one is sent as it is, since nothing is
    // trimmed. The "statusV2" flag is there even when no token or device is given.
    const struct {
        const char *name;
        QString userToken, deviceId, meetingToken;
        Json body;
    } bodies[] = {
        {"all empty", {}, {}, {}, {{"statusV2", true}}},
        {"a blank token is sent", QStringLiteral(" "), {}, {}, {{"statusV2", true}, {"userToken", " "}}},
        {"all three",
         QStringLiteral("u"),
         QStringLiteral("d"),
         QStringLiteral("m"),
         {{"statusV2", true}, {"userToken", "u"}, {"deviceId", "d"}, {"meetingToken", "m"}}},
    };
    BusinessHarness h;
    const ReplayApi api(h.services, h.server.baseUrl());
    for (const auto &c : bodies) {
        h.server.on("POST", "/api/v1/replay/list",
                    Reply::json(200, {{"code", 0}, {"data", {{"items", Json::array()}}}}));
        const auto outcome =
            await<ReplayListResult>([&](auto done) { api.list(c.userToken, c.deviceId, c.meetingToken, done); });
        ASSERT_TRUE(outcome && outcome->ok()) << c.name;
        EXPECT_TRUE(outcome->value().items.empty());
        // The last recorded request is the one just made. Both sides are compared as JSON values,
        // so the order of the keys does not matter.
        EXPECT_EQ(*h.server.requests().back().jsonBody(), c.body) << c.name;
    }

    // A reply can pass the shared rules and still fail here, because the list needs "data" to be
    // an object. The last row has no code at all, which counts as a success.
    const struct {
        const char *name;
        Json reply;
        std::optional<QString> error;
    } replies[] = {
        {"no data", {{"code", 0}}, QStringLiteral("回放列表响应异常")},
        {"array data", {{"code", 0}, {"data", Json::array()}}, QStringLiteral("回放列表响应异常")},
        {"data", {{"data", {{"mode", "user"}, {"items", {{{"roomId", "r"}}}}}}}, std::nullopt},
    };
    for (const auto &c : replies) {
        h.server.on("POST", "/api/v1/replay/list", Reply::json(200, c.reply));
        const auto outcome = await<ReplayListResult>([&](auto done) { api.list({}, {}, {}, done); });
        ASSERT_TRUE(outcome) << c.name;
        if (c.error) {
            EXPECT_EQ(outcome->error(), ReplayApiError::message(*c.error)) << c.name;
            // There is no list to look at after an error, so the checks below are skipped.
            continue;
        }
        ASSERT_TRUE(outcome->ok()) << c.name << outcome->error().text.toStdString();
        EXPECT_EQ(outcome->value().mode, QStringLiteral("user"));
        ASSERT_EQ(outcome->value().items.size(), 1u);
        EXPECT_EQ(outcome->value().items[0].roomId, QStringLiteral("r"));
    }
}

TEST(ReplayApiTest, HideBodiesInBothForms)
{
    // There are two forms of hide. The short one takes user token, room, lesson and meeting token;
    // the long one takes device, room, role, uid, lesson and meeting token.
    BusinessHarness h;
    const ReplayApi api(h.services, h.server.baseUrl());
    // A failure passes through unchanged; a success is one whatever the reply holds.
    h.server.on("POST", "/api/v1/replay/hide", Reply::json(200, {{"code", 30021}, {"message", "x"}}));
    const auto failed =
        await<void>([&](auto done) { api.hide(QString(), QStringLiteral("r"), QString(), QString(), done); });
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->error(), ReplayApiError::biz(30021, QStringLiteral("x")));
    h.server.on("POST", "/api/v1/replay/hide", Reply::json(200, {{"message", "ok"}}), true);
    // Each call is paired by its index with the body in the next table, so a new row must go into
    // both at the same place.
    const std::function<void(ReplayApi::Completion<void>)> calls[] = {
        [&](auto done) { api.hide(QString(), QStringLiteral("r"), QString(), QString(), done); },
        [&](auto done) {
            api.hide(QStringLiteral("u"), QStringLiteral("r"), QStringLiteral("l"), QStringLiteral("m"), done);
        },
        [&](auto done) {
            // The device form with neither lesson nor meeting token: both are empty here and must
            // be missing from the body.
            api.hide(QStringLiteral("d"), QStringLiteral("r"), QStringLiteral("HOST"), 7, QString(), QString(), done);
        },
        [&](auto done) {
            // In the device form role and uid are sent even when they are empty and 0, unlike an
            // empty lesson or token.
            api.hide(QStringLiteral("d"), QStringLiteral("r"), QString(), 0, QStringLiteral("l"), QStringLiteral("m"),
                     done);
        },
    };
    const Json bodies[] = {
        {{"roomId", "r"}},
        {{"roomId", "r"}, {"lessonId", "l"}, {"userToken", "u"}, {"meetingToken", "m"}},
        {{"roomId", "r"}, {"deviceId", "d"}, {"role", "HOST"}, {"uid", 7}},
        {{"roomId", "r"}, {"deviceId", "d"}, {"role", ""}, {"uid", 0}, {"lessonId", "l"}, {"meetingToken", "m"}},
    };
    // The bound comes from the calls alone, so the table of bodies must be at least as long.
    for (std::size_t i = 0; i < std::size(calls); ++i) {
        const auto outcome = await<void>(calls[i]);
        ASSERT_TRUE(outcome && outcome->ok()) << i;
        EXPECT_EQ(*h.server.requests().back().jsonBody(), bodies[i]) << i;
    }
}

TEST(ReplayApiTest, RatingBodies)
{
    BusinessHarness h;
    const ReplayApi api(h.services, h.server.baseUrl());
    h.server.on("POST", "/api/v1/ratings", Reply::json(200, {{"code", 0}}), true);
    // Only room and score are set, which shows the fields that are sent in any case.
    ReplayApi::Rating bare;
    bare.roomId = QStringLiteral("r");
    bare.score = 3;
    // A uid of 0 must give the same body as no uid at all.
    ReplayApi::Rating zeroUid = bare;
    zeroUid.uid = 0;
    // The values are given by position and the differing letters make a swap visible. The tags are
    // "b" before "a", so sorting them would show as well.
    ReplayApi::Rating full {QStringLiteral("r"),
                            2,
                            QStringLiteral("p"),
                            9,
                            QStringLiteral("h"),
                            QStringLiteral("s"),
                            {QStringLiteral("b"), QStringLiteral("a")},
                            QStringLiteral("c"),
                            QStringLiteral("d"),
                            QStringLiteral("l"),
                            QStringLiteral("m"),
                            QStringLiteral("x")};
    // Tags and comment are sent even when empty; the other optional fields are left out.
    const Json bareBody = {{"roomId", "r"}, {"score", 3}, {"tags", Json::array()}, {"comment", ""}};
    const std::pair<ReplayApi::Rating, Json> cases[] = {
        {bare, bareBody},
        {zeroUid, bareBody},
        {full,
         {{"roomId", "r"},
          {"score", 2},
          {"tags", {"b", "a"}},
          {"comment", "c"},
          {"participantId", "p"},
          {"uid", 9},
          {"hostName", "h"},
          {"skuName", "s"},
          {"deviceId", "d"},
          {"lessonId", "l"},
          {"meetingToken", "m"},
          {"sessionId", "x"}}},
    };
    for (const auto &[rating, body] : cases) {
        const auto outcome = await<void>([&](auto done) { api.submitRating(rating, done); });
        ASSERT_TRUE(outcome && outcome->ok());
        EXPECT_EQ(*h.server.requests().back().jsonBody(), body);
    }
}

// A rating is taken on the reply classification every replay call shares: any JSON object without a
// non-zero whole "code", whatever the status; a body that is no JSON object is a failure.
TEST(ReplayApiTest, TheRatingTakesTheSharedVerdictAtAnyStatus)
{
    // A success carries no value here, so the table only tells taken from refused. The code 0.0 is
    // a whole number equal to zero and passes, while 30013.0 is an error even at status 500.
    const struct {
        const char *name;
        Reply reply;
        std::optional<ReplayApiError> error; // none: taken
    } cases[] = {
        {"code 0", Reply::json(200, {{"code", 0}}), std::nullopt},
        {"no code", Reply::json(200, {{"message", "谢谢"}}), std::nullopt},
        {"no code at status 500", Reply::json(500, {{"data", nullptr}}), std::nullopt},
        {"code 0 at status 404", Reply::json(404, {{"code", 0}, {"message", "ok"}}), std::nullopt},
        {"text code", Reply::json(200, {{"code", "1"}, {"message", ""}}), std::nullopt},
        {"float code 0", Reply::json(200, {{"code", 0.0}}), std::nullopt},
        {"fractional code", Reply::json(200, {{"code", 7.5}}), std::nullopt},
        {"biz code", Reply::json(200, {{"code", 40001}, {"message", "分数无效"}}),
         ReplayApiError::biz(40001, QStringLiteral("分数无效"))},
        {"integral float code at status 500", Reply::json(500, {{"code", 30013.0}}),
         ReplayApiError::biz(30013, QStringLiteral("请求失败"))},
        {"html page", Reply {200, {{"Content-Type", "text/html"}}, "<html>ok</html>"},
         ReplayApiError::message(QStringLiteral("业务服务器响应异常(HTTP 200)"))},
        {"array body", Reply::json(200, Json::array({{{"code", 0}}})),
         ReplayApiError::message(QStringLiteral("业务服务器响应异常(HTTP 200)"))},
        {"empty body at status 502", Reply::text(502, ""),
         ReplayApiError::message(QStringLiteral("业务服务器响应异常(HTTP 502)"))},
    };
    BusinessHarness h;
    const ReplayApi api(h.services, h.server.baseUrl());
    // The same rating is sent for each row, so a different verdict can only come from the reply.
    ReplayApi::Rating rating;
    rating.roomId = QStringLiteral("r");
    rating.score = 1;
    for (const auto &c : cases) {
        // Adds the row's name to a failure in this round, including those of the ASSERT lines,
        // which print none themselves.
        SCOPED_TRACE(c.name);
        h.server.on("POST", "/api/v1/ratings", c.reply);
        const auto outcome = await<void>([&](auto done) { api.submitRating(rating, done); });
        ASSERT_TRUE(outcome);
        ASSERT_EQ(outcome->ok(), !c.error);
        if (c.error) {
            EXPECT_EQ(outcome->error(), *c.error) << outcome->error().text.toStdString();
        }
    }
}

} // namespace
