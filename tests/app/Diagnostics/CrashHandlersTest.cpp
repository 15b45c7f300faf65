#include "app/Diagnostics/CrashHandlers.h"

#include "app/Diagnostics/CrashReporter.h"
#include "app/Diagnostics/PrivacyConsentStore.h"
#include "platform/base/SerialQueue.h"
#include "platform/base/UserDefaults.h"
#include "tests/fixtures/VirtualTime.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <optional>
#include <thread>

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

// The child's wait status, or nothing (the child killed) when it has not ended within 30 s.
std::optional<int> waitForChild(pid_t child)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return status;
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

// Off the main thread too: a stack overflow on a queue's thread runs the crash reporter's handler
// on that thread's own alternate stack and leaves the session's raw.txt with its frames, as the
// "signal" crash mode does.
TEST(CrashHandlersTest, AStackOverflowOnAQueueThreadLeavesARawReport)
{
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("crash"));
    qv::test::VirtualTime time;
    qv::HttpClient http {time};
    qv::UserDefaults defaults {dir.filePath(QStringLiteral("defaults.json"))};
    PrivacyConsentStore consent {defaults, time};
    CrashReporter reporter(qv::Services {time, time, http}, CrashReporter::Settings {root, QString(), QString()},
                           consent, [] { return true; });
    const CrashReporter::Session session = reporter.session(); // the child's too: it was made before the fork

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        reporter.install();
        qv::SerialQueue queue(QStringLiteral("overflow"));
        queue.post([] { recurse(0); });
        ::pause(); // the fault on the queue's thread ends the process
        ::_exit(0);
    }
    const auto status = waitForChild(child);
    ASSERT_TRUE(status);
    ASSERT_TRUE(WIFSIGNALED(*status));
    EXPECT_EQ(WTERMSIG(*status), SIGSEGV);

    QFile file(root + QLatin1Char('/') + session.reportId + QStringLiteral("/raw.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.startsWith(QStringLiteral("Quorvane native crash\nsignal: SIGSEGV(11)\npid: %1\nreportId: %2\n"
                                               "--- backtrace ---\n")
                                    .arg(session.pid)
                                    .arg(session.reportId)))
        << text.left(300).toStdString();
    EXPECT_TRUE(text.endsWith(QLatin1Char('\n')));
    EXPECT_GT(text.count(QLatin1Char('\n')), 7); // frames were written
}

} // namespace
