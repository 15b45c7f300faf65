/*
 * Checks the small reader functions that turn untyped JSON into text, integers and booleans, plus
 * the two trimming functions and the object-array test. Most tests walk a table of JSON literals:
 * each literal is parsed, handed to one reader and compared with the expected value. Input of the
 * wrong type is expected to give the fallback, zero or no value.
 */
#include "app/Meeting/MeetingNativeReaders.h"

#include <gtest/gtest.h>

namespace {

using MeetingNative::Json;

Json parsed(const char *text)
{
    // The parse result is dereferenced without a check, so each literal in the tables must be
    // valid JSON.
    return *qv::json::parse(std::string_view(text));
}

TEST(MeetingNativeReadersTest, TextTakesOnlyNonEmptyStrings)
{
    const QString fallback = QStringLiteral("fb");
    const struct {
        const char *json;
        QString expected;
    } cases[] = {
        {R"("abc")", QStringLiteral("abc")},
        {R"("  ")", QStringLiteral("  ")},
        {R"("")", fallback},
        {"123", fallback},
        {"true", fallback},
        {"null", fallback},
        {"[\"a\"]", fallback},
        {R"({"a":1})", fallback},
        {R"("青岚")", QStringLiteral("青岚")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MeetingNative::text(parsed(c.json), fallback), c.expected) << c.json;
    // A key that is absent reads like a value of the wrong type: the fallback comes back.
    EXPECT_EQ(MeetingNative::text(MeetingNative::member(parsed("{}"), "missing"), fallback), fallback);
}

TEST(MeetingNativeReadersTest, Int64ReadsNumbersAndStrictDecimalStrings)
{
    // Numbers lose their fraction towards zero, so -4.9 gives -4 and not -5. Strings must be an
    // optional sign followed by digits and nothing else, so " 42" gives 0 although "42" gives 42.
    // Values outside 64 bits give 0 instead of being clamped, while both limits themselves still
    // read exactly.
    const struct {
        const char *json;
        std::int64_t expected;
    } cases[] = {
        {"42", 42},
        {"-3", -3},
        {"4.9", 4},
        {"-4.9", -4},
        {"true", 1},
        {"false", 0},
        {R"("42")", 42},
        {R"("+7")", 7},
        {R"("-3")", -3},
        {R"(" 42")", 0},
        {R"("42 ")", 0},
        {R"("4.2")", 0},
        {R"("1e3")", 0},
        {R"("")", 0},
        {R"("-")", 0},
        {R"("+")", 0},
        {R"("99999999999999999999")", 0},
        {R"("9223372036854775807")", INT64_MAX},
        {R"("-9223372036854775808")", INT64_MIN},
        {"1e30", 0},
        {"null", 0},
        {"[1]", 0},
        {R"({"a":1})", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MeetingNative::int64(parsed(c.json)), c.expected) << c.json;
}

TEST(MeetingNativeReadersTest, BooleanRuleAcceptsBooleansAndZeroOrOne)
{
    const struct {
        const char *json;
        std::optional<bool> expected;
    } cases[] = {
        {"true", true},
        {"false", false},
        {"1", true},
        {"1.0", true},
        {"0", false},
        {"0.0", false},
        {"2", std::nullopt},
        {"-1", std::nullopt},
        {"0.5", std::nullopt},
        {R"("true")", std::nullopt},
        {"null", std::nullopt},
        {"[]", std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(MeetingNative::boolean(parsed(c.json)), c.expected) << c.json;
        // With a fallback, only the undecided rows change: 2 now reads as true, while 0 stays
        // false.
        EXPECT_EQ(MeetingNative::boolean(parsed(c.json), true), c.expected.value_or(true)) << c.json;
    }
}

TEST(MeetingNativeReadersTest, TrimmingSets)
{
    // Mixes an ideographic space, a tab, a no-break space and an em space, so trimming ASCII
    // blanks alone would fail here.
    const QString spaced = QStringLiteral("\u3000\t\u00A0 Host\u2003");
    EXPECT_EQ(MeetingNative::blankTrimmed(spaced), QStringLiteral("Host"));
    // Blank trimming keeps line breaks; full trimming removes them too.
    EXPECT_EQ(MeetingNative::blankTrimmed(QStringLiteral(" a\n")), QStringLiteral("a\n"));
    EXPECT_EQ(MeetingNative::fullTrimmed(QStringLiteral("\r\n\u2028 a b\u0085\u2029\u000B\u000C")),
              QStringLiteral("a b"));
    EXPECT_EQ(MeetingNative::fullTrimmed(QStringLiteral(" \n ")), QString());
}

TEST(MeetingNativeReadersTest, ArrayOfObjectsMeansEveryElement)
{
    // An empty array passes because it holds no element that breaks the rule.
    EXPECT_TRUE(MeetingNative::isArrayOfObjects(parsed("[]")));
    EXPECT_TRUE(MeetingNative::isArrayOfObjects(parsed(R"([{}, {"a":1}])")));
    EXPECT_FALSE(MeetingNative::isArrayOfObjects(parsed(R"([{}, 1])")));
    EXPECT_FALSE(MeetingNative::isArrayOfObjects(parsed("{}")));
}

} // namespace
