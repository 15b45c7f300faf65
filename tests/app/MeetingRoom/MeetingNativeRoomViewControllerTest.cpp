// The meeting room window over a room model on the in-process hub: window sizes and title, the
// side-panel toggles and the stage beside the panel, banners, the dock, the final card, the toast on
// virtual time, Escape and full screen, and the close sequence.
#include "app/MeetingRoom/ViewController/MeetingRoomSharePart.h"
#include "app/RoomViews/MeetingNativeDialog.h"
#include "app/RoomViews/MeetingNativeMemberWallStageView.h"
#include "app/RoomViews/MeetingNativeNetworkBannerView.h"
#include "app/RoomViews/MeetingNativeSidePanelView.h"
#include "app/RoomViews/MeetingNativeToastView.h"
#include "app/RoomViews/MeetingNativeTopBarView.h"
#include "app/RoomViews/Share/MeetingNativeShareStageView.h"
#include "app/Shared/ControlCell.h"
#include "app/Shared/IconOnlyButton.h"
#include "app/Shared/InClassDock.h"
#include "tests/app/MeetingRoom/MeetingRoomHarness.h"

#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QScreen>
#include <QTest>

namespace qv::test {
namespace {

using Sizes = MeetingNativeRoomWindowController::Sizes;
using Tab = MeetingNativePanelTab;

// The numbers fit the usable area less 80 each way, held between a floor of 800 x 400 and a
// ceiling. An area of 1000 x 500 gives 920 x 420. The ceiling is 1180 x 780 for the content and
// 1100 x 700 for the minimum, so on a small screen the two are equal.
TEST(MeetingNativeRoomWindowSizesTest, TheWindowFollowsTheUsableArea)
{
    const struct {
        std::optional<QSize> area;
        QSize content, minimum;
    } cases[] = {
        {QSize(1000, 500), {920, 420}, {920, 420}},
        {QSize(2560, 1440), {1180, 780}, {1100, 700}},
        {QSize(600, 300), {800, 400}, {800, 400}},
        {std::nullopt, {1180, 780}, {1100, 700}}, // no screen: 1440 x 900
    };
    for (const auto &c : cases) {
        // A case without a screen is traced as width 0.
        SCOPED_TRACE(c.area ? c.area->width() : 0);
        const Sizes sizes = MeetingNativeRoomWindowController::sizesFor(c.area);
        EXPECT_EQ(sizes.content, c.content);
        EXPECT_EQ(sizes.minimum, c.minimum);
    }
}

TEST(MeetingRoomSharePartTest, AShareSourceIsOnTheScreenThatHoldsItsCentreElseThePrimaryOne)
{
    QScreen *primary = QGuiApplication::primaryScreen();
    const QRect area = primary->geometry();
    EXPECT_EQ(MeetingRoomSharePart::screenFor(QRect(area.center() - QPoint(5, 5), QSize(10, 10))), primary);
    // Six columns of the rectangle lie on the primary screen, but its centre is about 494 points
    // past the right edge. This relies on no other screen covering that point.
    EXPECT_EQ(MeetingRoomSharePart::screenFor(QRect(area.right() - 5, 0, 1000, 100)), primary)
        << "off the right edge, its centre elsewhere: the primary screen";
    EXPECT_EQ(MeetingRoomSharePart::screenFor(std::nullopt), primary) << "a window with no known frame";
}

// Adds short ways to read the stage, the model and the panel state. The tests call openRoom before
// they use them.
class MeetingNativeRoomViewControllerTest : public MeetingRoomHarness {
protected:
    QRect stage() const { return room().stageHost().geometry(); }
    Model &model() const { return room().model(); }
    // The three values are compared as one, so a step that sets the right flag but also disturbs
    // another fails.
    struct PanelState {
        bool open;
        Tab tab;
        bool focus;
        bool operator==(const PanelState &) const = default;
    };
    // Returns a copy, so it shows the state at the moment of the call.
    PanelState panel() const
    {
        const auto &chat = model().chat();
        return {chat.panelOpen, chat.panelTab, chat.focusChatOpen};
    }
};

TEST_F(MeetingNativeRoomViewControllerTest, TitleAndTokenReachTheWindowAndTheModel)
{
    MeetingNative::JoinData join = joinData();
    join.info.title = QStringLiteral("   ");
    openRoom(join, QStringLiteral("  account-token\n"));
    EXPECT_EQ(window_->window().windowTitle(), QStringLiteral("   ")) << "a title of spaces is used as it is";
    EXPECT_EQ(model().authToken(), QStringLiteral("account-token")) << "trimmed";
    // Worked out from the same screen that the window uses, so the test does not depend on the
    // size of the display it runs on.
    const Sizes sizes =
        MeetingNativeRoomWindowController::sizesFor(QGuiApplication::primaryScreen()->availableGeometry().size());
    EXPECT_EQ(window_->window().size(), sizes.content);
    EXPECT_EQ(window_->window().minimumSize(), sizes.minimum);
    EXPECT_EQ(room().size(), sizes.content);

    // Takes the join data as the harness makes it, without the spaces set above, so the window
    // shows its default title.
    MeetingNativeRoomWindowController untitled(
        business_.services, Model::Backends {api_, *errors_.reporter, *defaults_}, joinData(), QStringLiteral("t"),
        QStringLiteral("我"), MeetingNativeVirtualBackground::off, false, false);
    EXPECT_EQ(untitled.window().windowTitle(), QStringLiteral("会议"));
}

TEST_F(MeetingNativeRoomViewControllerTest, APreviewShownForItsPictureJoinsNothing)
{
    MeetingNativeRoomViewController preview(business_.services, Model::Backends {api_, *errors_.reporter, *defaults_},
                                            joinData(), QString(), QStringLiteral("预览用户"),
                                            MeetingNativeVirtualBackground::off, false, false);
    preview.renderPreview(QSize(1180, 780), QStringLiteral("panel"));
    preview.show();
    // Lets queued events run first, so that a join started by showing the view would have a chance
    // to change the phase.
    QCoreApplication::processEvents();
    EXPECT_EQ(preview.size(), QSize(1180, 780));
    EXPECT_EQ(preview.model().engine().phase(), MeetingNativeLiveKitEngine::Phase::idle);
}

TEST_F(MeetingNativeRoomViewControllerTest, PanelTogglesFollowTheirTableAndTheStageMakesRoom)
{
    openRoom(joinData());
    const int width = room().width();
    // The margins are 16 at the sides and the bottom and 64 + 14 = 78 at the top. A room 1180 wide
    // gives a stage 1148 wide.
    EXPECT_EQ(stage(), QRect(16, 64 + 14, width - 32, room().height() - 64 - 14 - 16));
    EXPECT_TRUE(room().sidePanel().isHidden());

    // Starts from another tab, so the first step proves that the messages button itself selects
    // chat.
    model().chat().panelTab = Tab::members;
    // Each step: the operation, then the panel state it leaves.
    const struct {
        const char *step;
        std::function<void()> run;
        PanelState after;
    } steps[] = {
        {"messages opens chat", [&] { room().onMessages(); }, {true, Tab::chat, false}},
        {"messages again closes", [&] { room().onMessages(); }, {false, Tab::chat, false}},
        {"focus chat opens both", [&] { room().toggleFocusChat(); }, {true, Tab::chat, true}},
        {"messages closes both", [&] { room().onMessages(); }, {false, Tab::chat, false}},
        {"members tab", [&] { room().openPanel(Tab::members); }, {true, Tab::members, false}},
        {"focus chat from members switches to chat", [&] { room().toggleFocusChat(); }, {true, Tab::chat, true}},
        {"focus chat on the chat tab closes", [&] { room().toggleFocusChat(); }, {false, Tab::chat, false}},
        {"transcript tab", [&] { room().openPanel(Tab::transcript); }, {true, Tab::transcript, false}},
        {"the panel's close button", [&] { room().sidePanel().onClose(); }, {false, Tab::transcript, false}},
    };
    // The steps build on one another: the second closes the panel only because the first opened
    // it. Adding or moving a step changes what the later ones start from.
    for (const auto &s : steps) {
        SCOPED_TRACE(s.step);
        s.run();
        EXPECT_EQ(panel(), s.after);
        EXPECT_EQ(room().sidePanel().isHidden(), !s.after.open);
        EXPECT_EQ(room().panelShown(), s.after.open);
        // The stage may take a moment to reach its place. QRect::right() is x + width - 1, hence
        // the extra 1. In a room 1180 wide the stage ends at 814 with the panel open and at 1164
        // without it. The result of the wait is not used, because the check below reports a miss.
        waitUntil([&] { return stage().right() == (s.after.open ? width - 16 - 336 - 14 - 1 : width - 16 - 1); },
                  std::chrono::seconds(2));
        EXPECT_EQ(stage().right() + 1, s.after.open ? width - 16 - 336 - 14 : width - 16)
            << "14 before the 336-point panel, else 16 before the edge";
        EXPECT_EQ(room().messagesCell().state(),
                  s.after.open || s.after.focus ? InClassControlState::panelOpen : InClassControlState::normal);
        // In a room 1180 wide the panel starts at x = 828, which leaves the 14-point gap after the
        // stage's end at 814.
        if (s.after.open)
            EXPECT_EQ(room().sidePanel().geometry(), QRect(width - 16 - 336, 78, 336, room().height() - 78 - 16));
    }
}

TEST_F(MeetingNativeRoomViewControllerTest, TheReclaimBannerShowsOnlyForTheCreatorWhoLostTheHostRole)
{
    // The join answer's user is 7.
    const struct {
        // The banner needs a known policy, user 7 as the creator, somebody else as the host, and a
        // window that is not in full screen. Each of the other rows breaks one of these.
        const char *name;
        std::optional<std::pair<int, int>> policy; // host, creator
        bool fullscreen;
        bool shown;
    } cases[] = {
        {"no role policy", std::nullopt, false, false},
        {"creator 0", std::pair {9, 0}, false, false},
        {"the creator is the host", std::pair {7, 7}, false, false},
        {"someone else created it", std::pair {9, 8}, false, false},
        {"handed over", std::pair {9, 7}, false, true},
        {"handed over, full screen", std::pair {9, 7}, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Set before openRoom, so that the policy request made for this room gets this answer. The
        // policy is captured by value, because the script is kept beyond this statement. An empty
        // result means that the script has no answer of its own for the path.
        script([policy = c.policy](const QString &path) -> std::optional<HttpFixture::Reply> {
            if (!path.endsWith(QLatin1String("/role-policy")) || !policy)
                return std::nullopt;
            return HttpFixture::Reply::json(200, envelope(Json {{"hostUserId", policy->first},
                                                                {"creatorUserId", policy->second},
                                                                {"admins", Json::array()}}));
        });
        openRoom(joinData());
        if (c.fullscreen)
            room().applyFullscreen(true);
        room().render();
        EXPECT_EQ(room().reclaimBanner().isVisible(), c.shown);
        // The shown banner moves the network banner down by 36 points, from 8 to 44.
        EXPECT_EQ(room().networkTop(), c.shown ? 44 : 8) << "the network banner sits below it";
        window_->window().close();
        // The condition is never true, so this simply runs the event loop for 50 ms. The closing
        // work gets that time before the window is destroyed and the next case opens a new one.
        waitUntil([] { return false; }, std::chrono::milliseconds(50));
        window_.reset();
    }
}

TEST_F(MeetingNativeRoomViewControllerTest, TheDockAndTheFinalCardFollowTheModel)
{
    openRoom(joinData());
    EXPECT_EQ(room().leaveCell().label()->text(), QStringLiteral("结束")) << "the host manages the meeting";
    EXPECT_EQ(room().micCell().state(), InClassControlState::off);
    EXPECT_EQ(room().micCell().iconButton()->icon(), InClassIcon::micOff);
    EXPECT_EQ(room().shareCell().label()->text(), QStringLiteral("共享屏幕"));
    EXPECT_TRUE(room().fatalOverlay().isHidden());

    room().onMic();
    // Turning the microphone on is not immediate, so the cell is read only after the model reports
    // it active.
    ASSERT_TRUE(waitUntil([&] { return model().micActive(); }, kWait));
    EXPECT_EQ(room().micCell().state(), InClassControlState::on);
    EXPECT_EQ(room().micCell().iconButton()->icon(), InClassIcon::mic);
    EXPECT_FALSE(room().micCell().speaking()) << "on, but not among the speakers";

    model().finish(QStringLiteral("你已被移出会议"));
    EXPECT_TRUE(room().fatalOverlay().isVisible());
    EXPECT_EQ(room().fatalTitle().text(), QStringLiteral("会议已结束"));
    EXPECT_EQ(room().fatalText().text(), QStringLiteral("你已被移出会议"));
    // The card is the widget that holds the title. Its geometry is relative to its own parent, so
    // comparing the centres relies on that parent starting at the room's left edge.
    const QRect card = room().fatalTitle().parentWidget()->geometry();
    EXPECT_EQ(card.width(), 420);
    EXPECT_EQ(card.center().x(), room().rect().center().x());
}

TEST_F(MeetingNativeRoomViewControllerTest, ANewToastReplacesTheTextAndRestartsItsTime)
{
    openRoom(joinData());
    room().showToast(QStringLiteral(" \n "));
    EXPECT_TRUE(room().toast().isHidden()) << "blank text shows nothing";
    room().showToast(QStringLiteral("  第一条  "));
    EXPECT_EQ(room().toast().label().text(), QStringLiteral("第一条"));
    EXPECT_TRUE(room().toast().isVisible());
    // One second of the first toast's time is used up before the second toast comes.
    business_.time.advance(std::chrono::seconds(1));
    room().showToast(QStringLiteral("第二条"));
    // This is 5,199 ms after the first toast, past its own 4,200 ms, so a toast still visible
    // proves that the time was started again. For the second one it is 1 ms too early.
    business_.time.advance(std::chrono::milliseconds(4199));
    // Gives a timer that fired too early real time to be handled before the checks.
    waitUntil([] { return false; }, std::chrono::milliseconds(30));
    EXPECT_TRUE(room().toast().isVisible());
    EXPECT_EQ(room().toast().label().text(), QStringLiteral("第二条"));
    business_.time.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(waitUntil([&] { return room().toast().isHidden(); })) << "4.2 s after the second";
    // QRect::bottom() is one less than the lower edge, hence the 1; the 12 is the gap between the
    // toast and the dock.
    EXPECT_EQ(room().toast().geometry().bottom() + 1 + 12, room().dockBackground().geometry().top());
}

TEST_F(MeetingNativeRoomViewControllerTest, FullScreenHidesTheChromeAndSquaresTheStage)
{
    openRoom(joinData());
    window_->window().showFullScreen();
    // The window system may switch to full screen later than the call, so the layout is checked
    // only once the room has noticed.
    ASSERT_TRUE(waitUntil([&] { return room().isFullscreen(); }));
    EXPECT_TRUE(room().topBar().isHidden());
    EXPECT_TRUE(room().dockBackground().isHidden());
    EXPECT_TRUE(room().shareStage().fullscreen);
    EXPECT_EQ(stage(), room().rect()) << "the stage fills the window";
    // QWidget::mask() is empty when no mask is set, so the stage is a plain rectangle here. Back
    // in the normal window a mask has to be there again.
    EXPECT_TRUE(room().stageHost().mask().isEmpty()) << "no rounded corners";

    window_->window().showNormal();
    ASSERT_TRUE(waitUntil([&] { return !room().isFullscreen(); }));
    EXPECT_FALSE(room().topBar().isHidden());
    EXPECT_EQ(stage().topLeft(), QPoint(16, 78));
    EXPECT_FALSE(room().stageHost().mask().isEmpty()) << "20-point corners";
}

TEST_F(MeetingNativeRoomViewControllerTest, InFullScreenThePointerAtTheTopEdgeBringsTheTopBarBackUntilItLeaves)
{
    openRoom(joinData());
    QWidget &win = window_->window();
    win.showFullScreen();
    ASSERT_TRUE(waitUntil([&] { return room().isFullscreen(); }));
    // The events go to the window, so a point of the room is first mapped to the window's
    // coordinates.
    const auto pointerAt = [&](QPoint inRoom) { QTest::mouseMove(&win, room().mapTo(&win, inRoom)); };
    // What a click at a point of the room would reach.
    const auto under = [&](QPoint inRoom) { return room().childAt(inRoom); };
    // Taken after the switch, because the size of the room is different in full screen.
    const QPoint middle = room().rect().center();
    const QPoint edge(middle.x(), 0);
    // Half the bar's height below the edge: on the bar, but no longer at the very top.
    const QPoint inBar(middle.x(), MeetingNativeRoomViewController::topBarHeight / 2);

    // Starts away from the edge, so that the next move is what reveals the bar.
    pointerAt(middle);
    EXPECT_TRUE(room().topBar().isHidden());
    pointerAt(edge);
    ASSERT_TRUE(room().topBarRevealed());
    EXPECT_FALSE(room().topBar().isHidden());
    EXPECT_EQ(room().topBar().geometry(), QRect(0, 0, room().width(), MeetingNativeRoomViewController::topBarHeight));
    // Looks at what lies topmost at that point, since a bar that is visible but beneath the stage
    // could not be clicked.
    EXPECT_TRUE(room().topBar().isAncestorOf(under(inBar))) << "over the stage";
    EXPECT_EQ(stage(), room().rect()) << "the stage keeps the whole window";
    EXPECT_TRUE(room().dockBackground().isHidden());
    pointerAt(inBar);
    EXPECT_TRUE(room().topBarRevealed()) << "it stays while the pointer is on it";
    pointerAt(middle);
    EXPECT_FALSE(room().topBarRevealed());
    EXPECT_TRUE(room().topBar().isHidden());

    // Its toggle leaves full screen.
    pointerAt(edge);
    // The pointer had left and the bar was hidden, so it must be revealed again before its button
    // can be clicked.
    ASSERT_TRUE(room().topBarRevealed());
    MeetingNativeCircleIconButton &toggle = room().topBar().fullscreenButton();
    ASSERT_TRUE(toggle.isVisible());
    QTest::mouseClick(&toggle, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !room().isFullscreen(); }));
    EXPECT_FALSE(room().topBar().isHidden());
    // The strip that watches the top edge serves full screen alone and has to go with it.
    EXPECT_TRUE(room().topEdge().isHidden());
    EXPECT_EQ(stage().topLeft(), QPoint(16, 78));
}

TEST_F(MeetingNativeRoomViewControllerTest, EscapeClosesThePanelThenLeavesFullScreenAndLeavesSheetsAlone)
{
    openRoom(joinData());
    QWidget &win = window_->window();
    win.activateWindow();
    // Waits until the window is the active one, as the rest of the test is about which window an
    // Escape belongs to. On failure the message names the window that is active instead.
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &win; }))
        << (QApplication::activeWindow() ? QApplication::activeWindow()->metaObject()->className() : "none");
    win.showFullScreen();
    ASSERT_TRUE(waitUntil([&] { return room().isFullscreen(); }));
    // Opens the panel in full screen, so both things that Escape can end are there at once and
    // their order shows.
    room().onMessages();

    QTest::keyClick(&win, Qt::Key_Escape);
    EXPECT_FALSE(model().chat().panelOpen) << "the first Escape closes the panel";
    EXPECT_TRUE(room().isFullscreen()) << "and only that";
    QTest::keyClick(&win, Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return !room().isFullscreen(); })) << "the second leaves full screen";

    // Opened once for the rest of the test. The three checks below depend on the panel staying
    // open, so a wrongly handled Escape also makes the later ones fail.
    room().onMessages();
    QDialog sheet(&win);
    sheet.setWindowModality(Qt::WindowModal);
    sheet.open();
    ASSERT_TRUE(waitUntil([&] { return sheet.isVisible(); }));
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_TRUE(model().chat().panelOpen) << "Escape belongs to the sheet";
    EXPECT_FALSE(sheet.isVisible()) << "which closed itself";

    MeetingFloatingDialogWindow card;
    card.show();
    card.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &card; }));
    QTest::keyClick(&card, Qt::Key_Escape);
    EXPECT_TRUE(model().chat().panelOpen) << "a floating card's Escape is its own";

    // A plain top-level window without a parent, which has no tie to the room window.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &other; }));
    QTest::keyClick(&other, Qt::Key_Escape);
    EXPECT_TRUE(model().chat().panelOpen) << "another window's Escape passes";
}

TEST_F(MeetingNativeRoomViewControllerTest, ClosingTwiceLeavesOnceAndTheOthersSeeItOnce)
{
    // The other participant joins first, so it sees this user both come and go. Its list of remote
    // participants goes from one to none.
    livekit::Room &other = joinOther(QStringLiteral("300"), QStringLiteral("别人"));
    openRoom(joinData(QStringLiteral("100")));
    ASSERT_TRUE(waitUntil([&] { return other.remoteParticipants().size() == 1; }, kWait));
    // Counted where the teardown's close, after this body, still finds it.
    const auto closes = std::make_shared<int>(0);
    window_->onClosed = [closes] { ++*closes; };
    window_->window().close();
    window_->windowWillClose(); // a second close notice, as a window manager may send
    settle();
    // The close and the extra notice each reach the owner, while the leaving itself must happen
    // only once.
    EXPECT_EQ(*closes, 2) << "the owner hears of every close";
    EXPECT_TRUE(room().shuttingDown());
    ASSERT_TRUE(waitUntil([&] { return leaveReports() == 1; }, kWait));
    // A second report could still be on its way when the first is seen, so the count is taken
    // again after things have settled.
    settle();
    EXPECT_EQ(leaveReports(), 1) << "one leave report";
    EXPECT_TRUE(model().closed());
    EXPECT_TRUE(waitUntil([&] { return other.remoteParticipants().empty(); }, kWait)) << "the room saw it leave";
    EXPECT_FALSE(window_->window().isVisible());
}

TEST_F(MeetingNativeRoomViewControllerTest, ARemoteShareTakesTheStageWithTheSharersName)
{
    // The share starts only after the room is open, so the change from the wall to the share stage
    // can be watched.
    livekit::Room &sharer = joinOther(QStringLiteral("300"), QStringLiteral("王老师"));
    openRoom(joinData(QStringLiteral("100")));
    EXPECT_TRUE(room().stageWall().isVisible());
    publish(sharer, livekit::TrackSource::ScreenShareVideo);
    ASSERT_TRUE(waitUntil([&] { return room().shareStage().isVisible(); }, kWait));
    EXPECT_TRUE(room().stageWall().isHidden());
    EXPECT_EQ(room().shareStage().sharingLabel().text(), QStringLiteral("王老师 正在共享"));
    // A separate wait, because the stage can appear before the first picture of the shared screen
    // has arrived.
    EXPECT_TRUE(waitUntil([&] { return !room().shareStage().videoView().frameSize().isEmpty(); }, kWait))
        << "the shared screen is decoded into the stage";
}

TEST_F(MeetingNativeRoomViewControllerTest, RenderPreviewWritesPicturesOfTheRoom)
{
    livekit::Room &sharer = joinOther(QStringLiteral("300"), QStringLiteral("王老师"));
    // The camera is published before the room opens, so the roster has to pick up a track that was
    // already there.
    publish(sharer, livekit::TrackSource::Camera);
    openRoom(joinData(QStringLiteral("100")));
    ASSERT_TRUE(waitUntil([&] { return model().roster().cameraParticipants().size() == 1; }, kWait));
    // Lays the room out at a fixed size, saves what it draws as a PNG and returns the picture for
    // comparison. The size is checked first, so that the pictures can be compared with one
    // another.
    const auto write = [&](const char *name) {
        room().renderPreview(QSize(1180, 780), QString::fromLatin1(name));
        EXPECT_EQ(room().size(), QSize(1180, 780));
        const QImage picture = room().grab().toImage();
        // The directory is joined to the name as a string literal while compiling, so the build
        // must define that macro as a quoted text. The directory has to exist, or the save below
        // fails.
        const QString path = QStringLiteral(QUORVANE_TEST_OUTPUT_DIR "/meeting-room-%1.png").arg(name);
        EXPECT_TRUE(picture.save(path)) << path.toStdString();
        return picture;
    };
    const QImage empty = write("empty");
    room().openPanel(Tab::members);
    const QImage panel = write("panel");
    // Both pictures have the same size, so a difference means that something else was drawn once
    // the panel was open.
    EXPECT_NE(panel, empty);
    // Closed again so that the picture of the share is taken without the panel beside it.
    room().closePanel();
    publish(sharer, livekit::TrackSource::ScreenShareVideo);
    // Without a first frame the picture would show a share stage that has no shared screen in it.
    ASSERT_TRUE(waitUntil([&] { return !room().shareStage().videoView().frameSize().isEmpty(); }, kWait));
    write("share");
    EXPECT_TRUE(room().shareStage().isVisible());
}

} // namespace
} // namespace qv::test
