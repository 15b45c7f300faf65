// The settings sheet's actions on the home window and the privacy page: which actions leave the
// sheet on screen, the account refresh and the login gate after logging out, the refused update check while a
// re-consent is pending, the cancel-account hand-over and the login check after closing.
#include "app/Account/HomeCancelAccountSheetController.h"
#include "app/Account/HomeSettingsRowButton.h"
#include "app/Account/HomeSettingsSheetController.h"
#include "app/Account/MeetingLoginWindowController.h"
#include "app/Home/HomePages.h"
#include "app/Home/ViewController/HomeSettingsPart.h"
#include "app/Shared/HomeKit/HomeTheme.h"
#include "tests/app/Home/HomeHarness.h"

#include <QAbstractButton>
#include <QDialog>
#include <QLabel>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

using namespace qv::test;

// The values double as indexes into the sheet's rows(), so their order has to follow the order of
// the rows in the sheet: privacy is 0 and logout is 4, the last of the five.
enum Row { privacy, about, checkUpdate, cancelAccount, logout };

// Wraps the home harness with the real pages and a recorder for opened links. Call open() before
// the other helpers, because they go through pages and h.home, which are not set up until then.
struct SettingsHarness {
    HomeHarness h;
    HomePages *pages = nullptr;
    std::vector<QUrl> opened;

    SettingsHarness()
    {
        // The raw pointer is taken before the return hands ownership away. It gives part() access
        // to the pages afterwards but keeps nothing alive.
        h.makeHooks = [this] {
            auto made = std::make_unique<HomePages>();
            pages = made.get();
            return made;
        };
    }
    HomeViewController &open(bool signedIn = true)
    {
        h.consent.markAgreed(QStringLiteral("2.9"));
        // The account reply is scripted before signing in and opening, so the token check made at
        // start-up finds an answer.
        h.server().on(
            "GET", "/api/v1/meeting/auth/me",
            HttpFixture::Reply::json(200, envelope({{"id", 1}, {"phone", "13800000001"}, {"displayName", "林老师"}})),
            true);
        if (signedIn)
            h.signIn();
        HomeViewController &home = h.open();
        EXPECT_TRUE(h.configResolved());
        // The start-up token check answered, so nothing of it outlives the test.
        if (signedIn) {
            EXPECT_TRUE(waitUntil([&] { return h.account.account.displayName() == "林老师"; }));
        }
        // Links are recorded instead of reaching a browser, and the returned true reports them as
        // opened.
        part().setOpenUrl([this](const QUrl &url) {
            opened.push_back(url);
            return true;
        });
        return home;
    }
    HomeSettingsPart &part() { return pages->settings(*h.home); }
    HomeSettingsSheetController *sheet() { return part().settingsSheet(); }
    // Needs a sheet on screen, since sheet() is null once the part has let go of it. The checked
    // at() throws if the sheet has fewer rows than the enum expects.
    void click(Row row) { sheet()->rows().at(std::size_t(row))->click(); }
    QString status() { return h.home->statusLabel()->text(); }
    QColor statusColor() { return h.home->statusLabel()->palette().color(QPalette::WindowText); }
};

TEST(HomeSettingsActions, OneSheetAtATimeFilledWithTheAccount)
{
    SettingsHarness s;
    s.open();
    s.h.home->hooks().presentSettings(*s.h.home);
    HomeSettingsSheetController *first = s.sheet();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->windowModality(), Qt::WindowModal);
    EXPECT_EQ(first->parentWidget(), s.h.window.get());
    s.h.home->hooks().presentSettings(*s.h.home);
    // A second request keeps the same controller, so the pointer comparison would fail if the
    // sheet were rebuilt or stacked.
    EXPECT_EQ(s.sheet(), first);
    EXPECT_EQ(first->rows().size(), 5u);
}

TEST(HomeSettingsActions, PrivacyLeavesTheSheetOpen)
{
    SettingsHarness s;
    s.open();
    s.part().presentSettings();
    s.click(privacy);
    ASSERT_EQ(s.opened.size(), 1u);
    EXPECT_EQ(s.opened[0], QUrl(s.h.environment().bizBase + "/privacy"));
    ASSERT_NE(s.sheet(), nullptr);
    EXPECT_TRUE(s.sheet()->isVisible());
}

TEST(HomeSettingsActions, UpdateCheckWaitsForThePendingReconsent)
{
    SettingsHarness s;
    s.open();
    s.part().presentSettings();
    // The policy turns stale while the sheet is already open, so the refusal has to come from the
    // click itself. It starts no check, leaves a red line on the home page and keeps the sheet.
    s.h.consent.setPolicyStale(true);
    s.click(checkUpdate);
    EXPECT_EQ(s.h.account.updater.checks, 0);
    EXPECT_EQ(s.status(), "请先完成隐私政策确认");
    EXPECT_EQ(s.statusColor(), HomeTheme::dangerRed);
    ASSERT_NE(s.sheet(), nullptr);
    s.h.consent.setPolicyStale(false);
    // The part drops its own pointer at once, while the widget may hide or be deleted later. A
    // QPointer turns null on deletion, so the wait below accepts either outcome without touching a
    // dead object.
    QPointer<HomeSettingsSheetController> sheet = s.sheet();
    s.click(checkUpdate);
    EXPECT_EQ(s.h.account.updater.checks, 1);
    EXPECT_EQ(s.sheet(), nullptr);
    EXPECT_TRUE(waitUntil([&] { return !sheet || !sheet->isVisible(); }));
}

TEST(HomeSettingsActions, CancelAccountReplacesTheSheet)
{
    SettingsHarness s;
    s.open();
    s.part().presentSettings();
    s.click(cancelAccount);
    EXPECT_EQ(s.sheet(), nullptr);
    HomeCancelAccountSheetController *cancel = s.part().cancelAccountSheet();
    ASSERT_NE(cancel, nullptr);
    ASSERT_TRUE(waitUntil([&] { return cancel->sheet()->isVisible(); }));
    EXPECT_EQ(cancel->sheet()->windowModality(), Qt::WindowModal);
    // The cancellation done: the account refresh and its line.
    s.h.account.account.clear();
    // The completion is invoked by hand and has to follow the clearing above, because the refresh
    // is expected to find nobody signed in.
    cancel->onCompleted();
    EXPECT_EQ(s.status(), "账号已注销");
    EXPECT_FALSE(s.h.home->loggedIn());
}

// The sheet showing the account goes with it, and the gate comes up on the next turn.
TEST(HomeSettingsActions, LogoutClosesTheSheetAndBringsTheLoginGate)
{
    SettingsHarness s;
    s.open();
    s.part().presentSettings();
    QPointer<HomeSettingsSheetController> sheet = s.sheet();
    s.click(logout);
    EXPECT_TRUE(s.h.account.account.token().isEmpty());
    EXPECT_FALSE(s.h.home->loggedIn());
    EXPECT_EQ(s.status(), "已退出登录");
    EXPECT_EQ(s.statusColor(), HomeTheme::mutedSoft);
    EXPECT_EQ(s.sheet(), nullptr);
    // Has to be looked at before the wait below, which lets the event loop run and the gate
    // appear.
    EXPECT_EQ(s.h.gate(), nullptr) << "the gate comes on the next turn";
    EXPECT_TRUE(waitUntil([&] { return s.h.gate() != nullptr; }));
    EXPECT_TRUE(!sheet || !sheet->isVisible());
}

TEST(HomeSettingsActions, TheLoginGateTakingTheWindowClosesTheSheet)
{
    SettingsHarness s;
    s.open();
    s.part().presentSettings();
    QPointer<HomeSettingsSheetController> sheet = s.sheet();
    // Calls the hook directly, without a gate, so closing the sheet is shown to depend on the hook
    // alone.
    s.h.home->hooks().dismissSignedInSheets(*s.h.home);
    EXPECT_EQ(s.sheet(), nullptr);
    EXPECT_TRUE(waitUntil([&] { return !sheet || !sheet->isVisible(); }));
}

} // namespace
