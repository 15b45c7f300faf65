// The real executable's home window on an X display with openbox, against the dev server: with
// consent stored and nobody signed in the window comes up at 1120x720 with the login gate on it;
// xdotool signs in with the demo phone and the code the dev server printed; the gate closes and the
// greeting names the account. Pictures of both states are left next to the test binary.
#include "app/Meeting/MeetingAccountStore.h"
#include "platform/base/UserDefaults.h"
#include "platform/capture/ScreenCapturer.h"
#include "tests/app/AppHome.h"
#include "tests/app/Home/LoginWindowDriver.h"
#include "tests/fixtures/ChildProcess.h"
#include "tests/fixtures/HttpFixture.h"
#include "tests/fixtures/Wait.h"
#include "tests/fixtures/XDisplay.h"

#include <QDir>
#include <QImage>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <map>

namespace {

using namespace qv::test;

const QString demoPhone = QStringLiteral("13800138000");
const QString kLoginTitle = QStringLiteral("^青岚书苑$");

class HomeWindowDesktopTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { display = new XDisplay; }
    static void TearDownTestSuite()
    {
        delete display;
        display = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(display->running()) << "Xvfb with openbox did not start";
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
        qputenv("DISPLAY", display->name().toUtf8());
        const auto capturer = qv::capture::ScreenCapturer::create();
        const QRect screen(QPoint(0, 0), display->screenSize());
        const auto frame = capturer->grab({screen, {}, {}, false}, screen.size(), false);
        if (!frame)
            return QImage();
        QImage image = frame->toImage();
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

    static XDisplay *display;
    ChildProcess server {
        QStringLiteral(QUORVANE_DEVSERVER_BINARY),
        {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--relay-port"), QStringLiteral("0")}};
    QString base;
    AppHome home;
};

XDisplay *HomeWindowDesktopTest::display = nullptr;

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
    // answer both fall into the time the window spends minimised.
    HttpFixture slow;
    HttpFixture::Reply late = HttpFixture::Reply::json(200, {{"code", 0}, {"data", qv::json::Json::object()}});
    late.delay = std::chrono::seconds(2);
    slow.on("GET", "/api/v1/config", late, true);
    home.grantConsent();
    QProcessEnvironment env = environment();
    env.insert(QStringLiteral("QUORVANE_BIZ_SERVER"), slow.baseUrl());
    ChildProcess app(QStringLiteral(QUORVANE_APP_BINARY), {}, env);
    const QString window = onlyWindow(QRegularExpression::escape(QStringLiteral("青岚书苑 教室")));
    ASSERT_FALSE(window.isEmpty()) << app.output().toStdString();
    run({QStringLiteral("windowminimize"), QStringLiteral("--sync"), window});
    waitUntil([] { return false; }, std::chrono::milliseconds(3000));
    EXPECT_FALSE(app.output().contains(QStringLiteral("login-gate: 入口登录门已挂出"))) << app.output().toStdString();
    EXPECT_TRUE(display->windowsTitled(kLoginTitle).isEmpty());
    run({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
    EXPECT_TRUE(app.waitForLine(QRegularExpression(QStringLiteral("login-gate: 入口登录门已挂出\\(未登录\\)"))))
        << app.output().toStdString();
    EXPECT_FALSE(onlyWindow(kLoginTitle).isEmpty());
    app.signalAndWait(SIGTERM);
}

} // namespace
