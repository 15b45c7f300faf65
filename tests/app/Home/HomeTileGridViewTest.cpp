/*
 * Checks how the four home tiles are sized, placed, clicked and drawn. The window's metrics pick a
 * size class, the class and the available width give the side of a tile, and the frames and
 * drawing metrics follow from that side. Most expectations are exact numbers from static functions
 * that need no widget; the tests with a real grid or tile cover the click callback, whole-pixel
 * placement, the painted square and the hover shift.
 */
#include "app/Home/HomeTileGridView.h"

#include "app/Shared/HomeKit/HomeTheme.h"
#include "tests/app/Home/HomeTestSupport.h"
#include "tests/app/PixelProbe.h"

#include <QTest>
#include <gtest/gtest.h>

namespace {

using namespace qv::test;
using SizeClass = HomeTileGridView::SizeClass;

TEST(HomeTileGridViewTest, SizeClassesAtTheirBoundaries)
{
    // The first number caps the tile side. The second is the width reserved for the three gaps and
    // the third is one gap, as in 3 * 44 = 132.
    const SizeClass large {188, 132, 44, 26}, wide {206, 78, 26, 26}, medium {108, 84, 28, 18}, small {120, 96, 32, 22};
    // Each limit is tried on it and one below. Large needs 1100 of width and 940 of height
    // together, wide starts at a width of 1180 when the height is short of that, and below 980 the
    // class is small however tall the window is.
    const std::pair<HomeMetrics, SizeClass> cases[] = {
        {{1100, 940}, large},  {{1100, 939}, medium}, {{1099, 2000}, medium}, {{1180, 939}, wide},
        {{1179, 800}, medium}, {{980, 800}, medium},  {{979, 2000}, small},   {{1280, 800}, wide},
    };
    for (const auto &[metrics, expected] : cases)
        EXPECT_EQ(HomeTileGridView::sizeClass(metrics), expected) << metrics.width << "x" << metrics.height;
}

TEST(HomeTileGridViewTest, TilesStandInOneLeftAlignedRow)
{
    // 1280 x 800 in a grid 700 wide: side = (700 - 78) / 4 = 155.5.
    const auto frames = HomeTileGridView::tileFrames({1280, 800}, QSizeF(700, 184));
    // Each tile starts one side and one gap after the last: 155.5 + 26 = 181.5. The height of
    // 183.5 is the side plus 28 for the label.
    const double x[] = {0, 181.5, 363, 544.5};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(frames[std::size_t(i)], QRectF(x[i], 0, 155.5, 183.5)) << i;
    // A width of 2000 would allow (2000 - 132) / 4 = 467, so these three show the cap of each
    // class.
    EXPECT_EQ(HomeTileGridView::tileSide({1100, 940}, 2000), 188);
    EXPECT_EQ(HomeTileGridView::tileSide({1100, 939}, 2000), 108);
    EXPECT_EQ(HomeTileGridView::tileSide({979, 2000}, 2000), 120);
    // Narrower than reserve + 240: still 60.
    EXPECT_EQ(HomeTileGridView::tileSide({1280, 800}, 100), 60);
}

TEST(HomeTileGridViewTest, MainTileSizeFollowsTheHomeColumns)
{
    // d is the width left for the tiles. The small class takes 96 off it: 118 at a width of 700
    // comes from (568 - 96) / 4. At 100 x 100 the lower limit of 60 applies.
    const std::pair<HomeMetrics, double> cases[] = {
        {{1280, 800}, 150.5}, {{1280, 1000}, 127}, {{700, 600}, 118}, {{500, 600}, 68},
        {{100, 100}, 60},     {{1000, 800}, 97}, // d = 1000 - 80 - 380 - 68 = 472, medium: (472 - 84) / 4
        {{1150, 1000}, 97.5},                    // d = 1150 - 80 - 480 - 68 = 522, large: (522 - 132) / 4
        {{1150, 900}, 108},                      // d = 622, medium: 134.5 capped at 108
    };
    for (const auto &[metrics, side] : cases)
        EXPECT_EQ(HomeTileGridView::mainTileSize(metrics), side) << metrics.width << "x" << metrics.height;
}

TEST(HomeTileGridViewTest, TapsReportTheirActionAndTheGridLaysOut)
{
    HomeTileGridView grid;
    grid.setMetrics({1280, 800});
    grid.resize(700, 184);
    grid.show();
    std::vector<HomeTileAction> actions;
    grid.onAction = [&](HomeTileAction action) { actions.push_back(action); };
    QTest::mouseClick(grid.buttonsByAction().at(HomeTileAction::replay), Qt::LeftButton);
    EXPECT_EQ(actions, std::vector<HomeTileAction> {HomeTileAction::replay});
    // The second frame starts at 181.5, and widget geometry holds whole pixels, so it lands on
    // 181.
    EXPECT_EQ(grid.buttons()[1]->geometry().x(), 181);
    EXPECT_EQ(grid.buttons()[2]->accessibleName(), QStringLiteral("我的回放"));
    EXPECT_EQ(grid.buttonsByAction().size(), 4u);
}

TEST(HomeTileButtonTest, DrawingMetrics)
{
    const QSizeF label(60, 18);
    // The side is the smaller of the width and the height less 28 for the label; here both give
    // 155.5.
    const auto rest = HomeTileButton::metrics(QSizeF(155.5, 183.5), false, label);
    ASSERT_TRUE(rest);
    EXPECT_EQ(rest->square, QRectF(0, 0, 155.5, 155.5));
    EXPECT_EQ(rest->radius, 33);   // 0.21 * 155.5 = 32.655
    EXPECT_EQ(rest->iconSize, 68); // 0.44 * 155.5 = 68.42
    EXPECT_EQ(rest->labelOrigin, QPointF((155.5 - 60) / 2, 155.5 + 10));
    const auto hovered = HomeTileButton::metrics(QSizeF(155.5, 183.5), true, label);
    // Bottom-up the square sits at y = H - side - 3; top-left that is 3 down.
    EXPECT_EQ(hovered->square.top(), 3);
    EXPECT_EQ(hovered->labelOrigin.y(), 155.5 + 3 + 10);
    // Too small a side yields no metrics at all, so a caller has to test the result before using
    // it. The height decides here: 30 - 28 = 2 and 36 - 28 = 8.
    EXPECT_FALSE(HomeTileButton::metrics(QSizeF(12, 30), false, label));  // side 2
    EXPECT_FALSE(HomeTileButton::metrics(QSizeF(100, 36), false, label)); // side 8
    // Radius rounds halves away from zero: 0.21 * 50 = 10.5.
    EXPECT_EQ(HomeTileButton::metrics(QSizeF(50, 78), false, label)->radius, 11);
}

TEST(HomeTileButtonTest, DrawsTheBlueSquareWithItsTopHighlight)
{
    HomeTileButton tile(HomeTileAction::quickMeeting);
    // A height of 120 + 28 makes the square fill the full width, which the pixel positions below
    // rely on.
    tile.resize(120, 148);
    const QImage rest = renderWidget(tile);
    const QColor middle = rest.pixelColor(60, 60);
    EXPECT_TRUE(closeTo(middle, QColor(0x0091DB), 25)) << middle.name().toStdString();
    // The top band is lightened by white at 0.28.
    EXPECT_GT(rest.pixelColor(60, 0).lightness(), rest.pixelColor(60, 3).lightness());
    EXPECT_GT(countPixels(rest, Qt::white, 10, QRect(30, 30, 60, 60)), 50);        // the icon
    EXPECT_GT(countPixels(rest, HomeTheme::navy, 60, QRect(0, 125, 120, 23)), 10); // the label
    hover(tile, true);
    const QImage hovered = renderWidget(tile);
    // The square drops by 3: its top row is now below the band.
    EXPECT_LT(hovered.pixelColor(60, 1).alpha(), 255);
    EXPECT_EQ(hovered.pixelColor(60, 4).alpha(), 255);
}

} // namespace
