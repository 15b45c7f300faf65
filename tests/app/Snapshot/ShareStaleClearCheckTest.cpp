// The stale-frame check in process on a participant's classroom with the real H.265 share
// service's receive view: every transition clears the peer's last frame; a host's classroom is
// refused before any expectation. The real executable runs it under X (SelfCheckDesktopTest).
#include "app/Classroom/ViewController/ClassroomSharing.h"
#include "app/Snapshot/SelfCheckClassroom.h"
#include "sdk/ScreenShare/ShareReceiveView.h"
#include "tests/app/Classroom/ClassroomHarness.h"

#include <gtest/gtest.h>

namespace {

using namespace qv::test;
using Quorvane::Role;

TEST(ShareStaleClearCheck, AParticipantPassesAllEightAndAHostIsRefused)
{
    struct Case {
        Role role;
        bool passed;
        int checks;
        QString detail;
        QString logLine;
    };
    const Case cases[] {
        {Role::participant, true, 8, QStringLiteral("全部通过"), QStringLiteral("stale-clear-check: 全部通过(8 项)")},
        {Role::host, false, 0, QStringLiteral("自检需要参会者端教室视图(remoteScreenView=nil)"), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.role));
        ClassroomHarness h;
        ClassroomViewController::Environment environment = h.environment();
        environment.makeScreenShare = [](QuorvaneEngine &) { return Quorvane::createScreenShare(); };
        ClassroomViewController classroom(SelfCheckClassroom::launch(c.role, 2, QStringLiteral("uichk-rt")),
                                          std::move(environment));
        if (c.role == Role::host) {
            // A host's classroom has the receive view too; the check still wants a participant.
            ASSERT_NE(classroom.sharing().remoteScreenView(), nullptr);
        }
        LogMark mark;
        const ClassroomShareStaleClearCheck::Result result = classroom.runShareStaleClearCheck();
        EXPECT_EQ(result.passed, c.passed) << result.detail.toStdString();
        EXPECT_EQ(result.checks, c.checks);
        EXPECT_EQ(result.detail, c.detail);
        if (!c.logLine.isEmpty())
            EXPECT_EQ(mark.count(c.logLine), 1) << mark.lines().join('\n').toStdString();
        EXPECT_FALSE(classroom.session().screenSharing);
        EXPECT_FALSE(classroom.sharing().shareSessionId());
        EXPECT_FALSE(classroom.sharing().remoteShareSessionId());
        auto *view = qobject_cast<Quorvane::ShareReceiveView *>(classroom.sharing().remoteScreenView());
        ASSERT_NE(view, nullptr);
        EXPECT_TRUE(view->picture().isNull());
    }
}

} // namespace
