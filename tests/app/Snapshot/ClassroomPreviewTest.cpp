// The classroom's snapshot builders in process, on virtual time: the side panel's tab and chat,
// the class-ending card's wall-clock time, the dock's container and cell states, and the share
// stage without a received view (no marker, full screen only as a state).
#include "app/Classroom/ViewController/ClassroomPreview.h"

#include "app/Classroom/ViewController/ClassroomClassEnd.h"
#include "app/Classroom/ViewController/ClassroomClassEndCard.h"
#include "app/Classroom/ViewController/ClassroomRosterChat.h"
#include "app/Classroom/ViewController/ClassroomStage.h"
#include "app/Shared/ControlCell.h"
#include "app/Shared/InClassDock.h"
#include "tests/app/Classroom/ClassroomHarness.h"

#include <QLabel>
#include <gtest/gtest.h>

namespace {

using namespace qv::test;

// Each case gets its own harness and classroom, so no tab or unread mark carries over. The
// transcript capability adds a tab between the other two but does not change which one opens.
TEST(ClassroomPreviewTest, ThePanelOpensOnThreeChatLinesAndTheTabTheArgumentsAsk)
{
    struct Case {
        bool members;
        bool transcript;
        MeetingNativePanelTab tab;
        bool unreadAfter; // the chat was unread before
        QString tabs;
    };
    const Case cases[] = {
        {false, false, MeetingNativePanelTab::chat, false, QStringLiteral("tabs=[\"chat\", \"members\"]")},
        // The members tab leaves the unread mark as it was.
        {true, false, MeetingNativePanelTab::members, true, QStringLiteral("tabs=[\"chat\", \"members\"]")},
        {false, true, MeetingNativePanelTab::chat, false,
         QStringLiteral("tabs=[\"chat\", \"transcript\", \"members\"]")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tabs.toStdString());
        ClassroomHarness h;
        ClassroomLaunch launch = ClassroomPreview::launch(Quorvane::Role::host);
        launch.capabilities.transcript = c.transcript;
        auto classroom = h.open(launch, false);
        ClassroomRosterChat &chat = classroom->rosterChat();
        // Set before the panel opens, so the test can tell a mark that was cleared from one that
        // was never there. Showing the chat clears it.
        chat.setChatUnread(true);
        // Taken after the set-up, so that the count covers what the preview call logs.
        const LogMark mark;
        classroom->preview().preparePanelPreviewForScreenshot(QSize(1000, 700), c.members);
        EXPECT_TRUE(chat.panelVisible());
        EXPECT_EQ(chat.sidePanelTab(), c.tab);
        EXPECT_EQ(chat.chatUnread(), c.unreadAfter);
        // Asserted on a classroom opened only for this case, so these lines come from the preview
        // and not from an earlier run.
        ASSERT_EQ(chat.chatMessages().size(), 3u);
        EXPECT_EQ(classroom->view()->size(), QSize(1000, 700));
        EXPECT_EQ(mark.count(QStringLiteral("uiShot: 课堂面板 1000x700 roster=1 ") + c.tabs), 1)
            << mark.lines().join(QLatin1Char('\n')).toStdString();
    }
}

TEST(ClassroomPreviewTest, TheClassEndingCardAsksAboutTheEndTimeOrNow)
{
    ClassroomHarness h;
    auto classroom = h.open(ClassroomPreview::launch(Quorvane::Role::host), false);
    // The clock gives milliseconds and the card takes whole seconds.
    const std::int64_t now = h.time.nowMs() / 1000;
    // Without an end time the card falls back to the current time; the other case is an hour
    // ahead. Both passes use the same classroom, so the second call has to work after a card was
    // already prepared.
    for (const std::optional<std::int64_t> endAt : {std::optional<std::int64_t>(), std::optional(now + 3600)}) {
        QWidget *content = classroom->preview().prepareClassEndDialogPreview(endAt);
        ASSERT_NE(content, nullptr);
        ClassroomClassEndCard *card = classroom->classEnd().window();
        ASSERT_NE(card, nullptr);
        // The widget handed back is the card's own backdrop, so it belongs to the card and the
        // caller must not delete it.
        EXPECT_EQ(content, &card->backdrop());
        EXPECT_EQ(card->size(), QSize(620, 320));
        EXPECT_FALSE(card->isVisible()) << "the window is never shown";
        // The expected text uses the same wallClock helper as a formatter, so the check does not
        // depend on the time zone of the machine.
        EXPECT_EQ(card->body().text(), QStringLiteral("已到下课时间(") +
                                           ClassroomClassEnd::wallClock(endAt.value_or(now)) +
                                           QStringLiteral(")。要结束这节课,还是再上 10 分钟?"));
    }
}

TEST(ClassroomPreviewTest, TheDockSitsCentredInAContainer32WiderWithItsCellsInFixedStates)
{
    ClassroomHarness h;
    auto classroom = h.open(ClassroomPreview::launch(Quorvane::Role::host), false);
    QWidget *container = classroom->preview().prepareControlDockPreview();
    ASSERT_NE(container, nullptr);
    ClassroomStage &stage = classroom->stage();
    const QWidget &dock = stage.controlDock();
    EXPECT_EQ(dock.parentWidget(), container);
    // Rules out a dock that was never laid out, for which the size comparison below could still
    // hold.
    EXPECT_GT(dock.width(), 1);
    // 32 wider leaves 16 on the left and right, and 96 against a height of 78 leaves 9 above and
    // below.
    EXPECT_EQ(container->size(), QSize(dock.width() + 32, 96));
    EXPECT_EQ(dock.height(), 78);
    EXPECT_EQ(dock.geometry().center(), container->rect().center());
    // The cells are put in different states on purpose, so one picture shows on, off, open panel
    // and danger together.
    EXPECT_EQ(stage.micCell().state(), InClassControlState::on);
    EXPECT_EQ(stage.cameraCell().state(), InClassControlState::off);
    EXPECT_EQ(stage.shareCell().state(), InClassControlState::on);
    EXPECT_EQ(stage.chatCell().state(), InClassControlState::panelOpen);
    EXPECT_EQ(stage.endCell().state(), InClassControlState::danger);
    EXPECT_TRUE(stage.handCell().isHidden());
}

TEST(ClassroomPreviewTest, WithoutAReceivedViewTheShareStageMarksNothingAndFullScreenIsAState)
{
    ClassroomHarness h;
    auto classroom = h.open(ClassroomPreview::launch(Quorvane::Role::participant), false);
    // The options ask for more than can be shown without a received picture: a marker, a zoom and
    // a fill mode. The checks below pin what remains of them.
    ClassroomPreview::ShareOptions options;
    options.fullscreen = true;
    options.shareAspect = -1;
    options.shareZoom = 2;
    options.shareMode = SharePictureMode::fill;
    options.pictureMarker = true;
    const LogMark mark;
    classroom->preview().prepareSharePreviewForScreenshot(QSize(1280, 820), options);
    EXPECT_TRUE(classroom->session().screenSharing);
    // Full screen is read from the session, where it is kept as state.
    EXPECT_TRUE(classroom->session().shareFullscreen);
    // isVisibleTo tells whether the bar would be visible if the classroom view were shown, so it
    // works without showing the window.
    EXPECT_FALSE(classroom->stage().topBarBox().isVisibleTo(classroom->view())) << "the full-screen face";
    EXPECT_EQ(classroom->preview().pictureMarker(), nullptr) << "no picture, no marker";
    // With no picture both rectangles are logged as all zeros. The expected mode is free even
    // though fill was asked for together with a zoom of 2.
    EXPECT_EQ(mark.count(QStringLiteral("rsv=(0.0, 0.0, 0.0, 0.0) picture=(0.0, 0.0, 0.0, 0.0) fullscreen=true "
                                        "mode=free")),
              1)
        << mark.lines().join(QLatin1Char('\n')).toStdString();
    // A negative aspect keeps the initial one.
    EXPECT_EQ(mark.count(QStringLiteral("src=(2560.0, 1440.0) pan=(0.0, 0.0) contents=(0.0, 0.0, 0.0, 0.0)")), 1);
    // One preparation logs the control bar line exactly once.
    EXPECT_EQ(mark.count(QStringLiteral("uiShot controlbar dock=")), 1);
}

} // namespace
