/*
 * Checks the pure functions that turn raw error details into what is stored and sent: redaction,
 * clipping, page names, stack frames, normalisation, fingerprints and context cleaning. They share
 * no state and need no set-up, so most tests are tables of input and expected output. The
 * functions build on each other: page names and context values come out redacted, and a
 * fingerprint is made from normalised text and the first stack frame. A changed pattern can
 * therefore show up in several tests at once.
 */
#include "app/Diagnostics/ErrorReporterLogic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using qv::json::Json;
namespace Logic = ErrorReporterLogic;

// Both strings are UTF-8 and are decoded with fromUtf8 before the comparison.
struct TextCase {
    const char *input;
    const char *expected;
};

// Expected values are ICU's results for the original patterns; several would differ under PCRE2's
// own \b, \d and \s (Chinese next to a token, full-width blanks and digits, NEL and VT).
TEST(ErrorReporterLogicTest, RedactsSecretsAndPersonalDataAsIcuDoes)
{
    const TextCase cases[] = {
        {"", ""},
        {"nothing to hide here", "nothing to hide here"},
        {"Authorization: Bearer abc.DEF-123_~+/=", "Authorization: Bearer [redacted]"},
        {"header bearer tok123 rest", "header Bearer [redacted] rest"},
        {"BEARER\u2003tok", "Bearer [redacted]"},
        {"Bearer\u0085tok", "Bearer [redacted]"},
        {"xBearer abc", "xBearer abc"},
        {"中文Bearer abc", "中文Bearer abc"},
        {"中文 Bearer abc", "中文 Bearer [redacted]"},
        {"token eyJhbGciOi.eyJzdWIi.c2lnbmF0dXJl end", "token [redacted-jwt] end"},
        {"Bearer eyJhbGciOi.eyJzdWIi.c2lnbmF0dXJl", "Bearer [redacted]"},
        {"令牌eyJa.b.c", "令牌eyJa.b.c"},
        {"-eyJa.b.c", "-[redacted-jwt]"},
        {"see https://example.com/a/b?token=1&x=2#frag tail", "see https://example.com/a/b?[redacted]#frag tail"},
        {"https://example.com/path", "https://example.com/path"},
        {"https://x.com/?email=a@b.com#f", "https://x.com/?[redacted]#f"},
        {"https://a.b/c?d=e\u3000f", "https://a.b/c?[redacted]\u3000f"},
        {"mail a.b+c@example.co.uk now", "mail [redacted-email] now"},
        {"用户zhang@example.cn提交", "用户[redacted-email]提交"},
        {"call +86 138-1234-5678 now", "call [redacted-phone] now"},
        {"电话13812345678号", "电话[redacted-phone]号"},
        {"138 1234 5678", "[redacted-phone]"},
        {"138\u30001234\u30005678", "[redacted-phone]"},
        {"1381234567\u000B8", "[redacted-phone]"},
        {"913812345678", "913812345678"},
        {"138123456789", "138123456789"},
        {"12812345678", "12812345678"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Logic::redact(QString::fromUtf8(c.input)), QString::fromUtf8(c.expected)) << c.input;
}

TEST(ErrorReporterLogicTest, TailClipKeepsTheLastBytesAndMarksACutCharacter)
{
    struct Case {
        const char *input;
        qsizetype maxBytes;
        const char *expected;
    };
    // The limit counts UTF-8 bytes. "ab€cd" has 7, and its last 4 are two leftover bytes of the
    // euro sign plus "cd"; each leftover byte becomes its own U+FFFD. Since that mark takes 3
    // bytes, the result can be longer than the limit when encoded again, here 8 bytes.
    const Case cases[] = {
        {"0123456789", 10, "0123456789"},
        {"0123456789", 4, "6789"},
        {"ab€cd", 4, "\uFFFD\uFFFDcd"},
        {"ab€cd", 5, "€cd"},
        {"x😀", 3, "\uFFFD\uFFFD\uFFFD"},
        {"abc", 0, ""},
        {"", 5, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Logic::tailClip(QString::fromUtf8(c.input), c.maxBytes), QString::fromUtf8(c.expected))
            << c.input << " / " << c.maxBytes;
}

TEST(ErrorReporterLogicTest, SanitizesPageNames)
{
    // A URL is reduced to its decoded path, or to its host when the path is empty. Text that does
    // not parse as a URL is trimmed, cut at the first ? or # and redacted.
    const TextCase cases[] = {
        {"  classroom?token=abc  ", "classroom"},
        {"replay#section-2", "replay"},
        {"https://example.com/app/room?id=1&phone=13812345678", "/app/room"},
        {"https://example.com/a%20b", "/a b"},
        {"https://example.com", "example.com"},
        {"https://example.com?x=1", "example.com"},
        {"not a url ://x?y", "not a url ://x"},
        {"page of 13812345678", "page of [redacted-phone]"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Logic::sanitizePage(QString::fromUtf8(c.input)), QString::fromUtf8(c.expected)) << c.input;
    EXPECT_EQ(Logic::sanitizePage(QString(300, u'p')), QString(255, u'p'));
    // Characters, not code units: 300 flags of two code points each keep 255 flags.
    QString flags;
    for (int i = 0; i < 300; ++i)
        flags += QString::fromUtf8("🇨🇳");
    // left() counts UTF-16 units. A flag is two code points of two units each, so 255 flags are
    // 1020 units.
    EXPECT_EQ(Logic::sanitizePage(flags), flags.left(255 * 4));
}

TEST(ErrorReporterLogicTest, FirstStackFramePicksTheSecondNonBlankLine)
{
    // The first line is usually a thread title, so the second non-blank line is taken, or the only
    // one if there is no second. U+2028 ends a line just as a newline does, and the result is
    // trimmed.
    const TextCase cases[] = {
        {"Thread 0\n   at frame 7   \nat frame 8", "at frame 7"},
        {"  only line  ", "only line"},
        {"\n\n  first\r\n\r\n second \u2028third", "second"},
        {"", ""},
        {" \n \t ", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Logic::firstStackFrame(QString::fromUtf8(c.input)), QString::fromUtf8(c.expected)) << c.input;
}

TEST(ErrorReporterLogicTest, NormalizeReplacesNumbersHexAndUuidsAndCollapsesSpace)
{
    const TextCase cases[] = {
        {"  Error 42   at\n0x1F  ", "error # at #"},
        {"uuid 123e4567-e89b-12d3-a456-426614174000 done", "uuid # done"},
        {"version 3.14 and v2 and 12ab", "version # and v2 and 12ab"},
        {"电话13812345678号", "电话13812345678号"},
        {"full-width １２３ and ٣٤٥", "full-width # and #"},
        {"a\u0301123", "a\u0301123"},
        {"id\u200B123", "id\u200B123"},
        {"x \u200B123", "x \u200B#"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Logic::normalize(QString::fromUtf8(c.input), 200), QString::fromUtf8(c.expected)) << c.input;
    // The second argument limits the length of the result; the text is lower-cased as well.
    EXPECT_EQ(Logic::normalize(QStringLiteral("ABCDEF"), 3), QStringLiteral("abc"));
}

TEST(ErrorReporterLogicTest, FingerprintGroupsErrorsThatDifferOnlyInNoise)
{
    // Only the message and the page vary, the rest is fixed, so a difference between two results
    // comes from one of these two.
    const auto fp = [](const QString &message, const QString &page = QStringLiteral("classroom")) {
        return Logic::fingerprint(QStringLiteral("macos"), ErrorCategory::network, QStringLiteral("Timeout"), message,
                                  QString(), page);
    };
    const QString base = fp(QStringLiteral("Request 42 failed at 0x1F id 123e4567-e89b-12d3-a456-426614174000"));
    EXPECT_EQ(fp(QStringLiteral("request   7 FAILED at 0xABCDEF id 00000000-0000-0000-0000-000000000000")), base);
    EXPECT_EQ(fp(QStringLiteral("Request 42.5 failed at 0x1 id 123e4567-e89b-12d3-a456-426614174001")), base);
    // v42 is not a number of its own and stays in the text, which makes this another error.
    EXPECT_NE(fp(QStringLiteral("Request v42 failed at 0x1F id 123e4567-e89b-12d3-a456-426614174000")), base);
    EXPECT_NE(
        fp(QStringLiteral("Request 42 failed at 0x1F id 123e4567-e89b-12d3-a456-426614174000"), QStringLiteral("home")),
        base);

    // Only the first 200 normalised characters count.
    EXPECT_EQ(fp(QString(200, u'a') + u'x'), fp(QString(200, u'a') + u'y'));
    // Here x and y are the 200th character, the last one that still counts.
    EXPECT_NE(fp(QString(199, u'a') + u'x'), fp(QString(199, u'a') + u'y'));

    // An empty platform is hashed as "other".
    EXPECT_EQ(Logic::fingerprint(QString(), ErrorCategory::ui, {}, {}, {}, {}),
              Logic::fingerprint(QStringLiteral("other"), ErrorCategory::ui, {}, {}, {}, {}));
    EXPECT_NE(Logic::fingerprint(QStringLiteral("macos"), ErrorCategory::ui, {}, {}, {}, {}),
              Logic::fingerprint(QStringLiteral("macos"), ErrorCategory::media, {}, {}, {}, {}));
}

TEST(ErrorReporterLogicTest, FingerprintIsTheTruncatedSha1OfTheNormalisedParts)
{
    // sha1("macos|network|timeout|request # failed at # (uuid #)|at frame #|classroom")
    const QString fp =
        Logic::fingerprint(QStringLiteral("macos"), ErrorCategory::network, QStringLiteral(" Timeout "),
                           QStringLiteral("Request 42 failed at 0x1F (uuid 123e4567-e89b-12d3-a456-426614174000)"),
                           QStringLiteral("Thread 0\n  at frame 7  \nmore"), QStringLiteral(" Classroom "));
    // 32 hex digits are the first 128 of SHA-1's 160 bits. The fixed value pins the order of the
    // parts, the separator and the normalisation; changing any of them would split the same error
    // into old and new groups. Of the stack, only "at frame 7" goes in.
    EXPECT_EQ(fp, QStringLiteral("236337fbaa93664879aa24d6fcdc8d9e"));
}

TEST(ErrorReporterLogicTest, SanitizeContextCleansKeysAndValues)
{
    // Booleans, numbers and their types survive, but NaN has no JSON form and becomes the text
    // "nan". Null turns into "null", and a list is written out as one JSON string and then
    // redacted. Keys are cleaned too: an empty one is dropped, a long one is cut to 64 characters.
    const Json input {
        {"", "dropped"},
        {"flag", true},
        {"count", 42},
        {"big", std::numeric_limits<std::uint64_t>::max()},
        {"ratio", 0.5},
        {"nan", std::nan("")},
        {"phone", "13812345678"},
        {"nothing", nullptr},
        {"list", Json::array({1, "a@b.com"})},
        {std::string(70, 'k'), "long key"},
        {"mail a@b.com", "key redacted"},
    };
    const Json expected {
        {"flag", true},
        {"count", 42},
        {"big", std::numeric_limits<std::uint64_t>::max()},
        {"ratio", 0.5},
        {"nan", "nan"},
        {"phone", "[redacted-phone]"},
        {"nothing", "null"},
        {"list", "[1,\"[redacted-email]\"]"},
        {std::string(64, 'k'), "long key"},
        {"mail [redacted-email]", "key redacted"},
    };
    EXPECT_EQ(Logic::sanitizeContext(input), expected);
    EXPECT_EQ(Logic::sanitizeContext(Json()), Json::object());
}

TEST(ErrorReporterLogicTest, SanitizeContextTruncatesAboveEightKilobytes)
{
    // {"k":"…"} is 8 bytes plus the text.
    const Json atLimit {{"k", std::string(8184, 'x')}};
    EXPECT_EQ(Logic::sanitizeContext(atLimit), atLimit);
    const Json over {{"k", std::string(8185, 'x')}};
    // One byte more and the whole context gives way to a note with the measured size; no part of
    // it is kept.
    EXPECT_EQ(Logic::sanitizeContext(over), (Json {{"_truncated", "context 8193 bytes > 8192"}}));
}

TEST(ErrorReporterLogicTest, ExpectedBusinessCodes)
{
    for (std::int64_t code : Logic::expectedBusinessCodes)
        EXPECT_TRUE(Logic::isExpectedBusinessCode(code)) << code;
    // The match is exact: nearby values, the small codes 0 and 1 and a negative code do not count
    // as expected.
    for (std::int64_t code : {0, 1, 30012, 50001, 50041, -50004})
        EXPECT_FALSE(Logic::isExpectedBusinessCode(code)) << code;
}

TEST(ErrorReporterLogicTest, EventFilePayloadSetsOnlyTheBookkeepingKeys)
{
    // The attempts and the last sighting are overwritten with the arguments even though the event
    // already has values for them. The id and the event count of 4 pass through untouched.
    const Json event {{"clientReportId", "a"}, {"attempts", 3}, {"lastSeenAt", 1}, {"eventCount", 4}};
    EXPECT_EQ(Logic::eventFilePayload(event, 0, 1700000000123),
              (Json {{"clientReportId", "a"}, {"attempts", 0}, {"lastSeenAt", 1700000000123}, {"eventCount", 4}}));
}

} // namespace
