// The classroom stage's states and geometry: which state each role's inputs give, the window's
// frames, the camera tiles, the videos panel's places and the annotation toolbar's compact widths.
#include "app/Classroom/ViewController/ClassroomStageLayout.h"

#include <gtest/gtest.h>

namespace L = ClassroomStageLayout;
using Quorvane::Role;
using State = ClassroomStageLayout::State;

TEST(ClassroomStageLayoutTest, EachRoleAndShareStateChoosesOneStageState)
{
    // The rows below fill this by position, so the order of the five flags matters.
    struct Case {
        const char *what;
        Role role;
        bool screenSharing, hostShown, hostVideosMoved, fullscreen, hasScreenView;
        State state;
    };
    // A share without a view falls back to the camera tiles for either role, and so does full
    // screen without a share. A host that shares its own screen keeps the wall until its videos
    // move to the share window.
    const Case cases[] = {
        {"participant, nothing shared", Role::participant, false, false, false, false, true, State::wall},
        {"host, nothing shared", Role::host, false, false, false, false, true, State::wall},
        {"host sharing its own screen", Role::host, true, false, false, false, true, State::wall},
        {"host shows the participant's share", Role::host, false, true, false, false, true, State::hostShowsShare},
        {"host shows a share without a view", Role::host, false, true, false, false, false, State::cameraTiles},
        {"host's cameras in the share window", Role::host, true, false, true, false, true,
         State::hostViewsInShareWindow},
        {"participant shown a share", Role::participant, true, false, false, false, true, State::participantSharePanel},
        {"participant shown a share without a view", Role::participant, true, false, false, false, false,
         State::cameraTiles},
        {"participant in share full screen", Role::participant, true, false, false, true, true, State::shareFullscreen},
        {"full screen without a share", Role::participant, false, false, false, true, true, State::cameraTiles},
        {"participant's flag for a host's remote share is ignored", Role::participant, false, true, false, false, true,
         State::wall},
    };
    for (const Case &c : cases) {
        L::Inputs in;
        in.role = c.role;
        in.screenSharing = c.screenSharing;
        in.hostRemoteShareDisplayed = c.hostShown;
        in.hostVideosMovedToShareUi = c.hostVideosMoved;
        in.shareFullscreen = c.fullscreen;
        in.hasRemoteScreenView = c.hasScreenView;
        EXPECT_EQ(L::state(in), c.state) << c.what;
    }
}

// The two flags passed to windowFrames are the open side panel and full screen. At 1120 x 720 the
// dock's top is 720 - 22 - 78 = 620, and the toast (568) and the toolbar (556) are placed upwards
// from it.
TEST(ClassroomStageLayoutTest, TheWindowsFramesFollowItsSize)
{
    const QSizeF dock(400, 78);
    const QSizeF toast(300, 40);
    const QSizeF toolbar(600, 56);
    const L::WindowFrames f = L::windowFrames({1120, 720}, false, false, dock, toast, toolbar);
    EXPECT_EQ(f.topBar, QRectF(0, 0, 1120, 64));
    EXPECT_EQ(f.stage, QRectF(16, 78, 1120 - 32, 720 - 16 - 78));
    EXPECT_EQ(f.panelBox, QRectF(1120 - 16 - 336, 78, 336, 720 - 16 - 78));
    EXPECT_EQ(f.dock, QRectF(360, 720 - 22 - 78, 400, 78));
    EXPECT_EQ(f.toast, QRectF(410, f.dock.top() - 12 - 40, 300, 40));
    EXPECT_EQ(f.annotationToolbar, QRectF(260, f.dock.top() - 8 - 56, 600, 56));

    // The panel starts at 768, so the stage runs from 16 to 754 and the centre moves from 560 to
    // 385. QRectF::right() is x plus width, so no 1 is added as it would be with QRect.
    const L::WindowFrames panel = L::windowFrames({1120, 720}, true, false, dock, toast, toolbar);
    EXPECT_EQ(panel.stage.right(), panel.panelBox.left() - 14) << "the stage gives the side panel room";
    // Beside the panel the dock, the toast and the toolbar centre on the stage, clear of the panel.
    EXPECT_EQ(panel.dock.center().x(), panel.stage.center().x());
    EXPECT_FALSE(panel.dock.intersects(panel.panelBox));
    EXPECT_EQ(panel.toast.center().x(), panel.stage.center().x());
    EXPECT_EQ(panel.annotationToolbar.center().x(), panel.stage.center().x());
    // A stage narrower than the dock: the dock keeps to the stage's right edge, then the window's left.
    const L::WindowFrames tight = L::windowFrames({780, 720}, true, false, dock, toast, toolbar);
    EXPECT_EQ(tight.dock.right(), tight.stage.right());
    EXPECT_FALSE(tight.dock.intersects(tight.panelBox));
    EXPECT_EQ(L::windowFrames({500, 720}, true, false, dock, toast, toolbar).dock.left(), 0);
    // Full screen wins over the open panel: the stage takes the whole window and leaves no room
    // beside it.
    const L::WindowFrames full = L::windowFrames({1120, 720}, true, true, dock, toast, toolbar);
    EXPECT_EQ(full.stage, QRectF(0, 0, 1120, 720));
    const L::WindowFrames narrow = L::windowFrames({300, 720}, false, false, dock, toast, toolbar);
    EXPECT_EQ(narrow.toast.width(), 240) << "the toast keeps within 0.8 of the width";
}

TEST(ClassroomStageLayoutTest, CameraTilesPutTheLocalCamera12PointsIn)
{
    const L::CameraTiles tiles = L::cameraTiles({800, 500});
    EXPECT_EQ(tiles.remote, QRectF(0, 0, 800, 500));
    EXPECT_EQ(tiles.local, QRectF(800 - 12 - 180, 500 - 12 - 112, 180, 112));
    EXPECT_EQ(L::wallFrame({800, 500}), QRectF(8, 8, 784, 500 - 8 - 96));
}

TEST(ClassroomStageLayoutTest, ThePanelsPlacesDefaultClampedAndDragged)
{
    // A card is 236 x 384 even when the height passed is 0. A capsule is 58 wide and takes the
    // height given, but 0.5 counts as not laid out yet and gives 190.
    const QSizeF stage(1000, 600);
    const QSizeF card = L::panelSize(false, 0);
    EXPECT_EQ(card, QSizeF(236, 384));
    EXPECT_EQ(L::panelSize(true, 0.5), QSizeF(58, 190)) << "a capsule without height yet";
    EXPECT_EQ(L::panelSize(true, 240), QSizeF(58, 240));

    struct Case {
        const char *what;
        QSizeF stage;
        QSizeF panel;
        bool collapsed;
        QPointF origin;
    };
    // For the last row the formula would give -44, -42; negative results become 0, so the card's
    // top left, with its header, stays in view.
    const Case defaults[] = {
        {"card, 8 in from the right, centred", stage, card, false, {1000 - 236 - 8, (600 - 384) / 2.0}},
        {"capsule flush right", stage, {58, 190}, true, {1000 - 58, (600 - 190) / 2.0}},
        {"stage smaller than the card", {200, 300}, card, false, {0, 0}},
    };
    for (const Case &c : defaults)
        EXPECT_EQ(L::defaultPanelOrigin(c.stage, c.panel, c.collapsed), c.origin) << c.what;

    // Each row is the start origin, the pointer's total movement and the expected origin. The sum
    // is held between 0 and stage minus card: 700 + 500 is cut to 764 and 200 + 500 to 216.
    const std::tuple<const char *, QPointF, QPointF, QPointF> drags[] = {
        {"inside", {100, 100}, {30, -20}, {130, 80}},
        {"past the left and top", {10, 10}, {-50, -50}, {0, 0}},
        {"past the right and bottom", {700, 200}, {500, 500}, {1000 - 236, 600 - 384}},
    };
    for (const auto &[what, from, delta, to] : drags)
        EXPECT_EQ(L::dragPanel(stage, card, from, delta), to) << what;
    // The stage comes first and the origin last. The limit for x is 500 - 236 = 264, below the 400
    // asked for; for y it would be 300 - 384 = -84, which counts as 0.
    EXPECT_EQ(L::clampPanelOrigin({500, 300}, card, {400, 250}), QPointF(500 - 236, 0))
        << "a shrunk stage pulls a dragged panel back; a stage lower than the card gives 0";

    // The header takes the upper 32 of the grip, the body the other 352. Videos are 8 in from the
    // sides, 220 wide and 165 high (4:3); the second ends at 426, 8 above the card's bottom at
    // 434.
    const L::Card inner = L::card({100, 50});
    EXPECT_EQ(inner.grip, QRectF(100, 50, 236, 384));
    EXPECT_EQ(inner.body, QRectF(100, 82, 236, 352));
    EXPECT_EQ(inner.remoteVideo, QRectF(108, 88, 220, 165));
    EXPECT_EQ(inner.localVideo, QRectF(108, 88 + 165 + 8, 220, 165));
}

// Both ends belong to the compact range, and a width below 225 is not compact either. Going
// through each whole width from 100 to 900 checks both edges: 224 and 784 give false, 225 and 783
// true.
TEST(ClassroomStageLayoutTest, TheAnnotationToolbarIsCompactExactlyFrom225To783)
{
    for (int width = 100; width <= 900; ++width)
        EXPECT_EQ(L::toolbarCompact(width), width >= 225 && width <= 783) << width;
}
