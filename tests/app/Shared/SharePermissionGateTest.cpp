// The share permission gate: the relaunch script, the settings link, the snapshot line, the
// screen check offscreen, and a real relaunch from a child process.
#include "app/Shared/SharePermissionGate.h"

#include "tests/fixtures/ChildProcess.h"
#include "tests/fixtures/ProbeLines.h"
#include "tests/fixtures/Wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdio>

namespace {

using namespace qv::test;

// The script the gate hands to the shell. A single quote cannot be escaped inside single quotes,
// so the path's quote closes the string, adds an escaped quote and opens it again: it's becomes
// it'\''s.
TEST(SharePermissionGateTest, RelaunchScriptQuotesTheExecutable)
{
    // kill -0 sends no signal and just tells whether the pid still exists. The counter is raised
    // before the test, so the 300th poll gives up with status 2 after 299 sleeps of 0.2 s, about
    // 60 s, and the exec is never reached.
    EXPECT_EQ(SharePermissionGate::relaunchScript(QStringLiteral("/opt/it's/Quorvane"), 4242),
              QStringLiteral("i=0; while kill -0 4242 2>/dev/null; do i=$((i + 1)); [ \"$i\" -ge 300 ] && exit 2; "
                             "sleep 0.2; done; exec '/opt/it'\\''s/Quorvane'"));
    // The last 16 of the 19 characters are compared, which covers the quoted path and shows that a
    // plain path gets no extra escaping.
    EXPECT_EQ(SharePermissionGate::relaunchScript(QStringLiteral("/usr/bin/q"), 7).right(16),
              QStringLiteral("; exec '/usr/bin/q'").right(16));
}

TEST(SharePermissionGateTest, SettingsLinkAndSnapshotLine)
{
    EXPECT_EQ(SharePermissionGate::settingsPaneUrl(QStringLiteral("Privacy_Microphone")),
              QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone"));
    // The first argument becomes the label in brackets and the second is printed as the preflight
    // value.
    const QString line = SharePermissionGate::snapshotLine(QStringLiteral("meeting-retry"), false);
    EXPECT_TRUE(line.startsWith(QStringLiteral("perm[meeting-retry]: preflight=false bundle="))) << line.toStdString();
    EXPECT_TRUE(line.contains(QLatin1Char('@') + QCoreApplication::applicationDirPath() + QStringLiteral(" v=")));
    EXPECT_TRUE(line.contains(QStringLiteral(" os=Linux ") + QSysInfo::kernelVersion() + QLatin1Char(' ')))
        << line.toStdString();
    // Other copies of this binary (the suite's other shards) are listed as pid:path.
    const QString copy = QStringLiteral("\\d+:") + QRegularExpression::escape(QCoreApplication::applicationFilePath());
    // The path is escaped because its dots would otherwise match any character. The closing $ pins
    // the signing field to the end of the line.
    const QRegularExpression tail(
        QStringLiteral(" translocation=false otherCopies=(none|%1(,%1)*) signing=unavailable$").arg(copy));
    EXPECT_TRUE(tail.match(line).hasMatch()) << line.toStdString();
}

TEST(SharePermissionGateTest, ScreenCaptureIsNotUsableOffscreen)
{
    // Asserted first, because the answer expected below holds for a platform without a real
    // screen.
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("offscreen"));
    EXPECT_EQ(awaitCompletion<bool>(
                  [](std::function<void(bool)> done) { SharePermissionGate::screenCaptureUsable(std::move(done)); }),
              false);
}

// Not run by itself: the application that RelaunchTest restarts. It relaunches through the shell
// and target the environment names, twice, and says what it sees.
TEST(SharePermissionGateChild, DISABLED_Relaunch)
{
    // RelaunchTest::start sets both variables. The marker is looked for beside the target, where
    // the target script writes it.
    const QString shell = qEnvironmentVariable("QV_RELAUNCH_SHELL");
    const QString target = qEnvironmentVariable("QV_RELAUNCH_TARGET");
    const QString marker = QFileInfo(target).dir().filePath(QStringLiteral("marker"));
    // aboutToQuit arrives while this process still exists, so the script must still be polling.
    // 700 ms spans three of its 0.2 s sleeps.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [marker] {
        // Long enough for the script's polls to have run it, were it not waiting for this process.
        QThread::msleep(700);
        say(QFile::exists(marker) ? QStringLiteral("marker present") : QStringLiteral("marker absent"));
    });
    SharePermissionGate::relaunchApp(shell, target);
    // Prints 1 while a relaunch is under way and 0 after a failed start; the parent waits for one
    // or the other.
    say(QStringLiteral("flag %1").arg(SharePermissionGate::isRelaunching()));
    // With a relaunch already under way this call must start nothing, or the marker would end up
    // with two lines.
    SharePermissionGate::relaunchApp(shell, target);
    // Ends the child when no relaunch does. After a good start the application quits before 1.5 s
    // and this line is never printed.
    QTimer::singleShot(1500, qApp, [] {
        say(QStringLiteral("still running"));
        QCoreApplication::quit();
    });
    // Reaching the line after exec() shows that the event loop returned normally.
    QCoreApplication::exec();
    say(QStringLiteral("child done"));
}

// Runs the disabled test above in a child process, since a relaunch ends the process that asks for
// it, and follows it through its output and the marker file.
class RelaunchTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home_.isValid());
        // The quote and the space make the real shell parse a path that needs the quoting.
        dir_ = home_.filePath(QStringLiteral("it's here"));
        ASSERT_TRUE(QDir().mkpath(dir_));
        target_ = dir_ + QStringLiteral("/relaunched.sh");
        QFile script(target_);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // The script appends, so each run leaves its own line: two runs would read "ran" twice.
        script.write("#!/bin/sh\necho ran >> \"$(dirname \"$0\")/marker\"\n");
        // Closing writes the buffered text out before a child can execute the file.
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // The child is this same test binary, narrowed to one test. It inherits the whole environment,
    // with the two variables added.
    std::unique_ptr<ChildProcess> start(const QString &shell)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QV_RELAUNCH_SHELL"), shell);
        environment.insert(QStringLiteral("QV_RELAUNCH_TARGET"), target_);
        return std::make_unique<ChildProcess>(
            QCoreApplication::applicationFilePath(),
            probeArguments(QStringLiteral("SharePermissionGateChild.DISABLED_Relaunch")), environment);
    }
    // A missing marker reads as empty text, so empty means the target has not run.
    QString markerText() const
    {
        QFile marker(dir_ + QStringLiteral("/marker"));
        return marker.open(QIODevice::ReadOnly) ? QString::fromUtf8(marker.readAll()) : QString();
    }

    QTemporaryDir home_;
    QString dir_;
    QString target_;
};

TEST_F(RelaunchTest, RunsTheExecutableOnceAfterTheProcessExited)
{
    auto child = start(QStringLiteral("/bin/sh"));
    ASSERT_TRUE(child->waitForLine(QRegularExpression(QStringLiteral("^flag 1$")))) << child->output().toStdString();
    EXPECT_TRUE(child->waitForLine(QRegularExpression(QStringLiteral("^marker absent$"))))
        << child->output().toStdString();
    ASSERT_EQ(child->waitForExit(), 0) << child->output().toStdString();
    EXPECT_FALSE(child->output().contains(QStringLiteral("still running"))); // it quit the normal way
    EXPECT_TRUE(child->output().contains(QStringLiteral("child done")));
    // The script may be in a 0.2 s sleep when the child exits, so the marker can appear a little
    // later.
    EXPECT_TRUE(waitUntil([&] { return !markerText().isEmpty(); }, std::chrono::seconds(5)));
    // A second call started nothing: one run, however long we look.
    QThread::msleep(600);
    EXPECT_EQ(markerText(), QStringLiteral("ran\n"));
}

TEST_F(RelaunchTest, AFailedStartClearsTheFlagAndKeepsTheApplicationRunning)
{
    // Nothing exists at this path, so the shell itself cannot be started.
    auto child = start(dir_ + QStringLiteral("/no-such-shell"));
    ASSERT_TRUE(child->waitForLine(QRegularExpression(QStringLiteral("^flag 0$")))) << child->output().toStdString();
    EXPECT_TRUE(child->waitForLine(QRegularExpression(QStringLiteral("^still running$"))));
    EXPECT_EQ(child->waitForExit(), 0);
    EXPECT_TRUE(child->output().contains(QStringLiteral("relaunch: 启动自重启进程失败 ")))
        << child->output().toStdString();
    // Leaves a stray run time to write its marker before its absence is checked.
    QThread::msleep(300);
    EXPECT_TRUE(markerText().isEmpty());
}

} // namespace
