#include "tests/app/AppHome.h"
#include "tests/fixtures/ChildProcess.h"

#include <signal.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

using qv::test::ChildProcess;

// The real executable over damaged files an earlier run or another program left behind: it
// starts, runs and quits on TERM, and keeps the damaged file aside for inspection.
TEST(DamagedFilesLaunchTest, DamagedSettingsAreKeptAsideAndTheLaunchGoesOn)
{
    struct Case {
        const char *name;
        QByteArray defaults;
    };
    const Case cases[] = {
        // Read at launch through the consent store; the crash capture then asks for the device id.
        {"an entry whose type is not a text",
         R"({"version":1,"values":{"quorvane.privacy.acceptedAt":{"type":1,"value":1700000000}}})"},
        // Copying the stored value recursed once per level.
        {"an array nested 200000 deep", R"({"version":1,"values":{"quorvane.deep":{"type":"array","value":)" +
                                            QByteArray(200000, '[') + QByteArray(200000, ']') + "}}}"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AppHome home;
        QDir().mkpath(QFileInfo(home.defaultsPath()).absolutePath());
        {
            QFile file(home.defaultsPath());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.defaults);
        }
        // "-crashTest" without its mode: an automation launch (no consent window) that runs on.
        ChildProcess app(QStringLiteral(QUORVANE_APP_BINARY), {QStringLiteral("-crashTest")}, home.environment());
        ASSERT_TRUE(app.started());
        ASSERT_TRUE(app.waitForLine(QRegularExpression(QStringLiteral("^QUORVANE_LOG app: launched ")),
                                    std::chrono::seconds(20)))
            << app.output().toStdString();
        EXPECT_EQ(app.signalAndWait(SIGTERM, std::chrono::seconds(20)), 0) << app.output().toStdString();
        const QFileInfo defaults(home.defaultsPath());
        const QStringList aside = defaults.dir().entryList({defaults.fileName() + QStringLiteral(".unreadable-*")});
        ASSERT_EQ(aside.size(), 1) << app.output().toStdString();
        QFile kept(defaults.dir().filePath(aside.first()));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), c.defaults);
    }
}

} // namespace
