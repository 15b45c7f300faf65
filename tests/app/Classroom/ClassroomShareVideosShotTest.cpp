// The "share-videos-panel" snapshot: the real executable renders the host's panel at 236 x 384
// and passes every check with exit 0; in-process, a participant's classroom has no panel, and a
// card drawn with another corner radius fails with that check's message.
#include "app/Classroom/ViewController/ClassroomShareVideosShot.h"

#include "app/Classroom/ViewController/ClassroomShareVideos.h"
#include "app/Classroom/ViewController/ClassroomShareWindows.h"
#include "app/Classroom/ViewController/ClassroomSharing.h"
#include "tests/app/AppHome.h"
#include "tests/app/Classroom/ClassroomHarness.h"
#include "tests/fixtures/ChildProcess.h"

#include <QDir>
#include <QImage>
#include <gtest/gtest.h>

namespace {

using namespace qv::test;
using Quorvane::Role;

// The expected report of a passing run, with the capsule's height left open as %1. The first test
// runs the application, reads its single report line from standard error, fills the reported
// height into this text and compares the two, then checks the size of the written picture. The
// second test runs the same shot inside the test process on two classrooms that must fail, one
// without a panel and one with an altered card.
const QString kPassedDetail = QStringLiteral(
    "inPanel=true shown=true name=「参会者」 hint=「未进入教室」 panel=236x384 瓦片=true/卡片=true/圆角=true "
    "拖动条=true/对齐true 胶囊=58x%1 展开拖动=true/跟手true 夹紧=true 收起=true 胶囊拖动=true/跟手true "
    "点开=true/true 位置保留=true 复位=true shot=true restoredToStage=true");

TEST(ClassroomShareVideosShotTest, TheExecutableWritesThePanelAndEndsWithZero)
{
    AppHome home;
    const QString folder = QDir(QStringLiteral(QUORVANE_TEST_OUTPUT_DIR)).filePath(QStringLiteral("uiShot/offscreen"));
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(QStringLiteral("share-videos-panel.png"));
    // A picture left by an earlier run would otherwise satisfy the size check at the end.
    QFile::remove(path);
    ChildProcess app(QStringLiteral(QUORVANE_APP_BINARY),
                     {QStringLiteral("-uiShot"), path, QStringLiteral("share-videos-panel")}, home.environment(),
                     ChildProcess::Channels::separate);
    EXPECT_EQ(app.waitForExit(std::chrono::seconds(30)), 0) << app.output().toStdString();
    const QStringList lines = linesStartingWith(app.standardError(), QStringLiteral("Quorvane: uiShot "));
    ASSERT_EQ(lines.size(), 1) << app.output().toStdString();
    const QString prefix = QStringLiteral("Quorvane: uiShot share-videos-panel ");
    ASSERT_TRUE(lines[0].startsWith(prefix)) << lines[0].toStdString();
    // The capsule's fitting height depends on the fonts; everything else is fixed.
    const QString detail = lines[0].mid(prefix.size());
    // Takes what follows the capsule's marker up to the next space: from "胶囊=58x72 展开拖动=true" it
    // gets "72". Without the marker it is empty, which toInt turns into 0, and the minimum below
    // fails.
    const QString height = detail.section(QStringLiteral("胶囊=58x"), 1).section(QLatin1Char(' '), 0, 0);
    EXPECT_GE(height.toInt(), 60);
    EXPECT_EQ(detail, kPassedDetail.arg(height));
    EXPECT_EQ(QImage(path).size(), QSize(236, 384));
}

TEST(ClassroomShareVideosShotTest, AParticipantHasNoPanelAndAnotherCornerRadiusFails)
{
    {
        // The inner block destroys the participant's harness before the host's is made.
        ClassroomHarness h;
        QPointer<ClassroomViewController> participant = h.open(Role::participant, false);
        participant->setPreviewNoJoin(true);
        const auto result = ClassroomShareVideosShot(*participant).run(std::nullopt);
        EXPECT_FALSE(result.passed);
        EXPECT_EQ(result.detail, ClassroomShareVideosShot::kMissing);
        participant->teardownAll();
    }
    ClassroomHarness h;
    QPointer<ClassroomViewController> host = h.open(Role::host, false);
    host->setPreviewNoJoin(true);
    // The panel must exist before its property can be set, so the share windows are built here
    // ahead of the run.
    host->sharing().windows().buildIfNeeded();
    // Half a pixel off the expected 18 is enough to fail, so the radius check must tell 17.5 from
    // 18.
    host->shareVideos().panel()->setProperty(ClassroomShareVideos::kCornerRadiusProperty, 17.5);
    const auto result = ClassroomShareVideosShot(*host).run(std::nullopt);
    EXPECT_FALSE(result.passed);
    // The slash and the trailing space tie the match to the radius field of the report, and the
    // next check ties the closing message to the same cause.
    EXPECT_TRUE(result.detail.contains(QStringLiteral("/圆角=false "))) << result.detail.toStdString();
    EXPECT_TRUE(result.detail.endsWith(QStringLiteral(" 失败:卡片圆角不是 18"))) << result.detail.toStdString();
    // A failed run must clean up as well: no share is left on and the cameras leave the panel.
    EXPECT_FALSE(host->session().screenSharing);
    EXPECT_FALSE(host->session().hostVideosMovedToShareUi) << "the cameras are back on the stage";
    host->teardownAll();
}

} // namespace
