// The socket meeting window of the real executable on an X display with openbox, against the dev
// server's socket demo meeting on the meeting server in this process, signed in, with xdotool as
// the user: a meeting link opens one window however often it comes; a number that is none turns
// the information line orange; the meeting's own number joins from the keyboard into the dark
// in-meeting face, titled with the meeting (a picture for a reviewer); closing the window leaves;
// a class number goes to the class entry; an expired account is cleared at the join, the login
// window opens and the form gives way to the login gate; the share cell's menu shares the display
// and the floating bar's stop cell brings the window back.
#include "app/Meeting/MeetingAccountStore.h"
#include "platform/base/UserDefaults.h"
#include "platform/capture/ScreenCapturer.h"
#include "tests/app/AppHome.h"
#include "tests/app/DevServerSession.h"
#include "tests/fixtures/ChildProcess.h"
#include "tests/fixtures/ScopedEnvironment.h"
#include "tests/fixtures/Wait.h"
#include "tests/fixtures/XDisplay.h"
#include "tools/devserver/DemoData.h"
#include "tools/devserver/SocketMeetingJoin.h"
#include "tools/meetingserver/MeetingServer.h"

#include <signal.h>

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace qv::test {
namespace {

using namespace std::chrono_literals;

const QString kNumber = QString::fromLatin1(devserver::demo::kSocketMeetingNo);
const QString kLink = QStringLiteral("quorvane://m/") + kNumber;
const QString kTitle = QStringLiteral("青岚书苑直连演示会议");

QRegularExpression logLine(const QString &text)
{
    return QRegularExpression(QStringLiteral("^QUORVANE_LOG ") + QRegularExpression::escape(text));
}

class SocketMeetingWindowDesktopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(display_.running());
        ASSERT_TRUE(server_.listen());
        url_.emplace(devserver::SocketMeetingJoin::kUrlVariable, server_.url().toStdString());
        session_.emplace();
        ASSERT_TRUE(session_->listening()) << session_->server.output().toStdString();
        home_.grantConsent();
        signIn(session_->login(DevServerSession::kPhone));
    }

    // Stores the meeting account the executable reads; an empty token signs out.
    void signIn(const QString &token) const
    {
        UserDefaults defaults(home_.defaultsPath());
        MeetingAccountStore store(defaults);
        if (token.isEmpty())
            store.clear();
        else
            store.save(token, DevServerSession::kPhone, QStringLiteral("主持人"));
    }
    QString storedToken() const
    {
        UserDefaults defaults(home_.defaultsPath());
        return MeetingAccountStore(defaults).token();
    }
    // Opens the socket demo meeting's form from its link; its window.
    QString openForm(ChildProcess &) const { return display_.onlyWindowTitled(QStringLiteral("会议"), 20s); }
    // Types `number` into the focused number field of `window`, leaves the field so the form looks
    // the number up, and presses Return there once the answer is in (it enables the button).
    bool typeNumberAndReturn(ChildProcess &app, const QString &window, const QString &number) const
    {
        // The form looks its own number up when it opens: that answer must not count as this one.
        if (!lookedUp(app, kNumber))
            return false;
        const qsizetype before = app.output().count(answer(number));
        return xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window}) &&
               xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")}) &&
               xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), number}) &&
               xdotool({QStringLiteral("key"), QStringLiteral("Tab")}) &&
               waitUntil([&] { return app.output().count(answer(number)) > before; }, 20s) &&
               xdotool({QStringLiteral("key"), QStringLiteral("shift+Tab"), QStringLiteral("Return")});
    }
    // Presses Return in the form of the link's meeting once its lookup has enabled the join.
    bool joinTheLinksMeeting(ChildProcess &app, const QString &window) const
    {
        return lookedUp(app, kNumber) && xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window,
                                                  QStringLiteral("key"), QStringLiteral("Return")});
    }
    static QString answer(const QString &number) { return QStringLiteral("meeting: info no=") + number; }
    static bool lookedUp(ChildProcess &app, const QString &number)
    {
        return waitUntil([&] { return app.output().contains(answer(number)); }, 20s);
    }
    // Pixels of the pre-join camera preview's dark box, which only the join form has.
    static int previewPixels(const QImage &image)
    {
        int count = 0;
        for (int y = 40; y < image.height() - 40; ++y)
            for (int x = 40; x < image.width() - 40; ++x)
                count += image.pixelColor(x, y).lightness() < 30;
        return count;
    }

    std::unique_ptr<ChildProcess> launch(const QStringList &arguments) const
    {
        QProcessEnvironment environment = display_.environment(home_.environment());
        environment.insert(QStringLiteral("QUORVANE_BIZ_SERVER"), session_->base);
        return std::make_unique<ChildProcess>(QStringLiteral(QUORVANE_APP_BINARY), arguments, environment);
    }
    bool xdotool(const QStringList &arguments) const
    {
        return display_.run(QStringLiteral("xdotool"), arguments).has_value();
    }
    // The window's content as the user sees it.
    QImage shot(const QString &window) const
    {
        const auto content = display_.contentGeometry(window);
        if (!content)
            return QImage();
        const QByteArray before = qgetenv("DISPLAY");
        qputenv("DISPLAY", display_.name().toUtf8());
        const auto capturer = capture::ScreenCapturer::create();
        qputenv("DISPLAY", before);
        const QRect screen(QPoint(0, 0), display_.screenSize());
        const auto frame = capturer->grab({screen, {}, {}, false}, screen.size(), false);
        return frame ? frame->toImage().copy(*content) : QImage();
    }
    // Pixels of the warning orange of the information line.
    static int orangePixels(const QImage &image)
    {
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                count += c.red() > 225 && c.green() > 110 && c.green() < 180 && c.blue() < 70;
            }
        return count;
    }

    XDisplay display_ {QSize(1440, 900)};
    meetingserver::MeetingServer server_ {meetingserver::meetingSecret()};
    std::optional<ScopedEnvironment> url_;
    std::optional<DevServerSession> session_;
    AppHome home_;
};

TEST_F(SocketMeetingWindowDesktopTest, ALinkOpensOneFormWhoseNumberIsCheckedAndJoinsIntoTheMeeting)
{
    const auto app = launch({kLink});
    ASSERT_TRUE(waitUntil([&] { return display_.windowsTitled(QStringLiteral("会议")).size() == 1; }, 20s))
        << app->output().toStdString();
    // The same link from a second launch brings the same window forward.
    const auto second = launch({kLink});
    EXPECT_EQ(second->waitForExit(), 0) << second->output().toStdString();
    ASSERT_TRUE(app->waitForLine(logLine(QStringLiteral("meeting/class deep link opened: ") + kNumber)))
        << app->output().toStdString();
    waitUntil([] { return false; }, 800ms);
    const QStringList windows = display_.windowsTitled(QStringLiteral("会议"));
    ASSERT_EQ(windows.size(), 1) << app->output().toStdString();
    const QString window = windows.front();
    ASSERT_TRUE(waitUntil([&] { return orangePixels(shot(window)) == 0; }, 10s)) << "a meeting that can be joined";

    // The number field has the focus: a number that is none turns the information line orange.
    ASSERT_TRUE(xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window}));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("--window"), window, QStringLiteral("ctrl+a")}));
    ASSERT_TRUE(
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), QStringLiteral("12345")}));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Tab")}));
    EXPECT_TRUE(waitUntil([&] { return orangePixels(shot(window)) > 30; }, 10s));
    shot(window).save(QStringLiteral(QUORVANE_TEST_OUTPUT_DIR "/socket-meeting-invalid-number.png"));

    // Its own number again, then Return in the field joins.
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("shift+Tab"), QStringLiteral("ctrl+a")}));
    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), kNumber}));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Tab")}));
    ASSERT_TRUE(waitUntil([&] { return orangePixels(shot(window)) == 0; }, 10s));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("shift+Tab"), QStringLiteral("Return")}));
    ASSERT_TRUE(app->waitForLine(logLine(QStringLiteral("meeting: socket session no=") + kNumber), 20s))
        << app->output().toStdString();
    ASSERT_TRUE(waitUntil([&] { return display_.windowsTitled(kTitle).size() == 1; }, 10s))
        << "the window takes the meeting's title";
    waitUntil([] { return false; }, 1500ms);
    const QImage meeting = shot(window);
    EXPECT_TRUE(meeting.save(QStringLiteral(QUORVANE_TEST_OUTPUT_DIR "/socket-meeting-in-meeting.png")));
    const QColor background = meeting.pixelColor(meeting.width() / 2, meeting.height() - 4);
    EXPECT_LT(background.lightness(), 40) << "the dark in-meeting face " << background.name().toStdString();

    ASSERT_TRUE(xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window, QStringLiteral("key"),
                         QStringLiteral("alt+F4")}));
    EXPECT_TRUE(waitUntil([&] { return display_.windowsTitled(kTitle).isEmpty(); }, 10s));
    EXPECT_EQ(app->signalAndWait(SIGTERM), 0);
}

TEST_F(SocketMeetingWindowDesktopTest, AClassNumberInTheFormGoesToTheClassEntryAndTheWindowCloses)
{
    const auto app = launch({kLink});
    const QString window = openForm(*app);
    ASSERT_FALSE(window.isEmpty()) << app->output().toStdString();
    // Listed before it is painted: the form counts once its camera box shows.
    int preview = 0;
    EXPECT_TRUE(waitUntil([&] { return (preview = previewPixels(shot(window))) > 20000; }, 10s))
        << "the join form with its camera box: " << preview << " dark pixels";
    ASSERT_TRUE(typeNumberAndReturn(*app, window, QString::fromLatin1(devserver::demo::kClassNo)));
    ASSERT_TRUE(app->waitForLine(logLine(QStringLiteral("meeting: a class, for the home window no=987654321")), 20s))
        << app->output().toStdString();
    ASSERT_TRUE(app->waitForLine(logLine(QStringLiteral("classroom: present roomId=class-987654321")), 20s))
        << app->output().toStdString();
    EXPECT_TRUE(waitUntil([&] { return display_.windowsTitled(QStringLiteral("会议")).isEmpty(); }, 10s));
    app->signalAndWait(SIGTERM);
}

TEST_F(SocketMeetingWindowDesktopTest, AnExpiredAccountAtTheJoinIsClearedAndTheLoginWindowOpens)
{
    signIn(QStringLiteral("expired-token"));
    const auto app = launch({kLink});
    const QString window = openForm(*app);
    ASSERT_FALSE(window.isEmpty()) << app->output().toStdString();
    const QStringList before = display_.windowsTitled(QStringLiteral("青岚书苑"));
    ASSERT_TRUE(joinTheLinksMeeting(*app, window)) << app->output().toStdString();
    EXPECT_TRUE(waitUntil([&] { return storedToken().isEmpty(); }, 10s)) << "the account is cleared";
    QString login;
    EXPECT_TRUE(waitUntil(
        [&] {
            for (const QString &shown : display_.windowsTitled(QStringLiteral("青岚书苑")))
                if (!before.contains(shown))
                    login = shown;
            return !login.isEmpty();
        },
        10s))
        << "the login window opens\n"
        << app->output().toStdString();
    EXPECT_FALSE(app->output().contains(QStringLiteral("meeting: socket session"))) << app->output().toStdString();
    // Without an account the window shows the login gate in place of the form.
    if (!login.isEmpty()) {
        ASSERT_TRUE(xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), login, QStringLiteral("key"),
                             QStringLiteral("alt+F4")}));
        waitUntil([&] { return !display_.windowsTitled(QStringLiteral("青岚书苑")).contains(login); }, 5s);
    }
    const QImage gate = shot(window);
    gate.save(QStringLiteral(QUORVANE_TEST_OUTPUT_DIR "/socket-meeting-login-gate.png"));
    EXPECT_LT(previewPixels(gate), 2000) << "no form, no camera box";
    EXPECT_EQ(app->signalAndWait(SIGTERM), 0);
}

TEST_F(SocketMeetingWindowDesktopTest, TheShareCellPicksTheDisplayFromItsMenuAndTheBarStopsTheShare)
{
    const auto app = launch({kLink});
    const QString window = openForm(*app);
    ASSERT_FALSE(window.isEmpty()) << app->output().toStdString();
    ASSERT_TRUE(joinTheLinksMeeting(*app, window)) << app->output().toStdString();
    ASSERT_TRUE(waitUntil([&] { return display_.windowsTitled(kTitle).size() == 1; }, 20s))
        << app->output().toStdString();
    waitUntil([] { return false; }, 800ms);
    const auto content = display_.contentGeometry(window);
    ASSERT_TRUE(content);
    // The share cell: third of the four centred at the bottom, 74 apart.
    const QPoint shareCell(content->width() / 2 + 37, content->height() - 52);
    ASSERT_TRUE(
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(shareCell.x()),
                 QString::number(shareCell.y()), QStringLiteral("click"), QStringLiteral("1")}));
    // The source menu: its first entry is the display.
    waitUntil([] { return false; }, 800ms);
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Down"), QStringLiteral("Return")}));
    ASSERT_TRUE(app->waitForLine(
        logLine(QStringLiteral("meeting share: 进入共享态 source=整个屏幕(主显示器) frame=1440x900")), 20s))
        << app->output().toStdString();
    ASSERT_TRUE(waitUntil([&] { return display_.windowsTitled(QStringLiteral("会议共享控制")).size() == 1; }, 10s));
    EXPECT_TRUE(waitUntil([&] { return display_.windowsTitled(kTitle).isEmpty(); }, 10s)) << "the window is iconified";

    // The bar's stop cell, the third.
    const QString bar = display_.onlyWindowTitled(QStringLiteral("会议共享控制"), 10s);
    ASSERT_FALSE(bar.isEmpty());
    ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), bar, QStringLiteral("179"),
                         QStringLiteral("29"), QStringLiteral("click"), QStringLiteral("1")}));
    ASSERT_TRUE(app->waitForLine(logLine(QStringLiteral("meeting share: 退出共享态")), 10s))
        << app->output().toStdString();
    EXPECT_TRUE(waitUntil([&] { return display_.windowsTitled(kTitle).size() == 1; }, 10s)) << "the window is back";
    EXPECT_TRUE(waitUntil([&] { return display_.windowsTitled(QStringLiteral("会议共享控制")).isEmpty(); }, 10s));
    EXPECT_TRUE(display_.windowsTitled(QStringLiteral("会议共享状态")).isEmpty());
    EXPECT_TRUE(display_.windowsTitled(QStringLiteral("会议共享边框")).isEmpty());
    EXPECT_EQ(app->signalAndWait(SIGTERM), 0);
}

} // namespace
} // namespace qv::test
