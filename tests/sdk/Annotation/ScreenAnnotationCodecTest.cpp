/*
 * Pins down the JSON form of annotation objects, point lists and event envelopes. Reading is
 * tolerant about optional fields, which fall back to defaults, and strict about what identifies an
 * object or event, where the result is empty. The object tests also write values out and read them
 * back, so both directions must change together. No state is shared between the tests.
 */
#include "sdk/Annotation/ScreenAnnotationCodec.h"

#include "tests/sdk/QtPrinters.h"

#include <gtest/gtest.h>

using qv::json::Json;

namespace {

std::optional<AnnotationObject> parse(const char *json)
{
    return ScreenAnnotationCodec::parseObject(Json::parse(json));
}

std::vector<QPointF> pts(const char *json)
{
    const Json value = Json::parse(json);
    return ScreenAnnotationCodec::ptsFrom(&value);
}

} // namespace

TEST(ScreenAnnotationCodecObject, RejectsObjectsWithoutIdOrKnownKind)
{
    // The id has to be a non-empty string and the kind must match exactly: "Rect" fails on its
    // capital letter, and the number 7 is not converted to an id.
    for (const char *json : {R"({})", R"({"kind":"pen"})", R"({"id":"","kind":"pen"})", R"({"id":7,"kind":"pen"})",
                             R"({"id":"a","kind":"Rect"})", R"({"id":"a"})", R"({"id":"a","kind":""})",
                             R"({"id":"a","kind":"star"})", R"([1,2])"})
        EXPECT_FALSE(parse(json)) << json;
    EXPECT_FALSE(ScreenAnnotationCodec::parseObject(std::nullopt));
}

TEST(ScreenAnnotationCodecObject, ReadsDefaultsForMissingOrMistypedFields)
{
    const auto pen = parse(R"({"id":"p","kind":"pen"})");
    ASSERT_TRUE(pen);
    // Missing points give an empty stroke, not a refusal; colour falls back to black and width to
    // 0.01.
    EXPECT_EQ(std::get<AnnotationPen>(*pen), (AnnotationPen {"p", {}, QColor(0, 0, 0), 0.01}));

    const auto stringWidth = parse(R"({"id":"p","kind":"pen","width":"0.5","color":"#ff8000"})");
    // A number inside a string is not converted: "0.5" counts as mistyped and the default 0.01
    // stays.
    EXPECT_EQ(std::get<AnnotationPen>(*stringWidth).widthFraction, 0.01);
    EXPECT_EQ(std::get<AnnotationPen>(*stringWidth).color, QColor(255, 128, 0));

    const auto shape = parse(R"({"id":"s","kind":"ellipse","x1":1,"y2":"x"})");
    // The whole number 1 is accepted for x1, while "x" for y2 reads as 0 like the coordinates that
    // are absent.
    EXPECT_EQ(std::get<AnnotationShape>(*shape), (AnnotationShape {"s", "ellipse", 1, 0, 0, 0, QColor(0, 0, 0), 0.01}));

    const auto text = parse(R"({"id":"t","kind":"text","x":0.5,"y":0.25})");
    EXPECT_EQ(std::get<AnnotationText>(*text), (AnnotationText {"t", 0.5, 0.25, "", 0.04, QColor(0, 0, 0)}));
}

TEST(ScreenAnnotationCodecObject, ColourTextsOtherThanHashAndSixDigitsReadAsBlack)
{
    // "12AB9F0" has the right length of seven but no hash, and "#12AB9G" has the hash but a letter
    // that is no hex digit, so neither the length nor the prefix is enough.
    const struct {
        const char *color;
        QColor expected;
    } cases[] = {{"#12ab9F", QColor(0x12, 0xAB, 0x9F)},
                 {"#12AB9F", QColor(0x12, 0xAB, 0x9F)},
                 {"12AB9F0", QColor(0, 0, 0)},
                 {"#12AB9", QColor(0, 0, 0)},
                 {"#12AB9G", QColor(0, 0, 0)}};
    for (const auto &c : cases) {
        Json json {{"id", "a"}, {"kind", "line"}, {"color", c.color}};
        EXPECT_EQ(std::get<AnnotationShape>(*ScreenAnnotationCodec::parseObject(json)).color, c.expected) << c.color;
    }
}

TEST(ScreenAnnotationCodecPts, SkipsShortPairsAndRefusesNonNumbers)
{
    // The third number of a longer entry is ignored, and an entry with one number is left out
    // without harming its neighbours.
    EXPECT_EQ(pts(R"([[0.1,0.2,0.3],[0.4]])"), (std::vector<QPointF> {{0.1, 0.2}}));
    EXPECT_EQ(pts(R"([[0.1,"a"]])"), std::vector<QPointF> {});
    // An entry that is not an array is worse than a short one: the 3 empties the whole list,
    // including the good pair [1,2] before it.
    EXPECT_EQ(pts(R"([[1,2],3])"), std::vector<QPointF> {});
    EXPECT_EQ(pts(R"({"x":1})"), std::vector<QPointF> {});
    EXPECT_EQ(pts(R"([[1,2],[-3.5,1e3]])"), (std::vector<QPointF> {{1, 2}, {-3.5, 1000}}));
    EXPECT_EQ(ScreenAnnotationCodec::ptsFrom(nullptr), std::vector<QPointF> {});
}

TEST(ScreenAnnotationCodecObject, WritesEachKindsKeysAndReadsItBack)
{
    const std::vector<AnnotationObject> objects {
        AnnotationPen {"c-a1", {{0.1, 0.2}, {0.3, 0.4}}, QColor(255, 0, 0), 0.02},
        AnnotationShape {"c-a2", "arrow", 0.1, 0.2, 0.9, 0.8, QColor(1, 2, 3), 0.05},
        AnnotationText {"c-a3", 0.25, 0.5, "板书 ok", 0.04, QColor(0, 0, 0)},
    };
    // Keys stand in alphabetical order because that is how the JSON object iterates. An added or
    // renamed key fails here, which matters as other clients read the same names.
    const std::vector<std::vector<std::string>> keys {
        {"color", "id", "kind", "pts", "width"},
        {"color", "id", "kind", "width", "x1", "x2", "y1", "y2"},
        {"color", "id", "kind", "size", "text", "x", "y"},
    };
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const Json data = ScreenAnnotationCodec::objectData(objects[i]);
        std::vector<std::string> names;
        for (const auto &item : data.items())
            names.push_back(item.key());
        EXPECT_EQ(names, keys[i]);
        EXPECT_EQ(ScreenAnnotationCodec::parseObject(data), objects[i]);
    }
    // Numbers are doubles on the wire, whole ones included.
    const Json shape = ScreenAnnotationCodec::objectData(AnnotationShape {"s", "rect", 0, 1, 1, 0, Qt::red, 0.01});
    EXPECT_TRUE(shape.at("x1").is_number_float());
    EXPECT_EQ(shape.at("kind"), "rect");
    EXPECT_EQ(shape.at("color"), "#FF0000");
}

TEST(ScreenAnnotationCodecObject, RoundTripMakesTheColourOpaqueAndEightBit)
{
    QColor translucent = QColor::fromRgbF(0.5f, 0.25f, 1.0f, 0.3f);
    const AnnotationPen pen {"p", {{0, 0}}, translucent, 0.01};
    const auto back = ScreenAnnotationCodec::parseObject(ScreenAnnotationCodec::objectData(pen));
    // Alpha 0.3 is not carried, so the colour comes back opaque. The channels are rounded to 8
    // bits: 0.5 of 255 gives 128 and 0.25 gives 64.
    EXPECT_EQ(std::get<AnnotationPen>(*back).color, QColor(128, 64, 255));
}

TEST(ScreenAnnotationCodecEvent, ParsesTheEnvelopeWithDefaults)
{
    const auto bare = ScreenAnnotationCodec::parseEvent(R"({"type":"annot"})");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->seq, 0);
    EXPECT_EQ(bare->t, 0);
    EXPECT_TRUE(bare->sessionId.isEmpty() && bare->clientId.isEmpty() && bare->eventId.isEmpty() && bare->op.isEmpty());
    EXPECT_FALSE(bare->data);

    const auto full = ScreenAnnotationCodec::parseEvent(
        R"({"type":"annot","seq":12.9,"t":1700000000123,"sessionId":"s1","clientId":"mac-1","eventId":"mac-1-e3",)"
        R"("op":"obj.delete","data":{"id":"x"}})");
    ASSERT_TRUE(full);
    // A fractional stamp is cut, not rounded: 12.9 becomes 12.
    EXPECT_EQ(full->seq, 12);
    EXPECT_EQ(full->t, 1700000000123);
    EXPECT_EQ(full->sessionId, "s1");
    EXPECT_EQ(full->clientId, "mac-1");
    EXPECT_EQ(full->eventId, "mac-1-e3");
    EXPECT_EQ(full->op, "obj.delete");
    EXPECT_EQ(full->data, Json::parse(R"({"id":"x"})"));

    // Data that is not an object counts as absent, but the event itself is still accepted.
    EXPECT_FALSE(ScreenAnnotationCodec::parseEvent(R"({"type":"annot","data":[1]})")->data);
}

TEST(ScreenAnnotationCodecEvent, RefusesTextsThatAreNotAnnotationEvents)
{
    // The type must be exactly "annot" and sit in a top-level object; an array around a good
    // event, another letter case or a missing closing brace each refuse the text.
    for (const char *text : {R"([{"type":"annot"}])", R"({"type":"joined"})", R"({"type":"ANNOT"})", R"({"type":1})",
                             R"({"op":"cmd.clear"})", "not json", "", R"({"type":"annot")"})
        EXPECT_FALSE(ScreenAnnotationCodec::parseEvent(QString::fromUtf8(text))) << text;
}

TEST(ScreenAnnotationCodecEvent, StampsOutsideSixtyFourBitsCountAsMissing)
{
    // The limits are those of a signed 64-bit integer. 9223372036854775807 is the largest that
    // fits, and one more reads as 0 instead of wrapping to a negative number. The smallest value
    // still fits, and -3.7 is cut towards zero to -3.
    const struct {
        const char *value;
        std::int64_t expected;
    } cases[] = {{"9223372036854775807", 9223372036854775807},
                 {"9223372036854775808", 0},
                 {"18446744073709551615", 0},
                 {"1e19", 0},
                 {"-1e300", 0},
                 {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
                 {"-3.7", -3},
                 {"\"5\"", 0},
                 {"true", 0}};
    for (const auto &c : cases) {
        // `arg` replaces both places of %1, so one value tests "seq" and "t" together.
        const QString text = QStringLiteral(R"({"type":"annot","seq":%1,"t":%1})").arg(QLatin1String(c.value));
        const auto event = ScreenAnnotationCodec::parseEvent(text);
        ASSERT_TRUE(event) << c.value;
        EXPECT_EQ(event->seq, c.expected) << c.value;
        EXPECT_EQ(event->t, c.expected) << c.value;
    }
}
