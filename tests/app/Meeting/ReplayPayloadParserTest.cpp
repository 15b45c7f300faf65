/*
 * Checks how the JSON of a replay list and its items becomes typed values, with wrong or missing
 * fields turned into defaults instead of errors. Single items go through parseAvailability and
 * whole lists through parseList. The tables feed the same value to several fields, because fields
 * of a like kind are meant to follow the same reading rules. No network or event loop is involved.
 */
#include "app/Meeting/ReplayPayloadParser.h"

#include <gtest/gtest.h>

namespace {

using qv::json::Json;

// Lets a test pass a braced JSON literal straight to the parser.
ReplayItem parse(const Json &item)
{
    return ReplayPayloadParser::parseAvailability(item);
}

TEST(ReplayPayloadParserTest, EmptyItemTakesEveryDefault)
{
    // Only a missing status becomes "error". A status that is present but null or a number gives
    // an empty text, and an unknown word is kept.
    ReplayItem expected;
    expected.status = QStringLiteral("error");
    EXPECT_EQ(parse(Json::object()), expected);
    EXPECT_EQ(parse({{"status", nullptr}}).status, QString());
    EXPECT_EQ(parse({{"status", 3}}).status, QString());
    EXPECT_EQ(parse({{"status", "pending"}}).status, QStringLiteral("pending"));
}

TEST(ReplayPayloadParserTest, Numbers)
{
    // Whole-number texts may carry a sign but no space, fraction or other character, and one too
    // large for 64 bits counts as unreadable. Real numbers lose their fraction towards zero: 3.9
    // gives 3 and -3.9 gives -3. An unreadable value is 0 for tiles and uid, while a duration has
    // no value then, nor when it is 0.
    const struct {
        Json value;
        std::int64_t tiles;
        std::optional<std::int64_t> duration;
    } cases[] = {
        {"3", 3, 3},
        {"-4", -4, -4},
        {"+5", 5, 5},
        {"3.0", 0, std::nullopt},
        {" 3", 0, std::nullopt},
        {"3a", 0, std::nullopt},
        {"", 0, std::nullopt},
        {"99999999999999999999", 0, std::nullopt},
        {3.9, 3, 3},
        {-3.9, -3, -3},
        {true, 1, 1},
        {false, 0, std::nullopt},
        {0, 0, std::nullopt},
        {nullptr, 0, std::nullopt},
        {90500, 90500, 90500},
        {Json::array({1}), 0, std::nullopt},
    };
    for (const auto &c : cases) {
        // One value goes into three fields, so their number reading is checked together.
        const ReplayItem item = parse({{"playableTiles", c.value}, {"durationMs", c.value}, {"uid", c.value}});
        EXPECT_EQ(item.playableTiles, c.tiles) << c.value.dump();
        EXPECT_EQ(item.uid, c.tiles) << c.value.dump();
        EXPECT_EQ(item.durationMs, c.duration) << c.value.dump();
    }
}

TEST(ReplayPayloadParserTest, FieldsAndRating)
{
    // Mixes the accepted forms: "1700" as text becomes 1700 and 1650.7 becomes 1650. The tag 1 is
    // dropped because it is not a text, the comment keeps its spaces, and the host name comes from
    // the rating, not from the item.
    const Json source = {
        {"roomId", "r"},
        {"lessonId", "l"},
        {"status", "ok"},
        {"message", "m"},
        {"playableTiles", 2},
        {"durationMs", 90500},
        {"skuName", "数学"},
        {"role", "HOST"},
        {"userId", "u"},
        {"uid", 12},
        {"lastJoinAt", "1700"},
        {"startAt", 1600},
        {"endAt", 1650.7},
        {"canRate", true},
        {"replayUrl", "https://r"},
        {"shareText", "s"},
        {"canHide", true},
        {"replaySource", "cloud"},
        {"conferenceNo", "88"},
        {"hostName", "ignored"},
        {"rating",
         {{"score", 3}, {"scoreText", "好"}, {"tags", {"a", 1, "b"}}, {"comment", " c "}, {"hostName", "王老师"}}},
    };
    // Filled by position, so it depends on the order of the fields in ReplayItem. A field put in
    // the middle of that type shifts the values after it.
    const ReplayItem expected {QStringLiteral("r"),
                               QStringLiteral("l"),
                               QStringLiteral("ok"),
                               QStringLiteral("m"),
                               2,
                               90500,
                               3,
                               QStringLiteral("好"),
                               QStringLiteral("数学"),
                               QStringLiteral("HOST"),
                               QStringLiteral("u"),
                               12,
                               1700,
                               1600,
                               1650,
                               true,
                               {QStringLiteral("a"), QStringLiteral("b")},
                               QStringLiteral(" c "),
                               QStringLiteral("王老师"),
                               QStringLiteral("https://r"),
                               QStringLiteral("s"),
                               true,
                               QStringLiteral("cloud"),
                               QStringLiteral("88")};
    EXPECT_EQ(parse(source), expected);
}

TEST(ReplayPayloadParserTest, RatingAndTruthValuesByType)
{
    // A rating that is not an object is read as if there were none.
    for (const Json &rating : {Json("x"), Json::array({1}), Json(nullptr)}) {
        const ReplayItem item = parse({{"rating", rating}, {"hostName", "h"}});
        EXPECT_EQ(item.score, 0);
        EXPECT_TRUE(item.hostName.isEmpty()) << "the item's own hostName is not read";
        EXPECT_TRUE(item.ratingTags.isEmpty());
    }
    EXPECT_EQ(parse({{"rating", {{"score", nullptr}}}}).score, 0);
    EXPECT_EQ(parse({{"rating", {{"score", "x"}}}}).score, 0);
    EXPECT_EQ(parse({{"rating", {{"tags", "a"}}}}).ratingTags, QStringList());

    // Only real JSON booleans count, so "true" and 1 do not. For canRate an unreadable value stays
    // unknown, apart from false; for canHide it is simply false.
    const struct {
        Json value;
        std::optional<bool> canRate;
        bool canHide;
    } truths[] = {
        {false, false, false},          {true, true, true}, {"true", std::nullopt, false}, {1, std::nullopt, false},
        {nullptr, std::nullopt, false},
    };
    for (const auto &c : truths) {
        const ReplayItem item = parse({{"canRate", c.value}, {"canHide", c.value}});
        EXPECT_EQ(item.canRate, c.canRate) << c.value.dump();
        EXPECT_EQ(item.canHide, c.canHide) << c.value.dump();
    }
}

TEST(ReplayPayloadParserTest, Lists)
{
    // The entry "x" is skipped because it is not an object, so two of the three items remain, in
    // their order. The numeric userId gives an empty text.
    const ReplayListResult listed = ReplayPayloadParser::parseList(
        {{"mode", "device"}, {"userId", 5}, {"role", "HOST"}, {"items", {{{"roomId", "a"}}, "x", {{"roomId", "b"}}}}});
    EXPECT_EQ(listed.mode, QStringLiteral("device"));
    EXPECT_EQ(listed.userId, QString());
    EXPECT_EQ(listed.role, QStringLiteral("HOST"));
    ASSERT_EQ(listed.items.size(), 2u);
    EXPECT_EQ(listed.items[0].roomId, QStringLiteral("a"));
    EXPECT_EQ(listed.items[1].roomId, QStringLiteral("b"));

    // The null entry stands for a missing "items" key. In each of the three cases the list is
    // empty and the other fields are still read.
    for (const Json &items : {Json(), Json("x"), Json::object()}) {
        Json data = {{"mode", "user"}, {"userId", "u"}, {"role", "PARTICIPANT"}};
        if (!items.is_null())
            data["items"] = items;
        EXPECT_EQ(ReplayPayloadParser::parseList(data),
                  (ReplayListResult {QStringLiteral("user"), QStringLiteral("u"), QStringLiteral("PARTICIPANT"), {}}));
    }
}

} // namespace
