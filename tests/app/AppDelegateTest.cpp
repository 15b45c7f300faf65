/*
 * Checks how the app delegate handles quitting, a class opened by number, a reopen and the timed
 * close. Each test launches through the fixture, calls the delegate or moves the clock, and then
 * looks at the home window or the calls the routes recorded. Where the outcome depends on what is
 * on screen, the test first sets `home->shown`. The delegate takes the routes over while the
 * fixture keeps a bare pointer to them, so `home` may be used only while the launched delegate
 * lives.
 */
#include "app/AppDelegate.h"

#include "app/Diagnostics/PrivacyConsentStore.h"
#include "platform/base/UserDefaults.h"
#include "tests/app/Home/RecordingHomeRoutes.h"
#include "tests/fixtures/VirtualTime.h"

#include <QCoreApplication>
#include <QMainWindow>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The launch sequence in this process, over recorded home routes and virtual time, with consent
// already given.
class AppDelegateTest : public testing::Test {
protected:
    // Returns a delegate that has finished launching. The flags follow the program path, as on a
    // real command line.
    std::unique_ptr<AppDelegate> launch(const QStringList &flags = {})
    {
        consent.markAgreed(QString());
        auto routes = std::make_unique<RecordingHomeRoutes>();
        // Taken before the move below, which leaves `routes` empty.
        home = routes.get();
        auto delegate = std::make_unique<AppDelegate>(
            AppDelegate::Environment {QStringList {QStringLiteral("/opt/QuorvaneMacApp")} + flags, consent,
                                      [] { return false; }, std::move(routes), time});
        EXPECT_EQ(delegate->applicationDidFinishLaunching(), std::nullopt);
        // Drops what the launch itself recorded, so the tests compare only the calls they cause.
        home->calls.clear();
        return delegate;
    }

    // The order of these members matters: `defaults` lives at a path inside `dir`, and `consent`
    // is built over `defaults`. They are destroyed in reverse.
    QTemporaryDir dir;
    qv::UserDefaults defaults {dir.filePath(QStringLiteral("defaults.json"))};
    PrivacyConsentStore consent {defaults};
    qv::test::VirtualTime time;
    RecordingHomeRoutes *home = nullptr;
};

TEST_F(AppDelegateTest, QuittingDuringAClassTearsItDownThenReportsTheLeave)
{
    const auto delegate = launch();
    delegate->applicationWillTerminate();
    EXPECT_TRUE(home->calls.isEmpty()); // no class, nothing to tear down

    home->shown = HomeRoutes::Content::liveClass;
    delegate->applicationWillTerminate();
    // The list comparison also fixes the order: the class is torn down before the leave is
    // flushed.
    EXPECT_EQ(home->calls, QStringList({QStringLiteral("teardownAll"), QStringLiteral("flushLeave")}));
}

TEST_F(AppDelegateTest, AClassReachedFromAMeetingNumberNeverDisturbsALiveClass)
{
    const auto delegate = launch();
    home->shown = HomeRoutes::Content::liveClass;
    EXPECT_FALSE(delegate->openClassConference(QStringLiteral("123456789"), QStringLiteral("张三")));
    home->shown = HomeRoutes::Content::endedClass;
    // The class has ended, so only the forced update can be the reason for this refusal.
    home->forcedUpdate = true;
    EXPECT_FALSE(delegate->openClassConference(QStringLiteral("123456789"), QStringLiteral("张三")));
    EXPECT_TRUE(home->calls.isEmpty());

    home->forcedUpdate = false;
    // Moves the window away from 1120 x 720, so the size check below can only pass if opening the
    // class resets it.
    delegate->homeWindow()->resize(1300, 900);
    EXPECT_TRUE(delegate->openClassConference(QStringLiteral("123456789"), QStringLiteral("张三")));
    EXPECT_EQ(home->calls, QStringList({QStringLiteral("class 123456789")}));
    EXPECT_EQ(delegate->homeWindow()->size(), QSize(1120, 720)); // the fresh home view's size
}

TEST_F(AppDelegateTest, AReopenWithoutVisibleWindowsBringsBackAFreshHomeView)
{
    const auto delegate = launch();
    QMainWindow *window = delegate->homeWindow();
    home->shown = HomeRoutes::Content::endedClass;
    window->resize(1300, 900);
    // Minimized and resized, so the reopen has to both restore the window and reset its size.
    window->showMinimized();
    delegate->applicationShouldHandleReopen(false);
    EXPECT_EQ(home->shown, HomeRoutes::Content::home);
    EXPECT_FALSE(window->isMinimized());
    EXPECT_EQ(window->size(), QSize(1120, 720));
    EXPECT_EQ(home->calls, QStringList({QStringLiteral("gate false")}));

    // A live class stays, and no login gate is raised over it.
    home->calls.clear();
    // Neither value of the argument may replace a live class or record any call.
    home->shown = HomeRoutes::Content::liveClass;
    delegate->applicationShouldHandleReopen(false);
    delegate->applicationShouldHandleReopen(true);
    EXPECT_EQ(home->shown, HomeRoutes::Content::liveClass);
    EXPECT_TRUE(home->calls.isEmpty());
}

TEST_F(AppDelegateTest, TheAutomaticCloseClosesTheHomeWindowWhenItsTimeHasCome)
{
    // The flag's value is in seconds: 5 means 5000 ms of virtual time. At 4999 ms the window is
    // still open, and the last millisecond closes it.
    const auto delegate = launch({QStringLiteral("-autoCloseAfter"), QStringLiteral("5")});
    QMainWindow *window = delegate->homeWindow();
    ASSERT_TRUE(window->isVisible());
    time.advance(std::chrono::milliseconds(4999));
    EXPECT_TRUE(window->isVisible());
    time.advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(window->isVisible());
}

} // namespace
