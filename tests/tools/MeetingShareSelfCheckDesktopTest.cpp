// The socket meeting window's share self-check on the real executable, on an X display with
// openbox, against the dev server's socket demo meeting on the meeting server in this process: it
// shares the display, steps its window aside for the brackets, the HUD and the bar (a picture for
// a reviewer), puts everything back after the stop and passes; a check whose meeting server has
// gone fails.
#include "tests/app/AppHome.h"
#include "tests/app/DevServerSession.h"
#include "tests/fixtures/ChildProcess.h"
#include "tests/fixtures/ScopedEnvironment.h"
#include "tests/fixtures/Wait.h"
#include "tests/fixtures/XDisplay.h"
#include "tools/devserver/DemoData.h"
#include "tools/devserver/SocketMeetingJoin.h"
#include "tools/meetingserver/MeetingServer.h"

#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace qv::test {
namespace {

using namespace std::chrono_literals;

const QString kNumber = QString::fromLatin1(devserver::demo::kSocketMeetingNo);

// The expected text goes through escape because log lines such as "整个屏幕(主显示器)" hold parentheses,
// which a pattern would otherwise read as a group and so never match literally.
QRegularExpression line(const QString &text)
{
    return QRegularExpression(QRegularExpression::escape(text));
}

// Each test gets its own display, meeting server, dev server session and home. SetUp brings them
// up in dependency order, and launch then points the real executable at them through its
// environment alone.
class MeetingShareSelfCheckDesktopTest : public ::testing::Test {
protected:
    // The order matters: the server listens before its URL is read, and the URL is in the
    // environment before the session is built. A failed ASSERT here makes gtest skip the test
    // body, so the tests can use session_ and token_ unchecked.
    void SetUp() override
    {
        ASSERT_TRUE(display_.running());
        ASSERT_TRUE(server_->listen());
        url_.emplace(devserver::SocketMeetingJoin::kUrlVariable, server_->url().toStdString());
        session_.emplace();
        ASSERT_TRUE(session_->listening()) << session_->server.output().toStdString();
        token_ = session_->login(DevServerSession::kPhone);
        home_.grantConsent();
    }

    // Separate channels let the tests count result lines on standard output alone, while output()
    // serves for the log lines and failure messages. The caller owns the process.
    std::unique_ptr<ChildProcess> launch(const QStringList &arguments) const
    {
        QProcessEnvironment environment = display_.environment(home_.environment());
        environment.insert(QStringLiteral("QUORVANE_BIZ_SERVER"), session_->base);
        environment.insert(QStringLiteral("QUORVANE_MEETING_TOKEN"), token_);
        return std::make_unique<ChildProcess>(QStringLiteral(QUORVANE_APP_BINARY), arguments, environment,
                                              ChildProcess::Channels::separate);
    }

    // The size is repeated in the test below: frame=1280x800, the centre at 640 and the bottom
    // edge at 800 must change along with it.
    XDisplay display_ {QSize(1280, 800)};
    // Optional so that a test can take the server away with reset(). Members are destroyed in
    // reverse order, so the session ends before the URL variable and the server do.
    std::optional<meetingserver::MeetingServer> server_ {std::in_place, meetingserver::meetingSecret()};
    std::optional<ScopedEnvironment> url_;
    std::optional<DevServerSession> session_;
    QString token_;
    AppHome home_;
};

TEST_F(MeetingShareSelfCheckDesktopTest, TheShareCheckStepsTheWindowAsideAndPutsItBackAfterTheStop)
{
    const auto app = launch({QStringLiteral("-meetingSelfCheck"), kNumber, QStringLiteral("14"),
                             QStringLiteral("-meetingStopShareAfter"), QStringLiteral("8")});
    ASSERT_TRUE(app->waitForLine(
        line(QStringLiteral("meeting share: 进入共享态 source=整个屏幕(主显示器) frame=1280x800")), 30s))
        << app->output().toStdString();
    // Checked without a wait, so the window must have reported stepping aside by the time the
    // sharing line appears.
    EXPECT_TRUE(app->output().contains(QStringLiteral("meeting share: 会议窗口已自动最小化(不遮挡共享内容)")));
    // The three floating windows over the shared display, for a reviewer.
    ASSERT_TRUE(waitUntil(
        [&] {
            // All three must be present in the same pass, and exactly once: a duplicate window
            // keeps the condition false until the time runs out.
            return display_.windowsTitled(QStringLiteral("会议共享控制")).size() == 1 &&
                   display_.windowsTitled(QStringLiteral("会议共享状态")).size() == 1 &&
                   display_.windowsTitled(QStringLiteral("会议共享边框")).size() == 1;
        },
        10s));
    waitUntil([] { return false; }, 1500ms); // a HUD tick and a paint
    const QString bar = display_.onlyWindowTitled(QStringLiteral("会议共享控制"), 10s);
    ASSERT_FALSE(bar.isEmpty());
    const auto barFrame = display_.frameGeometry(bar);
    ASSERT_TRUE(barFrame);
    EXPECT_NEAR(barFrame->center().x(), 640, 2) << "centred on the display";
    // QRect::bottom() is the last row inside the rectangle, hence the + 1. A bar 50 high with its
    // top at 740 has bottom 789, which gives 790.
    EXPECT_EQ(barFrame->bottom() + 1, 800 - 10) << "10 above its bottom edge";
    const QImage shot = display_.screenshot();
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(QStringLiteral(QUORVANE_TEST_OUTPUT_DIR "/socket-meeting-share-mode.png")));
    // A bracket's red at the display's top-left corner, inside its inset.
    const QColor corner = shot.pixelColor(9, 20);
    // Limits instead of an exact colour leave room for blending. Black fails on red and white
    // fails on green.
    EXPECT_GT(corner.red(), 200) << corner.name().toStdString();
    EXPECT_LT(corner.green(), 120) << corner.name().toStdString();

    ASSERT_TRUE(app->waitForLine(line(QStringLiteral("selfcheck: 到点停止共享(核对窗口恢复/浮层收掉)")), 20s))
        << app->output().toStdString();
    ASSERT_TRUE(app->waitForLine(QRegularExpression(QStringLiteral("^MEETING_SELFCHECK ")), 20s))
        << app->output().toStdString();
    EXPECT_EQ(app->waitForExit(), 0) << app->output().toStdString();
    // Read again after the exit, so that it holds everything the process printed.
    const QString output = app->output();
    EXPECT_TRUE(output.contains(QStringLiteral("meeting share: 会议窗口已恢复"))) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("selfcheck: 停止共享后 restored=true mini=false bar=false hud=false")))
        << output.toStdString();
    // The filter keeps the lines containing the text. Exactly one is expected, so a result
    // reported twice fails too.
    const QStringList results =
        app->standardOutput().split(QLatin1Char('\n')).filter(QStringLiteral("MEETING_SELFCHECK mode="));
    ASSERT_EQ(results.size(), 1) << output.toStdString();
    EXPECT_TRUE(results.front().startsWith(QStringLiteral("MEETING_SELFCHECK mode=share connected=true ")))
        << results.front().toStdString();
    EXPECT_TRUE(results.front().endsWith(QStringLiteral(" result=OK"))) << results.front().toStdString();
    EXPECT_FALSE(QFile::exists(home_.filePath(QStringLiteral("data/Quorvane/crash/session.lock"))))
        << "the check ends as a clean exit";
}

TEST_F(MeetingShareSelfCheckDesktopTest, WithoutTheMeetingServerTheCheckFails)
{
    // The login and the URL variable are already in place, so only the meeting server itself is
    // gone when the program starts.
    server_.reset();
    const auto app = launch({QStringLiteral("-meetingSelfCheck"), kNumber, QStringLiteral("5")});
    ASSERT_TRUE(app->waitForLine(QRegularExpression(QStringLiteral("^MEETING_SELFCHECK mode=")), 30s))
        << app->output().toStdString();
    EXPECT_EQ(app->waitForExit(), 1);
    const QStringList results =
        app->standardOutput().split(QLatin1Char('\n')).filter(QStringLiteral("MEETING_SELFCHECK mode="));
    ASSERT_EQ(results.size(), 1);
    EXPECT_TRUE(results.front().contains(QStringLiteral(" connected=false "))) << results.front().toStdString();
    EXPECT_TRUE(results.front().endsWith(QStringLiteral(" result=FAIL"))) << results.front().toStdString();
    // A failed check must still leave no session lock behind, just like a passing one.
    EXPECT_FALSE(QFile::exists(home_.filePath(QStringLiteral("data/Quorvane/crash/session.lock"))));
}

} // namespace
} // namespace qv::test
