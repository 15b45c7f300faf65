// The arithmetic of a received picture's fit, fill, 1:1, zoom, pan and pinch, from its edge cases.
#include "app/Classroom/ViewController/SharePictureZoom.h"

#include <gtest/gtest.h>

namespace {

SharePictureZoom zoomOf(QSizeF source, SharePictureMode mode = SharePictureMode::fit, double zoom = 1)
{
    SharePictureZoom z;
    z.pixelSize = source;
    z.mode = mode;
    z.zoom = zoom;
    return z;
}

void expectRect(const QRectF &actual, const QRectF &expected, const char *what)
{
    // Expected values include fractions such as 380 / 1920, which binary floating point can't hold
    // exactly, hence the tolerance.
    EXPECT_NEAR(actual.x(), expected.x(), 1e-6) << what;
    EXPECT_NEAR(actual.y(), expected.y(), 1e-6) << what;
    EXPECT_NEAR(actual.width(), expected.width(), 1e-6) << what;
    EXPECT_NEAR(actual.height(), expected.height(), 1e-6) << what;
}

// The source pixel seen at stage point `q`.
QPointF sourcePointAt(const SharePictureZoom &z, const QRectF &area, QPointF q)
{
    // The layout is dereferenced unchecked, so callers must pass a source and an area that give
    // one.
    const auto layout = z.layout(area);
    const QSizeF s = *z.sourceSize();
    const QRectF c = layout->contentsRect;
    const QRectF p = layout->pictureRect;
    // Runs the layout backwards: the point's fraction across pictureRect becomes a fraction across
    // contentsRect, which is in parts of the source, then is scaled to pixels. With contentsRect
    // {0.25, 0.25, 0.5, 0.5} the middle of the picture gives 0.25 + 0.5 * 0.5 = 0.5, pixel 960 of
    // 1920.
    return {(c.x() + (q.x() - p.x()) / p.width() * c.width()) * s.width(),
            (c.y() + (q.y() - p.y()) / p.height() * c.height()) * s.height()};
}

// Twice the 960 x 540 area used below on each side, so there fit shows it at half size and 1:1 is
// a zoom of 2.
const QSizeF fullHd(1920, 1080);

} // namespace

TEST(SharePictureZoomTest, FitFillAndActualSizeGiveThePartsOfTheSource)
{
    struct Case {
        const char *what;
        QRectF area;
        void (*apply)(SharePictureZoom &, const QRectF &);
        double zoom;
        QRectF pictureRect;
        QRectF contentsRect;
        const char *percent;
        bool fitOn, fillOn, actualOn;
    };
    // Zoom counts from fit, not from source pixels. Full HD fits an 800 x 800 area at 800 x 450,
    // so filling it takes 800 / 450 = 16/9, shown as 178%, and 0.5625 of the source's width stays
    // visible.
    const Case cases[] = {
        {"fit in half size",
         {0, 0, 960, 540},
         [](SharePictureZoom &z, const QRectF &) { z.fit(); },
         1,
         {0, 0, 960, 540},
         {0, 0, 1, 1},
         "100%",
         true,
         false,
         false},
        {"1:1 in half size",
         {0, 0, 960, 540},
         [](SharePictureZoom &z, const QRectF &a) { z.actualSize(a); },
         2,
         {0, 0, 960, 540},
         {0.25, 0.25, 0.5, 0.5},
         "200%",
         false,
         false,
         true},
        {"fill a square",
         {0, 0, 800, 800},
         [](SharePictureZoom &z, const QRectF &) { z.fill(); },
         16.0 / 9,
         {0, 0, 800, 800},
         {(1 - 0.5625) / 2, 0, 0.5625, 1},
         "178%",
         false,
         true,
         false},
        {"fit a square letterboxed",
         {100, 50, 800, 800},
         [](SharePictureZoom &z, const QRectF &) { z.fit(); },
         1,
         {100, 50 + (800 - 450) / 2.0, 800, 450},
         {0, 0, 1, 1},
         "100%",
         true,
         false,
         false},
        {"1:1 of a small source stays at fit",
         {0, 0, 1920, 1080},
         [](SharePictureZoom &z, const QRectF &a) { z.actualSize(a); },
         1,
         {0, 0, 1920, 1080},
         {0, 0, 1, 1},
         "100%",
         true,
         false,
         false},
    };
    for (const Case &c : cases) {
        // The 1920-wide area belongs to the row that needs a source smaller than its area. There
        // 1:1 would be 960 / 1920 = 0.5, below fit, so the zoom ends at 1 in fit mode and doesn't
        // count as actual size.
        SharePictureZoom z = zoomOf(c.area.width() == 1920 ? QSizeF(960, 540) : fullHd);
        c.apply(z, c.area);
        const auto layout = z.layout(c.area);
        ASSERT_TRUE(layout) << c.what;
        EXPECT_NEAR(layout->zoom, c.zoom, 1e-9) << c.what;
        expectRect(layout->viewFrame, c.area, c.what);
        expectRect(layout->pictureRect, c.pictureRect, c.what);
        expectRect(layout->contentsRect, c.contentsRect, c.what);
        EXPECT_EQ(z.percentText(c.area), QString::fromLatin1(c.percent)) << c.what;
        EXPECT_EQ(z.mode == SharePictureMode::fit, c.fitOn) << c.what;
        EXPECT_EQ(z.mode == SharePictureMode::fill, c.fillOn) << c.what;
        EXPECT_EQ(z.isActualSize(c.area), c.actualOn) << c.what;
    }
}

TEST(SharePictureZoomTest, ZoomIsKeptBetweenOneAndEightAndAnUnchangedZoomIsIgnored)
{
    const QRectF area(0, 0, 960, 540);
    struct Case {
        const char *what;
        double from;
        bool in;
        bool changes;
        double to;
    };
    // The limits cut a step short: 7.9 * 1.25 = 9.875 becomes 8, and 1.1 / 1.25 = 0.88 becomes 1.
    // The return value tells whether the multiplier moved.
    const Case cases[] = {
        {"in from 7.9 stops at 8", 7.9, true, true, 8},       {"in at 8 does nothing", 8, true, false, 8},
        {"out from 1.1 stops at 1", 1.1, false, true, 1},     {"out at 1 does nothing", 1, false, false, 1},
        {"in from 2 multiplies by 1.25", 2, true, true, 2.5}, {"out from 2.5 divides by 1.25", 2.5, false, true, 2},
    };
    for (const Case &c : cases) {
        SharePictureZoom z = zoomOf(fullHd, SharePictureMode::free, c.from);
        const bool changed = c.in ? z.zoomIn(area) : z.zoomOut(area);
        EXPECT_EQ(changed, c.changes) << c.what;
        EXPECT_NEAR(z.multiplier(area.size()), c.to, 1e-9) << c.what;
    }
    SharePictureZoom fit = zoomOf(fullHd);
    EXPECT_FALSE(fit.zoomOut(area));
    EXPECT_EQ(fit.mode, SharePictureMode::fit) << "an ignored zoom leaves the mode";
    // 40 is cut to 8 before it is stored, so `zoom` itself holds the limit, unlike `pan`, which is
    // stored uncut.
    EXPECT_TRUE(fit.setZoom(40, std::nullopt, area));
    EXPECT_EQ(fit.mode, SharePictureMode::free);
    EXPECT_EQ(fit.zoom, 8);
}

TEST(SharePictureZoomTest, ThePercentageRoundsHalvesAwayFromZero)
{
    const QRectF area(0, 0, 960, 540);
    // 1.125 is exact in binary, so 112.5 is a true half: rounding to even would give 112, not 113.
    const std::pair<double, const char *> cases[] = {
        {1.006, "101%"}, {1.004, "100%"}, {1.125, "113%"}, {2.5, "250%"}, {7.999, "800%"}};
    for (const auto &[zoom, text] : cases)
        EXPECT_EQ(zoomOf(fullHd, SharePictureMode::free, zoom).percentText(area), QString::fromLatin1(text)) << zoom;
}

TEST(SharePictureZoomTest, PanWorksOnlyAboveFitAndTheLayoutKeepsTheCropInsideTheSource)
{
    const QRectF area(0, 0, 960, 540);
    SharePictureZoom fit = zoomOf(fullHd);
    EXPECT_FALSE(fit.panBy({30, 40}, area));
    EXPECT_EQ(fit.pan, QPointF());
    SharePictureZoom almost = zoomOf(fullHd, SharePictureMode::free, 1.001);
    EXPECT_FALSE(almost.panBy({30, 40}, area)) << "1.001 is not above the threshold";

    // At 2 the picture measures 1920 x 1080 in a 960 x 540 area, so the centred crop starts at
    // (480, 270), and those are also the furthest a pan can take effect.
    SharePictureZoom z = zoomOf(fullHd, SharePictureMode::free, 2);
    // A drag to the right and down moves the picture with the pointer: the crop goes up and left.
    ASSERT_TRUE(z.panBy({100, 50}, area));
    EXPECT_EQ(z.pan, QPointF(100, 50));
    auto layout = z.layout(area);
    expectRect(layout->contentsRect, {(480 - 100) / 1920.0, (270 - 50) / 1080.0, 0.5, 0.5}, "panned");
    // Far beyond the edge: the stored pan stays, the applied one stops at the limit.
    ASSERT_TRUE(z.panBy({5000, -5000}, area));
    layout = z.layout(area);
    EXPECT_EQ(layout->pan, QPointF(480, -270));
    expectRect(layout->contentsRect, {0, 0.5, 0.5, 0.5}, "at the limit");
    // The stored pan is the plain sum, 100 + 5000 and 50 - 5000; where the picture really sits is
    // in layout->pan.
    EXPECT_EQ(z.pan, QPointF(5100, -4950));
}

TEST(SharePictureZoomTest, APinchKeepsThePictureUnderThePointer)
{
    const QRectF area(40, 20, 960, 540);
    struct Case {
        const char *what;
        double from;
        double factor;
        QPointF point;
    };
    // The results stay within 1 to 8 and the pans within their limits, since a cut zoom or pan
    // would let the point slip. In the second row the point is (120, 30) from the centre and shows
    // pixel (1080, 570). At 2.5 a pan of (-30, -7.5) keeps it there: 960 + (120 + 30) / 1.25 =
    // 1080.
    const Case cases[] = {
        {"top-left corner from fit", 1, 1.25, {40, 20}},
        {"inside, zooming in", 2, 1.25, {640, 320}},
        {"inside, zooming out", 3, 0.8, {500, 400}},
    };
    for (const Case &c : cases) {
        SharePictureZoom z = zoomOf(fullHd, SharePictureMode::free, c.from);
        const QPointF before = sourcePointAt(z, area, c.point);
        ASSERT_TRUE(z.pinch(c.factor, c.point, area)) << c.what;
        EXPECT_NEAR(z.multiplier(area.size()), c.from * c.factor, 1e-9) << c.what;
        const QPointF after = sourcePointAt(z, area, c.point);
        EXPECT_NEAR(after.x(), before.x(), 1e-6) << c.what;
        EXPECT_NEAR(after.y(), before.y(), 1e-6) << c.what;
    }
    // The anchor is measured from the area's top-left corner, y downwards: a pinch at the area's
    // top-left corner is anchored at (0, 0), so the pan pulls the picture towards the corner.
    SharePictureZoom corner = zoomOf(fullHd);
    ASSERT_TRUE(corner.pinch(1.25, area.topLeft(), area));
    // The corner lies 480 left of the centre and 270 above it. Growing by 1.25 pushes it out by a
    // quarter of that, and the pan of (120, 67.5) brings it back, which is just the limit at this
    // zoom.
    EXPECT_NEAR(corner.pan.x(), 0.25 * 480, 1e-9);
    EXPECT_NEAR(corner.pan.y(), 0.25 * 270, 1e-9);
    SharePictureZoom bottom = zoomOf(fullHd);
    ASSERT_TRUE(bottom.pinch(1.25, area.bottomLeft(), area));
    EXPECT_NEAR(bottom.pan.y(), -0.25 * 270, 1e-9) << "at the bottom edge the anchor is (0, height)";
}

TEST(SharePictureZoomTest, WithoutASourceOrAreaNothingIsLaidOut)
{
    SharePictureZoom none;
    // The aspect value can supply a source when the pixel size doesn't, so it has to be 0 for
    // there to be none.
    none.aspectValue = 0;
    EXPECT_FALSE(none.sourceSize());
    EXPECT_FALSE(none.layout({0, 0, 960, 540}));
    EXPECT_EQ(none.multiplier({960, 540}), 1);
    EXPECT_FALSE(none.actualSize({0, 0, 960, 540}));

    SharePictureZoom aspect;
    aspect.pixelSize = {8, 600}; // a side of 8 is not a size yet: the aspect value stands in
    aspect.aspectValue = 0.75;
    EXPECT_EQ(*aspect.sourceSize(), QSizeF(1920, 1440));
    EXPECT_FALSE(aspect.layout({0, 0, 8, 540})) << "an area side of 8 or less";
    EXPECT_TRUE(aspect.layout({0, 0, 9, 540}));
}

TEST(SharePictureZoomTest, SideBySideTilesTakeTheirHeightOffTheAreasBottom)
{
    struct Case {
        const char *what;
        QRectF stage;
        std::optional<double> tilesTop;
        QRectF area;
    };
    // The area ends 8 above the tiles: 400 - 8 = 392. In the 260-high stage that would leave 52,
    // and the whole stage is used instead. Tiles without height still cost the 8; only an empty
    // `tilesTop` means no tiles.
    const Case cases[] = {
        // Tiles whose top edge is 200 above the bottom of a 600-high stage (y-up 200 is y-down 400).
        {"tiles 200 high", {0, 0, 1000, 600}, 400, {0, 0, 1000, 392}},
        {"stage too low for the reserve", {0, 0, 1000, 260}, 60, {0, 0, 1000, 260}},
        {"no tiles", {0, 0, 1000, 600}, std::nullopt, {0, 0, 1000, 600}},
        {"tiles without height", {0, 0, 1000, 600}, 600, {0, 0, 1000, 592}},
    };
    for (const Case &c : cases)
        expectRect(SharePictureZoom::area(c.stage, c.tilesTop), c.area, c.what);
}
