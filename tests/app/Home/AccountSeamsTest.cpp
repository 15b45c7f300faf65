// The stand-ins the account windows call until the support contact and the self-updater exist.
#include "app/Home/AppUpdateCheck.h"
#include "app/Home/MeetingContactPrompt.h"
#include "tests/app/Diagnostics/ErrorReporterHarness.h"

#include <QMessageBox>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

TEST(AccountSeamsTest, TheContactPromptIsASheetWithItsTitleTextAndOneButton)
{
    QWidget parent;
    parent.show();
    // Both rounds share one parent, so the first box has to be gone before the second is looked up
    // by the same name.
    for (const bool hint : {false, true}) {
        int completions = 0;
        MeetingContactPrompt::shared().present(&parent, QStringLiteral("无法发起会议"), hint, [&] { ++completions; });
        auto *box = parent.findChild<QMessageBox *>(QStringLiteral("meetingContactPrompt"));
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->isVisible());
        EXPECT_EQ(box->windowModality(), Qt::WindowModal);
        EXPECT_EQ(box->windowTitle(), QStringLiteral("无法发起会议"));
        EXPECT_EQ(box->text(), MeetingContactPrompt::text(hint));
        EXPECT_TRUE(box->text().endsWith(QStringLiteral("使用过程中如果遇到问题，请扫码联系客服。")));
        ASSERT_EQ(box->buttons().size(), 1);
        EXPECT_EQ(box->buttons()[0]->text(), QStringLiteral("知道了"));
        // The completion must have run by the time the click returns; it is counted from zero in
        // each round.
        box->buttons()[0]->click();
        EXPECT_EQ(completions, 1);
        // The box may outlive the click for a moment. Without this wait the next round's lookup
        // could find the old box, with the text of the other hint.
        qv::test::waitUntil([&] { return !parent.findChild<QMessageBox *>(QStringLiteral("meetingContactPrompt")); });
    }
    EXPECT_NE(MeetingContactPrompt::text(true), MeetingContactPrompt::text(false));
}

TEST(AccountSeamsTest, TheUpdateCheckWritesOneLinePerCall)
{
    // Set up before the call so that the line lands in this harness's log.
    qv::test::ErrorReporterHarness log;
    AppUpdateCheck::shared().checkNow();
    EXPECT_EQ(log.log().count(QStringLiteral("app-update: ")), 1);
}

} // namespace
