/*
 * Launches the application binary as a child process against an HTTP fixture and checks what it
 * leaves on disk, prints and uploads. The crash tests launch it twice on the same crash root:
 * first in a mode that crashes, then in "check" mode, which finds the first launch's state and
 * tries to deliver it. The reportId in session.json ties the two together, since it names the
 * report's folder and returns as clientReportId in the upload. The remaining tests cover a mode
 * that is unknown and a flag that has no mode.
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

// The real executable crashing on purpose, then recovering and uploading on the next launch.
class CrashSelfTestTest : public ::testing::Test {
protected:
    // Gives the same path for the whole test, so a second launch meets the session.json,
    // session.lock and report folders of the first.
    QString root() const { return home.filePath(QStringLiteral("crash")); }

    QProcessEnvironment environment() const { return home.environment(); }

    struct Run {
        std::optional<int> exitCode; // nothing when the process died by a signal
        QString output;
        QString standardOutput; // the lines a mode prints as its result
        QString standardError;  // the system log
    };
    // Returns only after the wait for the child is over, so callers can read its files straight
    // away.
    Run run(const QString &mode, QStringList extra = {}) const
    {
        // The upload base points at the fixture's server, where the requests are counted. The
        // channel "dev" comes back as buildChannel in the upload and as channel=dev in the check
        // summary.
        QStringList arguments {QStringLiteral("-crashRoot"),       root(),
                               QStringLiteral("-crashUploadBase"), server.baseUrl(),
                               QStringLiteral("-buildChannel"),    QStringLiteral("dev")};
        // The mode is appended even when it is an empty string, so the flag still has an argument
        // after it; that differs from leaving the mode out.
        arguments << extra << QStringLiteral("-crashTest") << mode;
        ChildProcess app(QStringLiteral(QUORVANE_APP_BINARY), arguments, environment(),
                         ChildProcess::Channels::separate);
        // ASSERT_TRUE would not compile here, because gtest's fatal assertions need a function
        // that returns void.
        EXPECT_TRUE(app.started());
        const auto code = app.waitForExit(std::chrono::seconds(90));
        return {code, app.output(), app.standardOutput(), app.standardError()};
    }

    // Gives an empty string when session.json can't be read. The tests call it right after the
    // crashing launch, before the check launch runs on the same root.
    QString sessionReportId() const
    {
        const auto session = qv::json::readFile(root() + QStringLiteral("/session.json"));
        return session ? QString::fromStdString((*session)["reportId"].get<std::string>()) : QString();
    }

    // gtest builds a new fixture object for each test, so request counts and files don't carry
    // over.
    AppHome home;
    HttpFixture server;
};

TEST_F(CrashSelfTestTest, ASignalCrashIsRecoveredAndUploaded)
{
    server.on("POST", "/api/v1/crash/report",
              HttpFixture::Reply::json(200, {{"code", 0}, {"data", {{"stored", true}}}}), true);
    const Run crash = run(QStringLiteral("signal"), {QStringLiteral("-crashDuringClass")});
    // Tests whether there is an exit code, not its value: an exit with 0 would fail here too.
    EXPECT_FALSE(crash.exitCode) << crash.output.toStdString();
    const QString id = sessionReportId();
    ASSERT_FALSE(id.isEmpty());
    // The lock outlives the crashed process; the check launch is expected to remove it.
    EXPECT_TRUE(QFile::exists(root() + QStringLiteral("/session.lock")));
    QFile raw(root() + QLatin1Char('/') + id + QStringLiteral("/raw.txt"));
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(raw.readAll());
    // The prefix stops before the process id, which differs from run to run.
    EXPECT_TRUE(text.startsWith(QStringLiteral("Quorvane native crash\nsignal: SIGSEGV(11)\npid: ")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\nreportId: %1\n--- backtrace ---\n").arg(id)));
    EXPECT_TRUE(text.endsWith(QLatin1Char('\n')));
    EXPECT_GT(text.count(QLatin1Char('\n')), 7); // frames were written

    const Run check = run(QStringLiteral("check"));
    // An empty optional is not equal to 0, so a check launch that dies by a signal fails here as
    // well.
    ASSERT_EQ(check.exitCode, 0) << check.output.toStdString();
    EXPECT_TRUE(check.output.contains(QStringLiteral("上次脏退出(将转正/补报)")));
    const QStringList summary = linesStartingWith(check.standardOutput, QStringLiteral("Quorvane: crashSelfCheck "));
    // The summary belongs on standard output alone; one such line in the system log breaks this.
    EXPECT_EQ(linesStartingWith(check.standardError, QStringLiteral("Quorvane: ")), QStringList {});
    // Has to be fatal, since summary[0] is read next.
    ASSERT_GE(summary.size(), 2) << check.output.toStdString();
    EXPECT_EQ(summary[0], QStringLiteral("Quorvane: crashSelfCheck root=%1 上传base=%2").arg(root(), server.baseUrl()));
    EXPECT_FALSE(QDir(root() + QLatin1Char('/') + id).exists()); // delivered and dequeued
    EXPECT_FALSE(QFile::exists(root() + QStringLiteral("/session.lock")));

    const auto requests = server.requests();
    // One request over both launches: the report is sent exactly once.
    ASSERT_EQ(requests.size(), 1u);
    const auto body = qv::json::parse(requests[0].body);
    ASSERT_TRUE(body.ok());
    EXPECT_EQ(body->size(), 22u); // the 23 keys without "attempts"
    EXPECT_EQ((*body)["clientReportId"], id.toStdString());
    EXPECT_EQ((*body)["kind"], "native");
    EXPECT_EQ((*body)["exceptionType"], "SIGSEGV");
    EXPECT_EQ((*body)["context"]["source"], "signal");
    EXPECT_EQ((*body)["buildChannel"], "dev");
    // Follows from -crashDuringClass above; the managed test omits that flag and expects false.
    EXPECT_EQ((*body)["duringClass"], true);
    EXPECT_EQ((*body)["roomId"], "CRASH-TEST");
    EXPECT_EQ((*body)["uid"], 1);
    EXPECT_EQ((*body)["role"], "HOST");
}

// Unlike the signal mode, this one exits with 0 and has its finished report.json on disk before
// the check launch. The 502 answer then makes the upload fail, so the report has to stay.
TEST_F(CrashSelfTestTest, AnUncaughtExceptionLeavesAManagedReportThatAFailedUploadKeeps)
{
    server.on("POST", "/api/v1/crash/report", HttpFixture::Reply::text(502, "<html>proxy</html>"), true);
    const Run crash = run(QStringLiteral("managed"));
    ASSERT_EQ(crash.exitCode, 0) << crash.output.toStdString();
    const QString id = sessionReportId();
    const QString dir = root() + QLatin1Char('/') + id;
    EXPECT_TRUE(crash.standardError.contains(
        QStringLiteral("Quorvane: 捕获到未捕获的 Obj-C 异常(QuorvaneCrashTest),已留档 %1(下次启动补传)").arg(dir)))
        << crash.output.toStdString();
    const auto report = qv::json::readFile(dir + QStringLiteral("/report.json"));
    ASSERT_TRUE(report.ok());
    EXPECT_EQ(report->size(), 23u);
    EXPECT_EQ((*report)["kind"], "managed");
    EXPECT_EQ((*report)["exceptionType"], "QuorvaneCrashTest");
    EXPECT_EQ((*report)["exceptionMessage"], "-crashTest managed:未捕获的 Obj-C 异常(自检)");
    EXPECT_EQ((*report)["thread"], "main");
    EXPECT_EQ((*report)["context"]["source"], "exception");
    // Only presence is checked, as the frames depend on the build and the machine.
    EXPECT_NE((*report)["stack"], "");
    EXPECT_EQ((*report)["duringClass"], false);

    const Run check = run(QStringLiteral("check"));
    ASSERT_EQ(check.exitCode, 0) << check.output.toStdString();
    // The failed upload is not repeated within the same launch, which matches attempts=1 in the
    // summary.
    EXPECT_EQ(server.requests().size(), 1u);
    // A proxy's error page: the report stays with one attempt counted.
    EXPECT_TRUE(check.standardOutput.contains(
        QStringLiteral(
            "Quorvane: crashSelfCheck [%1] kind=managed channel=dev duringClass=false attempts=1 raw=0 uploaded=false")
            .arg(id)))
        << check.output.toStdString();
}

// An unknown mode (modes are matched exactly) exits with 1 and leaves the session's mark as the
// crash test found it: the clean exit stays unmarked.
TEST_F(CrashSelfTestTest, AnUnknownModeExitsWithOneAndLeavesTheCleanExitUnmarked)
{
    // "Check" differs from a valid mode only by its capital letter, and the empty string is an
    // argument of its own.
    for (const QString &mode : {QStringLiteral("explode"), QStringLiteral("Check"), QString()}) {
        SCOPED_TRACE(mode.toStdString());
        // Clears what the previous mode left, so the lock found below comes from this launch.
        QDir(root()).removeRecursively();
        const Run result = run(mode);
        EXPECT_EQ(result.exitCode, 1);
        // Written to the system log, not printed as a result.
        EXPECT_EQ(
            linesStartingWith(result.standardError, QStringLiteral("Quorvane: ")),
            QStringList {QStringLiteral("Quorvane: 未知的 -crashTest 模式 %1(支持 managed|signal|check)").arg(mode)});
        EXPECT_EQ(linesStartingWith(result.standardOutput, QStringLiteral("Quorvane: ")), QStringList {});
        EXPECT_TRUE(QFile::exists(root() + QStringLiteral("/session.lock"))) << result.output.toStdString();
    }
}

TEST_F(CrashSelfTestTest, TheFlagWithoutAModeIsIgnored)
{
    // Doesn't use run(), which always adds a mode and waits for the process to end by itself; this
    // launch keeps running until TERM.
    ChildProcess app(QStringLiteral(QUORVANE_APP_BINARY),
                     {QStringLiteral("-crashRoot"), root(), QStringLiteral("-crashTest")}, environment());
    ASSERT_TRUE(app.started());
    // TERM is sent only after this line appears, so the test measures quitting after a completed
    // launch.
    ASSERT_TRUE(app.waitForLine(QRegularExpression(QStringLiteral("^QUORVANE_LOG app: launched "))))
        << app.output().toStdString();
    EXPECT_EQ(app.signalAndWait(SIGTERM), 0);
    // A crash root with no earlier session is reported as a clean last exit.
    EXPECT_TRUE(app.output().contains(QStringLiteral("上次干净退出"))) << app.output().toStdString();
}

} // namespace
