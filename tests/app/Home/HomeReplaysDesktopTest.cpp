// The real executable's replay page, settings sheet and support prompt on an X display with
// openbox, against the dev server, signed in as the demo account, with xdotool as the user and a
// recording stand-in for the browser handler first on PATH: the recorded demo meeting is listed,
// opens in the handler with its web link, copies its share text to the clipboard and is removed
// on the server only after the confirmation; "退出登录" leaves the sheet open on the signed-out
// home, and closing it brings the login gate; the support prompt shows the dev server's QR picture,
// still shows it from the cache once the server is gone, and a fresh launch without the server
// shows the failure instead. Pictures are left next to the test binary.
#include "app/Home/HomeLayout.h"
#include "app/Home/HomeRailView.h"
#include "app/Meeting/MeetingAccountStore.h"
#include "app/Meeting/MeetingNativeApi.h"
#include "app/Replay/MeetingReplayRowView.h"
#include "app/Shared/Cards/HomeCardActionButton.h"
#include "platform/base/Json.h"
#include "platform/base/UserDefaults.h"
#include "tests/app/Account/LoginWindowDriver.h"
#include "tests/app/AppHome.h"
#include "tests/app/DevServerSession.h"
#include "tests/fixtures/DesktopSuite.h"
#include "tests/fixtures/Wait.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using namespace qv::test;
template <class T> using R = MeetingNativeApi::Result<T>;

const QString kPhone = QStringLiteral("13800138000");
const QString kHomeTitle = QRegularExpression::escape(QStringLiteral("青岚书苑 教室"));
const QString kSettingsTitle = QStringLiteral("^设置$");

QRegularExpression line(const QString &text)
{
    return QRegularExpression(QRegularExpression::escape(text));
}

class HomeReplaysDesktopTest : public DesktopSuite {
protected:
    void SetUp() override
    {
        DesktopSuite::SetUp();
        if (HasFatalFailure())
            return;
        dev = std::make_unique<DevServerSession>();
        ASSERT_TRUE(dev->listening()) << dev->server.output().toStdString();
        QDir().mkpath(shots());
        home.grantConsent();
        // The browser handler: records each link it is handed.
        QFile handler(bin.filePath(QStringLiteral("xdg-open")));
        ASSERT_TRUE(handler.open(QIODevice::WriteOnly));
        handler.write(QStringLiteral("#!/bin/sh\necho \"$@\" >> '%1'\n").arg(openedPath()).toUtf8());
        handler.close();
        handler.setPermissions(handler.permissions() | QFileDevice::ExeOwner);
    }
    static QString shots() { return QStringLiteral(QUORVANE_TEST_OUTPUT_DIR) + QStringLiteral("/HomeReplays"); }
    QString openedPath() const { return bin.filePath(QStringLiteral("opened.txt")); }
    QString opened() const
    {
        QFile file(openedPath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = display->environment(home.environment());
        env.insert(QStringLiteral("QUORVANE_BIZ_SERVER"), dev->base);
        env.insert(QStringLiteral("PATH"), bin.path() + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
        return env;
    }
    // Signs the demo account in on the dev server and stores it where the executable reads it.
    QString signIn()
    {
        qv::UserDefaults defaults(home.defaultsPath());
        return dev->login(kPhone, defaults);
    }
    QString onlyWindow(const QString &pattern) const { return LoginWindowDriver(*display).onlyWindow(pattern); }
    void run(const QStringList &arguments) const { ASSERT_TRUE(display->run(QStringLiteral("xdotool"), arguments)); }
    void clickAt(QPoint at) const
    {
        run({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
             QStringLiteral("1")});
    }
    static void pause(std::chrono::milliseconds span)
    {
        waitUntil([] { return false; }, span);
    }
    std::unique_ptr<ChildProcess> launch()
    {
        auto app = std::make_unique<ChildProcess>(QStringLiteral(QUORVANE_APP_BINARY), QStringList {}, environment());
        window = onlyWindow(kHomeTitle);
        EXPECT_FALSE(window.isEmpty()) << app->output().toStdString();
        const auto frame = display->contentGeometry(window);
        EXPECT_TRUE(frame);
        content = frame.value_or(QRect());
        pause(std::chrono::milliseconds(800)); // the home view has laid itself out and run its start-up
        return app;
    }
    QRectF railFrame() const { return HomeLayout::panels(QSizeF(content.size()), HomeLayout::Page::home)->rail; }
    QPoint onRail(QRectF HomeRailView::Frames::*button) const
    {
        const QRectF rail = railFrame();
        return content.topLeft() + ((*HomeRailView::frames(rail.size())).*button).center().toPoint() +
               rail.topLeft().toPoint();
    }
    void railItem(HomeRailItem item) const
    {
        const QRectF rail = railFrame();
        clickAt(content.topLeft() + HomeRailView::frames(rail.size())->nav[std::size_t(item)].center().toPoint() +
                rail.topLeft().toPoint());
    }
    QImage shot(const QString &name) const
    {
        const QImage image = display->screenshot();
        if (!image.isNull())
            image.save(shots() + QLatin1Char('/') + name);
        return image;
    }
    // The near-black pixels of a window's content: a QR picture has thousands, texts a few hundred.
    int darkPixels(const QString &name, const QString &windowId) const
    {
        const QImage screen = shot(name);
        const auto frame = display->contentGeometry(windowId);
        if (screen.isNull() || !frame)
            return -1;
        int count = 0;
        const QRect area = frame->intersected(screen.rect());
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor c = screen.pixelColor(x, y);
                count += c.red() < 60 && c.green() < 60 && c.blue() < 60;
            }
        return count;
    }
    // The lines the dev server wrote so far.
    QString serverOutput() const
    {
        dev->server.waitForLine(QRegularExpression(QStringLiteral("(?!)")), std::chrono::milliseconds(0));
        return dev->server.output();
    }
    // The window that took the focus from the home window (an alert over it); none after 20 s.
    QString alertOverHome() const
    {
        QString alert;
        waitUntil([&] {
            alert = activeWindow();
            return !alert.isEmpty() && alert != window;
        });
        return alert == window ? QString() : alert;
    }
    QString activeWindow() const
    {
        return display->run(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")}).value_or(QString());
    }
    bool homeActiveAgain() const
    {
        return waitUntil([&] { return activeWindow() == window; });
    }
    // A loaded window manager can frame and place a new window well after it took the focus; its
    // picture is counted only once it has a frame that stays put.
    bool standsFramed(const QString &windowId) const
    {
        std::optional<QRect> last;
        return waitUntil(
            [&] {
                const auto frame = display->frameGeometry(windowId);
                const bool still = frame && frame == last && frame != display->contentGeometry(windowId);
                last = frame;
                if (!still)
                    pause(std::chrono::milliseconds(100));
                return still;
            },
            std::chrono::seconds(10));
    }
    // Opens the support prompt from the rail and gives back its window's picture's dark pixels.
    int contactPrompt(const QString &picture) const
    {
        clickAt(onRail(&HomeRailView::Frames::contact));
        const QString prompt = alertOverHome();
        EXPECT_FALSE(prompt.isEmpty());
        EXPECT_TRUE(standsFramed(prompt)) << "the window manager framed and placed the prompt";
        pause(std::chrono::milliseconds(1500)); // the picture's download, or its failure
        const int dark = darkPixels(picture, prompt);
        run({QStringLiteral("windowactivate"), QStringLiteral("--sync"), prompt, QStringLiteral("key"),
             QStringLiteral("Escape")}); // "知道了"
        EXPECT_TRUE(waitUntil(
            [&] { return display->run(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")}) == window; }));
        return dark;
    }

    std::unique_ptr<DevServerSession> dev;
    AppHome home;
    QTemporaryDir bin;
    QString window;
    QRect content;
};

TEST_F(HomeReplaysDesktopTest, TheDemoMeetingOpensCopiesAndIsRemovedAfterTheConfirmation)
{
    const QString token = signIn();
    ASSERT_FALSE(token.isEmpty());
    const auto portal = awaitCompletion<R<MeetingNative::Portal>>([&](auto done) { dev->api->portal(token, done); });
    ASSERT_TRUE(portal && portal->ok() && !portal->value().replays.empty());
    const MeetingNative::PortalReplay demo = portal->value().replays.front();
    // The account's classroom replays are hidden first, so the meeting is the page's only entry.
    const auto hidden = awaitCompletion<R<qv::json::Json>>([&](auto done) {
        dev->api->postData(QStringLiteral("/api/v1/replay/hide"),
                           qv::json::Json {{"roomId", "987654321"}, {"meetingToken", token.toStdString()}}, token,
                           std::chrono::seconds(10), done);
    });
    ASSERT_TRUE(hidden && hidden->ok());

    const auto app = launch();
    const qsizetype lists = serverOutput().count(QStringLiteral("POST /api/v1/replay/list"));
    railItem(HomeRailItem::replay);
    ASSERT_TRUE(app->waitForLine(QRegularExpression(QStringLiteral("replay: list mode=\\S+ userId=\\S* items="))))
        << app->output().toStdString();
    ASSERT_TRUE(waitUntil([&] { return serverOutput().count(QStringLiteral("POST /api/v1/replay/list")) > lists; }));
    pause(std::chrono::milliseconds(800));
    const QImage page = shot(QStringLiteral("ReplayPage.png"));
    ASSERT_FALSE(page.isNull());

    // The demo meeting is the only entry: its card is the first white run down the page's middle.
    const auto panels = HomeLayout::panels(QSizeF(content.size()), HomeLayout::Page::replay);
    const QRectF pageFrame = panels->page.translated(panels->main.topLeft());
    const int middle = content.left() + int(pageFrame.center().x());
    int top = -1;
    for (int y = content.top() + int(pageFrame.top()) + 100; y < content.top() + int(pageFrame.bottom()) && top < 0;
         ++y)
        if (page.pixelColor(middle, y) == QColor(Qt::white))
            top = y;
    ASSERT_GT(top, 0);
    // Its sides, found from outside inwards below the rounded corners (the texts lie inside).
    const int edgeY = top + 24;
    int left = content.left() + int(pageFrame.left()) + 10;
    while (left < middle && page.pixelColor(left, edgeY) != QColor(Qt::white))
        ++left;
    int right = content.left() + int(pageFrame.right()) - 20; // in the margin, left of the side column
    while (right > middle && page.pixelColor(right, edgeY) != QColor(Qt::white))
        --right;
    // Its buttons, on the line through its middle, from the right: the pink "删除", the ghost
    // "复制链接" and the pale blue "查看回放".
    // (right of the buttons, below the rounded corner; the lower corner ends it a few points early)
    int bottom = edgeY;
    while (bottom < page.height() - 1 && page.pixelColor(right - 1, bottom + 1) == QColor(Qt::white))
        ++bottom;
    const int y = (top + bottom) / 2;
    const auto runOf = [&](int from, auto matches) {
        int end = from;
        while (end > left && !matches(page.pixelColor(end, y)))
            --end;
        int start = end;
        while (start > left && matches(page.pixelColor(start - 1, y)))
            --start;
        return std::pair {start, end};
    };
    const auto pink = [](const QColor &c) { return c.red() > 200 && c.red() - c.blue() > 12; };
    const auto paleBlue = [](const QColor &c) { return c.blue() > 200 && c.blue() - c.red() > 12; };
    const auto remove = runOf(right - 3, pink);
    const auto open = runOf(remove.first - 1, paleBlue);
    ASSERT_GT(remove.second - remove.first, 20) << "the pink button at " << y;
    ASSERT_GT(open.second - open.first, 20);
    const auto button = [&](MeetingReplayRowView::Action action) {
        switch (action) {
        case MeetingReplayRowView::Action::open:
            return QPoint((open.first + open.second) / 2, y);
        case MeetingReplayRowView::Action::copy:
            return QPoint((open.second + remove.first) / 2, y);
        case MeetingReplayRowView::Action::remove:
            break;
        }
        return QPoint((remove.first + remove.second) / 2, y);
    };

    // Opening hands the handler the replay's web link.
    clickAt(button(MeetingReplayRowView::Action::open));
    ASSERT_TRUE(waitUntil([&] { return !opened().isEmpty(); })) << app->output().toStdString();
    EXPECT_TRUE(opened().trimmed().startsWith(QStringLiteral("http"))) << opened().toStdString();
    EXPECT_TRUE(opened().trimmed().endsWith(QStringLiteral("/m/") + demo.meetingNo + QStringLiteral("/replay")))
        << opened().toStdString();

    // Copying puts the server's share text on the clipboard.
    clickAt(button(MeetingReplayRowView::Action::copy));
    pause(std::chrono::milliseconds(300));
    shot(QStringLiteral("ReplayCopied.png"));
    {
        ChildProcess reader(QStringLiteral(QUORVANE_CLIPBOARD_TEXT), {}, environment());
        const auto copied = reader.waitForLine(QRegularExpression(QStringLiteral("^clipboard (.+)$")));
        ASSERT_TRUE(copied) << reader.output().toStdString() << app->output().toStdString();
        EXPECT_EQ(copied->captured(1), demo.shareText);
        reader.waitForExit();
    }

    // Removing asks first: Return keeps "取消" and nothing goes; "删除" removes it on the server.
    const QString hide = QStringLiteral("POST /api/v1/meeting/%1/hide").arg(demo.meetingNo);
    clickAt(button(MeetingReplayRowView::Action::remove));
    QString confirm = alertOverHome();
    ASSERT_FALSE(confirm.isEmpty()) << app->output().toStdString();
    pause(std::chrono::milliseconds(500));
    shot(QStringLiteral("ReplayDeleteConfirm.png"));
    run({QStringLiteral("windowactivate"), QStringLiteral("--sync"), confirm, QStringLiteral("key"),
         QStringLiteral("Return")});
    ASSERT_TRUE(homeActiveAgain());
    pause(std::chrono::milliseconds(500));
    EXPECT_FALSE(serverOutput().contains(hide));

    clickAt(button(MeetingReplayRowView::Action::remove));
    confirm = alertOverHome();
    ASSERT_FALSE(confirm.isEmpty());
    // The focus starts on "取消", which keeps Return; "删除" is the next button.
    run({QStringLiteral("windowactivate"), QStringLiteral("--sync"), confirm, QStringLiteral("key"),
         QStringLiteral("Tab"), QStringLiteral("space")});
    ASSERT_TRUE(waitUntil([&] { return serverOutput().contains(hide); })) << dev->server.output().toStdString();
    const auto after = awaitCompletion<R<MeetingNative::Portal>>([&](auto done) { dev->api->portal(token, done); });
    ASSERT_TRUE(after && after->ok());
    for (const auto &replay : after->value().replays)
        EXPECT_NE(replay.meetingNo, demo.meetingNo);
    pause(std::chrono::milliseconds(500));
    shot(QStringLiteral("ReplayRemoved.png"));
    app->signalAndWait(SIGTERM);
}

// Logging out closes the sheet that showed the account, and the login gate comes up.
TEST_F(HomeReplaysDesktopTest, LoggingOutClosesTheSheetAndBringsTheGate)
{
    ASSERT_FALSE(signIn().isEmpty());
    const std::map<QString, QPoint> rows = LoginWindowDriver(*display).controlOffsets(
        environment(), QStringLiteral("settings"), QStringLiteral("SettingsSheet"), kSettingsTitle);
    ASSERT_TRUE(rows.count(QStringLiteral("退出登录")));
    const auto app = launch();
    clickAt(onRail(&HomeRailView::Frames::settings));
    const QString sheet = onlyWindow(kSettingsTitle);
    ASSERT_FALSE(sheet.isEmpty()) << app->output().toStdString();
    const auto sheetFrame = display->contentGeometry(sheet);
    ASSERT_TRUE(sheetFrame);
    pause(std::chrono::milliseconds(800));
    shot(QStringLiteral("SettingsSheet.png"));

    clickAt(sheetFrame->topLeft() + rows.at(QStringLiteral("退出登录")));
    ASSERT_TRUE(waitUntil([&] {
        qv::UserDefaults defaults(home.defaultsPath());
        return MeetingAccountStore(defaults).token().isEmpty();
    })) << app->output().toStdString();
    ASSERT_TRUE(waitUntil([&] { return display->windowsTitled(kSettingsTitle).isEmpty(); }))
        << "the sheet goes with the account";
    ASSERT_TRUE(app->waitForLine(line(QStringLiteral("login-gate: 入口登录门已挂出(未登录)"))))
        << app->output().toStdString();
    EXPECT_FALSE(onlyWindow(LoginWindowDriver::kTitle).isEmpty());
    pause(std::chrono::milliseconds(500));
    shot(QStringLiteral("SettingsSignedOutGate.png"));
    app->signalAndWait(SIGTERM);
}

TEST_F(HomeReplaysDesktopTest, TheSupportPictureStaysCachedAndIsMissedOnlyByAFreshLaunch)
{
    ASSERT_FALSE(signIn().isEmpty());
    const auto app = launch();
    const int loaded = contactPrompt(QStringLiteral("ContactLoaded.png"));
    EXPECT_GT(loaded, 4000) << "the dev server's QR picture";
    EXPECT_TRUE(serverOutput().contains(QStringLiteral("GET /api/v1/meeting/contact")));

    dev->server.signalAndWait(SIGTERM);
    const int cached = contactPrompt(QStringLiteral("ContactCached.png"));
    EXPECT_GT(cached, 4000) << "the picture of this launch's cache";
    app->signalAndWait(SIGTERM);

    const auto fresh = launch();
    const int failed = contactPrompt(QStringLiteral("ContactFailed.png"));
    EXPECT_LT(failed, loaded / 3) << "the failure text in place of the picture";
    fresh->signalAndWait(SIGTERM);
}

} // namespace
