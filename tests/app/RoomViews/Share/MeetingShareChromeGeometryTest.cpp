// Where the share chrome stands on the share screen. The placements are given from the bottom of
// the usable area up; each case names them that way and checks the converted, top-left result.
#include "app/RoomViews/Share/MeetingShareChromeGeometry.h"

#include <gtest/gtest.h>

namespace {

namespace G = MeetingShareChromeGeometry;

TEST(MeetingShareChromeGeometryTest, TheBarStandsCentred24AboveTheBottomAndTheHud10BelowTheTop)
{
    const struct {
        QRect area;
        int width;
        QPoint bar;
    } cases[] = {
        {{0, 0, 1920, 1040}, 600, {660, 1040 - 24 - 78}},
        {{1920, 0, 1280, 1000}, 600, {1920 + 340, 1000 - 102}}, // the second monitor
        {{0, 40, 1280, 984}, 700, {290, 40 + 984 - 102}},       // a top panel above the area
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.area.x());
        EXPECT_EQ(G::barOrigin(c.area, c.width), c.bar);
    }
    EXPECT_EQ(G::hudOrigin({0, 0, 1920, 1040}, {200, 30}), QPoint(860, 10));
    EXPECT_EQ(G::hudOrigin({1920, 40, 1280, 984}, {200, 30}), QPoint(1920 + 540, 50));
}

TEST(MeetingShareChromeGeometryTest, ThePanelWindowStandsOnTheBarOrTheToolbarWithinTheArea)
{
    const struct {
        const char *name;
        QRect area, standsOn;
        QRect panel;
    } cases[] = {
        // 560 high at most; its bottom 8 above the bar's top (110 above the area's bottom).
        {"tall", {0, 0, 1920, 1040}, {660, 938, 600, 78}, {792, 1040 - 110 - 560, 336, 560}},
        // 400 − 78 − 48 = 274 high, still 8 above the bar.
        {"short", {0, 0, 1280, 400}, {340, 298, 600, 78}, {472, 400 - 110 - 274, 336, 274}},
        // 260 high at least; pushed down to 8 below the top, over the bar.
        {"tiny", {0, 0, 1280, 300}, {340, 198, 600, 78}, {472, 8, 336, 260}},
        // A bar at the left edge: the panel stays 8 inside.
        {"left", {0, 0, 1280, 1000}, {0, 898, 100, 78}, {8, 1000 - 110 - 560, 336, 560}},
        {"right", {1920, 0, 1280, 1000}, {3100, 898, 100, 78}, {1920 + 1280 - 344, 330, 336, 560}},
        // While annotating it stands 8 above the toolbar that stands 8 above the bar (166 above
        // the area's bottom), on a large screen and a small one; on a short one it is shorter,
        // its top still 16 below the area's.
        {"toolbar large", {0, 0, 1920, 1040}, {595, 874, 730, 56}, {792, 1040 - 174 - 560, 336, 560}},
        {"toolbar small", {0, 0, 1280, 800}, {275, 634, 730, 56}, {472, 800 - 174 - 560, 336, 560}},
        {"toolbar short", {0, 0, 1280, 600}, {275, 434, 730, 56}, {472, 16, 336, 410}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(G::panelFrame(c.area, c.standsOn), c.panel);
    }
}

TEST(MeetingShareChromeGeometryTest, TheVideosWindowTakesItsSizeFromTheTilesAndStaysInside)
{
    const struct {
        bool expanded;
        int tiles;
        QSize size;
    } sizes[] = {
        {true, 0, {204, 187}}, {true, 1, {204, 187}}, {true, 2, {204, 334}}, {true, 3, {204, 481}},
        {true, 4, {204, 628}}, {true, 9, {204, 628}}, {false, 3, {58, 216}},
    };
    for (const auto &s : sizes) {
        SCOPED_TRACE(s.tiles);
        EXPECT_EQ(G::videosSize(s.expanded, s.tiles), s.size);
    }

    const QRect area(0, 0, 1920, 1040);
    const QRect bar(660, 938, 600, 78);
    const QSize one(204, 187);
    const struct {
        const char *name;
        std::optional<QRect> bar;
        std::optional<QPoint> dragged;
        QPoint origin;
    } places[] = {
        {"default: the right edge, centred", bar, std::nullopt, {1920 - 204 - 14, 426}},
        // Bottom-up the floor is the bar's top plus 8: 110 above the bottom.
        {"dragged below the bar", bar, QPoint(5000, 5000), {1920 - 204 - 8, 1040 - 110 - 187}},
        {"dragged above the top", bar, QPoint(-50, -50), {8, 8}},
        {"without a bar the bar's place counts", std::nullopt, QPoint(100, 1000), {100, 1040 - 110 - 187}},
        {"a drag inside stays", bar, QPoint(300, 200), {300, 200}},
    };
    for (const auto &p : places) {
        SCOPED_TRACE(p.name);
        EXPECT_EQ(G::videosOrigin(area, one, p.bar, p.dragged), p.origin);
    }
}

} // namespace
