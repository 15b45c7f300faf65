/*
 * Drives the annotation view with mouse, tablet and proximity events and checks what it reports
 * through its callbacks: growing ink, finished objects, erased ids and laser paths. The fixture
 * wires most of these to lists, so a test plays a gesture and then reads completed, began, erased
 * or ended. The probe shows the state of a gesture still under way. Timeouts and the filter for
 * doubled mouse events depend on the harness clock, which tests move with advance(), so the order
 * of events and advances matters.
 */
#include "tests/sdk/Annotation/OverlayHarness.h"
#include "tests/sdk/QtPrinters.h"

#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

using Quorvane::AnnotationTool;
using qv::test::OverlayHarness;

namespace {

struct AnnotationOverlayInputTest : ::testing::Test {
    // Has to stay ahead of v, which binds to the view inside it, as members are initialised in
    // this order.
    OverlayHarness h;
    AnnotationOverlayView &v = *h.view;
    // Each entry is a whole report, not an increment: the last one holds all points of the stroke
    // so far.
    std::vector<std::vector<QPointF>> inks;
    // Strokes, shapes, texts and moved objects all land here, so its size counts commits of four
    // kinds.
    std::vector<AnnotationObject> completed;
    QStringList began, erased;
    int ended = 0;

    void SetUp() override
    {
        v.onPenInk = [this](const QString &, const std::vector<QPointF> &pts) { inks.push_back(pts); };
        v.onPenStrokeBegan = [this](const QString &id) { began << id; };
        v.onPenStrokeEnded = [this] { ++ended; };
        v.onStrokeCompleted = [this](const AnnotationObject &o) { completed.push_back(o); };
        v.onShapeCompleted = [this](const AnnotationObject &o) { completed.push_back(o); };
        v.onTextCompleted = [this](const AnnotationObject &o) { completed.push_back(o); };
        v.onSelectMove = [this](const AnnotationObject &o) { completed.push_back(o); };
        v.onErase = [this](const QString &id) {
            erased << id;
            // Taking the object out of the list lets the next eraser sample reach what lies
            // beneath. Objects sharing an id would go together.
            std::erase_if(v.objects, [&](const AnnotationObject &o) { return annotationObjectId(o) == id; });
        };
    }
    std::size_t points() const { return inks.empty() ? 0 : inks.back().size(); }
};

void expectRect(const QRectF &actual, const QRectF &expected)
{
    EXPECT_NEAR(actual.x(), expected.x(), 1e-9);
    EXPECT_NEAR(actual.y(), expected.y(), 1e-9);
    EXPECT_NEAR(actual.width(), expected.width(), 1e-9);
    EXPECT_NEAR(actual.height(), expected.height(), 1e-9);
}

} // namespace

TEST(AnnotationOverlayGeometry, DisplayRectFitsZoomsAndPansThePicture)
{
    OverlayHarness h;
    AnnotationOverlayView &v = *h.view;
    v.videoWidth = 1920;
    v.videoHeight = 1080;
    // A width of 1000 gives a height of 1000 * 1080 / 1920 = 562.5, centred at (1000 - 562.5) / 2
    // = 218.75.
    expectRect(v.displayRect(), {0, 218.75, 1000, 562.5});
    // Zoom keeps the centre in place: 2000 by 1125 starts at (1000 - 2000) / 2 and (1000 - 1125) /
    // 2.
    v.viewZoom = 2;
    expectRect(v.displayRect(), {-500, -62.5, 2000, 1125});
    // A zoom of 0 acts as 0.01, so the picture keeps a size of 10 by 5.625 instead of collapsing
    // to nothing.
    v.viewZoom = 0;
    expectRect(v.displayRect(), {495, 497.1875, 10, 5.625});
    v.viewZoom = 1;
    v.viewPan = {30, -40};
    expectRect(v.displayRect(), {30, 178.75, 1000, 562.5});
    // Without a height there is no ratio to fit: the whole view becomes the picture and the pan,
    // still set, has no effect.
    v.videoHeight = 0;
    expectRect(v.displayRect(), {0, 0, 1000, 1000});

    v.videoHeight = 1080;
    v.viewPan = {};
    // y 100 is above the picture's top at 218.75, so the result is an empty optional and not a
    // clamped position.
    EXPECT_FALSE(v.toNorm({500, 100}));
    EXPECT_EQ(v.toNorm({500, 500}), QPointF(0.5, (500 - 218.75) / 562.5));
}

TEST_F(AnnotationOverlayInputTest, FastDragsAreFilledWithEvenlySpacedSamples)
{
    v.currentTool = AnnotationTool::pen;
    const struct {
        double distance;
        std::size_t added;
    } cases[] = {{100, 25}, {200, 40}, {20, 1}};
    for (const auto &c : cases) {
        inks.clear();
        h.press({100, 500});
        ASSERT_EQ(points(), 1u);
        h.drag({100 + c.distance, 500});
        EXPECT_EQ(points(), 1 + c.added) << c.distance;
        if (c.distance == 100) {
            EXPECT_NEAR(inks.back()[1].x(), 0.104, 1e-12);
        }
        h.release({100 + c.distance, 500});
    }
}

TEST_F(AnnotationOverlayInputTest, CloseSamplesAreMergedKeepingTheHigherPressure)
{
    v.currentTool = AnnotationTool::pen;
    h.tablet(QEvent::TabletPress, {100, 100}, 0.3);
    // At 2 pixels from the last sample no new one is made, but its pressure rises to 0.9, and the
    // weaker 0.5 that follows does not lower it. The move to 105 is far enough for a second
    // sample.
    h.tablet(QEvent::TabletMove, {102, 100}, 0.9);
    ASSERT_EQ(AnnotationOverlayProbe::ink(v).size(), 1u);
    EXPECT_DOUBLE_EQ(AnnotationOverlayProbe::ink(v).back().pressure, 0.9);
    h.tablet(QEvent::TabletMove, {101.5, 100}, 0.5);
    EXPECT_DOUBLE_EQ(AnnotationOverlayProbe::ink(v).back().pressure, 0.9);
    h.tablet(QEvent::TabletMove, {105, 100}, 0.5);
    ASSERT_EQ(AnnotationOverlayProbe::ink(v).size(), 2u);
    // A tablet pressure of 0 is read as the floor 0.08; the mouse always presses fully.
    h.tablet(QEvent::TabletMove, {110, 100}, 0, true);
    EXPECT_DOUBLE_EQ(AnnotationOverlayProbe::ink(v).back().pressure, 0.08);
    h.tablet(QEvent::TabletRelease, {110, 100}, 0);
    ASSERT_EQ(completed.size(), 1u);

    // Enough time for the mouse press not to be taken for a repeat of the tablet.
    h.advance(1000);
    h.press({300, 300});
    EXPECT_DOUBLE_EQ(AnnotationOverlayProbe::ink(v).back().pressure, 1);
}

TEST_F(AnnotationOverlayInputTest, PenPressOutsideThePictureStartsAStrokeWithoutSamples)
{
    v.videoHeight = 500; // picture from y 250 to 750
    v.currentTool = AnnotationTool::pen;
    v.idProvider = [] { return QStringLiteral("id-1"); };
    // The stroke begins and takes its id although the press is outside, so began and ended stay
    // paired even when nothing is committed.
    h.press({500, 100});
    EXPECT_EQ(began, QStringList {"id-1"});
    EXPECT_TRUE(inks.empty());
    h.release({500, 100});
    EXPECT_TRUE(completed.empty());
    EXPECT_EQ(ended, 1);

    h.press({500, 100});
    // Still above the picture, but unlike a press a drag is clamped to the edge, giving a sample
    // at y 0. That one sample is enough to commit the stroke.
    h.drag({500, 120});
    ASSERT_EQ(points(), 1u);
    EXPECT_EQ(inks.back()[0], QPointF(0.5, 0));
    h.release({500, 120});
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_EQ(std::get<AnnotationPen>(completed[0]).id, "id-1");
}

TEST_F(AnnotationOverlayInputTest, NoEditingWithoutPermissionButAGestureUnderWayStillEnds)
{
    v.currentTool = AnnotationTool::rect;
    v.canEdit = false;
    h.press({100, 100});
    h.drag({200, 200});
    h.release({200, 200});
    EXPECT_TRUE(completed.empty());

    v.canEdit = true;
    h.press({100, 100});
    // Permission goes between press and release. The drag no longer moves the end, yet the release
    // commits, so the shape ends where it started, at (0.1, 0.1).
    v.canEdit = false;
    h.drag({300, 300});
    h.release({300, 300});
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_EQ(std::get<AnnotationShape>(completed[0]),
              (AnnotationShape {"shape", "rect", 0.1, 0.1, 0.1, 0.1, Qt::red, 0.01}));
}

TEST_F(AnnotationOverlayInputTest, ShapesCommitFromAnchorToEndEvenWithoutMoving)
{
    int n = 0;
    // The fourth shape has to be s4, so a gesture may draw just one id from the provider.
    v.idProvider = [&n] { return QStringLiteral("s%1").arg(++n); };
    for (const auto tool : {AnnotationTool::line, AnnotationTool::ellipse, AnnotationTool::arrow}) {
        v.currentTool = tool;
        h.press({100, 200});
        h.drag({1500, 400}); // clamped to the picture's edge
        h.release({1500, 400});
    }
    // A shape without any size is still committed, whereas a pen stroke without samples is not.
    v.currentTool = AnnotationTool::rect;
    h.press({100, 200});
    h.release({100, 200});
    ASSERT_EQ(completed.size(), 4u);
    EXPECT_EQ(std::get<AnnotationShape>(completed[0]),
              (AnnotationShape {"s1", "line", 0.1, 0.2, 1, 0.4, Qt::red, 0.01}));
    EXPECT_EQ(std::get<AnnotationShape>(completed[1]).kind, "ellipse");
    EXPECT_EQ(std::get<AnnotationShape>(completed[2]).kind, "arrow");
    EXPECT_EQ(std::get<AnnotationShape>(completed[3]),
              (AnnotationShape {"s4", "rect", 0.1, 0.2, 0.1, 0.2, Qt::red, 0.01}));
}

TEST(AnnotationOverlayHitTest, FindsTheTopmostObjectWithinItsTolerance)
{
    OverlayHarness h;
    AnnotationOverlayView &v = *h.view;
    // The star spans the whole picture, so the cases that expect no hit prove that its unknown
    // kind cannot be hit. The same goes for the pen with a single point, tried at its exact
    // position.
    v.objects = {AnnotationPen {"pen", {{0.1, 0.1}, {0.3, 0.1}}, Qt::red, 0.01},
                 AnnotationPen {"dot", {{0.9, 0.9}}, Qt::red, 0.01},
                 AnnotationShape {"line", "line", 0.5, 0.5, 0.7, 0.7, Qt::red, 0.01},
                 AnnotationShape {"rect", "rect", 0.6, 0.1, 0.4, 0.3, Qt::red, 0.01},
                 AnnotationShape {"ellipse", "ellipse", 0.1, 0.6, 0.3, 0.8, Qt::red, 0.01},
                 AnnotationShape {"star", "star", 0, 0, 1, 1, Qt::red, 0.01},
                 AnnotationText {"text", 0.8, 0.5, "t", 0.04, Qt::black}};
    // The pen is hit 0.019 from its line but not at 0.025; the rectangle, given with swapped
    // corners, 0.01 left of its edge at 0.4 but not 0.03. (0.11, 0.61) is inside the ellipse's box
    // but 0.127 from the centre, against a radius of 0.1.
    const struct {
        QPointF at;
        std::optional<QString> id;
    } cases[] = {{{0.2, 0.119}, "pen"},       {{0.2, 0.125}, std::nullopt}, {{0.9, 0.9}, std::nullopt},
                 {{0.6, 0.61}, "line"},       {{0.39, 0.2}, "rect"},        {{0.37, 0.2}, std::nullopt},
                 {{0.2, 0.59}, "ellipse"},    {{0.11, 0.61}, std::nullopt}, {{0.91, 0.53}, "text"},
                 {{0.93, 0.5}, std::nullopt}, {{0.8, 0.55}, std::nullopt}};
    for (const auto &c : cases)
        EXPECT_EQ(v.hitTestObject(c.at), c.id) << c.at.x() << "," << c.at.y();
    // Later objects lie on top.
    v.objects.push_back(AnnotationShape {"top", "rect", 0.1, 0.05, 0.2, 0.15, Qt::red, 0.01});
    // The point is on the pen's line too, and in the middle of the new rectangle, so the inside
    // counts for hits although it is painted hollow.
    EXPECT_EQ(v.hitTestObject({0.15, 0.1}), QStringLiteral("top"));
}

TEST_F(AnnotationOverlayInputTest, EraserTakesTheUpperObjectFirstThenTheLowerOnALaterDrag)
{
    v.currentTool = AnnotationTool::eraser;
    v.objects = {AnnotationShape {"lower", "rect", 0.1, 0.1, 0.5, 0.5, Qt::red, 0.01},
                 AnnotationShape {"upper", "rect", 0.2, 0.2, 0.6, 0.6, Qt::red, 0.01}};
    // Both rectangles contain the point, but one event erases one object. The next drag gets the
    // lower one and the third finds nothing.
    h.press({300, 300});
    EXPECT_EQ(erased, QStringList {"upper"});
    h.drag({310, 310});
    EXPECT_EQ(erased, (QStringList {"upper", "lower"}));
    h.drag({320, 320});
    h.release({320, 320});
    EXPECT_EQ(erased.size(), 2);
}

TEST_F(AnnotationOverlayInputTest, SelectedObjectFollowsThePointerOnlyInsideThePicture)
{
    v.videoHeight = 500; // picture from y 250 to 750
    v.currentTool = AnnotationTool::select;
    const AnnotationText text {"t", 0.5, 0.5, "hi", 0.04, Qt::black};
    v.objects = {text};
    h.press({500, 500});
    EXPECT_EQ(v.selectedId(), QStringLiteral("t"));
    h.drag({600, 600});
    h.drag({600, 900}); // off the picture: no step
    // Measured from the last position inside, (0.6, 0.7), and not from the skipped one. The
    // pointer is now at 0.7 and (650 - 250) / 500 = 0.8, and so is the text, which was grabbed at
    // its anchor.
    h.drag({700, 650});
    h.release({700, 650});
    // Several drags give one report, on release, and the view's own list holds the same moved
    // object.
    ASSERT_EQ(completed.size(), 1u);
    const auto &moved = std::get<AnnotationText>(completed[0]);
    EXPECT_NEAR(moved.x, 0.7, 1e-12);
    EXPECT_NEAR(moved.y, 0.8, 1e-12);
    EXPECT_EQ(std::get<AnnotationText>(v.objects[0]), moved);
    EXPECT_EQ(v.selectedId(), QStringLiteral("t"));

    // A press on nothing selects nothing; one outside the picture changes nothing.
    h.press({500, 100});
    EXPECT_EQ(v.selectedId(), QStringLiteral("t"));
    h.release({500, 100});
    h.press({100, 300});
    EXPECT_FALSE(v.selectedId());
}

TEST_F(AnnotationOverlayInputTest, TextIsCommittedTrimmedBlackAndSmallAndEmptyTextIsNot)
{
    v.currentTool = AnnotationTool::text;
    v.strokeColor = Qt::green;
    v.show();
    h.press({250, 500});
    h.release({250, 500});
    QLineEdit *field = v.textField();
    ASSERT_TRUE(field);
    EXPECT_EQ(field->geometry(), QRect(250, 500, 160, 28));
    field->setText(QStringLiteral("  第一题 \n"));
    // Return commits and closes the field, so the old pointer is not used again; later fields are
    // fetched anew.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_FALSE(v.textField());
    ASSERT_EQ(completed.size(), 1u);
    // Black and 0.04 are fixed for texts, whatever strokeColor is; the position is that of the
    // press.
    EXPECT_EQ(std::get<AnnotationText>(completed[0]),
              (AnnotationText {"text", 0.25, 0.5, QStringLiteral("第一题"), 0.04, QColor(0, 0, 0)}));

    h.press({600, 600});
    ASSERT_TRUE(v.textField());
    v.textField()->setText(QStringLiteral(" \t "));
    // Trimming leaves nothing, so the field closes as usual but no object is made.
    QTest::keyClick(v.textField(), Qt::Key_Return);
    EXPECT_FALSE(v.textField());
    EXPECT_EQ(completed.size(), 1u);

    // Dismissing an open field commits nothing.
    h.press({600, 600});
    v.textField()->setText(QStringLiteral("keep?"));
    v.dismissTextField();
    EXPECT_FALSE(v.textField());
    EXPECT_EQ(completed.size(), 1u);
}

TEST_F(AnnotationOverlayInputTest, MouseEventsThatRepeatTheTabletAreDropped)
{
    v.currentTool = AnnotationTool::pen;
    // A hovering pen reports its position without drawing.
    h.tablet(QEvent::TabletMove, {100, 100}, 0);
    h.advance(100);
    // Dropped, being 100 ms after the hover and 2 pixels from it. The next press comes at the same
    // time but 5 pixels away and is taken: a repeat has to be near in both time and place.
    h.press({102, 100});
    EXPECT_TRUE(began.isEmpty());
    h.press({105, 100});
    EXPECT_EQ(began.size(), 1);
    h.release({105, 100});

    h.tablet(QEvent::TabletMove, {100, 100}, 0);
    // Same place as the hover, but too late to be its repeat.
    h.advance(500);
    h.press({100, 100});
    EXPECT_EQ(began.size(), 2);
    h.release({100, 100});

    // A mouse event made from the pen itself is never a duplicate.
    h.tablet(QEvent::TabletMove, {100, 100}, 0);
    h.advance(100);
    h.mouse(QEvent::MouseButtonPress, {100, 100}, &h.pen);
    EXPECT_EQ(began.size(), 3);
    h.mouse(QEvent::MouseButtonRelease, {100, 100}, &h.pen);

    // Other tools never drop presses.
    v.currentTool = AnnotationTool::rect;
    h.tablet(QEvent::TabletMove, {100, 100}, 0);
    h.advance(10);
    h.press({100, 100});
    EXPECT_TRUE(AnnotationOverlayProbe::drawingShape(v));
}

TEST_F(AnnotationOverlayInputTest, ShortLossOfPenContactKeepsTheStrokeALongerOneEndsIt)
{
    v.currentTool = AnnotationTool::pen;
    h.tablet(QEvent::TabletPress, {100, 100}, 0.5);
    h.tablet(QEvent::TabletMove, {200, 100}, 0.5);
    ASSERT_TRUE(AnnotationOverlayProbe::drawingPen(v));
    h.advance(100);
    // Zero pressure 100 ms after the last contact is bridged. At 200 ms the stroke is over and
    // committed, though no release event ever came.
    h.tablet(QEvent::TabletMove, {210, 100}, 0);
    EXPECT_TRUE(AnnotationOverlayProbe::drawingPen(v));
    h.advance(100);
    h.tablet(QEvent::TabletMove, {220, 100}, 0);
    EXPECT_FALSE(AnnotationOverlayProbe::drawingPen(v));
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_EQ(ended, 1);
}

TEST_F(AnnotationOverlayInputTest, PenLeavingProximityEndsItsStroke)
{
    v.currentTool = AnnotationTool::pen;
    std::vector<std::pair<bool, bool>> states;
    v.onPenStateChanged = [&](bool in, bool side) { states.emplace_back(in, side); };
    h.proximity(true);
    h.tablet(QEvent::TabletPress, {100, 100}, 0.5);
    h.tablet(QEvent::TabletMove, {150, 100}, 0.5);
    // Again there is no release: leaving proximity has to commit the stroke, or it would stay
    // open.
    h.proximity(false);
    EXPECT_FALSE(AnnotationOverlayProbe::drawingPen(v));
    EXPECT_EQ(completed.size(), 1u);
    EXPECT_EQ(states.back(), std::make_pair(false, false));
}

TEST_F(AnnotationOverlayInputTest, WatchdogEndsAGestureFourSecondsAfterItsPress)
{
    v.currentTool = AnnotationTool::line;
    h.press({100, 100});
    h.advance(1000);
    h.drag({200, 200});
    h.advance(2000);
    h.drag({300, 300});
    // The clock reaches 4000 from the press. The drags at 1000 and 3000 did not extend the time,
    // but the later one set the end, hence an x2 of 0.3.
    h.advance(1000);
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_EQ(std::get<AnnotationShape>(completed[0]).x2, 0.3);
    h.drag({400, 400});
    h.release({400, 400});
    EXPECT_EQ(completed.size(), 1u);

    // The pen's watchdog restarts at every accepted sample.
    v.currentTool = AnnotationTool::pen;
    h.press({100, 100});
    h.advance(3000);
    h.drag({200, 100});
    // 6000 after the press but 3000 after the last sample, so the stroke goes on; the next 1000
    // complete the 4000 and end it.
    h.advance(3000);
    EXPECT_TRUE(AnnotationOverlayProbe::drawingPen(v));
    h.advance(1000);
    EXPECT_FALSE(AnnotationOverlayProbe::drawingPen(v));
    EXPECT_EQ(completed.size(), 2u);

    // A laser ends locally but its later drags still report the path gathered since.
    std::vector<std::size_t> laser;
    v.onLaser = [&](const std::vector<QPointF> &pts, const QColor &, std::int64_t age) {
        laser.push_back(pts.size());
        EXPECT_EQ(age, 1200);
    };
    v.currentTool = AnnotationTool::laser;
    h.press({100, 100});
    h.drag({110, 100});
    h.advance(4000);
    EXPECT_FALSE(AnnotationOverlayProbe::laserActive(v));
    h.drag({120, 100});
    // 1 for the press and 2 with the first drag. The watchdog drops the path without a report, so
    // the drag after it starts again at 1.
    EXPECT_EQ(laser, (std::vector<std::size_t> {1, 2, 1}));
}
