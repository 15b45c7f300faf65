/*
 * Checks which classroom messages a receiver believes, given the sender's identity, the payload
 * and the receiver's own role. The first test runs a table through admits(), where both the
 * sender's role and the "from" uid can lead to a refusal. The second checks roleOf(), which gives
 * the role that such a decision depends on.
 */
#include "sdk/ClassroomSenderRule.h"

#include <gtest/gtest.h>

namespace {

using Quorvane::Role;

TEST(ClassroomSenderRuleTest, BelievesOnlyWhatASenderMaySayInItsOwnName)
{
    // `sender` is the identity the message came from, with an empty one standing for the server,
    // while the payload's "from" is only what the message claims. `local` is the role of the
    // receiver.
    struct Case {
        const char *event;
        const char *payload;
        const char *sender;
        Role local;
        bool admitted;
    };
    // Two checks work separately here. "dismiss" from participant-9 with "from" 9 has matching
    // uids but is refused for the role; "end" from host-7 with "from" 8 has the right role but is
    // refused for the uid. A "from" that is missing or 0 claims nobody, so a raised hand still
    // passes.
    const Case cases[] = {
        // The host's own end and away; a participant's are not believed.
        {"end", R"({"t":"end","from":7})", "host-7", Role::participant, true},
        {"away", R"({"t":"away","from":7})", "host-7", Role::participant, true},
        {"end", R"({"t":"end","from":9})", "participant-9", Role::host, false},
        {"end", R"({"t":"end","from":9})", "participant-9", Role::participant, false},
        {"away", R"({"t":"away","from":9})", "participant-9", Role::participant, false},
        {"end", R"({"t":"end"})", "participant-9", Role::participant, false},
        // Without a prefix the sender has the role opposite to the local one.
        {"end", R"({"t":"end","from":12})", "12", Role::participant, true},
        {"end", R"({"t":"end","from":12})", "12", Role::host, false},
        // Nobody speaks in another's name.
        {"end", R"({"t":"end","from":8})", "host-7", Role::participant, false},
        {"hand", R"({"t":"hand","from":12,"a":"raise"})", "participant-9", Role::host, false},
        {"hand", R"({"t":"hand","from":12,"a":"lower"})", "participant-9", Role::host, false},
        {"hand", R"({"t":"hand","from":9,"a":"raise"})", "participant-9", Role::host, true},
        {"hand", R"({"t":"hand","a":"raise"})", "participant-9", Role::host, true},
        {"hand", R"({"t":"hand","from":0,"a":"raise"})", "participant-9", Role::host, true},
        // A sender without a uid cannot be compared; its role still counts.
        {"hand", R"({"t":"hand","from":12,"a":"raise"})", "teacher", Role::host, true},
        {"end", R"({"t":"end","from":12})", "teacher", Role::host, false},
        // Lowering every hand is the host's.
        {"hand", R"({"t":"hand","from":9,"a":"dismiss"})", "participant-9", Role::participant, false},
        {"hand", R"({"t":"hand","from":7,"a":"dismiss"})", "host-7", Role::participant, true},
        // The server is believed.
        {"end", R"({"t":"end","from":7})", "", Role::participant, true},
        {"hand", R"({"t":"hand","from":12,"a":"dismiss"})", "", Role::participant, true},
        // Chat stays as it is.
        {"chat", R"({"t":"chat","from":12,"text":"hi"})", "participant-9", Role::host, true},
    };
    // The message names the event, payload, sender and local role, since a failure inside the loop
    // would not otherwise show which row it was.
    for (const Case &c : cases)
        EXPECT_EQ(ClassroomSenderRule::admits(c.event, QByteArray(c.payload), c.sender, c.local), c.admitted)
            << c.event << " " << c.payload << " from " << c.sender << " seen by "
            << (c.local == Role::host ? "host" : "participant");
}

// The prefix wins even when it equals the local role: "host-7" is a host to another host. Only a
// bare "12" is judged by the local role, so it is a host to a participant and a participant to a
// host.
TEST(ClassroomSenderRuleTest, RolesFollowTheIdentityPrefixElseTheOppositeOfTheLocalRole)
{
    EXPECT_EQ(ClassroomSenderRule::roleOf("host-7", Role::host), Role::host);
    EXPECT_EQ(ClassroomSenderRule::roleOf("participant-9", Role::participant), Role::participant);
    EXPECT_EQ(ClassroomSenderRule::roleOf("12", Role::participant), Role::host);
    EXPECT_EQ(ClassroomSenderRule::roleOf("12", Role::host), Role::participant);
}

} // namespace
