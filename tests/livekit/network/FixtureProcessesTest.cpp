// The programs the fixtures start (Xvfb, openbox, PulseAudio, the browser peer's node and its
// Chromium) end with the test binary that started them, even when it is killed with SIGKILL and
// cleans up nothing. The test runs itself a second time as a helper that starts them all and
// waits to be killed.
#include "tests/fixtures/ChildProcess.h"
#include "tests/fixtures/JsPeer.h"
#include "tests/fixtures/PulseServer.h"
#include "tests/fixtures/Wait.h"
#include "tests/fixtures/XDisplay.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <cstdio>
#include <map>

namespace qv::test {
namespace {

using namespace std::chrono_literals;

constexpr const char *kHelperVariable = "QUORVANE_FIXTURE_PROCESSES_HELPER";

// What /proc says of a live process; nothing once it has gone (a zombie has gone too).
struct ProcessInfo {
    QString name;
    pid_t parent = 0;
    QByteArray startTime; // tells a reused pid apart
};

std::optional<ProcessInfo> processInfo(pid_t pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray stat = file.readAll();
    // "pid (name) state ppid ..."; the name may hold spaces and parentheses.
    const qsizetype open = stat.indexOf('('), close = stat.lastIndexOf(')');
    if (open < 0 || close < open)
        return std::nullopt;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    if (fields.size() < 20 || fields[0] == "Z" || fields[0] == "X")
        return std::nullopt;
    return ProcessInfo {QString::fromUtf8(stat.mid(open + 1, close - open - 1)), pid_t(fields[1].toInt()), fields[19]};
}

// Every process below `root`.
std::map<pid_t, ProcessInfo> descendantsOf(pid_t root)
{
    std::map<pid_t, ProcessInfo> all;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        const pid_t pid = pid_t(entry.toInt(&isPid));
        if (isPid)
            if (const auto info = processInfo(pid))
                all[pid] = *info;
    }
    std::map<pid_t, ProcessInfo> below;
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto &[pid, info] : all)
            if ((info.parent == root || below.contains(info.parent)) && !below.contains(pid)) {
                below[pid] = info;
                grew = true;
            }
    }
    return below;
}

// The helper: starts the fixtures, prints the pids below it and waits to be killed.
void startFixturesAndWait()
{
    XDisplay display;
    ASSERT_TRUE(display.running());
    PulseServer pulse;
    ASSERT_TRUE(pulse.running()) << pulse.log().toStdString();
    JsPeer peer;
    ASSERT_TRUE(peer.start()) << peer.diagnostics().toStdString();
    QStringList pids;
    for (const auto &[pid, info] : descendantsOf(::getpid()))
        pids << QString::number(pid);
    std::printf("fixture pids: %s\n", qPrintable(pids.join(QLatin1Char(' '))));
    std::fflush(stdout);
    waitUntil([] { return false; }, 120s);
}

TEST(FixtureProcessesTest, EndWithTheTestBinaryEvenWhenItIsKilled)
{
    if (qEnvironmentVariableIsSet(kHelperVariable))
        return startFixturesAndWait();

    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kHelperVariable), QStringLiteral("1"));
    ChildProcess helper(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--gtest_filter=FixtureProcessesTest.EndWithTheTestBinaryEvenWhenItIsKilled")},
                        environment);
    ASSERT_TRUE(helper.started());
    const auto line = helper.waitForLine(QRegularExpression(QStringLiteral("^fixture pids: ([0-9 ]+)$")), 120s);
    ASSERT_TRUE(line) << helper.output().toStdString();
    std::map<pid_t, ProcessInfo> started;
    for (const QString &pid : line->captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts))
        if (const auto info = processInfo(pid_t(pid.toInt())))
            started[pid_t(pid.toInt())] = *info;
    QStringList names;
    for (const auto &[pid, info] : started)
        names << info.name;
    for (const char *name : {"Xvfb", "openbox", "pulseaudio", "node"})
        EXPECT_TRUE(names.contains(QLatin1String(name))) << name << " in " << names.join(' ').toStdString();
    EXPECT_TRUE(names.contains(QStringLiteral("chromium")) || names.contains(QStringLiteral("chrome")))
        << "the browser in " << names.join(' ').toStdString();

    helper.signalAndWait(SIGKILL);
    const auto alive = [&] {
        QStringList left;
        for (const auto &[pid, info] : started)
            if (const auto now = processInfo(pid); now && now->startTime == info.startTime)
                left << QStringLiteral("%1 %2").arg(info.name).arg(pid);
        return left;
    };
    EXPECT_TRUE(waitUntil([&] { return alive().isEmpty(); }, 15s)) << alive().join(", ").toStdString();
}

} // namespace
} // namespace qv::test
