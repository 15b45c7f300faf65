#include "platform/window/WindowLevel.h"

#include "platform/capture/CaptureExclusion.h"

#include <QWindow>
#include <gtest/gtest.h>

namespace qv::window {
namespace {

std::uint32_t id(QWindow &window)
{
    return std::uint32_t(window.winId());
}

TEST(WindowLevelTest, TheLevelIsRecordedAgainstEachNativeWindowTheWindowHas)
{
    QWindow window;
    // Set before the native window exists: recorded once it is made.
    setWindowLevel(window, 1001);
    EXPECT_EQ(windowLevel(window), 1001);
    EXPECT_TRUE(window.flags().testFlag(Qt::WindowStaysOnTopHint));
    window.create();
    const std::uint32_t first = id(window);
    EXPECT_EQ(capture::recordedWindowLevel(first), 1001);

    setWindowLevel(window, 1002);
    EXPECT_EQ(capture::recordedWindowLevel(first), 1002);

    // A native window that goes takes its record along; the next one gets the level again.
    window.destroy();
    EXPECT_EQ(capture::recordedWindowLevel(first), 0);
    window.create();
    EXPECT_EQ(capture::recordedWindowLevel(id(window)), 1002);

    // Level 0: an ordinary window again.
    setWindowLevel(window, 0);
    EXPECT_EQ(capture::recordedWindowLevel(id(window)), 0);
    EXPECT_FALSE(window.flags().testFlag(Qt::WindowStaysOnTopHint));

    const std::uint32_t last = id(window);
    setWindowLevel(window, 1000);
    {
        QWindow other;
        other.create();
        EXPECT_EQ(capture::recordedWindowLevel(id(other)), 0) << "never given a level";
    }
    window.destroy();
    EXPECT_EQ(capture::recordedWindowLevel(last), 0);
}

} // namespace
} // namespace qv::window
