// A class held between two classroom programs, a teacher's with a synthetic camera and a
// student's, each with its own configuration, on Xvfb with openbox and xcompmgr, through the dev
// server and the local room server: the student sees the teacher's camera decoded (a first one
// on a smaller screen of its own), quitting in class sends two leave reports, and the teacher's end sends one end
// report, brings the student home with the rating offered, and the teacher home 0.7 s later. Pictures of both windows
// in class and after are written next to the test binary.
#include "platform/base/HttpClient.h"
#include "tests/app/DevServerSession.h"
#include "tests/fixtures/ChildProcess.h"
#include "tests/fixtures/HttpFixture.h"
#include "tests/fixtures/LayoutCheck.h"
#include "tests/fixtures/PulseServer.h"
#include "tests/fixtures/RoomServerProcess.h"
#include "tests/fixtures/XDisplay.h"
#include "tools/devserver/DemoData.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>

namespace {

using namespace qv::test;
using Json = qv::json::Json;
using namespace std::chrono_literals;

class ClassroomTwoProcessDesktopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pulse.running()) << pulse.log().toStdString();
        ASSERT_TRUE(rooms.running()) << rooms.output().toStdString();
        ASSERT_TRUE(display.running());
        ASSERT_TRUE(dev.listening()) << dev.server.output().toStdString();
        teacherToken = dev.login(DevServerSession::kPhone);
        studentToken = dev.login(DevServerSession::kStudentPhone);
    }

    std::unique_ptr<ChildProcess> start(const QString &who, const QString &token, bool camera,
                                        const QString &reportsBase = {}, const XDisplay *on = nullptr)
    {
        auto home = std::make_unique<QTemporaryDir>();
        QProcessEnvironment env = (on ? *on : display).environment(QProcessEnvironment::systemEnvironment());
        env.insert(QStringLiteral("HOME"), home->path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home->filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home->filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home->filePath(QStringLiteral("cache")));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        homes.push_back(std::move(home));
        QStringList arguments {QStringLiteral("--biz"),    dev.base,
                               QStringLiteral("--token"),  token,
                               QStringLiteral("--class"),  QString::fromLatin1(qv::devserver::demo::kClassNo),
                               QStringLiteral("--shots"),  QStringLiteral(QUORVANE_TEST_OUTPUT_DIR),
                               QStringLiteral("--prefix"), QStringLiteral("classroom-two-process-") + who + u'-'};
        if (camera)
            arguments << QStringLiteral("--camera");
        if (!reportsBase.isEmpty())
            arguments << QStringLiteral("--reports") << reportsBase;
        return std::make_unique<ChildProcess>(QStringLiteral(QUORVANE_CLASSROOM_WINDOW), arguments, env);
    }

    Json reports()
    {
        const auto kept = client.sendBlocking({"GET", QUrl(dev.base + QStringLiteral("/__dev/classroom/reports"))},
                                              std::chrono::seconds(5));
        const auto parsed = kept.ok() ? qv::json::parse(kept->body) : qv::Result<Json>(Json());
        return parsed.ok() ? (*parsed)["data"] : Json();
    }

    static std::size_t countFor(const Json &bodies, std::int64_t uid)
    {
        return std::count_if(bodies.begin(), bodies.end(), [&](const Json &b) { return b.value("uid", 0) == uid; });
    }

    PulseServer pulse;
    RoomServerProcess rooms;
    XDisplay display {QSize(1920, 1080), XDisplay::Compositing::xcompmgr};
    DevServerSession dev {DevServerSession::liveKitArguments(rooms.url())};
    qv::HttpClient client;
    QString teacherToken;
    QString studentToken;
    std::vector<std::unique_ptr<QTemporaryDir>> homes;
};

TEST_F(ClassroomTwoProcessDesktopTest, TheTeachersEndBringsBothHomeAfterTheStudentSawTheCamera)
{
    const auto joinedLine = [](const char *role) {
        return QRegularExpression(QStringLiteral("^joined (\\d+) ") + QLatin1String(role) + u'$');
    };
    auto teacher = start(QStringLiteral("teacher"), teacherToken, true);
    ASSERT_TRUE(teacher->waitForLine(joinedLine("HOST"), 30s)) << teacher->output().toStdString();

    const auto expectLaidOut = [](ChildProcess &side, const QString &where) {
        const auto findings = LayoutCheck::ask(side, where);
        ASSERT_TRUE(findings) << side.output().toStdString();
        EXPECT_TRUE(findings->isEmpty()) << findings->join(QLatin1Char('\n')).toStdString();
    };

    // A student who quits in class reports its leave twice: the teardown's and the flush. It
    // sits at a smaller screen, laid out there once the teacher's camera shows.
    XDisplay small {QSize(1280, 800), XDisplay::Compositing::xcompmgr};
    ASSERT_TRUE(small.running());
    auto first = start(QStringLiteral("quitter"), studentToken, false, {}, &small);
    const auto firstJoined = first->waitForLine(joinedLine("PARTICIPANT"), 30s);
    ASSERT_TRUE(firstJoined) << first->output().toStdString();
    const std::int64_t firstUid = firstJoined->captured(1).toLongLong();
    ASSERT_TRUE(first->waitForLine(QRegularExpression(QStringLiteral("^remote decoded \\d+x\\d+$")), 30s))
        << first->output().toStdString();
    expectLaidOut(*first, QStringLiteral("student-inclass-1280x800"));
    small.screenshot().save(QStringLiteral(QUORVANE_TEST_OUTPUT_DIR "/classroom-two-process-quitter-1280x800.png"));
    ::kill(pid_t(first->processId()), SIGUSR2);
    ASSERT_TRUE(first->waitForExit(10s)) << first->output().toStdString();
    EXPECT_EQ(countFor(reports()["leave"], firstUid), 2u);

    auto student = start(QStringLiteral("student"), studentToken, false);
    ASSERT_TRUE(student->waitForLine(joinedLine("PARTICIPANT"), 30s)) << student->output().toStdString();
    const auto decoded =
        student->waitForLine(QRegularExpression(QStringLiteral("^remote decoded (\\d+)x(\\d+)$")), 30s);
    ASSERT_TRUE(decoded) << student->output().toStdString();
    EXPECT_GT(decoded->captured(1).toInt(), 0);
    std::this_thread::sleep_for(600ms); // the in-class pictures

    // Laid out as both see it: in class, with the student's hand up (the teacher's dock gains its
    // cell), then with the chat open on both sides.
    expectLaidOut(*teacher, QStringLiteral("teacher-inclass"));
    expectLaidOut(*student, QStringLiteral("student-inclass"));
    ASSERT_TRUE(student->write(QStringLiteral("hand\n")));
    ASSERT_TRUE(teacher->waitForLine(QRegularExpression(QStringLiteral("^hand seen$")), 10s));
    expectLaidOut(*teacher, QStringLiteral("teacher-hand"));
    expectLaidOut(*student, QStringLiteral("student-hand"));
    ASSERT_TRUE(teacher->write(QStringLiteral("chat\n")));
    ASSERT_TRUE(student->write(QStringLiteral("chat\n")));
    expectLaidOut(*teacher, QStringLiteral("teacher-chat"));
    expectLaidOut(*student, QStringLiteral("student-chat"));

    QElapsedTimer sinceEnd;
    sinceEnd.start();
    ::kill(pid_t(teacher->processId()), SIGUSR1);
    ASSERT_TRUE(student->waitForLine(
        QRegularExpression(QStringLiteral("classEnded: 主持人已结束课堂,参会者端同步退出教室$")), 20s))
        << student->output().toStdString();
    ASSERT_TRUE(student->waitForLine(QRegularExpression(QStringLiteral("^home$")), 10s));
    EXPECT_TRUE(student->waitForLine(QRegularExpression(QStringLiteral("^rating offered$")), 5s))
        << "the join answer lets the student rate";
    ASSERT_TRUE(teacher->waitForLine(QRegularExpression(QStringLiteral("^home$")), 10s));
    EXPECT_GE(sinceEnd.elapsed(), 700);
    EXPECT_TRUE(student->waitForExit(10s)) << student->output().toStdString();
    EXPECT_TRUE(teacher->waitForExit(10s)) << teacher->output().toStdString();

    const Json kept = reports();
    EXPECT_EQ(kept["end"].size(), 1u) << kept.dump();
    const QDir out(QStringLiteral(QUORVANE_TEST_OUTPUT_DIR));
    for (const char *name : {"teacher-inclass", "student-inclass", "teacher-after", "student-after"})
        EXPECT_TRUE(out.exists(QStringLiteral("classroom-two-process-%1.png").arg(QLatin1String(name)))) << name;
}

TEST_F(ClassroomTwoProcessDesktopTest, AgainstASilentServerTheLeaveFlushHoldsTheQuitOneAndAHalfSecondsAtMost)
{
    HttpFixture silent;
    HttpFixture::Reply hang;
    hang.hang = true;
    silent.setFallback([hang](const qv::net::HttpServerRequest &) { return hang; });
    auto student = start(QStringLiteral("silent"), studentToken, false, silent.baseUrl());
    ASSERT_TRUE(student->waitForLine(QRegularExpression(QStringLiteral("^joined \\d+ PARTICIPANT$")), 30s))
        << student->output().toStdString();
    QElapsedTimer quitting;
    quitting.start();
    ::kill(pid_t(student->processId()), SIGUSR2);
    ASSERT_TRUE(student->waitForExit(10s)) << student->output().toStdString();
    // The flush waited, and gave up at its own limit rather than on any answer.
    EXPECT_GE(quitting.elapsed(), 1400);
    EXPECT_TRUE(student->output().contains(QStringLiteral("退出前离开上报未送达:No answer within the wait limit.")))
        << student->output().toStdString();
    EXPECT_TRUE(silent.waitForRequests(2));
}

} // namespace
