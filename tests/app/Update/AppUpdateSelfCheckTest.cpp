// "-appUpdateSelfCheck" on the real executable: the offline table of the update rules passes, says
// how many expectations it held, and exits 0 before any window or network use.
#include "tests/app/AppHome.h"
#include "tests/fixtures/ChildProcess.h"

#include <gtest/gtest.h>

namespace {

using qv::test::ChildProcess;

TEST(AppUpdateSelfCheckTest, TheRulesTablePassesWithItsSixtyOneExpectations)
{
    AppHome home;
    auto environment = home.environment();
    // A server that answers nothing: the table must not need one.
    environment.insert(QStringLiteral("QUORVANE_BIZ_SERVER"), QStringLiteral("http://127.0.0.1:1"));
    ChildProcess app(QStringLiteral(QUORVANE_APP_BINARY), {QStringLiteral("-appUpdateSelfCheck")}, environment,
                     ChildProcess::Channels::separate);
    ASSERT_TRUE(app.started());
    EXPECT_EQ(app.waitForExit(), 0) << app.output().toStdString();
    EXPECT_TRUE(app.standardError().contains(QStringLiteral("Quorvane: app-update-self-check 全部通过(61 项)退出码 0")))
        << app.output().toStdString();
    EXPECT_FALSE(app.output().contains(QStringLiteral("applicationDidFinishLaunching")));
}

} // namespace
