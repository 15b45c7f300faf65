/*
 * Checks that a window is centred on the available area of the desktop screen with its size left
 * alone, and that the screen comparison handles null.
 */
#include "app/Shared/WindowPlacement.h"

#include <QScreen>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

TEST(WindowPlacementTest, CentresOnTheDesktopScreenWithoutResizing)
{
    ASSERT_NE(quorvaneDesktopScreen(), nullptr);
    const QRect visible = quorvaneDesktopScreen()->availableGeometry();
    // An odd size forces a half pixel in the division, and the second is larger than the available
    // area.
    for (const QSize size : {QSize(301, 201), visible.size() + QSize(400, 300)}) {
        QWidget window;
        window.resize(size);
        window.show();
        const QSize frame = window.frameGeometry().size(); // the window with its decorations
        ASSERT_TRUE(quorvaneCenterWindowOnDesktop(&window));
        EXPECT_EQ(window.frameGeometry().size(), frame); // never resized, even when larger than the area
        const QPoint origin = window.frameGeometry().topLeft();
        // Half a pixel of tolerance allows rounding either way: a 301 wide frame in 800 would
        // start at 249.5.
        EXPECT_NEAR(origin.x(), visible.x() + visible.width() / 2.0 - frame.width() / 2.0, 0.5);
        EXPECT_NEAR(origin.y(), visible.y() + visible.height() / 2.0 - frame.height() / 2.0, 0.5);
        ASSERT_TRUE(quorvaneCenterWindowOnDesktop(&window));
        EXPECT_EQ(window.frameGeometry().topLeft(), origin); // already centred: not moved
    }
}

TEST(WindowPlacementTest, SameScreen)
{
    QScreen *screen = quorvaneDesktopScreen();
    EXPECT_TRUE(quorvaneSameScreen(screen, screen));
    EXPECT_FALSE(quorvaneSameScreen(screen, nullptr));
    // Two null screens do not count as the same screen.
    EXPECT_FALSE(quorvaneSameScreen(nullptr, nullptr));
}

} // namespace
