/*
 * Checks the JSON helpers in qv::json from text to value and back: parsing with a depth limit,
 * dumping, typed reads of object members, strict decimal text and files on disk. Bad input is
 * expected to come back as a result without a value, not as an exception. The cases share no
 * state, and those that touch the disk work in a temporary directory of their own.
 */
#include "platform/base/Json.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <limits>

namespace {

using qv::json::Json;
using qv::json::OrderedJson;

TEST(JsonTest, BadInputBecomesAnErrorValue)
{
    // In turn: a cut-off object, empty text, a trailing comma, bytes that never occur in UTF-8,
    // and an overlong UTF-8 encoding of a slash.
    for (const std::string_view text : {std::string_view("{"), std::string_view(""), std::string_view("{\"a\":1,}"),
                                        std::string_view("\"\xff\xfe\""), std::string_view("{\"a\":\"\xc0\xaf\"}")}) {
        const auto parsed = qv::json::parse(text);
        ASSERT_FALSE(parsed.ok()) << text;
        EXPECT_EQ(parsed.error().domain, QStringLiteral("Json"));
    }
    // Well-formed multibyte text passes as key and value, so the refusals above are not about
    // non-ASCII bytes as such.
    EXPECT_TRUE(qv::json::parse(std::string_view("{\"名\":\"值\"}")).ok());
}

// Depth counts the brackets, the empty innermost pair included: 2 gives [[]].
std::string nestedArrays(int depth)
{
    return std::string(std::size_t(depth), '[') + std::string(std::size_t(depth), ']');
}
// Depth counts the braces; the number in the middle adds no level, so 2 gives {"a":{"a":1}}.
std::string nestedObjects(int depth)
{
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += R"({"a":)";
    return text + "1" + std::string(std::size_t(depth), '}');
}

// One depth limit for every document: 64 levels of arrays and objects parse, a 65th is a parse
// error like any other, whatever the depth beyond; brackets inside strings are text.
TEST(JsonTest, DocumentsNestedDeeperThanTheLimitAreRefused)
{
    // The cases below spell out 64 and 65, so a changed limit stops the test here first.
    ASSERT_EQ(qv::json::kMaxDepth, 64);
    struct Case {
        std::string text;
        bool ok;
    };
    const std::string brackets(200, '[');
    // Arrays and objects share one count: an array around 63 objects makes 64 levels and parses,
    // an object around 64 arrays makes 65 and fails. The last two cases put escaped quotes and
    // backslashes next to brackets, where misreading an escape would end the string early and
    // miscount.
    const Case cases[] = {
        {nestedArrays(64), true},
        {nestedArrays(65), false},
        {nestedObjects(64), true},
        {nestedObjects(65), false},
        {"[" + nestedObjects(63) + "]", true},
        {"{\"a\":" + nestedArrays(64) + "}", false},
        {nestedArrays(200000), false},
        {nestedObjects(200000), false},
        {"[\"" + brackets + "\"]", true},
        {R"({"k":"\"[[[[\\", "l":")" + brackets + R"("})", true},
        {"[" + std::string(63, '[') + R"("]]]]\"{{{{")" + std::string(64, ']'), true},
    };
    for (const Case &c : cases) {
        // Cut to 80 characters because the longest case runs to over a million.
        SCOPED_TRACE(c.text.substr(0, 80));
        const auto parsed = qv::json::parse(c.text);
        EXPECT_EQ(parsed.ok(), c.ok);
        if (!parsed)
            EXPECT_EQ(parsed.error().domain, QStringLiteral("Json"));
        EXPECT_EQ(qv::json::parseOrdered(c.text).ok(), c.ok);
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("deep.json"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromStdString(nestedArrays(200000)));
    // Closing flushes the buffered bytes, so the read below sees the whole document.
    file.close();
    EXPECT_FALSE(qv::json::readFile(path).ok());
}

TEST(JsonTest, WritingInvalidUtf8FailsInsteadOfThrowing)
{
    // The value can hold the bad byte; the error only appears when it is dumped.
    const Json bad = {{"text", std::string("\xff")}};
    EXPECT_FALSE(qv::json::dump(bad).ok());
    // Plain Json writes its keys sorted, so "a" comes out first though "b" was given first.
    EXPECT_EQ(*qv::json::dump(Json {{"b", 1}, {"a", true}}), R"({"a":true,"b":1})");
}

TEST(JsonTest, OrderedKeepsInsertionOrder)
{
    OrderedJson o;
    o["v"] = 2;
    o["t"] = "chat";
    o["kind"] = "class";
    EXPECT_EQ(*qv::json::dump(o), R"({"v":2,"t":"chat","kind":"class"})");
    EXPECT_EQ(*qv::json::dump(*qv::json::parseOrdered(R"({"z":1,"a":2})")), R"({"z":1,"a":2})");
}

TEST(JsonTest, NumbersAreRangeCheckedBeforeNarrowing)
{
    // The "big" value is the largest unsigned 64-bit number, so it fits uint64 but not int64.
    // Fractions are cut towards zero: 12.9 gives 12 and -12.9 gives -12.
    const Json object = *qv::json::parse(std::string_view(
        R"({"small":-5,"big":18446744073709551615,"frac":12.9,"negfrac":-12.9,"huge":1e300,"text":"5","flag":true})"));
    EXPECT_EQ(qv::json::int64(object, "small"), -5);
    EXPECT_EQ(qv::json::uint64(object, "small"), std::nullopt);
    EXPECT_EQ(qv::json::int64(object, "big"), std::nullopt);
    EXPECT_EQ(qv::json::uint64(object, "big"), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(qv::json::int64(object, "frac"), 12);
    EXPECT_EQ(qv::json::int64(object, "negfrac"), -12);
    EXPECT_EQ(qv::json::uint64(object, "negfrac"), std::nullopt);
    EXPECT_EQ(qv::json::int64(object, "huge"), std::nullopt);
    // Strings and booleans are not converted: "5" does not read as 5, nor true as 1.
    EXPECT_EQ(qv::json::int64(object, "text"), std::nullopt);
    EXPECT_EQ(qv::json::int64(object, "flag"), std::nullopt);
    EXPECT_EQ(qv::json::int64(object, "missing"), std::nullopt);
    EXPECT_EQ(qv::json::boolean(object, "flag"), true);
    EXPECT_EQ(qv::json::qstring(object, "text"), QStringLiteral("5"));
    EXPECT_EQ(qv::json::int64(Json::array({1}), "small"), std::nullopt);
}

TEST(JsonTest, DecimalIntegerTexts)
{
    struct Case {
        const char *text;
        std::optional<std::int64_t> value;
    };
    // The lowest value has a magnitude one above the highest, so it needs its own case beside the
    // overflow at 9223372036854775808.
    const Case cases[] = {
        {"2", 2},
        {"+2", 2},
        {"-17", -17},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"9223372036854775808", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-2", std::nullopt},
        {"--2", std::nullopt},
        {" 2", std::nullopt},
        {"2 ", std::nullopt},
        {"2.0", std::nullopt},
        {"0x10", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(qv::json::parseDecimalInt64(c.text), c.value) << '"' << c.text << '"';
}

TEST(JsonTest, AtomicFileWriteIsOwnerOnlyAndReadsBack)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("state.json"));
    ASSERT_TRUE(qv::json::writeFileAtomic(path, Json {{"n", 1}}).ok());
    // The second write has to replace an existing file, and the permissions are checked on that
    // replacement.
    ASSERT_TRUE(qv::json::writeFileAtomic(path, Json {{"n", 2}}).ok());
    const auto othersMay =
        QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther;
    EXPECT_EQ(QFile::permissions(path) & othersMay, 0);
    EXPECT_EQ((*qv::json::readFile(path))["n"], 2);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1); // no temporary left behind

    // Missing parent directories are not created; the write fails instead.
    EXPECT_FALSE(qv::json::writeFileAtomic(dir.filePath(QStringLiteral("missing/dir/x.json")), Json::object()).ok());
    EXPECT_FALSE(qv::json::writeFileAtomic(path, Json {{"bad", std::string("\xff")}}).ok());
    EXPECT_EQ((*qv::json::readFile(path))["n"], 2); // a failed write leaves the old contents
}

} // namespace
