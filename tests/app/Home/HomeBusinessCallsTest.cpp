// The home window's own business calls: the envelope rule, the request they send, the refusal to
// send a token in the clear, and how a failure reaches the error reporter.
#include "app/Home/HomeBusinessCalls.h"

#include "tests/app/Diagnostics/ErrorReporterHarness.h"
#include "tests/app/Meeting/BusinessTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using qv::json::Json;
using Answer = qv::Result<Json, HomeApiError>;

// An error reporter that runs before the calls are built on it.
struct StartedReporter : qv::test::ErrorReporterHarness {
    // Started in the constructor, so any member declared after a reporter of this type already
    // finds it running.
    StartedReporter() { start(); }
};

// The order of the members matters: the calls take the services, the server's address and the
// reporter in their initialiser, so both harnesses must come first. They are also destroyed last,
// after the calls that refer to them.
struct Calls {
    qv::test::BusinessHarness business;
    StartedReporter errors;
    HomeBusinessCalls calls {business.services, business.server.baseUrl(), *errors.reporter};

    // Turns the completion form into a value by waiting for the answer. Callers check the optional
    // before they look at the result inside.
    std::optional<Answer> get(const QString &path)
    {
        return qv::test::awaitCompletion<Answer>([&](auto done) { calls.getJSON(path, done); });
    }
};

TEST(HomeBusinessCallsTest, TheEnvelopeIsJudgedByItsBodyAlone)
{
    using qv::test::HttpFixture;
    // The HTTP status plays no part: 500 with code 0 succeeds, 200 with code 401 fails. A whole
    // non-zero code gives a business error, a code that is missing, a string or a fraction gives a
    // plain message, and a body that is no JSON object gives a fixed text of its own. The server's
    // message is used only when it is a string.
    struct Case {
        const char *name;
        HttpFixture::Reply reply;
        std::optional<HomeApiError> error; // nothing: success with the whole object
    } cases[] = {
        {"status 500 with code 0", HttpFixture::Reply::json(500, {{"code", 0}}), std::nullopt},
        {"code 401 with status 200", HttpFixture::Reply::json(200, {{"code", 401}, {"message", "x"}}),
         HomeApiError::biz(401, QStringLiteral("x"))},
        {"code as a string", HttpFixture::Reply::json(200, {{"code", "0"}}),
         HomeApiError::message(QStringLiteral("请求失败"))},
        {"code with a fraction", HttpFixture::Reply::json(200, {{"code", 0.5}, {"message", "half"}}),
         HomeApiError::message(QStringLiteral("half"))},
        {"empty object", HttpFixture::Reply::json(200, Json::object()),
         HomeApiError::message(QStringLiteral("请求失败"))},
        {"code without message", HttpFixture::Reply::json(200, {{"code", 7}}),
         HomeApiError::biz(7, QStringLiteral("请求失败"))},
        {"message not a string", HttpFixture::Reply::json(200, {{"code", 7}, {"message", 3}}),
         HomeApiError::biz(7, QStringLiteral("请求失败"))},
        {"plain text", HttpFixture::Reply::text(200, "hello"),
         HomeApiError::message(QStringLiteral("业务服务器响应异常"))},
        {"empty body", HttpFixture::Reply::text(200, ""), HomeApiError::message(QStringLiteral("业务服务器响应异常"))},
        {"array", HttpFixture::Reply::json(200, Json::array({1})),
         HomeApiError::message(QStringLiteral("业务服务器响应异常"))},
    };
    Calls h;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row sets its own reply on the same path before asking, so the rows can share one
        // server.
        h.business.server.on("GET", "/api/v1/config", c.reply);
        const auto answer = h.get(QStringLiteral("/api/v1/config"));
        ASSERT_TRUE(answer);
        if (!c.error) {
            ASSERT_TRUE(answer->ok());
            // Success hands over the whole object, code included, not just a part of it.
            EXPECT_EQ(answer->value(), Json::parse(c.reply.body.toStdString()));
        } else {
            ASSERT_FALSE(answer->ok());
            EXPECT_EQ(answer->error(), *c.error);
        }
    }
}

TEST(HomeBusinessCallsTest, TransportFailuresAndBadAddressesAreMessages)
{
    Calls h;
    // Qt asks again once on a dropped connection, so every attempt is dropped.
    h.business.server.on("GET", "/down", {.drop = true}, true);
    const auto dropped = h.get(QStringLiteral("/down"));
    ASSERT_TRUE(dropped && !dropped->ok());
    // Only the start of the text is pinned; what follows the colon depends on the network failure.
    EXPECT_TRUE(dropped->error().text.startsWith(QStringLiteral("无法连接业务服务器:")))
        << dropped->error().text.toStdString();

    // A bad address answers at once, before the call returns, and sends nothing.
    HomeBusinessCalls bad(h.business.services, QStringLiteral("not a url"), *h.errors.reporter);
    // A plain local is enough here because the completion runs inside the call. The check right
    // after it would fail if the answer came later.
    std::optional<Answer> answer;
    bad.postJSON(QStringLiteral("/api/v1/join"), Json::object(), QString(), [&](Answer a) { answer = std::move(a); });
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->error(), HomeApiError::message(QStringLiteral("业务服务器地址无效")));
}

TEST(HomeBusinessCallsTest, ThePostSendsItsBodyAndTheBearerOnlyWithAToken)
{
    Calls h;
    h.business.server.on("POST", "/api/v1/join", qv::test::HttpFixture::Reply::json(200, {{"code", 0}}), true);
    // Invalid UTF-8 in a string is replaced, so the body still goes along.
    const Json body = {{"roomId", "r1"},
                       {"name", std::string("a\xff"
                                            "b")}};
    // The empty token goes first, so below requests[0] is the one without a token and requests[1]
    // the one with it.
    for (const QString &token : {QString(), QStringLiteral("tok-1")}) {
        const auto answer = qv::test::awaitCompletion<Answer>(
            [&](auto done) { h.calls.postJSON(QStringLiteral("/api/v1/join"), body, token, done); });
        ASSERT_TRUE(answer);
        EXPECT_TRUE(answer->ok());
    }
    const auto requests = h.business.server.requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const auto &request : requests) {
        EXPECT_EQ(request.header("Content-Type"), "application/json");
        const Json sent = qv::test::bodyOf(request);
        EXPECT_EQ(sent["roomId"], "r1");
        // The byte FF can't occur in UTF-8 and arrives as U+FFFD, the three bytes EF BF BD. The
        // literal is split so that the "b" isn't read as one more hex digit of the escape.
        EXPECT_EQ(sent["name"], "a\xEF\xBF\xBD"
                                "b");
    }
    EXPECT_TRUE(requests[0].header("Authorization").isEmpty());
    EXPECT_EQ(requests[1].header("Authorization"), "Bearer tok-1");
}

TEST(HomeBusinessCallsTest, ATokenNeverGoesInTheClearToAnotherHost)
{
    Calls h;
    // Shares the services and the clock with the harness; only the address differs, plain http to
    // a host that is not the local test server.
    HomeBusinessCalls remote(h.business.services, QStringLiteral("http://biz.example.invalid"), *h.errors.reporter);
    std::optional<Answer> answer;
    remote.postJSON(QStringLiteral("/api/v1/lessons"), Json::object(), QStringLiteral("secret-token"),
                    [&](Answer a) { answer = std::move(a); });
    // The refusal comes before postJSON returns, so no wait is needed.
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->error(), HomeApiError::message(QStringLiteral("业务服务器未使用加密连接,已拒绝发送账号信息")));
    // The token must not leak through the report of the refusal either.
    EXPECT_FALSE(h.errors.log().contains(QStringLiteral("secret-token")));
    // Without a token the same host is asked: the request is under way (its time-out pending) or
    // already failed on the way, which a host that does not exist may do at once.
    EXPECT_EQ(h.business.time.pendingTasks(), 0u);
    // The answer may come after the test: the lookup of that host outlives it, and its completion
    // must find its outcome still alive.
    const auto anonymous = std::make_shared<std::optional<Answer>>();
    remote.postJSON(QStringLiteral("/api/v1/lessons"), Json::object(), QString(),
                    [anonymous](Answer a) { *anonymous = std::move(a); });
    EXPECT_TRUE(
        qv::test::waitUntil([&] { return h.business.time.pendingTasks() == 1 || anonymous->has_value(); }));
    // Looks at the outcome only if there already is one. A failed lookup is fine, but it must not
    // be the refusal meant for calls with a token.
    if (*anonymous && !(*anonymous)->ok())
        EXPECT_NE((*anonymous)->error(), answer->error()) << "not refused";
}

TEST(HomeBusinessCallsTest, FailuresAreReportedAsBusinessFailuresOrErrorEvents)
{
    struct Case {
        const char *name;
        // A function rather than an error value, because the rows pass three different error types
        // to reportFailure.
        std::function<void(const HomeBusinessCalls &)> report;
        // The event's type follows the error: business code 40001 becomes a BusinessError, while
        // -1 is an ApiError just like a plain message. JoinError and ReplayApiError keep their own
        // names, and the expected code 30011 writes nothing.
        const char *exceptionType; // nothing: no event at all
    } cases[] = {
        {"biz 40001",
         [](const HomeBusinessCalls &c) {
             c.reportFailure(HomeApiError::biz(40001, QStringLiteral("忙")), ErrorCategory::network,
                             QStringLiteral("todo"), {{"op", "list"}});
         },
         "BusinessError"},
        {"expected biz 30011",
         [](const HomeBusinessCalls &c) {
             c.reportFailure(HomeApiError::biz(30011, QStringLiteral("未开始")), ErrorCategory::join,
                             QStringLiteral("home_join"), {{"op", "join"}});
         },
         nullptr},
        {"biz 0 join",
         [](const HomeBusinessCalls &c) {
             c.reportFailure(HomeBusinessCalls::JoinError {HomeApiError::biz(0, QStringLiteral("零"))},
                             ErrorCategory::join, QStringLiteral("home_join"), {{"op", "join"}});
         },
         "JoinError"},
        {"biz -1",
         [](const HomeBusinessCalls &c) {
             c.reportFailure(HomeApiError::biz(-1, QStringLiteral("负")), ErrorCategory::join,
                             QStringLiteral("home_join"), {{"op", "resolve_link"}});
         },
         "ApiError"},
        {"message",
         [](const HomeBusinessCalls &c) {
             c.reportFailure(HomeApiError::message(QStringLiteral("断了")), ErrorCategory::network,
                             QStringLiteral("home_todo_side"), {{"op", "lessons"}});
         },
         "ApiError"},
        {"replay",
         [](const HomeBusinessCalls &c) {
             c.reportFailure(ReplayApiError::message(QStringLiteral("坏了")), ErrorCategory::playback,
                             QStringLiteral("replay_list"), {{"op", "list"}});
         },
         "ReplayApiError"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // New for each row, so that an event file from one row can't be counted in the next.
        Calls h;
        c.report(h.calls);
        // Lets the reporter finish before its files are read; otherwise a row that expects no
        // event could pass merely because the event was still on its way.
        h.errors.drain();
        const auto files = h.errors.files();
        if (!c.exceptionType) {
            EXPECT_TRUE(files.empty());
            continue;
        }
        ASSERT_EQ(files.size(), 1u);
        const Json &event = files.begin()->second;
        EXPECT_EQ(event["exceptionType"], c.exceptionType);
        EXPECT_TRUE(event["context"].contains("op"));
    }
}

TEST(HomeBusinessCallsTest, Int64ValueIsLenientButNeverOutOfRange)
{
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        // Without a value the function gets a null pointer, which must give 0 like any other
        // unusable input.
        std::optional<Json> value;
        // Text counts only if it is a sign and digits throughout, so a leading or inner blank
        // gives 0. Fractions are cut towards zero: 12.9 gives 12 and -12.9 gives -12. A number too
        // large becomes 0 instead of wrapping or stopping at the limit: the largest unsigned
        // value, 18446744073709551615, is beyond the signed maximum of 9223372036854775807. A
        // boolean is not taken as 1.
        std::int64_t expected;
    } cases[] = {
        {Json(42), 42},
        {Json("+42"), 42},
        {Json("-7"), -7},
        {Json(" 42"), 0},
        {Json("4 2"), 0},
        {Json(12.9), 12},
        {Json(-12.9), -12},
        {Json(inf), 0},
        {Json(std::nan("")), 0},
        {Json(1e30), 0},
        {Json(std::numeric_limits<std::uint64_t>::max()), 0},
        {Json("99999999999999999999"), 0},
        {Json(true), 0},
        {Json::object(), 0},
        {std::nullopt, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value ? c.value->dump() : std::string("absent"));
        EXPECT_EQ(HomeBusinessCalls::int64Value(c.value ? &*c.value : nullptr), c.expected);
    }
}

} // namespace
