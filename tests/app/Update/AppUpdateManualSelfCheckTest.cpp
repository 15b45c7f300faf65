// "-appUpdateManualSelfCheck" on the real executable on an X display: against the dev server with
// nothing newer the progress window comes up as the modal window, reaches up to date and the run
// exits 0; a server answering 503, or not at all within the check's 5 s, ends it in the failed
// phase with exit 1. No home window opens meanwhile.
#include "tests/app/AppHome.h"
#include "tests/fixtures/ChildProcess.h"
#include "tests/fixtures/HttpFixture.h"
#include "tests/fixtures/XDisplay.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

#include <optional>

namespace {

using namespace qv::test;

TEST(AppUpdateManualSelfCheckTest, TheWindowsEndDecidesTheExitCode)
{
    XDisplay display;
    ASSERT_TRUE(display.running()) << "Xvfb with openbox did not start";
    ChildProcess devserver(
        QStringLiteral(QUORVANE_DEVSERVER_BINARY),
        {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--relay-port"), QStringLiteral("0")});
    const auto listening =
        devserver.waitForLine(QRegularExpression(QStringLiteral("listening on (http://127\\.0\\.0\\.1:\\d+)")));
    ASSERT_TRUE(listening) << devserver.output().toStdString();
    HttpFixture unavailable;
    unavailable.on("GET", "/api/v1/app/update", HttpFixture::Reply::text(503, {}));
    HttpFixture silent;
    HttpFixture::Reply hang;
    hang.hang = true;
    silent.on("GET", "/api/v1/app/update", hang);

    struct Case {
        const char *what;
        QString base;
        int code;
        QString line;
    };
    const std::vector<Case> cases {
        {"nothing newer", listening->captured(1), 0,
         QStringLiteral("Quorvane: app-update-manual-self-check 通过(模态上屏 → 已是最新)退出码 0")},
        {"503", unavailable.baseUrl(), 1,
         QStringLiteral("Quorvane: app-update-manual-self-check 失败:窗口落到失败态(检查更新失败: "
                        "服务暂时不可用（HTTP 503），请稍后重试。)")},
        {"no answer", silent.baseUrl(), 1,
         QStringLiteral("Quorvane: app-update-manual-self-check 失败:窗口落到失败态(检查更新失败: "
                        "网络连接不可用，请检查网络后重试。)")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        AppHome home;
        QProcessEnvironment environment = display.environment(home.environment());
        environment.insert(QStringLiteral("QUORVANE_BIZ_SERVER"), c.base);
        ChildProcess app(QStringLiteral(QUORVANE_APP_BINARY), {QStringLiteral("-appUpdateManualSelfCheck")},
                         environment, ChildProcess::Channels::separate);
        ASSERT_TRUE(app.started());
        EXPECT_EQ(app.waitForExit(), c.code) << app.output().toStdString();
        const QString errors = app.standardError();
        EXPECT_TRUE(errors.contains(QStringLiteral("Quorvane: app-update-manual-self-check 开始 base=") + c.base))
            << errors.toStdString();
        EXPECT_TRUE(errors.contains(c.line)) << errors.toStdString();
        EXPECT_TRUE(app.output().contains(QStringLiteral("app-update: 手动检查开始(进度窗)")))
            << app.output().toStdString();
        EXPECT_FALSE(app.output().contains(QStringLiteral("applicationDidFinishLaunching"))) << "no home window";
    }
}

} // namespace
