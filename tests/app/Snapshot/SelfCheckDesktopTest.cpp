// The classroom and virtual-background self-checks with the real executable on an X display with openbox, on two screen
// sizes: each expectation line and the result line as the checks write them, exit code 0, the
// clean exit marked (no session lock left), and nothing sent to the configured business server
// (their sample classes exist nowhere, so a leave or heartbeat report would be about nothing).
#include "tests/app/AppHome.h"
#include "tests/fixtures/ChildProcess.h"
#include "tests/fixtures/HttpFixture.h"
#include "tests/fixtures/XDisplay.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

using namespace qv::test;

struct Case {
    const char *flag;
    QStringList lines; // each on a line of its own, in this order
};

QStringList endChoiceLines()
{
    QStringList lines;
    for (const char *message :
         {"显示后窗口可见", "显示后窗口接收点击(弹窗期本来就该拦住底下)",
          "窗口层级 = screenSaver+2(压得住标注层/控制栏)", "入场动画播完后卡片仍然可见(card=1.0 layer=1.0)",
          "入场动画播完后遮罩仍然可见(backdrop=1.0 layer=1.0)", "屏幕上这一帧卡片也是不透明的(presentation=1.0)",
          "入场动画已收尾(残留 animationKeys=[])", "控制器状态 = 选择框正在显示", "点「再想想」后窗口已收掉",
          "点「再想想」后恢复点击穿透", "点「再想想」后控制器状态已复位", "卡片不可见时看门狗把窗口收掉",
          "卡片不可见时看门狗恢复点击穿透", "看门狗收窗后控制器状态已复位"})
        lines << QStringLiteral("Quorvane: endchoice-check ✅ ") + QString::fromUtf8(message);
    lines << QStringLiteral("Quorvane: endchoice-check 全部通过(3 组 14 项)退出码 0");
    return lines;
}

TEST(SelfCheckDesktopTest, ClassroomChecksPassOnTwoScreenSizes)
{
    const Case cases[] {
        {"-endChoicePresentCheck", endChoiceLines()},
        {"-shareStaleClearCheck", {QStringLiteral("Quorvane: share-stale-clear-check 全部通过(8 项)退出码 0")}},
        {"-classroomUICheck", {QStringLiteral("Quorvane: classroom-ui-v2-check 全部通过(60 项)退出码 0")}},
        {"-virtualBgSelfCheck", {QStringLiteral("Quorvane: virtual-bg-self-check 全部通过(800 项)退出码 0")}},
    };
    for (const QSize screen : {QSize(1920, 1080), QSize(1280, 720)}) {
        XDisplay display(screen);
        ASSERT_TRUE(display.running()) << "Xvfb with openbox did not start";
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << c.flag << " on " << screen.width() << "x" << screen.height());
            AppHome home;
            HttpFixture biz;
            QProcessEnvironment environment = display.environment(home.environment());
            environment.insert(QStringLiteral("QUORVANE_BIZ_SERVER"), biz.baseUrl());
            ChildProcess app(QStringLiteral(QUORVANE_APP_BINARY), {QString::fromUtf8(c.flag)}, environment,
                             ChildProcess::Channels::separate);
            EXPECT_EQ(app.waitForExit(std::chrono::seconds(60)), 0) << app.output().toStdString();
            const QStringList out = app.standardError().split(QLatin1Char('\n'));
            qsizetype at = 0;
            for (const QString &line : c.lines) {
                const qsizetype found = out.indexOf(line, at);
                EXPECT_GE(found, 0) << line.toStdString() << "\n" << app.output().toStdString();
                if (found >= 0)
                    at = found + 1;
            }
            EXPECT_FALSE(QFile::exists(home.filePath(QStringLiteral("data/Quorvane/crash/session.lock"))));
            biz.waitForRequests(1, std::chrono::milliseconds(300)); // one on its way as the process ended
            for (const auto &request : biz.requests())
                ADD_FAILURE() << "sent " << request.method.toStdString() << ' ' << request.path.toStdString();
        }
    }
}

} // namespace
