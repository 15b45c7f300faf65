// "-centerCheck" with the real executable on an X display with openbox, on a screen larger than the
// home window and on one smaller: each expectation line and the result line, and exit code 0.
#include "tests/app/AppHome.h"
#include "tests/fixtures/ChildProcess.h"
#include "tests/fixtures/XDisplay.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

using namespace qv::test;
using namespace std::chrono_literals;

TEST(HomeWindowCenterDesktopTest, PassesOnALargeAndASmallScreen)
{
    struct Case {
        QSize screen;
        bool fits;
    };
    for (const Case c : {Case {{1920, 1080}, true}, Case {{1024, 640}, false}}) {
        SCOPED_TRACE(c.screen.width());
        XDisplay display(c.screen);
        ASSERT_TRUE(display.running()) << "Xvfb with openbox did not start";
        AppHome home;
        ChildProcess app(QStringLiteral(QUORVANE_APP_BINARY), {QStringLiteral("-centerCheck")},
                         display.environment(home.environment()));
        EXPECT_EQ(app.waitForExit(std::chrono::seconds(30)), 0) << app.output().toStdString();
        const QString out = app.output();
        for (const char *line :
             {"Quorvane: center-check ✅ 首页窗口已上屏\n", "Quorvane: center-check ✅ 窗口落在主显示器(",
              "Quorvane: center-check ✅ 窗口中心 == 主显示器可用区域中心(dx=",
              "Quorvane: center-check resize 后 frame=(",
              "Quorvane: center-check ✅ 上屏后尺寸再变,补偿重居中把窗口拉回正中(dx="})
            EXPECT_TRUE(out.contains(QString::fromUtf8(line))) << line << "\n" << out.toStdString();
        EXPECT_TRUE(out.contains(QRegularExpression(
            QStringLiteral("Quorvane: center-check 窗口 frame=\\(-?[\\d.]+, -?[\\d.]+, [\\d.]+, [\\d.]+\\) "
                           "中心=\\([\\d.-]+,[\\d.-]+\\) "
                           "主显示器=\\S+ visibleFrame=\\([^)]*\\) center=\\([^)]*\\) screens=\\[\"[^\"]+\"\\]\n"))))
            << out.toStdString();
        EXPECT_EQ(out.contains(QStringLiteral("✅ 窗口完整落在可用区域内(不压顶栏和面板)")), c.fits);
        EXPECT_EQ(out.contains(QStringLiteral("⚠ 窗口 (")), !c.fits);
        EXPECT_TRUE(
            out.contains(QStringLiteral("Quorvane: center-check 全部通过(%1 项)退出码 0\n").arg(c.fits ? 5 : 4)))
            << out.toStdString();
    }
}

// The window manager says how it will frame the window before the window shows, so the window
// comes up centred by its whole frame: the one re-centring is the one the check's own resize asks
// for, none follows the decorations' arrival.
TEST(HomeWindowCenterDesktopTest, ComesUpCentredByItsWholeFrame)
{
    XDisplay display(QSize(1920, 1080));
    ASSERT_TRUE(display.running()) << "Xvfb with openbox did not start";
    AppHome home;
    ChildProcess app(QStringLiteral(QUORVANE_APP_BINARY), {QStringLiteral("-centerCheck")},
                     display.environment(home.environment()));
    ASSERT_EQ(app.waitForExit(30s), 0) << app.output().toStdString();
    const QString out = app.output();
    EXPECT_EQ(out.count(QStringLiteral("home: 上屏后尺寸又变了 ")), 1) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("home: 上屏后尺寸又变了 (1122, 745) → (1026, 745),重新居中")))
        << out.toStdString();
}

} // namespace
