// The real executable's home window on an X display with openbox, against the dev server: with
// consent stored and nobody signed in the window comes up at 1120x720 with the login gate on it;
// xdotool signs in with the demo phone and the code the dev server printed; the gate closes and the
// greeting names the account. Pictures of both states are left next to the test binary.
#include "app/Home/HomeLayout.h"
#include "app/Home/HomeRailView.h"
#include "app/Home/HomeTileGridView.h"
#include "app/Meeting/MeetingAccountStore.h"
#include "platform/base/UserDefaults.h"
#include "tests/app/Account/LoginWindowDriver.h"
#include "tests/app/AppHome.h"
#include "tests/fixtures/ChildProcess.h"
#include "tests/fixtures/DesktopSuite.h"
#include "tests/fixtures/HttpFixture.h"
#include "tests/fixtures/Wait.h"

#include <QDir>
#include <QImage>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <map>

namespace {

using namespace qv::test;

const QString demoPhone = QStringLiteral("13800138000");
const QString kLoginTitle = QStringLiteral("^青岚书苑$");
const QString kHomeTitle = QStringLiteral("^青岚书苑 教室$");

class HomeWindowDesktopTest : public DesktopSuite {
protected:
    void SetUp() override
    {
        DesktopSuite::SetUp();
        if (HasFatalFailure())
            return;
        const auto match =
            server.waitForLine(QRegularExpression(QStringLiteral("listening on (http://127\\.0\\.0\\.1:\\d+)")));
        ASSERT_TRUE(match) << server.output().toStdString();
        base = match->captured(1);
        QDir().mkpath(shots());
    }
    static QString shots() { return QStringLiteral(QUORVANE_TEST_OUTPUT_DIR) + QStringLiteral("/HomeWindow"); }
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = display->environment(home.environment());
        env.insert(QStringLiteral("QUORVANE_BIZ_SERVER"), base);
        return env;
    }
    QString onlyWindow(const QString &pattern) const { return LoginWindowDriver(*display).onlyWindow(pattern); }
    // The whole screen, saved for a reviewer under `name`.
    QImage shot(const QString &name) const
    {
        const QImage image = display->screenshot();
        if (!image.isNull())
            image.save(shots() + QLatin1Char('/') + name);
        return image;
    }
    void run(const QStringList &arguments) const { ASSERT_TRUE(display->run(QStringLiteral("xdotool"), arguments)); }
    // Pixels of the brand's deep blue (the account name's colour) in the greeting's line.
    static int accountNamePixels(const QImage &screen, const QRect &content)
    {
        const QRect greeting(content.x() + 80 + 34, content.y() + 116 + 22, 592, 26);
        int count = 0;
        for (int y = greeting.top(); y <= greeting.bottom(); ++y)
            for (int x = greeting.left(); x <= greeting.right(); ++x) {
                const QColor c = screen.pixelColor(x, y);
                count += c.red() < 40 && c.green() > 50 && c.green() < 110 && c.blue() > 120;
            }
        return count;
    }

    ChildProcess server {
        QStringLiteral(QUORVANE_DEVSERVER_BINARY),
        {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--relay-port"), QStringLiteral("0")}};
    QString base;
    AppHome home;
};

TEST_F(HomeWindowDesktopTest, TheGateSheetSignsInAndTheGreetingNamesTheAccount)
{
    LoginWindowDriver login(*display);
    ASSERT_EQ(login.learnControls(environment()).size(), 5u);
    home.grantConsent();
    ChildProcess app(QStringLiteral(QUORVANE_APP_BINARY), {}, environment());
    const QString window = onlyWindow(QRegularExpression::escape(QStringLiteral("青岚书苑 教室")));
    ASSERT_FALSE(window.isEmpty()) << app.output().toStdString();
    const auto content = display->contentGeometry(window);
    ASSERT_TRUE(content);
    EXPECT_EQ(content->size(), QSize(1120, 720));
    ASSERT_TRUE(app.waitForLine(QRegularExpression(QStringLiteral("login-gate: 入口登录门已挂出\\(未登录\\)"))))
        << app.output().toStdString();
    const QString gate = onlyWindow(kLoginTitle);
    ASSERT_FALSE(gate.isEmpty());
    const auto gateFrame = display->contentGeometry(gate);
    ASSERT_TRUE(gateFrame);
    waitUntil([] { return false; }, std::chrono::milliseconds(800)); // the sheet settles
    const QImage signedOut = shot(QStringLiteral("SignedOutWithGate.png"));
    ASSERT_FALSE(signedOut.isNull());

    ASSERT_TRUE(login.signIn(gateFrame->topLeft(), demoPhone, server)) << server.output().toStdString();

    EXPECT_TRUE(waitUntil([&] { return display->windowsTitled(kLoginTitle).isEmpty(); }, std::chrono::seconds(20)))
        << app.output().toStdString();
    ASSERT_TRUE(waitUntil([&] {
        qv::UserDefaults defaults(home.defaultsPath());
        return !MeetingAccountStore(defaults).token().isEmpty();
    }));
    waitUntil([] { return false; }, std::chrono::milliseconds(500));
    const QImage signedIn = shot(QStringLiteral("SignedIn.png"));
    ASSERT_FALSE(signedIn.isNull());
    EXPECT_EQ(accountNamePixels(signedOut, *content), 0);
    EXPECT_GT(accountNamePixels(signedIn, *content), 20);
    app.signalAndWait(SIGTERM);
}

TEST_F(HomeWindowDesktopTest, AMinimisedWindowGetsNoGateUntilItIsRestored)
{
    // A configuration that answers after 2 s: the grace (1.5 s after the window appeared) and the
    // answer both fall into the time the window spends minimised. The window manager maps it
    // minimised, so a slow start cannot let the grace end before the window is down.
    HttpFixture slow;
    HttpFixture::Reply late = HttpFixture::Reply::json(200, {{"code", 0}, {"data", qv::json::Json::object()}});
    late.delay = std::chrono::seconds(2);
    slow.on("GET", "/api/v1/config", late, true);
    home.grantConsent();
    QProcessEnvironment env = environment();
    env.insert(QStringLiteral("QUORVANE_BIZ_SERVER"), slow.baseUrl());
    env.insert(QStringLiteral("RESOURCE_NAME"), QString::fromLatin1(XDisplay::startsMinimised));
    ChildProcess app(QStringLiteral(QUORVANE_APP_BINARY), {}, env);
    QString window;
    const bool minimised = waitUntil(
        [&] {
            const auto ids = display->run(QStringLiteral("xdotool"),
                                          {QStringLiteral("search"), QStringLiteral("--name"), kHomeTitle});
            window = ids && !ids->isEmpty() && !ids->contains(QLatin1Char('\n')) ? *ids : QString();
            const auto state = window.isEmpty()
                                   ? std::nullopt
                                   : display->run(QStringLiteral("xprop"),
                                                  {QStringLiteral("-id"), window, QStringLiteral("_NET_WM_STATE")});
            return state && state->contains(QStringLiteral("_NET_WM_STATE_HIDDEN"));
        },
        std::chrono::seconds(20));
    ASSERT_TRUE(minimised) << app.output().toStdString();
    // The update check waits for the configuration: once it runs, the answer has been taken in.
    ASSERT_TRUE(app.waitForLine(QRegularExpression(QStringLiteral("app-update: 检测 ")))) << app.output().toStdString();
    waitUntil([] { return false; }, std::chrono::milliseconds(1500));
    EXPECT_FALSE(app.output().contains(QStringLiteral("login-gate: 入口登录门已挂出"))) << app.output().toStdString();
    EXPECT_TRUE(display->windowsTitled(kLoginTitle).isEmpty());
    run({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
    EXPECT_TRUE(app.waitForLine(QRegularExpression(QStringLiteral("login-gate: 入口登录门已挂出\\(未登录\\)"))))
        << app.output().toStdString();
    EXPECT_FALSE(onlyWindow(kLoginTitle).isEmpty());
    app.signalAndWait(SIGTERM);
}

// Signed in on the gate, the home window lists the demo meeting and class with their live counts,
// the meeting page the demo meeting, the quick-meeting tile hands a new meeting over, a booked
// meeting shows its success alert and copies its invitation, and the to-do page enters the demo
// class. Pictures of each page are left next to the test binary for a reviewer.
TEST_F(HomeWindowDesktopTest, SignedInTheListsMeetingsAndLessonsWorkEndToEnd)
{
    LoginWindowDriver login(*display);
    ASSERT_EQ(login.learnControls(environment()).size(), 5u);
    const std::map<QString, QPoint> book = login.controlOffsets(
        environment(), QStringLiteral("book"), QStringLiteral("BookSheet"), QStringLiteral("^预约会议$"));
    ASSERT_TRUE(book.count(QStringLiteral("submit")));
    home.grantConsent();
    ChildProcess app(QStringLiteral(QUORVANE_APP_BINARY), {}, environment());
    const QString window = onlyWindow(QRegularExpression::escape(QStringLiteral("青岚书苑 教室")));
    ASSERT_FALSE(window.isEmpty()) << app.output().toStdString();
    const auto content = display->contentGeometry(window);
    ASSERT_TRUE(content);
    ASSERT_TRUE(app.waitForLine(QRegularExpression(QStringLiteral("login-gate: 入口登录门已挂出\\(未登录\\)"))));
    const QString gate = onlyWindow(kLoginTitle);
    const auto gateFrame = display->contentGeometry(gate);
    ASSERT_TRUE(gateFrame);
    waitUntil([] { return false; }, std::chrono::milliseconds(800)); // the sheet settles
    ASSERT_TRUE(login.signIn(gateFrame->topLeft(), demoPhone, server)) << server.output().toStdString();
    ASSERT_TRUE(waitUntil([&] { return display->windowsTitled(kLoginTitle).isEmpty(); }, std::chrono::seconds(20)));
    ASSERT_TRUE(waitUntil(
        [&] {
            qv::UserDefaults defaults(home.defaultsPath());
            return !MeetingAccountStore(defaults).token().isEmpty();
        },
        std::chrono::seconds(20)))
        << app.output().toStdString() << server.output().toStdString();

    // The lines the dev server wrote so far (a pattern that never matches only takes them in).
    const auto serverOutput = [&] {
        server.waitForLine(QRegularExpression(QStringLiteral("(?!)")), std::chrono::milliseconds(0));
        return server.output();
    };
    const auto serverCount = [&](const QString &line) { return serverOutput().count(line + QLatin1Char('\n')); };
    const auto click = [&](QPointF inContent) {
        const QPoint at = content->topLeft() + inContent.toPoint();
        run({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(at.x()), QString::number(at.y()),
             QStringLiteral("click"), QStringLiteral("1")});
    };
    // The side column: today's demo meeting and class, both live, and the greeting counts them.
    const auto items = app.waitForLine(QRegularExpression(QStringLiteral("schedule: items=(\\d+)")));
    ASSERT_TRUE(items) << app.output().toStdString();
    EXPECT_GE(items->captured(1).toInt(), 2);
    ASSERT_TRUE(waitUntil([&] { return serverCount(QStringLiteral("POST /api/v1/lessons")) >= 3; }))
        << server.output().toStdString();
    waitUntil([] { return false; }, std::chrono::milliseconds(500));
    shot(QStringLiteral("ListsSignedIn.png"));

    const QSizeF size(1120, 720);
    const QRectF railFrame = HomeLayout::panels(size, HomeLayout::Page::home)->rail;
    const auto rail = HomeRailView::frames(railFrame.size());
    ASSERT_TRUE(rail);
    const auto pageFrame = [&](HomeLayout::Page page) {
        const auto panels = HomeLayout::panels(size, page);
        return panels->page.translated(panels->main.topLeft());
    };
    const auto railItem = [&](HomeRailItem item) {
        click(rail->nav[std::size_t(item)].center() + railFrame.topLeft());
    };

    // The meeting page on "我主持的" shows the demo meeting.
    const qsizetype portals = serverCount(QStringLiteral("GET /api/v1/meeting/portal"));
    railItem(HomeRailItem::meeting);
    ASSERT_TRUE(waitUntil([&] { return serverCount(QStringLiteral("GET /api/v1/meeting/portal")) > portals; }));
    const QRectF meeting = pageFrame(HomeLayout::Page::meeting);
    // The tabs sit right of the title, left of the 76-wide refresh button, 72 per tab.
    click({meeting.right() - 34 - 76 - 12 - 72 * 1.5, meeting.top() + 26 + 20});
    waitUntil([] { return false; }, std::chrono::milliseconds(500));
    shot(QStringLiteral("MeetingPageHosted.png"));

    // The quick-meeting tile creates a meeting and hands it to the meeting window.
    railItem(HomeRailItem::home);
    const QRectF homeFrame = pageFrame(HomeLayout::Page::home);
    const HomeMetrics metrics {size.width(), size.height()};
    const auto layout = HomeLayout::homePage(metrics, homeFrame.size(), HomeTileGridView::mainTileSize(metrics));
    const auto tiles = HomeTileGridView::tileFrames(metrics, layout.grid.size());
    const auto tile = [&](HomeTileAction action) {
        click(tiles[std::size_t(action)].center() + layout.grid.topLeft() + homeFrame.topLeft());
    };
    tile(HomeTileAction::quickMeeting);
    const auto handed = app.waitForLine(QRegularExpression(QStringLiteral("home: openMeetingWindow (\\d{9}) ")));
    ASSERT_TRUE(handed) << app.output().toStdString();
    // The meeting window it opened; the user closes it and goes on in the home window.
    const QString meetingWindow = onlyWindow(QStringLiteral("^会议$"));
    ASSERT_FALSE(meetingWindow.isEmpty()) << app.output().toStdString();
    run({QStringLiteral("windowactivate"), QStringLiteral("--sync"), meetingWindow, QStringLiteral("key"),
         QStringLiteral("alt+F4")});
    waitUntil([&] { return display->windowsTitled(QStringLiteral("^会议$")).isEmpty(); });

    // A booked meeting: the sheet, its success alert, the invitation copied, the alert back.
    tile(HomeTileAction::bookMeeting);
    const QString sheet = onlyWindow(QStringLiteral("^预约会议$"));
    ASSERT_FALSE(sheet.isEmpty()) << app.output().toStdString();
    const auto sheetFrame = display->contentGeometry(sheet);
    ASSERT_TRUE(sheetFrame);
    waitUntil([] { return false; }, std::chrono::milliseconds(800));
    const QPoint submit = sheetFrame->topLeft() + book.at(QStringLiteral("submit"));
    run({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(submit.x()),
         QString::number(submit.y()), QStringLiteral("click"), QStringLiteral("1")});
    ASSERT_TRUE(waitUntil([&] { return display->windowsTitled(QStringLiteral("^预约会议$")).isEmpty(); }));
    waitUntil([] { return false; }, std::chrono::milliseconds(800));
    shot(QStringLiteral("BookedAlert.png"));
    const QRegularExpression share(QStringLiteral("GET /api/v1/meeting/\\d+/share"));
    const qsizetype shares = serverOutput().count(share);
    run({QStringLiteral("key"), QStringLiteral("space")}); // the focused first button, "复制邀请"
    ASSERT_TRUE(waitUntil([&] { return serverOutput().count(share) > shares; })) << server.output().toStdString();
    waitUntil([] { return false; }, std::chrono::milliseconds(800));
    shot(QStringLiteral("BookedAlertCopied.png"));
    {
        ChildProcess reader(QStringLiteral(QUORVANE_CLIPBOARD_TEXT), {}, environment());
        const auto copied = reader.waitForLine(QRegularExpression(QStringLiteral("^clipboard (.+)$")));
        ASSERT_TRUE(copied) << reader.output().toStdString();
        // The dev server's share text, whole.
        EXPECT_EQ(copied->captured(1), QStringLiteral("青岚书苑邀请您参加会议"));
        reader.waitForExit();
        EXPECT_TRUE(reader.output().contains(QStringLiteral("\n点击链接入会:") + base + QStringLiteral("/m/")))
            << reader.output().toStdString();
    }
    run({QStringLiteral("key"), QStringLiteral("space")}); // "知道了"

    // The to-do page enters the demo class with a click on its row.
    railItem(HomeRailItem::todo);
    const QRectF todo = pageFrame(HomeLayout::Page::todo);
    waitUntil([] { return false; }, std::chrono::milliseconds(800));
    const QImage page = shot(QStringLiteral("TodoPage.png"));
    ASSERT_FALSE(page.isNull());
    // The first card is the first white line under the tabs (title 26 + 40, subtitle 7 + 20, tabs
    // 10 + 28 below the page's top), in the card's middle.
    int rowTop = -1;
    for (int y = int(todo.top()) + 140; y < int(todo.bottom()) && rowTop < 0; ++y)
        if (page.pixelColor(content->topLeft() + QPoint(int(todo.center().x()), y)) == QColor(Qt::white))
            rowTop = y;
    ASSERT_GT(rowTop, 0);
    click({todo.left() + 200, rowTop + 30.0});
    EXPECT_TRUE(app.waitForLine(QRegularExpression(QStringLiteral("classroom: present roomId=class-987654321 "))))
        << app.output().toStdString() << serverOutput().toStdString();
    app.signalAndWait(SIGTERM);
}

} // namespace
