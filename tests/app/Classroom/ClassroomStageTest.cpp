// The classroom window's stage driven through its controller with a scripted engine and a receive
// view showing a decoded picture: every stage state for host and participant with its views and
// frames, the videos panel's drags, toggles and toasts, the zoom bar and the pan and pinch input.
// A picture of each state is written next to the test binary for a reviewer.
#include "app/Classroom/ViewController/ClassroomStage.h"

#include "app/Classroom/ViewController/ClassroomRosterChat.h"
#include "app/Classroom/ViewController/ClassroomShareZoom.h"
#include "app/Classroom/ViewController/ClassroomVideosPanel.h"
#include "app/Classroom/ViewController/SharePictureInputView.h"
#include "app/RoomViews/MeetingNativeMemberWallView.h"
#include "app/RoomViews/MeetingNativeToastView.h"
#include "app/RoomViews/Share/MeetingNativeShareStageView.h"
#include "app/Shared/AnnotationToolRow.h"
#include "app/Shared/CameraOffPlaceholderView.h"
#include "app/Shared/ControlCell.h"
#include "app/Shared/DragHandleView.h"
#include "app/Shared/InClassDock.h"
#include "app/Shared/PassThroughViews.h"
#include "app/Shared/SpeakingMicBadgeView.h"
#include "app/Shared/VideosCapsuleContentView.h"
#include "app/Shared/VideosHeaderContentView.h"
#include "sdk/Annotation/ScreenAnnotation.h"
#include "sdk/ScreenShare/ShareReceiveView.h"
#include "tests/app/Classroom/ClassroomHarness.h"

#include <QDir>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPointingDevice>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using namespace qv::test;
using Quorvane::Role;
namespace L = ClassroomStageLayout;
using State = ClassroomStageLayout::State;

// Window content size that each Stage starts with. The expected frames below are worked out from
// it, so changing it moves kStage and with it the numbers quoted in these comments.
const QSize kContent(1120, 720);

// A decoded share picture: a gradient with a grid, as a received screen looks.
QImage sharePicture()
{
    QImage image(1920, 1080, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 1920, 1080);
    g.setColorAt(0, QColor(20, 36, 56));
    g.setColorAt(1, QColor(40, 120, 140));
    p.fillRect(image.rect(), g);
    p.setPen(QPen(QColor(255, 255, 255, 120), 2));
    // 192 and 108 are a tenth of the width and of the height, so the grid has ten by ten cells and
    // a zoomed or panned screenshot can be judged by counting them.
    for (int x = 0; x <= 1920; x += 192)
        p.drawLine(x, 0, x, 1080);
    for (int y = 0; y <= 1080; y += 108)
        p.drawLine(0, y, 1920, y);
    return image;
}

// Fixture that opens the classroom in a harness window and reaches its stage the way the
// application does: joins arrive as engine events, and a share arrives as a receive view handed to
// presentRemoteShare. The order in the constructor is open, size, then join, so the joined layout
// is made at the known content size.
struct Stage {
    ClassroomHarness h;
    QPointer<ClassroomViewController> classroom;
    // The view of the latest share() call, null before the first one. A second share() overwrites
    // the pointer, so checks made through it concern the newest view.
    Quorvane::ShareReceiveView *receive = nullptr;

    explicit Stage(Role role)
    {
        classroom = h.open(role);
        // The minimum size is lifted so that the tests can shrink the window below what its
        // contents would ask for, down to 224 points wide.
        h.window.setMinimumSize(0, 0);
        resize(kContent);
        h.joined(*classroom);
    }
    ClassroomStage &stage() const { return classroom->stage(); }
    QWidget &view() const { return *classroom->view(); }
    void resize(QSize content)
    {
        h.window.setMinimumSize(0, 0);
        classroom->view()->window()->resize(content);
        // Pending resize and layout events are delivered here, so a test can read frames right
        // after resize() returns. The check that follows catches a window that took another size,
        // which would make the later frame numbers meaningless.
        QCoreApplication::processEvents();
        EXPECT_EQ(classroom->view()->size(), content);
    }
    // The joining user gets the role opposite to the local one, so the same call serves host and
    // participant tests. Tests that mute, unmute or remove the remote person use the default uid
    // 77 and rely on it matching.
    void remoteJoins(std::uint64_t uid = 77)
    {
        const Role other = classroom->session().role == Role::host ? Role::participant : Role::host;
        classroom->engineEvents().onUserJoined(*classroom->engine(), {uid, QStringLiteral("x"), other, false});
    }
    void share()
    {
        receive = new Quorvane::ShareReceiveView;
        // The picture is set before the view is presented, so the layout made on presenting
        // already has a 1920 x 1080 picture to fit.
        receive->setPicture(sharePicture());
        stage().presentRemoteShare(receive);
    }
    // isVisibleTo asks whether the widget would show if the classroom view were shown. It takes
    // hidden parents in between into account, but does not depend on the test window itself being
    // on screen.
    bool shows(const QWidget &w) const { return w.isVisibleTo(&view()); }
    // Frame of a widget in stage box coordinates, however deep it is nested. The camera views
    // change parents between the wall, the card and the tiles, so their own geometry() cannot be
    // compared across states. mapTo needs the stage box to be an ancestor of the widget.
    QRect inStage(const QWidget &w) const { return QRect(w.mapTo(&stage().stageBox(), QPoint(0, 0)), w.size()); }
    void shoot(const char *name) const
    {
        // QPixmap::save does not create directories, hence mkpath first. Neither result is
        // checked: the pictures are for people to look at and decide no test.
        QDir().mkpath(QStringLiteral(QUORVANE_TEST_OUTPUT_DIR "/ClassroomStage"));
        view().grab().save(QStringLiteral(QUORVANE_TEST_OUTPUT_DIR "/ClassroomStage/%1.png").arg(QLatin1String(name)));
    }
};

// The layout functions give fractional frames while widgets sit on whole pixels, so expected
// frames are rounded before they are compared.
QRect rect(const QRectF &r)
{
    return r.toRect();
}

// Stage frame in the default window: 16 in from the left, right and bottom, and 78 down, which is
// the 64 high top bar and a gap of 14. That gives 1088 x 626, the size behind the expected values
// below.
const QRect kStage(16, 78, 1120 - 32, 720 - 16 - 78);

} // namespace

TEST(ClassroomStageTest, NothingSharedShowsTheMemberWallInTheRoundedStage)
{
    // Both roles run through the same checks, because with nothing shared the wall does not depend
    // on who is host.
    for (const Role role : {Role::participant, Role::host}) {
        Stage s(role);
        EXPECT_EQ(s.stage().state(), State::wall);
        EXPECT_EQ(s.stage().topBarBox().geometry(), QRect(0, 0, 1120, 64));
        EXPECT_EQ(s.stage().stageBox().geometry(), kStage);
        // QRect::bottom() is the last row inside the rectangle, so one is added to get the edge.
        // The edge lies at 698 and the dock is 78 high, so it starts at 620 and floats over the
        // lower part of the stage, which ends at 704.
        EXPECT_EQ(s.stage().controlDock().geometry().bottom() + 1, 720 - 22);
        EXPECT_EQ(s.stage().controlDock().height(), 78);
        // The dock's width follows its contents, so only its centring is fixed here and not a
        // number for x.
        EXPECT_EQ(s.stage().controlDock().x(), qRound((1120 - s.stage().controlDock().width()) / 2.0));
        EXPECT_TRUE(s.shows(s.stage().classroomWall()));
        EXPECT_EQ(s.stage().classroomWall().geometry(), rect(L::wallFrame(kStage.size())));
        EXPECT_EQ(s.stage().classroomWall().orderedPeople().size(), 1u) << "alone, only the local card";
        s.remoteJoins();
        // No relayout() is called after the join: the join event alone has to bring the second
        // card onto the wall.
        ASSERT_EQ(s.stage().classroomWall().orderedPeople().size(), 2u);
        EXPECT_FALSE(s.shows(s.stage().placeholderLabel()));
        EXPECT_FALSE(s.shows(s.stage().remotePlaceholderView()));
        EXPECT_FALSE(s.shows(s.stage().videosPanel().grip()));
        // The camera views sit in the wall's cards.
        EXPECT_TRUE(s.stage().classroomWall().isAncestorOf(&s.stage().localVideoView()));
        EXPECT_TRUE(s.stage().classroomWall().isAncestorOf(&s.stage().remoteVideoView()));
        s.shoot(role == Role::host ? "wall-host" : "wall-participant");
    }
}

TEST(ClassroomStageTest, AParticipantSeesTheSharedPictureWithTheVideosCardAtItsDefaultPlace)
{
    Stage s(Role::participant);
    s.share();
    ClassroomStage &stage = s.stage();
    EXPECT_EQ(stage.state(), State::participantSharePanel);
    EXPECT_FALSE(s.shows(stage.classroomWall()));
    ASSERT_TRUE(stage.shareZoom().shareStageView());
    EXPECT_TRUE(s.shows(*stage.shareZoom().shareStageView()));
    EXPECT_TRUE(s.shows(*s.receive));
    // The receive view fills the whole stage. The empty bands around the picture are part of the
    // view, which is why the picture's own rectangle is checked separately.
    EXPECT_EQ(s.inStage(*s.receive), QRect(QPoint(0, 0), kStage.size()));
    // Fitting 16:9 into 1088 x 626 is limited by the width: the picture is 1088 x 612, and the 14
    // points left over are split into 7 above and 7 below, giving (0, 7, 1088, 612).
    EXPECT_EQ(stage.shareZoom().lastPictureRect(),
              QRectF(QRectF(QPoint(0, 0), kStage.size()))
                  .adjusted(0, (kStage.height() - kStage.width() * 9.0 / 16) / 2, 0,
                            -(kStage.height() - kStage.width() * 9.0 / 16) / 2));
    // The card: 236 x 384, 8 in from the right edge, vertically centred; header 32 high.
    const QPointF origin(kStage.width() - 236 - 8, (kStage.height() - 384) / 2.0);
    // The origin is (1088 - 236 - 8, (626 - 384) / 2) = (844, 121). The parts of the card come
    // from the same layout function the stage can use, so these checks tie the widgets to that
    // function while the origin ties it to real numbers.
    const L::Card card = L::card(origin);
    EXPECT_EQ(stage.videosPanel().grip().geometry(), rect(card.grip));
    EXPECT_TRUE(s.shows(stage.videosPanel().header()));
    EXPECT_FALSE(s.shows(stage.videosPanel().capsule()));
    EXPECT_EQ(stage.videosPanel().cardBody().geometry(), rect(card.body));
    EXPECT_EQ(s.inStage(stage.localVideoView()), rect(card.localVideo));
    EXPECT_TRUE(s.shows(stage.localVideoView()));
    // Nobody else in class yet: the remote camera gives way to the placeholder.
    EXPECT_FALSE(s.shows(stage.remoteVideoView()));
    EXPECT_TRUE(s.shows(stage.remotePlaceholderView()));
    EXPECT_EQ(s.inStage(stage.remotePlaceholderView()), rect(card.remoteVideo));
    EXPECT_EQ(stage.remotePlaceholderAvatar().hintLabel()->text(), QStringLiteral("未进入教室"));
    // Before anyone has joined there is no name to show, so the placeholder names the missing
    // role: a participant waits for the host. The host's counterpart is checked further down.
    EXPECT_EQ(stage.remotePlaceholderAvatar().displayName(), QStringLiteral("主持人"));
    // The zoom bar at the stage's top-left corner, 8 in.
    ASSERT_TRUE(stage.shareZoom().zoomBar());
    EXPECT_TRUE(s.shows(*stage.shareZoom().zoomBar()));
    EXPECT_EQ(stage.shareZoom().zoomBar()->pos(), QPoint(8, 8));
    EXPECT_EQ(stage.shareZoom().percentLabel()->text(), QStringLiteral("100%"));
    s.shoot("share-card-empty");

    s.remoteJoins();
    stage.relayout();
    EXPECT_TRUE(s.shows(stage.remoteVideoView()));
    // The camera takes exactly the frame the placeholder had, so a join does not shift anything
    // else in the card.
    EXPECT_EQ(s.inStage(stage.remoteVideoView()), rect(card.remoteVideo));
    EXPECT_FALSE(s.shows(stage.remotePlaceholderView()));
    // The header counts both parties.
    EXPECT_EQ(stage.videosPanel().header().countLabel().text(), QStringLiteral("2"));
    s.shoot("share-card");
    // The grip spans the card to be dragged anywhere, but its glass is the header's: the cameras
    // show as their own views draw them, the name on the camera-off cover undimmed.
    const QImage seen = s.view().grab().toImage();
    // Widget positions are used directly as pixels of the grabbed image, which holds at a device
    // pixel ratio of 1. The middle of the remote view is a plain area, where any translucent layer
    // lying above it would change the colour.
    const QPoint remoteMiddle = stage.remoteVideoView().mapTo(&s.view(), stage.remoteVideoView().rect().center());
    EXPECT_EQ(seen.pixelColor(remoteMiddle), QColor(31, 31, 31)) << "the remote camera view's own colour";
    CameraOffPlaceholderView &cover = stage.localCameraOffOverlay();
    ASSERT_TRUE(s.shows(cover));
    // The cover is grabbed once by itself and compared pixel by pixel with the same area of the
    // whole view. Glass spread over the entire card would tint nearly every pixel, so a limit of
    // one in fifty separates that case from small differences.
    const QImage alone = cover.grab().toImage();
    const QPoint coverAt = cover.mapTo(&s.view(), QPoint(0, 0));
    int differing = 0;
    for (int y = 0; y < alone.height(); ++y)
        for (int x = 0; x < alone.width(); ++x)
            differing += seen.pixelColor(coverAt + QPoint(x, y)) != alone.pixelColor(x, y);
    EXPECT_LT(differing, alone.width() * alone.height() / 50) << "the local cover as it draws itself";

    // The host leaves again: "已退出教室" with the wait line.
    s.classroom->engineEvents().onUserLeft(*s.classroom->engine(), 77, Quorvane::UserLeftReason::quit);
    stage.relayout();
    // The same placeholder serves someone who has not come yet and someone who has left. Only the
    // texts tell them apart, so the stage has to remember that uid 77 was here.
    EXPECT_TRUE(s.shows(stage.remotePlaceholderView()));
    EXPECT_EQ(stage.remotePlaceholderAvatar().hintLabel()->text(), QStringLiteral("已退出教室"));
    EXPECT_EQ(stage.remotePlaceholderAvatar().subLabel()->text(), QStringLiteral("等待对方重新加入…"));
}

TEST(ClassroomStageTest, TheCapsuleIs58WideFlushRightAndTogglesToastOncePerChange)
{
    Stage s(Role::participant);
    s.share();
    ClassroomStage &stage = s.stage();
    ClassroomVideosPanel &panel = stage.videosPanel();
    // Hidden first, so that a toast seen afterwards can only come from the toggle and not from the
    // share starting.
    stage.toast().hide();
    panel.header().onToggle();
    EXPECT_TRUE(panel.collapsed());
    EXPECT_TRUE(s.shows(stage.toast()));
    EXPECT_EQ(stage.toast().label().text(), QStringLiteral("已收起双端互动视频"));
    const QRect grip = panel.grip().geometry();
    EXPECT_EQ(grip.width(), 58);
    // The capsule's height comes from its contents, so the grip has to take it from the size hint.
    // Only the width of 58 is fixed.
    EXPECT_EQ(grip.height(), panel.capsule().sizeHint().height());
    // Unlike the card, which keeps 8 points from the edge, the capsule touches it: 1088 - 58 =
    // 1030.
    EXPECT_EQ(grip.x(), kStage.width() - 58);
    EXPECT_EQ(grip.y(), qRound((kStage.height() - grip.height()) * 0.5));
    EXPECT_TRUE(s.shows(panel.capsule()));
    EXPECT_FALSE(s.shows(panel.header()));
    EXPECT_FALSE(s.shows(panel.cardBody()));
    EXPECT_FALSE(s.shows(stage.localVideoView()));
    EXPECT_FALSE(s.shows(stage.remotePlaceholderView())) << "a capsule wants no placeholder";
    s.shoot("share-capsule");

    // Collapsing again re-lays the stage but says nothing.
    stage.toast().hide();
    // Setting the state it already has must stay silent, or each caller that re-applies the state
    // would bring up the toast again.
    panel.setCollapsed(true);
    EXPECT_FALSE(s.shows(stage.toast()));
    // A click on the capsule's grip expands it.
    panel.grip().onClick();
    EXPECT_FALSE(panel.collapsed());
    EXPECT_EQ(stage.toast().label().text(), QStringLiteral("已展开双端互动视频"));
    // Expanding has to restore the full card size, since the grip had shrunk to the capsule.
    EXPECT_EQ(panel.grip().size(), QSize(236, 384));
    // A click on the expanded card's grip changes nothing.
    stage.toast().hide();
    // The grip covers the card as well as the capsule, so it receives clicks in both states. On
    // the open card a click must not fold it up, because that belongs to the header's toggle.
    panel.grip().onClick();
    EXPECT_FALSE(panel.collapsed());
    EXPECT_FALSE(s.shows(stage.toast()));
}

TEST(ClassroomStageTest, ADraggedPanelStaysInsideAndIsPulledBackWhenTheStageShrinks)
{
    Stage s(Role::participant);
    s.share();
    ClassroomVideosPanel &panel = s.stage().videosPanel();
    const QPoint start = panel.grip().pos();
    // From the default (844, 121) this leads to (744, 161). The callback is used directly, so the
    // test covers how the panel places itself and not how the handle recognises a drag.
    panel.grip().onDragDelta(QPointF(-100, 40)); // as the handle reports a drag, y downwards
    EXPECT_TRUE(panel.userMoved());
    EXPECT_EQ(panel.grip().pos(), start + QPoint(-100, 40));
    // Moves far beyond the stage show the limits: the top-left corner stops at (0, 0), and below
    // at (1088 - 236, 626 - 384) = (852, 242). The 8 point margin belongs to the default place and
    // does not bound a drag.
    panel.grip().onDragDelta(QPointF(-5000, -5000));
    EXPECT_EQ(panel.grip().pos(), QPoint(0, 0));
    panel.grip().onDragDelta(QPointF(5000, 5000));
    EXPECT_EQ(panel.grip().pos(), QPoint(kStage.width() - 236, kStage.height() - 384));
    // A layout must not bring a moved card back to its default place, otherwise any relayout
    // during class would undo the drag.
    s.stage().relayout();
    EXPECT_EQ(panel.grip().pos(), QPoint(kStage.width() - 236, kStage.height() - 384)) << "kept across layouts";

    s.resize({900, 560});
    // The smaller stage is 868 x 466, so the lowest corner allowed is now (632, 82) and the card
    // at (852, 242) has to be pulled in on both axes.
    const QSize shrunk(900 - 32, 560 - 16 - 78);
    EXPECT_EQ(s.stage().stageBox().size(), shrunk);
    EXPECT_EQ(panel.grip().pos(), QPoint(shrunk.width() - 236, shrunk.height() - 384));
    s.resize({600, 400}); // a stage lower than the card
    // This stage is 306 high and the card 384, so the lower limit would be -78. The top edge wins
    // over the bottom one: y stays at 0 and the header remains within reach.
    EXPECT_EQ(panel.grip().pos().y(), 0);
    s.shoot("share-card-small");

    // A new share puts the card back at its default place.
    s.share();
    EXPECT_FALSE(panel.userMoved());
    // The share was presented in the small window. Growing the window again shows that the card
    // follows its default place, (844, 121), and no longer a position left from the drag.
    s.resize(kContent);
    EXPECT_EQ(panel.grip().pos(), QPoint(kStage.width() - 236 - 8, (kStage.height() - 384) / 2));
}

TEST(ClassroomStageTest, ShareFullScreenAndCameraTilesAndTheHostsStates)
{
    {
        Stage s(Role::participant);
        s.share();
        // The session field is plain data and lays nothing out by itself, so relayout() is what
        // puts the new state into effect. The other tests that write session fields follow the
        // same order.
        s.classroom->session().shareFullscreen = true;
        s.stage().relayout();
        EXPECT_EQ(s.stage().state(), State::shareFullscreen);
        // In full screen the stage box loses its margins and the space under the top bar, and
        // covers the whole content.
        EXPECT_EQ(s.stage().stageBox().geometry(), QRect(QPoint(0, 0), kContent));
        EXPECT_EQ(s.inStage(*s.receive), QRect(QPoint(0, 0), kContent));
        EXPECT_FALSE(s.shows(s.stage().localVideoView()));
        EXPECT_FALSE(s.shows(s.stage().remoteVideoView()));
        EXPECT_FALSE(s.shows(s.stage().videosPanel().grip()));
        s.shoot("share-fullscreen");
    }
    {
        // Shown a share before any receive view exists: the camera tiles, and no share stage.
        Stage s(Role::participant);
        s.remoteJoins();
        // The session can say that a share is running before any view for it has arrived. The
        // stage must choose the camera tiles then and not build a share stage around nothing.
        s.classroom->session().screenSharing = true;
        s.stage().relayout();
        EXPECT_EQ(s.stage().state(), State::cameraTiles);
        EXPECT_FALSE(s.stage().shareZoom().shareStageView());
        EXPECT_FALSE(s.stage().shareZoom().zoomBar());
        EXPECT_EQ(s.inStage(s.stage().remoteVideoView()), QRect(QPoint(0, 0), kStage.size()));
        // The local tile is 180 x 112 and sits 12 in from the right and bottom edges: 1088 - 192 =
        // 896 and 626 - 124 = 502.
        EXPECT_EQ(s.inStage(s.stage().localVideoView()),
                  QRect(kStage.width() - 12 - 180, kStage.height() - 12 - 112, 180, 112));
        EXPECT_TRUE(s.shows(s.stage().localVideoView()));
        s.shoot("camera-tiles");
    }
    {
        Stage s(Role::host);
        s.remoteJoins();
        s.share();
        EXPECT_EQ(s.stage().state(), State::hostShowsShare);
        EXPECT_TRUE(s.shows(*s.receive));
        EXPECT_EQ(s.inStage(*s.receive), QRect(QPoint(0, 0), kStage.size()));
        // A host watching a share gets the picture alone. The videos card belongs to the
        // participant's layout, so both cameras have to be gone although someone has joined.
        EXPECT_FALSE(s.shows(s.stage().localVideoView()));
        EXPECT_FALSE(s.shows(s.stage().remoteVideoView()));
        EXPECT_FALSE(s.shows(s.stage().classroomWall()));
        // A host has neither zoom bar nor picture input nor annotation toolbar.
        EXPECT_FALSE(s.stage().shareZoom().zoomBar());
        EXPECT_FALSE(s.stage().shareZoom().pictureInputView());
        EXPECT_FALSE(s.stage().participantAnnotRow());
        s.shoot("host-shows-share");
        s.stage().dismissRemoteShare();
        EXPECT_EQ(s.stage().state(), State::wall);
        // The view is still used after the dismissal, so dismissRemoteShare must take it off the
        // stage without destroying it at once.
        EXPECT_FALSE(s.shows(*s.receive));
    }
    {
        // The host's own picture-less build: the share stage exists only around a receive view.
        Stage s(Role::host);
        s.classroom->session().hostVideosMovedToShareUi = true;
        s.stage().relayout();
        EXPECT_EQ(s.stage().state(), State::hostViewsInShareWindow);
        EXPECT_FALSE(s.shows(s.stage().classroomWall()));
        EXPECT_TRUE(s.shows(s.stage().remotePlaceholderView()));
        EXPECT_EQ(s.stage().remotePlaceholderAvatar().displayName(), QStringLiteral("参会者"));
        s.shoot("host-views-in-share-window");
        s.remoteJoins();
        // Here too no relayout() follows the join, so handling the event has to hide the
        // placeholder.
        EXPECT_FALSE(s.shows(s.stage().remotePlaceholderView())) << "the participant joined";
    }
}

TEST(ClassroomStageTest, TheZoomBarsButtonsSetModePercentageAndContentsRectangle)
{
    Stage s(Role::participant);
    s.share();
    ClassroomShareZoom &zoom = s.stage().shareZoom();
    const QRectF area(QPointF(0, 0), kStage.size());
    // Scale at which the whole picture fits: min(1088 / 1920, 626 / 1080) = 0.5667. The
    // percentages on the bar are relative to this scale, so fit reads 100% whatever the real size
    // of the picture.
    const double fitScale = std::min(area.width() / 1920, area.height() / 1080);
    // One click and what must hold after it. The steps build on each other, because the zoom
    // buttons start from the state the previous click left, so their order matters.
    struct Step {
        QPushButton *button;
        SharePictureMode mode;
        QString percent;
        const char *lit; // the highlighted button's title
    };
    // With this stage 1:1 is 1 / 0.5667 = 1.765, shown as 176%. Filling needs 0.5796 / 0.5667 =
    // 1.023, shown as 102%. One zoom step up from 1:1 is 2.206, shown as 221%.
    const double actual = 1 / fitScale;
    const double fill = std::max(area.width() / 1920, area.height() / 1080) / fitScale;
    const auto percent = [](double m) { return QString::number(std::llround(100 * m)) + QLatin1Char('%'); };
    const Step steps[] = {
        {zoom.fillButton(), SharePictureMode::fill, percent(fill), "铺满"},
        {zoom.actualButton(), SharePictureMode::free, percent(actual), "1:1"},
        {zoom.zoomInButton(), SharePictureMode::free, percent(actual * 1.25), nullptr},
        {zoom.zoomOutButton(), SharePictureMode::free, percent(actual), "1:1"},
        {zoom.fitButton(), SharePictureMode::fit, QStringLiteral("100%"), "适应"},
    };
    for (const Step &step : steps) {
        QTest::mouseClick(step.button, Qt::LeftButton);
        EXPECT_EQ(zoom.state().mode, step.mode) << step.button->text().toStdString();
        EXPECT_EQ(zoom.percentLabel()->text(), step.percent) << step.button->text().toStdString();
        // The highlight follows the zoom reached and not just the mode. Zooming in and out again
        // ends at 176% in free mode, and 1:1 must light up although its button was not the one
        // clicked. At 221% none of the three is lit.
        for (QPushButton *b : {zoom.fitButton(), zoom.fillButton(), zoom.actualButton()})
            EXPECT_EQ(b->property("highlighted").toBool(), step.lit && b->text() == QString::fromUtf8(step.lit))
                << step.button->text().toStdString() << " / " << b->text().toStdString();
        const auto layout = zoom.state().layout(area);
        ASSERT_TRUE(layout);
        // The receive view has to be given the crop the zoom state computes. If the two drift
        // apart, the percentage and the drawn picture disagree.
        EXPECT_EQ(s.receive->contentsRect(), layout->contentsRect) << step.button->text().toStdString();
        if (step.lit && QString::fromUtf8(step.lit) == QStringLiteral("1:1"))
            s.shoot("share-zoom-1to1");
    }
    // Back at fit, the unit rectangle means the whole source is drawn, so no crop is left over
    // from the earlier steps.
    EXPECT_EQ(s.receive->contentsRect(), QRectF(0, 0, 1, 1));
}

TEST(ClassroomStageTest, DragsPanOnlyAboveFitAndAPinchKeepsThePointUnderThePointer)
{
    Stage s(Role::participant);
    s.share();
    ClassroomShareZoom &zoom = s.stage().shareZoom();
    SharePictureInputView *input = zoom.pictureInputView();
    ASSERT_TRUE(input);
    ASSERT_TRUE(s.shows(*input));
    // The first move covers just 3 points, which is still a click as checked below, and the second
    // goes to the target. The expected pan is the full distance from press to target, so the
    // points held back before the drag was recognised must not be lost.
    const auto drag = [&](QPoint from, QPoint to) {
        QTest::mousePress(input, Qt::LeftButton, {}, from);
        QTest::mouseMove(input, QPoint(from.x() + 3, from.y()));
        QTest::mouseMove(input, to);
        QTest::mouseRelease(input, Qt::LeftButton, {}, to);
    };
    drag({300, 300}, {400, 350});
    EXPECT_EQ(zoom.state().pan, QPointF()) << "at fit a drag does not pan";

    QTest::mouseClick(zoom.actualButton(), Qt::LeftButton);
    const QRectF before = s.receive->contentsRect();
    drag({300, 300}, {340, 320});
    EXPECT_EQ(zoom.state().pan, QPointF(40, 20)) << "the picture follows the pointer, y downwards";
    const QRectF after = s.receive->contentsRect();
    // Moving the picture right and down uncovers more of its left and top, so the visible part of
    // the source starts earlier. At 1:1 a drag of 40 points is 40 / 1920 = 0.021 of the width.
    EXPECT_LT(after.x(), before.x());
    EXPECT_LT(after.y(), before.y());

    // A 3-point drag is a click, not a pan.
    const QPointF pan = zoom.state().pan;
    // The picture is still at 1:1 here, where a pan would be possible, so an unchanged value is
    // due to the short distance and not to the mode.
    QTest::mousePress(input, Qt::LeftButton, {}, {200, 200});
    QTest::mouseMove(input, {203, 200});
    QTest::mouseRelease(input, Qt::LeftButton, {}, {203, 200});
    EXPECT_EQ(zoom.state().pan, pan);

    // A pinch: the source point under the pointer stays under it.
    const QRectF area(QPointF(0, 0), s.stage().stageBox().size());
    const QPointF point(500, 260);
    // Turns a stage point into a place in the source, from 0 to 1 on each axis: its fraction
    // within the picture's rectangle is scaled into the visible part of the source. At fit, (500,
    // 260) would give (500 / 1088, (260 - 7) / 612), about (0.46, 0.41). It needs a layout, which
    // exists while a picture is shown.
    const auto sourceAt = [&](QPointF q) {
        const auto l = zoom.state().layout(area);
        const QRectF c = l->contentsRect, p = l->pictureRect;
        return QPointF(c.x() + (q.x() - p.x()) / p.width() * c.width(),
                       c.y() + (q.y() - p.y()) / p.height() * c.height());
    };
    const QPointF sourceBefore = sourceAt(point);
    const double multiplier = zoom.state().multiplier(area.size());
    // A native zoom gesture carries the change in scale and not the new scale, so 0.2 has to
    // multiply the zoom by 1.2. The event is sent straight to the input view and handled before
    // sendEvent returns.
    QNativeGestureEvent pinch(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, point, point,
                              input->mapToGlobal(point), 0.2, QPointF());
    QCoreApplication::sendEvent(input, &pinch);
    EXPECT_NEAR(zoom.state().multiplier(area.size()), multiplier * 1.2, 1e-9);
    const QPointF sourceAfter = sourceAt(point);
    EXPECT_NEAR(sourceAfter.x(), sourceBefore.x(), 1e-9);
    EXPECT_NEAR(sourceAfter.y(), sourceBefore.y(), 1e-9);
    EXPECT_EQ(s.receive->contentsRect(), zoom.state().layout(area)->contentsRect);

    // While annotating the input view steps aside so that drags reach the drawing.
    s.classroom->session().annotating = true;
    // Annotating is another session field without effect of its own. Laying out the picture
    // decides whether the input view is shown, so it has to run after each change.
    zoom.layoutSharedPicture();
    EXPECT_FALSE(s.shows(*input));
    s.classroom->session().annotating = false;
    zoom.layoutSharedPicture();
    EXPECT_TRUE(s.shows(*input));
}

TEST(ClassroomStageTest, TheAnnotationToolbarIsCompactExactlyFor225To783PointWidths)
{
    Stage s(Role::participant);
    AnnotationToolRow *row = s.stage().participantAnnotRow();
    ASSERT_TRUE(row);
    // Compact is a band and not a simple limit: narrower than 225 the row is back in its normal
    // form. The pairs 224 / 225 and 783 / 784 test both sides of each edge.
    const std::pair<int, bool> widths[] = {{224, false}, {225, true}, {783, true}, {784, false}, {1120, false}};
    for (const auto &[width, compact] : widths) {
        s.resize({width, 500});
        EXPECT_EQ(row->isCompact(), compact) << width;
    }
}

TEST(ClassroomStageTest, TheRemoteSecondCameraShowsInTheRemoteTileOnlyWhenAllowed)
{
    Stage s(Role::participant);
    s.remoteJoins();
    s.classroom->session().screenSharing = true; // camera tiles: no receive view
    ClassroomSession &session = s.classroom->session();
    session.remoteSecondaryAvailable = true;
    s.stage().relayout();
    QWidget &pip = s.stage().remoteSecondaryView();
    ASSERT_TRUE(s.shows(pip));
    // In camera tiles the remote view fills the stage, 1088 x 626. The small picture takes 0.3 of
    // that width, 326.4, and three quarters of it in height, 244.8, with 8 points to the top and
    // right edges. Rounded, this is (754, 8, 326, 245).
    const QRect remote = s.stage().remoteVideoView().rect();
    const int width = int(0.3 * remote.width());
    EXPECT_EQ(pip.geometry(),
              QRectF(remote.width() - 8 - 0.3 * remote.width(), 8, 0.3 * remote.width(), 0.75 * 0.3 * remote.width())
                  .toRect());
    // Guards the comparison above: with an empty remote tile both sides could agree without
    // anything being visible.
    EXPECT_GT(width, 0);
    session.remoteCameraOffState = true;
    // The second camera hides along with the main one, so the refresh of the camera-off covers has
    // to reach it as well.
    s.stage().refreshCameraOffOverlays();
    EXPECT_FALSE(s.shows(pip));
    EXPECT_TRUE(s.shows(s.stage().remoteCameraOffOverlay()));
    // The camera state is cleared first, so that having left is the only reason remaining to hide
    // the small picture.
    session.remoteCameraOffState = false;
    session.hasLeft = true;
    s.stage().refreshRemoteSecondaryPip();
    EXPECT_FALSE(s.shows(pip));
}

namespace {

// An annotation service that keeps what the stage asked of it.
class RecordingAnnotation final : public Quorvane::ScreenAnnotation {
public:
    // Commands in the order they came, as short words. The view transform is kept apart in zoom
    // and pan, so layouts do not add entries here.
    std::vector<std::string> calls;
    // Starts at 0, which is no usable zoom, so a value of 1 proves that the stage really sent one.
    double zoom = 0;
    QPointF pan;

    std::shared_ptr<Quorvane::ScreenAnnotationDelegate> delegate() const override { return nullptr; }
    void setDelegate(const std::shared_ptr<Quorvane::ScreenAnnotationDelegate> &) override {}
    TextCallback onServerCommand() const override { return {}; }
    void setOnServerCommand(TextCallback) override {}
    TextCallback mirror() const override { return {}; }
    void setMirror(TextCallback) override {}
    void start(const Quorvane::ScreenAnnotationConfig &) override {}
    void stop() override {}
    QWidget *createOverlayView() override { return nullptr; }
    // Which tool was chosen is not kept, just that one was, and the tests can tell no more than
    // that.
    void setTool(Quorvane::AnnotationTool) override { calls.push_back("tool"); }
    void setColor(const QColor &c) override { calls.push_back("color " + c.name().toStdString()); }
    void setStrokeWidth(double) override { calls.push_back("width"); }
    void undo() override { calls.push_back("undo"); }
    void redo() override { calls.push_back("redo"); }
    void clear() override { calls.push_back("clear"); }
    void save() override {}
    void deleteSelected() override { calls.push_back("delete"); }
    void setAllowRemoteEdit(bool allow) override { calls.push_back(allow ? "allow" : "forbid"); }
    void onVideoSizeChanged(std::int64_t, std::int64_t) override {}
    // Keeps the last transform only, as the tests ask where the strokes end up and not how often
    // they were moved.
    void setViewTransform(double z, QPointF p) override
    {
        zoom = z;
        pan = p;
    }
};

// An overlay that keeps the mouse events it got.
class RecordingOverlay final : public QWidget {
public:
    using QWidget::QWidget;
    std::vector<std::pair<QEvent::Type, QPointF>> events;

protected:
    // The handlers do not call QWidget's own, which would ignore the event and let it travel on to
    // the parent. Positions are in the overlay's coordinates, which is what the probe has to get
    // right.
    void mousePressEvent(QMouseEvent *e) override { events.emplace_back(e->type(), e->position()); }
    void mouseMoveEvent(QMouseEvent *e) override { events.emplace_back(e->type(), e->position()); }
    void mouseReleaseEvent(QMouseEvent *e) override { events.emplace_back(e->type(), e->position()); }
};

} // namespace

TEST(ClassroomStageTest, TheAnnotationProbeStrokesThePicturesCentreOnTheOverlayOrSaysWhatIsMissing)
{
    struct Case {
        const char *name;
        bool overlay;
        bool share;
    };
    const Case cases[] = {
        {"no overlay", false, true},
        {"no picture", true, false},
        {"overlay over the picture", true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Stage s(Role::participant);
        RecordingAnnotation annotation;
        // The stage gets the address of a local object that is destroyed before the Stage at the
        // end of the block. Each way through the loop therefore takes the service away again by
        // setting null.
        s.stage().setAnnotationService(&annotation);
        if (c.share)
            s.share();
        RecordingOverlay overlay(&s.view());
        // The overlay is deliberately shifted by (10, 20) against the stage box. If both had the
        // same origin, a probe that forgot to convert between their coordinates would still pass.
        overlay.setGeometry(s.stage().stageBox().geometry().adjusted(10, 20, 0, 0));
        ClassroomShareZoom &zoom = s.stage().shareZoom();
        // Attaching the service and presenting the share may already have sent commands, so the
        // list is emptied to keep just those of the probe.
        annotation.calls.clear();
        LogMark log;
        zoom.runAnnotationMappingProbe(c.overlay ? &overlay : nullptr);
        const bool probed = c.overlay && c.share;
        EXPECT_EQ(log.count(QStringLiteral("annotProbe 跳过:覆盖层/画面矩形缺失")), probed ? 0 : 1);
        if (!probed) {
            EXPECT_TRUE(overlay.events.empty());
            EXPECT_TRUE(annotation.calls.empty());
            s.stage().setAnnotationService(nullptr);
            continue;
        }
        // Editing is allowed and a tool chosen before the stroke, in that order, and nothing more
        // is sent: the probe must not change the colour or clear what is drawn.
        EXPECT_EQ(annotation.calls, (std::vector<std::string> {"allow", "tool"}));
        const QPointF centre = zoom.lastPictureRect().center();
        // From stage to overlay coordinates by way of the view: the picture's centre (544, 313)
        // plus the stage's (16, 78) is (560, 391), less the overlay's (26, 98) leaves (534, 293).
        const QPointF expected = centre + QPointF(s.stage().stageBox().pos()) - QPointF(overlay.pos());
        ASSERT_EQ(overlay.events.size(), 3u);
        const QEvent::Type types[] = {QEvent::MouseButtonPress, QEvent::MouseMove, QEvent::MouseButtonRelease};
        // Press, move and release fall on the same point, so the stroke marks one spot whose place
        // can be compared with the logged one.
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(overlay.events[i].first, types[i]);
            EXPECT_EQ(overlay.events[i].second, expected);
        }
        const QString point = QStringLiteral("(%1, %2)").arg(expected.x()).arg(expected.y());
        EXPECT_EQ(log.count(QStringLiteral(" 期望覆盖层坐标=") + point), 1);
        EXPECT_EQ(log.count(QStringLiteral("annotProbe 落笔点=") + point), 1);
        EXPECT_EQ(log.count(QStringLiteral("contentsRect=(0, 0, 1, 1) → 期望归一化 (0.500, 0.500)")), 1);
        s.stage().setAnnotationService(nullptr);
    }
}

TEST(ClassroomStageTest, ZoomAndPanReachTheAnnotationServiceSoStrokesFollowThePicture)
{
    Stage s(Role::participant);
    RecordingAnnotation annotation;
    s.stage().setAnnotationService(&annotation);
    s.share();
    // At fit the service must already hear of a zoom of 1 when the share is presented, without
    // waiting for the first zoom or pan.
    EXPECT_EQ(annotation.zoom, 1);
    ClassroomShareZoom &zoom = s.stage().shareZoom();
    QTest::mouseClick(zoom.actualButton(), Qt::LeftButton);
    const QRectF area(QPointF(0, 0), s.stage().stageBox().size());
    EXPECT_NEAR(annotation.zoom, zoom.state().multiplier(area.size()), 1e-12);
    // Far more than the picture can move. The stored pan may exceed the limit, but the picture is
    // drawn with the one from layout(). Strokes given the raw 5000 would slide off the picture.
    zoom.onPan({5000, 0});
    EXPECT_EQ(annotation.pan, zoom.state().layout(area)->pan) << "the clamped pan, not the stored one";
    EXPECT_GT(annotation.pan.x(), 0);
    s.stage().setAnnotationService(nullptr);
}

TEST(ClassroomStageTest, TheTestPatternIsSizedFromThePictureAndDrawsItsGrid)
{
    struct Case {
        QSizeF pixelSize;
        QSize pattern;
    };
    // The pattern is half the source, with limits. 4000 x 1000 would give 2000 x 500, so the width
    // is capped at 1280 and the height follows to 320. 400 x 100 would give 200 x 50, and there
    // both minimums apply, even though the shape changes to 320 x 120.
    const Case cases[] = {
        {QSizeF(), QSize(1280, 720)},          // no size yet: 2560 x 1440
        {QSizeF(1920, 1080), QSize(960, 540)}, // half the source
        {QSizeF(400, 100), QSize(320, 120)},   // at least 320 wide and 120 high
        {QSizeF(4000, 1000), QSize(1280, 320)},
    };
    Stage s(Role::participant);
    s.share();
    ClassroomShareZoom &zoom = s.stage().shareZoom();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pattern.width());
        // The size is written into the zoom state directly, so each case needs no real share of
        // that size. The pattern then replaces the receive view's picture.
        zoom.state().pixelSize = c.pixelSize;
        zoom.installShareTestPattern();
        const QImage picture = s.receive->picture();
        ASSERT_EQ(picture.size(), c.pattern);
        const QColor ground = picture.pixelColor(2, 2);
        EXPECT_EQ(ground, QColor(20, 36, 56));
        // Between the labels: the middle line is brighter than a tenth's line, which is brighter
        // than the ground.
        const int y = picture.height() * 3 / 10 + picture.height() / 20;
        // The row y lies halfway between the third and fourth tenth lines, so no horizontal line
        // crosses it: at 720 high it is 216 + 36 = 252, between 216 and 288. The columns at a half
        // and a tenth hit vertical lines, and the one at a twentieth falls between two lines.
        const int middle = qGray(picture.pixel(picture.width() / 2, y));
        const int tenth = qGray(picture.pixel(picture.width() / 10, y));
        EXPECT_GT(middle, tenth);
        EXPECT_GT(tenth, qGray(ground.rgb()));
        EXPECT_EQ(picture.pixelColor(picture.width() / 20, y), ground);
    }
    s.shoot("share-test-pattern");
}

TEST(ClassroomStageTest, TheMutedMicrophoneNeverPulsesAndTheRemoteBadgeShowsOffTheWall)
{
    Stage s(Role::participant);
    ClassroomSession &session = s.classroom->session();
    s.classroom->media().applyMicEnabled(false);
    // Uid 42 stands for the local user here: with the microphone on, it makes the local cell light
    // up below.
    session.speakingUids = {42};
    s.classroom->refreshSpeakingIndicators();
    ASSERT_FALSE(s.classroom->media().micOnState());
    EXPECT_FALSE(s.stage().micCell().speaking()) << "speaking reported for a muted microphone";
    s.classroom->media().applyMicEnabled(true);
    // Switching the microphone on is enough to update the cell. The uid is still in the speaking
    // list, and no further refresh is called.
    EXPECT_TRUE(s.stage().micCell().speaking());
    session.speakingUids.clear();
    s.classroom->refreshSpeakingIndicators();
    EXPECT_FALSE(s.stage().micCell().speaking());

    s.remoteJoins();
    session.remoteMicMuted[77] = true;
    s.stage().refreshRemoteMicBadge();
    EXPECT_FALSE(s.shows(s.stage().remoteMicBadge())) << "the wall shows the microphone itself";
    // The share takes the remote camera off the wall and into the card, where no wall card shows
    // its microphone, so the badge has to take over.
    s.share();
    s.stage().refreshRemoteMicBadge();
    EXPECT_TRUE(s.shows(s.stage().remoteMicBadge()));
    EXPECT_EQ(s.stage().remoteMicBadge().state(), SpeakingMicBadgeView::State::muted);
    EXPECT_EQ(s.stage().remoteMicBadge().pos(), QPoint(6, 6));
    session.remoteMicMuted[77] = false;
    session.speakingUids = {77};
    // The same refresh that serves the local cell has to update the remote badge, which goes from
    // muted straight to speaking.
    s.classroom->refreshSpeakingIndicators();
    EXPECT_EQ(s.stage().remoteMicBadge().state(), SpeakingMicBadgeView::State::speaking);
}

TEST(ClassroomStageTest, TheWallSetsUpTheRemoteRenderersAndTheSecondCameraOnlyWhereTheRoomAllowsIt)
{
    struct Case {
        const char *what;
        // Three values are needed, because a launch without a room context must behave as if the
        // second camera were allowed, while an explicit false forbids it.
        std::optional<bool> dualCamera; // none: no room context
        std::vector<std::string> videos;
    };
    const Case cases[] = {
        {"no room context", std::nullopt, {"remote 77", "remote 77", "secondary 77"}},
        {"dual camera on", true, {"remote 77", "remote 77", "secondary 77"}},
        {"dual camera off", false, {"remote 77", "remote 77"}},
    };
    for (const Case &c : cases) {
        // The harness is used directly, since Stage opens a classroom from the role alone and this
        // test has to set the room's features before opening.
        ClassroomHarness h;
        ClassroomLaunch launch = ClassroomHarness::launch(Role::participant);
        // This asks whether a value is present and not whether it is true, so the case with false
        // still gets a room context.
        if (c.dualCamera) {
            launch.room = MeetingNative::RoomContext {};
            launch.room->features.dualCamera = *c.dualCamera;
        }
        auto classroom = h.open(launch);
        h.joined(*classroom);
        classroom->engineEvents().onUserJoined(*classroom->engine(), {77, QStringLiteral("x"), Role::host, false});
        // The join sets the camera up once; the wall takes the view and sets it up in its card.
        EXPECT_EQ(*h.engineVideos, c.videos) << c.what;
        // Setting a renderer up again on each layout would add entries to the list, so an
        // unchanged list shows that layouts leave hosted views alone.
        classroom->stage().relayout();
        EXPECT_EQ(*h.engineVideos, c.videos) << c.what << ": a wall already hosting the views sets up nothing";
    }
}

TEST(ClassroomStageTest, InShareFullScreenTheStageWideInputPinchesAboutThePointer)
{
    Stage s(Role::participant);
    s.share();
    s.classroom->session().shareFullscreen = true;
    s.stage().relayout();
    SharePictureInputView &tap = s.stage().fullscreenTapView();
    // The input view covers the whole content in full screen, not just the fitted picture, so a
    // gesture over the empty bands counts too.
    EXPECT_EQ(tap.geometry(), QRect(QPoint(0, 0), kContent));
    ClassroomShareZoom &zoom = s.stage().shareZoom();
    const QRectF area = zoom.area();
    // The Part's y-up corner (0, minY) is the area's bottom-left corner here: anchored at (0, height).
    const QPointF corner(0, area.height());
    // Pan is measured from the centre, so the anchor lies at (-560, 360) in the 1120 x 720 area.
    // Growing by 0.25 would push it outwards by (-140, 90), and the pan has to cancel that with
    // (140, -90). This is the stored pan, before layout() limits it.
    QNativeGestureEvent pinch(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, corner, corner,
                              tap.mapToGlobal(corner), 0.25, QPointF());
    QCoreApplication::sendEvent(&tap, &pinch);
    EXPECT_EQ(zoom.state().mode, SharePictureMode::free);
    EXPECT_DOUBLE_EQ(zoom.state().zoom, 1.25);
    EXPECT_DOUBLE_EQ(zoom.state().pan.x(), 0.25 * area.width() / 2);
    EXPECT_DOUBLE_EQ(zoom.state().pan.y(), -0.25 * area.height() / 2);
    tap.onPan(QPointF(-10, 0));
    EXPECT_DOUBLE_EQ(zoom.state().pan.x(), 0.25 * area.width() / 2 - 10);
    s.shoot("share-fullscreen-zoomed");
}

TEST(ClassroomStageTest, AnOpenSidePanelInTheWindowTakesItsRoomFromTheStage)
{
    Stage s(Role::participant);
    s.share();
    ClassroomStage &stage = s.stage();
    s.classroom->rosterChat().onChatTapped();
    ASSERT_TRUE(stage.stageToPanelTrailing());
    // The panel is 336 wide and 16 in from the right, so it starts at 768. The stage then ends at
    // 754, leaving a gap of 14, and is 738 wide where it was 1088.
    EXPECT_EQ(stage.panelBox().geometry(), QRect(1120 - 16 - 336, 78, 336, 720 - 16 - 78));
    EXPECT_EQ(stage.stageBox().geometry(), QRect(16, 78, 1120 - 16 - 336 - 14 - 16, 720 - 16 - 78));
    // The card follows the narrower stage.
    EXPECT_EQ(stage.videosPanel().grip().x(), stage.stageBox().width() - 236 - 8);
    s.shoot("share-card-side-panel");
    // A panel box moved out of the window (into a floating window) leaves the stage whole.
    QWidget elsewhere;
    stage.panelBox().setParent(&elsewhere);
    // Changing the parent hides a widget, so the box is shown again. That way the stage gets its
    // width back because the panel is elsewhere and not because it is hidden.
    stage.panelBox().show();
    stage.updateStagePanelReservation();
    EXPECT_EQ(stage.stageBox().geometry(), kStage);
    // The box has to return before the temporary window goes out of scope, since a QWidget deletes
    // its children and would take the stage's panel box with it.
    stage.panelBox().setParent(&s.view());
    // Closed, the panel gives the stage its whole width back.
    stage.updateStagePanelReservation();
    // The same tap that opened the chat closes it again, and the reserved width must go with it.
    s.classroom->rosterChat().onChatTapped();
    EXPECT_FALSE(stage.stageToPanelTrailing());
    EXPECT_EQ(stage.stageBox().geometry(), kStage);
}
