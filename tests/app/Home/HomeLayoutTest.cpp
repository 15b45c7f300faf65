// The home window's frame arithmetic for the sizes the window and its snapshots take.
#include "app/Home/HomeLayout.h"

#include <gtest/gtest.h>

namespace {

using HomeLayout::Page;

struct PanelCase {
    QSizeF root;
    Page page;
    QRectF rail, main, side;
    bool twoSection;
    double dateFont;
    QRectF joinBar, status, page_;
    bool compact;
};

TEST(HomeLayoutTest, PanelsFollowTheRootSizeAndThePage)
{
    const PanelCase cases[] = {
        // The default window.
        {{1120, 720},
         Page::home,
         {0, 0, 80, 720},
         {80, 0, 660, 720},
         {740, 0, 380, 720},
         false,
         32,
         {34, 30, 592, 56},
         {34, 92, 592, 16},
         {0, 116, 660, 604},
         false},
        // The other pages: no join bar, the pages 24 below the top.
        {{1120, 720},
         Page::meeting,
         {0, 0, 80, 720},
         {80, 0, 660, 720},
         {740, 0, 380, 720},
         false,
         32,
         {0, 0, 0, 0},
         {34, 30, 592, 16},
         {0, 54, 660, 666},
         false},
        // Exactly 980 is wide; 979.5 is narrow with the side column under the main column.
        {{980, 720},
         Page::home,
         {0, 0, 80, 720},
         {80, 0, 520, 720},
         {600, 0, 380, 720},
         false,
         32,
         {34, 30, 452, 56},
         {34, 92, 452, 16},
         {0, 116, 520, 604},
         false},
        {{979.5, 720},
         Page::home,
         {0, 0, 72, 720},
         {72, 0, 907.5, 446},
         {72, 446, 907.5, 274},
         true,
         32,
         {30, 20, 847.5, 56},
         {30, 82, 847.5, 16},
         {0, 106, 907.5, 340},
         false},
        // 1180 takes the widest rail and margin; 1180 x 940 is tall-wide.
        {{1180, 720},
         Page::home,
         {0, 0, 88, 720},
         {88, 0, 652, 720},
         {740, 0, 440, 720},
         false,
         32,
         {36, 30, 580, 56},
         {36, 92, 580, 16},
         {0, 116, 652, 604},
         false},
        {{1180, 940},
         Page::home,
         {0, 0, 88, 940},
         {88, 0, 612, 940},
         {700, 0, 480, 940},
         false,
         40,
         {36, 30, 540, 56},
         {36, 92, 540, 16},
         {0, 116, 612, 824},
         false},
        {{1100, 940},
         Page::todo,
         {0, 0, 80, 940},
         {80, 0, 540, 940},
         {620, 0, 480, 940},
         false,
         40,
         {0, 0, 0, 0},
         {34, 30, 472, 16},
         {0, 54, 540, 886},
         false},
        // Narrow 900 x 400: the main height holds at 320.
        {{900, 400},
         Page::home,
         {0, 0, 72, 400},
         {72, 0, 828, 320},
         {72, 320, 828, 80},
         true,
         32,
         {30, 20, 768, 56},
         {30, 82, 768, 16},
         {0, 106, 828, 214},
         false},
        // Below 760 the join bar is compact.
        {{759, 600},
         Page::home,
         {0, 0, 72, 600},
         {72, 0, 687, 372},
         {72, 372, 687, 228},
         true,
         32,
         {30, 20, 627, 56},
         {30, 82, 627, 16},
         {0, 106, 687, 266},
         true},
    };
    for (const PanelCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.root.width() << "x" << c.root.height() << " page " << int(c.page));
        const auto p = HomeLayout::panels(c.root, c.page);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->rail, c.rail);
        EXPECT_EQ(p->main, c.main);
        EXPECT_EQ(p->side, c.side);
        EXPECT_EQ(p->sideTwoSection, c.twoSection);
        EXPECT_EQ(p->sideDateFontSize, c.dateFont);
        EXPECT_EQ(p->joinBar, c.joinBar);
        EXPECT_EQ(p->status, c.status);
        EXPECT_EQ(p->page, c.page_);
        EXPECT_EQ(p->joinBarCompact, c.compact);
    }
    for (const QSizeF degenerate : {QSizeF(1, 720), QSizeF(1120, 1), QSizeF(0, 0)})
        EXPECT_FALSE(HomeLayout::panels(degenerate, Page::home));
}

TEST(HomeLayoutTest, TheHomePageCentresItsBlockOnlyWhenTallAndWide)
{
    struct Case {
        HomeMetrics metrics;
        QSizeF frame;
        double tile;
        double y;
        double x;
        double font;
    } cases[] = {
        {{1120, 720}, {660, 604}, 150, 22, 34, 22},  {{979.5, 720}, {907.5, 340}, 150, 22, 30, 23},
        {{1180, 940}, {612, 824}, 150, 287, 36, 22}, // (824 - (72 + 178)) / 2 = 287
        {{1100, 940}, {540, 886}, 151, 318, 34, 22}, // (886 - 251) / 2 = 317.5, half away from zero
        {{1100, 940}, {540, 200}, 150, 20, 34, 22},  // never above 20
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.metrics.width << "x" << c.metrics.height);
        const HomeLayout::HomePage page = HomeLayout::homePage(c.metrics, c.frame, c.tile);
        const double width = std::max(c.frame.width() - 2 * c.x, 0.0);
        EXPECT_EQ(page.greeting, QRectF(c.x, c.y, width, 26));
        EXPECT_EQ(page.subLine, QRectF(c.x, c.y + 32, width, 18));
        EXPECT_EQ(page.grid, QRectF(c.x, c.y + 72, width, c.tile + 28));
        EXPECT_EQ(page.greetingFontSize, c.font);
    }
}

TEST(HomeLayoutTest, TheToastIsCentredAtMostTwoLinesAndAtLeast120Wide)
{
    const double line = 20;
    struct Case {
        double rootWidth;
        QSizeF main;
        QSizeF text;
        QRectF frame;
    } cases[] = {
        // One character: still 120 wide, one line high.
        {1120, {660, 720}, {9, 20}, {270, 341, 120, 38}},
        // A long text: clipped to two lines, the width capped at 560 (660 - 68 is more).
        {1120, {660, 720}, {600, 80}, {50, 331, 560, 58}},
        // A smaller column caps it at its width less the margin.
        {1000, {540, 720}, {600, 80}, {34, 331, 472, 58}},
        // The widest window caps the width at 560.
        {1400, {872, 720}, {700, 40}, {156, 331, 560, 58}},
        // A narrow column never goes below 160 as its maximum.
        {900, {100, 300}, {300, 20}, {-30, 131, 160, 38}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.rootWidth << " " << c.text.width() << "x" << c.text.height());
        EXPECT_EQ(HomeLayout::toast(c.rootWidth, c.main, c.text, line), c.frame);
    }
    EXPECT_EQ(HomeLayout::toastTextWidth(1120, 660), 532);
    EXPECT_EQ(HomeLayout::toastTextWidth(1000, 540), 444);
    EXPECT_EQ(HomeLayout::toastTextWidth(900, 100), 132);
    EXPECT_FALSE(HomeLayout::toast(1120, {1, 720}, {10, 10}, line));

    // Across the home page's tiles it stands 12 below them; clear of them, or with no room below,
    // it keeps its place (within the column).
    EXPECT_EQ(HomeLayout::toast(1120, {660, 720}, {9, 20}, line, QRectF(34, 210, 516, 136)), QRectF(270, 358, 120, 38));
    EXPECT_EQ(HomeLayout::toast(1120, {660, 720}, {9, 20}, line, QRectF(34, 210, 516, 120)), QRectF(270, 341, 120, 38));
    EXPECT_EQ(HomeLayout::toast(1120, {660, 400}, {9, 20}, line, QRectF(34, 100, 516, 290)), QRectF(270, 362, 120, 38));
}

} // namespace
