/*
 * Exercises the crash reporter on a temporary crash root: the session marker and lock, the
 * recovery of what a dead process left, the limits of the report queue and the uploads. A typical
 * test plants session.json, a lock and raw.txt as a crashed process would leave them, then
 * installs a new reporter, waits for its recovery and reads the report.json that comes out. The
 * traces must be on disk before install(), which looks at them and writes markers of its own.
 * Reporter and HTTP client share one virtual clock, so times are compared exactly and a timeout
 * happens when a test advances the clock.
 */
#include "app/Diagnostics/CrashReporter.h"

#include "app/Diagnostics/CrashReportFile.h"
#include "app/Diagnostics/CrashReportQueue.h"
#include "app/Diagnostics/PrivacyConsentStore.h"
#include "platform/base/DebugLog.h"
#include "platform/base/UserDefaults.h"
#include "sdk/DeviceMeta.h"
#include "tests/fixtures/HttpFixture.h"
#include "tests/fixtures/VirtualTime.h"
#include "tests/fixtures/Wait.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>

namespace {

using qv::json::Json;
using qv::test::HttpFixture;

constexpr std::int32_t kDeadPid = 2147483000; // above any pid the kernel hands out

class CrashReporterTest : public ::testing::Test {
protected:
    QString root() const { return dir.filePath(QStringLiteral("crash")); }
    QString file(const QString &name) const { return root() + QLatin1Char('/') + name; }
    // Makes the parent directory as well, so a name like "r1/raw.txt" plants a whole report
    // directory in one call. A failed ASSERT in here leaves this helper but not the test that
    // called it.
    void writeFile(const QString &name, const QByteArray &text) const
    {
        QDir().mkpath(QFileInfo(file(name)).absolutePath());
        QFile out(file(name));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(text);
    }
    void writeLock(const QByteArray &text) const { writeFile(QLatin1String(CrashReporter::kLockFileName), text); }
    // A file that is missing or does not parse comes back as null, so an expression like
    // read(name)["attempts"] gives null and the comparison fails.
    Json read(const QString &name) const
    {
        auto parsed = qv::json::readFile(file(name));
        return parsed ? *parsed : Json();
    }

    // Each call makes another reporter on the same root, which is how a test plays the next start
    // of the application after a crash. The last setting, the directory of system reports, is
    // empty here; the test that needs one builds its reporter itself.
    std::unique_ptr<CrashReporter> makeReporter(const QString &uploadBase = QStringLiteral("http://127.0.0.1:9"))
    {
        return std::make_unique<CrashReporter>(qv::Services {time, time, http},
                                               CrashReporter::Settings {root(), uploadBase, QString()}, consent,
                                               [] { return true; });
    }
    // Makes the asynchronous recovery a blocking step: the completion callback sets the flag, so
    // the files can be checked as soon as this returns.
    void recover(CrashReporter &r)
    {
        std::atomic<bool> done {false};
        r.startRecovery([&done] { done = true; });
        ASSERT_TRUE(qv::test::waitUntil([&] { return done.load(); }, std::chrono::seconds(30)));
    }
    // Also returns when the pass sends nothing, for instance without consent, because the callback
    // runs then too.
    void uploadPass(CrashReporter &r)
    {
        std::atomic<bool> done {false};
        r.uploadPendingIfAllowed([&done] { done = true; });
        ASSERT_TRUE(qv::test::waitUntil([&] { return done.load(); }, std::chrono::seconds(30)));
    }
    // A report of the queue as recovery would leave it.
    void writeReport(const QString &id, std::int64_t occurredAt, std::int64_t attempts = 0, qsizetype padding = 0) const
    {
        CrashReporter::Session session;
        session.reportId = id;
        Json report = CrashReportFile::base(id, QStringLiteral("native"), occurredAt, QStringLiteral("signal"), session,
                                            {}, occurredAt);
        // Set after base() has built the report, so a test can start with a report that has
        // already failed some uploads.
        report["attempts"] = attempts;
        CrashReportFile::write(report, file(id + QStringLiteral("/report.json")));
        // resize() gives raw.txt its length without writing the bytes, which is enough for a limit
        // that counts file sizes.
        if (padding > 0) {
            QFile raw(file(id + QStringLiteral("/raw.txt")));
            ASSERT_TRUE(raw.open(QIODevice::WriteOnly));
            ASSERT_TRUE(raw.resize(padding));
        }
    }

    // The order of these members matters. They are built from top to bottom, and makeReporter() at
    // the end already uses `dir`, `time`, `http` and `consent`; they are destroyed in reverse, so
    // the reporter goes first and the directory is deleted last.
    QTemporaryDir dir;
    qv::test::VirtualTime time;
    qv::HttpClient http {time};
    qv::UserDefaults defaults {dir.filePath(QStringLiteral("defaults.json"))};
    PrivacyConsentStore consent {defaults, time};
    std::unique_ptr<CrashReporter> reporter = makeReporter();
};

TEST_F(CrashReporterTest, InstallWritesTheSessionMarkersAndACleanExitRemovesTheLock)
{
    reporter->install();
    QFile lock(file(QLatin1String(CrashReporter::kLockFileName)));
    ASSERT_TRUE(lock.open(QIODevice::ReadOnly));
    // The lock is the bare pid in decimal, with no line end.
    EXPECT_EQ(lock.readAll(), QByteArray::number(::getpid()));
    lock.close();

    const Json session = read(QLatin1String(CrashReporter::kSessionFileName));
    EXPECT_EQ(session["pid"], ::getpid());
    EXPECT_EQ(session["startedAt"], time.nowMs());
    EXPECT_EQ(session["duringClass"], false);
    const auto reportId = QString::fromStdString(session["reportId"].get<std::string>());
    EXPECT_EQ(reportId, reportId.toLower());
    // The length of a UUID written without braces: 32 hex digits and 4 hyphens.
    EXPECT_EQ(reportId.size(), 36);
    EXPECT_EQ(CrashReporter::Session::from(session), reporter->session());
    // raw.txt is there before anything has crashed, so its presence proves nothing; recovery has
    // to judge by its content.
    EXPECT_TRUE(QFile::exists(file(reportId + QStringLiteral("/raw.txt"))));
    EXPECT_FALSE(reporter->previous()->dirty);

    reporter->markCleanExit();
    // The lock is what tells a clean exit from a crash. The session marker stays behind after
    // both.
    EXPECT_FALSE(QFile::exists(file(QLatin1String(CrashReporter::kLockFileName))));
    EXPECT_TRUE(QFile::exists(file(QLatin1String(CrashReporter::kSessionFileName))));
}

// The capture runs inside the terminate handler, where the failing code may hold the user
// defaults' lock: it uses the device id read at install and never asks the defaults again.
TEST_F(CrashReporterTest, AManagedCaptureUsesTheDeviceIdReadAtInstall)
{
    const QString key = QLatin1String(DeviceMeta::kDeviceIdKey);
    const QString installed = DeviceMeta::deviceId();
    reporter->install();
    qv::UserDefaults::standard().setString(key, QStringLiteral("CHANGED-AFTER-INSTALL"));
    reporter->captureManagedException(QStringLiteral("std::runtime_error"), QStringLiteral("boom"));
    // Put back before the expectation, because standard() is shared by the whole process and later
    // tests would otherwise read the changed id.
    qv::UserDefaults::standard().setString(key, installed);
    const Json report = read(reporter->session().reportId + QStringLiteral("/report.json"));
    EXPECT_EQ(report["deviceId"], installed.toStdString());
}

// markCleanExit() reads the lock again instead of assuming that it still holds this process's pid.
// A lock with another pid belongs to an instance that started later, and removing it would make a
// crash of that instance look like a clean exit.
TEST_F(CrashReporterTest, ALockTakenOverByAnotherProcessStays)
{
    reporter->install();
    writeLock("424242");
    reporter->markCleanExit();
    EXPECT_TRUE(QFile::exists(file(QLatin1String(CrashReporter::kLockFileName))));

    writeLock("garbage"); // nobody can own an unreadable lock
    reporter->markCleanExit();
    EXPECT_FALSE(QFile::exists(file(QLatin1String(CrashReporter::kLockFileName))));
}

TEST_F(CrashReporterTest, ReadsTheLockOwnerLeniently)
{
    reporter->install();
    struct Case {
        const char *text;
        std::optional<std::int32_t> pid;
    };
    // Space around the number and a sign are accepted, but a number followed by letters is refused
    // as a whole: "12ab" gives nothing, not 12. The range is that of a signed 32-bit pid, so
    // 2147483647 is read and 2147483648 gives nothing instead of wrapping to a negative pid.
    const Case cases[] = {
        {" 123\n", 123},
        {"+77", 77},
        {"-5", -5},
        {"", std::nullopt},
        {"12ab", std::nullopt},
        {"abc", std::nullopt},
        {"2147483647", 2147483647},
        {"2147483648", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (const Case &c : cases) {
        writeLock(c.text);
        EXPECT_EQ(reporter->readLockOwnerPid(), c.pid) << c.text;
    }
}

TEST_F(CrashReporterTest, EnterAndLeaveClassRewriteTheMarker)
{
    reporter->install();
    reporter->leaveClass(); // not in class: nothing changes
    reporter->enterClass(QStringLiteral("R1"), QStringLiteral("S1"), 42, QStringLiteral("HOST"));
    Json session = read(QLatin1String(CrashReporter::kSessionFileName));
    EXPECT_EQ(session["duringClass"], true);
    EXPECT_EQ(session["roomId"], "R1");
    EXPECT_EQ(session["uid"], 42);
    EXPECT_EQ(session["classStartedAt"], time.nowMs());
    // Leaving clears the room, the user and the start time along with the flag, so a crash later
    // in the same session is not put down to room R1 or uid 42.
    reporter->leaveClass();
    session = read(QLatin1String(CrashReporter::kSessionFileName));
    EXPECT_EQ(session["duringClass"], false);
    EXPECT_EQ(session["classStartedAt"], 0);
    EXPECT_EQ(session["roomId"], "");
    EXPECT_EQ(session["uid"], 0);
}

// The previous process died without a clean exit; what recovery files depends on its traces.
TEST_F(CrashReporterTest, DirtyExitsAreClassifiedByTheirTraces)
{
    struct Case {
        const char *name;
        bool duringClass;
        QByteArray raw;
        const char *kind; // nullptr: no report, and the empty directory is removed
        const char *exceptionType;
    };
    // A signal line in raw.txt gives a "native" report in or out of a class, named after the
    // signal without its number: "SIGSEGV(11)" becomes "SIGSEGV". With an empty raw.txt the class
    // decides: during one, the missing clean exit is itself filed as "unknown"; outside one,
    // nothing is.
    const Case cases[] = {
        {"in class, no trace", true, {}, "unknown", "dirty exit"},
        {"outside a class, no trace", false, {}, nullptr, nullptr},
        {"fatal signal outside a class", false,
         "Quorvane native crash\nsignal: SIGSEGV(11)\npid: 1\n--- backtrace ---\nframe\n\n", "native", "SIGSEGV"},
        {"fatal signal in class", true, "Quorvane native crash\nsignal: SIGABRT(6)\n--- backtrace ---\n\n", "native",
         "SIGABRT"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one report id, so a report.json left from the case before would
        // otherwise be read as the result of this one.
        QDir(root()).removeRecursively();
        CrashReporter::Session previous {QStringLiteral("0b7c3c55-5d7e-4c8e-9a57-6f1a3b2c4d5e"),
                                         kDeadPid,
                                         time.nowMs() - 5000,
                                         {c.duringClass, c.duringClass ? time.nowMs() - 3000 : 0,
                                          QStringLiteral("ROOM"), QStringLiteral("SESSION"), 7,
                                          QStringLiteral("STUDENT")}};
        CrashReportFile::write(previous.json(), file(QLatin1String(CrashReporter::kSessionFileName)));
        writeLock(QByteArray::number(kDeadPid));
        writeFile(previous.reportId + QStringLiteral("/raw.txt"), c.raw);

        auto r = makeReporter();
        r->install();
        // The lock still names a process, and that process is not running: this makes the exit
        // dirty.
        ASSERT_TRUE(r->previous()->dirty);
        recover(*r);

        const QString reportPath = previous.reportId + QStringLiteral("/report.json");
        if (!c.kind) {
            EXPECT_FALSE(QDir(file(previous.reportId)).exists());
            continue;
        }
        const Json report = read(reportPath);
        ASSERT_TRUE(report.is_object());
        // The exact number of keys makes the test fail when a field is added to the report or
        // dropped from it, even one that is not checked below.
        EXPECT_EQ(report.size(), 23u);
        EXPECT_EQ(report["kind"], c.kind);
        EXPECT_EQ(report["clientReportId"], previous.reportId.toStdString());
        EXPECT_EQ(report["exceptionType"], c.exceptionType);
        EXPECT_EQ(report["context"]["pid"], kDeadPid);
        EXPECT_EQ(report["context"]["sessionStartedAt"], previous.startedAtMs);
        EXPECT_EQ(report["duringClass"], c.duringClass);
        // The planted marker carries ROOM and uid 7 in every case. The empty values outside a
        // class show that recovery drops the context there instead of copying it.
        EXPECT_EQ(report["roomId"], c.duringClass ? "ROOM" : "");
        EXPECT_EQ(report["uid"], c.duringClass ? 7 : 0);
        EXPECT_EQ(report["attempts"], 0);
        // With no trace to go by, the report is dated by the clock at recovery, and the time in
        // class is counted up to that moment: now - (now - 3000) is 3000 ms, or 3 s. The virtual
        // clock has not moved since the marker was written, so both values are exact.
        if (c.raw.isEmpty()) {
            EXPECT_EQ(report["occurredAt"], time.nowMs());
            EXPECT_EQ(report["classElapsedSecs"], 3);
            EXPECT_EQ(report["stack"], "");
        } else {
            // The whole of raw.txt becomes the stack, header lines included.
            EXPECT_EQ(report["stack"], c.raw.toStdString());
            EXPECT_EQ(report["exceptionMessage"], c.exceptionType);
        }
    }
}

// A report id read from session.json names a directory of the crash root only when it is a plain
// file name: a relative path, an absolute one or one with "/" in it leaves nothing outside the root.
TEST_F(CrashReporterTest, ReportIdsThatAreNotPlainNamesNeverLeadOutsideTheRoot)
{
    // Every report.json anywhere that is not in a directory directly under the root.
    const auto misplacedReports = [this] {
        // The search starts one level above the root, so it also sees what "../outside-the-root"
        // would create. A report in its place is <root>/<id>/report.json, and two steps up from
        // the file lead to the root. For <root>/inner/dir/report.json they lead to <root>/inner,
        // so it is listed.
        QStringList found;
        QDirIterator it(dir.path(), {QStringLiteral("report.json")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            if (const QFileInfo report(it.next()); QFileInfo(report.absolutePath()).absolutePath() != root())
                found << report.filePath();
        return found.join(QStringLiteral(", ")).toStdString();
    };
    const QString ids[] = {
        QStringLiteral("../outside-the-root"),
        dir.filePath(QStringLiteral("absolute")),
        QStringLiteral("inner/dir"),
        QStringLiteral(".."),
    };
    for (const QString &id : ids) {
        SCOPED_TRACE(id.toStdString());
        QDir(root()).removeRecursively();
        // A dirty exit during a class: recovery would file a report of kind "unknown" in the id's directory.
        CrashReporter::Session previous {id, kDeadPid, time.nowMs() - 5000,
                                         ClassContext::entered(QStringLiteral("ROOM"), QStringLiteral("S"), 7,
                                                               QStringLiteral("HOST"), time.nowMs() - 3000)};
        CrashReportFile::write(previous.json(), file(QLatin1String(CrashReporter::kSessionFileName)));
        writeLock(QByteArray::number(kDeadPid));
        auto r = makeReporter();
        r->install();
        ASSERT_TRUE(r->previous()->dirty);
        recover(*r);
        EXPECT_EQ(misplacedReports(), "");

        // A capture reads the marker from disk; one rewritten with such an id uses this session's.
        CrashReportFile::write(previous.json(), file(QLatin1String(CrashReporter::kSessionFileName)));
        // This session's id has to come from memory here, as the marker on disk now names the
        // planted one.
        r->captureManagedException(QStringLiteral("std::runtime_error"), QStringLiteral("boom"));
        EXPECT_EQ(misplacedReports(), "");
        EXPECT_TRUE(QFile::exists(file(r->session().reportId + QStringLiteral("/report.json"))));
    }
}

TEST_F(CrashReporterTest, ASecondInstanceStillRunningKeepsItsDirectory)
{
    // A forked copy of this process stands for another live instance of the same executable.
    const pid_t other = ::fork();
    ASSERT_GE(other, 0);
    // The child must never get past this block. _exit() runs no destructors; an ordinary exit
    // through the test would destroy the fixture and delete the temporary directory that the
    // parent is still using.
    if (other == 0) {
        ::pause();
        ::_exit(0);
    }
    CrashReporter::Session running {QStringLiteral("11111111-2222-3333-4444-555555555555"), std::int32_t(other), 1, {}};
    // The same traces as after a crash, except that the pid in the lock belongs to a living
    // process.
    writeLock(QByteArray::number(other));
    CrashReportFile::write(running.json(), file(QLatin1String(CrashReporter::kSessionFileName)));
    writeFile(running.reportId + QStringLiteral("/raw.txt"), {});
    writeFile(QStringLiteral("stale/raw.txt"), {});
    auto r = makeReporter();
    r->install();
    recover(*r);
    ::kill(other, SIGKILL);
    ::waitpid(other, nullptr, 0);
    // A living owner means that nothing crashed. Its directory stays although raw.txt is empty and
    // there is no report, because the process may still write to it; "stale" looks the same but
    // belongs to no running session, so it is cleared away.
    EXPECT_FALSE(r->previous()->dirty);
    EXPECT_FALSE(QDir(file(QStringLiteral("stale"))).exists());
    EXPECT_TRUE(QDir(file(running.reportId)).exists());
}

TEST_F(CrashReporterTest, TheQueueDropsTheOldestOverTheCountAndByteLimits)
{
    // Report 5 is dated 1000 - 500 = 500 and the others 1000 to 1020, so the oldest is neither
    // first nor last by name. With 21 reports and room for 20, dropping by name or by order of
    // creation would remove the wrong one.
    for (int i = 0; i < 21; ++i)
        writeReport(QStringLiteral("report-%1").arg(i, 2, 10, QLatin1Char('0')), 1000 + (i == 5 ? -500 : i));
    writeFile(QStringLiteral("no-report/raw.txt"), "trace"); // not part of the queue
    CrashReportQueue queue(root());
    queue.enforceLimits(QStringLiteral("test"));
    const QStringList pending = queue.pendingReportDirs();
    EXPECT_EQ(pending.size(), 20);
    EXPECT_FALSE(QDir(file(QStringLiteral("report-05"))).exists());
    EXPECT_TRUE(QDir(file(QStringLiteral("no-report"))).exists());

    QDir(root()).removeRecursively();
    // Seven reports are far below the count limit, so this tests the bytes: 7 x 10 MiB is too
    // much, and dropping the oldest brings it to 60 MiB, which fits. The size is all in raw.txt,
    // so the limit must count the whole directory and not just report.json.
    for (int i = 0; i < 7; ++i)
        writeReport(QStringLiteral("big-%1").arg(i), 1000 + i, 0, 10 * 1024 * 1024);
    queue.enforceLimits(QStringLiteral("test"));
    EXPECT_EQ(queue.pendingReportDirs().size(), 6);
    EXPECT_FALSE(QDir(file(QStringLiteral("big-0"))).exists());
}

TEST_F(CrashReporterTest, UploadVerdictsDecideWhetherAReportStays)
{
    struct Case {
        const char *name;
        HttpFixture::Reply reply;
        bool delivered;
        // Compared when the report stays; the directory of a delivered one is gone, and its count
        // with it.
        std::int64_t attemptsAfter;
    };
    // Each report starts with 2 failed attempts. A failure that may pass adds one, giving 3, while
    // a 2xx answer with "stored" false sets the count straight to 5, at which a report is no
    // longer sent. The HTTP status comes before the body: a 500 that says code 0 is still a
    // failure. "stored" false in turn comes before code 0, so that answer is a refusal and not a
    // delivery.
    const Case cases[] = {
        {"code 0", HttpFixture::Reply::json(200, {{"code", 0}, {"data", {{"stored", true}}}}), true, 0},
        {"code 10001", HttpFixture::Reply::json(200, {{"code", 10001}}), true, 0},
        // A 2xx answer that names no code of its own took the report.
        {"2xx without json", HttpFixture::Reply::text(200, "ok"), true, 0},
        {"2xx with an empty body", HttpFixture::Reply::text(204, ""), true, 0},
        {"2xx with a json array", HttpFixture::Reply::text(200, "[0]"), true, 0},
        {"2xx without a code", HttpFixture::Reply::json(200, {{"data", {}}}), true, 0},
        {"2xx with a code as text", HttpFixture::Reply::json(200, {{"code", "7"}}), true, 0},
        {"2xx without a code, stored", HttpFixture::Reply::json(200, {{"data", {{"stored", true}}}}), true, 0},
        {"other code", HttpFixture::Reply::json(200, {{"code", 7}}), false, 3},
        {"server error", HttpFixture::Reply::json(500, {{"code", 0}}), false, 3},
        {"server error without json", HttpFixture::Reply::text(502, "<html>proxy</html>"), false, 3},
        {"client error without a code", HttpFixture::Reply::json(404, {{"data", {}}}), false, 3},
        {"no answer", HttpFixture::Reply {.drop = true}, false, 3},
        {"refused without a code", HttpFixture::Reply::json(200, {{"data", {{"stored", false}}}}), false, 5},
        {"refused", HttpFixture::Reply::json(200, {{"code", 0}, {"data", {{"stored", false}, {"reason", "dup"}}}}),
         false, 5},
    };
    consent.markAgreed(QStringLiteral("1"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A server for each case, so that the request count below starts at zero.
        HttpFixture server;
        server.on("POST", "/api/v1/crash/report", c.reply);
        QDir(root()).removeRecursively();
        writeReport(QStringLiteral("r1"), 1000, 2);
        // The base ends in a slash here, and the path must still come out as the one registered
        // above, without a doubled slash.
        auto r = makeReporter(server.baseUrl() + QLatin1Char('/'));
        uploadPass(*r);
        ASSERT_EQ(server.requests().size(), 1u);
        const auto body = qv::json::parse(server.requests()[0].body);
        ASSERT_TRUE(body.ok());
        // The count of attempts is bookkeeping for the local queue and is taken out of what is
        // sent.
        EXPECT_FALSE(body->contains("attempts"));
        EXPECT_EQ((*body)["clientReportId"], "r1");
        if (c.delivered) {
            EXPECT_FALSE(QDir(file(QStringLiteral("r1"))).exists());
        } else {
            EXPECT_EQ(read(QStringLiteral("r1/report.json"))["attempts"], c.attemptsAfter);
        }
    }
}

// session.json and report.json nested 200000 deep are unreadable files like any damaged ones: the
// session counts as unknown and the report is neither sent nor copied (which overflowed the stack).
TEST_F(CrashReporterTest, DeeplyNestedSessionAndReportFilesAreRefusedCleanly)
{
    // The brackets are balanced, so both files are well-formed JSON and the depth alone is the
    // reason to refuse them.
    const QByteArray deep = QByteArray(200000, '[') + QByteArray(200000, ']');
    writeFile(QLatin1String(CrashReporter::kSessionFileName),
              R"({"reportId":"0b7c3c55-5d7e-4c8e-9a57-6f1a3b2c4d5e","pid":2147483000,"duringClass":true,"extra":)" +
                  deep + "}");
    writeLock(QByteArray::number(kDeadPid));
    writeFile(QStringLiteral("r1/report.json"),
              R"({"clientReportId":"r1","occurredAt":1,"attempts":0,"stack":)" + deep + "}");
    HttpFixture server;
    server.on("POST", "/api/v1/crash/report", HttpFixture::Reply::json(200, {{"code", 0}}), true);
    consent.markAgreed(QStringLiteral("1"));
    auto r = makeReporter(server.baseUrl());
    r->install();
    // The verdict rests on the lock, so a marker that cannot be read does not hide that the
    // process died.
    ASSERT_TRUE(r->previous()->dirty);
    EXPECT_EQ(r->previous()->info, r->session()); // as for any session.json that does not parse
    recover(*r);
    uploadPass(*r);
    EXPECT_TRUE(server.requests().empty());
    // The id and the class flag stand in front of the nested part, but nothing is taken from a
    // marker that fails to parse, so no report is filed under that id.
    EXPECT_FALSE(QFile::exists(file(QStringLiteral("0b7c3c55-5d7e-4c8e-9a57-6f1a3b2c4d5e/report.json"))));
    // A report that cannot be read is passed over by the upload and not deleted.
    EXPECT_TRUE(QFile::exists(file(QStringLiteral("r1/report.json"))));
}

TEST_F(CrashReporterTest, UploadsWaitForConsentAndSkipExhaustedReportsAndUnsafeBases)
{
    HttpFixture server;
    server.on("POST", "/api/v1/crash/report", HttpFixture::Reply::json(200, {{"code", 0}}), true);
    writeReport(QStringLiteral("fresh"), 1000);
    // Five attempts use a report up: it is not sent any more but keeps its directory, as the end
    // of the test shows.
    writeReport(QStringLiteral("spent"), 900, 5);
    auto r = makeReporter(server.baseUrl());
    uploadPass(*r);
    EXPECT_TRUE(server.requests().empty()); // no consent yet

    consent.markAgreed(QStringLiteral("1"));
    auto unsafe = makeReporter(QStringLiteral("http://example.invalid"));
    uploadPass(*unsafe);
    // The base is plain http to a remote host and is refused before anything is sent, which costs
    // no attempt. A request that had gone out and failed would have left 1 here.
    EXPECT_EQ(read(QStringLiteral("fresh/report.json"))["attempts"], 0);

    // The reporter made before the agreement uploads now, so consent is looked up at each pass and
    // not once at construction.
    uploadPass(*r);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_FALSE(QDir(file(QStringLiteral("fresh"))).exists());
    EXPECT_TRUE(QDir(file(QStringLiteral("spent"))).exists());
}

TEST_F(CrashReporterTest, APassRequestedWhileOneRunsIsSkipped)
{
    HttpFixture server;
    // Replies are used in the order they are registered: the first request hangs and the second is
    // answered with code 0.
    server.on("POST", "/api/v1/crash/report", HttpFixture::Reply {.hang = true});
    server.on("POST", "/api/v1/crash/report", HttpFixture::Reply::json(200, {{"code", 0}}));
    consent.markAgreed(QStringLiteral("1"));
    writeReport(QStringLiteral("r1"), 1000);
    auto r = makeReporter(server.baseUrl());
    std::atomic<bool> firstDone {false};
    r->uploadPendingIfAllowed([&firstDone] { firstDone = true; });
    // The second pass may be asked for once the first request has reached the server; earlier, the
    // first pass might not have begun and nothing would be tested.
    ASSERT_TRUE(server.waitForRequests(1));
    uploadPass(*r); // ends at once: the first pass still owns the queue
    EXPECT_FALSE(firstDone);
    EXPECT_EQ(server.requests().size(), 1u);

    // The hanging request ends because the virtual clock is moved by the whole timeout. It counts
    // as a failed attempt, so the report goes from 0 to 1 and stays for the next pass.
    time.advance(CrashReporter::kUploadTimeout);
    ASSERT_TRUE(qv::test::waitUntil([&] { return firstDone.load(); }, std::chrono::seconds(30)));
    EXPECT_EQ(read(QStringLiteral("r1/report.json"))["attempts"], 1);
    uploadPass(*r); // the next pass may start again
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_FALSE(QDir(file(QStringLiteral("r1"))).exists());
}

TEST_F(CrashReporterTest, SystemReportsNewerThanTheWatermarkAreMergedOrFiled)
{
    const QString diag = dir.filePath(QStringLiteral("diag"));
    QDir().mkpath(diag);
    // Writes a system report in its two parts: a one-line JSON header with the application's
    // version, then a JSON body with the pid and the exception.
    const auto writeIps = [&](const QString &name, std::int32_t pid) {
        QFile ips(diag + QLatin1Char('/') + name);
        ASSERT_TRUE(ips.open(QIODevice::WriteOnly));
        ips.write(QByteArray::fromStdString(
            Json {{"app_version", "9.9"}}.dump() + "\n" +
            Json {{"pid", pid}, {"exception", {{"type", "EXC_CRASH"}, {"signal", "SIGABRT"}}}}.dump()));
    };
    const auto withDiag = [&] {
        return std::make_unique<CrashReporter>(
            qv::Services {time, time, http},
            CrashReporter::Settings {root(), QStringLiteral("http://127.0.0.1:9"), diag}, consent, [] { return true; });
    };
    writeIps(QStringLiteral("Quorvane-old.ips"), kDeadPid);
    auto first = withDiag();
    first->install();
    recover(*first); // the first scan only sets the watermark
    EXPECT_TRUE(read(QLatin1String(CrashReporter::kLastScanFileName))["lastScanMs"].is_number_integer());
    EXPECT_EQ(CrashReportQueue(root()).pendingReportDirs().size(), 0);

    // A native crash of a session whose pid two new system reports carry.
    CrashReporter::Session previous {QStringLiteral("aaaaaaaa-5d7e-4c8e-9a57-6f1a3b2c4d5e"),
                                     kDeadPid,
                                     1,
                                     true,
                                     1,
                                     QStringLiteral("ROOM"),
                                     {},
                                     3,
                                     {}};
    // Marker and lock written by `first` name this living process. They are replaced by those of a
    // dead one, so that `second` finds a crash to recover.
    CrashReportFile::write(previous.json(), file(QLatin1String(CrashReporter::kSessionFileName)));
    writeLock(QByteArray::number(kDeadPid));
    writeFile(previous.reportId + QStringLiteral("/raw.txt"), "signal: SIGABRT(6)\nframe\n");
    // Moving the watermark back to 1000 ms after the epoch makes the two files written below count
    // as new.
    CrashReportFile::write(Json {{"lastScanMs", 1000}}, file(QLatin1String(CrashReporter::kLastScanFileName)));
    // With the watermark moved back, the old file would count as new as well, and being of the
    // same pid it would add a third report.
    QFile::remove(diag + QStringLiteral("/Quorvane-old.ips"));
    writeIps(QStringLiteral("Quorvane-a.ips"), kDeadPid);
    writeIps(QStringLiteral("Quorvane-b.ips"), kDeadPid);
    auto second = withDiag();
    second->install();
    recover(*second);

    const Json merged = read(previous.reportId + QStringLiteral("/report.json"));
    EXPECT_EQ(merged["exceptionType"], "SIGABRT");
    // The signal found in raw.txt comes first, and what the system report says is added after it.
    EXPECT_EQ(merged["exceptionMessage"], "SIGABRT / signal=SIGABRT");
    EXPECT_TRUE(merged.contains("systemReport"));
    // The system report's thread is appended below the trace from raw.txt and does not replace it.
    EXPECT_TRUE(QString::fromStdString(merged["stack"].get<std::string>())
                    .contains(QStringLiteral("\n--- system report faulting thread ---\n")));
    EXPECT_TRUE(QFile::exists(file(previous.reportId + QStringLiteral("/system.ips"))));

    const QStringList queue = CrashReportQueue(root()).pendingReportDirs();
    ASSERT_EQ(queue.size(), 2); // the second report of the same pid is filed on its own
    int ownReports = 0;
    for (const QString &reportDir : queue) {
        const auto report = CrashReportFile::readObject(reportDir + QStringLiteral("/report.json"));
        // The merged report is in the queue too; its source is a different one, which tells it
        // from the report filed on its own.
        if ((*report)["context"]["source"] != "system-report")
            continue;
        ++ownReports;
        EXPECT_EQ((*report)["kind"], "native");
        // Taken from the header of the system report, since the version that crashed need not be
        // the one now running.
        EXPECT_EQ((*report)["appVersion"], "9.9");
        EXPECT_EQ((*report)["roomId"], "ROOM"); // still the previous session's class context
        // One key more than the 23 of a report made without a system report.
        EXPECT_EQ(report->size(), 24u);
    }
    EXPECT_EQ(ownReports, 1);
}

TEST_F(CrashReporterTest, TheLogTailIsRedactedBeforeItEntersAReport)
{
    CrashReporter::Session previous {
        QStringLiteral("bbbbbbbb-5d7e-4c8e-9a57-6f1a3b2c4d5e"), kDeadPid, 1, true, 1, {}, {}, 0, {}};
    // In class and with no raw.txt, the dead session is filed as a dirty exit, which gives a
    // report to carry the log tail.
    CrashReportFile::write(previous.json(), file(QLatin1String(CrashReporter::kSessionFileName)));
    writeLock(QByteArray::number(kDeadPid));
    // Logged before recovery, which takes the tail from the debug log. The line holds a secret in
    // each of two forms, a query parameter and a bearer token.
    quorvaneDebugLog(QStringLiteral("join https://biz.example/api?token=SECRETVALUE42 Bearer abcdefghijklmnop"));
    auto r = makeReporter();
    r->install();
    recover(*r);
    const std::string tail = read(previous.reportId + QStringLiteral("/report.json"))["logTail"].get<std::string>();
    // Proves that the line did reach the report; with an empty tail the two checks below would
    // pass without any redaction.
    EXPECT_NE(tail.find("join https://biz.example/api"), std::string::npos);
    EXPECT_EQ(tail.find("SECRETVALUE42"), std::string::npos);
    EXPECT_EQ(tail.find("abcdefghijklmnop"), std::string::npos);
}

TEST(CrashReporterSessionTest, ReadsMissingAndIllTypedKeysAsEmpty)
{
    // A bad value costs its own field and leaves the others intact. The number 7 as an id becomes
    // an empty string, "yes" is not taken for true and "soon" gives 0. The pid 5000000000 does not
    // fit in 32 bits and becomes 0, where cutting it down would give 705032704, a number that
    // could pass for a pid. The start time loses its fraction, and the missing room and session
    // ids read as empty.
    const auto session = CrashReporter::Session::from(Json {
        {"reportId", 7},
        {"pid", 5000000000LL},
        {"startedAt", 1700000000123.9},
        {"duringClass", "yes"},
        {"classStartedAt", "soon"},
        {"uid", 42},
        {"role", "HOST"},
    });
    EXPECT_EQ(session, (CrashReporter::Session {
                           QString(), 0, 1700000000123, {false, 0, QString(), QString(), 42, QStringLiteral("HOST")}}));
}

} // namespace
