/*
 * Checks how a participant's user id, camera, standby and hand state are read from loosely typed
 * JSON metadata and string attributes, and its uid from the identity. Metadata text is first
 * turned into an object, and the accessors then read members from it on demand, so unusable text
 * has to end as an empty object for them to fall back to 0 or false. Number accessors accept
 * numeric strings, while camOn and standby do not, which is why each group has its own table of
 * accepted forms.
 */
#include "app/Meeting/MeetingNativeParticipant.h"

#include <gtest/gtest.h>

namespace {

using Json = qv::json::Json;

// Sends the text through metadataObject instead of assigning JSON directly, so the tests cover
// parsing and reading together. The identity keeps its default.
MeetingNativeParticipant withMetadata(const QString &metadata, livekit::Attributes attributes = {})
{
    MeetingNativeParticipant participant;
    participant.metadata = MeetingNativeParticipant::metadataObject(metadata);
    participant.attributes = std::move(attributes);
    return participant;
}

TEST(MeetingNativeParticipantTest, MetadataThatIsNoObjectReadsAsEmpty)
{
    // Covers valid JSON of other types as well as text that does not parse. The object cut off
    // after 4 must not yield a partial userId.
    for (const QString text : {"[1,2]", "null", "", "{\"userId\": 4", "\"text\"", "42", "plain text"}) {
        const MeetingNativeParticipant p = withMetadata(text);
        // An empty array would also be empty, so the type is checked too.
        EXPECT_TRUE(p.metadata.is_object() && p.metadata.empty()) << text.toStdString();
        EXPECT_EQ(p.userId(), 0);
        EXPECT_FALSE(p.camOn());
        EXPECT_FALSE(p.standby());
        EXPECT_EQ(p.cameraOnAt(), 0);
        EXPECT_FALSE(p.handRaised());
    }
}

TEST(MeetingNativeParticipantTest, WholeNumbersOfUserIdAndCamAt)
{
    struct Case {
        const char *value; // the JSON text of the member
        std::int64_t expected;
    };
    // Fractions are cut towards zero, so -42.9 gives -42 where rounding down would give -43. A
    // string must be an optional sign followed by digits and nothing else, and values beyond 64
    // bits give 0 instead of the nearest limit. The two limits are written as strings and must
    // survive exactly; a detour through double would round INT64_MAX up to 2^63, which no longer
    // fits.
    for (const Case c : {Case {"42", 42},
                         {"42.9", 42},
                         {"-42.9", -42},
                         {"\"42\"", 42},
                         {"\"+42\"", 42},
                         {"\"-7\"", -7},
                         {"\" 42\"", 0},
                         {"\"42a\"", 0},
                         {"\"-\"", 0},
                         {"\"+\"", 0},
                         {"\"\"", 0},
                         {"\"99999999999999999999\"", 0},
                         {"99999999999999999999", 0},
                         {"1e30", 0},
                         {"true", 1},
                         {"false", 0},
                         {"null", 0},
                         {"[42]", 0},
                         {"{\"n\":42}", 0},
                         {"\"9223372036854775807\"", INT64_MAX},
                         {"\"-9223372036854775808\"", INT64_MIN}}) {
        const QString value = QString::fromUtf8(c.value);
        // The value is pasted in as raw JSON, so the quotes inside a case decide its type: 42
        // becomes a number and "42" a string.
        EXPECT_EQ(withMetadata("{\"userId\":" + value + "}").userId(), c.expected) << c.value;
        EXPECT_EQ(withMetadata("{\"camAt\":" + value + "}").cameraOnAt(), c.expected) << c.value;
    }
}

TEST(MeetingNativeParticipantTest, CamOnAndStandbyAreBooleansOrZeroAndOne)
{
    struct Case {
        const char *value;
        bool expected;
    };
    // Only true and a number equal to 1 count as set, so 1.0 passes and 2 does not. Strings are
    // refused even when they read "true" or "1", unlike in the hand metadata below.
    for (const Case c : {Case {"true", true},
                         {"false", false},
                         {"1", true},
                         {"0", false},
                         {"1.0", true},
                         {"2", false},
                         {"\"true\"", false},
                         {"\"1\"", false},
                         {"null", false}}) {
        const QString value = QString::fromUtf8(c.value);
        EXPECT_EQ(withMetadata("{\"camOn\":" + value + "}").camOn(), c.expected) << c.value;
        EXPECT_EQ(withMetadata("{\"standby\":" + value + "}").standby(), c.expected) << c.value;
    }
}

TEST(MeetingNativeParticipantTest, TheHandAttributeWinsOverTheMetadata)
{
    struct Case {
        std::optional<QString> attribute;
        const char *metadataHand; // null: no member
        bool expected;
    };
    // An attribute of "1" raises the hand whatever the metadata says. An attribute of "0" does not
    // lower it: the metadata is still consulted, so "0" with true gives true. The metadata may
    // hold true, 1, "true" or "1", matched with case, so "TRUE" fails. The attribute itself
    // accepts no "true".
    for (const Case c : {Case {"1", "false", true},
                         {"0", "true", true},
                         {"0", "\"true\"", true},
                         {"0", "\"1\"", true},
                         {"0", nullptr, false},
                         {std::nullopt, "1", true},
                         {std::nullopt, "0", false},
                         {std::nullopt, "\"yes\"", false},
                         {std::nullopt, "\"TRUE\"", false},
                         {std::nullopt, "2", false},
                         {std::nullopt, nullptr, false},
                         {"true", nullptr, false}}) {
        livekit::Attributes attributes;
        // Without a value the key is left out entirely, which is a different case from a key
        // holding an empty string.
        if (c.attribute)
            attributes[QStringLiteral("hand")] = *c.attribute;
        const QString metadata =
            c.metadataHand ? "{\"hand\":" + QString::fromUtf8(c.metadataHand) + "}" : QStringLiteral("{}");
        EXPECT_EQ(withMetadata(metadata, attributes).handRaised(), c.expected)
            << c.attribute.value_or("(none)").toStdString() << " / " << (c.metadataHand ? c.metadataHand : "(none)");
    }
}

TEST(MeetingNativeParticipantTest, UidIsTheIdentityAsADecimalNumber)
{
    struct Case {
        const char *identity;
        std::int64_t expected;
    };
    // The whole identity has to be a number; a numeric tail as in "host-1234" is not picked out.
    // Since 0 stands for every failure, a caller cannot tell an unparsable identity from a literal
    // "0".
    for (const Case c : {Case {"1234", 1234},
                         {"+12", 12},
                         {"-3", -3},
                         {"host-1234", 0},
                         {"participant-7", 0},
                         {"asr-42", 0},
                         {"u-5", 0},
                         {"", 0},
                         {" 12", 0},
                         {"99999999999999999999", 0}}) {
        MeetingNativeParticipant p;
        p.identity = QString::fromUtf8(c.identity);
        EXPECT_EQ(p.uid(), c.expected) << c.identity;
    }
}

TEST(MeetingNativeParticipantTest, BuiltFieldByFieldInTheTablesOrder)
{
    const auto permissions = livekit::ParticipantPermissions {};
    // The values are matched to fields by position alone. Several neighbouring fields are bools,
    // so swapping two of them would still compile and silently change their meaning; inserting a
    // field has the same effect on those after it.
    const MeetingNativeParticipant p {"1001",
                                      "PA_1",
                                      "Alice",
                                      true,
                                      Json {{"userId", 7}},
                                      {{"hand", "1"}},
                                      nullptr,
                                      nullptr,
                                      true,
                                      false,
                                      false,
                                      true,
                                      true,
                                      true,
                                      1700000000000,
                                      permissions,
                                      livekit::ConnectionQuality::Good};
    // Different numbers are used on purpose of telling the sources apart: 1001 comes from the
    // identity, 7 from the metadata.
    EXPECT_EQ(p.uid(), 1001);
    EXPECT_EQ(p.userId(), 7);
    EXPECT_TRUE(p.handRaised());
    EXPECT_TRUE(p.hasCameraPublication);
    EXPECT_FALSE(p.cameraMuted);
    EXPECT_EQ(p.joinedAtMs, 1700000000000);
    EXPECT_EQ(p.connectionQuality, livekit::ConnectionQuality::Good);
}

} // namespace
