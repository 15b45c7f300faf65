#include "platform/base/HttpClient.h"
#include "platform/base/Json.h"
#include "tests/fixtures/ChildProcess.h"
#include "tests/fixtures/Wait.h"
#include "tools/devserver/UpdateReleases.h"

#include <signal.h>
#include <sys/stat.h>

#include <QCryptographicHash>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The dev server as a user runs it: a separate program on 127.0.0.1, stopped with SIGTERM.
TEST(DevServerTest, AnswersHealthAndConfigThenStopsOnTerm)
{
    qv::test::ChildProcess server(
        QStringLiteral(QUORVANE_DEVSERVER_BINARY),
        {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--relay-port"), QStringLiteral("0")});
    ASSERT_TRUE(server.started());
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
    EXPECT_EQ((*body)["code"], 0);
    EXPECT_TRUE((*body)["data"]["video"]["record"].is_object());
    EXPECT_TRUE((*body)["data"]["video"]["interactive"].is_object());
    EXPECT_TRUE((*body)["data"]["policy"]["version"].is_string());

    const auto missing = get(QStringLiteral("/api/v1/nothing-here"));
    ASSERT_TRUE(missing.ok());
    EXPECT_EQ(missing->status, 404);
    EXPECT_EQ((*qv::json::parse(missing->body))["code"], 404);

    EXPECT_TRUE(server.waitForLine(QRegularExpression(QStringLiteral("devserver: GET /api/v1/config$"))))
        << server.output().toStdString();
    EXPECT_EQ(server.signalAndWait(SIGTERM), 0);
    EXPECT_TRUE(server.output().contains(QStringLiteral("devserver: stopped")));
}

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

    struct Case {
        const char *uploadPath;
        const char *devPath;
        const char *listKey;
        qv::json::Json upload;
        std::vector<QByteArray> malformed;
    };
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
            EXPECT_EQ(refused->status, 400) << bad.left(80).toStdString();
            EXPECT_EQ((*qv::json::parse(refused->body))["code"], 400);
        }

        const auto stored =
            client.sendBlocking({"GET", QUrl(base + QLatin1String(c.devPath))}, std::chrono::seconds(5));
        ASSERT_TRUE(stored.ok());
        const auto listing = qv::json::parse(stored->body);
        ASSERT_TRUE(listing.ok());
        EXPECT_EQ((*listing)["data"][c.listKey], qv::json::Json::array({c.upload}));
    }
    EXPECT_EQ(server.signalAndWait(SIGTERM), 0);
}

// A release names a regular file of bounded size in the update folder: anything else is refused at
// once, and the server goes on answering.
TEST(DevServerTest, ReleasesComeOnlyFromTheUpdateFolder)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("updates"));
    ASSERT_TRUE(QDir().mkpath(folder));
    qv::test::ChildProcess server(QStringLiteral(QUORVANE_DEVSERVER_BINARY),
                                  {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--relay-port"),
                                   QStringLiteral("0"), QStringLiteral("--update-dir"), folder});
    const auto listening =
        server.waitForLine(QRegularExpression(QStringLiteral("listening on (http://127\\.0\\.0\\.1:\\d+)")));
    ASSERT_TRUE(listening) << server.output().toStdString();
    const QString base = listening->captured(1);
    qv::HttpClient client;
    const auto post = [&](const QString &packageFile) {
        return client.sendBlocking(
            qv::HttpRequest::jsonPost(QUrl(base + QStringLiteral("/__dev/update/release")),
                                      {{"packageFile", packageFile.toStdString()}, {"version", "9.0.0"}},
                                      std::chrono::seconds(5)),
            std::chrono::seconds(5));
    };

    const QString outside = dir.filePath(QStringLiteral("outside.tgz"));
    const QString sparse = QDir(folder).filePath(QStringLiteral("huge.tgz"));
    for (const auto &[path, bytes] : {std::pair {outside, qint64(10)}, {sparse, qint64(0)}}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(bytes, 'o'));
    }
    // Past the bound without taking the disk.
    ASSERT_TRUE(QFile::resize(sparse, qv::devserver::UpdateReleases::kMaxPackageBytes + 1));
    ASSERT_EQ(::mkfifo(QFile::encodeName(QDir(folder).filePath(QStringLiteral("pipe.tgz"))).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), QDir(folder).filePath(QStringLiteral("zero.tgz"))));
    ASSERT_TRUE(QFile::link(outside, QDir(folder).filePath(QStringLiteral("away.tgz"))));
    for (const QString &refused :
         {QStringLiteral("/dev/zero"), QStringLiteral("/etc/hostname"), outside, QStringLiteral("../outside.tgz"),
          QStringLiteral("zero.tgz"), QStringLiteral("away.tgz"), QStringLiteral("pipe.tgz"),
          QStringLiteral("huge.tgz"), QStringLiteral("missing.tgz"), folder}) {
        const auto answer = post(refused);
        ASSERT_TRUE(answer.ok()) << refused.toStdString();
        EXPECT_EQ(answer->status, 400) << refused.toStdString() << ": " << answer->body.toStdString();
    }
    const auto health = client.sendBlocking({"GET", QUrl(base + QStringLiteral("/health"))}, std::chrono::seconds(5));
    ASSERT_TRUE(health.ok());
    EXPECT_EQ(health->status, 200);

    // A package in the folder, by its path or its name, is offered and served as it is.
    const QByteArray package(300 * 1024, 'p');
    QFile file(QDir(folder).filePath(QStringLiteral("Quorvane-linux.tgz")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(package);
    file.close();
    const QString digest = QString::fromLatin1(QCryptographicHash::hash(package, QCryptographicHash::Sha256).toHex());
    for (const QString &named : {file.fileName(), QStringLiteral("Quorvane-linux.tgz")}) {
        const auto answer = post(named);
        ASSERT_TRUE(answer.ok());
        EXPECT_EQ(answer->status, 200) << answer->body.toStdString();
        EXPECT_EQ((*qv::json::parse(answer->body))["data"]["sha256"], digest.toStdString());
    }
    const auto served = client.sendBlocking({"GET", QUrl(base + QStringLiteral("/__dev/update/Quorvane-linux.tgz"))},
                                            std::chrono::seconds(5));
    ASSERT_TRUE(served.ok());
    EXPECT_EQ(served->status, 200);
    EXPECT_TRUE(served->body == package);
    EXPECT_EQ(server.signalAndWait(SIGTERM), 0);

    // Without an update folder a release is given at start only, from anywhere.
    qv::test::ChildProcess started(QStringLiteral(QUORVANE_DEVSERVER_BINARY),
                                   {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--relay-port"),
                                    QStringLiteral("0"), QStringLiteral("--update-release"),
                                    QStringLiteral(R"({"packageFile":"%1","version":"9.0.0"})").arg(outside)});
    const auto startedListening =
        started.waitForLine(QRegularExpression(QStringLiteral("listening on (http://127\\.0\\.0\\.1:\\d+)")));
    ASSERT_TRUE(startedListening) << started.output().toStdString();
    const auto refused = client.sendBlocking(
        qv::HttpRequest::jsonPost(QUrl(startedListening->captured(1) + QStringLiteral("/__dev/update/release")),
                                  {{"packageFile", file.fileName().toStdString()}, {"version", "9.1.0"}},
                                  std::chrono::seconds(5)),
        std::chrono::seconds(5));
    ASSERT_TRUE(refused.ok());
    EXPECT_EQ(refused->status, 400);
    const auto offered =
        client.sendBlocking({"GET", QUrl(startedListening->captured(1) + QStringLiteral("/__dev/update/outside.tgz"))},
                            std::chrono::seconds(5));
    ASSERT_TRUE(offered.ok());
    EXPECT_EQ(offered->body, QByteArray(10, 'o'));
}

TEST(DevServerTest, RefusesABadPort)
{
    qv::test::ChildProcess server(QStringLiteral(QUORVANE_DEVSERVER_BINARY),
                                  {QStringLiteral("--port"), QStringLiteral("70000")});
    ASSERT_TRUE(server.started());
    EXPECT_EQ(server.waitForExit(), 2);
}

} // namespace
