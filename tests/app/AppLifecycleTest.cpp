#include "tests/app/AppChildEnvironment.h"
#include "tests/fixtures/ChildProcess.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>

namespace {

TEST(AppLifecycleTest, StartsShowsItsWindowAndQuitsCleanlyOnTerm)
{
    QTemporaryDir home;
    const auto environment = qv::test::appChildEnvironment(home);

    qv::test::ChildProcess app(QStringLiteral(QUORVANE_APP_BINARY), {}, environment);
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.waitForLine(QRegularExpression(QStringLiteral("^QUORVANE_LOG app: launched .* biz=http://127.0.0.1:1$"))))
        << app.output().toStdString();
    EXPECT_EQ(app.signalAndWait(SIGTERM), 0) << app.output().toStdString();
    EXPECT_TRUE(app.output().contains(QStringLiteral("QUORVANE_LOG app: terminated")));
    EXPECT_TRUE(QFile::exists(home.filePath(QStringLiteral("data/Quorvane/quorvane-mac.log"))));
    // A clean exit leaves the session description but not its lock.
    EXPECT_TRUE(QFile::exists(home.filePath(QStringLiteral("data/Quorvane/crash/session.json"))));
    EXPECT_FALSE(QFile::exists(home.filePath(QStringLiteral("data/Quorvane/crash/session.lock"))));
}

} // namespace
