/*
 * Exercises the two files a crash reporter keeps in its directory: a lock with the owner's pid and
 * a JSON record of the session. Installing writes both, and a clean exit removes the lock but
 * leaves the session record. The clock is virtual, so the start time can be compared exactly. A
 * separate test feeds hand-made JSON to the session parser.
 */
#include "app/CrashReporter.h"
#include "tests/fixtures/VirtualTime.h"

#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using qv::json::Json;

class CrashReporterTest : public ::testing::Test {
protected:
    QString file(const char *name) const { return dir.filePath(QStringLiteral("crash/") + QLatin1String(name)); }
    // Replaces the whole lock text. The tests call install first, because QFile does not create a
    // missing directory; the text is flushed when the file object goes out of scope, before the
    // reporter reads it.
    void writeLock(const QByteArray &text) const
    {
        QFile lock(file(CrashReporter::kLockFileName));
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
        lock.write(text);
    }

    // The directory and the clock come before the reporter, whose initializer uses both.
    QTemporaryDir dir;
    qv::test::VirtualTime time;
    CrashReporter reporter {dir.filePath(QStringLiteral("crash")), time};
};

TEST_F(CrashReporterTest, InstallWritesTheSessionMarkersAndACleanExitRemovesTheLock)
{
    reporter.install();
    QFile lock(file(CrashReporter::kLockFileName));
    ASSERT_TRUE(lock.open(QIODevice::ReadOnly));
    EXPECT_EQ(lock.readAll(), QByteArray::number(::getpid()));
    lock.close();

    const auto session = qv::json::readFile(file(CrashReporter::kSessionFileName));
    ASSERT_TRUE(session.ok());
    EXPECT_EQ((*session)["pid"], ::getpid());
    EXPECT_EQ((*session)["startedAt"], time.nowMs());
    EXPECT_EQ((*session)["duringClass"], false);
    EXPECT_EQ((*session)["classStartedAt"], 0);
    EXPECT_EQ((*session)["uid"], 0);
    EXPECT_EQ((*session)["roomId"], "");
    const auto reportId = QString::fromStdString((*session)["reportId"].get<std::string>());
    EXPECT_EQ(reportId, reportId.toLower());
    EXPECT_EQ(reportId.size(), 36);
    // The record on disk parses back to the one the reporter holds in memory.
    EXPECT_EQ(CrashReporter::Session::from(*session), reporter.session());

    reporter.markCleanExit();
    EXPECT_FALSE(QFile::exists(file(CrashReporter::kLockFileName)));
    EXPECT_TRUE(QFile::exists(file(CrashReporter::kSessionFileName)));
}

TEST_F(CrashReporterTest, ALockTakenOverByAnotherProcessStays)
{
    reporter.install();
    // Simulates a second process that has written its own pid since install; removing the lock now
    // would take away that process's marker.
    writeLock("424242");
    reporter.markCleanExit();
    EXPECT_TRUE(QFile::exists(file(CrashReporter::kLockFileName)));

    writeLock("garbage"); // nobody can own an unreadable lock
    reporter.markCleanExit();
    EXPECT_FALSE(QFile::exists(file(CrashReporter::kLockFileName)));
}

TEST_F(CrashReporterTest, ReadsTheLockOwnerLeniently)
{
    reporter.install();
    struct Case {
        const char *text;
        std::optional<std::int32_t> pid;
    };
    // Surrounding whitespace and a sign are accepted, trailing letters are not. 2147483647 is the
    // largest 32-bit pid; one more gives nothing instead of wrapping to a negative number.
    const Case cases[] = {
        {" 123\n", 123}, {"+77", 77}, {"-5", -5}, {"", std::nullopt}, {"12ab", std::nullopt}, {"abc", std::nullopt},
        {"2147483647", 2147483647}, {"2147483648", std::nullopt}, {"99999999999999999999", std::nullopt},
    };
    for (const Case &c : cases) {
        writeLock(c.text);
        EXPECT_EQ(reporter.readLockOwnerPid(), c.pid) << c.text;
    }
}

TEST(CrashReporterSessionTest, ReadsMissingAndIllTypedKeysAsEmpty)
{
    // One bad key does not discard the rest: uid and role survive. The pid 5000000000 does not fit
    // 32 bits and becomes 0, while the fractional start time is cut to 1700000000123, not rounded
    // up.
    const auto session = CrashReporter::Session::from(Json {
        {"reportId", 7},
        {"pid", 5000000000LL},
        {"startedAt", 1700000000123.9},
        {"duringClass", "yes"},
        {"classStartedAt", "soon"},
        {"uid", 42},
        {"role", "HOST"},
    });
    EXPECT_EQ(session, (CrashReporter::Session {QString(), 0, 1700000000123, false, 0, QString(), QString(), 42, QStringLiteral("HOST")}));
}

} // namespace
