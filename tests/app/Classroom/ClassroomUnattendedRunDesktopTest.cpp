// A class held by two copies of the real executable with nobody at the keyboard, on an X display
// with openbox, against the dev server (business server and media relay) and the room server,
// each copy signed in beforehand with its own home: the teacher joins its seat's code and shares
// the screen, turns annotation on and leaves after 40 s; the student joins its seat's code,
// receives the share, mutes after 10 s and runs the chat sequence. Every armed and firing line
// comes in the table's order and on time; the teacher leaves without a room signal and exits 8 s
// later while the student stays in the class.
#include "tests/app/AppHome.h"
#include "tests/app/DevServerSession.h"
#include "tests/fixtures/ChildProcess.h"
#include "tests/fixtures/PulseServer.h"
#include "tests/fixtures/RoomServerProcess.h"
#include "tests/fixtures/Wait.h"
#include "tests/fixtures/XDisplay.h"
#include "tools/devserver/DemoClassSeats.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <map>

namespace {

using namespace std::chrono_literals;
using namespace qv::test;

// One copy of the executable with the moment each awaited line first came, in ms after the
// first armed line (the classroom view's loading).
struct AppRun {
    std::unique_ptr<AppHome> home = std::make_unique<AppHome>();
    std::unique_ptr<ChildProcess> app;
    std::map<QString, qint64> seenAt;
    std::optional<qint64> exitedAt;
    qint64 loadedAt = -1;

    // Reads what came so far and dates each listed line that is new.
    void pump(const QElapsedTimer &clock, const QStringList &lines)
    {
        app->waitForLine(QRegularExpression(QStringLiteral("(?!)")), 20ms);
        const QString out = app->output();
        for (const QString &line : lines)
            if (!seenAt.count(line) && out.contains(QStringLiteral("QUORVANE_LOG ") + line))
                seenAt[line] = clock.elapsed();
        if (loadedAt < 0 && !seenAt.empty() && seenAt.count(lines.front()))
            loadedAt = seenAt[lines.front()];
        if (!exitedAt && app->exitCode())
            exitedAt = clock.elapsed();
    }
    // When the line came, in seconds after the view loaded.
    std::optional<double> at(const QString &line) const
    {
        const auto found = seenAt.find(line);
        if (found == seenAt.end() || loadedAt < 0)
            return std::nullopt;
        return double(found->second - loadedAt) / 1000.0;
    }
    // The share's and the annotation's lines, which tell why a firing line had no effect.
    std::string shareLines() const
    {
        QStringList kept;
        for (const QString &line : app->output().split(QLatin1Char('\n')))
            for (const char *topic : {"share", "overlay:", "annot", "receiver:"})
                if (line.contains(QString::fromUtf8(topic))) {
                    kept << line;
                    break;
                }
        return kept.join(QLatin1Char('\n')).toStdString();
    }
    // Whether the lines appear in the output in this order.
    bool inOrder(const QStringList &lines) const
    {
        const QString out = app->output();
        qsizetype from = 0;
        for (const QString &line : lines) {
            from = out.indexOf(QStringLiteral("QUORVANE_LOG ") + line, from);
            if (from < 0)
                return false;
        }
        return true;
    }
};

TEST(ClassroomUnattendedRunDesktopTest, TheTeacherSharesAnnotatesAndLeavesWhileTheStudentReceivesAndStays)
{
    XDisplay display(QSize(1920, 1080), XDisplay::Compositing::xcompmgr);
    ASSERT_TRUE(display.running()) << "Xvfb with openbox and xcompmgr did not start";
    PulseServer pulse;
    ASSERT_TRUE(pulse.running()) << pulse.log().toStdString();
    RoomServerProcess roomServer;
    ASSERT_TRUE(roomServer.running()) << roomServer.output().toStdString();
    DevServerSession dev(DevServerSession::liveKitArguments(roomServer.url()));
    ASSERT_TRUE(dev.listening()) << dev.server.output().toStdString();

    AppRun teacher, student;
    for (auto [run, phone] :
         {std::pair {&teacher, DevServerSession::kPhone}, std::pair {&student, DevServerSession::kStudentPhone}}) {
        run->home->grantConsent();
        qv::UserDefaults defaults(run->home->defaultsPath());
        ASSERT_FALSE(dev.login(phone, defaults).isEmpty()) << phone.toStdString();
    }
    auto environment = [&](const AppHome &home) {
        QProcessEnvironment env = display.environment(home.environment());
        env.insert(QStringLiteral("QUORVANE_BIZ_SERVER"), dev.base);
        env.insert(QStringLiteral("QUORVANE_MEDIA_RELAY"), dev.relay);
        return env;
    };
    const QString link = QStringLiteral("-link");
    teacher.app = std::make_unique<ChildProcess>(
        QStringLiteral(QUORVANE_APP_BINARY),
        QStringList {QStringLiteral("-autoJoin"), link,
                     QString::fromLatin1(qv::devserver::DemoClassSeats::kTeacherCode), QStringLiteral("-autoShare"),
                     QStringLiteral("-autoAnnot"), QStringLiteral("-autoLeaveAfter"), QStringLiteral("40")},
        environment(*teacher.home));
    student.app = std::make_unique<ChildProcess>(
        QStringLiteral(QUORVANE_APP_BINARY),
        QStringList {QStringLiteral("-autoJoin"), link,
                     QString::fromLatin1(qv::devserver::DemoClassSeats::kStudentCode), QStringLiteral("-autoReceive"),
                     QStringLiteral("-muteMicAfter"), QStringLiteral("10"), QStringLiteral("-chatRepro")},
        environment(*student.home));
    ASSERT_TRUE(teacher.app->started() && student.app->started());

    // The armed lines in the table's order, then the firing lines in the order they act.
    const QStringList teacherLines {
        QStringLiteral("autoShare armed"),       QStringLiteral("autoLeaveAfter armed 40.0s"),
        QStringLiteral("autoAnnot armed"),       QStringLiteral("autoShare firing (整屏)"),
        QStringLiteral("autoAnnot firing"),      QStringLiteral("overlay: 标注启用(忽略鼠标=false)"),
        QStringLiteral("autoLeaveAfter firing"), QStringLiteral("autoLeaveAfter: 收尾等待结束,退出进程"),
    };
    const QStringList studentLines {
        QStringLiteral("muteMicAfter armed 10.0s"),
        QStringLiteral("chatRepro armed"),
        QStringLiteral("autoReceive armed"),
        QStringLiteral("muteMicAfter firing"),
        QStringLiteral("chatRepro: step1 open"),
        QStringLiteral("chatRepro: step2 close"),
        QStringLiteral("chatRepro: step3 reopen"),
        QStringLiteral("chatRepro: step4 close again"),
        QStringLiteral("chatRepro: step5 reopen again"),
        QStringLiteral("chatRepro: done"),
    };
    // What the student's receiver saw, and how it was started: once, by the join or by the flag.
    const QStringList studentShareLines {
        QStringLiteral("receiver: 对端开始共享 sessionId="),
        QStringLiteral("share: 画面尺寸 "),
        QStringLiteral("receiver: 进教室自动开启收流"),
        QStringLiteral("autoReceive firing (参会者收流端)"),
    };

    QElapsedTimer clock;
    clock.start();
    // The quit comes about 48 s after the teacher's view loaded; the joins take a few seconds.
    const bool done = waitUntil(
        [&] {
            teacher.pump(clock, teacherLines);
            student.pump(clock, studentLines + studentShareLines);
            return teacher.exitedAt && student.seenAt.count(studentLines.back()) &&
                   clock.elapsed() > *teacher.exitedAt + 3000;
        },
        100s);
    ASSERT_TRUE(done) << "teacher:\n"
                      << teacher.app->output().toStdString() << "\nstudent:\n"
                      << student.app->output().toStdString();

    EXPECT_TRUE(teacher.inOrder(teacherLines)) << teacher.shareLines();
    EXPECT_TRUE(student.inOrder(studentLines.mid(0, 3))) << "armed in the table's order";
    EXPECT_TRUE(student.inOrder(studentLines.mid(3))) << student.app->output().toStdString();

    // On time, from each view's loading; late by at most what a loaded machine adds.
    struct Timing {
        const AppRun *run;
        QString line;
        double seconds;
    };
    const std::vector<Timing> timings {
        {&teacher, QStringLiteral("autoShare firing (整屏)"), 4.0},
        {&teacher, QStringLiteral("autoAnnot firing"), 6.0},
        {&teacher, QStringLiteral("overlay: 标注启用(忽略鼠标=false)"), 6.0},
        {&teacher, QStringLiteral("autoLeaveAfter firing"), 40.0},
        {&teacher, QStringLiteral("autoLeaveAfter: 收尾等待结束,退出进程"), 48.0},
        {&student, QStringLiteral("muteMicAfter firing"), 10.0},
        {&student, QStringLiteral("chatRepro: step1 open"), 10.0},
        {&student, QStringLiteral("chatRepro: step2 close"), 11.5},
        {&student, QStringLiteral("chatRepro: step3 reopen"), 13.0},
        {&student, QStringLiteral("chatRepro: step4 close again"), 15.0},
        {&student, QStringLiteral("chatRepro: step5 reopen again"), 16.5},
        {&student, QStringLiteral("chatRepro: done"), 18.5},
    };
    for (const Timing &t : timings) {
        const auto at = t.run->at(t.line);
        ASSERT_TRUE(at.has_value()) << t.line.toStdString() << "\n" << t.run->shareLines();
        EXPECT_GE(*at, t.seconds - 0.3) << t.line.toStdString();
        EXPECT_LE(*at, t.seconds + 2.5) << t.line.toStdString();
    }

    // The teacher's class was sharing when the annotation switch came, and the quit ended the
    // process through the normal way out, 8 s after the leave.
    const QString teacherOut = teacher.app->output();
    EXPECT_TRUE(teacherOut.contains(QStringLiteral("QUORVANE_LOG share: 已开始 role=host")))
        << teacherOut.toStdString();
    EXPECT_EQ(teacher.app->exitCode(), 0);
    // The home view the class gave back does not join again: one join, one classroom.
    for (const char *once : {"Quorvane: autoJoin firing", "QUORVANE_LOG autoShare armed"})
        EXPECT_EQ(teacherOut.count(QString::fromUtf8(once)), 1) << once;
    const double quitAfterLeave =
        double(*teacher.exitedAt - teacher.seenAt.at(QStringLiteral("autoLeaveAfter firing"))) / 1000.0;
    EXPECT_GE(quitAfterLeave, 7.7);
    EXPECT_LE(quitAfterLeave, 10.5);
    // No room signal: neither the host-away nor the class-ended one was sent or received.
    for (const char *signal : {"hostAway: 已广播", "endClass: 已广播"})
        EXPECT_FALSE(teacherOut.contains(QString::fromUtf8(signal))) << signal;

    // The student received the share's pictures and, with its receiver started once, stays.
    const QString studentOut = student.app->output();
    for (const QString &line : studentShareLines.mid(0, 2))
        EXPECT_TRUE(student.seenAt.count(line)) << line.toStdString() << "\n" << studentOut.toStdString();
    EXPECT_TRUE(studentOut.contains(QStringLiteral("share: 画面尺寸 ")) &&
                studentOut.contains(QStringLiteral("role=participant")));
    EXPECT_EQ(int(student.seenAt.count(studentShareLines[2])) + int(student.seenAt.count(studentShareLines[3])), 1)
        << "the receiver starts once";
    for (const char *signal : {"classEnded:", "hostAway: 收到"})
        EXPECT_FALSE(studentOut.contains(QString::fromUtf8(signal))) << signal;
    EXPECT_FALSE(student.exitedAt.has_value()) << "the student stays in the class";
    EXPECT_EQ(student.app->signalAndWait(SIGTERM), 0);
}

} // namespace
