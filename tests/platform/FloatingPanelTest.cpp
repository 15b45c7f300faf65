/*
 * Checks the window flags computed from panel options, and the marks that leave a panel's native
 * window out of capture. The second test takes one QWindow through create, attach, destroy, create
 * again and deletion, and looks its native id up in the capture list after each change.
 */
#include "platform/window/FloatingPanel.h"

#include "platform/capture/CaptureExclusion.h"
#include "platform/window/WindowLevel.h"

#include <QWindow>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace qv::window {
namespace {

bool marked(std::uint32_t id)
{
    const auto ids = capture::windowsLeftOutOfCapture();
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

TEST(FloatingPanelTest, FlagsFollowTheOptions)
{
    const Qt::WindowFlags plain = floatingPanelFlags({});
    for (const Qt::WindowType flag : {Qt::Tool, Qt::FramelessWindowHint, Qt::WindowStaysOnTopHint})
        EXPECT_TRUE(plain.testFlag(flag)) << flag;
    EXPECT_FALSE(plain.testFlag(Qt::WindowTransparentForInput));
    EXPECT_FALSE(plain.testFlag(Qt::X11BypassWindowManagerHint));
    const Qt::WindowFlags clickThrough = floatingPanelFlags({.ignoresMouse = true});
    EXPECT_TRUE(clickThrough.testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(clickThrough.testFlag(Qt::X11BypassWindowManagerHint)) << "no manager's frame to catch the clicks";
    // The level alone asks for the window manager to be bypassed; the panel still takes input.
    const Qt::WindowFlags overlay = floatingPanelFlags({.level = kOverlayLevel});
    EXPECT_FALSE(overlay.testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(overlay.testFlag(Qt::X11BypassWindowManagerHint)) << "no manager raises it over the chrome";
}

TEST(FloatingPanelTest, TheLeftOutMarkFollowsEachNativeWindowAndGoesWithTheWindow)
{
    auto window = std::make_unique<QWindow>();
    window->create();
    // The id is copied out now, because winId() would create a new native window if it were asked
    // after destroy().
    const auto first = std::uint32_t(window->winId());
    attachFloatingPanel(*window, {.level = 1002});
    EXPECT_TRUE(marked(first)) << "a native window that exists is marked at once";
    EXPECT_TRUE(leftOutOfCapture(*window));
    EXPECT_EQ(windowLevel(*window), 1002);
    EXPECT_EQ(capture::recordedWindowLevel(first), 1002);

    window->destroy();
    EXPECT_FALSE(marked(first)) << "a destroyed native window is forgotten";
    EXPECT_FALSE(leftOutOfCapture(*window));
    // There is no second attach here, so the new mark has to come from what the first attach left
    // on the QWindow.
    window->create();
    const auto second = std::uint32_t(window->winId());
    EXPECT_TRUE(marked(second)) << "the next one is marked again";

    attachFloatingPanel(*window, {.leftOutOfCapture = true});
    const auto ids = capture::windowsLeftOutOfCapture();
    EXPECT_EQ(std::count(ids.begin(), ids.end(), second), 1) << "attaching twice marks once";
    attachFloatingPanel(*window, {.leftOutOfCapture = false});
    EXPECT_FALSE(marked(second)) << "a panel that stays in the picture";
    // Empty options bring the mark back after an explicit false: the last attach wins, and being
    // left out is the default.
    attachFloatingPanel(*window, {});
    EXPECT_TRUE(marked(second));
    window.reset();
    EXPECT_FALSE(marked(second)) << "gone with the window";
}

} // namespace
} // namespace qv::window
