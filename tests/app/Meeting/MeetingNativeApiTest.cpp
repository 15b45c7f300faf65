/*
 * Drives MeetingNativeApi against a local HTTP fixture and checks both sides of the exchange: how
 * replies become data or an ApiError, and what the requests carry. A test registers replies,
 * starts a call, waits for its completion and then reads the result or the recorded requests. Some
 * calls must be refused before anything is sent, and these are recognised by their own error
 * message or by the request count. The timeout test moves a virtual clock, so it does not wait for
 * real seconds.
 */
#include "app/Meeting/MeetingNativeApi.h"

#include "app/Meeting/MeetingApi.h"
#include "tests/app/Meeting/BusinessTestSupport.h"

#include <QTcpServer>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using MeetingNative::ApiError;
using qv::json::Json;
using qv::test::BusinessHarness;
using qv::test::HttpFixture;
using Reply = HttpFixture::Reply;
using DataResult = MeetingNativeApi::Result<Json>;

// The outer optional tells whether the call completed at all, and the result inside it whether the
// call succeeded. Callers must check them in that order.
std::optional<DataResult> getData(const MeetingNativeApi &api, const QString &token = QString())
{
    return qv::test::awaitCompletion<DataResult>(
        [&](auto done) { api.getData(QStringLiteral("/api/v1/probe"), token, 20s, done); });
}

TEST(MeetingNativeApiTest, EnvelopeRule)
{
    // The cases fix an order of decisions. A whole non-zero code is an error whatever the HTTP
    // status, so 401 with 50005 reports 50005. Codes of another type are ignored, though 7.0
    // counts as 7. Without such a code an error status fails using the detail, then the message,
    // then the status number, and a success still needs an object as its data.
    const struct {
        const char *name;
        Reply reply;
        // Having a value here marks the case as a success. The error field is compared only when
        // this is empty, which is why successful cases leave it at its default.
        std::optional<Json> data; // the data on success
        ApiError error;           // the error otherwise
    } cases[] = {
        {"code 0 with data", Reply::json(200, {{"code", 0}, {"data", {{"a", 1}}}}), Json {{"a", 1}}, {}},
        {"no code", Reply::json(200, {{"data", {{"a", 1}}}}), Json {{"a", 1}}, {}},
        {"text code is ignored", Reply::json(200, {{"code", "7"}, {"data", Json::object()}}), Json::object(), {}},
        {"fractional code is ignored", Reply::json(200, {{"code", 7.5}, {"data", Json::object()}}), Json::object(), {}},
        {"boolean code is ignored", Reply::json(200, {{"code", true}, {"data", Json::object()}}), Json::object(), {}},
        {"no data", Reply::json(200, {{"code", 0}}), std::nullopt,
         ApiError::message(QStringLiteral("会议服务响应异常"))},
        {"array data", Reply::json(200, {{"code", 0}, {"data", Json::array()}}), std::nullopt,
         ApiError::message(QStringLiteral("会议服务响应异常"))},
        {"code wins over status", Reply::json(401, {{"code", 50005}, {"message", "m"}}), std::nullopt,
         ApiError::biz(50005, QStringLiteral("m"))},
        {"code without message", Reply::json(200, {{"code", 50033}}), std::nullopt, ApiError::biz(50033, QString())},
        {"whole float code", Reply::json(200, {{"code", 7.0}}), std::nullopt, ApiError::biz(7, QString())},
        {"detail messages joined", Reply::json(422, {{"detail", {{{"msg", "a"}}, {{"msg", ""}}, {{"msg", "b"}}}}}),
         std::nullopt, ApiError::message(QStringLiteral("a; b"))},
        {"empty detail messages", Reply::json(422, {{"detail", {{{"msg", ""}}}}, {"message", "m"}}), std::nullopt,
         ApiError::message(QStringLiteral("m"))},
        {"detail of texts", Reply::json(422, {{"detail", {"x", "y"}}, {"message", "m"}}), std::nullopt,
         ApiError::message(QStringLiteral("m"))},
        {"detail text", Reply::json(500, {{"detail", "boom"}}), std::nullopt,
         ApiError::message(QStringLiteral("boom"))},
        {"error status with code 0", Reply::json(404, {{"code", 0}, {"message", "nf"}, {"data", Json::object()}}),
         std::nullopt, ApiError::message(QStringLiteral("nf"))},
        {"empty error object", Reply::json(500, Json::object()), std::nullopt,
         ApiError::message(QStringLiteral("会议服务响应异常(HTTP 500)"))},
        {"html page", Reply {502, {{"Content-Type", "text/html"}}, "<html>bad gateway</html>"}, std::nullopt,
         ApiError::message(QStringLiteral("会议服务响应异常(HTTP 502)"))},
        {"array body", Reply::json(200, Json::array({1, 2})), std::nullopt,
         ApiError::message(QStringLiteral("会议服务响应异常(HTTP 200)"))},
        {"empty body", Reply::text(200, ""), std::nullopt,
         ApiError::message(QStringLiteral("会议服务响应异常(HTTP 200)"))},
        // Refused at the parse like any body that is not JSON, before the data is copied.
        {"data nested 200000 deep",
         Reply {200,
                {{"Content-Type", "application/json"}},
                R"({"code":0,"data":{"a":)" + QByteArray(200000, '[') + QByteArray(200000, ']') + "}}"},
         std::nullopt, ApiError::message(QStringLiteral("会议服务响应异常(HTTP 200)"))},
    };
    BusinessHarness h;
    const MeetingNativeApi api(h.services, h.server.baseUrl());
    for (const auto &c : cases) {
        // The cases share one path, so the reply has to be set before the request of the same
        // round goes out.
        h.server.on("GET", "/api/v1/probe", c.reply);
        const auto outcome = getData(api);
        ASSERT_TRUE(outcome) << c.name;
        // This must stop the test on a mismatch, because the lines below read the value or the
        // error according to what was expected.
        ASSERT_EQ(outcome->ok(), c.data.has_value()) << c.name;
        if (c.data)
            EXPECT_EQ(outcome->value(), *c.data) << c.name;
        else
            EXPECT_EQ(outcome->error(), c.error) << c.name << ": " << outcome->error().text.toStdString();
    }
}

TEST(MeetingNativeApiTest, ErrorDetailIsNeverEmpty)
{
    // Even a status of 0 gives a readable text, so callers can show the result without a check of
    // their own.
    EXPECT_EQ(MeetingNativeApi::errorDetail(Json::object(), 0), QStringLiteral("会议服务响应异常(HTTP 0)"));
    // An empty detail list and an empty message both count as absent, which leaves the status
    // number.
    EXPECT_EQ(MeetingNativeApi::errorDetail({{"detail", Json::array()}, {"message", ""}}, 400),
              QStringLiteral("会议服务响应异常(HTTP 400)"));
    // An entry whose msg is not text is skipped without spoiling the others, so the 3 vanishes and
    // no separator is left behind.
    EXPECT_EQ(MeetingNativeApi::errorDetail({{"detail", {{{"msg", 3}}, {{"msg", "x"}}}}}, 400), QStringLiteral("x"));
}

TEST(MeetingNativeApiTest, HeadersAndBody)
{
    BusinessHarness h;
    h.server.on("GET", "/api/v1/probe", Reply::json(200, qv::test::envelope(Json::object())), true);
    h.server.on("PUT", "/api/v1/put", Reply::json(200, qv::test::envelope(Json::object())));
    const MeetingNativeApi api(h.services, h.server.baseUrl());

    // The three calls differ on purpose: a token with a leading space, no token, and a PUT with a
    // body. The checks below index the recorded requests in this order.
    ASSERT_TRUE(getData(api, QStringLiteral(" tok")));
    ASSERT_TRUE(getData(api));
    ASSERT_TRUE((qv::test::awaitCompletion<DataResult>([&](auto done) {
        api.postData(QStringLiteral("/api/v1/put"), Json {{"displayName", "青岚"}}, QStringLiteral("t"), 20s, done,
                     "PUT");
    })));

    const auto received = h.server.requests();
    // The count has to be certain before the entries are read by index.
    ASSERT_EQ(received.size(), 3u);
    for (const auto &request : received) {
        EXPECT_EQ(request.header("Accept"), "application/json");
        EXPECT_EQ(request.header("User-Agent"), MeetingApi::userAgent().toUtf8());
    }
    EXPECT_EQ(received[0].header("Authorization"), "Bearer  tok"); // not trimmed
    // A GET has no body and therefore announces no content type.
    EXPECT_EQ(received[0].header("Content-Type"), "");
    EXPECT_TRUE(received[0].body.isEmpty());
    // An empty token must not produce a header with a bare scheme and nothing after it.
    EXPECT_EQ(received[1].header("Authorization"), "");
    EXPECT_EQ(received[2].method, "PUT");
    EXPECT_EQ(received[2].header("Content-Type"), "application/json");
    // The body is compact JSON, and characters outside ASCII are sent as UTF-8 and not as escapes.
    EXPECT_EQ(received[2].body, R"({"displayName":"青岚"})");
}

TEST(MeetingNativeApiTest, UserAgent)
{
    EXPECT_EQ(MeetingApi::userAgent(QStringLiteral("2.3.1"), QStringLiteral("14.4.1"), QStringLiteral("Mac14,2")),
              QStringLiteral("QuorvaneMeetingMac/2.3.1 (macOS 14.4.1; Mac14,2)"));
    EXPECT_EQ(MeetingApi::userAgent(QString(), QStringLiteral("6.1.0"), QString()),
              QStringLiteral("QuorvaneMeetingMac/0 (macOS 6.1.0; Mac)"));
    // Without arguments the details come from the running program and machine, so only the prefix
    // can be fixed.
    EXPECT_TRUE(MeetingApi::userAgent().startsWith(QStringLiteral("QuorvaneMeetingMac/")));
}

TEST(MeetingNativeApiTest, UnreachableServerAndBadBase)
{
    // Listening on port 0 lets the system pick a free port. The socket closes at the end of the
    // inner block, which leaves a port number with no listener, so the connection below is
    // refused.
    quint16 closedPort;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    BusinessHarness h;
    const auto refused = getData(MeetingNativeApi(h.services, QStringLiteral("http://127.0.0.1:%1").arg(closedPort)));
    ASSERT_TRUE(refused && !refused->ok());
    // No answer at all is a transport failure of its own, worded as the unreachable server.
    const ApiError &error = refused->error();
    // The cause is kept beside the readable text, so callers can tell a failed connection from
    // other failures without parsing words.
    EXPECT_EQ(error.kind, ApiError::Kind::transport);
    EXPECT_TRUE(qv::isHttpError(error.cause, qv::HttpError::cannotConnect)) << error.cause.message.toStdString();
    EXPECT_FALSE(error.cause.message.isEmpty());
    EXPECT_EQ(error.text, QStringLiteral("无法连接会议服务:") + error.cause.message);

    // An unusable base address is caught before any connection and reported as a plain message,
    // not as a transport failure.
    for (const char *base : {"", "not a url", "/relative"}) {
        const auto bad = getData(MeetingNativeApi(h.services, QString::fromUtf8(base)));
        ASSERT_TRUE(bad && !bad->ok()) << base;
        EXPECT_EQ(bad->error(), ApiError::message(QStringLiteral("业务服务器地址无效"))) << base;
    }
}

TEST(MeetingNativeApiTest, TimeoutFollowsVirtualTime)
{
    BusinessHarness h;
    // The server takes the request and never answers, so only the time limit can end the call.
    h.server.on("GET", "/api/v1/probe", Reply {.hang = true});
    const MeetingNativeApi api(h.services, h.server.baseUrl());
    // The completion holds its own share of this storage. If an assertion ends the test early, a
    // late completion still writes to live memory.
    const auto outcome = std::make_shared<std::optional<DataResult>>();
    api.getData(QStringLiteral("/api/v1/probe"), QString(), 20s, [outcome](DataResult r) { *outcome = std::move(r); });
    // The clock may move only once the request is under way. Moved earlier, the jump could pass
    // before the 20 second limit had begun to count.
    ASSERT_TRUE(h.requestInFlight());
    h.time.advance(20s);
    // Advancing the clock makes the limit due, but the result still has to be delivered, so the
    // test waits for it.
    ASSERT_TRUE(qv::test::waitUntil([&] { return outcome->has_value(); }));
    ASSERT_FALSE((*outcome)->ok());
    EXPECT_EQ((*outcome)->error(), ApiError::transport({"HttpClient", 1, "The request timed out."}));
    EXPECT_EQ((*outcome)->error().text, QStringLiteral("无法连接会议服务:The request timed out."));
}

// Credentials never go to a plain-http host other than this machine; nothing is sent at all.
TEST(MeetingNativeApiTest, CredentialsNeedASecureTransport)
{
    BusinessHarness h;
    // Names under .invalid never resolve. Had a call tried the network it would have ended in a
    // transport error, so the exact refusal text shows that it stopped earlier.
    const MeetingNativeApi api(h.services, QStringLiteral("http://quorvane.invalid"));
    const ApiError refused = ApiError::message(QStringLiteral("业务服务器未使用加密连接,已拒绝发送账号信息"));
    using Cooldown = MeetingNativeApi::Result<MeetingNative::CodeCooldown>;
    using Auth = MeetingNativeApi::Result<MeetingNative::AuthResult>;
    using Join = MeetingNativeApi::Result<MeetingNative::JoinData>;
    // The four calls cover different secrets: a phone number, a login code, and a token passed
    // both to join and to a plain GET. Requesting a code needs no token, yet it is refused as well
    // because it carries the phone number.
    const auto code =
        qv::test::awaitCompletion<Cooldown>([&](auto done) { api.sendLoginCode(QStringLiteral("13800138000"), done); });
    const auto verify = qv::test::awaitCompletion<Auth>(
        [&](auto done) { api.verifyLoginCode(QStringLiteral("138"), QStringLiteral("1"), done); });
    const auto join = qv::test::awaitCompletion<Join>(
        [&](auto done) { api.join(QStringLiteral("123456789"), QString(), QStringLiteral("tk"), done); });
    const auto data = getData(api, QStringLiteral("tk"));
    ASSERT_TRUE(code && verify && join && data);
    EXPECT_EQ(code->error(), refused);
    EXPECT_EQ(verify->error(), refused);
    EXPECT_EQ(join->error(), refused);
    EXPECT_EQ(data->error(), refused);
}

TEST(MeetingNativeApiTest, MeetingNumbersStayOnePathSegment)
{
    BusinessHarness h;
    // Answers whatever path arrives, so a wrongly built path is recorded and compared below and
    // does not fail as an unknown route.
    h.server.setFallback([](const qv::net::HttpServerRequest &) {
        return Reply::json(200, qv::test::envelope({{"meetingNo", "x"}}));
    });
    const MeetingNativeApi api(h.services, h.server.baseUrl());
    using Info = MeetingNativeApi::Result<MeetingNative::Info>;
    // Outer whitespace is trimmed first, then characters with a meaning in a URL are escaped. Left
    // alone, the slashes in 12/../x would add path segments, and the question mark and hash in the
    // second number would cut the path short.
    for (const char *number : {" 12/../x\n", "a b?#"})
        ASSERT_TRUE(qv::test::awaitCompletion<Info>([&](auto done) { api.roomInfo(QString::fromUtf8(number), done); }));
    // After trimming this is just two dots, which escaping leaves as they are and which a path
    // reads as a step up. It therefore has to be rejected outright.
    const auto dots = qv::test::awaitCompletion<Info>([&](auto done) { api.roomInfo(QStringLiteral(" .. "), done); });
    ASSERT_TRUE(dots && !dots->ok());
    EXPECT_EQ(dots->error(), ApiError::message(QStringLiteral("会议号无效")));

    const auto received = h.server.requests();
    // Three numbers were tried but two requests arrived, so the dots were refused without
    // contacting the server.
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].target, "/api/v1/meeting/12%2F..%2Fx");
    EXPECT_EQ(received[1].target, "/api/v1/meeting/a%20b%3F%23");
    // The link for the browser escapes the number in the same way, keeping 1/2 as one segment
    // after /m/.
    EXPECT_EQ(MeetingNativeApi::browserUrl(QStringLiteral("1/2"), QStringLiteral("https://m.example")),
              QStringLiteral("https://m.example/m/1%2F2"));
}

} // namespace
