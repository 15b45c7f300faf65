// The meeting window manager: one socket meeting window and one meeting room window per number,
// both held back while a forced update is pending and all closed for one; a window closed on its
// own is forgotten.
#include "app/Home/MeetingWindowManager.h"

#include "app/Account/MeetingLoginWindowController.h"
#include "app/SocketMeeting/MeetingViewController.h"
#include "app/SocketMeeting/MeetingWindowController.h"
#include "tests/app/MeetingRoom/MeetingRoomHarness.h"

#include <QDialog>

namespace qv::test {
namespace {

// Puts a real window manager on top of the meeting room harness. The manager asks for the
// forced-update state through a closure over forced_, so a test can flip it midway, and the window
// factory counts its runs in built_, which tells a newly built window from an open one handed
// back.
class MeetingWindowManagerTest : public MeetingRoomHarness {
protected:
    void TearDown() override
    {
        // A test that never called manager() has nothing to close.
        if (manager_)
            manager_->closeAllForForceUpdate();
        // The condition is never true, so this just lets the event loop run for 50 ms. Closed
        // controllers are destroyed in a later turn, and that has to happen while lookup_ and the
        // harness objects they refer to still exist.
        waitUntil([] { return false; }, std::chrono::milliseconds(50));
        // The manager goes before lookup_, which its factory and views refer to, and the base
        // class tears down last because the manager's environment also refers to its services.
        manager_.reset();
        lookup_.reset();
        MeetingRoomHarness::TearDown();
    }

    // Replaces lookup_ and manager_ at each call, so a test calls it once and keeps the reference.
    MeetingWindowManager &manager()
    {
        lookup_ = std::make_unique<MeetingApi>(business_.services, *defaults_, business_.server.baseUrl());
        manager_ = std::make_unique<MeetingWindowManager>(MeetingWindowManager::Environment {
            business_.services,
            {api_, *errors_.reporter, *defaults_},
            [this] { return forced_; },
            [this](MeetingWindowManager &owner, const QString &no, const QString &name) {
                ++built_;
                // The token is fixed and the other account callbacks answer with empty values or
                // do nothing. Joining from the socket window leads back into the same manager
                // through openNativeRoom, so both kinds of window end up with one owner.
                MeetingViewController::Environment environment {
                    {*lookup_, api_, *errors_.reporter, *defaults_, QStringLiteral("https://meet.example.test"),
                     [] { return QStringLiteral("account-token"); }, [] { return QString(); }, [] {},
                     [] { return QString(); }, [](const QString &, const QString &) { return std::optional<bool>(); },
                     [&owner](const MeetingNative::JoinData &join, const QString &token, const QString &displayName,
                              MeetingNativeVirtualBackground background, bool micOn, bool camOn) {
                         owner.openNativeRoom(join, token, displayName, background, micOn, camOn);
                     }},
                    [](const QString &meetingNo) { return MeetingLoginWindowController::create(meetingNo, false); },
                    false,
                };
                auto view = std::make_unique<MeetingViewController>(std::move(environment), no, name);
                // The controller reports its own closing through this callback; forget() is how a
                // window closed by the user drops out of the manager.
                return std::make_unique<MeetingWindowController>(
                    [&owner](const MeetingWindowController &controller) { owner.forget(controller); }, std::move(view));
            },
        });
        return *manager_;
    }

    bool forced_ = false;
    int built_ = 0;
    std::unique_ptr<MeetingApi> lookup_;
    std::unique_ptr<MeetingWindowManager> manager_;
};

TEST_F(MeetingWindowManagerTest, OneSocketWindowPerNumberForgottenWhenItClosesWithoutALeave)
{
    MeetingWindowManager &windows = manager();
    MeetingWindowController *first = windows.open(kMeetingNo, QStringLiteral("我"));
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->window().isVisible());
    EXPECT_EQ(first->window().windowTitle(), QStringLiteral("会议"));
    EXPECT_EQ(first->window().minimumSize(), QSize(860, 560));
    // The number alone identifies a window: another display name still gives back the first one,
    // and built_ stays at 1.
    EXPECT_EQ(windows.open(kMeetingNo, QStringLiteral("别的名字")), first) << "the open window again";
    EXPECT_EQ(built_, 1);
    MeetingWindowController *other = windows.open(QStringLiteral("987654321"), QStringLiteral("我"));
    EXPECT_NE(other, first);
    EXPECT_EQ(windows.windowCount(), 2u);

    // Closes the window itself, as a user would, instead of going through the manager. From here
    // on first may dangle and is no longer dereferenced.
    first->window().close();
    EXPECT_EQ(windows.window(kMeetingNo), nullptr) << "forgotten on close";
    EXPECT_EQ(windows.window(QStringLiteral("987654321")), other);
    // Gives a leave request time to reach the server; without this the empty list would prove
    // nothing.
    settle();
    EXPECT_TRUE(seenOn(QStringLiteral("/api/v1/meeting/123456789/leave")).empty()) << "no session, no leave";
    EXPECT_NE(windows.open(kMeetingNo, QStringLiteral("我")), nullptr) << "a new one after";
    // Three builds: the first window, the one for 987654321 and the reopened one.
    EXPECT_EQ(built_, 3);
}

TEST_F(MeetingWindowManagerTest, OneRoomWindowPerNumberBesideTheSocketWindowAllClosedForAForcedUpdate)
{
    MeetingWindowManager &windows = manager();
    MeetingWindowController *socket = windows.open(kMeetingNo, QStringLiteral("我"));
    ASSERT_NE(socket, nullptr);
    MeetingNative::JoinData join = joinData();
    join.info.title = QStringLiteral("周会");
    // The blanks and the newline around the token are there on purpose; the room's model has to
    // hold it without them.
    windows.openNativeRoom(join, QStringLiteral("  account-token\n"), QStringLiteral("主持人"),
                           MeetingNativeVirtualBackground::off, false, false);
    MeetingNativeRoomWindowController *room = windows.nativeWindow(kMeetingNo);
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(room->roomViewController().model().authToken(), QStringLiteral("account-token")) << "trimmed";
    EXPECT_EQ(room->roomViewController().model().displayName(), QStringLiteral("主持人"));
    windows.openNativeRoom(join, QStringLiteral("account-token"), QStringLiteral("主持人"),
                           MeetingNativeVirtualBackground::off, false, false);
    EXPECT_EQ(windows.nativeWindow(kMeetingNo), room) << "brought to the front, not built again";
    EXPECT_EQ(windows.window(kMeetingNo), socket) << "both kinds live side by side";
    // Waits until the room is really running, so the forced close below meets live timers and not
    // a room still starting.
    EXPECT_TRUE(waitUntil([&] { return room->roomViewController().model().clock().timersRunning(); }, kWait));

    // Takes effect at the next call, since the manager reads the flag through its closure. Both
    // ways of opening a window must now refuse.
    forced_ = true;
    EXPECT_EQ(windows.open(QStringLiteral("987654321"), QStringLiteral("我")), nullptr);
    MeetingNative::JoinData another = join;
    another.info.meetingNo = QStringLiteral("987654321");
    windows.openNativeRoom(another, QStringLiteral("account-token"), QStringLiteral("主持人"),
                           MeetingNativeVirtualBackground::off, false, false);
    EXPECT_EQ(windows.nativeWindow(QStringLiteral("987654321")), nullptr);
    // Counts socket windows only, hence the separate nativeWindow() check for the room.
    EXPECT_EQ(built_, 1);

    // QPointer turns null when its widget is destroyed, so these can be read after the close, when
    // socket and room may already dangle.
    QPointer<MeetingWindow> socketWindow(&socket->window());
    QPointer<MeetingNativeRoomWindow> roomWindow(&room->window());
    windows.closeAllForForceUpdate();
    EXPECT_EQ(windows.windowCount(), 0u);
    EXPECT_EQ(windows.nativeWindowCount(), 0u);
    // Directly after the call a window may be hidden but still alive, or already gone; both count
    // as closed.
    EXPECT_TRUE(!socketWindow || !socketWindow->isVisible());
    EXPECT_TRUE(!roomWindow || !roomWindow->isVisible());
    EXPECT_EQ(windows.open(kMeetingNo, QStringLiteral("我")), nullptr) << "still pending";
    EXPECT_TRUE(waitUntil([&] { return !socketWindow && !roomWindow; }, kWait)) << "the controllers go next turn";
}

} // namespace
} // namespace qv::test
