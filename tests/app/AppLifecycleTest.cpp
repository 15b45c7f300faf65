/*
 * Runs the real executable as a child process in a private home and ends it with SIGTERM. Each
 * test waits for a log line that shows how far the start has come, sends the signal, and then
 * checks the exit code, the output and the files or defaults left behind. The wait has to come
 * first, since a signal sent too early would hit a process that is still starting.
 */
#include "app/Diagnostics/PrivacyConsentStore.h"
#include "platform/base/UserDefaults.h"
#include "tests/app/AppHome.h"
#include "tests/fixtures/ChildProcess.h"

#include <signal.h>

#include <gtest/gtest.h>

namespace {

using qv::test::ChildProcess;

TEST(AppLifecycleTest, StartsShowsItsWindowAndQuitsCleanlyOnTerm)
{
    AppHome home;
    // Has to be stored before the child starts, because the child would otherwise stop at the
    // consent window and never log "launched".
    home.grantConsent();
    ChildProcess app(QStringLiteral(QUORVANE_APP_BINARY), {}, home.environment());
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(
        app.waitForLine(QRegularExpression(QStringLiteral("^QUORVANE_LOG app: launched .* biz=http://127.0.0.1:1$"))))
        << app.output().toStdString();
    EXPECT_EQ(app.signalAndWait(SIGTERM), 0) << app.output().toStdString();
    EXPECT_TRUE(app.output().contains(QStringLiteral("QUORVANE_LOG app: terminated")));
    // The `data` directory is the XDG_DATA_HOME that the home's environment sets, so the log lands
    // inside this test's own directory.
    EXPECT_TRUE(QFile::exists(home.filePath(QStringLiteral("data/Quorvane/quorvane-mac.log"))));
    // A clean exit leaves the session description but not its lock.
    EXPECT_TRUE(QFile::exists(home.filePath(QStringLiteral("data/Quorvane/crash/session.json"))));
    EXPECT_FALSE(QFile::exists(home.filePath(QStringLiteral("data/Quorvane/crash/session.lock"))));
}

TEST(AppLifecycleTest, ATerminationSignalAtTheConsentWindowQuitsCleanlyAndStoresNothing)
{
    AppHome home;
    ChildProcess app(QStringLiteral(QUORVANE_APP_BINARY), {}, home.environment());
    ASSERT_TRUE(app.started());
    // The consent window is modal and shown before the main loop runs.
    ASSERT_TRUE(app.waitForLine(QRegularExpression(QStringLiteral("^QUORVANE_LOG applicationDidFinishLaunching"))))
        << app.output().toStdString();
    // The signal has to end the modal window as well as the process, and still give exit code 0.
    EXPECT_EQ(app.signalAndWait(SIGTERM), 0) << app.output().toStdString();
    // Shows that the signal did not count as consent: the launch never went on behind the closed
    // window.
    EXPECT_FALSE(app.output().contains(QStringLiteral("app: launched")));
    // Opened only after the child has exited, so it reads what the child finally left. A time of 0
    // means no consent is stored.
    qv::UserDefaults defaults(home.defaultsPath());
    EXPECT_EQ(PrivacyConsentStore(defaults).acceptedAt(), 0);
    EXPECT_FALSE(QFile::exists(home.filePath(QStringLiteral("data/Quorvane/crash/session.lock"))));
}

TEST(AppLifecycleTest, AnAutomationRunSkipsTheConsentWindowAndStoresNothing)
{
    AppHome home;
    // No consent is granted beforehand, so the flag alone has to get past the window. The link
    // carries a query for the log check below.
    ChildProcess app(QStringLiteral(QUORVANE_APP_BINARY),
                     {QStringLiteral("-autoJoin"), QStringLiteral("https://meet.example.com/j/123?token=secret")},
                     home.environment());
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.waitForLine(QRegularExpression(QStringLiteral("^QUORVANE_LOG app: launched "))))
        << app.output().toStdString();
    EXPECT_TRUE(app.output().contains(QStringLiteral("QUORVANE_LOG privacy-consent: 自检/自动化启动,跳过首启同意窗")));
    EXPECT_TRUE(app.output().contains(QStringLiteral("QUORVANE_LOG applicationDidFinishLaunching, args=[")));
    EXPECT_FALSE(app.output().contains(QStringLiteral("secret"))); // the args line hides tokens and queries
    EXPECT_EQ(app.signalAndWait(SIGTERM), 0);
    // Skipping the window must not be recorded as agreeing to it.
    qv::UserDefaults defaults(home.defaultsPath());
    EXPECT_EQ(PrivacyConsentStore(defaults).acceptedAt(), 0);
}

} // namespace
