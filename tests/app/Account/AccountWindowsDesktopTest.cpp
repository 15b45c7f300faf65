// The account windows as a user meets them: a program opens each one over a plain parent on a real
// X display with openbox, against the dev server, and xdotool clicks and types. Pictures of every
// window are left next to the test binary for a reviewer.
#include "app/Meeting/MeetingAccountStore.h"
#include "app/Meeting/MeetingNativeApi.h"
#include "platform/base/UserDefaults.h"
#include "tests/app/AppHome.h"
#include "tests/fixtures/ChildProcess.h"
#include "tests/fixtures/DesktopSuite.h"
#include "tests/fixtures/LayoutCheck.h"
#include "tests/fixtures/ProbeLines.h"
#include "tests/fixtures/Wait.h"

#include <QDir>
#include <QImage>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <map>

namespace {

using namespace qv::test;
template <class T> using R = MeetingNativeApi::Result<T>;

const QString demoPhone = QStringLiteral("13800138000");

// Every test gets its own dev server, home folder and, once launched, its own program process. The
// test drives the program with xdotool and learns about it from the lines it prints, while the API
// client asks the server directly to confirm what really happened there.
class AccountWindowsDesktopTest : public DesktopSuite {
protected:
    void SetUp() override
    {
        DesktopSuite::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so the failure has to
        // be looked up here before going on.
        if (HasFatalFailure())
            return;
        // The server is started on port 0 and gets a free port from the system, so its address is
        // known only from the line it prints. The client below is optional for the same reason: it
        // cannot be built before this line has arrived.
        const auto match =
            server.waitForLine(QRegularExpression(QStringLiteral("listening on (http://127\\.0\\.0\\.1:\\d+)")));
        ASSERT_TRUE(match) << server.output().toStdString();
        base = match->captured(1);
        api.emplace(qv::Services::live(), base);
        // Saving a picture does not create folders, so the folder has to exist before the first
        // shot.
        QDir().mkpath(shots());
    }
    void TearDown() override
    {
        // The pointer is null when a test ended before launching or has already released its
        // program.
        if (program)
            program->signalAndWait(SIGTERM);
    }
    static QString shots() { return QStringLiteral(QUORVANE_TEST_OUTPUT_DIR) + QStringLiteral("/AccountWindows"); }

    // Static because the server member's initialiser calls it while the fixture is still being
    // constructed. The three variables are dropped so that the settings of the surrounding shell
    // do not reach the server.
    static QProcessEnvironment serverEnvironment()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"QUORVANE_DEVSERVER_LIVEKIT_URL", "QUORVANE_DEVSERVER_LIVEKIT_API_KEY",
                                 "QUORVANE_DEVSERVER_LIVEKIT_API_SECRET"})
            environment.remove(QString::fromLatin1(name));
        return environment;
    }

    // Starts the program in `mode` and waits until its window `name` is on the screen.
    void launch(const QString &mode, const QString &name)
    {
        // The environment combines the display the program draws on with the test's home, and the
        // server address is added last. Setting `screen` to another display before this call is
        // therefore enough to move the program there.
        QProcessEnvironment environment = screen->environment(home.environment());
        environment.insert(QStringLiteral("QUORVANE_BIZ_SERVER"), base);
        program = std::make_unique<ChildProcess>(QStringLiteral(QUORVANE_ACCOUNT_WINDOWS),
                                                 QStringList {mode, readyShots}, environment);
        ready(name);
    }
    void ready(const QString &name)
    {
        ASSERT_TRUE(program->waitForLine(QRegularExpression(QStringLiteral("account-windows: ready ") + name)))
            << program->output().toStdString();
        static const QRegularExpression at(QStringLiteral("account-windows: at (\\S+) (-?\\d+) (-?\\d+)"));
        // The whole output is read again on each call, in the order it was printed, so a spot
        // named by two windows ends up with its latest position. After the settings sheet has led
        // to the cancel sheet, "send" and "agree" are those of the window now in front.
        for (auto it = at.globalMatch(program->output()); it.hasNext();) {
            const auto match = it.next();
            spots[match.captured(1)] = QPoint(match.captured(2).toInt(), match.captured(3).toInt());
        }
    }
    void click(const QString &spot)
    {
        // Indexing the map with an unknown name would insert the point 0,0 and click the corner of
        // the screen, so the name is checked first.
        ASSERT_TRUE(spots.count(spot)) << spot.toStdString();
        const QPoint point = spots[spot];
        ASSERT_TRUE(screen->run(QStringLiteral("xdotool"),
                                {QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()),
                                 QStringLiteral("click"), QStringLiteral("1")}));
    }
    void type(const QString &text)
    {
        // The delay puts 30 ms between the keystrokes.
        ASSERT_TRUE(screen->run(QStringLiteral("xdotool"),
                                {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), text}));
    }
    void key(const QString &keys)
    {
        ASSERT_TRUE(screen->run(QStringLiteral("xdotool"), {QStringLiteral("key"), keys}));
    }
    // Once the sent code's notice shows, the window is laid out as after any code sent; its
    // picture is `shotName`.png.
    void expectLaidOutOnceSent(const QString &where, const QString &shotName)
    {
        // The layout is judged only after the notice is up, since the notice is what could push
        // the rows below it.
        ASSERT_TRUE(program->waitForLine(QRegularExpression(QStringLiteral("account-windows: notice"))))
            << program->output().toStdString();
        screen->screenshot().save(shots() + QLatin1Char('/') + shotName + QStringLiteral(".png"));
        const auto findings = LayoutCheck::ask(*program, where);
        // No answer from the program and an answer with findings are different failures: the first
        // ends the helper, the second lists what is wrong and lets the position check still run.
        ASSERT_TRUE(findings) << program->output().toStdString();
        EXPECT_TRUE(findings->isEmpty()) << findings->join(QLatin1Char('\n')).toStdString();
        // A click where the agree box was still reaches it.
        ASSERT_TRUE(program->write(QStringLiteral("spots\n")));
        ASSERT_TRUE(program->waitForLine(QRegularExpression(QStringLiteral("^account-windows: spots said$"))));
        // The fresh position comes on a "now at" line, which the "at" pattern in ready() does not
        // match. The stored spot therefore stays the one from before the code was sent, and the
        // two can be compared.
        const auto now = program->waitForLine(
            QRegularExpression(QStringLiteral("^account-windows: now at agree (-?\\d+) (-?\\d+)$")));
        ASSERT_TRUE(now);
        EXPECT_EQ(point(QPoint(now->captured(1).toInt(), now->captured(2).toInt())).toStdString(),
                  point(spots[QStringLiteral("agree")]).toStdString())
            << where.toStdString() << ": the agree row moved once the code was sent";
    }
    // The code the dev server printed for `purpose` ("login" or "cancel").
    QString codeFromLog(const char *purpose, const QString &phone)
    {
        // The phone is part of the pattern, so a code sent to another number is not taken. An
        // empty string comes back when no such line appears, which is why callers check for six
        // digits.
        const auto match = server.waitForLine(
            QRegularExpression(QStringLiteral("%1 code for %2: (\\d{6})").arg(QLatin1String(purpose), phone)));
        return match ? match->captured(1) : QString();
    }
    // Logs the demo account in through the API and stores it where the program reads its account.
    QString storeLogin(const QString &phone)
    {
        const auto sent =
            awaitCompletion<R<MeetingNative::CodeCooldown>>([&](auto done) { api->sendLoginCode(phone, done); });
        // EXPECT rather than ASSERT, because ASSERT can only be used in functions that return
        // nothing. A failed login is reported to the caller as an empty token.
        EXPECT_TRUE(sent && sent->ok());
        const QString code = codeFromLog("login", phone);
        const auto auth =
            awaitCompletion<R<MeetingNative::AuthResult>>([&](auto done) { api->verifyLoginCode(phone, code, done); });
        if (!auth || !auth->ok())
            return QString();
        qv::UserDefaults defaults(home.defaultsPath());
        // This has to happen before launch(), so that the program finds the account when it
        // starts.
        MeetingAccountStore(defaults).save(auth->value().token, phone, auth->value().user.displayName);
        return auth->value().token;
    }
    // The user signs in with the demo phone and the code the dev server printed.
    void signInAsUser(const QString &shotName)
    {
        click(QStringLiteral("phone"));
        type(demoPhone);
        click(QStringLiteral("send"));
        // The server prints the code only once the click has reached it, so the lookup waits for
        // the line instead of reading the log at once.
        const QString code = codeFromLog("login", demoPhone);
        ASSERT_EQ(code.size(), 6) << server.output().toStdString();
        // This comes before the clicks on "code" and "agree" because those use positions recorded
        // before the notice appeared.
        expectLaidOutOnceSent(QStringLiteral("login-code-sent"), shotName + QStringLiteral("CodeSent"));
        click(QStringLiteral("code"));
        type(code);
        click(QStringLiteral("agree"));
        click(QStringLiteral("login"));
        ASSERT_TRUE(program->waitForLine(QRegularExpression(QStringLiteral("account-windows: logged in 演示用户"))))
            << program->output().toStdString();
        // The program ends by itself after a login. The store is opened afresh after that, so the
        // token checked is the one the finished process left on disk.
        EXPECT_EQ(program->waitForExit(), 0);
        qv::UserDefaults defaults(home.defaultsPath());
        EXPECT_FALSE(MeetingAccountStore(defaults).token().isEmpty());
        EXPECT_FALSE(program->output().contains(QStringLiteral("closed without login")));
    }

    // The process starts while the fixture is constructed, before SetUp waits for its line. Port 0
    // for both listeners keeps servers of tests running at the same time from colliding.
    ChildProcess server {
        QStringLiteral(QUORVANE_DEVSERVER_BINARY),
        {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--relay-port"), QStringLiteral("0")},
        serverEnvironment()};
    QString base;
    std::optional<MeetingNativeApi> api;
    AppHome home;
    std::unique_ptr<ChildProcess> program;
    std::map<QString, QPoint> spots;
    // Not owned: it points at the suite's display unless a test puts its own there.
    const XDisplay *screen = display; // where the program shows
    // Where the program leaves its window's first picture. Tests of this suite may run in other
    // shards at the same time, so one that opens the same window elsewhere names its own folder.
    QString readyShots = shots();
};

TEST_F(AccountWindowsDesktopTest, TheDemoPhoneAndTheLoggedCodeSignInThroughTheWindow)
{
    launch(QStringLiteral("login"), QStringLiteral("LoginWindow"));
    signInAsUser(QStringLiteral("LoginWindow"));
    EXPECT_FALSE(QImage(shots() + QStringLiteral("/LoginWindow.png")).isNull());
}

TEST_F(AccountWindowsDesktopTest, OnASmallScreenTheLoginWindowAndTheGateSheetAreLaidOutOnceACodeIsSent)
{
    // This display is a local of the test and is gone before TearDown runs, so each round below
    // ends its program while the display still exists.
    const XDisplay small(QSize(1280, 800));
    ASSERT_TRUE(small.running());
    screen = &small;
    readyShots = shots() + QStringLiteral("/1280x800");
    QDir().mkpath(readyShots);
    // A phone each: a code sent to one starts its cool-down.
    const struct {
        const char *mode, *name, *phone;
    } windows[] {{"login", "LoginWindow", "13800138000"}, {"login-gate", "LoginGate", "13800138002"}};
    for (const auto &w : windows) {
        const QString name = QLatin1String(w.name);
        SCOPED_TRACE(w.name);
        launch(QLatin1String(w.mode), name);
        click(QStringLiteral("phone"));
        type(QLatin1String(w.phone));
        click(QStringLiteral("send"));
        expectLaidOutOnceSent(name + QStringLiteral("-1280x800"), name + QStringLiteral("CodeSent-1280x800"));
        program->signalAndWait(SIGTERM);
        // The next launch makes a new process object with its own output, so the notice printed by
        // the first window cannot satisfy the wait for the second one's.
        program.reset();
    }
}

TEST_F(AccountWindowsDesktopTest, TheGateSheetSignsInAndRefusesTheCloseKeys)
{
    launch(QStringLiteral("login-gate"), QStringLiteral("LoginGate"));
    // The click puts the keyboard focus into the sheet, so the two keys that follow are aimed at
    // it.
    click(QStringLiteral("phone"));
    key(QStringLiteral("Escape"));
    key(QStringLiteral("alt+F4"));
    // The condition never becomes true, so the full 300 ms pass. A window that wrongly closes
    // needs time to report it, and there is no line to wait for when it correctly stays open.
    waitUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_FALSE(program->output().contains(QStringLiteral("closed without login")));
    signInAsUser(QStringLiteral("LoginGate"));
    EXPECT_FALSE(QImage(shots() + QStringLiteral("/LoginGate.png")).isNull());
}

TEST_F(AccountWindowsDesktopTest, ABookingAppearsInTheServersLists)
{
    const QString token = storeLogin(demoPhone);
    ASSERT_FALSE(token.isEmpty());
    launch(QStringLiteral("book"), QStringLiteral("BookSheet"));
    click(QStringLiteral("title"));
    // Selecting everything first makes the typed title replace whatever the field already holds.
    key(QStringLiteral("ctrl+a"));
    type(QStringLiteral("Weekly sync"));
    click(QStringLiteral("submit"));
    // The meeting number is captured from the program's line, so the list can be searched for this
    // very booking and not just for its title.
    const auto booked =
        program->waitForLine(QRegularExpression(QStringLiteral("account-windows: booked (\\d+) Weekly sync")));
    ASSERT_TRUE(booked) << program->output().toStdString();
    EXPECT_EQ(program->waitForExit(), 0);
    // The server is asked directly with the same token, which shows that the booking was stored
    // there and not merely announced by the window.
    const auto portal = awaitCompletion<R<MeetingNative::Portal>>([&](auto done) { api->portal(token, done); });
    ASSERT_TRUE(portal && portal->ok());
    bool listed = false;
    for (const auto &meeting : portal->value().upcoming)
        listed = listed || (meeting.meetingNo == booked->captured(1) && meeting.title == QStringLiteral("Weekly sync"));
    EXPECT_TRUE(listed);
    EXPECT_FALSE(QImage(shots() + QStringLiteral("/BookSheet.png")).isNull());
}

TEST_F(AccountWindowsDesktopTest, TheSettingsSheetLeadsToACompletedCancellation)
{
    const QString phone = QStringLiteral("13800138002");
    const QString token = storeLogin(phone);
    ASSERT_FALSE(token.isEmpty());
    launch(QStringLiteral("settings"), QStringLiteral("SettingsSheet"));
    click(QStringLiteral("注销账号"));
    // The same process now shows a second window, whose spots must be read before the next click.
    ready(QStringLiteral("CancelSheet"));
    click(QStringLiteral("send"));
    const QString code = codeFromLog("cancel", phone);
    ASSERT_EQ(code.size(), 6) << server.output().toStdString();
    // The notice of the sent code leaves the agreement where the user saw it.
    expectLaidOutOnceSent(QStringLiteral("cancel-code-sent"), QStringLiteral("CancelSheetCodeSent"));
    click(QStringLiteral("agree"));
    click(QStringLiteral("code"));
    type(code);
    click(QStringLiteral("confirm"));
    ASSERT_TRUE(program->waitForLine(QRegularExpression(QStringLiteral("account-windows: cancelled"))))
        << program->output().toStdString();
    EXPECT_EQ(program->waitForExit(), 0);
    qv::UserDefaults defaults(home.defaultsPath());
    EXPECT_TRUE(MeetingAccountStore(defaults).token().isEmpty());
    // The token saved before the cancellation is tried once more. An answer must arrive and must
    // be a refusal: the empty store proves only the local half, this proves the server's. Checking
    // `me` first keeps a timeout from passing as a refusal.
    const auto me = awaitCompletion<R<MeetingNative::User>>([&](auto done) { api->currentUser(token, done); });
    ASSERT_TRUE(me);
    EXPECT_FALSE(me->ok());
    for (const char *name : {"/SettingsSheet.png", "/CancelSheet.png"})
        EXPECT_FALSE(QImage(shots() + QLatin1String(name)).isNull()) << name;
}

} // namespace
