/*
 * Sends messages through quorvaneDebugLog and compares its two outputs, the file at debugLogPath()
 * and the echo on standard output. The fixture removes the file before each test, so what readLog
 * returns afterwards comes from that test's own calls. Standard output is captured before the
 * first call and taken back after the last one, once any threads are joined.
 */
#include "platform/base/DebugLog.h"

#include "platform/base/Paths.h"

#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// A file that cannot be opened reads as empty, so a missing log fails the checks on its contents.
QByteArray readLog()
{
    QFile file(*qv::debugLogPath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class DebugLogTest : public ::testing::Test {
protected:
    void SetUp() override { QFile::remove(*qv::debugLogPath()); }
};

TEST_F(DebugLogTest, FirstCallCreatesTheFileWithOneStampedLine)
{
    testing::internal::CaptureStdout();
    quorvaneDebugLog(QStringLiteral("home: 你好"));
    const std::string echoed = testing::internal::GetCapturedStdout();

    EXPECT_EQ(echoed, "QUORVANE_LOG home: 你好\n");
    const QString log = QString::fromUtf8(readLog());
    // The stamp must carry a zero UTC offset, whatever the machine's time zone; the echo has a
    // fixed prefix in its place.
    static const QRegularExpression line(
        QStringLiteral("^\\[\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2} \\+0000\\] home: 你好\\n$"));
    EXPECT_TRUE(line.match(log).hasMatch()) << log.toStdString();
    EXPECT_TRUE(qv::debugLogPath()->endsWith(QStringLiteral("/Quorvane/quorvane-mac.log")));
}

TEST_F(DebugLogTest, MessagesAreWrittenUnchanged)
{
    testing::internal::CaptureStdout();
    quorvaneDebugLog(QStringLiteral("first\nsecond"));
    // A null string still makes a record: the prefix or stamp, its space and a newline.
    quorvaneDebugLog(QString());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "QUORVANE_LOG first\nsecond\nQUORVANE_LOG \n");
    const QList<QByteArray> lines = readLog().split('\n');
    ASSERT_EQ(lines.size(), 4); // two records, the first spanning two lines, and the final empty split
    EXPECT_TRUE(lines[0].endsWith("] first"));
    EXPECT_EQ(lines[1], "second");
    EXPECT_TRUE(lines[2].endsWith("] "));
}

TEST_F(DebugLogTest, AFileRemovedWhileRunningIsCreatedAgain)
{
    testing::internal::CaptureStdout();
    quorvaneDebugLog(QStringLiteral("before"));
    // A logger still holding the removed file open would write "after" where readLog cannot find
    // it.
    ASSERT_TRUE(QFile::remove(*qv::debugLogPath()));
    quorvaneDebugLog(QStringLiteral("after"));
    testing::internal::GetCapturedStdout();
    const QByteArray log = readLog();
    EXPECT_FALSE(log.contains("before"));
    EXPECT_TRUE(log.contains("] after\n"));
}

TEST_F(DebugLogTest, LinesFromManyThreadsNeverInterleave)
{
    // Thread numbers stay below 10 because the patterns below take a single digit.
    constexpr int kThreads = 8;
    constexpr int kLines = 200;
    testing::internal::CaptureStdout();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i)
                quorvaneDebugLog(
                    QStringLiteral("thread %1 line %2 %3").arg(t).arg(i).arg(QString(50, QLatin1Char('x'))));
        });
    for (auto &thread : threads)
        thread.join();
    const std::string echoed = testing::internal::GetCapturedStdout();

    static const QRegularExpression fileLine(QStringLiteral("^\\[[^\\]]+\\] thread \\d line \\d+ x{50}$"));
    const QList<QByteArray> lines = readLog().split('\n');
    // 8 threads of 200 lines give 1600 newlines, so 1601 pieces, the last one empty and skipped by
    // the loop. The count shows lost lines, the pattern torn ones; order is left open.
    ASSERT_EQ(lines.size(), kThreads * kLines + 1);
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        ASSERT_TRUE(fileLine.match(QString::fromUtf8(lines[i])).hasMatch()) << lines[i].toStdString();

    static const QRegularExpression echoLine(QStringLiteral("^QUORVANE_LOG thread \\d line \\d+ x{50}$"));
    const QList<QByteArray> echoes = QByteArray::fromStdString(echoed).split('\n');
    ASSERT_EQ(echoes.size(), kThreads * kLines + 1);
    for (qsizetype i = 0; i + 1 < echoes.size(); ++i)
        ASSERT_TRUE(echoLine.match(QString::fromUtf8(echoes[i])).hasMatch()) << echoes[i].toStdString();
}

} // namespace
