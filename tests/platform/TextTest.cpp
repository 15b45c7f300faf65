/*
 * These tests pin down how text is counted, clipped and validated when one visible character spans
 * several code units. Counting and clipping work on QString in graphemes; the byte clip and the
 * validity check work on UTF-8 in std::string. The strings shared at the top feed the first two
 * tests, so the count of a mixed string and its clip points can be compared directly.
 */
#include "platform/base/Text.h"

#include <gtest/gtest.h>

namespace {

// Seven code points, or eleven UTF-16 units: four surrogate pairs and three joiners.
const QString kFamily = QString::fromUtf8("👨‍👩‍👧‍👦"); // four people joined by ZWJ
const QString kFlag = QString::fromUtf8("🇨🇳");
const QString kAccented = QString::fromUtf8("e\u0301"); // e + combining acute

TEST(TextTest, CountsUserPerceivedCharacters)
{
    EXPECT_EQ(qv::text::graphemeCount(QString()), 0);
    EXPECT_EQ(qv::text::graphemeCount(QStringLiteral("abc")), 3);
    EXPECT_EQ(qv::text::graphemeCount(QString::fromUtf8("青岚书苑")), 4);
    EXPECT_EQ(qv::text::graphemeCount(kFamily), 1);
    // Four regional indicators in a row pair up from the left, giving two flags rather than one
    // cluster.
    EXPECT_EQ(qv::text::graphemeCount(kFlag + kFlag), 2);
    EXPECT_EQ(qv::text::graphemeCount(kFamily + kFlag + kFlag), 3);
    EXPECT_EQ(qv::text::graphemeCount(QString::fromUtf8("🇨🇳🇯")), 2); // a lone indicator stands alone
    EXPECT_EQ(qv::text::graphemeCount(kAccented), 1);
    EXPECT_EQ(qv::text::graphemeCount(QStringLiteral("a") + kFamily + kFlag + QString::fromUtf8("好")), 4);
}

TEST(TextTest, ClipsWithoutSplittingACharacter)
{
    const QString text = QStringLiteral("a") + kFamily + kFlag + QString::fromUtf8("好");
    EXPECT_EQ(qv::text::clipGraphemes(text, 0), QString());
    EXPECT_EQ(qv::text::clipGraphemes(text, 1), QStringLiteral("a"));
    EXPECT_EQ(qv::text::clipGraphemes(text, 2), QStringLiteral("a") + kFamily);
    EXPECT_EQ(qv::text::clipGraphemes(text, 3), QStringLiteral("a") + kFamily + kFlag);
    EXPECT_EQ(qv::text::clipGraphemes(text, 4), text);
    EXPECT_EQ(qv::text::clipGraphemes(text, 99), text);
    EXPECT_EQ(qv::text::clipGraphemes(kAccented + kAccented, 1), kAccented);
}

TEST(TextTest, ClipsUtf8BytesAtCharacterBoundaries)
{
    const std::string chinese = "青岚"; // 3 bytes each
    EXPECT_EQ(qv::text::clipUtf8Bytes(chinese, 6), chinese);
    // Five bytes reach two bytes into the second character, so the cut falls back to byte 3.
    EXPECT_EQ(qv::text::clipUtf8Bytes(chinese, 5), "青");
    EXPECT_EQ(qv::text::clipUtf8Bytes(chinese, 3), "青");
    EXPECT_EQ(qv::text::clipUtf8Bytes(chinese, 2), "");
    const std::string emoji = "a😀"; // 1 + 4 bytes
    EXPECT_EQ(qv::text::clipUtf8Bytes(emoji, 4), "a");
    EXPECT_EQ(qv::text::clipUtf8Bytes(emoji, 5), emoji);
    EXPECT_EQ(qv::text::clipUtf8Bytes("", 0), "");
    // The string takes 3 + 1 + 4 + 3 = 11 bytes, so limits 0 to 12 try each possible cut and one
    // past the end.
    for (std::size_t limit = 0; limit <= 12; ++limit)
        EXPECT_TRUE(qv::text::isValidUtf8(qv::text::clipUtf8Bytes("青a😀岚", limit))) << limit;
}

TEST(TextTest, RecognisesWellFormedUtf8)
{
    struct Case {
        std::string bytes;
        bool valid;
    };
    const Case cases[] = {
        {"", true},
        {"plain", true},
        {"青岚😀", true},
        {"\xc0\xaf", false},         // overlong "/"
        {"\xed\xa0\x80", false},     // surrogate
        {"\xf4\x90\x80\x80", false}, // past U+10FFFF
        {"\xe9\x9d", false},         // truncated
        {"\x80", false},             // stray continuation
        {"\xff", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(qv::text::isValidUtf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
}

} // namespace
