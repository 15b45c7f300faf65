// The level order on Xvfb with openbox: a probe copy of this binary opens floating panels of three
// levels, two of them overlays as large as the screen (no manager's) and one a click-through HUD,
// and the test reads the X server's stacking while it clicks, raises and brings another program's
// window to the front with xdotool.
#include "platform/window/FloatingPanel.h"
#include "tests/fixtures/ChildProcess.h"
#include "tests/fixtures/ColorWindows.h"
#include "tests/fixtures/Wait.h"
#include "tests/fixtures/XDisplay.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QWindow>
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>

namespace qv::window {
namespace {

using namespace std::chrono_literals;
using test::ChildProcess;
using test::ColorWindows;
using test::XDisplay;

// A floating panel that says when it is pressed and then, as an overlay whose text tool takes the
// keys does, comes to the front and asks for the focus.
class Panel final : public QWindow {
public:
    Panel(const QString &name, const FloatingPanelOptions &options, const QRect &geometry)
    {
        setTitle(name);
        setFlags(floatingPanelFlags(options));
        setGeometry(geometry);
        create();
        attachFloatingPanel(*this, options);
    }

protected:
    void mousePressEvent(QMouseEvent *) override
    {
        std::printf("pressed %s\n", title().toUtf8().constData());
        std::fflush(stdout);
        raise();
        requestActivate();
    }
};

// Not run by itself: the panels LevelOrderTest stacks.
TEST(LevelOrderProbe, DISABLED_Serve)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    Panel bar(QStringLiteral("bar"), {.level = 1001}, QRect(700, 900, 400, 80));
    Panel toolbar(QStringLiteral("toolbar"), {.level = 1002}, QRect(700, 800, 400, 60));
    Panel hud(QStringLiteral("hud"), {.level = 1001, .ignoresMouse = true}, QRect(800, 10, 200, 40));
    Panel below(QStringLiteral("below"), {.level = 1000, .leftOutOfCapture = false}, screen);
    Panel over(QStringLiteral("over"), {.level = 1000, .leftOutOfCapture = false}, screen);
    // Shown from the highest level down: each comes up over the ones before.
    for (QWindow *window :
         {static_cast<QWindow *>(&toolbar), static_cast<QWindow *>(&bar), static_cast<QWindow *>(&hud),
          static_cast<QWindow *>(&below), static_cast<QWindow *>(&over)})
        window->show();
    std::printf("ready\n");
    std::fflush(stdout);
    test::waitUntil([] { return false; }, 90s);
}

class LevelOrderTest : public ::testing::TestWithParam<XDisplay::Compositing> {
protected:
    LevelOrderTest()
        : display(QSize(1920, 1080), GetParam())
    {}

    // Each window's place among the root's children (0 the bottom); false when one is missing.
    bool read(std::map<QString, int> &at) const
    {
        at.clear();
        for (const char *title : {"bar", "toolbar", "hud", "below", "over", "other"}) {
            const QStringList ids = display.windowsTitled(title);
            const auto index = ids.size() == 1 ? display.stackIndex(ids.front()) : std::nullopt;
            if (!index)
                return false;
            at[title] = *index;
        }
        return true;
    }
    // The level order: each overlay under the bar, the toolbar and the HUD, the HUD and the bar under
    // the toolbar, `upper` over `lower` among the overlays, and both over the other program's window.
    bool inOrder(const QString &upper, const QString &lower) const
    {
        std::map<QString, int> at;
        if (!read(at))
            return false;
        for (const QString &overlay : {upper, lower})
            if (at[overlay] > at["bar"] || at[overlay] > at["toolbar"] || at[overlay] > at["hud"] ||
                at[overlay] < at["other"])
                return false;
        return at["hud"] < at["toolbar"] && at["bar"] < at["toolbar"] && at[lower] < at[upper];
    }
    std::string said() const
    {
        std::map<QString, int> at;
        read(at);
        std::string out;
        for (const auto &[title, index] : at)
            out += title.toStdString() + "=" + std::to_string(index) + " ";
        return out;
    }

    XDisplay display;
};

TEST_P(LevelOrderTest, OverlaysStayUnderTheChromeWhateverIsClickedOrRaised)
{
    ASSERT_TRUE(display.running());
    ColorWindows other(display, {{QStringLiteral("other"), Qt::green, QRect(300, 300, 600, 400)}});
    ASSERT_TRUE(other.ready()) << other.output().toStdString();
    ChildProcess probe(QCoreApplication::applicationFilePath(),
                       test::probeArguments(QStringLiteral("LevelOrderProbe.DISABLED_Serve")),
                       display.environment(QProcessEnvironment::systemEnvironment()));
    ASSERT_TRUE(probe.waitForLine(QRegularExpression(QStringLiteral("^ready$")))) << probe.output().toStdString();
    EXPECT_TRUE(test::waitUntil([&] { return inOrder("over", "below"); }, 10s))
        << "mapped last, the overlays went under the chrome: " << said();

    // A click on the screen-sized overlay, which comes to the front and takes the focus: no manager
    // lifts it over the chrome, and among the overlays it is now the upper one.
    ASSERT_TRUE(
        display.run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("100"),
                                                QStringLiteral("100"), QStringLiteral("click"), QStringLiteral("1")}));
    ASSERT_TRUE(probe.waitForLine(QRegularExpression(QStringLiteral("^pressed over$"))))
        << probe.output().toStdString();
    EXPECT_TRUE(test::waitUntil([&] { return inOrder("over", "below"); }, 10s)) << said();

    // The bar clicked, which its manager raises, goes back under the toolbar.
    ASSERT_TRUE(
        display.run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("900"),
                                                QStringLiteral("940"), QStringLiteral("click"), QStringLiteral("1")}));
    ASSERT_TRUE(probe.waitForLine(QRegularExpression(QStringLiteral("^pressed bar$")))) << probe.output().toStdString();
    EXPECT_TRUE(test::waitUntil([&] { return inOrder("over", "below"); }, 10s)) << said();

    // Another program's window brought to the front goes under the overlays again.
    ASSERT_TRUE(display.run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"),
                                                        QString::number(other.id(QStringLiteral("other")))}));
    EXPECT_TRUE(test::waitUntil([&] { return inOrder("over", "below"); }, 10s)) << said();

    // The lower overlay raised by hand: over the other now, and still under the chrome.
    ASSERT_TRUE(display.run(QStringLiteral("xdotool"),
                            {QStringLiteral("windowraise"), display.windowsTitled(QStringLiteral("below")).value(0)}));
    EXPECT_TRUE(test::waitUntil([&] { return inOrder("below", "over"); }, 10s)) << said();
}

INSTANTIATE_TEST_SUITE_P(Compositing, LevelOrderTest,
                         ::testing::Values(XDisplay::Compositing::xcompmgr, XDisplay::Compositing::off),
                         [](const auto &info) {
                             return info.param == XDisplay::Compositing::xcompmgr ? "xcompmgr" : "opaque";
                         });

} // namespace
} // namespace qv::window
