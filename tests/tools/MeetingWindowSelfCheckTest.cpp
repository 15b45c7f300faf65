// The socket meeting window's self-check on the real executable: it joins the dev server's socket
// demo meeting on the meeting server while another member sends its synthetic camera, prints one
// result line and ends with the exit code of the result.
#include "app/Meeting/MeetingNativeApi.h"
#include "app/SocketMeeting/MeetingJoinDecision.h"
#include "livekit/CaptureDevices.h"
#include "tests/app/AppHome.h"
#include "tests/fixtures/ChildProcess.h"
#include "tests/fixtures/ScopedEnvironment.h"
#include "tests/fixtures/Wait.h"
#include "tests/app/DevServerSession.h"
#include "tests/tools/MeetingMember.h"
#include "tools/devserver/DemoData.h"
#include "tools/devserver/SocketMeetingJoin.h"
#include "tools/meetingserver/MeetingServer.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using qv::test::awaitCompletion;
using qv::test::ChildProcess;
using qv::test::DevServerSession;
using qv::test::waitUntil;

namespace {

const QString kNumber = QString::fromLatin1(qv::devserver::demo::kSocketMeetingNo);

struct CheckRun {
    std::optional<int> exitCode;
    QStringList lines; // the MEETING_SELFCHECK lines of standard output
    QString output;    // everything, for a failure's message
};

CheckRun selfCheck(const AppHome &home, const DevServerSession &session, const QStringList &arguments,
                   const QString &token)
{
    home.grantConsent();
    QProcessEnvironment environment = home.environment();
    environment.insert(QStringLiteral("QUORVANE_BIZ_SERVER"), session.base);
    environment.insert(QStringLiteral("QUORVANE_MEETING_TOKEN"), token);
    environment.insert(QStringLiteral("QUORVANE_SYNTHETIC_CAMERAS"), QStringLiteral("1"));
    ChildProcess app(QStringLiteral(QUORVANE_APP_BINARY), arguments, environment, ChildProcess::Channels::separate);
    CheckRun run;
    // Waiting for the line keeps this process's event loop turning, which the other member and the
    // meeting server here need.
    app.waitForLine(QRegularExpression(QStringLiteral("^MEETING_SELFCHECK ")), std::chrono::seconds(60));
    run.exitCode = app.waitForExit();
    run.output = app.output();
    for (const QString &line : app.standardOutput().split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("MEETING_SELFCHECK")))
            run.lines << line;
    return run;
}

} // namespace

TEST(MeetingWindowSelfCheckTest, TheViewCheckSeesAnotherMembersCameraAndTheCameraCheckSendsItsOwn)
{
    qv::test::ScopedEnvironment synthetic("QUORVANE_SYNTHETIC_CAMERAS", "1");
    livekit::setCaptureDevices(nullptr);
    qv::meetingserver::MeetingServer server {qv::meetingserver::meetingSecret()};
    ASSERT_TRUE(server.listen());
    qv::test::ScopedEnvironment url(qv::devserver::SocketMeetingJoin::kUrlVariable, server.url().toStdString());
    DevServerSession session;
    ASSERT_TRUE(session.listening()) << session.server.output().toStdString();

    // The other member, sending its camera.
    qv::test::meeting::Member other;
    const QString memberToken = session.login(DevServerSession::kMemberPhone);
    const auto joined = awaitCompletion<MeetingNativeApi::Result<MeetingNative::JoinData>>(
        [&](auto done) { session.api->join(kNumber, QStringLiteral("小周"), memberToken, done); });
    ASSERT_TRUE(joined && joined->ok());
    other.client.join(*MeetingJoinDecision::socketJoin(joined->value()));
    ASSERT_TRUE(waitUntil([&] { return other.joined; }));
    other.client.startCamera();
    ASSERT_TRUE(other.client.isCameraOn());

    const QString hostToken = session.login(DevServerSession::kPhone);
    const struct {
        const char *flag;
        const char *mode;
    } cases[] = {{"-meetingSelfCheckView", "view"}, {"-meetingSelfCheckCam", "camera"}};
    AppHome home; // both checks in one home: the second launch finds the first one's clean exit
    for (const auto &c : cases) {
        const CheckRun run =
            selfCheck(home, session, {QString::fromLatin1(c.flag), kNumber, QStringLiteral("8")}, hostToken);
        ASSERT_EQ(run.lines.size(), 1) << c.flag << ": " << run.output.toStdString();
        const QString &line = run.lines.front();
        EXPECT_TRUE(line.startsWith(QStringLiteral("MEETING_SELFCHECK mode=") + QString::fromLatin1(c.mode)))
            << line.toStdString();
        EXPECT_TRUE(line.contains(QLatin1String(" connected=true "))) << run.output.toStdString();
        EXPECT_TRUE(line.endsWith(QLatin1String(" result=OK"))) << line.toStdString();
        EXPECT_EQ(run.exitCode, 0) << c.flag;
        EXPECT_FALSE(run.output.contains(QStringLiteral("上次脏退出"))) << c.flag << ": " << run.output.toStdString();
    }

    // A refused number and a missing token fail.
    const CheckRun refused = selfCheck(
        AppHome(), session, {QStringLiteral("-meetingSelfCheckView"), QStringLiteral("012345678"), QStringLiteral("4")},
        hostToken);
    ASSERT_EQ(refused.lines.size(), 1);
    EXPECT_TRUE(refused.lines.front().endsWith(QLatin1String(" result=FAIL"))) << refused.lines.front().toStdString();
    EXPECT_EQ(refused.exitCode, 1);
    const CheckRun noToken = selfCheck(
        AppHome(), session, {QStringLiteral("-meetingSelfCheckView"), kNumber, QStringLiteral("4")}, QString());
    ASSERT_EQ(noToken.lines.size(), 1);
    EXPECT_TRUE(noToken.lines.front().contains(QLatin1String(" connected=false ")));
    EXPECT_EQ(noToken.exitCode, 1);
    other.client.leave();
    livekit::setCaptureDevices(nullptr);
}
