/*
 * Pins the defaults of the plain records and the exact texts that stand for roles, hand signals
 * and error sources. The texts are checked in both directions, and near misses in case or spacing
 * must give no value at all.
 */
#include "sdk/QuorvaneTypes.h"

#include "tests/sdk/QtPrinters.h"

#include <gtest/gtest.h>

using namespace Quorvane;

TEST(QuorvaneTypes, RecordDefaults)
{
    const Config config;
    EXPECT_EQ(config.region, Region::global);
    EXPECT_EQ(config.videoProfile, (VideoProfile {960, 720, 15}));
    EXPECT_FALSE(config.authServerUrl.has_value());

    // Only the room id and the uid are passed in; the other values checked are what a caller gets
    // without asking, so changing one changes the behaviour of callers that leave it alone.
    const JoinOptions options(QStringLiteral("room-1"), 7);
    EXPECT_EQ(options.roomId, QStringLiteral("room-1"));
    EXPECT_EQ(options.uid, 7u);
    EXPECT_EQ(options.role, Role::participant);
    EXPECT_FALSE(options.roomToken.has_value());
    EXPECT_EQ(options.interactiveStreamProfile, (VideoProfile {632, 480, 15}));
    EXPECT_TRUE(options.preferRemoteLow);

    const Message anonymous {QStringLiteral("hi"), 3, 1.5, std::nullopt, std::nullopt};
    EXPECT_FALSE(anonymous.senderName.has_value());
    EXPECT_FALSE(anonymous.senderRole.has_value());
}

TEST(QuorvaneTypes, RoleWireForm)
{
    EXPECT_EQ(wireName(Role::host), QStringLiteral("HOST"));
    EXPECT_EQ(wireName(Role::participant), QStringLiteral("PARTICIPANT"));

    // Matching is exact: upper case, with no space on either side. Unknown text gives no role
    // instead of falling back to participant, which leaves that choice to the caller.
    const struct {
        std::optional<QString> wire;
        std::optional<Role> role;
    } cases[] = {
        {QStringLiteral("HOST"), Role::host},
        {QStringLiteral("PARTICIPANT"), Role::participant},
        {QStringLiteral("host"), std::nullopt},
        {QStringLiteral("Host"), std::nullopt},
        {QStringLiteral("participant"), std::nullopt},
        {QStringLiteral(" HOST"), std::nullopt},
        {QStringLiteral("HOST "), std::nullopt},
        {QString(), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(roleFromWire(c.wire), c.role) << c.wire.value_or(QStringLiteral("<absent>")).toStdString();
}

TEST(QuorvaneTypes, HandSignalRawTexts)
{
    // Both readers have to accept what rawValue writes, so a new signal needs its text known to
    // all three functions.
    for (const HandSignal signal : {HandSignal::raise, HandSignal::lower, HandSignal::dismiss}) {
        EXPECT_EQ(handSignalFromRaw(rawValue(signal)), signal);
        EXPECT_EQ(handSignalFromWire(rawValue(signal)), signal);
    }
    // The round trip alone would still pass if a text changed on both sides, so this one is also
    // pinned literally.
    EXPECT_EQ(rawValue(HandSignal::dismiss), QStringLiteral("dismiss"));

    const struct {
        std::optional<QString> wire;
        std::optional<HandSignal> signal;
    } cases[] = {
        {QStringLiteral("raise"), HandSignal::raise},
        {QStringLiteral("dismiss"), HandSignal::dismiss},
        {QStringLiteral("Raise"), std::nullopt},
        {QStringLiteral("RAISE"), std::nullopt},
        {QStringLiteral(" lower"), std::nullopt},
        {QString(), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(handSignalFromWire(c.wire), c.signal) << c.wire.value_or(QStringLiteral("<absent>")).toStdString();
}

TEST(QuorvaneTypes, ErrorSourceRawTexts)
{
    // none has a text of its own and must be read back as a value, which keeps it distinct from
    // the empty result for unknown text.
    for (const QuorvaneErrorSource source :
         {QuorvaneErrorSource::none, QuorvaneErrorSource::camera, QuorvaneErrorSource::screenShare})
        EXPECT_EQ(errorSourceFromRaw(rawValue(source)), source);
    EXPECT_EQ(rawValue(QuorvaneErrorSource::screenShare), QStringLiteral("screenShare"));
    // The capital S counts: lookup does not fold case.
    EXPECT_EQ(errorSourceFromRaw(QStringLiteral("screenshare")), std::nullopt);
    EXPECT_EQ(errorSourceFromRaw(QStringLiteral("Camera")), std::nullopt);
}
