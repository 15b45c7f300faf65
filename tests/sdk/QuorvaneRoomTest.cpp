/*
 * Drives createRoom against a local HTTP server whose replies each test sets, and checks both the
 * result handed to the completion and the requests the server saw. Most tests go through call(),
 * which waits for the outcome and confirms that it came once. The refusal and timeout tests call
 * createRoom themselves, because the first needs the outcome before the call returns and the
 * second moves the clock by hand.
 */
#include "sdk/QuorvaneRoom.h"

#include "tests/fixtures/HttpFixture.h"
#include "tests/fixtures/VirtualTime.h"
#include "tests/fixtures/Wait.h"
#include "tests/sdk/MainThreadDrain.h"
#include "tests/sdk/QtPrinters.h"

#include <gtest/gtest.h>

using namespace Quorvane;
using qv::test::HttpFixture;

namespace {

// The refused base is appended to this text as it stands, so for a null base the whole message is
// this prefix alone.
const QString kTransportRule = QStringLiteral("authServerUrl 必须为 https/wss(本地回环除外): ");

class CreateRoomTest : public ::testing::Test {
protected:
    // Starts the call and waits for its one outcome, which the completion owns: one that comes
    // after a wait that timed out finds it alive.
    qv::Result<Room> call(const QString &base, qv::HttpClient &client)
    {
        // The count is kept beside the outcome because a second completion would simply overwrite
        // the first result and go unnoticed.
        struct Seen {
            std::optional<qv::Result<Room>> outcome;
            int calls = 0;
        };
        const auto seen = std::make_shared<Seen>();
        createRoom(
            base, QStringLiteral("app-token-1"),
            [seen](qv::Result<Room> result) {
                ++seen->calls;
                seen->outcome = std::move(result);
            },
            client);
        EXPECT_TRUE(qv::test::waitUntil([&] { return seen->outcome.has_value(); }));
        // Draining before the count is checked gives a duplicate completion, queued behind the
        // first, the chance to show up as a second call.
        EXPECT_TRUE(qv::test::drainMainThread());
        EXPECT_EQ(seen->calls, 1);
        // After a wait that timed out there is no outcome; a default Error then gives the caller a
        // failed result instead of an empty optional to read.
        return seen->outcome.value_or(qv::Error {});
    }
    qv::Result<Room> call(const QString &base) { return call(base, http); }

    // Declared before the client and therefore destroyed after it, so the default client does not
    // outlive the server it talks to.
    HttpFixture server;
    qv::HttpClient http;
};

} // namespace

TEST_F(CreateRoomTest, RefusesAnInsecureBaseAtOnceWithoutARequest)
{
    const QString bases[] = {
        QStringLiteral("http://127.0.0.2:%1").arg(server.port()),
        QStringLiteral("http://example.com"),
        QStringLiteral("ws://10.0.0.1"),
        QStringLiteral("ftp://127.0.0.1"),
        QStringLiteral("not a url"),
        QString(),
    };
    for (const QString &base : bases) {
        std::optional<qv::Result<Room>> outcome;
        // The lambda may capture a local by reference only because a refusal is delivered before
        // createRoom returns.
        createRoom(
            base, QStringLiteral("t"), [&](qv::Result<Room> result) { outcome = std::move(result); }, http);
        ASSERT_TRUE(outcome.has_value()) << "delivered on the calling thread before returning: " << base.toStdString();
        ASSERT_FALSE(outcome->ok());
        EXPECT_EQ(outcome->error(), (qv::Error {QStringLiteral("Quorvane"), -1, kTransportRule + base}));
    }
    ASSERT_TRUE(qv::test::drainMainThread());
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(CreateRoomTest, PostsTheAppTokenAndReadsTheRoom)
{
    // The fraction in exp has to survive as a double, and the unknown member x must not spoil the
    // room.
    server.on(
        "POST", "/rooms",
        HttpFixture::Reply::json(200, {{"roomId", "r-1"}, {"roomToken", "tok"}, {"exp", 1700003600.5}, {"x", 1}}));
    const auto result = call(server.baseUrl());
    ASSERT_TRUE(result.ok()) << result.error().message.toStdString();
    EXPECT_EQ(*result, (Room {QStringLiteral("r-1"), QStringLiteral("tok"), 1700003600.5}));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    // The whole body is compared, so an extra member in the request would fail here as well as a
    // missing one.
    EXPECT_EQ(requests[0].jsonBody().value(), (qv::json::Json {{"appToken", "app-token-1"}}));
}

TEST_F(CreateRoomTest, TrailingSlashIsJoinedPlainly)
{
    // The call asks for base + "/rooms", "//rooms" here; Qt's HTTP layer normalises the request
    // path and folds the double slash before it reaches the wire.
    server.on("POST", "/rooms", HttpFixture::Reply::json(200, {{"roomId", "r"}, {"roomToken", "t"}}));
    EXPECT_TRUE(call(server.baseUrl() + QStringLiteral("/")).ok());
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].path, "/rooms");
}

TEST_F(CreateRoomTest, ExpiryIsZeroUnlessANumber)
{
    // A missing, textual or null exp costs only the expiry: the room is still returned, with exp
    // at 0.
    const qv::json::Json answers[] = {
        {{"roomId", "r"}, {"roomToken", "t"}},
        {{"roomId", "r"}, {"roomToken", "t"}, {"exp", "1700003600"}},
        {{"roomId", "r"}, {"roomToken", "t"}, {"exp", nullptr}},
    };
    for (const auto &answer : answers) {
        server.on("POST", "/rooms", HttpFixture::Reply::json(200, answer));
        const auto result = call(server.baseUrl());
        ASSERT_TRUE(result.ok()) << answer.dump();
        EXPECT_EQ(result->exp, 0.0) << answer.dump();
    }
}

TEST_F(CreateRoomTest, AnswersThatAreNotARoomFailWithTheStatusAndBody)
{
    // Success takes status 200 exactly and an object in which both members are texts. So a perfect
    // body with 201 fails, and so does 200 with the number 12 as roomId.
    const struct {
        int status;
        QByteArray body;
        QString text; // the body as the message shows it
    } cases[] = {
        {201, R"({"roomId":"r","roomToken":"t"})", QStringLiteral(R"({"roomId":"r","roomToken":"t"})")},
        {200, R"({"roomId":12,"roomToken":"t"})", QStringLiteral(R"({"roomId":12,"roomToken":"t"})")},
        {200, R"({"roomId":"r"})", QStringLiteral(R"({"roomId":"r"})")},
        {200, R"(["r","t"])", QStringLiteral(R"(["r","t"])")},
        {200, "", QString()},
        {500, "服务繁忙", QStringLiteral("服务繁忙")},
        {502, "\xff\xfe bad", QString()},
    };
    for (const auto &c : cases) {
        server.on("POST", "/rooms", HttpFixture::Reply::text(c.status, c.body));
        const auto result = call(server.baseUrl());
        ASSERT_FALSE(result.ok()) << c.status;
        // The error code is the HTTP status, even when that is 200. The 500 case reads "createRoom
        // 失败(500): 服务繁忙", while the 502 body is not UTF-8 and adds nothing after the colon. The
        // status is filled in before the body is appended, so a percent sign in a body would stay
        // as it is.
        EXPECT_EQ(result.error(), (qv::Error {QStringLiteral("Quorvane"), c.status,
                                              QStringLiteral("createRoom 失败(%1): ").arg(c.status) + c.text}));
    }
}

TEST_F(CreateRoomTest, TransportErrorsPassThrough)
{
    // Repeated, so a second copy of the request would be answered too: a room is created once.
    server.on("POST", "/rooms", HttpFixture::Reply {.drop = true}, true);
    const auto result = call(server.baseUrl());
    ASSERT_FALSE(result.ok());
    // The HTTP client's own error domain must come through, not the "Quorvane" domain used for
    // refusals and bad answers.
    EXPECT_EQ(result.error().domain, QLatin1String(qv::kHttpErrorDomain)) << result.error().message.toStdString();
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(CreateRoomTest, TimesOutAfterSixtySeconds)
{
    // Declared first so that it outlives the client built on it.
    qv::test::VirtualTime time;
    qv::HttpClient client(time);
    server.on("POST", "/rooms", HttpFixture::Reply {.hang = true});

    // Shared with the completion, so an assertion that ends the test early cannot leave the
    // callback writing to a dead local.
    const auto outcome = std::make_shared<std::optional<qv::Result<Room>>>();
    createRoom(
        server.baseUrl(), QStringLiteral("t"), [outcome](qv::Result<Room> result) { *outcome = std::move(result); },
        client);
    // The clock stays put until the server has the request, so that what times out is a request in
    // flight.
    ASSERT_TRUE(server.waitForRequests(1));
    // 59,999 ms must leave the call open and the one millisecond added below must end it, which
    // pins the limit at exactly 60,000 ms.
    time.advance(std::chrono::milliseconds(59'999));
    ASSERT_TRUE(qv::test::drainMainThread());
    EXPECT_FALSE(outcome->has_value());

    time.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(qv::test::waitUntil([&] { return outcome->has_value(); }));
    ASSERT_FALSE((*outcome)->ok());
    EXPECT_TRUE(qv::isHttpError((*outcome)->error(), qv::HttpError::timedOut))
        << (*outcome)->error().message.toStdString();
}
