// Whether windows may be see-through: a compositing manager on the display, and X11 at all.
#include "platform/window/Translucency.h"

#include "tests/fixtures/XDisplay.h"

#include <QGuiApplication>
#include <gtest/gtest.h>

namespace {

using namespace qv::test;

TEST(TranslucencyTest, FollowsTheCompositingManagerOfTheDisplay)
{
    {
        XDisplay plain;
        ASSERT_TRUE(plain.running());
        EXPECT_FALSE(qv::window::compositingManagerRunning(plain.name()));
    }
    XDisplay composited(QSize(800, 600), XDisplay::Compositing::xcompmgr);
    ASSERT_TRUE(composited.running());
    EXPECT_TRUE(qv::window::compositingManagerRunning(composited.name()));
    EXPECT_FALSE(qv::window::compositingManagerRunning(QStringLiteral(":999")));
    // Offscreen nothing is see-through, whatever the display runs.
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("offscreen"));
    EXPECT_FALSE(qv::window::seeThroughWindows());
}

} // namespace
