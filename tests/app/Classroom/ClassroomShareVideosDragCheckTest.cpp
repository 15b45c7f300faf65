// -shareVideosDragCheck: the real executable under Xvfb with openbox drags the videos panel and
// its capsule through the toggle window on two screen sizes and passes its nine expectations; the
// share window's size follows the screen. In-process, a participant's classroom builds no windows.
#include "app/Classroom/ViewController/ClassroomShareVideosDragCheck.h"

#include "tests/app/AppHome.h"
#include "tests/app/Classroom/ClassroomHarness.h"
#include "tests/fixtures/ChildProcess.h"
#include "tests/fixtures/XDisplay.h"

#include <gtest/gtest.h>

namespace {

using namespace qv::test;

// Each case starts its own X server and runs the application on it, then reads the verdict from
// three places: the exit code, the summary line on standard error and the log, which must name the
// expected window size and hold no failure mark. The second test calls the same check directly on
// a participant's classroom and expects it to give up early.
TEST(ClassroomShareVideosDragCheckTest, TheExecutablePassesOnARealDesktopOfEitherSize)
{
    struct Case {
        QSize screen;
        QString window; // min(screen − 40, 900 x 620)
    };
    // On 1440x900 the screen less 40 is 1400x860, so the 900x620 limit applies; on 800x600 it is
    // 760x560, which is below the limit in both directions.
    for (const Case &k :
         {Case {{1440, 900}, QStringLiteral("900x620")}, Case {{800, 600}, QStringLiteral("760x560")}}) {
        SCOPED_TRACE(k.window.toStdString());
        XDisplay display(k.screen);
        ASSERT_TRUE(display.running());
        AppHome home;
        ChildProcess app(QStringLiteral(QUORVANE_APP_BINARY), {QStringLiteral("-shareVideosDragCheck")},
                         display.environment(home.environment()), ChildProcess::Channels::separate);
        EXPECT_EQ(app.waitForExit(std::chrono::seconds(30)), 0) << app.output().toStdString();
        // Comparing the whole list also fails on a second summary line.
        EXPECT_EQ(linesStartingWith(app.standardError(), QStringLiteral("Quorvane: share-videos-drag-check")),
                  QStringList {QStringLiteral("Quorvane: share-videos-drag-check 全部通过(9 项)退出码 0")})
            << app.output().toStdString();
        const QString log = app.output();
        EXPECT_TRUE(log.contains(QStringLiteral("share-videos-drag-check 真窗口 ") + k.window +
                                 QStringLiteral(" checks=9 全过 passed=true")))
            << log.toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("share-videos-drag-check ❌"))) << log.toStdString();
    }
}

TEST(ClassroomShareVideosDragCheckTest, AParticipantsClassroomBuildsNoWindows)
{
    ClassroomHarness h;
    ClassroomLaunch launch = ClassroomShareVideosDragCheck::launch();
    // The launch is the check's own with only the role changed, so the role is what makes the run
    // fail.
    launch.role = Quorvane::Role::participant;
    QPointer<ClassroomViewController> participant = h.open(launch, false);
    participant->setPreviewNoJoin(true);
    const auto result = ClassroomShareVideosDragCheck(*participant).run(QRect(0, 0, 1440, 900));
    EXPECT_FALSE(result.passed);
    EXPECT_EQ(result.detail, ClassroomShareVideosDragCheck::kMissing);
    // Zero checks shows that the run ended before the first expectation, not that one of them
    // failed.
    EXPECT_EQ(result.checks, 0);
    participant->teardownAll();
}

} // namespace
