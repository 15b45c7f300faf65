/*
 * Renders the annotation view into an image and checks pixels, bounds and thicknesses, which pins
 * the geometry of the marks down in numbers. A test sets state on the view or plays mouse and
 * tablet events through an OverlayHarness, then calls render() and reads the result with the
 * helpers below. Coordinates and widths are fractions of the picture: in the default 1000 by 1000
 * view 0.5 is pixel 500 and a width of 0.01 is 10 pixels. Two later tests also hold drawnRegion()
 * against the painted pixels, since a window may be cut to that region.
 */
#include "tests/sdk/Annotation/OverlayHarness.h"

#include <QDir>
#include <QPainter>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

using Quorvane::AnnotationTool;
using qv::test::OverlayHarness;

namespace {

// Not the opposite of isClear: a half covered edge pixel with alpha 128 is neither red nor clear,
// so samples have to lie off the soft edges.
bool isRed(const QImage &image, int x, int y)
{
    const QColor c = image.pixelColor(x, y);
    return c.alpha() > 200 && c.red() > 200 && c.green() < 60 && c.blue() < 60;
}

bool isClear(const QImage &image, int x, int y)
{
    return image.pixelColor(x, y).alpha() == 0;
}

// The smallest rectangle of pixels that are not fully transparent.
QRect paintedBounds(const QImage &image)
{
    // Starts as a null rectangle, which QRect's union ignores, so the origin is not pulled into
    // the bounds. Without any paint it stays null, which callers test with isEmpty().
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).alpha() > 0)
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

// Opaque pixels in column x.
int columnThickness(const QImage &image, int x)
{
    // Counts from about half coverage on, so a soft edge can put the result one off the nominal
    // width. The whole column is added up, so a second mark crossing x would count too.
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        n += image.pixelColor(x, y).alpha() > 127;
    return n;
}

// The first point is the tail, the second the tip that carries the barbs.
AnnotationShape arrow(double x1, double y1, double x2, double y2, double width)
{
    return {"a", "arrow", x1, y1, x2, y2, Qt::red, width};
}

} // namespace

TEST(AnnotationOverlayDrawing, ArrowBarbsPointBackThirtyDegreesEitherSide)
{
    OverlayHarness h;
    h.view->objects = {arrow(0.2, 0.5, 0.8, 0.5, 0.01)};
    QImage image = h.render();
    // 30-point barbs from the tip (800, 500) back to (774, 485) and (774, 515).
    for (const int side : {-1, 1}) {
        // The first two samples follow the 30 degree line, 17 back and 10 aside, then 23 back and
        // 13 aside. The third has the same direction but is 40 from the tip, past the barb's 30
        // plus half the stroke width, 5.
        EXPECT_TRUE(isRed(image, 783, 500 + side * 10));
        EXPECT_TRUE(isRed(image, 777, 500 + side * 13));
        EXPECT_TRUE(isClear(image, 765, 500 + side * 20));
    }
    // The 10-point shaft.
    EXPECT_TRUE(isRed(image, 500, 496) && isRed(image, 500, 503));
    EXPECT_TRUE(isClear(image, 500, 490) && isClear(image, 500, 510));

    // Barbs grow with the stroke width. The red samples are 120 from the tip, while barbs of a
    // fixed 30 would end at 55 with this 50-pixel stroke. The clear sample, 180 away, bounds the
    // length from above.
    h.view->objects = {arrow(0.2, 0.5, 0.8, 0.5, 0.05)};
    image = h.render();
    EXPECT_TRUE(isRed(image, 800 - 104, 500 + 60));
    EXPECT_TRUE(isRed(image, 800 - 104, 500 - 60));
    EXPECT_TRUE(isClear(image, 800 - 150, 500 + 100));

    // A zero-length arrow draws its barbs as for an angle of 0: towards smaller x.
    h.view->objects = {arrow(0.5, 0.5, 0.5, 0.5, 0.01)};
    image = h.render();
    EXPECT_TRUE(isRed(image, 483, 510));
    EXPECT_TRUE(isRed(image, 483, 490));
    // Past the tip at 500 there is just half the stroke width, 5, and a soft edge; barbs pointing
    // the other way would reach about 526.
    EXPECT_LE(paintedBounds(image).right(), 506);
}

TEST(AnnotationOverlayDrawing, ShapesRectEllipseLineAndNothingForOtherKinds)
{
    OverlayHarness h;
    h.view->objects = {AnnotationShape {"r", "rect", 0.6, 0.3, 0.2, 0.1, Qt::red, 0.004}};
    QImage image = h.render();
    // The corners were given in reverse order. The 4-pixel stroke is centred on the edge, so the
    // bounds start at 200 - 2 and 100 - 2 and measure 400 + 4 by 200 + 4.
    EXPECT_EQ(paintedBounds(image), QRect(198, 98, 404, 204));
    EXPECT_TRUE(isClear(image, 400, 200));

    h.view->objects = {AnnotationShape {"e", "ellipse", 0.2, 0.1, 0.6, 0.3, Qt::red, 0.004}};
    image = h.render();
    // The ellipse touches its box at these two points; the clear sample by the box's corner tells
    // it from a rectangle.
    EXPECT_TRUE(isRed(image, 400, 100) && isRed(image, 200, 200));
    EXPECT_TRUE(isClear(image, 202, 102));

    h.view->objects = {AnnotationShape {"s", "star", 0.2, 0.1, 0.6, 0.3, Qt::red, 0.004}};
    EXPECT_TRUE(paintedBounds(h.render()).isEmpty());
}

TEST(AnnotationOverlayDrawing, CommittedPenIsAConstantPolylineTheStrokeInProgressFollowsPressure)
{
    OverlayHarness h;
    AnnotationOverlayView &v = *h.view;
    // One committed point has no segment to draw, unlike the single sample in progress at the end
    // of this test.
    v.objects = {AnnotationPen {"one", {{0.5, 0.5}}, Qt::red, 0.01}};
    EXPECT_TRUE(paintedBounds(h.render()).isEmpty());

    v.objects = {AnnotationPen {"line", {{0.1, 0.5}, {0.9, 0.5}}, Qt::red, 0.01}};
    const int committed = columnThickness(h.render(), 500);
    EXPECT_NEAR(committed, 10, 1);

    // Drawn with the mouse (pressure 1) the stroke in progress is 1.65 times as wide.
    v.objects.clear();
    v.currentTool = AnnotationTool::pen;
    h.press({100, 500});
    for (int x = 150; x <= 900; x += 50)
        h.drag({double(x), 500});
    const int live = columnThickness(h.render(), 500);
    // Against 10 committed pixels the live stroke should be 16.5 wide. The tolerance of 0.12 is
    // about one pixel, the error of counting whole ones.
    EXPECT_NEAR(double(live) / committed, 1.65, 0.12);
    h.release({900, 500});

    // A single sample in progress is a dot.
    h.advance(1000);
    h.press({300, 300});
    const QRect dot = paintedBounds(h.render());
    EXPECT_TRUE(dot.contains(300, 300));
    EXPECT_GE(dot.width(), 2);
}

TEST(AnnotationOverlayDrawing, OwnLaserDrawsOnlyTheLastTwelvePoints)
{
    OverlayHarness h;
    h.view->currentTool = AnnotationTool::laser;
    h.press({10, 500});
    for (int i = 1; i < 30; ++i)
        h.drag({10.0 + 20 * i, 500});
    const QImage image = h.render();
    // Points 18 to 29 lie from x 370 to 590.
    EXPECT_TRUE(isRed(image, 380, 500));
    EXPECT_TRUE(isRed(image, 580, 500));
    EXPECT_TRUE(isClear(image, 340, 500));
    EXPECT_TRUE(isClear(image, 100, 500));
    h.release({590, 500});
    // The own trail goes at once on release, without the fade of a remote one.
    EXPECT_TRUE(paintedBounds(h.render()).isEmpty());
}

TEST(AnnotationOverlayDrawing, RemoteLaserFadesLinearlyAndAnewerTrailReplacesIt)
{
    OverlayHarness h;
    h.view->showRemoteLaser({{0.1, 0.5}, {0.9, 0.5}}, QColor(0, 0, 255), 1200);
    EXPECT_EQ(h.render().pixelColor(500, 500).alpha(), 255);
    h.advance(600);
    // Half of the 1200 ms has passed, so the alpha is 255 * (1 - 600 / 1200) = 127.5.
    EXPECT_NEAR(h.render().pixelColor(500, 500).alpha(), 128, 2);
    // Arrives while the old trail is still half visible, and has to start at full alpha and remove
    // the old line at y 500 at once.
    h.view->showRemoteLaser({{0.1, 0.2}, {0.9, 0.2}}, QColor(0, 0, 255), 1200);
    QImage image = h.render();
    EXPECT_EQ(image.pixelColor(500, 200).alpha(), 255);
    EXPECT_EQ(image.pixelColor(500, 500).alpha(), 0);
    h.advance(1200);
    EXPECT_FALSE(h.view->hasRemoteLaser());
    EXPECT_TRUE(paintedBounds(h.render()).isEmpty());
    // A task left behind would keep waking the view with nothing to draw.
    EXPECT_EQ(h.time.pendingTasks(), 0u);
}

TEST(AnnotationOverlayDrawing, HoverRingShowsTheStrokeWidthWithAMargin)
{
    OverlayHarness h;
    AnnotationOverlayView &v = *h.view;
    v.currentTool = AnnotationTool::pen;
    // The ring needs a pen in proximity, a tool such as the pen and a position inside the picture.
    // The blocks after the width checks take these away one at a time.
    h.proximity(true);
    h.tablet(QEvent::TabletMove, {500, 500}, 0);
    QRect ring = paintedBounds(h.render());
    // Both expected widths fit 2.25 times the stroke width plus 9: 22.5 + 9 for 10 pixels here,
    // 112.5 + 9 for 50 pixels below.
    EXPECT_NEAR(ring.width(), 31.5, 1.5);
    EXPECT_NEAR(QRectF(ring).center().x(), 500, 1);
    EXPECT_NEAR(QRectF(ring).center().y(), 500, 1);

    v.strokeWidth = 0.05;
    ring = paintedBounds(h.render());
    EXPECT_NEAR(ring.width(), 121.5, 1.5);
    EXPECT_NEAR(ring.height(), 121.5, 1.5);

    v.currentTool = AnnotationTool::pointer;
    EXPECT_TRUE(paintedBounds(h.render()).isEmpty());

    v.currentTool = AnnotationTool::pen;
    v.videoHeight = 500; // picture from y 250 to 750
    h.tablet(QEvent::TabletMove, {500, 100}, 0);
    EXPECT_TRUE(paintedBounds(h.render()).isEmpty());
    // Back inside first, so that the missing ring is due to the pen leaving and not to its
    // position.
    h.tablet(QEvent::TabletMove, {500, 500}, 0);
    h.proximity(false);
    EXPECT_TRUE(paintedBounds(h.render()).isEmpty());
}

TEST(AnnotationOverlayDrawing, SelectionFrameOfATextLiesAboveItsAnchorDashed)
{
    OverlayHarness h;
    AnnotationOverlayView &v = *h.view;
    v.objects = {AnnotationText {"t", 0.5, 0.5, QString(), 0.04, Qt::black}};
    AnnotationOverlayProbe::setSelected(v, QStringLiteral("t"));
    const QImage image = h.render();
    // The text is empty, so all paint is the frame from (500, 460) to (700, 500), 40 high for the
    // size of 0.04. Its 2-pixel line adds 1 on each side.
    EXPECT_EQ(paintedBounds(image), QRect(499, 459, 202, 42));
    int blue = 0, gaps = 0;
    // Reads 190 columns of the upper edge, clear of the vertical sides. Half dash and half gap
    // makes 95 each; blended dash ends count as neither, hence the tolerance.
    for (int x = 505; x < 695; ++x) {
        const QColor c = image.pixelColor(x, 460);
        if (c.alpha() > 200 && std::abs(c.red() - 47) < 8 && std::abs(c.green() - 107) < 8 && c.blue() > 245)
            ++blue;
        else if (c.alpha() == 0)
            ++gaps;
    }
    EXPECT_NEAR(blue, 95, 8);
    EXPECT_NEAR(gaps, 95, 8);
}

// A window shaped to what the view draws shows all of it: every painted pixel lies in the drawn
// region, and for strokes and texts the region follows them instead of covering their whole box.
TEST(AnnotationOverlayDrawing, TheDrawnRegionHoldsEveryPaintedPixelAndHugsSlantedStrokes)
{
    struct Scene {
        const char *name;
        std::function<void(OverlayHarness &)> draw;
        // Also false for the empty scene, where 0 < 5 * 0 would fail, and for the hollow ring and
        // selection frame.
        bool hugs; // the region is at most a few times what is painted
    };
    const std::vector<Scene> scenes {
        {"nothing", [](OverlayHarness &) {}, false},
        {"slanted pen",
         [](OverlayHarness &h) {
             // Segments of about 640 and 500 pixels, 10 wide, paint some 11400 pixels, which
             // allows a region of 57000. Their common box has 800 * 800 = 640000 and would fail.
             h.view->objects = {AnnotationPen {"p", {{0.1, 0.1}, {0.5, 0.6}, {0.9, 0.9}}, Qt::red, 0.01}};
         },
         true},
        {"pen in progress",
         [](OverlayHarness &h) {
             h.view->currentTool = AnnotationTool::pen;
             h.press({100, 900});
             for (int i = 1; i <= 16; ++i)
                 h.drag({100.0 + 50 * i, 900.0 - 50 * i});
         },
         true},
        {"shapes",
         [](OverlayHarness &h) {
             h.view->objects = {AnnotationShape {"r", "rect", 0.1, 0.1, 0.4, 0.3, Qt::red, 0.01},
                                AnnotationShape {"e", "ellipse", 0.5, 0.1, 0.9, 0.5, Qt::red, 0.02},
                                AnnotationShape {"l", "line", 0.1, 0.9, 0.9, 0.6, Qt::red, 0.01},
                                arrow(0.2, 0.5, 0.6, 0.8, 0.01)};
         },
         true},
        {"text, to its letters",
         [](OverlayHarness &h) {
             h.view->objects = {AnnotationText {"t", 0.2, 0.4, QStringLiteral("-  .  -  .  -"), 0.08, Qt::black}};
         },
         true},
        {"text and its selection",
         [](OverlayHarness &h) {
             h.view->objects = {AnnotationText {"t", 0.3, 0.5, QStringLiteral("板书 Wg"), 0.06, Qt::black}};
             AnnotationOverlayProbe::setSelected(*h.view, QStringLiteral("t"));
         },
         false},
        {"laser",
         [](OverlayHarness &h) {
             h.view->currentTool = AnnotationTool::laser;
             h.press({100, 100});
             for (int i = 1; i < 20; ++i)
                 h.drag({100.0 + 30 * i, 100.0 + 35 * i});
         },
         true},
        {"remote laser",
         [](OverlayHarness &h) {
             h.view->showRemoteLaser({{0.1, 0.9}, {0.9, 0.1}}, Qt::blue, 1200);
         },
         true},
        {"hover ring",
         [](OverlayHarness &h) {
             h.view->currentTool = AnnotationTool::pen;
             h.proximity(true);
             h.tablet(QEvent::TabletMove, {500, 500}, 0);
         },
         false},
    };
    for (const Scene &scene : scenes) {
        SCOPED_TRACE(scene.name);
        OverlayHarness h;
        scene.draw(h);
        const QImage image = h.render();
        const QRegion drawn = h.view->drawnRegion();
        int painted = 0, outside = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y).alpha() > 0) {
                    ++painted;
                    // A painted pixel outside the region would be cut off in a window of that
                    // shape.
                    outside += !drawn.contains(QPoint(x, y));
                }
        EXPECT_EQ(outside, 0) << "of " << painted << " painted pixels";
        std::int64_t area = 0;
        // The rectangles of a QRegion do not overlap, so no pixel is counted twice.
        for (const QRect &r : drawn)
            area += std::int64_t(r.width()) * r.height();
        // A region without paint fails just as paint without a region does.
        EXPECT_EQ(painted == 0, area == 0) << area;
        if (scene.hugs) {
            EXPECT_LT(area, 5 * std::int64_t(painted)) << "a region of " << area << " for " << painted << " pixels";
        }
        h.proximity(false);
    }
}

// Every kind of mark on one canvas, for a reviewer to look at.
TEST(AnnotationOverlayDrawing, WritesTheReviewerSheet)
{
    OverlayHarness h({960, 600}, 1600, 1000);
    AnnotationOverlayView &v = *h.view;
    v.objects = {
        AnnotationPen {"pen", {{0.05, 0.15}, {0.12, 0.08}, {0.2, 0.18}, {0.28, 0.1}}, QColor(230, 40, 40), 0.008},
        AnnotationShape {"rect", "rect", 0.35, 0.06, 0.55, 0.22, QColor(30, 120, 255), 0.006},
        AnnotationShape {"ellipse", "ellipse", 0.62, 0.06, 0.95, 0.24, QColor(20, 170, 90), 0.006},
        AnnotationShape {"line", "line", 0.05, 0.35, 0.3, 0.45, QColor(250, 160, 0), 0.01},
        AnnotationShape {"arrow", "arrow", 0.38, 0.45, 0.6, 0.32, QColor(230, 40, 40), 0.006},
        AnnotationText {"text", 0.66, 0.38, QStringLiteral("板书:第 3 题"), 0.05, Qt::black},
    };
    AnnotationOverlayProbe::setSelected(v, QStringLiteral("text"));
    v.showRemoteLaser({{0.1, 0.9}, {0.2, 0.85}, {0.3, 0.88}, {0.4, 0.8}}, QColor(255, 0, 200), 1200);
    v.strokeWidth = 0.012;
    v.currentTool = AnnotationTool::pen;
    h.tablet(QEvent::TabletPress, {100, 380}, 0.1);
    for (int i = 1; i <= 12; ++i)
        h.tablet(QEvent::TabletMove, {100.0 + 25 * i, 380 + 30 * std::sin(i / 2.0)}, 0.1 + 0.075 * i);
    h.proximity(true);
    // The clock has not advanced since the last contact, so this zero-pressure move is a short
    // loss of contact and the stroke stays in progress.
    h.tablet(QEvent::TabletMove, {800, 480}, 0);

    QImage sheet(v.size(), QImage::Format_ARGB32_Premultiplied);
    sheet.fill(QColor(214, 220, 228));
    QPainter backdrop(&sheet);
    backdrop.fillRect(v.displayRect(), QColor(246, 246, 240));
    // Qt allows one active painter per image, so this one has to finish before the view renders
    // into the sheet.
    backdrop.end();
    // DrawChildren alone leaves out the window background, which would otherwise cover the
    // backdrop.
    v.render(&sheet, QPoint(), QRegion(), QWidget::DrawChildren);
    const QString path = QDir(QStringLiteral(QUORVANE_TEST_OUTPUT_DIR)).filePath("annotation-overlay-sheet.png");
    ASSERT_TRUE(sheet.save(path)) << path.toStdString();
    EXPECT_FALSE(paintedBounds(h.render()).isEmpty());
}

// A window nothing shows through (no compositing manager) is shaped to what the view draws and
// shows its own dark base colour wherever the view leaves a pixel clear or half covered. With
// solid edges every pixel of the shape is a mark's own colour: no dark fringe, no blend.
TEST(AnnotationOverlayDrawing, SolidEdgesPaintEveryShapedPixelInTheMarksColour)
{
    const QColor stroke(20, 170, 90);
    const QColor base(18, 24, 30); // an opaque window's clear parts
    struct Scene {
        const char *name;
        AnnotationObject object;
    };
    const std::vector<Scene> scenes {
        {"slanted pen", AnnotationPen {"p", {{0.1, 0.1}, {0.4, 0.35}, {0.7, 0.2}, {0.9, 0.8}}, stroke, 0.01}},
        {"rectangle", AnnotationShape {"r", "rect", 0.2, 0.2, 0.7, 0.6, stroke, 0.008}},
        {"ellipse", AnnotationShape {"e", "ellipse", 0.15, 0.3, 0.85, 0.9, stroke, 0.006}},
        {"arrow", AnnotationShape {"a", "arrow", 0.1, 0.9, 0.8, 0.15, stroke, 0.005}},
    };
    for (const Scene &scene : scenes) {
        SCOPED_TRACE(scene.name);
        OverlayHarness h;
        h.view->setSolidEdges(true);
        h.view->objects = {scene.object};
        const QRegion shape = h.view->drawnRegion();
        ASSERT_FALSE(shape.isEmpty());
        // The window as the screen shows it: its base colour, the view painted over it, cut to the shape.
        QImage window(h.view->size(), QImage::Format_ARGB32);
        window.fill(base);
        h.view->render(&window, QPoint(), QRegion(), QWidget::DrawChildren);
        int pixels = 0, foreign = 0;
        for (const QRect &r : shape)
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x) {
                    ++pixels;
                    // The comparison is exact: half coverage would mix base and stroke to about
                    // (19, 97, 60) and count as foreign, as would a shaped pixel left unpainted.
                    foreign += window.pixelColor(x, y) != stroke;
                }
        EXPECT_EQ(foreign, 0) << "of " << pixels << " shaped pixels";
        // And the shape still holds every pixel the mark reaches.
        h.view->setSolidEdges(false);
        // Soft edges now, but held against the shape taken with solid ones, which therefore has to
        // include pixels a soft edge touches only faintly.
        const QImage marks = h.render();
        int outside = 0;
        for (int y = 0; y < marks.height(); ++y)
            for (int x = 0; x < marks.width(); ++x)
                outside += marks.pixelColor(x, y).alpha() > 0 && !shape.contains(QPoint(x, y));
        EXPECT_EQ(outside, 0);
    }
}
