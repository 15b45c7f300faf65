// The share stage's zoom and pan limits and its videos panel, on a stage of its own and inside the
// room window with other people on the in-process hub. Positions here are top-left; the placements
// the room's design gives bottom-up are converted where a case names them.
#include "app/RoomViews/Share/MeetingNativeShareStageView.h"

#include "app/RoomViews/MeetingNativeActionButton.h"
#include "app/RoomViews/MeetingNativeAvatarView.h"
#include "app/RoomViews/MeetingNativeVideoTileView.h"
#include "app/RoomViews/Share/MeetingNativeShareVideosPanelView.h"
#include "app/Shared/InClassDock.h"
#include "tests/app/MeetingRoom/MeetingRoomHarness.h"

#include <QLabel>
#include <QNativeGestureEvent>
#include <QTest>
#include <QToolButton>

namespace qv::test {
namespace {

// A pinch as the window system delivers it.
void pinch(QWidget &stage, double magnification)
{
    // The gesture is aimed at the middle of the stage. sendEvent delivers it before returning, so
    // the tests can read the new zoom straight away.
    const QPointF at(stage.width() / 2.0, stage.height() / 2.0);
    QNativeGestureEvent event(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, at, at,
                              stage.mapToGlobal(at), magnification, QPointF());
    QApplication::sendEvent(&stage, &event);
}

void drag(QWidget &widget, QPoint from, QPoint to)
{
    QTest::mousePress(&widget, Qt::LeftButton, {}, from);
    // A move event carries no button of its own but lists the left one as held, which is what
    // marks it as a drag. The whole distance is covered by this single move.
    QMouseEvent move(QEvent::MouseMove, QPointF(to), widget.mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&widget, &move);
    QTest::mouseRelease(&widget, Qt::LeftButton, {}, to);
}

// The stage has no room around it and is fixed at 800 x 600; the pan limits and picture sizes
// expected below are worked out from that size.
class MeetingNativeShareStageViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        stage_.resize(800, 600);
        stage_.show();
    }
    // Where the zoom host puts the picture's centre, against the stage's.
    QPointF shift() const { return QRectF(stage_.zoomHost().geometry()).center() - QRectF(stage_.rect()).center(); }

    MeetingNativeShareStageView stage_;
};

TEST_F(MeetingNativeShareStageViewTest, PinchesStayWithinOneToFiveAndSnapBackToOne)
{
    const struct {
        std::vector<double> pinches;
        double zoom;
        const char *button; // nothing: hidden
    } cases[] = {
        {{0.005}, 1, nullptr},        // 1.005 snaps to 1
        {{0.125}, 1.125, "113%"},     // 112.5 rounds half away from zero
        {{1.0}, 2, "200%"},           //
        {{10.0}, 5, "500%"},          // stops at five
        {{1.0, -0.6}, 1, nullptr},    // 2 x 0.4 = 0.8 clamps to 1
        {{1.0, -0.499}, 1, nullptr},  // 1.002 counts as unzoomed and snaps
        {{1.0, -0.49}, 1.02, "102%"}, // just above
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.zoom);
        // Pinches multiply the current zoom by 1 + magnification, so without a reset each case
        // would start from the result of the one before.
        stage_.resetZoom();
        for (double m : c.pinches)
            pinch(stage_, m);
        EXPECT_NEAR(stage_.zoom(), c.zoom, 1e-9);
        EXPECT_EQ(stage_.zoomButton().isVisibleTo(&stage_), c.button != nullptr);
        if (c.button)
            EXPECT_EQ(stage_.zoomButton().text(), QString::fromLatin1(c.button));
        // The zoom host grows with the zoom: 1.125 gives 900 and 1.02 gives 816. One point of
        // slack allows for rounding to whole pixels.
        EXPECT_NEAR(stage_.zoomHost().width(), 800 * std::clamp(c.zoom, 1.0, 5.0), 1);
    }
    // The last case leaves the stage at 1.02, so the button has a zoom to undo here.
    stage_.zoomButton().onClick();
    EXPECT_EQ(stage_.zoom(), 1) << "the zoom button resets";
    EXPECT_EQ(stage_.zoomHost().geometry(), stage_.rect());
}

TEST_F(MeetingNativeShareStageViewTest, DragsPanWithinTheStageEdgesOnlyWhileZoomed)
{
    drag(stage_, {400, 300}, {500, 350});
    EXPECT_EQ(stage_.offset(), QPointF()) << "no pan at 1x";

    // 1 x (1 + 2.0) = 3x, where the picture can move 800 sideways and 600 up or down, so the next
    // drag isn't limited.
    pinch(stage_, 2.0); // 3x
    drag(stage_, {400, 300}, {500, 350});
    EXPECT_EQ(stage_.offset(), QPointF(100, 50)) << "the picture follows the pointer";
    EXPECT_EQ(shift(), QPointF(100, 50));

    stage_.resetZoom();
    pinch(stage_, 1.0); // 2x: the picture's edge meets the stage's at 400 and 300
    drag(stage_, {400, 300}, {1400, 1300});
    EXPECT_EQ(stage_.offset(), QPointF(400, 300));
    // This starts from the offset (400, 300). Moving by (-1400, -1300) would give (-1000, -1000),
    // which is held at the opposite limits.
    drag(stage_, {400, 300}, {-1000, -1000});
    EXPECT_EQ(stage_.offset(), QPointF(-400, -300));
    // The offset moves the picture's centre from (400, 300) to (0, 0). Half of 1600 x 1200 to the
    // left and above gives (-800, -600).
    EXPECT_EQ(stage_.zoomHost().geometry(), QRect(-800, -600, 1600, 1200)) << "edge to edge";
}

TEST_F(MeetingNativeShareStageViewTest, DoubleClicksToggleBetweenOneAndTwo)
{
    // At 1.6x the sideways limit is 0.6 x 400 = 240, so the pan of 50 takes full effect and the
    // double click has an offset to clear.
    pinch(stage_, 0.6);
    drag(stage_, {400, 300}, {450, 300});
    QTest::mouseDClick(&stage_, Qt::LeftButton, {}, {400, 300});
    EXPECT_EQ(stage_.zoom(), 1) << "1.6x goes back to 1x";
    EXPECT_EQ(stage_.offset(), QPointF());

    // The double click above left the stage at 1x, so this pinch gives exactly 1.4x.
    pinch(stage_, 0.4);
    drag(stage_, {400, 300}, {450, 300});
    QTest::mouseDClick(&stage_, Qt::LeftButton, {}, {400, 300});
    EXPECT_EQ(stage_.zoom(), 2) << "1.4x goes to 2x";
    EXPECT_EQ(stage_.offset(), QPointF(50, 0)) << "keeping the pan";
}

TEST_F(MeetingNativeShareStageViewTest, TheClassroomChromeHidesPillToolsAndPanel)
{
    stage_.setStageChrome(std::nullopt, false, false);
    EXPECT_FALSE(stage_.titlePill().isVisibleTo(&stage_));
    EXPECT_FALSE(stage_.tools().isVisibleTo(&stage_));
    EXPECT_FALSE(stage_.videosPanel().isVisibleTo(&stage_));

    // Both widgets are locals and are destroyed before the fixture's stage. The one still
    // installed then removes itself from its parent, so it isn't deleted twice.
    QWidget picture, other;
    stage_.installExternalContent(&picture, true);
    EXPECT_EQ(picture.parentWidget(), &stage_.zoomHost());
    pinch(stage_, 1.0);
    EXPECT_EQ(picture.size(), QSize(1600, 1200)) << "the picture zooms";
    stage_.installExternalContent(&picture, false);
    EXPECT_EQ(picture.parentWidget(), &stage_.zoomHost()) << "the same view only changes the zoom switch";
    stage_.installExternalContent(&other, false);
    // The replaced view is only detached, not deleted; it stays with the caller.
    EXPECT_EQ(picture.parentWidget(), nullptr) << "another view replaces it";
    EXPECT_EQ(other.size(), stage_.size());
    pinch(stage_, 1.0);
    EXPECT_EQ(other.size(), stage_.size()) << "no zoom without stage zoom";
}

// Runs the stage inside the real room window. The accessors ask the room each time, so a test must
// open the room, here through share(), before using them.
class MeetingNativeShareVideosTest : public MeetingRoomHarness {
protected:
    MeetingNativeShareStageView &stage() const { return room().shareStage(); }
    MeetingNativeShareVideosPanelView &panel() const { return stage().videosPanel(); }
    // Opens the room, lets `cameras` people with their camera on and a sharer join, and waits
    // until the stage shows the share and the panel counts them.
    void share(int cameras)
    {
        openRoom(joinData(QStringLiteral("100")));
        for (int i = 0; i < cameras; ++i)
            joinOther(QString::number(201 + i), QStringLiteral("同学%1").arg(i + 1), true);
        // The sharer joins last and without a camera, so the panel's count comes from the camera
        // people alone.
        sharer_ = &joinOther(QStringLiteral("300"), QStringLiteral("王老师"));
        publish(*sharer_, livekit::TrackSource::ScreenShareVideo);
        // The panel stops at four tiles, so with five cameras the wait is for four; waiting for
        // five would time out.
        ASSERT_TRUE(
            waitUntil([&] { return stage().isVisible() && panel().tileCount() == std::min(cameras, 4); }, kWait));
        settle();
    }
    QRect panelFrame() const { return panel().geometry(); }
    // Where the panel stands for `origin`: there, or 8 above the room's dock where the dock
    // would lie on it.
    QPoint clearOfDock(QPoint origin) const
    {
        // The dock's geometry is in room coordinates and the panel's in stage coordinates.
        // Subtracting the stage's position in the room makes them comparable: with the stage 50
        // down, a dock at 600 is at 550 here.
        const QRect dock(room().dockBackground().geometry().translated(-stage().mapTo(&room(), QPoint(0, 0))));
        const QRect frame(origin, panelFrame().size());
        return frame.intersects(dock.adjusted(-8, -8, 8, 8)) ? QPoint(origin.x(), dock.top() - 8 - frame.height())
                                                             : origin;
    }

    // Points to the sharer's room once share() has run and is null before that. The fixture
    // doesn't own it.
    livekit::Room *sharer_ = nullptr;
};

TEST_F(MeetingNativeShareVideosTest, TheExpandedPanelShowsUpToFourTilesInTheBottomRightCorner)
{
    share(5);
    EXPECT_TRUE(panel().expanded());
    EXPECT_EQ(panel().countLabel().text(), QStringLiteral("4"));
    // The height is 38 above the tiles, four tiles of 141, three gaps of 6 and 8 below: 38 + 564 +
    // 18 + 8 = 628.
    EXPECT_EQ(panelFrame().size(), QSize(204, 628)) << "four tiles";
    const QSize s = stage().size();
    // Bottom-up (w - 204 - 14, 14) is top-left (w - 204 - 14, h - 628 - 14).
    EXPECT_EQ(panelFrame().topLeft(), QPoint(s.width() - 204 - 14, std::max(s.height() - 628 - 14, 8)));
    int shown = 0;
    // The panel's list may hold hidden tiles, so positions are counted over the visible ones only.
    for (MeetingNativeVideoTileView *tile : panel().tiles()) {
        if (tile->isHidden())
            continue;
        // Tiles repeat every 147, their height of 141 plus a gap of 6; the third stands at 38 +
        // 294 = 332.
        EXPECT_EQ(tile->geometry(), QRect(8, 38 + shown * 147, 188, 141)) << shown;
        ++shown;
    }
    EXPECT_EQ(shown, 4);
    // The count is read before an extra render with no change in between, so any increase would be
    // needless work by the panel.
    const int applied = panel().applied();
    room().render();
    EXPECT_EQ(panel().applied(), applied) << "an unchanged state touches nothing";
}

TEST_F(MeetingNativeShareVideosTest, AClickCollapsesTheCapsuleAndADragMovesIt)
{
    share(3);
    const QRect before = panelFrame();
    QTest::mouseClick(&panel(), Qt::LeftButton, {}, {50, 60});
    ASSERT_TRUE(waitUntil([&] { return !panel().expanded(); }));
    EXPECT_FALSE(room().model().shareVideosExpanded()) << "the model keeps the form";
    // The form can change before the frame has reached its final size. The result of this wait is
    // ignored because the next line checks the size and reports it on failure.
    waitUntil([&] { return panelFrame().size() == QSize(58, 216); }, std::chrono::seconds(1));
    EXPECT_EQ(panelFrame().size(), QSize(58, 216));
    EXPECT_EQ(panel().avatars().size(), 2u) << "three people: two avatars";
    EXPECT_EQ(panel().capsuleCount().text(), QStringLiteral("3"));
    // The capsule's design, bottom-up in 58 x 216: grip (23.5, 197), badge (15, 163), count at 148,
    // avatars (12, 108) and (12, 70), pill (16, 7). Top-left: y' = 216 - y - height.
    EXPECT_EQ(panel().gripImage().geometry(), QRect(23, 216 - 197 - 11, 11, 11));
    EXPECT_EQ(panel().camBadge().geometry(), QRect(15, 216 - 163 - 28, 28, 28));
    EXPECT_EQ(panel().capsuleCount().geometry(), QRect(0, 216 - 148 - 12, 58, 12));
    // 216 - 108 - 34 = 74 from the top, and the second avatar is at 112, which leaves 4 between
    // them.
    EXPECT_EQ(panel().avatars()[0]->geometry(), QRect(12, 216 - 108 - 34, 34, 34));
    EXPECT_EQ(panel().avatars()[1]->geometry(), QRect(12, 216 - 70 - 34, 34, 34));
    EXPECT_EQ(panel().expandPill().geometry(), QRect(16, 216 - 7 - 22, 26, 22));

    // Moves of 4 points are clicks; more start a drag that asks for nothing.
    drag(panel(), {20, 100}, {24, 96});
    ASSERT_TRUE(waitUntil([&] { return panel().expanded(); })) << "4 points is a click";
    // The panel must be back at its full size before its frame is recorded, or the distance
    // measured for the next drag would be mixed with the resizing.
    waitUntil([&] { return panelFrame().size() == before.size(); }, std::chrono::seconds(1));
    const QRect expanded = panelFrame();
    drag(panel(), {100, 100}, {0, 100});
    EXPECT_TRUE(panel().expanded()) << "a drag asks for no other form";
    EXPECT_EQ(panelFrame().topLeft(), expanded.topLeft() - QPoint(100, 0)) << "exactly 100 to the left";
    EXPECT_EQ(stage().videosPanelOrigin(), panelFrame().topLeft());
}

TEST_F(MeetingNativeShareVideosTest, APanelDraggedOutOfTheStageIsKeptEightPointsInside)
{
    share(2);
    const QSize s = stage().size();
    // The end point is chosen from the panel's present x, so its left edge would land at -50
    // wherever it starts, and its top a full stage height lower.
    drag(panel(), {100, 100}, {100 - panelFrame().x() - 50, 100 + s.height()});
    room().render();
    // Bottom-up the design keeps (-50, 900) on a 1000 x 700 stage at (8, 358): 8 inside both edges.
    EXPECT_EQ(panelFrame().topLeft(), clearOfDock(QPoint(8, s.height() - panelFrame().height() - 8)));
}

TEST_F(MeetingNativeShareVideosTest, ANewSharerResetsZoomPanAndThePanelCorner)
{
    share(1);
    pinch(stage(), 1.0);
    drag(stage(), {300, 300}, {350, 320});
    drag(panel(), {100, 100}, {0, 50});
    // These two checks make sure the panel and the zoom have really moved away from their
    // defaults; otherwise the reset below would pass without doing anything.
    ASSERT_TRUE(stage().videosPanelOrigin());
    ASSERT_EQ(stage().zoom(), 2);

    livekit::Room &next = joinOther(QStringLiteral("301"), QStringLiteral("李老师"));
    // The first sharer leaves before the second publishes, so there are never two shares at once.
    sharer_->disconnect();
    publish(next, livekit::TrackSource::ScreenShareVideo);
    // The label naming the new teacher is the sign that the stage has switched; the values checked
    // next are read only after that.
    ASSERT_TRUE(waitUntil([&] { return stage().sharingLabel().text() == QStringLiteral("李老师 正在共享"); }, kWait));
    EXPECT_EQ(stage().zoom(), 1);
    EXPECT_EQ(stage().offset(), QPointF());
    // An empty origin means the panel was not dragged, so it goes back to its corner, 14 in from
    // the right and bottom edges or above the dock.
    EXPECT_FALSE(stage().videosPanelOrigin());
    EXPECT_EQ(panelFrame().topLeft(),
              clearOfDock(QPoint(stage().width() - 204 - 14, stage().height() - panelFrame().height() - 14)));
}

} // namespace
} // namespace qv::test
