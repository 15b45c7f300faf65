// The update manager against the real dev server: no release, then releases posted under /__dev/,
// each checked, fetched and verified or refused as the client would.
#include "app/Update/AppUpdateCheckPart.h"
#include "tests/app/Update/AppUpdateManagerHarness.h"
#include "tests/fixtures/ChildProcess.h"
#include "tests/fixtures/Wait.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using qv::json::Json;
using qv::test::ChildProcess;
using qv::test::UpdateManagerHarness;

class AppUpdateDevServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto match =
            server.waitForLine(QRegularExpression(QStringLiteral("listening on (http://127\\.0\\.0\\.1:\\d+)")));
        ASSERT_TRUE(match) << server.output().toStdString();
        base = match->captured(1);
        QFile file(packageFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(package);
    }
    QString packageFile() const { return packages.filePath(QStringLiteral("Quorvane-linux.tgz")); }

    // Posts a release; answers the HTTP status.
    int post(Json release)
    {
        release["packageFile"] = packageFile().toStdString();
        const auto reply = poster.sendBlocking(
            qv::HttpRequest::jsonPost(QUrl(base + QStringLiteral("/__dev/update/release")), release, 5s), 5s);
        return reply ? reply->status : -1;
    }
    // One automatic check; waits until `line` is logged.
    bool checkUntil(UpdateManagerHarness &h, const QString &line)
    {
        h.manager->check().checkForUpdate(false);
        return qv::test::waitUntil([&] { return h.log.count(line) > 0; }, 10s);
    }

    QTemporaryDir packages; // the dev server's update folder
    ChildProcess server {QStringLiteral(QUORVANE_DEVSERVER_BINARY),
                         {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--relay-port"),
                          QStringLiteral("0"), QStringLiteral("--update-dir"), packages.path()}};
    QString base;
    const QByteArray package = QByteArray(200 * 1024, 'd');
    qv::HttpClient poster;
};

TEST_F(AppUpdateDevServerTest, ReleasesAreOfferedFetchedAndVerified)
{
    UpdateManagerHarness h({QStringLiteral("QuorvaneMacApp")}, base);
    ASSERT_TRUE(checkUntil(h, QStringLiteral("app-update: platform=linux current=0.4.0 latest=0.4.0 hasUpdate=false "
                                             "force=false source=devserver")));
    EXPECT_FALSE(h.manager->state().payload);

    ASSERT_EQ(post({{"version", "0.5.0"}, {"notes", "修复若干问题"}}), 200);
    const QString stored = h.updatesDir() + QStringLiteral("/0.5.0/Quorvane-linux.tgz");
    ASSERT_TRUE(checkUntil(h, QStringLiteral("app-update: 下载完成并校验通过 ") + stored));
    EXPECT_EQ(h.manager->state().payload->releaseNotes, QStringLiteral("修复若干问题"));
    EXPECT_FALSE(h.manager->forcedUpdatePending());
    QFile file(stored);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), package);
    EXPECT_EQ(h.calls.lines(), std::vector<QString> {QStringLiteral("promptNowOrLater")});

    // The same release again: the stored package is taken without a download.
    h.calls.clear();
    const QString offered = QStringLiteral(
        "app-update: platform=linux current=0.4.0 latest=0.5.0 hasUpdate=true force=false source=devserver");
    h.manager->check().checkForUpdate(false);
    ASSERT_TRUE(qv::test::waitUntil([&] { return h.log.count(offered) == 2; }));
    EXPECT_EQ(h.manager->state().stateMachine->phase(), AppUpdatePhase::ready(stored));
    EXPECT_EQ(h.log.count(QStringLiteral("app-update: 下载完成并校验通过 ") + stored), 1);

    // A blocked release is offered for the web page only.
    h.calls.clear();
    ASSERT_EQ(post({{"version", "0.6.0"}, {"force", true}, {"blockedNotice", "请到官网下载"}}), 200);
    ASSERT_TRUE(checkUntil(h, QStringLiteral("app-update: 应用内更新不可用(服务端阻断),只提供网页下载:请到官网下载")));
    EXPECT_TRUE(h.manager->forcedUpdatePending());
    EXPECT_EQ(h.manager->state().stateMachine->phase(), AppUpdatePhase::manual(QStringLiteral("应用内更新不可用")));
    EXPECT_EQ(h.manager->state().stateMachine->primaryActionTitle(), QStringLiteral("前往网页下载"));
    EXPECT_EQ(h.calls.lines(),
              (std::vector<QString> {QStringLiteral("closeMeetingSurfaces"), QStringLiteral("presentForceAlert")}));

    // An announced size below the file's: the transfer stops as soon as it is exceeded.
    ASSERT_EQ(post({{"version", "0.7.0"}, {"sizeBytes", 1000}}), 200);
    h.manager->check().checkForUpdate(false);
    ASSERT_TRUE(qv::test::waitUntil([&] { return !h.reports.empty(); }, 10s));
    EXPECT_TRUE(h.reports.back().message.startsWith(QStringLiteral("更新包下载失败:安装包大小不符(期望 1000,实际 ")))
        << h.reports.back().message.toStdString();
    // The verified 0.5.0 package stays: other versions go only after a success.
    EXPECT_EQ(QDir(h.updatesDir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList {QStringLiteral("0.5.0")});

    // A release whose file cannot be read is refused.
    const auto refused = poster.sendBlocking(
        qv::HttpRequest::jsonPost(QUrl(base + QStringLiteral("/__dev/update/release")),
                                  Json {{"packageFile", "/nonexistent/p.tgz"}, {"version", "0.8.0"}}, 5s),
        5s);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 400);
}

} // namespace
