// A host's share videos panel and floating chat window on virtual time: the camera views move into
// the share UI window and back as the same objects, the panel's anchor settles, clamps and follows
// drags, collapsing keeps the top-right corner, the handles show who is there, and the side panel
// moves into a chat window that sits above the bar or the toolbar and keeps a user's drag.
#include "app/Classroom/ViewController/ClassroomShareVideos.h"

#include "app/Classroom/ClassInfoHudView.h"
#include "app/Classroom/ViewController/ClassroomRosterChat.h"
#include "app/Classroom/ViewController/ClassroomShareChat.h"
#include "app/Classroom/ViewController/ClassroomShareWindows.h"
#include "app/Classroom/ViewController/ClassroomSharing.h"
#include "app/Classroom/ViewController/ClassroomStage.h"
#include "app/Classroom/ViewController/ClassroomToasts.h"
#include "app/RoomViews/MeetingNativeToastView.h"
#include "app/Shared/ControlCell.h"
#include "app/Shared/IconOnlyButton.h"
#include "app/Shared/PassThroughViews.h"
#include "app/Shared/ShareFloatingPanel.h"
#include "app/Shared/VideosCapsuleContentView.h"
#include "app/Shared/VideosHeaderContentView.h"
#include "platform/window/WindowAlpha.h"
#include "tests/app/Classroom/ClassroomHarness.h"
#include "tests/app/Classroom/RecordingShare.h"
#include "tests/fixtures/FakeScreenCapturer.h"

#include <QLabel>
#include <QMouseEvent>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using namespace qv::test;
using Quorvane::Role;

// A joined host sharing the window 501 at `frame` (top-left global), its share started.
struct HostShare {
    // Declared first and so destroyed last: the window, permissions and clock it holds outlive the
    // share, the capturer and the controller pointer.
    ClassroomHarness h;
    // The same object is handed to the classroom by the environment's factory, so a test can act
    // as the sender and report to its delegate.
    std::shared_ptr<qv::test::RecordingShare> share = std::make_shared<qv::test::RecordingShare>();
    std::shared_ptr<FakeScreenCapturer> capturer = std::make_shared<FakeScreenCapturer>();
    QPointer<ClassroomViewController> c;

    // Takes the classroom through joining and picking until the share has begun; the destructor
    // tears it down. A wait that times out only leaves `started` false, so a test must assert it
    // before touching the share windows.
    explicit HostShare(QRect frame, bool withRemote = true)
    {
        auto environment = h.environment();
        // Set before present() because the controller is built from this environment. The lambda
        // holds `this`, so the fixture must stay where it was constructed.
        environment.makeScreenShare = [this](QuorvaneEngine &) { return share; };
        c = ClassroomViewController::present(ClassroomHarness::launch(Role::host), h.window, environment);
        h.window.resize(1120, 720);
        h.window.show();
        h.joined(*c);
        if (withRemote)
            c->engineEvents().onUserJoined(*c->engine(), {7, QStringLiteral("学生"), Role::participant});
        h.permissions->setState(qv::window::Permission::screenCapture, qv::window::PermissionState::authorized);
        qv::capture::ShareableContent content;
        // The display starts at the origin and is larger than the frames used below, so no part of
        // a shared window lies off screen.
        content.displays = {{10, QStringLiteral("HDMI-0"), QRect(0, 0, 1920, 1080)}};
        content.mainDisplayId = 10;
        qv::capture::CaptureWindow shared;
        shared.id = 501;
        shared.frame = frame;
        content.windows = {shared};
        capturer->setContent(content);
        // A copy is changed and handed back, so the gates not replaced here keep their values.
        // This has to happen before the toggle below, which starts the share through them.
        ClassroomSharing::Gates gates = c->sharing().gates();
        gates.capturer = capturer;
        // Answers at once with the id of the window listed in the content above, so no picker has
        // to be operated.
        gates.pick = [](ClassroomSharePicker::Completion done) { done(ScreenShareSelection::window(501)); };
        gates.captureUsable = [](std::function<void(bool)> done) { done(true); };
        gates.activateWindow = [](std::uint64_t) {};
        gates.windowRegistered = [](std::uint32_t) { return true; };
        c->sharing().setGates(gates);
        c->sharing().onScreenShareToggled();
        // Each poll also moves the virtual clock, since timers that run on it would otherwise
        // stand still. The loop ends once the recording share has noted a start.
        started = waitUntil([&] {
            h.advance(20ms, 10ms);
            return !share->starts.empty();
        });
        // The recording share does not report success by itself; this call plays the sender saying
        // that it is running.
        if (started)
            share->delegate()->onStart(*share);
    }
    ~HostShare()
    {
        // The pointer is null if the controller has already gone. Teardown runs in the
        // destructor's body, while the members it relies on still exist.
        if (c)
            c->teardownAll();
    }

    ClassroomShareVideos &videos() { return c->shareVideos(); }
    ClassroomShareChat &chat() { return c->shareChat(); }
    ClassroomShareWindows &windows() { return c->sharing().windows(); }
    bool started = false;
};

// Returns -1 for a null widget or one without a native window, a value apart from 0 and 1, so a
// check for an invisible window cannot pass because the window is missing.
double alphaOf(QWidget *window)
{
    return window && window->windowHandle() ? qv::window::windowAlpha(*window->windowHandle()) : -1;
}

TEST(ClassroomShareVideosTest, TheAnchorSettlesClampsAndFollowsDragsInsideTheSharedArea)
{
    // Top-left terms throughout: a drag's y grows downwards, and the anchor is the panel's
    // top-right corner in the shared area.
    struct Case {
        const char *name;
        QSize area;
        // Empty means that movePanel is not called at all, which also decides what userMoved()
        // must return.
        std::optional<QPointF> drag;
        QPointF anchor;
    };
    // The panel is 236 by 384. In a 900x600 area it settles at x 900 - 8 = 892 and y (600 - 384) /
    // 2 = 108. At 300 high the centred y would be -42, so it becomes 0. A drag may use up the 8
    // margin and reach 900. In a 200 wide area the right edge wins and the left edge lies at -36.
    const std::vector<Case> cases {
        {"a 300-high area centres nothing: the top", {900, 300}, std::nullopt, {900 - 8, 0}},
        {"default: 8 from the right, centred", {900, 600}, std::nullopt, {892, (600 - 384) / 2.0}},
        {"a drag left and down", {900, 600}, QPointF(-10, 10), {882, 118}},
        {"far right: flush with the right edge", {900, 600}, QPointF(5000, 0), {900, 108}},
        {"far down: flush with the bottom", {900, 600}, QPointF(0, 5000), {892, 600 - 384}},
        {"far left: the left edge at 0", {900, 600}, QPointF(-5000, 0), {236, 108}},
        {"narrower than the panel: the right edge at W", {200, 600}, QPointF(-50, 0), {200, 108}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        // A new share for each case, because a drag is remembered and would shift the next case's
        // starting point.
        HostShare s(QRect(QPoint(100, 80), k.area));
        ASSERT_TRUE(s.started);
        if (k.drag)
            s.videos().movePanel(*k.drag);
        EXPECT_EQ(s.videos().anchor(), k.anchor);
        // A drag counts as the user's even where clamping changes where it ends.
        EXPECT_EQ(s.videos().userMoved(), k.drag.has_value());
        // The panel hangs from the anchor; the toggle window lies on its header, on screen.
        EXPECT_EQ(s.videos().panel()->geometry(), QRect(int(k.anchor.x()) - 236, int(k.anchor.y()), 236, 384));
        // The panel's geometry is relative to the share UI window, while the toggle window's is
        // global, so the shared frame's origin (100, 80) is added. The default case gives a panel
        // at (656, 108) and a toggle window at (756, 188).
        EXPECT_EQ(s.videos().toggleWindow()->geometry(),
                  QRect(100 + int(k.anchor.x()) - 236, 80 + int(k.anchor.y()), 236, 32));
    }
}

TEST(ClassroomShareVideosTest, ByDefaultThePanelKeepsClearOfTheControls)
{
    // The open panel and an example capsule. The placement is a static function of sizes and
    // rectangles, so these cases need no running share.
    const QSizeF card(236, 384), capsule(58, 155);
    struct Case {
        const char *name;
        QSizeF area, box;
        bool collapsed;
        QRectF controls;
        QPointF anchor;
    };
    // The controls matter only where they meet the centred box. At 720x480 the card would span y
    // 48 to 432 and run into a bar at 392, so it goes to 392 - 8 - 384 = 0. At 440 high the same
    // sum gives -40, held at 0. With the toolbar included the top is 468 and the card starts at
    // 76. The capsule has no right margin and is centred at (480 - 155) / 2 = 162.5.
    const std::vector<Case> cases {
        {"no overlap: centred", {900, 600}, card, false, {200, 512, 500, 78}, {892, 108}},
        {"over the bar: ends 8 above it", {720, 480}, card, false, {74, 392, 572, 78}, {712, 0}},
        {"no room above: at the top", {720, 440}, card, false, {74, 352, 572, 78}, {712, 0}},
        {"the bar and the toolbar above it", {980, 620}, card, false, {60, 468, 860, 142}, {972, 468 - 8 - 384}},
        {"a bar to the left leaves the panel centred", {900, 600}, card, false, {0, 300, 500, 78}, {892, 108}},
        {"a capsule clear of the bar stays centred", {720, 480}, capsule, true, {74, 392, 572, 78}, {720, 162.5}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(ClassroomShareVideos::defaultAnchor(k.area, k.box, k.collapsed, k.controls), k.anchor);
    }
}

TEST(ClassroomShareVideosTest, CollapsingKeepsTheTopRightCornerAndExpandingGivesThePanelBack)
{
    for (const bool dragged : {false, true}) {
        SCOPED_TRACE(dragged ? "after a drag" : "default place");
        // The area starts at the global origin, which lets the panel's local geometry be compared
        // directly with the toggle window's global one further down.
        HostShare s(QRect(0, 0, 1000, 700));
        ASSERT_TRUE(s.started);
        // Small enough not to be clamped: the anchor goes from (992, 158) to (692, 58).
        if (dragged)
            s.videos().movePanel(QPointF(-300, -100));
        const QRect panel = s.videos().panel()->geometry();
        LogMark log;
        s.videos().onToggle();
        ASSERT_TRUE(s.videos().collapsed());
        EXPECT_TRUE(s.videos().panel()->isHidden());
        // While the host shares, notices go to the class-info HUD.
        EXPECT_EQ(s.c->toasts().hudView()->noticeLabel().text(), QStringLiteral("已收起双端视频流"));
        const QSizeF box = s.videos().boxSize();
        // The width is fixed, while the height is only given a lower bound and is read back for
        // the placement checks.
        EXPECT_EQ(box.width(), 58);
        EXPECT_GE(box.height(), 60);
        const QRect capsule = s.videos().toggleWindow()->geometry();
        EXPECT_EQ(capsule.size(), box.toSize());
        // After a drag the corner the user chose is kept although the width drops from 236 to 58.
        // Without one the capsule takes its own default place, centred for its own height and
        // without the panel's 8 margin.
        if (dragged) {
            EXPECT_EQ(capsule.topLeft() + QPoint(capsule.width(), 0), panel.topLeft() + QPoint(panel.width(), 0));
        } else {
            EXPECT_EQ(capsule.x() + capsule.width(), 1000) << "flush with the right edge";
            // Window positions are whole pixels, so half a pixel is rounded: a height of 155 would
            // give 272.5 and a y of 273.
            EXPECT_EQ(capsule.y(), qRound((700 - box.height()) / 2));
        }
        EXPECT_EQ(log.count(QStringLiteral("overlay: 双端视频流收起 panelHidden=true anchor=")), 1);
        s.videos().onToggle();
        EXPECT_FALSE(s.videos().collapsed());
        // Undragged, the panel returns to its own default at (756, 158) rather than hanging from
        // the capsule's corner at x 1000.
        EXPECT_EQ(s.videos().panel()->geometry(), dragged ? panel : QRect(1000 - 8 - 236, (700 - 384) / 2, 236, 384));
        EXPECT_EQ(s.c->toasts().hudView()->noticeLabel().text(), QStringLiteral("已展开双端视频流"));
    }
}

TEST(ClassroomShareVideosTest, TheHandlesShowTheCountTheInitialsAndTheCameraDot)
{
    struct Case {
        bool remote;
        int count;
        QStringList initials;
    };
    // The remote user joins under the name 学生 but is expected as 参, so the initial is not taken
    // from that name. The host comes first.
    for (const Case &k : {Case {false, 1, {QStringLiteral("主")}}, Case {true, 2, {"主", "参"}}}) {
        SCOPED_TRACE(k.remote ? "with a participant" : "alone");
        HostShare s(QRect(0, 0, 1000, 700), k.remote);
        ASSERT_TRUE(s.started);
        const ClassroomShareVideos::Participants p = s.videos().participants();
        EXPECT_EQ(p.count, k.count);
        EXPECT_EQ(p.initials, k.initials);
        // Both handles are checked without toggling: the one not on show has to carry the current
        // count too.
        EXPECT_EQ(s.videos().bar()->content().countLabel().text(), QString::number(k.count));
        const VideosCapsuleContentView &capsule = s.videos().capsule()->content();
        EXPECT_EQ(capsule.countLabel().text(), QString::number(k.count));
        // Comparing the whole list also catches a surplus avatar or a wrong order.
        QStringList shown;
        for (const PassThroughTextField *avatar : capsule.avatarViews())
            shown << avatar->text();
        EXPECT_EQ(shown, k.initials);
    }
    // The participant leaves during the share: the handles follow.
    HostShare s(QRect(0, 0, 1000, 700));
    ASSERT_TRUE(s.started);
    // Id 7 is the user the fixture let in. No toggle follows, so the count has to change through
    // the event alone.
    s.c->engineEvents().onUserLeft(*s.c->engine(), 7, Quorvane::UserLeftReason::quit);
    EXPECT_EQ(s.videos().capsule()->content().countLabel().text(), QStringLiteral("1"));
}

TEST(ClassroomShareVideosTest, TheCameraViewsMoveIntoThePanelAndBackAsTheSameObjectsRenderersBoundAgain)
{
    HostShare s(QRect(0, 0, 1000, 700));
    ASSERT_TRUE(s.started);
    ClassroomStage &stage = s.c->stage();
    // Addresses are kept while the views sit in the panel and compared with the stage's accessors
    // after the share, which shows that the views were moved and not built anew.
    QWidget *local = &stage.localVideoView(), *remote = &stage.remoteVideoView();
    QWidget *placeholder = &stage.remotePlaceholderView();
    QWidget *panel = s.videos().panel();
    EXPECT_TRUE(s.c->session().hostVideosMovedToShareUi);
    for (QWidget *view : {local, remote, placeholder, static_cast<QWidget *>(&stage.handBadge())})
        EXPECT_EQ(view->parentWidget(), panel) << view->objectName().toStdString();
    // The views fill the 236 wide panel with 8 on either side. The local one starts at 38 + 165 +
    // 8 = 211 and ends at 376, leaving 8 to the panel's bottom at 384.
    EXPECT_EQ(remote->geometry(), QRect(8, 38, 220, 165));
    EXPECT_EQ(local->geometry(), QRect(8, 38 + 165 + 8, 220, 165));
    EXPECT_TRUE(local->isVisible() && remote->isVisible());
    // The harness lists the engine's video bindings in order. Only changes in the count are
    // compared, so the number made while joining and starting does not matter.
    const auto bound = std::count(s.h.engineVideos->begin(), s.h.engineVideos->end(), "remote 7");
    // A second move changes nothing.
    s.videos().hostVideosInShareUi();
    EXPECT_EQ(std::count(s.h.engineVideos->begin(), s.h.engineVideos->end(), "remote 7"), bound);

    s.c->sharing().stopScreenSharing(false);
    EXPECT_FALSE(s.c->session().hostVideosMovedToShareUi);
    EXPECT_EQ(&stage.localVideoView(), local);
    EXPECT_EQ(&stage.remoteVideoView(), remote);
    for (QWidget *view : {local, remote, placeholder})
        EXPECT_NE(view->parentWidget(), panel) << view->objectName().toStdString();
    const auto home = std::count(s.h.engineVideos->begin(), s.h.engineVideos->end(), "remote 7");
    // Asks for at least one new binding after the move home and leaves open how many the restore
    // makes.
    EXPECT_GT(home, bound) << "bound again on the stage";
    EXPECT_FALSE(s.videos().toggleWindow()->isVisible());
    // Back on the stage a second restore changes nothing.
    s.videos().restoreVideosToStage();
    EXPECT_EQ(std::count(s.h.engineVideos->begin(), s.h.engineVideos->end(), "remote 7"), home);
}

TEST(ClassroomShareVideosTest, AToggleOrADragOutsideAHostsShareChangesNothing)
{
    HostShare s(QRect(0, 0, 1000, 700));
    ASSERT_TRUE(s.started);
    s.c->sharing().stopScreenSharing(false);
    // Read after the stop, so that whatever ending the share does to the anchor is not mistaken
    // for an effect of the two calls below.
    const QPointF anchor = s.videos().anchor();
    s.videos().onToggle();
    // During a share this drag would fit inside the area, so an unchanged anchor means it was
    // ignored and not merely clamped.
    s.videos().movePanel(QPointF(-40, 40));
    EXPECT_FALSE(s.videos().collapsed());
    EXPECT_EQ(s.videos().anchor(), anchor);

    ClassroomHarness h;
    // With no panel built for this role, the toggle and the drag must also cope with its absence.
    QPointer<ClassroomViewController> participant = h.open(Role::participant);
    participant->shareVideos().onToggle();
    participant->shareVideos().movePanel(QPointF(10, 10));
    EXPECT_EQ(participant->shareVideos().panel(), nullptr) << "a participant has no share videos panel";
    EXPECT_FALSE(participant->shareVideos().collapsed());
    participant->teardownAll();
}

TEST(ClassroomShareVideosTest, TheHandlesTurnPressesIntoDragsAndClicks)
{
    HostShare s(QRect(0, 0, 1000, 700));
    ASSERT_TRUE(s.started);
    ShareVideosBarView *bar = s.videos().bar();
    // 16 is half the header's height of 32. The point is global because the bar itself moves once
    // the drag begins.
    const QPointF start = bar->mapToGlobal(QPointF(bar->width() * 0.4, 16));
    // The local position is worked out again for each event, since the bar's window shifts under
    // the pointer between moves. `buttons` is what is still held after the event, hence none on
    // release.
    auto send = [](QWidget *to, QEvent::Type type, QPointF global, Qt::MouseButtons buttons) {
        QMouseEvent event(type, to->mapFromGlobal(global), global, Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(to, &event);
    };
    const QPointF anchor = s.videos().anchor();
    send(bar, QEvent::MouseButtonPress, start, Qt::LeftButton);
    // Four steps of (-20, 10) must add up to (-80, 40). A handler that applied the full distance
    // from the press at every step would end at (-200, 100).
    for (int quarter = 1; quarter <= 4; ++quarter)
        send(bar, QEvent::MouseMove, start + QPointF(-80, 40) * quarter / 4.0, Qt::LeftButton);
    send(bar, QEvent::MouseButtonRelease, start + QPointF(-80, 40), Qt::NoButton);
    EXPECT_EQ(s.videos().anchor(), anchor + QPointF(-80, 40));
    EXPECT_FALSE(s.videos().collapsed()) << "a drag is no click";
    // The chevron collapses; a click anywhere on the capsule expands.
    s.videos().bar()->content().chevronButton().click();
    ASSERT_TRUE(s.videos().collapsed());
    ShareVideosCapsuleView *capsule = s.videos().capsule();
    // Taken after collapsing, when the toggle window has its new size and place. Press and release
    // at one point, with no move between them, make this a click.
    const QPointF middle = capsule->mapToGlobal(QPointF(capsule->width() / 2.0, 10));
    send(capsule, QEvent::MouseButtonPress, middle, Qt::LeftButton);
    send(capsule, QEvent::MouseButtonRelease, middle, Qt::NoButton);
    EXPECT_FALSE(s.videos().collapsed());
}

TEST(ClassroomShareChatTest, ThePanelBoxMovesIntoTheChatWindowAndBackAsTheSameObject)
{
    HostShare s(QRect(200, 100, 800, 600));
    ASSERT_TRUE(s.started);
    // Kept for comparing later: the same widget has to travel to the chat window and home again.
    QWidget *box = &s.c->stage().panelBox();
    LogMark log;
    // Goes through the bar's own button, so the cell's wiring is covered as well as the move.
    s.windows().cells().chat->button()->click();
    ASSERT_NE(s.chat().window(), nullptr);
    EXPECT_TRUE(s.chat().hosted());
    EXPECT_EQ(box->parentWidget(), s.chat().container());
    EXPECT_EQ(box->width(), 268);
    EXPECT_EQ(s.chat().window()->size(), QSize(268, 480));
    EXPECT_EQ(alphaOf(s.chat().window()), 1);
    EXPECT_EQ(s.windows().cells().chat->state(), InClassControlState::panelOpen);
    EXPECT_EQ(log.count(QStringLiteral("panel: 共享中面板挂到浮动聊天窗(教室窗口保持最小化)")), 1);
    // Its close command closes the side panel.
    s.chat().window()->close();
    EXPECT_FALSE(s.c->rosterChat().panelVisible());
    EXPECT_FALSE(s.chat().hosted());
    EXPECT_EQ(box->parentWidget(), s.c->view());
    EXPECT_EQ(&s.c->stage().panelBox(), box);
    EXPECT_TRUE(box->isHidden());
    EXPECT_EQ(alphaOf(s.chat().window()), 0);
    EXPECT_TRUE(s.chat().window()->isVisible()) << "hidden by alpha, never unmapped";
    EXPECT_EQ(s.windows().cells().chat->state(), InClassControlState::normal);

    // Open at the share's end: the panel comes home and stays open there.
    s.c->rosterChat().onMembersTapped();
    ASSERT_TRUE(s.chat().hosted());
    s.c->sharing().stopScreenSharing(false);
    EXPECT_EQ(box->parentWidget(), s.c->view());
    EXPECT_FALSE(box->isHidden());
    // The box was narrowed or widened to the chat window's 268 and must get its classroom width
    // back.
    EXPECT_EQ(box->width(), ClassroomRosterChat::kPanelWidth);
    // Ending the share really hides the window, unlike closing the panel during it, which only
    // sets the alpha to 0.
    EXPECT_FALSE(s.chat().window()->isVisible());
}

TEST(ClassroomShareChatTest, TheChatWindowSitsAboveTheBarOrTheToolbarAndKeepsAUsersDrag)
{
    struct Case {
        const char *name;
        bool annotating;
        std::optional<QPoint> userMove; // where the user drags the window
    };
    for (const Case &k : {Case {"over the bar", false, std::nullopt}, Case {"over the toolbar", true, std::nullopt},
                          Case {"dragged", false, QPoint(300, 150)}}) {
        SCOPED_TRACE(k.name);
        HostShare s(QRect(200, 100, 800, 600));
        ASSERT_TRUE(s.started);
        // Set before the chat opens, because its first placement depends on whether the toolbar is
        // showing.
        s.c->session().annotating = k.annotating;
        s.c->rosterChat().onChatTapped();
        ShareChatPanelWindow *chat = s.chat().window();
        ASSERT_NE(chat, nullptr);
        const QRect bar = s.windows().controlBar()->geometry();
        if (k.userMove) {
            // Moving the window from outside the chat's own placement stands for the user's drag.
            // The events have to be processed before the move is noticed and userMoved() turns
            // true.
            chat->move(*k.userMove);
            QCoreApplication::processEvents();
            ASSERT_TRUE(s.chat().userMoved());
            // The shared window moves: the bar follows it, the chat keeps its place beside the bar.
            s.share->delegate()->onTrackWindowFrame(*s.share, QRect(260, 60, 800, 600));
            const QRect moved = s.windows().controlBar()->geometry();
            EXPECT_EQ(chat->pos(), *k.userMove + (moved.topLeft() - bar.topLeft()));
            continue;
        }
        const QRect reference = k.annotating ? s.windows().toolbar()->geometry() : bar;
        // QRect::bottom() is the last row inside the window, so 1 is added to measure a true gap
        // of 8.
        EXPECT_EQ(chat->geometry().bottom() + 1, reference.top() - 8);
        // The chat is centred on the bar even when it sits above the toolbar. One pixel is allowed
        // because integer centres round differently for odd and even widths.
        EXPECT_LE(std::abs(chat->geometry().center().x() - bar.center().x()), 1);
        EXPECT_FALSE(s.chat().userMoved()) << "its own placement is no drag";
    }
}

TEST(ClassroomShareChatTest, TheChatWindowWaitsInvisibleWhileTheSharedWindowIsGone)
{
    HostShare s(QRect(200, 100, 800, 600));
    ASSERT_TRUE(s.started);
    // An empty frame is how the sender reports that the shared window cannot be seen. It comes
    // before the chat opens, so the panel must move into a window that is not to be shown yet.
    s.share->delegate()->onTrackWindowFrame(*s.share, std::nullopt);
    s.c->rosterChat().onChatTapped();
    ASSERT_TRUE(s.chat().hosted());
    EXPECT_EQ(alphaOf(s.chat().window()), 0);
    // A window at alpha 0 would still receive clicks meant for what lies beneath, so it has to let
    // input through as well.
    EXPECT_TRUE(s.chat().window()->windowHandle()->flags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_EQ(alphaOf(s.videos().toggleWindow()), 0);
    // The frame is the one the share began with: the windows must return because it is visible
    // again, even though nothing moved.
    s.share->delegate()->onTrackWindowFrame(*s.share, QRect(200, 100, 800, 600));
    EXPECT_EQ(alphaOf(s.chat().window()), 1);
    EXPECT_FALSE(s.chat().window()->windowHandle()->flags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_EQ(alphaOf(s.videos().toggleWindow()), 1);
}

TEST(ClassroomShareChatTest, AParticipantsPanelStaysInTheClassroomWindow)
{
    ClassroomHarness h;
    QPointer<ClassroomViewController> c = h.open(Role::participant);
    h.joined(*c);
    // The session flag alone must not be enough to open a chat window; the role counts too.
    c->session().screenSharing = true; // a received share is shown
    c->rosterChat().onChatTapped();
    // The window is not even created, and the box stays a child of the classroom view.
    EXPECT_EQ(c->shareChat().window(), nullptr);
    EXPECT_EQ(c->stage().panelBox().parentWidget(), c->view());
    c->teardownAll();
}

} // namespace
