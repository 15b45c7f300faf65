/*
 * Drives the consent window and the launch-argument check in process, with quitting and link
 * opening replaced by recorded actions. The window tests build a window over a recorder, press its
 * buttons or call its methods, and then read both the window's state and what the recorder
 * counted. The last test needs no window, since it only passes argument lists to the check that
 * recognises automation runs.
 */
#include "app/Account/PrivacyConsentLaunch.h"
#include "app/Account/PrivacyConsentWindowController.h"
#include "sdk/KeyCenter.h"
#include "tests/fixtures/Wait.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The returned actions capture `this`, so a recorder must stay in place and outlive its window.
// That is why the tests declare it first.
struct Recorder {
    int terminations = 0;
    QList<QUrl> opened;
    PrivacyConsentWindowController::Actions actions()
    {
        return {[this] { ++terminations; },
                [this](const QUrl &url) {
                    opened << url;
                    return true;
                }};
    }
};

// Compares the whole label text, so a label that merely contains `text` does not count. The search
// covers nested children too.
bool showsText(const QWidget &window, const QString &text)
{
    for (const QLabel *label : window.findChildren<QLabel *>())
        if (label->text() == text)
            return true;
    return false;
}

TEST(PrivacyConsentWindowTest, DenyingOnceWarnsAndTwiceQuits)
{
    Recorder recorder;
    PrivacyConsentWindowController window(QString(), recorder.actions());
    EXPECT_EQ(window.size(), QSize(520, 680));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("青岚书苑"));
    // A child of a hidden window is never visible, so without this the hint check below would pass
    // for the wrong reason.
    window.show();
    EXPECT_FALSE(window.hintLabel()->isVisible());

    QTest::mouseClick(window.denyButton(), Qt::LeftButton);
    EXPECT_TRUE(window.declinedOnce());
    EXPECT_TRUE(window.hintLabel()->isVisible());
    EXPECT_EQ(window.hintLabel()->text(), QStringLiteral("不同意则无法使用音视频课堂与会议功能;你仍可查看本页说明。"));
    EXPECT_EQ(window.denyButton()->text(), QStringLiteral("退出应用"));
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(recorder.terminations, 0);

    // The same button now has its second meaning. Termination is only counted here, so the test
    // goes on and can still read the window.
    QTest::mouseClick(window.denyButton(), Qt::LeftButton);
    EXPECT_EQ(recorder.terminations, 1);
    EXPECT_FALSE(window.agreed());
}

TEST(PrivacyConsentWindowTest, OnlyTheButtonsLeaveTheWindow)
{
    Recorder recorder;
    PrivacyConsentWindowController window(QString(), recorder.actions());
    window.show();
    // Escape and close() are the two ways out that bypass the buttons, and neither may hide the
    // window.
    QTest::keyClick(&window, Qt::Key_Escape);
    window.close();
    EXPECT_TRUE(window.isVisible());
}

TEST(PrivacyConsentWindowTest, AgreeingAfterADenyStillAgreesAndEndsTheSheet)
{
    Recorder recorder;
    QWidget home;
    home.resize(1120, 720);
    home.show();
    // The blanks around the version must be gone by the time the label shows it, so " 2.0 " is
    // displayed as "2.0".
    auto *window = new PrivacyConsentWindowController(QStringLiteral(" 2.0 "), recorder.actions());
    // Empty until the sheet answers, which tells a callback that never ran from an answer of
    // false.
    std::optional<bool> answer;
    window->beginSheet(&home, [&](bool agreed) { answer = agreed; });
    EXPECT_EQ(window->sheetParent(), &home);
    EXPECT_TRUE(showsText(*window, QStringLiteral("政策版本:2.0")));
    QTest::mouseClick(window->denyButton(), Qt::LeftButton);
    QTest::mouseClick(window->agreeButton(), Qt::LeftButton);
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(*answer);
    EXPECT_TRUE(window->agreed());
    EXPECT_EQ(recorder.terminations, 0);
}

TEST(PrivacyConsentWindowTest, FirstLaunchShowsNoVersionAndOpensThePolicy)
{
    Recorder recorder;
    // A version of blanks only counts as none, and then no version label may exist at all.
    PrivacyConsentWindowController window(QStringLiteral("  "), recorder.actions());
    for (const QLabel *label : window.findChildren<QLabel *>())
        EXPECT_FALSE(label->text().startsWith(QStringLiteral("政策版本"))) << label->text().toStdString();
    window.openPolicy();
    // Stops the test here when nothing was opened, because first() needs a non-empty list.
    ASSERT_EQ(recorder.opened.size(), 1);
    EXPECT_EQ(recorder.opened.first().toString(), KeyCenter::BizServerURL() + QStringLiteral("/privacy"));
}

TEST(PrivacyConsentLaunchTest, AutomationFlagsMatchExactly)
{
    // Pins the length of the list, so adding or removing a flag fails here until the number is
    // updated.
    EXPECT_EQ(PrivacyConsentLaunch::automationFlags().size(), 21);
    EXPECT_TRUE(PrivacyConsentLaunch::isSelfCheckOrAutomation({QStringLiteral("app"), QStringLiteral("-autoJoin")}));
    EXPECT_TRUE(PrivacyConsentLaunch::isSelfCheckOrAutomation(
        {QStringLiteral("app"), QStringLiteral("-crashTest"), QStringLiteral("check")}));
    // Near misses: an extra trailing letter and, next, a different case must both fail, which
    // rules out prefix and case-insensitive matching.
    EXPECT_FALSE(PrivacyConsentLaunch::isSelfCheckOrAutomation({QStringLiteral("app"), QStringLiteral("-uiShotX")}));
    EXPECT_FALSE(PrivacyConsentLaunch::isSelfCheckOrAutomation({QStringLiteral("app"), QStringLiteral("-autojoin")}));
    EXPECT_FALSE(PrivacyConsentLaunch::isSelfCheckOrAutomation(
        {QStringLiteral("app"), QStringLiteral("-errorReportSelfCheck")}));
}

} // namespace
