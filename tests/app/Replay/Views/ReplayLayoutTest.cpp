/*
 * Pins the pure geometry of the replay window: tiles, stage, timeline rails, side panel and the
 * body that holds them. Sizes go in and rectangles with a top-left origin come out, so no widget
 * is needed. Some expected values are written as sums, such as 360 - 145 - 24, to show a distance
 * measured from the bottom edge. Many cases also use areas that are far too small, because the
 * minimum sizes keep widths and heights usable there. The widget tests rely on the same numbers.
 */
#include "app/Replay/Views/ReplayLayout.h"

#include <gtest/gtest.h>

namespace {

using namespace ReplayLayout;

// A header takes 26 pt off the top, leaving 161 - 26 = 135 for the media. The status is
// right-aligned with an 8 pt margin, 200 - 8 - 60 = 132, and the name runs from 8 to 6 pt before
// it, which is 118 wide.
TEST(ReplayLayoutTest, tileAreasHeaderAndTextWidths)
{
    EXPECT_EQ(tile({240, 161}, true).header, QRectF(0, 0, 240, 26));
    EXPECT_EQ(tile({240, 161}, true).media, QRectF(0, 26, 240, 135));
    EXPECT_EQ(tile({640, 360}, false).media, QRectF(0, 0, 640, 360));
    EXPECT_TRUE(tile({640, 360}, false).header.isEmpty());

    const HeaderFrames header = tileHeader({200, 26}, 60);
    EXPECT_EQ(header.status, QRectF(132, 6, 60, 14));
    EXPECT_EQ(header.name, QRectF(8, 6, 118, 14));
    // A status wider than the strip leaves 20 pt; the name keeps at least 10.
    EXPECT_EQ(tileHeader({100, 26}, 300).status, QRectF(12, 6, 80, 14));
    // The oversized status starts at 12, so the name would get 12 - 6 - 8 = -2; the minimum of 10
    // applies instead.
    EXPECT_EQ(tileHeader({100, 26}, 300).name.width(), 10);

    // The full tile gives up 48 pt and the compact one 20 pt. At 15 wide that would be -5, so the
    // minimum of 10 holds.
    EXPECT_EQ(tileTextWidth(640, false), 592);
    EXPECT_EQ(tileTextWidth(240, true), 220);
    EXPECT_EQ(tileTextWidth(15, true), 10);
}

TEST(ReplayLayoutTest, tileOverlaysKeepTheirCornersTurnedTopLeft)
{
    const QSizeF full(640, 360);
    const QSizeF pip(240, 135);
    struct Case {
        const char *what;
        QRectF frame, expected;
    };
    // The local time sits 6 pt left of its button: 640 - 6 - 50 = 584 for the button, then 584 - 6
    // - 40 = 538. Moving the pop-up left of a float at 100 would put it at 100 - 8 - 120 = -28, so
    // it stops at 10. A badge asked to be 900 wide is cut to 640 - 20 = 620.
    const std::vector<Case> cases = {
        // The compact pop-up stands 6 pt from the lower-left corner.
        {"compact popup", tileVariantPopup(pip, {90, 20}, true), QRectF(6, 135 - 6 - 20, 90, 20)},
        {"compact popup clamped", tileVariantPopup({30, 20}, {90, 30}, true), QRectF(6, 20 - 6 - 14, 40, 14)},
        // The full one 10 pt from the upper-right corner.
        {"full popup", tileVariantPopup(full, {120, 22}, false), QRectF(510, 10, 120, 22)},
        // A column of camera floats risen to that corner puts it 8 pt left of them; floats that
        // leave it clear, or none, leave it there; it stops 10 pt from the left edge.
        {"full popup beside floats",
         tileVariantPopupClear(tileVariantPopup(full, {120, 22}, false), {{481, 15, 149, 138}, {481, 161, 149, 138}}),
         QRectF(481 - 8 - 120, 10, 120, 22)},
        {"full popup above floats",
         tileVariantPopupClear(tileVariantPopup(full, {120, 22}, false), {{481, 40, 149, 138}}),
         QRectF(510, 10, 120, 22)},
        {"full popup no floats", tileVariantPopupClear(tileVariantPopup(full, {120, 22}, false), {}),
         QRectF(510, 10, 120, 22)},
        {"full popup pushed to the edge", tileVariantPopupClear(QRectF(60, 10, 120, 22), {{100, 0, 500, 100}}),
         QRectF(10, 10, 120, 22)},
        {"badge", tileBadge(full, {900, 28}), QRectF(10, 10, 620, 28)},
        {"short note full", tileShortNote(full, false), QRectF(0, 342, 640, 18)},
        {"short note compact", tileShortNote(pip, true), QRectF(0, 119, 240, 16)},
        {"local button", tileLocalButton(full, {50, 24}), QRectF(584, 330, 50, 24)},
        {"local time", tileLocalTime(full, {50, 24}, 40), QRectF(538, 360 - 11 - 14, 40, 14)},
        // Under camera floats the pair moves to the lower-left corner, the time right of the button.
        {"local button leading", tileLocalButton(full, {50, 24}, true), QRectF(6, 330, 50, 24)},
        {"local time leading", tileLocalTime(full, {50, 24}, 40, true), QRectF(62, 360 - 11 - 14, 40, 14)},
        {"centered", centered(full, 592, 40), QRectF(24, 160, 592, 40)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.frame, c.expected);
    }
    EXPECT_EQ(tileShortNoteFontSize(true), 11);
    EXPECT_EQ(tileShortNoteFontSize(false), 13);

    // The first label of a centred block is the lowest: the hint stands above the title.
    const std::vector<QRectF> block = centeredBlock(full, {24, 40}, 6, 592);
    ASSERT_EQ(block.size(), 2U);
    // The block is 24 + 6 + 40 = 70 high, so (360 - 70) / 2 = 145 remains above and below. The
    // second label takes 145 to 185 and the first starts at 191, after the 6 pt gap.
    EXPECT_EQ(block[0], QRectF(24, 360 - 145 - 24, 592, 24));
    EXPECT_EQ(block[1], QRectF(24, 145, 592, 40));
    EXPECT_TRUE(centeredBlock(full, {}, 6, 592).empty());
}

// The jump button stands 16 pt above the controls, or above the stage's bottom edge when the
// controls have no height.
TEST(ReplayLayoutTest, stageControlsJumpAndEmptyOverlay)
{
    EXPECT_EQ(stageControlHeight(true), 0);
    EXPECT_EQ(stageControlHeight(false), 56);
    EXPECT_EQ(stageControls({708, 398}, 56), QRectF(0, 342, 708, 56));
    // A stage lower than its bar keeps the bar at y 0 instead of -26, so the bar runs out at the
    // bottom and not at the top.
    EXPECT_EQ(stageControls({708, 30}, 56), QRectF(0, 0, 708, 56));
    // The text width gets 26 pt of padding and is rounded up: 120.2 + 26 = 146.2 becomes 147. The
    // top is 398 - 56 - 16 - 34 = 292.
    EXPECT_EQ(stageJump({708, 398}, 56, 120.2), QRectF(12, 292, 147, 34));
    EXPECT_EQ(stageJump({708, 398}, 0, 100), QRectF(12, 348, 126, 34));
    // The width is the stage less 48 pt, kept between 220 and 520: 1000 gives 520, 400 gives 352,
    // and 100 gives 220 even though that is wider than the stage.
    EXPECT_EQ(emptyTextWidth(1000), 520);
    EXPECT_EQ(emptyTextWidth(400), 352);
    EXPECT_EQ(emptyTextWidth(100), 220);
    const EmptyFrames empty = emptyOverlay({708, 398}, 24, 20);
    EXPECT_EQ(empty.title, QRectF(94, 398 - 174 - 24, 520, 24));
    EXPECT_EQ(empty.hint, QRectF(94, 174, 520, 20));
    EXPECT_LT(empty.hint.bottom(), empty.title.top());
}

// Each rail row adds 35 pt, and no tiles take the same height as one. The track ends 2 pt before
// the right edge, so a width of 454 with a 52 pt column leaves 400.
TEST(ReplayLayoutTest, railsGeometryAndClicks)
{
    EXPECT_EQ(railsHeight(0), 65);
    EXPECT_EQ(railsHeight(1), 65);
    EXPECT_EQ(railsHeight(3), 135);
    EXPECT_EQ(legendTop(0), 6);
    EXPECT_EQ(legendTop(3), 111);
    EXPECT_EQ(railTop(2), 72);
    // Labels up to 46 pt keep the 52 pt column; a wider one pushes the tracks 6 pt past it.
    EXPECT_EQ(railLabelColumn(0), 52);
    EXPECT_EQ(railLabelColumn(46), 52);
    EXPECT_EQ(railLabelColumn(64.2), 71);
    EXPECT_EQ(railTrackWidth(50, 52), 10);
    EXPECT_EQ(railTrackWidth(454, 52), 400);
    EXPECT_EQ(railTrackWidth(454, 71), 381);
    // Times outside 0 to the total are pinned to the ends of the track, and a total of 0 yields
    // the track's start rather than a division by zero.
    EXPECT_EQ(railX(454, 52, -5, 1000), 52);
    EXPECT_EQ(railX(454, 52, 500, 1000), 252);
    EXPECT_EQ(railX(454, 52, 5000, 1000), 452);
    EXPECT_EQ(railX(454, 52, 0, 0), 52);
    EXPECT_EQ(railX(454, 71, 1000, 1000), 452);
    struct Case {
        double width, column, x;
        std::int64_t total;
        std::optional<std::int64_t> target;
    };
    // Both ends of the track belong to it: 52 gives 0 and 452 the full total, while 51 and 452.5
    // give nothing. At a width of 50 the track keeps its minimum of 10, so 62 is its end. A third
    // of the track with a total of 1000 gives 333, a whole number of milliseconds.
    const std::vector<Case> cases = {
        {454, 52, 51, 90'000, std::nullopt},
        {454, 52, 52, 90'000, 0},
        {454, 52, 252, 90'000, 45'000},
        {454, 52, 452, 90'000, 90'000},
        {454, 52, 452.5, 90'000, std::nullopt},
        {50, 52, 62, 1000, 1000},
        {50, 52, 62.01, 1000, std::nullopt},
        {454, 52, 300, 0, 0},
        {454, 52, 52 + 400.0 / 3, 1000, 333},
        {454, 71, 70, 1000, std::nullopt},
        {454, 71, 71, 1000, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(railClickTarget(c.width, c.column, c.x, c.total), c.target);
    }
}

// The pane's rectangle is relative to its container, not to the panel: 16 pt at each side, 14
// above and 10 below, so 546 - 24 = 522. A panel of 20 by 30 gives a pane of size zero, not a
// negative one.
TEST(ReplayLayoutTest, sidePanelTabStripAndRows)
{
    const SidePanelFrames panel = sidePanel({360, 600});
    EXPECT_EQ(panel.tabBar, QRectF(0, 0, 360, 53));
    EXPECT_EQ(panel.hairline, QRectF(0, 53, 360, 1));
    EXPECT_EQ(panel.paneContainer, QRectF(0, 54, 360, 546));
    EXPECT_EQ(panel.pane, QRectF(16, 14, 328, 522));
    EXPECT_EQ(sidePanel({20, 30}).pane, QRectF(16, 14, 0, 0));

    // Four tabs have three gaps of 24 pt, so 224 + 72 = 296. A single tab has none.
    const double strip = tabStripWidth({64, 48, 48, 64});
    EXPECT_EQ(strip, 224 + 72);
    EXPECT_EQ(tabStripWidth({50}), 50);
    struct Scroll {
        double offset, dx, dy, bar, expected;
    };
    // The offset moves against dx and stays between 0 and strip less bar, here 296 - 200 = 96: 90
    // + 30 stops at 96. A movement that is more vertical than horizontal, 40 against 30, is
    // ignored, and a bar as wide as the strip keeps the offset at 0.
    const std::vector<Scroll> scrolls = {
        {0, -30, 0, 200, 30},   {30, -30, 5, 200, 60}, {90, -30, 0, 200, 96}, {30, 40, 0, 200, 0},
        {30, -30, 40, 200, 30}, {0, -30, 0, 296, 0},   {0, -30, 0, 400, 0},
    };
    for (const Scroll &s : scrolls) {
        SCOPED_TRACE(s.offset + s.dx);
        EXPECT_EQ(tabStripScrolled(s.offset, s.dx, s.dy, strip, s.bar), s.expected);
    }
    EXPECT_EQ(tabStripOffset(500, strip, 200), 96);
    EXPECT_EQ(tabStripOffset(50, strip, 400), 0);
    EXPECT_EQ(tabStripOffset(-3, strip, 200), 0);
    // 7 pt above the centre of a 53 pt item.
    EXPECT_EQ(tabTitleTop(53, 21), 9);

    // Each height adds fixed padding, rounds up and then applies a minimum: a transcript row of
    // 20.2 gives 20.2 + 39 = 59.2, so 60, while 0.5 is raised to 44. Info rows add 8 and notices
    // 18.
    EXPECT_EQ(transcriptRowHeight(0.5), 44);
    EXPECT_EQ(transcriptRowHeight(20.2), 60);
    EXPECT_EQ(infoRowHeight(3), 20);
    EXPECT_EQ(infoRowHeight(3 * 20.5), 70);
    EXPECT_EQ(noticeHeight(40.1), 59);
}

// The window leaves 30 pt on each side and grows to at most 1320 by 860, centred in the area. The
// area's own origin is kept, which matters on a second screen.
TEST(ReplayLayoutTest, windowFromTheAvailableScreenArea)
{
    EXPECT_EQ(window(QRect(0, 0, 1280, 800)), QRect(30, 30, 1220, 740));
    EXPECT_EQ(window(QRect(0, 0, 2560, 1400)).size(), QSize(1320, 860));
    EXPECT_EQ(window(QRect(0, 0, 2560, 1400)).center(), QRect(0, 0, 2560, 1400).center());
    EXPECT_EQ(window(QRect(100, 40, 1280, 800)), QRect(130, 70, 1220, 740));
    // No screen: a 1440 × 900 area at the origin.
    EXPECT_EQ(window(std::nullopt), QRect(60, 30, 1320, 840));
}

// In the wide body the stage width sets the heights: 736 - 28 = 708, at 16:9 that is 398, and the
// card is 398 + 28 = 426 high. The side panel takes the same height and the foot follows 10 pt
// below.
TEST(ReplayLayoutTest, playerBodyWideNarrowAndFocus)
{
    EXPECT_EQ(playerScroll({1320, 860}, false), QRectF(16, 66, 1288, 778));
    EXPECT_EQ(playerScroll({1320, 860}, true), QRectF(0, 0, 1320, 860));
    EXPECT_EQ(playerScroll({20, 60}, false), QRectF(16, 66, 10, 10));

    const auto wide = body({1288, 778}, 40, false);
    ASSERT_TRUE(wide);
    EXPECT_TRUE(wide->wide);
    EXPECT_EQ(wide->side, QRectF(0, 0, 536, 426));
    EXPECT_EQ(wide->card, QRectF(552, 0, 736, 426));
    EXPECT_EQ(wide->stage, QRectF(14, 14, 708, 398));
    EXPECT_EQ(wide->foot, QRectF(2, 436, 1284, 40));
    EXPECT_EQ(wide->doc, QRectF(0, 0, 1288, 480));

    // The narrow body stacks the card, the side panel 14 pt below it, and the foot 10 pt below
    // that. The panel's height follows the visible height, 540 for 600, and stays between 420 and
    // 640, as the checks further down show for 300 and 1000.
    const auto narrow = body({700, 600}, 40, false);
    ASSERT_TRUE(narrow);
    EXPECT_FALSE(narrow->wide);
    EXPECT_EQ(narrow->card, QRectF(0, 0, 700, 402));
    EXPECT_EQ(narrow->stage, QRectF(10, 10, 680, 382));
    EXPECT_EQ(narrow->side, QRectF(0, 416, 700, 540));
    EXPECT_EQ(narrow->foot, QRectF(2, 966, 696, 40));
    EXPECT_EQ(narrow->doc, QRectF(0, 0, 700, 1006));

    // The change of layout is at a body width of exactly 860, the first wide one.
    EXPECT_FALSE(body({859, 600}, 40, false)->wide);
    EXPECT_TRUE(body({860, 600}, 40, false)->wide);
    EXPECT_EQ(body({700, 300}, 40, false)->side.height(), 420);
    EXPECT_EQ(body({700, 1000}, 40, false)->side.height(), 640);

    const auto focus = body({1440, 900}, 40, true);
    EXPECT_EQ(focus->stage, QRectF(0, 0, 1440, 900));
    EXPECT_EQ(focus->card, QRectF(0, 0, 1440, 900));
    // An area only 10 pt wide or high has no layout at all, in focus mode too, so callers must
    // test the optional before reading it.
    EXPECT_FALSE(body({10, 600}, 40, false));
    EXPECT_FALSE(body({600, 10}, 40, true));
}

} // namespace
