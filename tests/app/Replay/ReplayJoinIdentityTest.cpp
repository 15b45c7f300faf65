/*
 * Covers the step from a join reply to a stored identity: fromJoinReply reads the user fields out
 * of the reply's JSON, and saveReplayJoinIdentity hands the result to a ReplayIdentityStore over
 * temporary files. The store does the trimming and the role mapping, so the first step keeps
 * values as they came and the second shows them normalized.
 */
#include "app/Replay/ReplayJoinIdentity.h"

#include "app/Replay/ReplayIdentityStore.h"
#include "platform/base/CredentialStore.h"
#include "platform/base/UserDefaults.h"
#include "tests/fixtures/VirtualTime.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using qv::json::Json;

TEST(ReplayJoinIdentityTest, FormedOnlyFromANonEmptyUserToken)
{
    // The token alone decides whether an identity is formed. Other keys of the wrong type count as
    // missing: a numeric userId gives an empty id, and "9" as the expiry gives 0. The name comes
    // from the caller, not from the reply.
    const struct {
        const char *name;
        Json data;
        std::optional<ReplayJoinIdentity> identity;
    } cases[] = {
        {"every key",
         {{"userToken", "t1"}, {"userId", "42"}, {"userRole", "host"}, {"userTokenExp", 1'800'000'000}},
         ReplayJoinIdentity {"42", "host", "t1", 1'800'000'000, "小明"}},
        {"token alone", {{"userToken", "t2"}}, ReplayJoinIdentity {"", "", "t2", 0, "小明"}},
        {"mistyped keys",
         {{"userToken", "t3"}, {"userId", 42}, {"userRole", true}, {"userTokenExp", "9"}},
         ReplayJoinIdentity {"", "", "t3", 0, "小明"}},
        {"empty token", {{"userToken", ""}, {"userId", "42"}}, std::nullopt},
        {"token not a text", {{"userToken", 7}, {"userId", "42"}}, std::nullopt},
        {"no token", {{"roomToken", "r"}}, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ReplayJoinIdentity::fromJoinReply(c.data, QStringLiteral("小明")), c.identity) << c.name;
}

TEST(ReplayJoinIdentityTest, SavesIntoTheStoreOrLeavesItAlone)
{
    QTemporaryDir dir;
    qv::UserDefaults defaults(dir.filePath(QStringLiteral("defaults.json")));
    const auto credentials =
        qv::CredentialStore::create(QStringLiteral("QuorvaneTest"), dir.filePath(QStringLiteral("credentials.json")));
    qv::test::VirtualTime time;
    time.setWallMs(1'700'000'000'000);
    ReplayIdentityStore store(defaults, *credentials, time, time);

    const auto saved = saveReplayJoinIdentity(store, {" 42 ", "host", "tok", 99, "王老师"});
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved, (ReplayIdentity {"42", "HOST", "tok", 99, 1'700'000'000'000, "王老师"}));
    EXPECT_EQ(store.mostRecent(), saved);

    // Two spaces trim to nothing, so the earlier identity stays the only one.
    EXPECT_FALSE(saveReplayJoinIdentity(store, {"43", "", "  ", 0, "x"})) << "an empty token is refused";
    EXPECT_EQ(store.all(), std::vector<ReplayIdentity> {*saved});
}

} // namespace
