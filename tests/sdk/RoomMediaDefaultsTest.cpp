/*
 * Checks that the environment variable QUORVANE_AUDIO_DTX turns DTX on only when it holds exactly
 * "1", and that both qvAudioDTXEnabled and the room options follow its current value.
 */
#include "sdk/RoomMediaDefaults.h"

#include "tests/fixtures/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using qv::test::ScopedEnvironment;

TEST(QvAudioDTXEnabled, OnlyTheExactTextOneSwitchesItOn)
{
    const struct {
        std::optional<std::string> value;
        bool enabled;
    } cases[] = {
        {"1", true},   {"true", false}, {"yes", false}, {" 1", false},         {"1 ", false},
        {"01", false}, {"0", false},    {"", false},    {std::nullopt, false},
    };
    for (const auto &c : cases) {
        // Built anew for each case; an empty optional means the variable is unset, which is a
        // different case from empty text.
        const ScopedEnvironment dtx("QUORVANE_AUDIO_DTX", c.value);
        EXPECT_EQ(qvAudioDTXEnabled(), c.enabled) << "value: " << c.value.value_or("(unset)");
    }
}

TEST(QvAudioDTXEnabled, IsReadAnewOnEveryCall)
{
    ScopedEnvironment dtx("QUORVANE_AUDIO_DTX", "1");
    EXPECT_TRUE(qvAudioDTXEnabled());
    dtx.set("0");
    EXPECT_FALSE(qvAudioDTXEnabled());
    dtx.set(std::nullopt);
    EXPECT_FALSE(qvAudioDTXEnabled());
    dtx.set("1");
    EXPECT_TRUE(qvAudioDTXEnabled());
    // Options built while the variable is "1" have dtx on, and those built after the change to
    // "yes" have it off, so the room options do not hold on to an earlier reading.
    EXPECT_TRUE(RoomMediaDefaults::roomOptions({}, {}, {}).defaultAudioPublishOptions.dtx);
    dtx.set("yes");
    EXPECT_FALSE(RoomMediaDefaults::roomOptions({}, {}, {}).defaultAudioPublishOptions.dtx);
}
