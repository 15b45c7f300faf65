/*
 * Drives the deep link router against a recording home view, so every hand-over shows up as text
 * in home.calls. Links that arrive before the launch completes wait in three queues, for short
 * codes, meeting numbers and replays, and completeLaunch drains them. Where a link goes then
 * depends on state the tests switch: whether a home window exists, whether the user is logged in,
 * what the home view shows and whether an update is forced. The remaining tests cover short-code
 * parsing, the landing receipt sent over HTTP and the redaction of logged links.
 */
#include "app/DeepLinkRouter.h"

#include "app/Diagnostics/PrivacyConsentStore.h"
#include "app/Home/HomeRoutes.h"
#include "app/Meeting/LinkLogText.h"
#include "platform/base/HttpClient.h"
#include "platform/base/UserDefaults.h"
#include "tests/app/Home/RecordingHomeRoutes.h"
#include "tests/fixtures/HttpFixture.h"
#include "tests/fixtures/Wait.h"

#include <QCoreApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QUrl>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// Each kind of link appears once with the application's own scheme and once as a web address. The
// difference shows for replays: the first is rebuilt on the configured web base, the second opens
// unchanged.
const QString kReplayA = QStringLiteral("quorvane://replay/123456789?token=abc");
const QString kReplayB = QStringLiteral("https://w.test/replay/223456789");
const QString kMeeting1 = QStringLiteral("quorvane://m/323456789");
const QString kMeeting2 = QStringLiteral("https://w.test/m/423456789");
const QString kCodeX = QStringLiteral("https://w.test/s/Ab12Cd34");
const QString kCodeY = QStringLiteral("quorvane://Zz99Yy88");
// Tells the user that a class is in progress and the link was ignored, and to end the class first.
const QString kToast = QStringLiteral("正在上课中,已忽略这条链接(请先结束当前课堂)");

class DeepLinkRouterTest : public testing::Test {
protected:
    // The two lambdas read the fixture's flags at each call, so a test can open the window or log
    // in after the router is built. The default base serves tests that expect no HTTP answer; the
    // receipt test passes a real server's instead.
    DeepLinkRouter::Environment environment(const QString &bizBase = QStringLiteral("http://127.0.0.1:1"))
    {
        return {home,
                consent,
                http,
                bizBase,
                QStringLiteral("https://b.test"),
                [this] { return loggedIn; },
                [this] { return windowShown ? &window : nullptr; }};
    }
    // Runs what the router re-queued on the main loop.
    void settle() { QCoreApplication::processEvents(); }

    QTemporaryDir dir;
    qv::UserDefaults defaults {dir.filePath(QStringLiteral("defaults.json"))};
    PrivacyConsentStore consent {defaults};
    qv::HttpClient http;
    RecordingHomeRoutes home;
    QWidget window;
    // The widget itself exists from the start; this flag decides whether the router is given it or
    // a null pointer.
    bool windowShown = false;
    bool loggedIn = false;
};

TEST_F(DeepLinkRouterTest, LinksBeforeLaunchAreDrainedOnceByKindThenArrivalOrder)
{
    DeepLinkRouter router(environment());
    // The kinds arrive interleaved, yet each queue keeps the arrival order of its own links.
    router.openUrls({kReplayA, kCodeX, kMeeting1, kReplayB, kMeeting2, kCodeY});
    EXPECT_TRUE(home.calls.isEmpty());
    EXPECT_EQ(router.pendingShortCodes(), QStringList({QStringLiteral("Ab12Cd34"), QStringLiteral("Zz99Yy88")}));
    EXPECT_EQ(router.pendingMeetingNos(), QStringList({QStringLiteral("323456789"), QStringLiteral("423456789")}));
    EXPECT_EQ(router.pendingReplayURLs(), QStringList({kReplayA, kReplayB}));

    windowShown = true;
    // Nobody is logged in, so each replay goes through the login steps instead of opening, and
    // those three calls appear once per replay after all codes and meetings.
    router.completeLaunch();
    EXPECT_TRUE(router.launchCompleted());
    const QStringList replayQueued {QStringLiteral("loginAction"), QStringLiteral("gate false"),
                                    QStringLiteral("grace")};
    EXPECT_EQ(home.calls, QStringList({QStringLiteral("code Ab12Cd34"), QStringLiteral("code Zz99Yy88"),
                                       QStringLiteral("meeting 323456789"), QStringLiteral("meeting 423456789")}) +
                              replayQueued + replayQueued);
    EXPECT_TRUE(router.pendingShortCodes().isEmpty() && router.pendingMeetingNos().isEmpty() &&
                router.pendingReplayURLs().isEmpty());

    // After login the queued replay opens in the browser; draining again does nothing.
    home.calls.clear();
    // Runs only the action stored for the first replay, so the second one stays unopened and a
    // single browser call is expected.
    home.loginActions.front()();
    router.completeLaunch();
    settle();
    EXPECT_EQ(home.calls, QStringList({QStringLiteral("browser https://b.test/replay/123456789?token=abc")}));
}

TEST_F(DeepLinkRouterTest, ShortCodesWaitOnlyForTheHomeWindowAndReachItAfterTheDelivery)
{
    DeepLinkRouter router(environment());
    windowShown = true; // a meeting mode ended the launch: the window exists, the launch never completes
    // The code needs just a window and goes out through the event loop, whereas the meeting stays
    // queued because completeLaunch was never called.
    router.openUrls({kCodeX, kMeeting1});
    EXPECT_TRUE(home.calls.isEmpty()); // handed over asynchronously
    settle();
    EXPECT_EQ(home.calls, QStringList({QStringLiteral("code Ab12Cd34")}));
    EXPECT_EQ(router.pendingMeetingNos(), QStringList({QStringLiteral("323456789")}));
}

TEST_F(DeepLinkRouterTest, ALinkNeverReplacesALiveClass)
{
    DeepLinkRouter router(environment());
    windowShown = true;
    window.resize(1400, 900); // as the class left it
    router.completeLaunch();
    home.shown = HomeRoutes::Content::liveClass;
    // The meeting and the code would each replace the class, so each yields a toast. The replay
    // opens in the browser and leaves the class alone; the login steps are not asked for here,
    // although nobody is logged in.
    router.openUrls({kMeeting1, kCodeX, kReplayB});
    settle();
    EXPECT_EQ(window.size(), QSize(1400, 900));
    EXPECT_EQ(home.calls, QStringList({QStringLiteral("toast ") + kToast, QStringLiteral("toast ") + kToast,
                                       QStringLiteral("browser https://w.test/replay/223456789")}));

    // Once the class has ended, the same link gets a fresh home view, which opens the meeting.
    home.calls.clear();
    home.shown = HomeRoutes::Content::endedClass;
    router.openUrls({kMeeting1});
    // No settle call is needed: unlike a short code, a meeting reaches the home view before
    // openUrls returns.
    EXPECT_EQ(home.calls, QStringList({QStringLiteral("meeting 323456789")}));
    EXPECT_EQ(home.shown, HomeRoutes::Content::home);
    // The window takes the home view's sizes again, centred on its screen.
    EXPECT_EQ(window.size(), QSize(1120, 720));
    EXPECT_EQ(window.minimumSize(), QSize(1000, 660));
    EXPECT_EQ(window.frameGeometry().center(), window.screen()->availableGeometry().center());
}

TEST_F(DeepLinkRouterTest, AForcedUpdateHoldsEveryMeetingBack)
{
    // Covers meetings queued before the launch as well as one that arrives after it; neither path
    // may call the home view, not even for a toast.
    home.forcedUpdate = true;
    DeepLinkRouter router(environment());
    router.openUrls({kMeeting1, kMeeting2});
    windowShown = true;
    router.completeLaunch();
    router.openUrls({kMeeting1});
    EXPECT_TRUE(home.calls.isEmpty());
}

TEST_F(DeepLinkRouterTest, ReplaysOpenDirectlyWhenLoggedInOrWithoutAWindow)
{
    DeepLinkRouter router(environment());
    // The launch completes with neither a window nor a login. The first replay therefore opens at
    // once, as there is no window to ask for a login on; the second opens because the user is
    // logged in by then.
    router.completeLaunch();
    router.openUrls({kReplayB}); // no home window yet
    windowShown = true;
    loggedIn = true;
    router.openUrls({kReplayA});
    EXPECT_EQ(home.calls, QStringList({QStringLiteral("browser https://w.test/replay/223456789"),
                                       QStringLiteral("browser https://b.test/replay/123456789?token=abc")}));
}

TEST_F(DeepLinkRouterTest, UnrecognisedAndReplayShapedLinksAreDropped)
{
    DeepLinkRouter router(environment());
    // The last part of the first link has eight letters and would pass as a short code, so a
    // replay link with a bad number must not fall through to that reading. The code in the second
    // is one character too long.
    router.openUrls({QStringLiteral("https://w.test/replay/abcdefgh"), QStringLiteral("quorvane://s/Ab12Cd345"),
                     QStringLiteral("not a link")});
    EXPECT_TRUE(router.pendingShortCodes().isEmpty() && router.pendingMeetingNos().isEmpty() &&
                router.pendingReplayURLs().isEmpty());
}

TEST(DeepLinkShortCodeTest, TakesTheLastPathComponentElseTheHost)
{
    // A code is exactly eight ASCII letters or digits. A trailing slash is ignored, the accented
    // letter and the hyphen are refused despite the right length, and with an empty path the host
    // "w.test" is tried and fails.
    const std::vector<std::pair<QString, std::optional<QString>>> cases {
        {QStringLiteral("https://w.test/s/Ab12Cd34"), QStringLiteral("Ab12Cd34")},
        {QStringLiteral("https://w.test/anything/Ab12Cd34/"), QStringLiteral("Ab12Cd34")},
        {QStringLiteral("quorvane://Ab12Cd34"), QStringLiteral("Ab12Cd34")},
        {QStringLiteral("Ab12Cd34"), QStringLiteral("Ab12Cd34")},
        {QStringLiteral("https://w.test/s/Ab12Cd345"), std::nullopt},
        {QStringLiteral("https://w.test/s/Ab12-d34"), std::nullopt},
        {QStringLiteral("https://w.test/s/Ab12Cd3é"), std::nullopt},
        {QStringLiteral("https://w.test/"), std::nullopt},
    };
    for (const auto &[text, code] : cases)
        EXPECT_EQ(DeepLinkRouter::shortCode(text), code) << text.toStdString();
}

TEST_F(DeepLinkRouterTest, TheLandingReceiptWaitsForConsent)
{
    qv::test::HttpFixture server;
    server.on("POST", "/rtc/landing/open", qv::test::HttpFixture::Reply::text(500, "no"), true);
    DeepLinkRouter router(environment(server.baseUrl()));
    router.reportLandingOpen(QStringLiteral("Ab12Cd34")); // no consent yet: skipped, not kept
    consent.markAgreed(QString());
    router.reportLandingOpen(QStringLiteral("Zz99Yy88"));
    ASSERT_TRUE(server.waitForRequests(1));
    const auto requests = server.requests();
    // Had the report made before consent been kept, it would show up here as a second request or
    // as the code Ab12Cd34 in the body.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    const auto body = qv::json::parse(requests[0].body.toStdString());
    ASSERT_TRUE(body);
    EXPECT_EQ(*body, (qv::json::Json {{"code", "Zz99Yy88"}, {"platform", "macos"}}));
}

TEST(LinkLogTextTest, LoggedLinksLoseTokensAndQueries)
{
    // The query is replaced as a whole, token name included, while the path and the fragment stay
    // readable.
    EXPECT_EQ(LinkLogText::redactLink(QStringLiteral("quorvane://replay/123456789?token=abc#t")),
              QStringLiteral("quorvane://replay/123456789?[redacted]#t"));
    // Each entry is quoted and redacted by itself; an argument that has no query passes through
    // unchanged.
    EXPECT_EQ(LinkLogText::printedList({QStringLiteral("https://w.test/m/1?pwd=x"), QStringLiteral("-flag")}),
              QStringLiteral("[\"https://w.test/m/1?[redacted]\", \"-flag\"]"));
}

} // namespace
