// A forced update first closes what could keep the user busy: the meeting room window, a meeting
// login window of its own and the required login gate on the home window, released on the
// program's behalf; the forced alert then shows on the home window the gate was on.
#include "app/Update/AppUpdateMeetingSurfaces.h"

#include "app/Account/MeetingLoginWindowController.h"
#include "app/Home/MeetingWindowManager.h"
#include "app/MeetingRoom/MeetingNativeRoomWindowController.h"
#include "app/SocketMeeting/MeetingWindowController.h"
#include "tests/app/MeetingRoom/MeetingRoomHarness.h"
#include "tests/app/Update/AppUpdatePromptsHarness.h"
#include "tests/fixtures/Wait.h"

#include <QDialog>
#include <QPointer>
#include <gtest/gtest.h>

namespace qv::test {
namespace {

// Opens a native room window, a required login gate as a sheet on the home window and a separate
// login window, then presents the forced alert and checks that all three are gone before it shows.
// The prompts harness is given a callback that runs AppUpdateMeetingSurfaces::close, which in turn
// calls the window manager's closeAllForForceUpdate(). The closing is checked straight after
// presentForceAlert() returns, while the alert and the deletion of the room window are waited for.
class AppUpdateMeetingSurfacesTest : public MeetingRoomHarness {};

TEST_F(AppUpdateMeetingSurfacesTest, TheRoomWindowAndEveryLoginWindowCloseBeforeTheForcedAlertShowsOnTheHome)
{
    // Read through a reference by the window manager's environment, so it is declared first and
    // outlives the manager.
    bool forced = false;
    MeetingWindowManager windows(MeetingWindowManager::Environment {
        business_.services,
        {api_, *errors_.reporter, *defaults_},
        [&forced] { return forced; },
        [](MeetingWindowManager &, const QString &, const QString &) {
            return std::unique_ptr<MeetingWindowController>();
        },
    });
    windows.openNativeRoom(joinData(), QStringLiteral("account-token"), QStringLiteral("我"),
                           MeetingNativeVirtualBackground::off, false, false);
    ASSERT_NE(windows.nativeWindow(kMeetingNo), nullptr);
    // Watches the widget itself, since the manager stops counting the room before the widget is
    // deleted.
    QPointer<QWidget> roomWindow(&windows.nativeWindow(kMeetingNo)->window());

    PromptsHarness p(true,
                     [&windows] { AppUpdateMeetingSurfaces::close([&windows] { windows.closeAllForForceUpdate(); }); });
    const auto gate = MeetingLoginWindowController::create(QString(), true);
    gate->presentAsSheet(&p.home);
    const auto login = MeetingLoginWindowController::create(kMeetingNo, false);
    login->showWindow();
    ASSERT_TRUE(gate->window()->isVisible());
    ASSERT_TRUE(login->window()->isVisible());
    // Connected before the refused close below, so the final count of 1 for the gate also shows
    // that the refusal did not report a closing without login.
    int gateGaveUp = 0;
    int loginGaveUp = 0;
    QObject::connect(gate.get(), &MeetingLoginWindowController::closedWithoutLogin, [&] { ++gateGaveUp; });
    QObject::connect(login.get(), &MeetingLoginWindowController::closedWithoutLogin, [&] { ++loginGaveUp; });
    gate->window()->close();
    ASSERT_TRUE(gate->window()->isVisible()) << "a required gate refuses the user's close";

    // Set before the alert is presented, so that the window manager already sees the forced state
    // when it is told to close its rooms.
    forced = true;
    p.prompts->presentForceAlert();
    EXPECT_EQ(windows.nativeWindowCount(), 0u);
    // Either outcome is fine at this point: the widget may already be deleted or merely hidden
    // until the event loop runs.
    EXPECT_TRUE(!roomWindow || !roomWindow->isVisible());
    EXPECT_TRUE(gate->systemClosing());
    EXPECT_TRUE(login->systemClosing());
    EXPECT_FALSE(gate->window()->isVisible()) << "taken off the home window";
    EXPECT_FALSE(login->window()->isVisible());
    EXPECT_EQ(gateGaveUp, 1);
    EXPECT_EQ(loginGaveUp, 1);

    ASSERT_TRUE(waitUntil([&] { return p.shownBox() != nullptr; }, kWait)) << "the gate no longer holds it back";
    EXPECT_EQ(p.shownBox()->windowModality(), Qt::WindowModal);
    EXPECT_EQ(p.shownBox()->text(), QStringLiteral("发现新版本 0.5.0"));
    EXPECT_TRUE(waitUntil([&] { return !roomWindow; }, kWait)) << "the room's controller goes next turn";
}

} // namespace
} // namespace qv::test
