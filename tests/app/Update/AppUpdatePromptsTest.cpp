// The now-or-later prompt and the forced alert as real message boxes over a shown home window:
// the prompt comes once per run, Escape means later and Return presses nothing; the forced alert
// stays through Escape, Return and its close box, shows the download's share and runs the primary
// action once its package is ready.
#include "app/Update/AppUpdatePrompts.h"

#include "tests/app/Update/AppUpdatePromptsHarness.h"
#include "tests/fixtures/Wait.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using qv::test::PromptsHarness;
using qv::test::waitUntil;

// Starts from a finished download, tries Return and then Escape on the box, and asks for the
// prompt a second time after it was put off.
TEST(AppUpdatePromptsTest, ThePromptComesOnceEscapeMeansLaterAndReturnPressesNothing)
{
    PromptsHarness p(false);
    // Moves the machine from downloading to ready before the prompt is asked for.
    p.h.manager->state().stateMachine->complete(QStringLiteral("/tmp/p.tgz"));
    p.prompts->promptNowOrLater();
    QMessageBox *box = p.shownBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(box->text(), QStringLiteral("发现新版本 0.5.0"));
    // Return often presses a dialog's default button. The box staying open and nothing having been
    // opened show that no button took it.
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_TRUE(box->isVisible());
    EXPECT_TRUE(p.h.opened.empty());
    QTest::keyClick(box, Qt::Key_Escape);
    // Closing may need the event loop, so the test waits for the box to go before it reads what
    // was recorded.
    ASSERT_TRUE(waitUntil([&] { return p.shownBox() == nullptr; }));
    EXPECT_TRUE(p.h.manager->state().postponedThisProcess);
    EXPECT_EQ(p.h.log.count(QStringLiteral("app-update: 用户选择稍后")), 1);
    // The choice of later is recorded by now, so the same call must show no box.
    p.prompts->promptNowOrLater();
    EXPECT_EQ(p.shownBox(), nullptr);
}

// Takes the forced alert through its whole life: a disabled button during the download, attempts
// to dismiss it, the finished package, and the installation that ends the application.
TEST(AppUpdatePromptsTest, TheForcedAlertStaysShowsTheShareAndInstallsWhenReady)
{
    PromptsHarness p(true);
    AppUpdateStateMachine &machine = *p.h.manager->state().stateMachine;
    // 12800000 / 28300000 is 0.452: the text shows 45% and the bar must lie within 0.01 of 0.45.
    machine.update(12800000, 28300000);
    p.prompts->presentForceAlert();
    ASSERT_TRUE(waitUntil([&] { return p.shownBox() != nullptr; }));
    QMessageBox *box = p.shownBox();
    AppUpdateAlertAccessory *accessory = p.prompts->forceAccessory();
    ASSERT_NE(accessory, nullptr);
    EXPECT_EQ(accessory->statusLabel()->text(), QStringLiteral("正在下载新版本 45%"));
    const QDialogButtonBox *buttonRow = box->findChild<QDialogButtonBox *>();
    ASSERT_NE(buttonRow, nullptr);
    EXPECT_LE(accessory->geometry().bottom(), buttonRow->geometry().top()) << "between the texts and the buttons";
    // The bar counts in kBarSteps whole steps; the cast to double keeps the division from being
    // cut to 0.
    EXPECT_NEAR(accessory->progressBar()->value() / double(AppUpdateAlert::kBarSteps), 0.45, 0.01);
    const auto buttons = box->buttons();
    ASSERT_EQ(buttons.size(), 2);
    // Found by ruling out the quit button, since the primary button's own text changes later in
    // the test and the order of the two is not relied on.
    QAbstractButton *primary = box->buttons()[0]->text() == QStringLiteral("退出应用") ? buttons[1] : buttons[0];
    EXPECT_EQ(primary->text(), QStringLiteral("正在下载…"));
    EXPECT_FALSE(primary->isEnabled());

    QTest::keyClick(box, Qt::Key_Escape);
    QTest::keyClick(box, Qt::Key_Return);
    // close() sends the same close event as the title bar's button.
    box->close();
    QCoreApplication::processEvents();
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(p.h.terminations, 0);

    // The phase and the file's path are kept in two places. Both are set before the alert is
    // refreshed, so that the refresh finds a finished package.
    machine.complete(p.h.updatesDir() + QStringLiteral("/0.5.0/p.tgz"));
    p.h.manager->state().downloadedFilePath = p.h.updatesDir() + QStringLiteral("/0.5.0/p.tgz");
    p.prompts->updateForceAlert();
    EXPECT_EQ(primary->text(), QStringLiteral("立即更新"));
    EXPECT_TRUE(primary->isEnabled());
    EXPECT_EQ(accessory->statusLabel()->text(), QStringLiteral("更新包已下载完成"));
    // Tried again now that the primary button is enabled: a stray Return must still not start the
    // installation.
    QTest::keyClick(box, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_TRUE(box->isVisible());
    EXPECT_TRUE(p.h.attempts.empty());
    primary->click();
    // Has to stop the test, because the next line uses the first attempt.
    ASSERT_EQ(p.h.attempts.size(), 1u);
    // The attempt is only recorded, so the test reports its result itself; a default Outcome leads
    // to one termination.
    p.h.attempts[0].completion(AppUpdateInstaller::Outcome {});
    EXPECT_EQ(p.h.terminations, 1);
}

// Quitting is the other way out of the forced alert: it terminates once, leaves one log line and
// takes the alert down, even though the download is unfinished.
TEST(AppUpdatePromptsTest, QuittingFromTheForcedAlertTerminates)
{
    PromptsHarness p(true);
    p.prompts->presentForceAlert();
    ASSERT_TRUE(waitUntil([&] { return p.shownBox() != nullptr; }));
    for (QAbstractButton *button : p.shownBox()->buttons())
        if (button->text() == QStringLiteral("退出应用"))
            button->click();
    EXPECT_EQ(p.h.terminations, 1);
    EXPECT_EQ(p.h.log.count(QStringLiteral("app-update: 用户选择退出应用")), 1);
    EXPECT_FALSE(p.prompts->forceAlertShown());
}

} // namespace
