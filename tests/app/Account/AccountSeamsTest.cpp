// The shared support contact prompt and the update check the account windows call.
#include "app/Account/AppUpdateCheck.h"
#include "app/Account/MeetingContactPrompt.h"
#include "app/Meeting/MeetingApi.h"
#include "app/Update/AppUpdateManager.h"
#include "platform/base/UserDefaults.h"
#include "tests/fixtures/Wait.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// One prompt object is presented twice over the same parent, once per hint value, so the test also
// covers reuse after the first box was dismissed.
TEST(AccountSeamsTest, TheContactPromptIsASheetWithItsTitleTextAndOneButton)
{
    QWidget parent;
    parent.show();
    // A business server that answers nothing, on this machine.
    QTemporaryDir dir;
    // The directory is declared before the defaults, so it is removed only after they are
    // destroyed.
    qv::UserDefaults defaults(dir.filePath(QStringLiteral("d.json")));
    MeetingApi api(qv::Services::live(), defaults, QStringLiteral("http://127.0.0.1:9"));
    ContactImageCache cache;
    const std::unique_ptr<MeetingContactPrompt> prompt = MeetingContactPrompt::create(api, cache);
    for (const bool hint : {false, true}) {
        int completions = 0;
        prompt->present(&parent, QStringLiteral("无法发起会议"), hint, [&] { ++completions; });
        auto *box = parent.findChild<QMessageBox *>(QStringLiteral("meetingContactPrompt"));
        // The checks below dereference the box, so a missing one has to end the test here.
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->isVisible());
        EXPECT_EQ(box->windowModality(), Qt::WindowModal);
        EXPECT_EQ(box->text(), QStringLiteral("无法发起会议"));
        EXPECT_EQ(box->informativeText(), MeetingContactPrompt::text(hint));
        EXPECT_TRUE(box->informativeText().startsWith(QStringLiteral("使用过程中如果遇到问题，请扫码联系客服。")));
        ASSERT_EQ(box->buttons().size(), 1);
        EXPECT_EQ(box->buttons()[0]->text(), QStringLiteral("知道了"));
        box->buttons()[0]->click();
        EXPECT_EQ(completions, 1);
        // The clicked box can stay a child of the parent for a while. Without this wait the second
        // round's findChild could return the first box, which carries the other hint's text.
        qv::test::waitUntil([&] { return !parent.findChild<QMessageBox *>(QStringLiteral("meetingContactPrompt")); });
    }
    EXPECT_NE(MeetingContactPrompt::text(true), MeetingContactPrompt::text(false));
}

TEST(AccountSeamsTest, TheUpdateCheckIsTheProcessWideUpdateManager)
{
    // Its manual check opens the progress window and asks the business server (tests/app/Update).
    EXPECT_EQ(&AppUpdateCheck::shared(), static_cast<AppUpdateCheck *>(&AppUpdateManager::shared()));
    // Reaching the shared manager must not open its window by itself.
    EXPECT_FALSE(AppUpdateManager::shared().surfaces().manualWindowOpen());
}

} // namespace
