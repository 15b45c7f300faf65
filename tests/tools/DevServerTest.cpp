/*
 * Runs the dev server binary as a child process and talks to it over plain HTTP. The server gets
 * port 0 and prints the address it really listens on; the tests read the base url from that line,
 * send blocking requests to it and finally check the exit status. Waiting for the line is also
 * what keeps the first request from arriving too early.
 */
#include "platform/base/HttpClient.h"
#include "platform/base/Json.h"
#include "tests/fixtures/ChildProcess.h"
#include "tests/fixtures/Wait.h"

#include <signal.h>

#include <gtest/gtest.h>

namespace {

// The dev server as a user runs it: a separate program on 127.0.0.1, stopped with SIGTERM.
TEST(DevServerTest, AnswersHealthAndConfigThenStopsOnTerm)
{
    qv::test::ChildProcess server(
        QStringLiteral(QUORVANE_DEVSERVER_BINARY),
        {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--relay-port"), QStringLiteral("0")});
    ASSERT_TRUE(server.started());
    // The capture group holds the whole base url including the chosen port, and request paths are
    // appended to it directly.
    const auto listening =
        server.waitForLine(QRegularExpression(QStringLiteral("listening on (http://127\\.0\\.0\\.1:\\d+)")));
    ASSERT_TRUE(listening) << server.output().toStdString();
    const QString base = listening->captured(1);

    qv::HttpClient client;
    auto get = [&](const QString &path) {
        return client.sendBlocking({"GET", QUrl(base + path)}, std::chrono::seconds(5));
    };
    const auto health = get(QStringLiteral("/health"));
    ASSERT_TRUE(health.ok());
    EXPECT_EQ(health->status, 200);

    const auto config = get(QStringLiteral("/api/v1/config"));
    ASSERT_TRUE(config.ok());
    EXPECT_EQ(config->status, 200);
    const auto body = qv::json::parse(config->body);
    ASSERT_TRUE(body.ok());
    // Answers carry their own `code` beside the HTTP status: 0 goes with status 200, while an
    // error repeats the status, as the 404 below does.
    EXPECT_EQ((*body)["code"], 0);
    EXPECT_TRUE((*body)["data"]["video"]["record"].is_object());
    EXPECT_TRUE((*body)["data"]["video"]["interactive"].is_object());
    EXPECT_TRUE((*body)["data"]["policy"]["version"].is_string());

    const auto missing = get(QStringLiteral("/api/v1/nothing-here"));
    ASSERT_TRUE(missing.ok());
    EXPECT_EQ(missing->status, 404);
    EXPECT_EQ((*qv::json::parse(missing->body))["code"], 404);

    // The `$` requires the logged line to end with the path, so anything logged after it would
    // fail the match.
    EXPECT_TRUE(server.waitForLine(QRegularExpression(QStringLiteral("devserver: GET /api/v1/config$"))))
        << server.output().toStdString();
    // Status 0 means the server handled the signal and returned normally; by default SIGTERM would
    // have killed it. The output is searched after the exit, when the last line has been written.
    EXPECT_EQ(server.signalAndWait(SIGTERM), 0);
    EXPECT_TRUE(server.output().contains(QStringLiteral("devserver: stopped")));
}

// Runs the same sequence on both upload routes: one good upload, then the malformed ones, then a
// look at the dev listing. As the listing is read last, it also shows that no refused body was
// stored.
TEST(DevServerTest, StoresDiagnosticUploadsAndShowsThemUnderDev)
{
    qv::test::ChildProcess server(
        QStringLiteral(QUORVANE_DEVSERVER_BINARY),
        {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--relay-port"), QStringLiteral("0")});
    const auto listening =
        server.waitForLine(QRegularExpression(QStringLiteral("listening on (http://127\\.0\\.0\\.1:\\d+)")));
    ASSERT_TRUE(listening) << server.output().toStdString();
    const QString base = listening->captured(1);
    qv::HttpClient client;
    // Past the JSON depth limit: refused like any malformed body instead of overflowing the stack.
    const QByteArray deep = QByteArray(200000, '[') + QByteArray(200000, ']');

    // `upload` is both the body that is sent and the entry expected in the listing under
    // `listKey`. `malformed` holds bodies that must each get a 400.
    struct Case {
        const char *uploadPath;
        const char *devPath;
        const char *listKey;
        qv::json::Json upload;
        std::vector<QByteArray> malformed;
    };
    // The malformed bodies fail at different depths: text that is no JSON, a container of the
    // wrong type, an entry that is no object or a report without its clientReportId, and finally
    // nesting that is too deep.
    const Case cases[] = {
        {"/api/v1/crash/errors",
         "/__dev/crash/errors",
         "batches",
         {{"platform", "macos"}, {"events", {{{"clientReportId", "a"}}, {{"clientReportId", "b"}}}}},
         {"not json", R"({"events":{}})", R"({"events":[1]})",
          R"({"events":[{"clientReportId":"d","context":)" + deep + "}]}"}},
        {"/api/v1/crash/report",
         "/__dev/crash/reports",
         "reports",
         {{"clientReportId", "c"}, {"kind", "native"}},
         {"not json", "[]", R"({"kind":"native"})", R"({"clientReportId":"d","stack":)" + deep + "}"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.uploadPath);
        const auto post = [&](const QByteArray &body) {
            return client.sendBlocking(
                {"POST", QUrl(base + QLatin1String(c.uploadPath)), {{"Content-Type", "application/json"}}, body},
                std::chrono::seconds(5));
        };
        const auto accepted = post(QByteArray::fromStdString(c.upload.dump()));
        ASSERT_TRUE(accepted.ok());
        EXPECT_EQ(accepted->status, 200);
        const auto answer = qv::json::parse(accepted->body);
        EXPECT_EQ((*answer)["code"], 0);
        EXPECT_EQ((*answer)["data"]["stored"], true);

        for (const QByteArray &bad : c.malformed) {
            const auto refused = post(bad);
            ASSERT_TRUE(refused.ok());
            // The message shows only the first 80 bytes, since the deeply nested bodies are over
            // 400,000 bytes long.
            EXPECT_EQ(refused->status, 400) << bad.left(80).toStdString();
            EXPECT_EQ((*qv::json::parse(refused->body))["code"], 400);
        }

        const auto stored =
            client.sendBlocking({"GET", QUrl(base + QLatin1String(c.devPath))}, std::chrono::seconds(5));
        ASSERT_TRUE(stored.ok());
        const auto listing = qv::json::parse(stored->body);
        ASSERT_TRUE(listing.ok());
        // Compares with a list of exactly one entry, so a changed upload or an extra one fails.
        EXPECT_EQ((*listing)["data"][c.listKey], qv::json::Json::array({c.upload}));
    }
    EXPECT_EQ(server.signalAndWait(SIGTERM), 0);
}

// 70000 lies above 65535, the highest TCP port, so the server must exit with status 2 and not
// start on some other port.
TEST(DevServerTest, RefusesABadPort)
{
    qv::test::ChildProcess server(QStringLiteral(QUORVANE_DEVSERVER_BINARY),
                                  {QStringLiteral("--port"), QStringLiteral("70000")});
    ASSERT_TRUE(server.started());
    EXPECT_EQ(server.waitForExit(), 2);
}

} // namespace
