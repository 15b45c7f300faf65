// The home view's spine: configuration and re-consent, the token check, the entry login gate and
// its grace, pending login actions, the toast, the automation join and the greeting.
#include "app/Account/MeetingLoginWindowController.h"
#include "app/Home/HomeJoinBarView.h"
#include "app/Home/HomeRailView.h"
#include "app/Home/HomeRoutes.h"
#include "app/Home/HomeToastView.h"
#include "app/Home/ViewController/HomeToasts.h"
#include "app/Shared/HomeKit/HomePassthroughLabel.h"
#include "app/Shared/HomeKit/HomeTheme.h"
#include "tests/app/Home/HomeHarness.h"
#include "tests/fixtures/ChildProcess.h"
#include "tests/fixtures/LayoutCheck.h"

#include <unistd.h>

#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

using qv::json::Json;
using qv::test::HomeHarness;
using Reply = qv::test::HttpFixture::Reply;
using Config = HomeViewController::ClientVideoConfig;

// The values the home view falls back to; a case that expects them is one where the server
// supplied nothing usable.
const Config kDefaults;

// Runs the start-up configuration request against seven kinds of answer. Each row gets a harness
// of its own, so no stored consent or reply carries over from one to the next.
TEST(HomeViewControllerTest, TheConfigurationDecidesProfilesAndThePolicyVersion)
{
    // In the row "key by key" every number is judged alone. Width 1280 and height 480.0 are taken,
    // the latter because it is whole. Height 0, the string "30", 4294967296 (2^32, too large for
    // 32 bits) and 24.5 are refused, and their places hold 720, 15, 960 and 15.
    struct Case {
        const char *name;
        Reply reply;
        Config config;
        // Null here means consent was given with no version on record. Such a user is not asked
        // again; the server's version is simply filled in, as the row "back-filled version"
        // expects.
        QString storedVersion; // before
        QString versionAfter;
    } cases[] = {
        {"server down", {.drop = true}, kDefaults, QString(), QString()},
        {"malformed", Reply::text(200, "<html>"), kDefaults, QString(), QString()},
        {"error envelope", Reply::json(200, {{"code", 500}, {"message", "x"}}), kDefaults, QString(), QString()},
        {"only record", Reply::json(200, qv::test::configReply({{"video", {{"record", {{"width", 1280}}}}}})),
         kDefaults, QString(), QString()},
        {"key by key",
         Reply::json(200,
                     qv::test::configReply(
                         {{"video",
                           {{"record", {{"width", 1280}, {"height", 0}, {"frameRate", "30"}}},
                            {"interactive", {{"width", 4294967296LL}, {"height", 480.0}, {"frameRate", 24.5}}}}}})),
         {{1280, 720, 15}, {960, 480, 15}},
         QString(),
         QString()},
        {"back-filled version", Reply::json(200, qv::test::configReply({{"policy", {{"version", "2.9"}}}})), kDefaults,
         QString(), QStringLiteral("2.9")},
        {"same version", Reply::json(200, qv::test::configReply({{"policy", {{"version", "2.9"}}}})), kDefaults,
         QStringLiteral("2.9"), QStringLiteral("2.9")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HomeHarness h;
        // Consent and the reply must be in place before open(), because opening is what sends the
        // configuration request.
        h.consent.markAgreed(c.storedVersion);
        h.server().on("GET", "/api/v1/config", c.reply, true);
        HomeViewController &home = h.open();
        ASSERT_TRUE(h.configResolved());
        EXPECT_EQ(home.videoConfig(), c.config);
        EXPECT_EQ(h.consent.agreedVersion(), c.versionAfter);
        EXPECT_FALSE(h.consent.policyStale());
        EXPECT_FALSE(home.config().reconsentPresented());
        // The updater hears of the appearance even when the configuration failed, so a dead server
        // does not hold back the work deferred until the answer.
        EXPECT_FALSE(h.account.updater.appearances.empty());
        // Logged out with consent: the gate comes up once the configuration is in.
        EXPECT_TRUE(qv::test::waitUntil([&] { return h.gate() != nullptr; }));
    }
}

// The agreed 2.8 differs from the served 2.9, so the consent goes stale. Uploads, the updater and
// further token checks must then wait for the answer to the sheet, and resume exactly once after
// it.
TEST(HomeViewControllerTest, AChangedPolicyIsPutToTheUserOnceAndHoldsTheDeferredWork)
{
    HomeHarness h;
    h.consent.markAgreed(QStringLiteral("2.8"));
    // Signed in, so that agreeing has a token check to resume.
    h.signIn();
    h.server().on("GET", "/api/v1/config", Reply::json(200, qv::test::configReply({{"policy", {{"version", "2.9"}}}})),
                  true);
    h.server().on("GET", "/api/v1/meeting/auth/me",
                  Reply::json(200, qv::test::envelope({{"id", 5}, {"phone", ""}, {"displayName", ""}})), true);
    HomeViewController &home = h.open();
    // Asserted, not expected: the pointer is dereferenced right below.
    ASSERT_TRUE(qv::test::waitUntil([&] { return home.config().reconsentWindow() != nullptr; }));
    PrivacyConsentWindowController *sheet = home.config().reconsentWindow();
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(h.consent.policyStale());
    // A second decision while the sheet is up shows nothing more.
    home.config().applyPolicyVersion(QStringLiteral("2.9"));
    EXPECT_EQ(home.config().reconsentWindow(), sheet);
    // Gives queued work its chance to run, so that the zeros below show it being held and not
    // merely late.
    h.settle();
    EXPECT_EQ(h.uploads, 0);
    EXPECT_TRUE(h.account.updater.appearances.empty());
    EXPECT_EQ(h.gate(), nullptr);
    // The check of the appearance may have left before the answer; nothing asks again until agreed.
    const int checksBefore = h.requestsTo("/api/v1/meeting/auth/me");
    EXPECT_LE(checksBefore, 1);

    // Agreeing works within the call: the version, the stale flag, the upload and the updater's
    // notice are checked at once, without running the event loop. Only the token check is waited
    // for, since its request has to reach the server.
    sheet->agreeTapped();
    EXPECT_EQ(h.consent.agreedVersion(), QStringLiteral("2.9"));
    EXPECT_FALSE(h.consent.policyStale());
    EXPECT_EQ(h.uploads, 1);
    EXPECT_FALSE(h.account.updater.appearances.empty());
    EXPECT_TRUE(qv::test::waitUntil([&] { return h.requestsTo("/api/v1/meeting/auth/me") == checksBefore + 1; }));
    EXPECT_EQ(h.terminations, 0);
}

// Closing the sheet without agreeing counts as a refusal. The harness counts the request to
// terminate, which lets the test go on and see that the old version is still the agreed one.
TEST(HomeViewControllerTest, RefusingTheChangedPolicyEndsTheApplication)
{
    HomeHarness h;
    h.consent.markAgreed(QStringLiteral("2.8"));
    h.server().on("GET", "/api/v1/config", Reply::json(200, qv::test::configReply({{"policy", {{"version", "2.9"}}}})),
                  true);
    HomeViewController &home = h.open();
    ASSERT_TRUE(qv::test::waitUntil([&] { return home.config().reconsentWindow() != nullptr; }));
    // 0 is QDialog's Rejected result, the one a dialog also ends with when it is dismissed.
    home.config().reconsentWindow()->done(0);
    EXPECT_EQ(h.terminations, 1);
    EXPECT_EQ(h.consent.agreedVersion(), QStringLiteral("2.8"));
}

// The versions differ just as in the two tests above, and only the launch argument keeps the sheet
// and the upload away. The home view still learns the served version.
TEST(HomeViewControllerTest, ASelfCheckLaunchStoresTheVersionAndDoesNothingElse)
{
    HomeHarness h;
    h.consent.markAgreed(QStringLiteral("2.8"));
    // Arguments have to be added before open() for the start-up to see them.
    h.arguments << QStringLiteral("-centerCheck");
    h.server().on("GET", "/api/v1/config", Reply::json(200, qv::test::configReply({{"policy", {{"version", "2.9"}}}})),
                  true);
    HomeViewController &home = h.open();
    ASSERT_TRUE(h.configResolved());
    EXPECT_EQ(home.policyVersion(), QStringLiteral("2.9"));
    EXPECT_FALSE(home.config().reconsentPresented());
    EXPECT_EQ(h.uploads, 0);
}

// Each row starts from a state in which the gate may come up, then adds one obstacle. The
// blocker's text must name that obstacle, and a new gate may appear only when the text is empty.
TEST(HomeViewControllerTest, TheGateNeedsAllTenConditions)
{
    struct Case {
        const char *blocker;
        // Runs after the first gate has been closed and before the conditions are asked, so its
        // change is the only thing in the way.
        std::function<void(HomeHarness &)> arrange;
        bool allowBeforeConfig = false;
    } cases[] = {
        {"", [](HomeHarness &) {}},
        {"window hidden", [](HomeHarness &h) { h.window->hide(); }},
        {"forced update", [](HomeHarness &h) { h.account.updater.force = true; }},
        {"re-consent pending", [](HomeHarness &h) { h.consent.setPolicyStale(true); }},
        {"no consent",
         [](HomeHarness &h) { h.account.defaults.remove(QString::fromLatin1(PrivacyConsentStore::acceptedAtKey)); }},
        {"logged in", [](HomeHarness &h) { h.signIn(); }},
        {"minimised", [](HomeHarness &h) { h.window->showMinimized(); }},
        {"other sheet",
         [](HomeHarness &h) {
             // Owned by the home window, which deletes it along with its other children.
             auto *sheet = new QDialog(h.window.get());
             sheet->setWindowModality(Qt::WindowModal);
             sheet->show();
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.blocker);
        HomeHarness h;
        h.consent.markAgreed(QString());
        h.server().on("GET", "/api/v1/config", Reply::json(200, qv::test::configReply(Json::object())), true);
        // Sets the common starting point explicitly; the row "forced update" turns it on again
        // later.
        h.account.updater.force = false;
        h.open();
        ASSERT_TRUE(qv::test::waitUntil([&] { return h.gate() != nullptr; }));
        // The first gate proves the starting point is clear. It has to be closed again, or every
        // row would answer "gate up" instead of its own blocker.
        h.gate()->systemClose();
        ASSERT_TRUE(qv::test::waitUntil([&] { return !h.home->account().gateUp(); }));
        c.arrange(h);
        h.settle();
        EXPECT_EQ(h.home->account().gateBlocker(c.allowBeforeConfig), QString::fromLatin1(c.blocker));
        // The gate is compared by identity, because gate() alone would not tell a newly presented
        // one from what was there before.
        MeetingLoginWindowController *before = h.gate();
        h.home->presentEntryLoginGateIfNeeded(c.allowBeforeConfig);
        EXPECT_EQ(h.gate() != before, QString::fromLatin1(c.blocker).isEmpty());
        if (QString::fromLatin1(c.blocker).isEmpty()) {
            // The gate that is up is the tenth condition.
            EXPECT_EQ(h.home->account().gateBlocker(false), QStringLiteral("gate up"));
            // A sheet over the content; the window's frame stays live for quitting.
            EXPECT_EQ(h.gate()->window()->windowModality(), Qt::NonModal);
            EXPECT_FALSE(h.window->centralWidget()->isEnabled());
            EXPECT_EQ(h.gate()->window()->parentWidget(), h.window.get());
            EXPECT_TRUE(h.gate()->gateMode());
        }
    }
    // Without a window and before the configuration.
    HomeHarness h;
    h.consent.markAgreed(QString());
    // The request never gets an answer, so the configuration stays pending for the rest of the
    // test.
    h.server().on("GET", "/api/v1/config", {.hang = true});
    // Opens the home view but leaves its window unshown, which has to be reported first even
    // though the configuration is missing too.
    h.open(false);
    EXPECT_EQ(h.home->account().gateBlocker(true), QStringLiteral("window hidden"));
    h.window->show();
    ASSERT_TRUE(qv::test::waitUntil([&] { return h.window->isVisible(); }));
    EXPECT_EQ(h.home->account().gateBlocker(false), QStringLiteral("configuration pending"));
    // Passing true waives the configuration condition and nothing else: with the window now
    // visible no blocker is left, while false still names the configuration.
    EXPECT_EQ(h.home->account().gateBlocker(true), QString());
}

// The grace lets the gate come up without a configuration once 1500 ms have passed on the
// harness's clock.
TEST(HomeViewControllerTest, ASlowConfigurationDelaysTheGateByTheGraceOnly)
{
    HomeHarness h;
    h.consent.markAgreed(QString());
    h.server().on("GET", "/api/v1/config", {.hang = true});
    h.open();
    // The clock may only be moved once both tasks are registered; a timer armed after the jump
    // would count from the later time and miss the boundary.
    ASSERT_TRUE(qv::test::waitUntil([&] { return h.time().pendingTasks() >= 2; })); // the grace and the request
    // 1499 ms and then 1 ms more pin the limit at exactly 1500.
    h.advance(std::chrono::milliseconds(1499));
    EXPECT_EQ(h.gate(), nullptr);
    h.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(qv::test::waitUntil([&] { return h.gate() != nullptr; }));

    // Without consent there is no grace and no gate.
    HomeHarness fresh;
    fresh.server().on("GET", "/api/v1/config", {.hang = true});
    fresh.open();
    fresh.settle();
    // Two seconds is well past the 1500 ms grace, so a gate wrongly armed without consent would be
    // up by now.
    fresh.advance(std::chrono::seconds(2));
    EXPECT_EQ(fresh.gate(), nullptr);
}

// Only a business code that says the login has expired clears the account: 50005 does, whatever
// the HTTP status. Code 40001, or a bare 401 without a code, leaves the user signed in. An
// accepted answer replaces the name only when it brings one.
TEST(HomeViewControllerTest, TheTokenCheckKeepsRefreshesOrClearsTheAccount)
{
    struct Case {
        const char *name;
        Reply reply;
        bool cleared;
        // The display name expected afterwards; null where the account is cleared.
        QString name_;
    } cases[] = {
        {"accepted with a new name",
         Reply::json(200, qv::test::envelope({{"id", 5}, {"phone", ""}, {"displayName", "新名字"}})), false,
         QStringLiteral("新名字")},
        {"accepted with an empty name", Reply::json(200, qv::test::envelope({{"id", 5}, {"displayName", ""}})), false,
         QStringLiteral("演示")},
        {"50005 over HTTP 401", Reply::json(401, qv::test::bizError(50005, "expired")), true, QString()},
        {"40001", Reply::json(200, qv::test::bizError(40001, "busy")), false, QStringLiteral("演示")},
        {"401 without a code", Reply::json(401, {{"detail", "no"}}), false, QStringLiteral("演示")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HomeHarness h;
        h.consent.markAgreed(QString());
        h.signIn();
        h.server().on("GET", "/api/v1/config", Reply::json(200, qv::test::configReply(Json::object())), true);
        h.server().on("GET", "/api/v1/meeting/auth/me", c.reply);
        HomeViewController &home = h.open();
        ASSERT_TRUE(qv::test::waitUntil([&] { return h.requestsTo("/api/v1/meeting/auth/me") == 1; }));
        // The result is not asserted, since the expectations below state the outcome and give the
        // clearer message when it differs.
        qv::test::waitUntil([&] { return c.cleared ? !home.loggedIn() : h.account.account.displayName() == c.name_; });
        EXPECT_EQ(home.loggedIn(), !c.cleared);
        EXPECT_EQ(h.account.account.displayName(), c.name_);
        if (c.cleared) {
            EXPECT_EQ(home.statusLabel()->text(), QStringLiteral("会议登录已失效，请重新登录"));
            EXPECT_EQ(home.statusLabel()->palette().color(QPalette::WindowText), HomeTheme::dangerRed);
            // Clearing the account leaves a consenting user logged out, which is what raises the
            // gate.
            EXPECT_TRUE(qv::test::waitUntil([&] { return h.gate() != nullptr; }));
        } else {
            EXPECT_TRUE(home.statusLabel()->text().isEmpty());
            EXPECT_TRUE(home.greetLabel()->text().contains(c.name_));
        }
    }
}

// No answer at all is treated like a failed check, not like an expired login: the account stays.
TEST(HomeViewControllerTest, ATimedOutTokenCheckKeepsTheAccount)
{
    HomeHarness h;
    h.consent.markAgreed(QString());
    h.signIn();
    h.server().on("GET", "/api/v1/config", Reply::json(200, qv::test::configReply(Json::object())), true);
    h.server().on("GET", "/api/v1/meeting/auth/me", {.hang = true});
    h.open();
    ASSERT_TRUE(qv::test::waitUntil([&] { return h.requestsTo("/api/v1/meeting/auth/me") == 1; }));
    // The time-out has to be scheduled before the clock moves, or the 20 seconds would pass
    // without it.
    ASSERT_TRUE(qv::test::waitUntil([&] { return h.time().pendingTasks() >= 1; }));
    h.advance(std::chrono::seconds(20));
    // The log line is the only visible sign that the time-out was handled. Without waiting for it,
    // the check of loggedIn() could pass before anything had happened.
    EXPECT_TRUE(qv::test::waitUntil(
        [&] { return h.account.errors.log().contains(QStringLiteral("启动校验 token 失败(保留登录态)")); }));
    EXPECT_TRUE(h.home->loggedIn());
}

// The home view and its account store go while the token check is out: its answer (the time-out)
// finds no store and touches nothing.
TEST(HomeViewControllerTest, ATokenCheckAnsweredAfterTheAccountStoreIsGoneIsDropped)
{
    HomeHarness h;
    h.consent.markAgreed(QString());
    h.signIn();
    // A second store over the same defaults, which the test can destroy while h.account.account
    // lives on to be asked for the token at the end.
    h.ownStore = std::make_unique<MeetingAccountStore>(h.account.defaults);
    h.server().on("GET", "/api/v1/config", Reply::json(200, qv::test::configReply(Json::object())), true);
    h.server().on("GET", "/api/v1/meeting/auth/me", {.hang = true});
    h.open();
    ASSERT_TRUE(qv::test::waitUntil([&] { return h.requestsTo("/api/v1/meeting/auth/me") == 1; }));
    ASSERT_TRUE(qv::test::waitUntil([&] { return h.time().pendingTasks() >= 1; }));
    // The view goes first and the store last, so nothing that is still alive uses the store when
    // it is destroyed.
    h.home.reset();
    h.window.reset();
    h.ownStore.reset();
    // Delivers the outstanding request's time-out now that its receivers are gone.
    h.advance(std::chrono::seconds(20));
    EXPECT_TRUE(qv::test::waitUntil(
        [&] { return h.account.errors.log().contains(QStringLiteral("启动校验结果到达时账号存储已不在,忽略")); }));
    EXPECT_EQ(h.account.account.token(), QStringLiteral("tok-1"));
}

// The answer belongs to the account that was signed in when the request left. If that account has
// changed meanwhile, neither an expiry nor a success may be applied: tok-2 is not cleared because
// tok-1 expired, and a logout is not reversed by a late success.
TEST(HomeViewControllerTest, ALateTokenCheckAnswerNeverUndoesANewerAccount)
{
    struct Case {
        const char *name;
        Json answer;
        int status;
        std::function<void(HomeHarness &)> during;
        QString tokenAfter;
    } cases[] = {
        {"50004 after another login", qv::test::bizError(50004, "expired"), 200,
         [](HomeHarness &h) {
             h.account.account.save(QStringLiteral("tok-2"), QStringLiteral("139"), QStringLiteral("新"));
         },
         QStringLiteral("tok-2")},
        {"success after a logout", qv::test::envelope({{"id", 5}, {"displayName", "旧"}}), 200,
         [](HomeHarness &h) { h.account.account.clear(); }, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HomeHarness h;
        h.consent.markAgreed(QString());
        h.signIn();
        h.server().on("GET", "/api/v1/config", Reply::json(200, qv::test::configReply(Json::object())), true);
        Reply late = Reply::json(c.status, c.answer);
        // Holds the answer back long enough for the account to change while the request is out.
        late.delay = std::chrono::milliseconds(300);
        h.server().on("GET", "/api/v1/meeting/auth/me", late);
        h.open();
        // The request must have reached the server before the change, so that it was sent for the
        // first account.
        ASSERT_TRUE(qv::test::waitUntil([&] { return h.requestsTo("/api/v1/meeting/auth/me") == 1; }));
        c.during(h);
        // Waiting for this log line proves the late answer has arrived and been dropped. The token
        // would look right before that as well.
        ASSERT_TRUE(qv::test::waitUntil(
            [&] { return h.account.errors.log().contains(QStringLiteral("启动校验结果到达时账号已变化")); }));
        EXPECT_EQ(h.account.account.token(), c.tokenAfter);
    }
}

// Two separate paths start a run after the login, yet each action may run only once and in the
// order it was added.
TEST(HomeViewControllerTest, PendingActionsRunOnceEachInOrderAfterTheLogin)
{
    HomeHarness h;
    h.consent.markAgreed(QString());
    h.server().on("GET", "/api/v1/config", Reply::json(200, qv::test::configReply(Json::object())), true);
    HomeViewController &home = h.open();
    ASSERT_TRUE(qv::test::waitUntil([&] { return h.gate() != nullptr; }));
    QStringList ran;
    home.addPendingLoginAction([&] { ran << QStringLiteral("first"); });
    home.addPendingLoginAction([&] { ran << QStringLiteral("second"); });
    // Logged out, a run keeps the list.
    home.runPendingLoginActions();
    EXPECT_TRUE(ran.isEmpty());
    // The login as the gate performs it: the account is stored (the observer closes the gate and
    // queues a run), then the gate's success queues another.
    const std::function<void()> success = h.gate()->onSuccess;
    // The callback was copied out beforehand because signing in closes the gate it belongs to.
    h.signIn();
    EXPECT_FALSE(home.account().gateUp());
    success();
    // Two turns of the loop, so that both queued runs have had their chance and a repeated action
    // would show up in the list.
    h.settle();
    h.settle();
    EXPECT_EQ(ran, (QStringList {QStringLiteral("first"), QStringLiteral("second")}));
    EXPECT_EQ(home.account().pendingLoginActionCount(), 0u);
    EXPECT_EQ(h.gate(), nullptr);
    // The observer and the gate's success both end the login: the signed-in lists were asked for
    // once each.
    for (const char *load : {"refreshTodo", "refreshReplay", "loadSideTodoItems", "loadMeetingPortal", "loadSchedule"})
        EXPECT_EQ(h.hookCalls.count(QLatin1String(load)), 1) << load;
}

// The reset and the closing of sheets happen inside clear() itself, so they are checked without
// running the loop. The gate is only queued there, hence still null right after and waited for at
// the end.
TEST(HomeViewControllerTest, ALogoutResetsTheListsClosesTheSheetsAndRaisesTheGateNextTurn)
{
    HomeHarness h;
    h.consent.markAgreed(QString());
    h.signIn();
    h.server().on("GET", "/api/v1/config", Reply::json(200, qv::test::configReply(Json::object())), true);
    h.server().on("GET", "/api/v1/meeting/auth/me", Reply::json(200, qv::test::envelope({{"id", 1}})), true);
    HomeViewController &home = h.open();
    ASSERT_TRUE(h.configResolved());
    EXPECT_TRUE(home.account().homeDataLoaded());
    h.account.account.clear();
    EXPECT_FALSE(home.account().homeDataLoaded());
    EXPECT_TRUE(h.hookCalls.contains(QStringLiteral("resetSignedInLists")));
    EXPECT_TRUE(h.hookCalls.contains(QStringLiteral("dismissSignedInSheets")));
    EXPECT_EQ(h.gate(), nullptr);
    EXPECT_TRUE(qv::test::waitUntil([&] { return h.gate() != nullptr; }));
}

// The toast lasts 4200 ms from its latest text. The second text comes at 4000, so it stays until
// 8200 and not until 4200, when the first would have ended.
TEST(HomeViewControllerTest, TheToastKeepsItsFullTimeAfterTheLatestText)
{
    HomeHarness h;
    HomeViewController &home = h.open();
    // Away from the home page the toast sits in the middle of the main view; the home page places
    // it differently, so the centre could not be checked there.
    home.showPage(HomeViewController::Page::todo);
    HomeToastView *toast = home.toasts().view();
    home.showHomeToast(QStringLiteral("  第一条  "));
    EXPECT_TRUE(toast->isVisible());
    EXPECT_EQ(toast->text(), QStringLiteral("第一条"));
    EXPECT_GE(toast->width(), 120);
    h.advance(std::chrono::milliseconds(4000));
    home.showHomeToast(QStringLiteral("第二条"));
    // Text that is blank after trimming is ignored and leaves the second message standing.
    home.showHomeToast(QStringLiteral(" \n "));
    EXPECT_EQ(toast->text(), QStringLiteral("第二条"));
    h.advance(std::chrono::milliseconds(4199));
    EXPECT_TRUE(toast->isVisible());
    h.advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(toast->isVisible());
    // A hidden widget keeps its geometry, so the position can still be read after the toast has
    // gone.
    const QRect centred = toast->geometry();
    EXPECT_NEAR(centred.center().x(), home.mainView()->width() / 2, 1);
    EXPECT_NEAR(centred.center().y(), home.mainView()->height() / 2, 1);
}

TEST(HomeViewControllerTest, OnTheHomePageTheToastStandsClearOfTheTilesLabels)
{
    // A class that has ended, joined from the home page: at the home window's own size the
    // column's middle falls on the tiles' labels, so the toast stands under them.
    for (const QSize size : {QSize(1120, 720), QSize(1920, 1080)}) {
        SCOPED_TRACE(size.width());
        HomeHarness h;
        HomeViewController &home = h.open();
        h.window->resize(size);
        // The resize reaches the view through the event loop. Measuring earlier would check the
        // layout of the old size.
        ASSERT_TRUE(qv::test::waitUntil([&] { return home.view()->size() == size; }));
        home.showHomeToast(QStringLiteral("课程已结束"));
        HomeToastView *toast = home.toasts().view();
        ASSERT_TRUE(toast->isVisible());
        const QStringList findings = qv::test::LayoutCheck::findings(*home.view(), QStringLiteral("home-toast"));
        EXPECT_TRUE(findings.isEmpty()) << findings.join(QLatin1Char('\n')).toStdString();
        // Only the horizontal centre is fixed here, since the toast gives up the vertical one to
        // clear the labels.
        EXPECT_NEAR(toast->geometry().center().x(), home.mainView()->width() / 2, 1);
    }
}

// Captures what goes to standard error (the system log) while it lives.
class StandardErrorCapture {
public:
    // Works on the descriptor and not on a stream: the original is kept with dup, then descriptor
    // 2 is pointed at the temporary file. Anything in this process that writes there is caught,
    // whichever logging call it came from.
    StandardErrorCapture()
    {
        file_.open();
        saved_ = ::dup(2);
        ::dup2(file_.handle(), 2);
    }
    ~StandardErrorCapture() { restore(); }
    // Ends the capture before reading, so it belongs after the last output of interest; later
    // output goes to the real standard error again. The file is read through a second QFile, which
    // starts at the beginning whatever the writing position.
    QString text()
    {
        restore();
        QFile read(file_.fileName());
        read.open(QIODevice::ReadOnly);
        return QString::fromUtf8(read.readAll());
    }

private:
    void restore()
    {
        // Makes a second call harmless: text() may already have restored the descriptor when the
        // destructor runs.
        if (saved_ < 0)
            return;
        ::dup2(saved_, 2);
        ::close(saved_);
        saved_ = -1;
    }
    QTemporaryFile file_;
    // The duplicate of the original descriptor 2, owned by this object; -1 when there is nothing
    // to restore.
    int saved_ = -1;
};

// The link carries a token that the join needs but the log must not show. The bar therefore has to
// hold the full link, while the captured log has the three autoJoin lines without the secret.
TEST(HomeViewControllerTest, TheAutomationJoinFillsTheBarAndFiresAfterItsDelayWithoutLoggingSecrets)
{
    HomeHarness h;
    const QString link = QStringLiteral("quorvane://join?token=secret-abc&room=1");
    h.arguments << QStringLiteral("-autoJoin") << QStringLiteral("-link") << link;
    // Starts before open(), which already logs that the join is armed.
    StandardErrorCapture capture;
    HomeViewController &home = h.open();
    EXPECT_EQ(home.joinBar()->field()->text(), link);
    // 599 ms and then 1 ms more fix the delay at 600.
    h.advance(std::chrono::milliseconds(599));
    EXPECT_FALSE(h.hookCalls.contains(QStringLiteral("onJoin")));
    h.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(h.hookCalls.count(QStringLiteral("onJoin")), 1);
    // Taken only after the join has fired, because text() stops the capture.
    const QString logged = capture.text();
    EXPECT_TRUE(logged.contains(QStringLiteral("Quorvane: autoJoin armed, args=")));
    EXPECT_TRUE(logged.contains(QStringLiteral("Quorvane: autoJoin 使用 -link ")));
    EXPECT_TRUE(logged.contains(QStringLiteral("Quorvane: autoJoin firing")));
    EXPECT_FALSE(logged.contains(QStringLiteral("secret-abc"))) << logged.toStdString();

    // "-link" as the last argument falls back to the "link" default.
    HomeHarness fallback;
    // Set before open(), which fills the bar from it when no value follows "-link".
    fallback.account.defaults.setString(QStringLiteral("link"), QStringLiteral("ABCD2345"));
    fallback.arguments << QStringLiteral("-autoJoin") << QStringLiteral("-link");
    EXPECT_EQ(fallback.open().joinBar()->field()->text(), QStringLiteral("ABCD2345"));
}

// Logged out, the greeting has no comma and no name. With an account the comma and a name follow,
// and the sub-line gains the day's schedule once a summary is set.
TEST(HomeViewControllerTest, TheGreetingNamesTheAccountAndTheSubLineTheSchedule)
{
    HomeHarness h;
    HomeViewController &home = h.open();
    // Counted, so that a greeting written twice fails as well as a missing one.
    EXPECT_EQ(home.greetLabel()->text().count(QStringLiteral("下午好")), 1);
    EXPECT_FALSE(home.greetLabel()->text().contains(QStringLiteral("，")));
    EXPECT_FALSE(home.greetSubLabel()->text().contains(QStringLiteral("·")));
    // A display name of blanks counts as none, and the phone number takes its place.
    h.account.account.save(QStringLiteral("tok-1"), QStringLiteral("13800000001"), QStringLiteral("  "));
    EXPECT_TRUE(home.greetLabel()->text().contains(QStringLiteral("，")));
    EXPECT_TRUE(home.greetLabel()->text().contains(QStringLiteral("13800000001")));
    // A summary with 0 meetings reads as a day without arrangements; the 3 given further down is
    // spelled out as a number. updateGreeting() follows each time to put the summary into the
    // label.
    home.setScheduleSummary(true, 0);
    home.updateGreeting();
    EXPECT_TRUE(home.greetSubLabel()->text().endsWith(QStringLiteral(" · 今天没有安排")));
    home.setScheduleSummary(true, 3);
    home.updateGreeting();
    EXPECT_TRUE(home.greetSubLabel()->text().endsWith(QStringLiteral(" · 今天 3 场会议")));
}

TEST(HomeViewControllerTest, PagesFollowTheRailByNameAndOnlyTheHomePageHasTheJoinBar)
{
    // A label created without a parent becomes a top-level window, so counting the top-level
    // labels finds one that was never put into the layout.
    const auto floatingLabels = [] {
        int count = 0;
        for (QWidget *widget : QApplication::topLevelWidgets())
            count += qobject_cast<QLabel *>(widget) != nullptr;
        return count;
    };
    // Counted before the harness exists, so that labels already there are not blamed on the home
    // view.
    const int labelsBefore = floatingLabels();
    HomeHarness h;
    HomeViewController &home = h.open();
    // No view of the home window floats as a window of its own.
    EXPECT_EQ(floatingLabels(), labelsBefore);
    // One tile has to move the page, the rail's selection and the join bar's visibility together,
    // and also reload the page's list.
    home.handleTile(HomeTileAction::replay);
    EXPECT_EQ(home.currentPage(), HomeLayout::Page::replay);
    EXPECT_EQ(home.rail()->selected(), HomeRailItem::replay);
    EXPECT_TRUE(home.page(HomeLayout::Page::replay)->isVisible());
    EXPECT_FALSE(home.page(HomeLayout::Page::home)->isVisible());
    EXPECT_FALSE(home.joinBar()->isVisible());
    EXPECT_TRUE(h.hookCalls.contains(QStringLiteral("refreshReplay")));
    home.showPage(HomeLayout::Page::home);
    EXPECT_TRUE(home.joinBar()->isVisible());
    EXPECT_EQ(home.joinBar()->geometry(), QRect(34, 30, 592, 56));
}

// With another sheet already on the window, the consent cannot be a second window-modal sheet. It
// runs as an application-modal dialog instead, and the call returns only when that is answered.
TEST(HomeViewControllerTest, TheReconsentIsApplicationModalWhenAnotherSheetIsUp)
{
    HomeHarness h;
    h.consent.markAgreed(QStringLiteral("2.8"));
    // Keeps the server from deciding anything, so the version passed in below is the only one
    // applied.
    h.server().on("GET", "/api/v1/config", {.hang = true});
    HomeViewController &home = h.open();
    auto *sheet = new QDialog(h.window.get());
    sheet->setWindowModality(Qt::WindowModal);
    sheet->show();
    // The modal run agrees as soon as its window is up.
    QTimer::singleShot(0, [] {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *consent = qobject_cast<PrivacyConsentWindowController *>(widget);
                consent && consent->isVisible()) {
                EXPECT_EQ(consent->windowModality(), Qt::ApplicationModal);
                consent->agreeTapped();
            }
    });
    // Blocks in the dialog's own event loop, which is why the agreeing timer had to be queued
    // beforehand. On return the answer is already stored and no window is left.
    home.config().applyPolicyVersion(QStringLiteral("2.9"));
    EXPECT_EQ(h.consent.agreedVersion(), QStringLiteral("2.9"));
    EXPECT_EQ(home.config().reconsentWindow(), nullptr);
    EXPECT_FALSE(h.consent.policyStale());
    EXPECT_EQ(h.uploads, 1);
}

TEST(HomeViewControllerTest, TheRailsSupportGoesThroughTheContactPromptAndTheRoutesReachTheUpdater)
{
    HomeHarness h;
    HomeViewController &home = h.open();
    home.rail()->contactButton()->click();
    // Asserted because the lines below index the first call.
    ASSERT_EQ(h.account.contact.calls.size(), 1u);
    EXPECT_EQ(h.account.contact.calls[0].title, QStringLiteral("客服"));
    EXPECT_FALSE(h.account.contact.calls[0].includePermissionHint);
    EXPECT_EQ(h.account.contact.calls[0].over, h.window.get());

    // Built before the flag is set, which shows that the routes ask the updater at each call and
    // do not keep the value from their creation.
    const auto routes = HomeRoutes::live(h.account.updater);
    EXPECT_FALSE(routes->forcedUpdatePending());
    h.account.updater.force = true;
    EXPECT_TRUE(routes->forcedUpdatePending());
    EXPECT_TRUE(home.forcedUpdatePending());
}

// Counts the reloads over one minute on screen and one minute minimised: the first adds one, the
// second adds none.
TEST(HomeViewControllerTest, TheScheduleReloadsEveryMinuteWhileSignedInAndOnScreen)
{
    HomeHarness h;
    h.consent.markAgreed(QString());
    h.signIn();
    h.server().on("GET", "/api/v1/config", {.hang = true});
    h.open();
    // The appearance started the check and the timer.
    ASSERT_TRUE(qv::test::waitUntil([&] { return h.home->account().tokenCheckStarted(); }));
    // The window's activation reloads too; let it pass.
    qv::test::waitUntil([] { return false; }, std::chrono::milliseconds(200));
    // The appearance has already caused some reloads, so only the difference from here on is
    // meaningful.
    const int before = h.hookCalls.count(QStringLiteral("refreshSchedule"));
    h.advance(std::chrono::seconds(60));
    EXPECT_EQ(h.hookCalls.count(QStringLiteral("refreshSchedule")), before + 1);
    h.window->showMinimized();
    // Lets the window's new state arrive before the minute passes.
    h.settle();
    h.advance(std::chrono::seconds(60));
    EXPECT_EQ(h.hookCalls.count(QStringLiteral("refreshSchedule")), before + 1);
}

// The dev server as the business server: its configuration and its answers to the token check.
class HomeDevServerTest : public ::testing::Test {
protected:
    // The server picks its own port, so the address is known only from the line it prints. Until
    // that line appears there is nothing to connect to.
    void SetUp() override
    {
        const auto match =
            server.waitForLine(QRegularExpression(QStringLiteral("listening on (http://127\\.0\\.0\\.1:\\d+)")));
        ASSERT_TRUE(match) << server.output().toStdString();
        base = match->captured(1);
    }
    // Logs in the way a user does: asks for a code, reads it from the server's output and
    // exchanges it for a token. Returns a null string when the code never appears or is not
    // accepted, so callers must check.
    QString demoToken(const QString &phone)
    {
        MeetingNativeApi api(qv::Services::live(), base);
        using Sent = MeetingNativeApi::Result<MeetingNative::CodeCooldown>;
        using Auth = MeetingNativeApi::Result<MeetingNative::AuthResult>;
        qv::test::awaitCompletion<Sent>([&](auto done) { api.sendLoginCode(phone, done); });
        // The phone number is part of the pattern, so a code issued for another number is not
        // picked up.
        const auto code =
            server.waitForLine(QRegularExpression(QStringLiteral("login code for %1: (\\d{6})").arg(phone)));
        if (!code)
            return QString();
        const auto auth =
            qv::test::awaitCompletion<Auth>([&](auto done) { api.verifyLoginCode(phone, code->captured(1), done); });
        return auth && auth->ok() ? auth->value().token : QString();
    }
    // Started with the fixture, and googletest builds a fresh fixture for each test, so no two
    // tests share a server. Port 0 leaves the choice of a free port to the system.
    qv::test::ChildProcess server {
        QStringLiteral(QUORVANE_DEVSERVER_BINARY),
        {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--relay-port"), QStringLiteral("0")}};
    QString base;
};

TEST_F(HomeDevServerTest, TheConfigurationGivesProfilesAndBackFillsTheVersion)
{
    HomeHarness h;
    h.useServer(base);
    h.consent.markAgreed(QString());
    HomeViewController &home = h.open();
    ASSERT_TRUE(h.configResolved());
    // The interactive width of 632 differs from the 960 used as a fallback, which shows that the
    // profiles really came from the server.
    EXPECT_EQ(home.videoConfig(), (Config {{1280, 720, 15}, {632, 480, 15}}));
    EXPECT_EQ(home.policyVersion(), QStringLiteral("2026-01"));
    EXPECT_EQ(h.consent.agreedVersion(), QStringLiteral("2026-01"));
    EXPECT_FALSE(home.config().reconsentPresented());
    EXPECT_TRUE(qv::test::waitUntil([&] { return h.gate() != nullptr; }));
}

// Checks the same two outcomes as the table above, but against tokens that the server itself
// accepts or rejects.
TEST_F(HomeDevServerTest, TheTokenCheckAcceptsARealLoginAndClearsAnExpiredOne)
{
    const QString token = demoToken(QStringLiteral("13800138000"));
    ASSERT_FALSE(token.isEmpty());
    for (const bool valid : {true, false}) {
        SCOPED_TRACE(valid ? "valid" : "expired");
        HomeHarness h;
        h.useServer(base);
        // The version this server hands out, so no re-consent comes up to hold back the check.
        h.consent.markAgreed(QStringLiteral("2026-01"));
        // The old name is a marker: once it has changed, the server's answer has been applied to
        // the account.
        h.account.account.save(valid ? token : QStringLiteral("expired-token"), QStringLiteral("13800138000"),
                               QStringLiteral("旧名字"));
        HomeViewController &home = h.open();
        ASSERT_TRUE(qv::test::waitUntil(
            [&] { return valid ? h.account.account.displayName() != QStringLiteral("旧名字") : !home.loggedIn(); }));
        if (valid) {
            EXPECT_TRUE(home.loggedIn());
            EXPECT_TRUE(home.greetLabel()->text().contains(h.account.account.displayName()));
        } else {
            EXPECT_EQ(home.statusLabel()->text(), QStringLiteral("会议登录已失效，请重新登录"));
            EXPECT_TRUE(qv::test::waitUntil([&] { return h.gate() != nullptr; }));
        }
    }
}

} // namespace
