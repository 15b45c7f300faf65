// What the application delegate and the deep-link router reach through the home routes while a
// class holds the home window: the class's content, its toast, a live class keeping the window,
// and the quit's teardown and blocking leave report.
#include "app/Account/AppUpdateCheck.h"
#include "app/Classroom/ViewController/ClassroomStage.h"
#include "app/Home/HomeRoutes.h"
#include "app/RoomViews/MeetingNativeToastView.h"
#include "tests/app/Classroom/ClassroomHarness.h"

#include <QLabel>
#include <gtest/gtest.h>

namespace {

using namespace qv::test;

TEST(ClassroomHomeRoutesTest, TheRoutesReachTheClassInTheHomeWindowUntilItIsLeft)
{
    ClassroomHarness h;
    h.server.on("POST", "/api/v1/leave", HttpFixture::Reply::json(200, {{"code", 0}}), true);
    const auto routes = HomeRoutes::live(AppUpdateCheck::shared());
    auto classroom = h.open(Quorvane::Role::host);
    h.joined(*classroom);
    EXPECT_EQ(routes->content(), HomeRoutes::Content::liveClass);
    EXPECT_FALSE(routes->homeForIncomingDeepLink()) << "a live class keeps the window";
    EXPECT_FALSE(routes->hostIsSharingScreen());
    routes->showClassroomToast(QStringLiteral("深链接提示"));
    EXPECT_EQ(classroom->stage().toast().label().text(), QStringLiteral("深链接提示"));

    // The quit: the teardown, then the blocking leave report.
    routes->teardownAll();
    routes->flushLeave();
    EXPECT_EQ(std::count(h.engineCalls->begin(), h.engineCalls->end(), "destroy"), 1);
    ASSERT_TRUE(h.server.waitForRequests(2));
    EXPECT_EQ(h.requestsTo("/api/v1/leave").size(), 2u);

    classroom->session().hasLeft = true;
    EXPECT_EQ(routes->content(), HomeRoutes::Content::endedClass);
    classroom->performLeaveClassroomNow();
    EXPECT_NE(routes->content(), HomeRoutes::Content::liveClass);
    EXPECT_TRUE(routes->homeForIncomingDeepLink());
}

} // namespace
