// The classroom's own chrome as pictures a reviewer looks at (written next to the test binary):
// the weak-network banner, the class-info HUD, the host-away notice and the end question; each
// picture is checked for its colours and size.
#include "app/Classroom/ClassInfoHudView.h"
#include "app/Classroom/HostAwayNoticeWindow.h"
#include "app/Classroom/NetworkQualityBannerView.h"
#include "app/Classroom/ViewController/ClassroomEndChoice.h"
#include "app/Classroom/ViewController/ClassroomLeaving.h"
#include "tests/app/Classroom/ClassroomHarness.h"

#include <QDir>
#include <QLabel>
#include <gtest/gtest.h>

namespace {

using namespace qv::test;

// The name is joined to a directory fixed when the test is built, so each run overwrites the
// pictures of the last one. Nothing here creates the directory; the asserted saves below fail if
// it is missing.
QString picturePath(const char *name)
{
    return QDir(QStringLiteral(QUORVANE_TEST_OUTPUT_DIR)).filePath(QLatin1String(name));
}

// Each channel is compared by itself and the limit is inclusive; alpha is ignored. With a slack of
// 10 an expected red of 23 accepts 13 to 33, which leaves room for rounding and blending.
bool near(const QColor &seen, const QColor &expected, int slack = 6)
{
    return std::abs(seen.red() - expected.red()) <= slack && std::abs(seen.green() - expected.green()) <= slack &&
           std::abs(seen.blue() - expected.blue()) <= slack;
}

TEST(ClassroomChromePicturesTest, TheBannerHudAndNoticeDrawTheirColours)
{
    NetworkQualityBannerView banner;
    // Grabbing renders the widget without showing it, so this test needs no visible window.
    const QImage bannerPicture = banner.grab().toImage();
    ASSERT_TRUE(bannerPicture.save(picturePath("classroom-network-banner.png")));
    EXPECT_EQ(banner.size(), banner.fittingSize());
    // The sample lies 8 picture pixels in from the right edge at half height, so it follows the
    // banner when its fitting size changes.
    EXPECT_TRUE(near(bannerPicture.pixelColor(bannerPicture.width() - 8, bannerPicture.height() / 2),
                     networkQualityBanner().background));
    EXPECT_EQ(banner.detailLabel().text(), QStringLiteral("音视频可能卡顿，请检查 Wi-Fi 或切换到移动网络"));

    // The clock is declared before the HUD that takes it, so it is destroyed after it.
    VirtualTime time;
    const auto hud = ClassInfoHudView::preview(time, 754, 0, QStringLiteral("剩余 04:10"));
    const QImage hudPicture = hud->grab().toImage();
    ASSERT_TRUE(hudPicture.save(picturePath("classroom-classinfo-hud.png")));
    // Only coverage is checked here: a fully transparent pixel at the middle of the top edge would
    // mean that the HUD drew nothing there.
    EXPECT_EQ(hudPicture.pixelColor(hudPicture.width() / 2, 2).alpha() > 0, true);

    HostAwayNoticeWindow notice;
    const QImage noticePicture = notice.grab().toImage();
    ASSERT_TRUE(noticePicture.save(picturePath("classroom-host-away-notice.png")));
    // A grab is measured in device pixels. Dividing by the ratio gives the logical size, so 880 by
    // 192 at ratio 2 still passes as 440 by 96.
    EXPECT_EQ(noticePicture.size() / noticePicture.devicePixelRatio(), QSize(440, 96));
    EXPECT_TRUE(near(noticePicture.pixelColor(20, 48), QColor::fromRgbF(0.09f, 0.14f, 0.19f), 10));
}

TEST(ClassroomChromePicturesTest, TheEndQuestionShowsItsTitleBodyAndButtons)
{
    ClassroomHarness h;
    ClassroomLaunch launch = ClassroomHarness::launch(Quorvane::Role::host);
    // The deadline is in seconds while the clock tells milliseconds, hence the division before 60
    // is added. It has to be this near for stepping away to bring up the warning further down.
    launch.joinDeadline = h.time.nowMs() / 1000 + 60;
    auto classroom = h.open(launch);
    h.joined(*classroom);
    // This arrival has to come before the end is tapped: it is the one participant the question's
    // body counts. The host is not included in that number.
    classroom->engineEvents().onUserJoined(*classroom->engine(),
                                           {9, QStringLiteral("学生"), Quorvane::Role::participant, false});
    classroom->leaving().onEndTapped();
    ClassroomEndChoiceDialog &dialog = *classroom->endChoice().window();
    ASSERT_TRUE(dialog.isVisible());
    // Pictures once the entrance has played.
    ASSERT_TRUE(waitUntil([&] { return dialog.animationKeysForCheck().isEmpty(); }));
    const QImage picture = dialog.card().grab().toImage();
    ASSERT_FALSE(picture.isNull());
    ASSERT_TRUE(picture.save(picturePath("classroom-end-question.png")));
    EXPECT_TRUE(
        classroom->endChoice().endChoiceBody().endsWith(QStringLiteral("还有 1 名参会者在线,结束后他们将退出教室。")));
    // The preview is a separate dialog, so the live one stays open for the stepping-away part
    // below.
    const auto preview = classroom->endChoice().prepareEndChoiceDialogPreview(QStringLiteral("预览正文"));
    EXPECT_EQ(preview->bodyLabel().text(), QStringLiteral("预览正文"));
    EXPECT_TRUE(preview->animationKeysForCheck().isEmpty()) << "no entrance";
    const QImage still = preview->backdrop().grab().toImage();
    ASSERT_TRUE(still.save(picturePath("classroom-end-question-preview.png")));
    EXPECT_EQ(still.size() / still.devicePixelRatio(), QSize(620, 320));
    // At ratio 1 the backdrop is 620 by 320 and the sample is at (310, 120), above the centre but
    // inside the card.
    EXPECT_TRUE(
        near(still.pixelColor(still.width() / 2, still.height() / 2 - 40), QColor::fromRgbF(0.09f, 0.14f, 0.19f), 10))
        << "the card is drawn at once";
    // The deadline is a minute away: stepping away asks again, on the warning face.
    dialog.buttonTitled(QStringLiteral("离开一下"))->click();
    // The click leaves the same dialog on screen with a new face, so its animations have to run
    // out again before the picture.
    ASSERT_TRUE(dialog.isVisible());
    ASSERT_TRUE(waitUntil([&] { return dialog.animationKeysForCheck().isEmpty(); }));
    ASSERT_TRUE(dialog.card().grab().toImage().save(picturePath("classroom-end-away-expiry.png")));
    // The first round presses Escape on the warning and taps end again to bring the question back;
    // the second presses it on that question. Both rounds use the reference taken above, so they
    // rely on the dialog object being reused.
    for (int face = 0; face < 2; ++face) {
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&dialog, &escape);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_FALSE(classroom->session().hasLeft) << "Escape is 留在教室, then 再想想";
        if (face == 0)
            classroom->leaving().onEndTapped();
    }
}

} // namespace
