// The real executable on a real X server with a window manager: what a user sees and clicks.
#include "app/Diagnostics/PrivacyConsentStore.h"
#include "platform/base/UserDefaults.h"
#include "tests/app/AppHome.h"
#include "tests/fixtures/ChildProcess.h"
#include "tests/fixtures/DesktopSuite.h"
#include "tests/fixtures/Wait.h"

#include <signal.h>

#include <QDateTime>
#include <QFile>
#include <gtest/gtest.h>

#include <memory>

namespace {

using qv::test::ChildProcess;
using qv::test::DesktopSuite;
using qv::test::waitUntil;

const QString kConsentTitle = QStringLiteral("青岚书苑");
const QString kHomeTitle = QStringLiteral("青岚书苑 教室");
// The consent window's buttons, from its content's top left: both sit in the bottom stack, which
// keeps its place when the deny hint appears above them.
constexpr QPoint kAgree(260, 602);
constexpr QPoint kDeny(260, 644);

QRegularExpression logLine(const QString &text)
{
    return QRegularExpression(QStringLiteral("^QUORVANE_LOG ") + QRegularExpression::escape(text));
}

class DesktopLaunchTest : public DesktopSuite {
protected:
    static std::unique_ptr<ChildProcess> launch(const AppHome &home, const QStringList &arguments,
                                                ChildProcess::Channels channels = ChildProcess::Channels::merged)
    {
        return std::make_unique<ChildProcess>(QStringLiteral(QUORVANE_APP_BINARY), arguments,
                                              display->environment(home.environment()), channels);
    }
    // The one window with this title, once it is on screen.
    QString windowTitled(const QString &title)
    {
        QString found;
        waitUntil(
            [&] {
                const QStringList ids = display->windowsTitled(QRegularExpression::escape(title));
                found = ids.size() == 1 ? ids.first() : QString();
                return !found.isEmpty();
            },
            std::chrono::seconds(20));
        return found;
    }
    // A launch with consent stored, up to its home window on screen; the window's id, empty when
    // it never showed.
    QString launchToHomeWindow(const AppHome &home, std::unique_ptr<ChildProcess> &app)
    {
        home.grantConsent();
        app = launch(home, {});
        if (!app->waitForLine(logLine(QStringLiteral("app: launched"))))
            return QString();
        return windowTitled(kHomeTitle);
    }
    static qint64 acceptedAt(const AppHome &home)
    {
        qv::UserDefaults defaults(home.defaultsPath());
        return PrivacyConsentStore(defaults).acceptedAt();
    }
};

struct ConsentCase {
    const char *name;
    std::vector<QPoint> clicks;
    bool agreed;
};

TEST_F(DesktopLaunchTest, FirstLaunchConsentIsStoredOnAgreeAndASecondRefusalQuits)
{
    const ConsentCase cases[] = {
        {"agree", {kAgree}, true},
        {"deny then agree", {kDeny, kAgree}, true}, // the first refusal only warns
        {"deny twice", {kDeny, kDeny}, false},
    };
    for (const ConsentCase &c : cases) {
        SCOPED_TRACE(c.name);
        AppHome home;
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        auto app = launch(home, {});
        ASSERT_TRUE(app->started());
        const QString consent = windowTitled(kConsentTitle);
        ASSERT_FALSE(consent.isEmpty()) << app->output().toStdString();
        EXPECT_EQ(display->contentGeometry(consent)->size(), QSize(520, 680));
        EXPECT_TRUE(display->windowsTitled(QRegularExpression::escape(kHomeTitle)).isEmpty()); // consent comes first
        for (const QPoint point : c.clicks)
            ASSERT_TRUE(display->click(consent, point));

        if (c.agreed) {
            ASSERT_TRUE(app->waitForLine(logLine(QStringLiteral("app: launched")))) << app->output().toStdString();
            EXPECT_TRUE(
                app->output().contains(QStringLiteral("QUORVANE_LOG privacy-consent: 首启已同意(版本待配置回填)")));
            EXPECT_FALSE(windowTitled(kHomeTitle).isEmpty());
            const qint64 at = acceptedAt(home);
            EXPECT_GE(at, before);
            EXPECT_LE(at, QDateTime::currentSecsSinceEpoch());
            qv::UserDefaults defaults(home.defaultsPath());
            EXPECT_EQ(defaults.string(QLatin1String(PrivacyConsentStore::acceptedVersionKey)), QString());
            EXPECT_EQ(app->signalAndWait(SIGTERM), 0);
        } else {
            EXPECT_EQ(app->waitForExit(), 0) << app->output().toStdString();
            EXPECT_TRUE(app->output().contains(QStringLiteral("QUORVANE_LOG privacy-consent: 用户未同意,退出应用")));
            EXPECT_FALSE(app->output().contains(QStringLiteral("app: launched")));
            EXPECT_EQ(acceptedAt(home), 0);
        }
        // Refusing is a clean exit, not a crash for the next launch to report.
        EXPECT_FALSE(QFile::exists(home.filePath(QStringLiteral("data/Quorvane/crash/session.lock"))));
    }
}

TEST_F(DesktopLaunchTest, AnAutomationRunShowsNoConsentWindowAndStoresNothing)
{
    AppHome home;
    auto app = launch(home, {QStringLiteral("-autoJoin")});
    ASSERT_TRUE(app->waitForLine(logLine(QStringLiteral("app: launched")))) << app->output().toStdString();
    EXPECT_FALSE(windowTitled(kHomeTitle).isEmpty());
    EXPECT_TRUE(display->windowsTitled(QRegularExpression::escape(kConsentTitle)).isEmpty());
    EXPECT_TRUE(app->output().contains(QStringLiteral("QUORVANE_LOG privacy-consent: 自检/自动化启动,跳过首启同意窗")));
    EXPECT_EQ(app->signalAndWait(SIGTERM), 0);
    EXPECT_EQ(acceptedAt(home), 0);
}

TEST_F(DesktopLaunchTest, TheHomeWindowOpensCentredOnThePrimaryScreen)
{
    AppHome home;
    std::unique_ptr<ChildProcess> app;
    const QString window = launchToHomeWindow(home, app);
    ASSERT_FALSE(window.isEmpty()) << app->output().toStdString();
    const QPoint screenCentre(display->screenSize().width() / 2, display->screenSize().height() / 2);
    // Centred as Qt sees the window; the decorations the window manager adds once the window is
    // mapped may shift it by no more than their own size.
    std::optional<QRect> frame;
    std::optional<QRect> content;
    const bool centred = waitUntil(
        [&] {
            frame = display->frameGeometry(window);
            content = display->contentGeometry(window);
            if (!frame || !content)
                return false;
            const QPoint offset = frame->center() - screenCentre;
            const QSize decorations = frame->size() - content->size();
            return std::abs(offset.x()) <= decorations.width() && std::abs(offset.y()) <= decorations.height();
        },
        std::chrono::seconds(10));
    ASSERT_TRUE(frame);
    EXPECT_TRUE(centred) << frame->x() << "," << frame->y() << " " << frame->width() << "x" << frame->height();
    EXPECT_EQ(display->contentGeometry(window)->size(), QSize(1120, 720));
    EXPECT_EQ(app->signalAndWait(SIGTERM), 0);
}

TEST_F(DesktopLaunchTest, ALaunchWithoutArgumentsReopensTheRunningInstance)
{
    AppHome home;
    // Signed in, so no login gate comes up over the window while the test minimises it.
    home.signIn();
    std::unique_ptr<ChildProcess> app;
    const QString window = launchToHomeWindow(home, app);
    ASSERT_FALSE(window.isEmpty()) << app->output().toStdString();

    // Minimised, the window is brought back.
    ASSERT_TRUE(
        display->run(QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), QStringLiteral("--sync"), window}));
    auto again = launch(home, {});
    EXPECT_EQ(again->waitForExit(), 0) << again->output().toStdString();
    EXPECT_FALSE(again->output().contains(QStringLiteral("app: launched")));
    ASSERT_TRUE(app->waitForLine(logLine(QStringLiteral("reopen: hasVisibleWindows=false"))))
        << app->output().toStdString();
    EXPECT_EQ(windowTitled(kHomeTitle), window);

    // On screen, it only comes forward and the login gate is checked.
    auto third = launch(home, {});
    EXPECT_EQ(third->waitForExit(), 0);
    ASSERT_TRUE(app->waitForLine(logLine(QStringLiteral("reopen: hasVisibleWindows=true"))))
        << app->output().toStdString();
    EXPECT_TRUE(app->output().contains(
        QStringLiteral("QUORVANE_LOG home: presentEntryLoginGateIfNeeded allowBeforeConfig=false")));
    EXPECT_EQ(app->signalAndWait(SIGTERM), 0);
}

TEST_F(DesktopLaunchTest, ThePreviewWindowShowsTheSampleClassroomWithoutJoiningOrAHomeWindow)
{
    const AppHome home;
    auto app = launch(home, {QStringLiteral("-previewWindow"), QStringLiteral("-host")});
    const auto shown = app->waitForLine(QRegularExpression(
        QStringLiteral("^Quorvane: previewWindow visible=true frame=\\(\\d+, \\d+, \\d+, \\d+\\) screen=\\(0, 0, "
                       "\\d+, \\d+\\) windowNumber=\\d+$")));
    ASSERT_TRUE(shown) << app->output().toStdString();
    // The classroom, as the window's content, titles it.
    EXPECT_TRUE(waitUntil([&] {
        return display->windowsTitled(QStringLiteral("^教室 · 课堂共享手势测试$")).size() == 1;
    })) << "the title reaches the X server a moment after the window shows";
    EXPECT_TRUE(app->output().contains(QStringLiteral("classroom viewDidLoad, roomId=UI-PREVIEW")));
    EXPECT_TRUE(display->windowsTitled(QRegularExpression::escape(kHomeTitle)).isEmpty());
    EXPECT_FALSE(app->output().contains(QStringLiteral("heartbeat started"))) << "the preview never joins";
    EXPECT_FALSE(app->waitForExit(std::chrono::milliseconds(500))) << "the launch ends with the window open";
}

TEST_F(DesktopLaunchTest, ClosingTheHomeWindowQuitsThroughTheCleanExit)
{
    AppHome home;
    // Signed in: the entry login gate, a sheet that takes the window's keys, stays away.
    home.signIn();
    std::unique_ptr<ChildProcess> app;
    const QString window = launchToHomeWindow(home, app);
    ASSERT_FALSE(window.isEmpty()) << app->output().toStdString();
    // The window menu's close item, as a user presses it.
    ASSERT_TRUE(display->run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"),
                                                         window, QStringLiteral("key"), QStringLiteral("ctrl+w")}));
    EXPECT_EQ(app->waitForExit(), 0) << app->output().toStdString();
    EXPECT_TRUE(
        app->output().contains(QStringLiteral("QUORVANE_LOG lastWindowClosed → exit windows=[QMainWindow(vis=false)]")))
        << app->output().toStdString();
    EXPECT_TRUE(app->output().contains(QStringLiteral("QUORVANE_LOG app: terminated")));
    EXPECT_FALSE(QFile::exists(home.filePath(QStringLiteral("data/Quorvane/crash/session.lock"))));
}

// How a signed-out user quits with the login gate up; each step an xdotool command line.
struct GateQuitCase {
    const char *name;
    bool onGate; // the steps go to the gate; else to the home window
    std::vector<QStringList> steps;
};

TEST_F(DesktopLaunchTest, SignedOutTheLoginGateStaysButQuittingAlwaysWorks)
{
    const auto key = [](const char *keys) { return QStringList {QStringLiteral("key"), QLatin1String(keys)}; };
    const GateQuitCase cases[] = {
        {"the quit key on the gate", true, {key("ctrl+q")}},
        // The application menu's first item, opened from the home window's menu bar.
        {"the application menu",
         false,
         {{QStringLiteral("mousemove"), QStringLiteral("--window"), QStringLiteral("%WINDOW%"), QStringLiteral("24"),
           QStringLiteral("10"), QStringLiteral("click"), QStringLiteral("1")},
          key("Down"),
          key("Return")}},
        // The window manager's close of the home window, as its close button sends it.
        {"the home window's close", false, {key("alt+F4")}},
    };
    for (const GateQuitCase &c : cases) {
        SCOPED_TRACE(c.name);
        AppHome home;
        std::unique_ptr<ChildProcess> app;
        const QString window = launchToHomeWindow(home, app);
        ASSERT_FALSE(window.isEmpty()) << app->output().toStdString();
        ASSERT_TRUE(app->waitForLine(logLine(QStringLiteral("login-gate: 入口登录门已挂出(未登录)"))))
            << app->output().toStdString();
        const QString gate = windowTitled(kConsentTitle);
        ASSERT_FALSE(gate.isEmpty());
        const auto active = [&](const QString &id) {
            return display->run(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")}) == id;
        };
        // The gate takes the focus as it comes up; only then may another window have it.
        ASSERT_TRUE(waitUntil([&] { return active(gate); }));
        const QString target = c.onGate ? gate : window;
        // Not --sync: a window manager hands the focus on to a modal window instead, for good.
        ASSERT_TRUE(display->run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), target}));
        ASSERT_TRUE(waitUntil([&] { return active(target); }));
        for (QStringList step : c.steps) {
            step.replaceInStrings(QStringLiteral("%WINDOW%"), target);
            ASSERT_TRUE(display->run(QStringLiteral("xdotool"), step));
        }
        EXPECT_EQ(app->waitForExit(), 0) << app->output().toStdString();
        EXPECT_TRUE(app->output().contains(QStringLiteral("QUORVANE_LOG app: terminated")));
        EXPECT_FALSE(QFile::exists(home.filePath(QStringLiteral("data/Quorvane/crash/session.lock"))));
        if (app->exitCode() != 0)
            app->signalAndWait(SIGKILL);
    }
}

// How a run of the flag table ends: exit code, or still running once the launch is done.
struct FlagCase {
    QStringList arguments;
    bool consent;                // granted before the run
    std::optional<int> exitCode; // nothing: the normal launch follows
    QString line;                // written by the run
    bool onStandardError;        // the line goes to the system log; else standard output
    bool argsLine;               // the launch got past the exit-first modes
};

TEST_F(DesktopLaunchTest, TheFlagTableDecidesOrderValuesDefaultsAndExitCodes)
{
    const FlagCase cases[] = {
        // A flag without its value is skipped; the normal launch follows.
        {{QStringLiteral("-crashTest")}, true, std::nullopt, QStringLiteral("QUORVANE_LOG app: launched"), false, true},
        {{QStringLiteral("-uiShot")}, false, std::nullopt, QStringLiteral("QUORVANE_LOG app: launched"), false, true},
        {{QStringLiteral("-liveKitCheck"), QStringLiteral("wss://lk.test"), QStringLiteral("tok")},
         false,
         std::nullopt,
         QStringLiteral("QUORVANE_LOG app: launched"),
         false,
         true},
        {{QStringLiteral("-errorReportSelfCheck")},
         true,
         std::nullopt,
         QStringLiteral("QUORVANE_LOG app: launched"),
         false,
         true},
        // Exit-first modes end before the launch writes its arguments line.
        {{QStringLiteral("-virtualBgSelfCheck"), QStringLiteral("-centerCheck")},
         false,
         0,
         QStringLiteral("Quorvane: virtual-bg-self-check 全部通过(800 项)退出码 0"),
         true,
         false},
        {{QStringLiteral("-appUpdateInstallSelfCheck"), QStringLiteral("/tmp/u.tgz"), QStringLiteral("9.9.9")},
         false,
         1,
         QStringLiteral("Quorvane: app-update-install-self-check 失败:无法读取安装包计算 sha256"),
         true,
         false},
        // Without stored consent too: it ends before the consent window could appear.
        {{QStringLiteral("-errorReportSelfCheck"), QStringLiteral("enqueue")},
         false,
         1,
         QStringLiteral("Quorvane: error-report-self-check 拒绝执行:必须显式给 -errorRoot/QUORVANE_ERROR_ROOT"),
         false,
         false},
        // UI modes run before the privacy gate, the first in the table winning (the replay smoke
        // run, which comes first, has a test of its own in a network namespace).
        {{QStringLiteral("-classroomUICheck"), QStringLiteral("-endChoicePresentCheck")},
         false,
         0,
         QStringLiteral("Quorvane: endchoice-check 全部通过(3 组 14 项)退出码 0"),
         true,
         true},
        {{QStringLiteral("-uiShot"), QStringLiteral("/tmp/a.png"), QStringLiteral("classroom-dock")},
         false,
         0,
         QStringLiteral("Quorvane: uiShot saved /tmp/a.png classroom-dock 613x96"),
         true,
         true},
        // Meeting modes run once the home window is open, the first one named winning; a check
        // without its business server fails.
        {{QStringLiteral("-meetingSelfCheck"), QStringLiteral("123456789"), QStringLiteral("2"),
          QStringLiteral("-meetingSelfCheckCam")},
         false,
         1,
         QStringLiteral("MEETING_SELFCHECK mode=share connected=false "),
         false,
         true},
        // The room check opens its room window over the home window and runs on; neither the
        // arguments line nor the room's join shows the room token or a query.
        {{QStringLiteral("-liveKitCheck"), QStringLiteral("wss://lk.test/rtc?t=secret1"), QStringLiteral("secret2"),
          QStringLiteral("room1")},
         false,
         std::nullopt,
         QStringLiteral("QUORVANE_LOG app: launched"),
         false,
         true},
        // The automatic close quits through the last-window rule.
        {{QStringLiteral("-autoCloseAfter"), QStringLiteral("0")},
         true,
         0,
         QStringLiteral("Quorvane: autoCloseAfter firing(关闭最后一个窗口)"),
         true,
         true},
        {{QStringLiteral("-autoCloseAfter"), QStringLiteral("soon")},
         true,
         std::nullopt,
         QStringLiteral("QUORVANE_LOG app: launched"),
         false,
         true},
    };
    for (const FlagCase &c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        AppHome home;
        if (c.consent)
            home.grantConsent();
        auto app = launch(home, c.arguments, ChildProcess::Channels::separate);
        ASSERT_TRUE(app->started());
        if (c.exitCode) {
            EXPECT_EQ(app->waitForExit(), c.exitCode) << app->output().toStdString();
        } else {
            ASSERT_TRUE(app->waitForLine(logLine(QStringLiteral("app: launched")))) << app->output().toStdString();
            EXPECT_FALSE(app->output().contains(QStringLiteral("autoCloseAfter armed")));
            EXPECT_EQ(app->signalAndWait(SIGTERM), 0);
        }
        const QString expected = c.onStandardError ? app->standardError() : app->standardOutput();
        const QString other = c.onStandardError ? app->standardOutput() : app->standardError();
        EXPECT_TRUE(expected.contains(c.line)) << app->output().toStdString();
        EXPECT_FALSE(other.contains(c.line)) << app->output().toStdString();
        EXPECT_FALSE(app->output().contains(QStringLiteral("secret")));
        EXPECT_EQ(app->output().contains(QStringLiteral("QUORVANE_LOG applicationDidFinishLaunching, args=")),
                  c.argsLine);
        if (c.arguments.first() == u"-autoCloseAfter" && c.exitCode) {
            EXPECT_TRUE(app->output().contains(QStringLiteral("Quorvane: autoCloseAfter armed 0.0s")));
        }
        // Every mode that ends the process marks the clean exit.
        EXPECT_FALSE(QFile::exists(home.filePath(QStringLiteral("data/Quorvane/crash/session.lock"))));
    }
}

} // namespace
