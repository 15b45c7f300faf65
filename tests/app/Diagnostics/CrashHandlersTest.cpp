#include "app/Diagnostics/CrashHandlers.h"

#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <exception>

namespace {

void foreignSignalHandler(int) {}
void foreignTerminate()
{
    std::abort();
}
void ignoreCapture(const CrashHandlers::ManagedException &) {}

volatile bool stopRecursing = false;

[[gnu::noinline]] int recurse(int depth)
{
    volatile char frame[1024];
    frame[0] = char(depth);
    if (stopRecursing)
        return frame[0];
    return recurse(depth + 1) + frame[0];
}

TEST(CrashHandlersTest, RearmingReplacesForeignHandlersAndNamesThemInOrder)
{
    CrashHandlers::rearm(ignoreCapture);
    EXPECT_TRUE(CrashHandlers::rearm(ignoreCapture).isEmpty()); // our own handlers are not foreign

    ::signal(SIGBUS, foreignSignalHandler);
    ::signal(SIGSEGV, foreignSignalHandler);
    ::signal(SIGFPE, SIG_IGN);
    std::set_terminate(foreignTerminate);
    EXPECT_EQ(CrashHandlers::rearm(ignoreCapture),
              (QStringList {QStringLiteral("uncaughtException"), QStringLiteral("SIGSEGV"), QStringLiteral("SIGBUS")}));
    EXPECT_TRUE(CrashHandlers::rearm(ignoreCapture).isEmpty());
}

// A stack overflow still leaves its trace: the handler runs on the alternate stack.
TEST(CrashHandlersTest, AStackOverflowIsWrittenToTheSink)
{
    QTemporaryDir dir;
    const QString raw = dir.filePath(QStringLiteral("raw.txt"));
    ASSERT_TRUE(CrashHandlers::prepareSink(raw, 321, QStringLiteral("overflow-id")));
    CrashHandlers::prepareThread();
    CrashHandlers::rearm(ignoreCapture);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(recurse(0));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);

    QFile file(raw);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.startsWith(QStringLiteral(
        "Quorvane native crash\nsignal: SIGSEGV(11)\npid: 321\nreportId: overflow-id\n--- backtrace ---\n")))
        << text.left(300).toStdString();
    EXPECT_GT(text.count(QLatin1Char('\n')), 6);
}

} // namespace
