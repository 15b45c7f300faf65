// The home window's picture states: the filled home page signed in and out (also narrow), the
// to-do page and the toast over it. Each is fully laid out at once, sends no request and writes
// nothing stored; the pictures are left under the build tree for a reviewer.
#include "app/Home/ViewController/HomeShots.h"

#include "app/Home/HomeAvatarButton.h"
#include "app/Home/HomeJoinBarView.h"
#include "app/Home/HomeListPageView.h"
#include "app/Home/HomePages.h"
#include "app/Home/HomeRailView.h"
#include "app/Home/HomeSideColumnView.h"
#include "app/Home/HomeToastView.h"
#include "app/Home/ViewController/HomeListParts.h"
#include "app/Home/ViewController/HomeToasts.h"
#include "app/Home/ViewController/HomeTodoPart.h"
#include "app/Replay/ReplayIdentityStore.h"
#include "app/Shared/HomeKit/HomePassthroughLabel.h"
#include "app/Shared/HomeKit/HomeTheme.h"
#include "platform/base/CredentialStore.h"
#include "tests/app/Home/HomeHarness.h"
#include "tests/fixtures/DBusBuses.h"

#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using namespace qv::test;

// mkpath also creates missing parent folders and succeeds when the folder is already there, so
// each test may call this on its own.
QString shotDir()
{
    const QString dir = QStringLiteral(QUORVANE_TEST_OUTPUT_DIR) + QStringLiteral("/HomeShots");
    QDir().mkpath(dir);
    return dir;
}

// A home view with the real pages over the scripted server, settled after its start-up, with the
// request count and the stored defaults' bytes taken so a preparation can be shown to change neither.
struct ShotsHarness {
    // Members are built in the order they are declared. The identities take references to the
    // account defaults, the credentials and the clock, so the harness and the credential store
    // have to stand above them.
    HomeHarness h;
    const DBusBuses &buses = DBusBuses::shared();
    QTemporaryDir dir;
    std::unique_ptr<qv::CredentialStore> credentials =
        qv::CredentialStore::create(QStringLiteral("QuorvaneTest"), dir.filePath(QStringLiteral("credentials.json")));
    ReplayIdentityStore identities {h.account.defaults, *credentials, h.time(), h.time()};
    HomePages *pages = nullptr;
    // The request count and the stored bytes form the baseline for expectNothingSentOrStored().
    // Both are filled in at the end of the constructor, after start-up traffic has died down.
    std::size_t requests = 0;
    QByteArray stored;

    explicit ShotsHarness(bool signedIn, QSize size = {1120, 720})
    {
        h.makeHooks = [this] {
            auto made = std::make_unique<HomePages>();
            made->setReplayIdentities(identities);
            pages = made.get();
            return made;
        };
        // Requests without a scripted reply get a successful envelope around an empty object, so
        // start-up can finish without each route being listed.
        h.server().setFallback([](const qv::net::HttpServerRequest &) {
            return HttpFixture::Reply::json(200, envelope(qv::json::Json::object()));
        });
        if (signedIn)
            h.signIn();
        h.open();
        h.window->resize(size);
        EXPECT_TRUE(h.configResolved());
        // Settled means that one step of 50 ms brought no new request and the to-do list is not
        // loading. Taking the baseline earlier would count late start-up requests against the
        // preparation under test.
        EXPECT_TRUE(waitUntil([&] {
            const std::size_t now = h.account.business.server.requests().size();
            h.advance(std::chrono::milliseconds(50));
            return h.account.business.server.requests().size() == now && !todo().todoLoading();
        }));
        requests = h.account.business.server.requests().size();
        stored = storedBytes();
    }
    HomeTodoPart &todo() { return *pages->listParts()->todo; }
    QByteArray storedBytes() const
    {
        // A file that cannot be opened reads as empty bytes. Missing before and after therefore
        // compares equal, while a file with content that appears during the preparation fails the
        // test.
        QFile file(h.account.errors.dir.filePath(QStringLiteral("account.json")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    void expectNothingSentOrStored() const
    {
        EXPECT_EQ(h.account.business.server.requests().size(), requests);
        EXPECT_EQ(storedBytes(), stored);
    }
    // Grabs the whole window as it stands, with no waiting, so a layout still unfinished after the
    // preparation would show in the picture. A failed write fails the test.
    void save(const char *name) const { EXPECT_TRUE(h.window->grab().save(shotDir() + "/" + name)); }
};

TEST(HomeShots, HomePageShowsTheSampleSignedInAndOut)
{
    // One picture with what it should show: initial is the letter on the rail's avatar, empty when
    // signed out, and named says whether the greeting carries the teacher's name.
    struct Case {
        const char *picture;
        bool loggedIn;
        QSize size;
        const char *initial;
        bool named;
    };
    const Case cases[] {
        {"Home.png", true, {1120, 720}, "林", true},
        {"HomeSignedOut.png", false, {1120, 720}, "", false},
        // Under 980 the side column goes under the main area; the greeting keeps its size 22.
        {"HomeNarrow.png", true, {900, 720}, "林", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.picture);
        // The account is signed out in every case: the picture's account is the sample's alone.
        ShotsHarness s(false, c.size);
        HomeViewController &home = *s.h.home;
        // Starting on the to-do page makes the preparation switch pages itself; on the home page
        // the check below would pass without it.
        home.showPage(HomeViewController::Page::todo);
        HomeShots::prepareHomeForShot(home, c.loggedIn);

        EXPECT_EQ(home.currentPage(), HomeViewController::Page::home);
        EXPECT_TRUE(home.page(HomeViewController::Page::home)->isVisible());
        EXPECT_EQ(home.rail()->loggedIn(), c.loggedIn);
        EXPECT_EQ(home.rail()->avatar()->initial(), QString::fromUtf8(c.initial));
        const QString greeting = home.greetLabel()->text();
        EXPECT_TRUE(greeting.contains("下午好"));
        EXPECT_EQ(greeting.contains("，林老师"), c.named);
        // The size is counted in the label's rich text: it appears twice when the name is there
        // and once when it is not. The narrow case expects the same count as the wide one.
        EXPECT_EQ(greeting.count("font-size:22px"), c.named ? 2 : 1);
        EXPECT_EQ(home.greetSubLabel()->text(), "11月6日 星期四 · 今天 2 节课堂、1 场会议");

        const auto &side = home.sideColumn()->lastUpdate();
        ASSERT_TRUE(side.has_value());
        // The column must hold exactly the sample. The literal values that follow pin the sample
        // itself, so changing it fails here even when the column copies it faithfully.
        EXPECT_EQ(*side, HomeShots::homeSample());
        EXPECT_EQ(side->date, "11月6日");
        EXPECT_EQ(side->weekday, "星期四");
        EXPECT_EQ(side->status, "今日 3 项安排 · 1 项进行中");
        EXPECT_EQ(side->footer, "隐私政策  版本 2.9 · © 青岚书苑");
        ASSERT_EQ(side->today.size(), 2u);
        EXPECT_EQ(side->today[0].detail, "林老师");
        EXPECT_TRUE(side->today[0].isLive);
        EXPECT_EQ(side->tomorrow.size(), 1u);
        EXPECT_EQ(side->recent.size(), 3u);
        EXPECT_EQ(side->todo.size(), 2u);
        EXPECT_EQ(home.sideColumn()->twoSection(), c.size.width() < 980);
        s.expectNothingSentOrStored();
        s.save(c.picture);
    }
}

TEST(HomeShots, TodoPageOnAFreshControllerSaysNoLessons)
{
    ShotsHarness s(false);
    // An error line is put up first, so the preparation has something to replace and a retry
    // button it must hide.
    s.todo().page().setStatus(QStringLiteral("课表响应异常"), true, true);
    s.todo().prepareTodoTabForShot();
    EXPECT_EQ(s.h.home->currentPage(), HomeViewController::Page::todo);
    EXPECT_EQ(s.todo().page().statusLabel()->text(), "暂无课程");
    EXPECT_TRUE(s.todo().page().retryButton()->isHidden());
    EXPECT_TRUE(s.todo().page().rows().empty());
    s.expectNothingSentOrStored();
    s.save("Todo.png");
}

TEST(HomeShots, ToastOverTheSampleLessonKeepsToTwoLinesAndHidesLater)
{
    ShotsHarness s(false);
    HomeViewController &home = *s.h.home;
    // Leaves an error on the home page, so the empty status line and the plain join bar border
    // checked further down prove that the preparation resets them.
    home.showStatus(QStringLiteral("请输入会议号"), true);

    s.todo().prepareToastForShot(QStringLiteral("已复制"));
    // The one-line height is measured before the second call replaces the text, and serves as the
    // base for the two-line check.
    const int oneLine = home.toasts().view()->height();
    const QString lines = QStringLiteral("第一行提示\n第二行提示\n第三行提示\n第四行提示");
    s.todo().prepareToastForShot(lines);

    EXPECT_EQ(home.currentPage(), HomeViewController::Page::todo);
    ASSERT_EQ(s.todo().todoItems().size(), 1u);
    // Compared with the sample as a whole first, then by its id, so a changed sample lesson is
    // noticed as well.
    EXPECT_EQ(s.todo().todoItems()[0], HomeShots::sampleLesson());
    EXPECT_EQ(s.todo().todoItems()[0].lessonId, "preview-lesson");
    EXPECT_EQ(s.todo().page().rows().size(), 1u);
    EXPECT_TRUE(s.todo().page().rows()[0]->isVisible());
    EXPECT_EQ(s.todo().page().statusLabel()->text(), "");
    EXPECT_TRUE(s.todo().page().retryButton()->isHidden());
    EXPECT_EQ(home.statusLabel()->text(), "");
    EXPECT_EQ(home.joinBar()->borderColor(), HomeTheme::lineStrong);

    HomeToastView *toast = home.toasts().view();
    EXPECT_TRUE(toast->isVisible());
    EXPECT_EQ(toast->text(), lines);
    const QFontMetricsF metrics(HomeToastView::font());
    // One more line of text adds the font's line height, rounded up to whole pixels. Unclipped,
    // the four lines would add it three times instead of once.
    const int line = int(std::ceil(metrics.ascent() + metrics.descent() + metrics.leading()));
    EXPECT_EQ(toast->height(), oneLine + line) << "four lines are clipped to two";
    s.expectNothingSentOrStored();
    s.save("Toast.png");

    // The two steps bracket the hiding: the toast is still up after 4100 ms on the harness clock
    // and gone after 4300 ms.
    s.h.advance(std::chrono::milliseconds(4100));
    EXPECT_TRUE(toast->isVisible());
    s.h.advance(std::chrono::milliseconds(200));
    EXPECT_FALSE(toast->isVisible());
}

} // namespace
