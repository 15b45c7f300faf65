// The real executable's join roads on an X display with openbox, against the dev server and the
// room server, signed in as the demo account, with xdotool as the user: the teacher's short code
// with its seat first taken by another device (a room connection of the test) asks before it kicks,
// Return choosing nothing; the class and the meeting by number; a QR picture on the clipboard
// through the scan button; a short code handed over by a second launch while signed out, joined
// right after the login; and a stored share resume record re-entering the class at launch.
// Pictures of the kick alert and the classroom are left next to the test binary.
#include "app/Classroom/ShareResumeStore.h"
#include "app/Home/HomeClassJoin.h"
#include "app/Home/HomeJoinBarView.h"
#include "app/Home/HomeLayout.h"
#include "app/Home/HomeResolvedLink.h"
#include "app/Meeting/MeetingAccountStore.h"
#include "app/Meeting/MeetingNativeApi.h"
#include "platform/base/UserDefaults.h"
#include "tests/app/Account/LoginWindowDriver.h"
#include "tests/app/AppHome.h"
#include "tests/app/DevServerSession.h"
#include "tests/fixtures/ChildProcess.h"
#include "tests/fixtures/DesktopSuite.h"
#include "tests/fixtures/JsPeer.h"
#include "tests/fixtures/QrPictures.h"
#include "tests/fixtures/RoomServerProcess.h"
#include "tests/fixtures/Wait.h"
#include "tools/devserver/DemoData.h"

#include <QDir>
#include <QImage>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

using namespace qv::test;
using qv::json::Json;
template <class T> using R = MeetingNativeApi::Result<T>;

const QString kPhone = QStringLiteral("13800138000");
const QString kTeacherCode = QStringLiteral("T3achR01");
const QString kHomeTitle = QRegularExpression::escape(QStringLiteral("青岚书苑 教室"));
const QString kAlertTitle = QStringLiteral("^青岚书苑$");

QRegularExpression line(const QString &text)
{
    return QRegularExpression(QRegularExpression::escape(text));
}

class HomeJoinDesktopTest : public DesktopSuite {
protected:
    void SetUp() override
    {
        DesktopSuite::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(roomServer.running()) << roomServer.output().toStdString();
        dev = std::make_unique<DevServerSession>(DevServerSession::liveKitArguments(roomServer.url()));
        ASSERT_TRUE(dev->listening()) << dev->server.output().toStdString();
        QDir().mkpath(shots());
        home.grantConsent();
    }
    static QString shots() { return QStringLiteral(QUORVANE_TEST_OUTPUT_DIR) + QStringLiteral("/HomeJoin"); }
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = display->environment(home.environment());
        env.insert(QStringLiteral("QUORVANE_BIZ_SERVER"), dev->base);
        return env;
    }
    // Signs a demo account (the teacher's by default) in on the dev server and stores it where the
    // executable reads it.
    QString signIn(const QString &phone = kPhone)
    {
        qv::UserDefaults defaults(home.defaultsPath());
        return dev->login(phone, defaults);
    }
    QString onlyWindow(const QString &pattern) const { return LoginWindowDriver(*display).onlyWindow(pattern); }
    void run(const QStringList &arguments) const { ASSERT_TRUE(display->run(QStringLiteral("xdotool"), arguments)); }
    void clickAt(QPoint at) const
    {
        run({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
             QStringLiteral("1")});
    }
    // Where the join bar's parts sit on the screen, from the home view's own layout.
    HomeJoinBarView::Frames barFrames(QPoint &origin) const
    {
        const auto content = display->contentGeometry(onlyWindow(kHomeTitle));
        const auto panels = HomeLayout::panels(QSizeF(content->size()), HomeLayout::Page::home);
        origin = content->topLeft() + panels->main.topLeft().toPoint() + panels->joinBar.topLeft().toPoint();
        return HomeJoinBarView::frames(panels->joinBar.size(), panels->joinBarCompact);
    }
    // Types into the join bar's field as the user would, then presses go.
    void typeAndGo(const QString &text) const
    {
        // A meeting the last number opened may lie over the home window: the user brings it back.
        run({QStringLiteral("windowactivate"), QStringLiteral("--sync"), onlyWindow(kHomeTitle)});
        QPoint origin;
        const HomeJoinBarView::Frames frames = barFrames(origin);
        clickAt(origin + frames.field.center().toPoint());
        run({QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")});
        run({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), text});
        clickAt(origin + frames.go.center().toPoint());
    }
    void scan() const
    {
        QPoint origin;
        const HomeJoinBarView::Frames frames = barFrames(origin);
        clickAt(origin + frames.scan.center().toPoint());
    }
    QImage shot(const QString &name) const
    {
        const QImage image = display->screenshot();
        if (!image.isNull())
            image.save(shots() + QLatin1Char('/') + name);
        return image;
    }
    // `toHome`: the launch shows the home window and stays there; a launch that goes straight on
    // into a class may retitle the window before anyone sees it.
    std::unique_ptr<ChildProcess> launch(const QStringList &arguments = {}, bool toHome = true) const
    {
        auto app = std::make_unique<ChildProcess>(QStringLiteral(QUORVANE_APP_BINARY), arguments, environment());
        if (!toHome)
            return app;
        EXPECT_FALSE(onlyWindow(kHomeTitle).isEmpty()) << app->output().toStdString();
        // The home view has laid itself out and run its start-up.
        waitUntil([] { return false; }, std::chrono::milliseconds(600));
        return app;
    }

    RoomServerProcess roomServer;
    std::unique_ptr<DevServerSession> dev;
    AppHome home;
};

TEST_F(HomeJoinDesktopTest, TheTeachersCodeAsksBeforeItKicksTheSeatsOtherDevice)
{
    const QString token = signIn();
    ASSERT_FALSE(token.isEmpty());
    // The test takes the teacher's seat on another device and joins the room with it.
    const auto resolved = awaitCompletion<R<Json>>([&](auto done) {
        dev->api->getData(QStringLiteral("/rtc/s/") + kTeacherCode, QString(), std::chrono::seconds(10), done);
    });
    ASSERT_TRUE(resolved && resolved->ok());
    const auto link = HomeResolvedLink::parse(resolved->value(), dev->base);
    ASSERT_TRUE(link);
    const HomeJoinDevice other {QStringLiteral("another-device"), QStringLiteral("1"), QStringLiteral("pc"),
                                QStringLiteral("6")};
    const auto taken = awaitCompletion<R<Json>>([&](auto done) {
        dev->api->postData(
            QString::fromLatin1(HomeClassJoin::kPath),
            HomeClassJoin::requestBody(link->roomId, link->uid(), link->role, false, other, QString(), kTeacherCode),
            token, std::chrono::seconds(10), done);
    });
    ASSERT_TRUE(taken && taken->ok());
    const auto credentials = MeetingNative::LiveKitJoin::parse(taken->value()["livekit"]);
    ASSERT_TRUE(credentials);
    JsPeer earlier;
    ASSERT_TRUE(earlier.start()) << earlier.diagnostics().toStdString();
    ASSERT_TRUE(earlier.joinAndWait(credentials->url, credentials->token)) << earlier.diagnostics().toStdString();

    const auto app = launch();
    typeAndGo(kTeacherCode);
    ASSERT_TRUE(app->waitForLine(line(QStringLiteral("resolveAndJoin code=") + kTeacherCode)))
        << app->output().toStdString();
    ASSERT_TRUE(app->waitForLine(line(QStringLiteral("attemptJoin roomId=class-987654321"))))
        << app->output().toStdString();
    const QString alert = onlyWindow(kAlertTitle);
    ASSERT_FALSE(alert.isEmpty()) << app->output().toStdString() << dev->server.output().toStdString();
    waitUntil([] { return false; }, std::chrono::milliseconds(500));
    ASSERT_FALSE(shot(QStringLiteral("KickAlert.png")).isNull());

    run({QStringLiteral("key"), QStringLiteral("Return")});
    waitUntil([] { return false; }, std::chrono::milliseconds(800));
    EXPECT_EQ(display->windowsTitled(kAlertTitle).size(), 1) << "Return chooses nothing";
    EXPECT_FALSE(dev->server.output().contains(QStringLiteral("removing device")));

    // The focused first button is "踢出并进入"; the user presses it with the space bar.
    run({QStringLiteral("key"), QStringLiteral("space")});
    ASSERT_TRUE(
        app->waitForLine(line(QStringLiteral("classroom: present roomId=class-987654321")), std::chrono::seconds(20)))
        << app->output().toStdString();
    EXPECT_TRUE(app->output().contains(QStringLiteral("role=HOST")));
    const auto removed = earlier.waitFor(JsPeer::is("disconnected"));
    ASSERT_TRUE(removed) << earlier.diagnostics().toStdString() << dev->server.output().toStdString();
    EXPECT_EQ(removed->value("reason", -1), 4) << "PARTICIPANT_REMOVED";
    waitUntil([] { return false; }, std::chrono::milliseconds(600));
    ASSERT_FALSE(shot(QStringLiteral("Classroom.png")).isNull());
    app->signalAndWait(SIGTERM);
}

TEST_F(HomeJoinDesktopTest, MeetingNumbersTakeTheMeetingRoadOrEnterTheClass)
{
    ASSERT_FALSE(signIn().isEmpty());
    const auto app = launch();
    typeAndGo(QStringLiteral("123456789"));
    ASSERT_TRUE(app->waitForLine(line(QStringLiteral("home: openMeetingWindow 123456789 "))))
        << app->output().toStdString();
    EXPECT_FALSE(app->output().contains(QStringLiteral("classroom: present")));
    // The meeting window it opened; the user closes it and types the class's number.
    const QString meeting = onlyWindow(QStringLiteral("^会议$"));
    ASSERT_FALSE(meeting.isEmpty()) << app->output().toStdString();
    run({QStringLiteral("windowactivate"), QStringLiteral("--sync"), meeting, QStringLiteral("key"),
         QStringLiteral("alt+F4")});
    waitUntil([&] { return display->windowsTitled(QStringLiteral("^会议$")).isEmpty(); });
    typeAndGo(QStringLiteral("987654321"));
    ASSERT_TRUE(app->waitForLine(line(QStringLiteral("classroom: present roomId=class-987654321"))))
        << app->output().toStdString();
    app->signalAndWait(SIGTERM);
}

TEST_F(HomeJoinDesktopTest, AQrPictureOfAShortLinkOnTheClipboardJoinsThroughTheScan)
{
    ASSERT_FALSE(signIn(DevServerSession::kStudentPhone).isEmpty());
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("invite.png"));
    ASSERT_TRUE(qrPicture(QStringLiteral("https://class.example/s/Stud3nt1")).save(picture));
    ChildProcess clipboard(QStringLiteral(QUORVANE_CLIPBOARD_PICTURE), {picture},
                           display->environment(home.environment()));
    ASSERT_TRUE(clipboard.waitForLine(line(QStringLiteral("clipboard-picture: ready"))))
        << clipboard.output().toStdString();
    const auto app = launch();
    scan();
    ASSERT_TRUE(app->waitForLine(line(QStringLiteral("scan: 二维码命中(剪贴板)")))) << app->output().toStdString();
    ASSERT_TRUE(app->waitForLine(line(QStringLiteral("classroom: present roomId=class-987654321"))))
        << app->output().toStdString() << dev->server.output().toStdString();
    EXPECT_TRUE(app->output().contains(QStringLiteral("role=PARTICIPANT")));
    app->signalAndWait(SIGTERM);
    clipboard.signalAndWait(SIGTERM);
}

TEST_F(HomeJoinDesktopTest, AStoredResumeRecordReEntersTheClassAtLaunchAndIsGone)
{
    ASSERT_FALSE(signIn().isEmpty());
    ShareResumeInfo info;
    info.roomId = QStringLiteral("class-987654321");
    info.uid = hostUid(QString::fromLatin1(qv::devserver::demo::kClassLessonId));
    info.role = QStringLiteral("HOST");
    info.hostName = QStringLiteral("演示用户");
    info.roomName = QStringLiteral("古诗词");
    info.shareSelection = QStringLiteral("display:69");
    {
        qv::UserDefaults defaults(home.defaultsPath());
        ShareResumeStore::save(info, defaults);
    }
    const auto app = launch({}, false);
    ASSERT_TRUE(app->waitForLine(line(QStringLiteral("resume: 恢复课堂 roomId=class-987654321 selection=display:69"))))
        << app->output().toStdString();
    ASSERT_TRUE(app->waitForLine(line(QStringLiteral("classroom: present roomId=class-987654321"))))
        << app->output().toStdString() << dev->server.output().toStdString();
    EXPECT_TRUE(app->output().contains(QStringLiteral("share=display:69")));
    app->signalAndWait(SIGTERM);
    qv::UserDefaults defaults(home.defaultsPath());
    EXPECT_FALSE(defaults.contains(QString::fromLatin1(ShareResumeStore::kKey)));
}

TEST_F(HomeJoinDesktopTest, AShortCodeFromASecondLaunchWhileSignedOutJoinsRightAfterTheLogin)
{
    LoginWindowDriver login(*display);
    ASSERT_EQ(login.learnControls(environment()).size(), 5u);
    const auto app = launch();
    ASSERT_TRUE(app->waitForLine(line(QStringLiteral("login-gate: 入口登录门已挂出(未登录)"))))
        << app->output().toStdString();
    const QString gate = onlyWindow(LoginWindowDriver::kTitle);
    ASSERT_FALSE(gate.isEmpty());

    ChildProcess second(QStringLiteral(QUORVANE_APP_BINARY), {QStringLiteral("quorvane://s/Stud3nt1")}, environment());
    EXPECT_EQ(second.waitForExit(), 0) << second.output().toStdString();
    ASSERT_TRUE(app->waitForLine(line(QStringLiteral("home: handleShortCode Stud3nt1"))))
        << app->output().toStdString();
    waitUntil([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_FALSE(app->output().contains(QStringLiteral("resolveAndJoin"))) << "nothing is resolved before the login";

    const auto gateFrame = display->contentGeometry(gate);
    ASSERT_TRUE(gateFrame);
    waitUntil([] { return false; }, std::chrono::milliseconds(800)); // the sheet settles
    ASSERT_TRUE(login.signIn(gateFrame->topLeft(), DevServerSession::kStudentPhone, dev->server))
        << dev->server.output().toStdString();
    ASSERT_TRUE(app->waitForLine(line(QStringLiteral("resolveAndJoin code=Stud3nt1")), std::chrono::seconds(30)))
        << app->output().toStdString();
    ASSERT_TRUE(app->waitForLine(line(QStringLiteral("classroom: present roomId=class-987654321"))))
        << app->output().toStdString() << dev->server.output().toStdString();
    EXPECT_TRUE(app->output().contains(QStringLiteral("role=PARTICIPANT")));
    app->signalAndWait(SIGTERM);
}

} // namespace
