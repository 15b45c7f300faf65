// The user's update check in its progress window, over a scripted business server and virtual
// time: the window becomes the application's modal window and ends up to date, failed with retry,
// or downloading; a check without any answer fails after 12 s and its late reply is dropped; a
// request timing out after 5 s fails with the network text and the watchdog stays quiet; a forced
// update takes the window away for its alert.
#include "app/Update/AppUpdateManualCheck.h"

#include "app/Shared/HomeKit/HomeMiniButton.h"
#include "app/Update/AppUpdateCheckPart.h"
#include "app/Update/AppUpdatePrompts.h"
#include "tests/app/Update/AppUpdateManagerHarness.h"
#include "tests/fixtures/Wait.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using qv::json::Json;
using qv::test::HttpFixture;
using qv::test::UpdateManagerHarness;
using qv::test::waitUntil;
using Phase = AppUpdateProgressWindowController::Phase;

// Scripts the update endpoint's answers, runs checks through a manager wired to its prompts and
// manual check, and asserts on the window's phase, the log and the error reports. Routes are set
// up before checkNow(), because that call starts the request. Replies arrive through the event
// loop and are awaited with waitUntil, while time-outs and the alert's delay run on h.time and
// come due only when a test advances it.
Json reply(Json data)
{
    return {{"code", 0}, {"data", std::move(data)}};
}

// Both versions are 0.4.0 and hasUpdate is false, so the window ends in Phase::upToDate("0.4.0").
Json noUpdate()
{
    return {{"platform", "linux"}, {"currentVersion", "0.4.0"}, {"latestVersion", "0.4.0"}, {"hasUpdate", false}};
}

// The packageUrl decides how an optional offer goes on: the fixture server's own address leads to
// downloading, the plain.example one to manualDownload. The release notes carry outer blanks and a
// newline on purpose, so that a test can see them trimmed.
Json offer(bool force, const QString &packageUrl = {})
{
    return {{"platform", "linux"},
            {"currentVersion", "0.4.0"},
            {"latestVersion", "0.5.0"},
            {"hasUpdate", true},
            {"force", force},
            {"packageUrl", packageUrl.toStdString()},
            {"downloadUrl", "https://dl.example/page"},
            {"fileName", "Quorvane-linux-0.5.0.tgz"},
            {"sizeBytes", 1000},
            {"sha256", std::string(64, 'a')},
            {"releaseNotes", "  修复若干问题\n"}};
}

struct ManualHarness {
    // Never advanced, and separate from h.time, so silentClient sees no time pass while a test
    // moves the manager's clock. The order of the members matters: silentClient is built from this
    // one, and h is declared after both, so it is destroyed before the client that h.transport may
    // point to.
    qv::test::VirtualTime frozen;
    // A client whose own time-out never comes: a request that hangs gets no callback at all.
    qv::HttpClient silentClient {frozen};
    UpdateManagerHarness h;
    // Neither pointer owns anything: the check is moved into the prompts and the prompts into the
    // manager, so both are usable only while h.manager holds them.
    AppUpdateManualCheck *manual = nullptr;
    AppUpdatePrompts *prompts = nullptr;

    explicit ManualHarness(bool silent = false)
    {
        // Has to come before h.environment() is called below, so that the manager is built with
        // the replaced transport.
        if (silent)
            h.transport = &silentClient;
        auto check = std::make_unique<AppUpdateManualCheck>();
        manual = check.get();
        auto owned = std::make_unique<AppUpdatePrompts>(std::move(check), QStringLiteral("/home/ann/Apps"),
                                                        std::function<void()>());
        prompts = owned.get();
        h.manager = std::make_unique<AppUpdateManager>(h.environment(), std::move(owned));
        // Attaching needs the finished manager, which itself needed the prompts first; hence the
        // second step after construction.
        prompts->attach(*h.manager);
        manual->attach(*h.manager);
    }
    // The body runs before the members are destroyed, so the check is ended while its manager
    // still exists. Some tests, such as the downloading one, return with the window still open.
    ~ManualHarness()
    {
        if (manual)
            manual->finishManualCheck();
    }

    const AppUpdateProgressWindowController *window() const { return manual->manualWindow(); }
    bool showsKind(Phase::Kind kind) const
    {
        // The window is fetched anew on each poll because it may be null or go away meanwhile. The
        // 10 s only limit the waiting and do not move h.time.
        return waitUntil([&] { return window() && window()->phase().kind == kind; }, 10s);
    }
    bool modal() const
    {
        return waitUntil([&] { return window() && QApplication::activeModalWidget() == &window()->window(); }, 5s);
    }
};

TEST(AppUpdateManualCheckTest, TheWindowIsModalAndEndsUpToDateWhereItsButtonClosesIt)
{
    ManualHarness m;
    m.h.server.on("GET", "/api/v1/app/update", HttpFixture::Reply::json(200, reply(noUpdate())));
    m.h.manager->checkNow();
    // No waiting here: the window must exist as soon as checkNow() returns, before any answer has
    // been handled.
    ASSERT_NE(m.window(), nullptr);
    EXPECT_EQ(m.h.log.count(QStringLiteral("app-update: 手动检查开始(进度窗)")), 1);
    EXPECT_TRUE(m.modal()) << "the application's modal window";
    ASSERT_TRUE(m.showsKind(Phase::Kind::upToDate));
    EXPECT_EQ(m.window()->phase(), Phase::upToDate(QStringLiteral("0.4.0")));

    m.h.manager->checkNow();
    EXPECT_EQ(m.h.log.count(QStringLiteral("app-update: 手动检查开始(进度窗)")), 1) << "brought to the front instead";

    // window() is null right after the click, but the dialog outlives the handler of its own
    // button and is deleted later. The QPointer turns null at that point, which is what the wait
    // below looks for.
    QPointer<QDialog> window(&m.window()->window());
    QTest::mouseClick(&const_cast<AppUpdateProgressWindowController *>(m.window())->primaryButton(), Qt::LeftButton);
    EXPECT_EQ(m.window(), nullptr);
    EXPECT_EQ(m.h.log.count(QStringLiteral("app-update: 手动检查结束")), 1);
    EXPECT_TRUE(waitUntil([&] { return !window; }, 5s)) << "the controller goes once its click is over";
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(AppUpdateManualCheckTest, AFailedCheckOffersRetryWhichAsksAgain)
{
    ManualHarness m;
    // Two replies on one route are used up in order: the first request gets the 503, the retry
    // gets the answer without an update.
    m.h.server.on("GET", "/api/v1/app/update", HttpFixture::Reply::text(503, {}));
    m.h.server.on("GET", "/api/v1/app/update", HttpFixture::Reply::json(200, reply(noUpdate())));
    m.h.manager->checkNow();
    ASSERT_TRUE(m.showsKind(Phase::Kind::failed));
    EXPECT_EQ(m.window()->phase(), Phase::failed(QStringLiteral("检查更新失败"),
                                                 QStringLiteral("服务暂时不可用（HTTP 503），请稍后重试。"), true));
    auto *window = const_cast<AppUpdateProgressWindowController *>(m.window());
    EXPECT_EQ(window->primaryButton().label(), QStringLiteral("重试"));
    QTest::mouseClick(&window->primaryButton(), Qt::LeftButton);
    EXPECT_EQ(m.h.log.count(QStringLiteral("app-update: 手动检查重试")), 1);
    EXPECT_EQ(m.window(), window) << "the same window";
    ASSERT_TRUE(m.showsKind(Phase::Kind::upToDate));
    EXPECT_EQ(m.h.server.requests().size(), 2u);
}

TEST(AppUpdateManualCheckTest, ACheckWithoutAnyAnswerFailsAfterTwelveSecondsAndItsLateReplyIsDropped)
{
    // With silentClient the request's own 5 s time-out cannot end the check first, so only the 12
    // s watchdog is left to do it.
    ManualHarness m(true);
    HttpFixture::Reply slow = HttpFixture::Reply::json(200, reply(offer(false)));
    // The offer must still be on its way when the virtual 12 s are over, so that it reaches a
    // check that has already failed.
    slow.delay = 1500ms;
    m.h.server.on("GET", "/api/v1/app/update", slow);
    m.h.manager->checkNow();
    ASSERT_TRUE(m.h.server.waitForRequests(1));
    // Stops 100 ms short of the limit: 11900 ms must leave the phase at checking, and the next 100
    // ms make exactly 12000. Events are processed in between so that a failure coming too early
    // would show.
    m.h.time.advance(11900ms);
    QCoreApplication::processEvents();
    EXPECT_EQ(m.window()->phase().kind, Phase::Kind::checking);
    m.h.time.advance(100ms);
    ASSERT_TRUE(m.showsKind(Phase::Kind::failed));
    EXPECT_EQ(m.window()->phase(), Phase::failed(QStringLiteral("检查更新失败"),
                                                 QStringLiteral("更新服务器响应超时，请检查网络后重试。"), true));
    EXPECT_EQ(m.h.log.count(QStringLiteral("app-update: 手动检查超时(检测请求无任何回调),给出失败结果")), 1);
    ASSERT_EQ(m.h.reports.size(), 1u);
    EXPECT_EQ(m.h.reports[0].message, QStringLiteral("检查更新超时(检测请求无回调)"));
    EXPECT_EQ(m.h.reports[0].exceptionType, QStringLiteral("UpdateCheckTimeout"));
    EXPECT_EQ(m.h.reports[0].context, (Json {{"manual", true}}));

    ASSERT_TRUE(waitUntil([&] { return m.h.log.count(QStringLiteral("app-update: 丢弃过期检测结果 #1")) == 1; }, 10s))
        << "the offer arriving later";
    // An accepted offer would have left its payload in the manager's state, so an empty one shows
    // that the late reply changed nothing there either.
    EXPECT_FALSE(m.h.manager->state().payload);
    EXPECT_EQ(m.window()->phase().kind, Phase::Kind::failed);
}

TEST(AppUpdateManualCheckTest, ARequestTimingOutFailsWithTheNetworkTextAndTheWatchdogStaysQuiet)
{
    ManualHarness m;
    HttpFixture::Reply silent;
    silent.hang = true;
    m.h.server.on("GET", "/api/v1/app/update", silent);
    m.h.manager->checkNow();
    ASSERT_TRUE(m.h.server.waitForRequests(1));
    // This harness uses the default transport, whose request time-out follows h.time, so 5 s are
    // enough to fail the hanging request.
    m.h.time.advance(5s);
    ASSERT_TRUE(m.showsKind(Phase::Kind::failed));
    EXPECT_EQ(m.window()->phase().message, QStringLiteral("网络连接不可用，请检查网络后重试。"));
    // Brings the total to 15 s, past the 12 s at which the watchdog would have fired had it still
    // been running.
    m.h.time.advance(10s);
    QCoreApplication::processEvents();
    EXPECT_EQ(m.h.log.count(QStringLiteral("app-update: 手动检查超时(检测请求无任何回调),给出失败结果")), 0);
}

TEST(AppUpdateManualCheckTest, AnOfferDownloadsInTheWindowWithItsTrimmedNotesOrOffersTheDownloadPage)
{
    {
        ManualHarness m;
        HttpFixture::Reply hanging;
        hanging.hang = true;
        // A package request that never completes holds the window at 0 of 1000 bytes, so the exact
        // phase can be compared.
        m.h.server.on("GET", "/pkg.tgz", hanging);
        m.h.server.on("GET", "/api/v1/app/update",
                      HttpFixture::Reply::json(200, reply(offer(false, m.h.server.baseUrl() + "/pkg.tgz"))));
        m.h.manager->checkNow();
        ASSERT_TRUE(m.showsKind(Phase::Kind::downloading));
        EXPECT_EQ(m.window()->phase(),
                  Phase::downloading({QStringLiteral("0.4.0"), QStringLiteral("0.5.0"), QStringLiteral("修复若干问题")},
                                     0, 1000));
        EXPECT_EQ(m.window()->window().height(), 360);
    }
    {
        ManualHarness m;
        m.h.server.on("GET", "/api/v1/app/update",
                      HttpFixture::Reply::json(200, reply(offer(false, QStringLiteral("http://plain.example/p.tgz")))));
        m.h.manager->checkNow();
        ASSERT_TRUE(m.showsKind(Phase::Kind::manualDownload));
        EXPECT_EQ(m.window()->phase().message, QStringLiteral("该版本需要手动下载安装包。"));
        auto *window = const_cast<AppUpdateProgressWindowController *>(m.window());
        EXPECT_EQ(window->primaryButton().label(), QStringLiteral("手动下载"));
        QTest::mouseClick(&window->primaryButton(), Qt::LeftButton);
        // The button opens the offer's downloadUrl, not the packageUrl that was turned down.
        EXPECT_EQ(m.h.opened, std::vector<QUrl> {QUrl(QStringLiteral("https://dl.example/page"))});
    }
}

TEST(AppUpdateManualCheckTest, AForcedUpdateTakesTheWindowAwayForItsAlert)
{
    ManualHarness m;
    m.h.server.on("GET", "/api/v1/app/update", HttpFixture::Reply::json(200, reply(offer(true))));
    QWidget home;
    home.resize(800, 600);
    home.show();
    m.h.manager->state().homeWindow = &home;
    m.h.manager->checkNow();
    ASSERT_TRUE(waitUntil([&] { return m.window() == nullptr; }, 10s));
    EXPECT_EQ(m.h.log.count(QStringLiteral("app-update: 命中强制更新,收掉手动进度窗交给阻断窗")), 1);
    EXPECT_EQ(m.h.log.count(QStringLiteral("app-update: 手动检查结束")), 1);
    EXPECT_FALSE(m.prompts->forceAlertShown()) << "0.35 s later";
    // The alert's delay runs on virtual time, so waiting alone would never show it; the clock has
    // to be moved by the full 350 ms first.
    m.h.time.advance(350ms);
    ASSERT_TRUE(waitUntil([&] { return m.prompts->forceAlert() && m.prompts->forceAlert()->isVisible(); }, 10s));
    EXPECT_EQ(m.prompts->forceAlert()->text(), QStringLiteral("发现新版本 0.5.0"));
}

} // namespace
