/*
 * Runs the HTTP client against a local fixture server and checks what its callers can rely on: an
 * answered request is a response even with an error status, and a failed one is an error with a
 * kind. Many tests go through sendAndWait, which turns the completion into a returned value.
 * Others call send directly, to choose where the completion runs or to move the clock by hand, and
 * one uses sendBlocking.
 */
#include "platform/base/HttpClient.h"

#include "tests/fixtures/HttpFixture.h"
#include "tests/fixtures/VirtualTime.h"
#include "tests/fixtures/Wait.h"

#include <QTcpServer>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>

namespace {

using namespace std::chrono_literals;
using qv::HttpClient;
using qv::HttpRequest;
using qv::HttpResponse;
using qv::Result;
using qv::test::HttpFixture;

// An empty optional means that no completion arrived in time, so callers check the optional before
// they look at the Result inside it.
std::optional<Result<HttpResponse>> sendAndWait(HttpClient &client, HttpRequest request)
{
    return qv::test::awaitCompletion<Result<HttpResponse>>([&](auto done) { client.send(std::move(request), done); });
}

TEST(HttpClientTest, SendsMethodHeadersAndBodyAndReturnsTheAnswer)
{
    HttpFixture server;
    server.on("POST", "/api/v1/things", HttpFixture::Reply::json(201, {{"code", 0}}));
    HttpClient client;
    HttpRequest request;
    request.method = "POST";
    request.url = QUrl(server.baseUrl() + QStringLiteral("/api/v1/things?x=1"));
    request.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer t0k"}};
    // The body holds a character outside ASCII, so the comparison on the server's side would catch
    // a change of encoding on the way.
    request.body = R"({"a":"青"})";

    const auto outcome = sendAndWait(client, request);
    ASSERT_TRUE(outcome && outcome->ok());
    EXPECT_EQ((*outcome)->status, 201);
    EXPECT_EQ((*outcome)->body, R"({"code":0})");
    // The name is asked for in lower case, and only the start of the value is compared, so a
    // charset after it would not matter.
    EXPECT_TRUE((*outcome)->header("content-type").startsWith("application/json"));

    const auto received = server.requests();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].method, "POST");
    // The fixture reports path and query apart, which is why the route above is registered without
    // ?x=1.
    EXPECT_EQ(received[0].path, "/api/v1/things");
    EXPECT_EQ(received[0].query, "x=1");
    EXPECT_EQ(received[0].header("Authorization"), "Bearer t0k");
    EXPECT_EQ(received[0].body, R"({"a":"青"})");
}

TEST(HttpClientTest, AFailureReadsInChineseByItsKindAndKeepsItsOwnWords)
{
    using qv::HttpError;
    const struct {
        HttpError kind;
        const char16_t *description;
    } cases[] = {
        {HttpError::timedOut, u"请求超时。"},
        {HttpError::cannotConnect, u"未能连接到服务器。"},
        {HttpError::hostNotFound, u"未能找到使用指定主机名的服务器。"},
        {HttpError::secureConnectionFailed, u"无法建立与该服务器的安全连接。"},
        {HttpError::badUrl, u"网址无效。"},
        {HttpError::network, u"网络连接出错。"},
    };
    for (const auto &c : cases) {
        // The message differs from every description in the table, which shows that the
        // description comes from the domain and the code and that the message itself stays as it
        // was.
        const qv::Error error {QLatin1String(qv::kHttpErrorDomain), std::int64_t(c.kind), QStringLiteral("Qt's words")};
        EXPECT_EQ(qv::httpErrorDescription(error), QString::fromUtf16(c.description));
        EXPECT_EQ(error.message, QStringLiteral("Qt's words"));
    }
    // Outside the HTTP domain the code is not looked up, and the error's own message is the
    // description.
    EXPECT_EQ(qv::httpErrorDescription(qv::Error {QStringLiteral("Other"), 3, QStringLiteral("its own")}),
              QStringLiteral("its own"));
}

TEST(HttpClientTest, AnErrorStatusIsAnAnswerNotAFailure)
{
    HttpFixture server;
    server.on("GET", "/missing", HttpFixture::Reply::text(503, "busy"));
    HttpClient client;
    const auto outcome = sendAndWait(client, {"GET", QUrl(server.baseUrl() + QStringLiteral("/missing"))});
    ASSERT_TRUE(outcome && outcome->ok());
    EXPECT_EQ((*outcome)->status, 503);
    EXPECT_EQ((*outcome)->body, "busy");
}

TEST(HttpClientTest, CompletionRunsWhereTheCallerSaid)
{
    HttpFixture server;
    // Registered as repeated, because both sends below ask for the same path.
    server.on("GET", "/x", HttpFixture::Reply::text(200, "ok"), true);
    // The queue outlives the client, and the completions own what they set: a wait that times out
    // leaves nothing behind for them to write into.
    qv::SerialQueue queue(QStringLiteral("com.quorvane.test.io"));
    HttpClient client;
    // The fields are atomic because the first completion writes them on the queue while the test
    // polls them.
    struct Seen {
        std::atomic<bool> onQueue = false, done = false, onMain = false;
    };
    const auto seen = std::make_shared<Seen>();
    client.send({"GET", QUrl(server.baseUrl() + QStringLiteral("/x"))}, queue, [seen, &queue](Result<HttpResponse> r) {
        // Stored before done, so once the wait below has seen done, onQueue has its final value.
        seen->onQueue = queue.isCurrent() && r.ok();
        seen->done = true;
    });
    // No executor is given here, and the completion is then expected on the main one.
    client.send({"GET", QUrl(server.baseUrl() + QStringLiteral("/x"))},
                [seen](Result<HttpResponse>) { seen->onMain = qv::mainExecutor().isCurrent(); });
    ASSERT_TRUE(qv::test::waitUntil([&] { return seen->done && seen->onMain; }));
    EXPECT_TRUE(seen->onQueue);
}

TEST(HttpClientTest, RefusedConnectionAndBadUrlAreErrors)
{
    // The system picks a free port for the probe, and the end of the block gives it back, so the
    // connection below should find nobody listening.
    quint16 closedPort;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    HttpClient client;
    auto refused = sendAndWait(client, {"GET", QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort))});
    ASSERT_TRUE(refused && !refused->ok());
    EXPECT_TRUE(qv::isHttpError(refused->error(), qv::HttpError::cannotConnect))
        << refused->error().message.toStdString();

    auto bad = sendAndWait(client, {"GET", QUrl(QStringLiteral("no scheme here"))});
    ASSERT_TRUE(bad && !bad->ok());
    EXPECT_TRUE(qv::isHttpError(bad->error(), qv::HttpError::badUrl));
}

TEST(HttpClientTest, TimeoutFollowsTheSchedulerNotTheWallClock)
{
    HttpFixture server;
    server.on("GET", "/slow", HttpFixture::Reply {.hang = true});
    qv::test::VirtualTime time;
    HttpClient client(time);
    // Shared with the completion, so that one which runs after a failed assertion has ended the
    // test still writes to living memory.
    const auto outcome = std::make_shared<std::optional<Result<HttpResponse>>>();
    HttpRequest request {"GET", QUrl(server.baseUrl() + QStringLiteral("/slow"))};
    request.timeout = 60s;
    client.send(request, [outcome](Result<HttpResponse> r) { *outcome = std::move(r); });
    // The request has to be under way before the clock moves, or the 59 s would not be counted
    // against it.
    ASSERT_TRUE(server.waitForRequests(1));

    time.advance(59s);
    // This waits 100 ms of real time, which gives a timeout that fires too early the chance to
    // show up.
    qv::test::waitUntil([&] { return outcome->has_value(); }, 100ms);
    EXPECT_FALSE(outcome->has_value());

    // 59 s + 1 s reaches the 60 s timeout exactly. The completion still has to be delivered, hence
    // another wait.
    time.advance(1s);
    ASSERT_TRUE(qv::test::waitUntil([&] { return outcome->has_value(); }));
    ASSERT_FALSE((*outcome)->ok());
    EXPECT_TRUE(qv::isHttpError((*outcome)->error(), qv::HttpError::timedOut));
}

TEST(HttpClientTest, BlockingSendWorksWhileTheMainThreadWaits)
{
    HttpFixture server;
    server.on("POST", "/api/v1/leave", HttpFixture::Reply::json(200, {{"code", 0}}));
    server.on("POST", "/api/v1/slow", HttpFixture::Reply {.status = 200, .delay = 2s});
    HttpClient client;

    const auto answered =
        client.sendBlocking({"POST", QUrl(server.baseUrl() + QStringLiteral("/api/v1/leave"))}, 1500ms);
    ASSERT_TRUE(answered.ok());
    EXPECT_EQ(answered->status, 200);

    // The server holds this answer for 2 s, so the 100 ms limit runs out first and is reported
    // with the same kind as a timeout of send.
    const auto late = client.sendBlocking({"POST", QUrl(server.baseUrl() + QStringLiteral("/api/v1/slow"))}, 100ms);
    ASSERT_FALSE(late.ok());
    EXPECT_TRUE(qv::isHttpError(late.error(), qv::HttpError::timedOut));
}

TEST(HttpClientTest, DroppedConnectionIsAnError)
{
    HttpFixture server;
    // Repeated: the network stack retries an idempotent request once on a fresh connection.
    server.on("GET", "/drop", HttpFixture::Reply {.drop = true}, true);
    HttpClient client;
    const auto outcome = sendAndWait(client, {"GET", QUrl(server.baseUrl() + QStringLiteral("/drop"))});
    ASSERT_TRUE(outcome.has_value());
    EXPECT_FALSE(outcome->ok());
}

// Qt sends a request again on a new connection when its connection closes before any answer. An
// action (POST, PATCH) must reach the server once and fail clearly; the others keep Qt's retry.
TEST(HttpClientTest, AnActionIsNeverSentAgainAfterTheConnectionClosedWithoutAnAnswer)
{
    // POST comes with a small, an empty and a 300 KB body, since the rule must not depend on how
    // the body is sent. GET, PUT and DELETE are idempotent in HTTP, so repeating them does no
    // harm.
    const struct {
        QByteArray method;
        QByteArray body;
        bool sentAgain;
    } cases[] {
        {"POST", R"({"uid":"1012","action":"mute"})", false},
        {"POST", "", false},
        {"POST", QByteArray(300 * 1024, 'q'), false}, // read by Qt in many pieces
        {"PATCH", R"({"name":"青"})", false},
        {"GET", "", true},
        {"PUT", R"({"name":"青"})", true},
        {"DELETE", "", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.method.toStdString() + " " + c.body.left(40).toStdString());
        // A new server for each case means that its list of requests holds only this case's
        // attempts.
        HttpFixture server;
        // Repeated, so a second attempt is dropped as well: it shows in the count, and the request
        // fails for every method.
        server.on(c.method, "/api/v1/act", HttpFixture::Reply {.drop = true}, true);
        HttpClient client;
        HttpRequest request {c.method, QUrl(server.baseUrl() + QStringLiteral("/api/v1/act"))};
        request.body = c.body;
        const auto outcome = sendAndWait(client, request);
        ASSERT_TRUE(outcome.has_value());
        ASSERT_FALSE(outcome->ok());
        EXPECT_TRUE(qv::isHttpError(outcome->error(), qv::HttpError::cannotConnect))
            << outcome->error().message.toStdString();
        const auto received = server.requests();
        ASSERT_FALSE(received.empty());
        // The whole body had arrived before the connection closed, so a server could already have
        // acted on it. That is why an action must not go out twice.
        EXPECT_EQ(received[0].body, c.body);
        if (c.sentAgain) {
            // At least two, since how often Qt tries again is its own affair.
            EXPECT_GE(received.size(), 2u);
            continue;
        }
        EXPECT_EQ(received.size(), 1u);
        // The retried methods fail with the same kind, cannotConnect; only this message tells a
        // caller that the action went out once.
        EXPECT_EQ(outcome->error().message,
                  QStringLiteral("The connection closed before an answer; the request was not sent again."));
    }
}

} // namespace
