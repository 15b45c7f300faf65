// The share picture's 1:1 zoom, the class-end marks and the share panel windows.
#include "app/Meeting/RoomEndReminderPlan.h"
#include "app/Shared/ShareFloatingPanel.h"
#include "app/Shared/SharePictureGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// The zoom is the larger of the two ratios of source to area: 1000 x 1000 in 500 x 2000 gives 2
// and 0.5, so 2. A side that is zero, negative or not a number gives no zoom.
TEST(SharePictureGeometryTest, ActualSizeZoom)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        QSizeF source, area;
        std::optional<double> zoom;
    } cases[] {
        {{3840, 2160}, {1920, 1080}, 2},          {{1280, 720}, {1920, 1080}, 2.0 / 3},
        {{1000, 1000}, {500, 2000}, 2},           {{0, 720}, {1920, 1080}, std::nullopt},
        {{1280, -1}, {1920, 1080}, std::nullopt}, {{1280, 720}, {0, 1080}, std::nullopt},
        {{nan, 720}, {1920, 1080}, std::nullopt}, {{1280, 720}, {1920, nan}, std::nullopt},
    };
    for (const auto &c : cases) {
        const auto zoom = SharePictureGeometry::actualSizeZoom(c.source, c.area);
        // Stops on a mismatch, so that the expected value is known to exist when it is read below.
        ASSERT_EQ(zoom.has_value(), c.zoom.has_value()) << c.source.width() << "x" << c.source.height();
        if (zoom)
            EXPECT_DOUBLE_EQ(*zoom, *c.zoom);
    }
}

TEST(RoomEndReminderMarksTest, EqualWhenAllThreeAre)
{
    using RoomEndReminderPlan::Marks;
    EXPECT_EQ(Marks {}, Marks {});
    EXPECT_NE(Marks {}, (Marks {1700000000, std::nullopt, std::nullopt}));
    EXPECT_EQ((Marks {1, 2, 3}), (Marks {1, 2, 3}));
    // A mark that is set differs from one that is not, even when the other two agree.
    EXPECT_NE((Marks {1, 2, 3}), (Marks {1, 2, std::nullopt}));
}

TEST(SharePanelsTest, PanelsNeverBecomeMainExceptTheChatPanel)
{
    ShareFloatingPanel panel(nullptr, Qt::FramelessWindowHint);
    EXPECT_TRUE(ShareFloatingPanel::canBecomeKey());
    EXPECT_FALSE(panel.canBecomeMain());
    EXPECT_TRUE(panel.windowFlags().testFlag(Qt::FramelessWindowHint)); // the creator's flags stay
    // windowType looks at the type bits alone, so the panel is a tool window although the caller
    // passed just the frameless flag.
    EXPECT_EQ(panel.windowType(), Qt::Tool);
    ShareChatPanelWindow chat;
    EXPECT_TRUE(chat.canBecomeMain());
}

TEST(SharePanelsTest, AChatPanelWithACloseCallbackStaysOpen)
{
    ShareChatPanelWindow chat;
    chat.show();
    int calls = 0;
    chat.onPerformClose = [&] { ++calls; };
    // The callback takes the place of closing: close reports false, and the panel stays until its
    // owner acts.
    EXPECT_FALSE(chat.close());
    EXPECT_TRUE(chat.isVisible());
    EXPECT_EQ(calls, 1);

    // Without a callback the panel closes in the usual way, and the count stays at 1.
    chat.onPerformClose = nullptr;
    EXPECT_TRUE(chat.close());
    EXPECT_FALSE(chat.isVisible());
    EXPECT_EQ(calls, 1);
}

} // namespace
