// scripts/run as a user starts it on a desktop: on the display the user has, with the client made the
// user's handler of quorvane:// links, so a meeting link opened with xdg-open reaches the running
// client.
#include "tests/app/AppHome.h"
#include "tests/fixtures/ChildProcess.h"
#include "tests/fixtures/Wait.h"
#include "tests/fixtures/XDisplay.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace std::chrono_literals;
using qv::test::ChildProcess;

// A port nobody listens on now; the script's servers take it a moment later.
QString freePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? QString::number(probe.serverPort()) : QString();
}

// The fields of /proc/<pid>/stat after "pid (name)": state, parent, ...; none once it has gone.
QList<QByteArray> statOf(const QString &pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    // The name may hold spaces and brackets: the fields start after its last ')'.
    const QByteArray line = stat.readAll();
    return line.mid(line.lastIndexOf(')') + 2).split(' ');
}

// The processes whose parent is `parent`.
std::vector<QString> childrenOf(qint64 parent)
{
    std::vector<QString> children;
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs))
        if (const QList<QByteArray> fields = statOf(pid); fields.size() > 1 && fields[1].toLongLong() == parent)
            children.push_back(pid);
    return children;
}

// Whether the process runs still (an ended one that nobody reaped is a zombie, "Z").
bool running(const QString &pid)
{
    const QList<QByteArray> fields = statOf(pid);
    return !fields.isEmpty() && fields[0] != "Z";
}

TEST(RunScriptLinkDesktopTest, AMeetingLinkOpenedWithXdgOpenReachesTheRunningClient)
{
    qv::test::XDisplay display;
    ASSERT_TRUE(display.running());
    AppHome home;
    home.grantConsent();

    QProcessEnvironment env = display.environment(home.environment());
    env.insert(QStringLiteral("HOME"), home.filePath(QStringLiteral("home")));
    QDir build = QFileInfo(QStringLiteral(QUORVANE_APP_BINARY)).absoluteDir();
    build.cdUp();
    env.insert(QStringLiteral("QUORVANE_BUILD_DIR"), build.absolutePath());
    for (const char *name : {"QUORVANE_DEVSERVER_PORT", "QUORVANE_RELAY_PORT", "QUORVANE_ROOMSERVER_PORT",
                             "QUORVANE_MEETING_PORT", "QUORVANE_MEETING_ADMIN_PORT"})
        env.insert(QString::fromLatin1(name), freePort());
    ChildProcess run(QStringLiteral("bash"), {QStringLiteral(QUORVANE_SOURCE_DIR "/scripts/run")}, env);
    // Logged once the client takes handed-over links and shows its home window.
    ASSERT_TRUE(run.waitForLine(QRegularExpression(QStringLiteral("app: launched")), 120s))
        << run.output().toStdString();

    // The handler the script registered is the user's, in the user's own applications folder.
    QFile entry(home.filePath(QStringLiteral("data/applications/quorvane.desktop")));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    EXPECT_TRUE(
        entry.readAll().contains("Exec=" + QFileInfo(QStringLiteral(QUORVANE_APP_BINARY)).absoluteFilePath().toUtf8()));

    ChildProcess open(QStringLiteral("xdg-open"), {QStringLiteral("quorvane://m/246813579")}, env);
    const auto opened = open.waitForExit(30s);
    ASSERT_TRUE(opened) << open.output().toStdString();
    EXPECT_EQ(*opened, 0) << open.output().toStdString();
    EXPECT_TRUE(run.waitForLine(QRegularExpression(QStringLiteral("meeting/class deep link opened: 246813579")), 30s))
        << run.output().toStdString();

    // A TERM ends the script through its clean-up, which stops the client and the servers it
    // started: none of its children is left once it has ended.
    const auto children = childrenOf(run.processId());
    EXPECT_GE(children.size(), 4U) << "three servers and the client";
    const auto ended = run.signalAndWait(SIGTERM, 30s);
    ASSERT_TRUE(ended) << run.output().toStdString();
    EXPECT_EQ(*ended, 143);
    // The log copies (tee) end on their own once their server has; give them a moment.
    for (const QString &child : children)
        EXPECT_TRUE(qv::test::waitUntil([&child] { return !running(child); }, 5s))
            << "process " << child.toStdString() << " outlived the script";
}

} // namespace
