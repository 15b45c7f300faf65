// The home window centring check in process: the offsets it accepts and refuses, a window left
// where it was after the late resize, and the number forms of its lines. The real home window is
// checked by the executable under X (HomeWindowCenterDesktopTest).
#include "app/Snapshot/HomeWindowCenterSelfCheck.h"

#include "app/Shared/WindowPlacement.h"

#include <QScreen>
#include <QWidget>
#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace HomeWindowCenterSelfCheck;

// Puts the window's frame `dx`, `dy` off the centre of the usable area, changing its size by a
// point where the halves would not add up to that offset.
void placeOff(QWidget &window, const QRect &visible, double dx, double dy)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        const QSize frame = window.frameGeometry().size();
        const double x = visible.x() + visible.width() / 2.0 + dx - frame.width() / 2.0;
        const double y = visible.y() + visible.height() / 2.0 + dy - frame.height() / 2.0;
        const bool wholeX = x == std::floor(x), wholeY = y == std::floor(y);
        if (wholeX && wholeY) {
            window.move(int(x), int(y));
            return;
        }
        window.resize(window.width() + (wholeX ? 0 : 1), window.height() + (wholeY ? 0 : 1));
    }
    ADD_FAILURE() << "cannot place the window " << dx << ", " << dy << " off";
}

TEST(HomeWindowCenterSelfCheck, AcceptsOnePointOffRefusesOneAndAHalfAndALeftoverResize)
{
    QScreen *desktop = quorvaneDesktopScreen();
    ASSERT_NE(desktop, nullptr);
    const QString centreFailure = QStringLiteral("窗口中心 == 主显示器可用区域中心(");
    const QString resizeFailure = QStringLiteral("上屏后尺寸再变,补偿重居中把窗口拉回正中(");
    struct Case {
        const char *name;
        double dx, dy;
        bool recentres;
        QStringList failures; // their beginnings
    };
    const Case cases[] {
        {"centred", 0, 0, true, {}},
        {"one point off both ways", 1, -1, true, {}},
        {"one and a half right", 1.5, 0, true, {centreFailure + "dx=1.5, dy=0.0, 容差 ±1pt)"}},
        {"one and a half up", 0, -1.5, true, {centreFailure + "dx=0.0, dy=-1.5, 容差 ±1pt)"}},
        {"left where it was after the resize", 0, 0, false, {resizeFailure}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        window.resize(301, 201);
        window.show();
        placeOff(window, desktop->availableGeometry(), c.dx, c.dy);
        QStringList lines;
        int waits = 0;
        const Outcome outcome = check(
            window, *desktop,
            [&](std::chrono::milliseconds) {
                // The second wait follows the resize: the home window's re-check would centre it.
                if (++waits == 2 && c.recentres)
                    quorvaneCenterWindowOnDesktop(&window);
            },
            [&](const QString &line) { lines << line; });
        EXPECT_EQ(waits, 2);
        EXPECT_EQ(outcome.checks, 5) << lines.join('\n').toStdString();
        ASSERT_EQ(outcome.failures.size(), c.failures.size()) << lines.join('\n').toStdString();
        for (qsizetype i = 0; i < c.failures.size(); ++i)
            EXPECT_TRUE(outcome.failures[i].startsWith(c.failures[i])) << outcome.failures[i].toStdString();
        EXPECT_TRUE(lines.contains(QStringLiteral("✅ 首页窗口已上屏")));
        EXPECT_TRUE(lines.contains(QStringLiteral("✅ 窗口落在主显示器(") + desktop->name() + ")"));
        EXPECT_TRUE(lines.contains(QStringLiteral("✅ 窗口完整落在可用区域内(不压顶栏和面板)")));
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("窗口 frame=(")));
        EXPECT_TRUE(lines[0].contains(QStringLiteral(" screens=[\"") + desktop->name()));
    }
}

TEST(HomeWindowCenterSelfCheck, NumbersAndRectanglesKeepAFractionalPart)
{
    const std::pair<double, const char *> numbers[] {{1120, "1120.0"}, {0, "0.0"},         {-0.5, "-0.5"},
                                                     {1.5, "1.5"},     {960.25, "960.25"}, {-3, "-3.0"}};
    for (const auto &[value, text] : numbers)
        EXPECT_EQ(numberText(value), QString::fromUtf8(text)) << value;
    EXPECT_EQ(rectText(QRectF(400, -20.5, 1120, 748)), "(400.0, -20.5, 1120.0, 748.0)");
}

} // namespace
