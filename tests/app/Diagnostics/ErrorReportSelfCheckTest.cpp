/*
 * Runs the built app as a child process with -errorReportSelfCheck and judges it from outside: by
 * exit code, printed lines, files in the queue directory and requests that reached the HTTP
 * fixture. The enqueue mode leaves its folded event on disk, the check mode also tries to upload
 * it. Both run only with an explicit root, an explicit non-production upload base and the dev
 * channel, which the shared arguments supply and the refusal cases take away one by one. The final
 * test starts the app normally instead and ends it with a signal.
 */
#include "platform/base/Json.h"
#include "tests/app/AppHome.h"
#include "tests/fixtures/ChildProcess.h"
#include "tests/fixtures/HttpFixture.h"

#include <signal.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using qv::json::Json;
using qv::test::ChildProcess;
using qv::test::HttpFixture;
using qv::test::linesStartingWith;

// The real executable in a private home (AppHome).
class ErrorReportSelfCheckTest : public ::testing::Test {
protected:
    QString root() const { return home.filePath(QStringLiteral("queue")); }

    QProcessEnvironment environment() const { return home.environment(); }

    // Holds everything the self check demands before it runs. The upload base is the fixture's own
    // address, so requests can be counted there.
    QStringList safeArguments(const QString &mode) const
    {
        return {QStringLiteral("-errorRoot"),
                root(),
                QStringLiteral("-errorUploadBase"),
                server.baseUrl(),
                QStringLiteral("-buildChannel"),
                QStringLiteral("dev"),
                QStringLiteral("-errorReportSelfCheck"),
                mode};
    }

    struct Run {
        // Compared directly with a number in the tests: an empty optional equals no number, so a
        // run without an exit code fails the comparison as well.
        std::optional<int> exitCode;
        QStringList lines;
    };
    // Keeps the two output channels separate, because the result lines must appear on just one of
    // them. The checks inside are EXPECT, since a fatal ASSERT works only in functions that return
    // void.
    Run run(const QStringList &arguments, const QProcessEnvironment &env) const
    {
        ChildProcess app(QStringLiteral(QUORVANE_APP_BINARY), arguments, env, ChildProcess::Channels::separate);
        EXPECT_TRUE(app.started());
        const auto code = app.waitForExit(std::chrono::seconds(40));
        // Every line the check prints is its result, on standard output; none goes to the system log.
        const QString prefix = QStringLiteral("Quorvane: ");
        EXPECT_EQ(linesStartingWith(app.standardError(), prefix), QStringList {}) << app.standardError().toStdString();
        return {code, linesStartingWith(app.standardOutput(), prefix)};
    }
    Run run(const QStringList &arguments) const { return run(arguments, environment()); }

    // The rate limit state also lies in the queue directory as a .json file, so names starting
    // with "ratelimit" are left out. A directory that does not exist gives an empty list, which
    // lets the refusal cases use this too.
    QStringList eventFiles() const
    {
        return QDir(root())
            .entryList({QStringLiteral("*.json")}, QDir::Files)
            .filter(QRegularExpression(QStringLiteral("^(?!ratelimit)")));
    }

    // googletest makes a new fixture object for each test, so no queue, session file or recorded
    // request carries over.
    AppHome home;
    HttpFixture server;
};

TEST_F(ErrorReportSelfCheckTest, EnqueueFoldsTheTwoSamplesAndSkipsTheExpectedCode)
{
    const Run result = run(safeArguments(QStringLiteral("enqueue")));
    ASSERT_EQ(result.exitCode, 0) << result.lines.join(u'\n').toStdString();
    // One line for the targets, one for the queue length and one for each queued event. The size
    // is asserted first because the lines are then read by index.
    ASSERT_EQ(result.lines.size(), 3) << result.lines.join(u'\n').toStdString();
    EXPECT_EQ(
        result.lines[0],
        QStringLiteral("Quorvane: errorReportSelfCheck root=%1 上传base=%2 channel=dev").arg(root(), server.baseUrl()));
    EXPECT_EQ(result.lines[1], QStringLiteral("Quorvane: errorReportSelfCheck 队列 1 条"));
    // The capture is the report id, needed below for the file name. eventCount=2 with a single
    // entry shows that the second sample was folded into the first, and attempts=0 that no upload
    // was tried.
    const auto line =
        QRegularExpression(
            QStringLiteral(
                "^Quorvane: errorReportSelfCheck \\[([0-9a-f-]{36})\\] category=ui type=SelfCheck eventCount=2 "
                "attempts=0 fp=[0-9a-f]{32}$"))
            .match(result.lines[2]);
    ASSERT_TRUE(line.hasMatch()) << result.lines[2].toStdString();

    const QStringList files = eventFiles();
    ASSERT_EQ(files, QStringList {line.captured(1) + QStringLiteral(".json")});
    const auto event = qv::json::readFile(root() + QLatin1Char('/') + files[0]);
    ASSERT_TRUE(event.ok());
    // The phone number is already redacted in the file, so the raw value does not wait on disk for
    // the upload. The context holds one case, "a", although the count is 2: a fold does not merge
    // contexts.
    EXPECT_EQ((*event)["page"], "self_check/sample");
    EXPECT_EQ((*event)["context"]["phone"], "[redacted-phone]");
    EXPECT_EQ((*event)["context"]["case"], "a");
    EXPECT_EQ((*event)["eventCount"], 2);
    // The enqueue mode must not contact the server, even though an upload base was given.
    EXPECT_TRUE(server.requests().empty());
    // The clean exit is marked before the process ends.
    EXPECT_FALSE(QFile::exists(home.filePath(QStringLiteral("data/Quorvane/crash/session.lock"))));
    EXPECT_TRUE(QFile::exists(home.filePath(QStringLiteral("data/Quorvane/crash/session.json"))));
}

TEST_F(ErrorReportSelfCheckTest, CheckUploadsTheQueueWithoutStoredConsent)
{
    // The reply has to be in place before the child starts, because run() returns only after the
    // child has ended or the wait is over.
    server.on("POST", "/api/v1/crash/errors",
              HttpFixture::Reply::json(200, {{"code", 0}, {"data", {{"stored", true}}}}), true);
    // No consent is granted in this home beforehand, unlike in the last test, and the upload must
    // happen all the same.
    const Run result = run(safeArguments(QStringLiteral("check")));
    ASSERT_EQ(result.exitCode, 0) << result.lines.join(u'\n').toStdString();
    // An empty queue has no event lines, so just the targets and the length remain.
    ASSERT_EQ(result.lines.size(), 2) << result.lines.join(u'\n').toStdString();
    EXPECT_EQ(result.lines[1], QStringLiteral("Quorvane: errorReportSelfCheck 队列 0 条"));
    EXPECT_TRUE(eventFiles().isEmpty());

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto body = qv::json::parse(requests[0].body);
    ASSERT_TRUE(body.ok());
    EXPECT_EQ((*body)["platform"], "macos");
    EXPECT_EQ((*body)["buildChannel"], "dev");
    ASSERT_EQ((*body)["events"].size(), 1u);
    const Json &event = (*body)["events"][0];
    EXPECT_EQ(event["category"], "ui");
    EXPECT_EQ(event["exceptionType"], "SelfCheck");
    EXPECT_EQ(event["eventCount"], 2);
    EXPECT_EQ(event["page"], "self_check/sample");
    // The attempt count is bookkeeping of the queue file and must not be sent.
    EXPECT_FALSE(event.contains("attempts"));
}

TEST_F(ErrorReportSelfCheckTest, CheckKeepsTheEventWhenTheServerFails)
{
    server.on("POST", "/api/v1/crash/errors", HttpFixture::Reply::json(500, {{"code", 500}}), true);
    const Run result = run(safeArguments(QStringLiteral("check")));
    // A failed upload does not fail the self check: it still exits with 0, and the outcome shows
    // in the queue lines.
    ASSERT_EQ(result.exitCode, 0);
    ASSERT_EQ(result.lines.size(), 3) << result.lines.join(u'\n').toStdString();
    EXPECT_EQ(result.lines[1], QStringLiteral("Quorvane: errorReportSelfCheck 队列 1 条"));
    // The event stays queued with its attempts raised from 0 to 1. The single request checked next
    // shows that the run does not retry.
    EXPECT_TRUE(result.lines[2].contains(QStringLiteral(" eventCount=2 attempts=1 "))) << result.lines[2].toStdString();
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(ErrorReportSelfCheckTest, RefusesToRunOutsideADevSetupWithExplicitNonProductionTargets)
{
    const QString unknown = QStringLiteral("Quorvane: 未知的 -errorReportSelfCheck 模式 Check(支持 enqueue|check)");
    const QString noRoot =
        QStringLiteral("Quorvane: error-report-self-check 拒绝执行:必须显式给 -errorRoot/QUORVANE_ERROR_ROOT");
    const QString noBase =
        QStringLiteral("Quorvane: error-report-self-check "
                       "拒绝执行:必须显式给非生产上传地址(-errorUploadBase/QUORVANE_ERROR_UPLOAD_BASE)");
    const QString notDev = QStringLiteral(
        "Quorvane: error-report-self-check 拒绝执行:必须用 dev 渠道(-buildChannel dev / QUORVANE_BUILD_CHANNEL=dev)");
    const QString rootArg = root();
    const QString base = server.baseUrl();
    struct Case {
        QStringList arguments;
        QString refusal;
    };
    // Mode names are case-sensitive, so "Check" is unknown. The row lacking a root and also using
    // the release channel pins the order of the checks: the root is reported first. An explicit
    // upload base is not enough either, as the production host is refused even when written with
    // capitals.
    const Case cases[] = {
        {{"-errorRoot", rootArg, "-errorUploadBase", base, "-buildChannel", "dev", "-errorReportSelfCheck", "Check"},
         unknown},
        {{"-errorRoot", rootArg, "-errorUploadBase", base, "-buildChannel", "dev", "-errorReportSelfCheck", ""},
         QStringLiteral("Quorvane: 未知的 -errorReportSelfCheck 模式 (支持 enqueue|check)")},
        {{"-errorUploadBase", base, "-buildChannel", "dev", "-errorReportSelfCheck", "enqueue"}, noRoot},
        {{"-errorUploadBase", base, "-buildChannel", "release", "-errorReportSelfCheck", "enqueue"}, noRoot},
        {{"-errorRoot", rootArg, "-buildChannel", "dev", "-errorReportSelfCheck", "enqueue"}, noBase},
        {{"-errorRoot", rootArg, "-errorUploadBase", "https://API.Quorvane.invalid", "-buildChannel", "dev",
          "-errorReportSelfCheck", "check"},
         noBase},
        {{"-errorRoot", rootArg, "-errorUploadBase", base, "-buildChannel", "release", "-errorReportSelfCheck",
          "enqueue"},
         notDev},
    };
    for (const Case &c : cases) {
        const Run result = run(c.arguments);
        EXPECT_EQ(result.exitCode, 1) << c.arguments.join(u' ').toStdString();
        EXPECT_EQ(result.lines, QStringList {c.refusal}) << c.arguments.join(u' ').toStdString();
        // A refusal has to come before any side effect: no event file here, and no request after
        // all the cases.
        EXPECT_TRUE(eventFiles().isEmpty());
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(ErrorReportSelfCheckTest, TheEnvironmentCanGiveTheRootBaseAndChannel)
{
    auto env = environment();
    env.insert(QStringLiteral("QUORVANE_ERROR_ROOT"), root());
    env.insert(QStringLiteral("QUORVANE_ERROR_UPLOAD_BASE"), server.baseUrl());
    env.insert(QStringLiteral("QUORVANE_BUILD_CHANNEL"), QStringLiteral("dev"));
    // Only the mode is on the command line, so the root, base and channel can come from nowhere
    // but the three variables.
    const Run result = run({QStringLiteral("-errorReportSelfCheck"), QStringLiteral("enqueue")}, env);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(eventFiles().size(), 1);
}

TEST_F(ErrorReportSelfCheckTest, TheFlagWithoutAModeIsIgnored)
{
    // A full launch: the privacy gate must find consent, or it would wait for the user.
    home.grantConsent();
    // Started directly and not through run(), which waits for the process to end by itself; a
    // normal launch keeps running.
    ChildProcess app(QStringLiteral(QUORVANE_APP_BINARY), {QStringLiteral("-errorReportSelfCheck")}, environment());
    ASSERT_TRUE(app.started());
    // The signal must wait for this line. SIGTERM kills a process that has no handler yet, and the
    // exit code 0 expected below needs the app to shut down in its own way.
    ASSERT_TRUE(app.waitForLine(QRegularExpression(QStringLiteral("^QUORVANE_LOG app: launched "))))
        << app.output().toStdString();
    EXPECT_EQ(app.signalAndWait(SIGTERM), 0);
}

} // namespace
