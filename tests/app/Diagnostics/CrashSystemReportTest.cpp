/*
 * Checks how system crash reports are parsed and filtered by file name, and how two text helpers
 * behave, all on strings built in memory. The parser receives a path, the report text and a time,
 * and returns one record. A complete report pins the format of the fields, and damaged or partial
 * ones pin the fallback for each. The helpers are tested for the signal name in a raw crash text
 * and for cutting text to a size.
 */
#include "app/Diagnostics/CrashSystemReport.h"

#include "app/Diagnostics/CrashReportFile.h"

#include <gtest/gtest.h>

namespace {

using qv::json::Json;

// dump() without an indent writes a single line, so the newline separates the header document from
// the body document.
QString text(const Json &header, const Json &body)
{
    return QString::fromStdString(header.dump() + "\n" + body.dump());
}

TEST(CrashSystemReportTest, ReadsTheHeaderAndTheFaultingThread)
{
    // 200 frames exceed the 80 that the parser keeps. Frame 1 alone has no symbol and points to
    // the other image.
    Json frames = Json::array();
    for (int i = 0; i < 200; ++i)
        frames.push_back(i == 1 ? Json {{"imageIndex", 0}, {"imageOffset", 4660}}
                                : Json {{"imageIndex", 1}, {"symbol", "main"}, {"symbolLocation", i}});
    // Thread 0 has no frames, so a stack can only come from thread 1, the one faultingThread
    // names. imageIndex counts into usedImages: 1 is libc.so.6.
    const Json body {
        {"pid", 4321},
        {"exception", {{"type", "EXC_BAD_ACCESS"}, {"signal", "SIGSEGV"}, {"codes", "0x1"}}},
        {"termination", {{"code", 11}, {"namespace", "SIGNAL"}}},
        {"faultingThread", 1},
        {"threads", Json::array({Json {{"frames", Json::array()}}, Json {{"frames", frames}}})},
        {"usedImages", Json::array({Json {{"name", "QuorvaneMacApp"}}, Json {{"name", "libc.so.6"}}})},
    };
    // The report holds no time of its own, so the 77 passed in comes back as occurredAtMs. The
    // header's bug_type gives way to the type in the body's exception.
    const auto hit =
        CrashSystemReport::parse(QStringLiteral("/d/Quorvane-1.ips"),
                                 text({{"app_version", "2.0"}, {"os_version", "6.1"}, {"bug_type", "309"}}, body), 77);
    EXPECT_EQ(hit.pid, 4321);
    EXPECT_EQ(hit.occurredAtMs, 77);
    EXPECT_EQ(hit.exceptionType, QStringLiteral("EXC_BAD_ACCESS"));
    EXPECT_EQ(hit.exceptionMessage, QStringLiteral("codes=0x1 signal=SIGSEGV termination=11 namespace=SIGNAL"));
    EXPECT_EQ(hit.thread, QStringLiteral("faultingThread 1"));
    const QStringList lines = hit.stackText.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 80);
    EXPECT_EQ(lines[0], QStringLiteral("0 libc.so.6 main + 0"));
    // Without a symbol the line shows the image name and imageOffset; with one, the symbol and
    // symbolLocation.
    EXPECT_EQ(lines[1], QStringLiteral("1 QuorvaneMacApp + 4660"));
    EXPECT_EQ(lines[79], QStringLiteral("79 libc.so.6 main + 79"));
    EXPECT_EQ(hit.appVersion, QStringLiteral("2.0"));
    EXPECT_EQ(hit.osVersion, QStringLiteral("6.1"));
}

TEST(CrashSystemReportTest, FallsBackForEveryMissingPart)
{
    struct Case {
        const char *name;
        QString text;
        std::optional<std::int32_t> pid;
        QString exceptionType;
        QString thread;
    };
    // A pid of 5000000000 is above the 32-bit maximum of 2147483647 and gives none instead of a
    // truncated number. Index 5 with one thread present falls back to 0, while index 3 with no
    // thread list at all is kept.
    const Case cases[] = {
        {"garbage", QStringLiteral("not json at all"), std::nullopt, QStringLiteral("native crash"),
         QStringLiteral("faultingThread 0")},
        {"one document", QString::fromStdString(Json {{"pid", 9}, {"faultingThread", 3}}.dump()), 9,
         QStringLiteral("native crash"), QStringLiteral("faultingThread 3")},
        {"bug type only", text({{"bug_type", "309"}}, {{"pid", 5000000000LL}}), std::nullopt,
         QStringLiteral("bug_type 309"), QStringLiteral("faultingThread 0")},
        {"faulting thread out of range", text({}, {{"faultingThread", 5}, {"threads", Json::array({Json::object()})}}),
         std::nullopt, QStringLiteral("native crash"), QStringLiteral("faultingThread 0")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto hit = CrashSystemReport::parse(QStringLiteral("/x.ips"), c.text, 1);
        EXPECT_EQ(hit.pid, c.pid);
        EXPECT_EQ(hit.exceptionType, c.exceptionType);
        EXPECT_EQ(hit.thread, c.thread);
        EXPECT_TRUE(hit.exceptionMessage.isEmpty());
        EXPECT_TRUE(hit.stackText.isEmpty());
        EXPECT_FALSE(hit.appVersion);
    }
}

TEST(CrashSystemReportTest, CandidatesAreThisApplicationsIpsAndCrashFiles)
{
    // Name and extension must both fit: Other.ips fails on the first, Quorvane.txt on the second.
    // The extension's case doesn't matter, as Quorvane.CRASH shows.
    EXPECT_TRUE(CrashSystemReport::isCandidateName(QStringLiteral("QuorvaneMacApp-2026.ips")));
    EXPECT_TRUE(CrashSystemReport::isCandidateName(QStringLiteral("Quorvane.CRASH")));
    EXPECT_FALSE(CrashSystemReport::isCandidateName(QStringLiteral("Quorvane.txt")));
    EXPECT_FALSE(CrashSystemReport::isCandidateName(QStringLiteral("Quorvane")));
    EXPECT_FALSE(CrashSystemReport::isCandidateName(QStringLiteral("Other.ips")));
}

TEST(CrashReportFileTest, TextHelpers)
{
    EXPECT_EQ(CrashReportFile::nativeSignalName(QStringLiteral("Quorvane native crash\nsignal: SIGSEGV(11)\n")),
              QStringLiteral("SIGSEGV"));
    // Blanks around the name are dropped, as is the number in parentheses in the case above.
    EXPECT_EQ(CrashReportFile::nativeSignalName(QStringLiteral("signal: \tSIGBUS \n")), QStringLiteral("SIGBUS"));
    EXPECT_EQ(CrashReportFile::nativeSignalName(QStringLiteral("no signal line")), QStringLiteral("native crash"));
    EXPECT_EQ(CrashReportFile::truncateUtf8(QStringLiteral("abc"), 3), QStringLiteral("abc"));
    // The limit counts UTF-8 bytes. The second character takes three, so a limit of 2 keeps "a"
    // and one byte of it, and that remainder becomes U+FFFD.
    EXPECT_EQ(CrashReportFile::truncateUtf8(QStringLiteral("a青"), 2), QStringLiteral("a\uFFFD"));
}

} // namespace
