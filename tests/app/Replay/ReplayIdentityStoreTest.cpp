/*
 * Runs ReplayIdentityStore against real backing files: a credential file for the identity list and
 * a JSON defaults file for the id of the recent user, with a virtual clock supplying the save
 * times. Each test builds its own Harness, calls save, remove, all and mostRecent, and compares
 * the results with what reached the backing files. Several tests write the list or the recent id
 * directly, past the store, so they also pin the stored format and show that later calls pick up
 * such changes.
 */
#include "app/Replay/ReplayIdentityStore.h"

#include "platform/base/CredentialStore.h"
#include "platform/base/UserDefaults.h"
#include "tests/fixtures/DBusBuses.h"
#include "tests/fixtures/LogMark.h"
#include "tests/fixtures/VirtualTime.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using qv::json::Json;
const QString kList = QLatin1String(ReplayIdentityStore::kListKey);
const QString kRecent = QLatin1String(ReplayIdentityStore::kRecentKey);

// The credential file of a bus without a Secret Service, the defaults and a settable clock.
struct Harness {
    // A fixed start time makes savedAtMs predictable; a test that needs a later save moves the
    // clock itself.
    Harness() { time.setWallMs(1'700'000'000'000); }

    QByteArray file(const QString &name) const
    {
        QFile f(dir.filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Bypasses save so that a test can choose times, order and malformed content. ASSERT_TRUE
    // needs a void function, and its failure leaves only this helper, not the calling test.
    void storeSecure(const Json &list)
    {
        ASSERT_TRUE(credentials->write(kList, QByteArray::fromStdString(list.dump())));
    }

    // Members are built in declaration order: dir has to precede the two paths taken from it, and
    // store comes last because it is built from the defaults, the credentials and the clock.
    // Destruction runs in reverse, so the directory outlives them.
    const qv::test::DBusBuses &buses = qv::test::DBusBuses::shared();
    QTemporaryDir dir;
    qv::UserDefaults defaults {dir.filePath(QStringLiteral("defaults.json"))};
    std::unique_ptr<qv::CredentialStore> credentials =
        qv::CredentialStore::create(QStringLiteral("QuorvaneTest"), dir.filePath(QStringLiteral("credentials.json")));
    qv::test::VirtualTime time;
    ReplayIdentityStore store {defaults, *credentials, time, time};
};

// One stored identity with all six keys the store expects. Only the user, the time and the token
// vary, since ordering, lookup and migration turn on those.
Json record(const char *userId, std::int64_t savedAtMs, const char *token = "t")
{
    return {{"userId", userId}, {"role", "PARTICIPANT"},  {"token", token},
            {"exp", 99},        {"savedAtMs", savedAtMs}, {"name", "n"}};
}

QStringList ids(const std::vector<ReplayIdentity> &identities)
{
    QStringList result;
    for (const ReplayIdentity &identity : identities)
        result.append(identity.userId);
    return result;
}

TEST(ReplayIdentityStoreTest, SaveTrimsAndKeepsOnePerUser)
{
    Harness h;
    // The checks on credentials.json below mean something only when the file backend was chosen.
    ASSERT_EQ(h.credentials->backend(), qv::CredentialStore::Backend::ownerOnlyFile);
    const auto saved = h.store.save(QStringLiteral("  u1\n"), QStringLiteral("host"), QStringLiteral(" tok "), 42,
                                    QStringLiteral(" 小明 "));
    ASSERT_TRUE(saved);
    // The id and the token are trimmed and the role is upper-cased, while the name keeps its
    // surrounding spaces.
    EXPECT_EQ(*saved, (ReplayIdentity {QStringLiteral("u1"), QStringLiteral("HOST"), QStringLiteral("tok"), 42,
                                       1'700'000'000'000, QStringLiteral(" 小明 ")}));
    EXPECT_EQ(h.defaults.string(kRecent), QStringLiteral("u1"));
    EXPECT_EQ(h.store.all(), std::vector<ReplayIdentity> {*saved});

    // Saves at 0, 500 and 1000 ms past the start: u1, u2, then u1 again. The last one replaces the
    // first u1 and, being the newest, goes ahead of u2, which leaves two entries instead of three.
    h.time.setWallMs(1'700'000'000'500);
    ASSERT_TRUE(h.store.save(QStringLiteral("u2"), QString(), QStringLiteral("t2"), 0, QString()));
    h.time.setWallMs(1'700'000'001'000);
    const auto again =
        h.store.save(QStringLiteral("u1"), QStringLiteral("HOST"), QStringLiteral("tok2"), 43, QString());
    ASSERT_TRUE(again);
    EXPECT_EQ(ids(h.store.all()), (QStringList {QStringLiteral("u1"), QStringLiteral("u2")}));
    EXPECT_EQ(h.store.all().front(), *again);
    EXPECT_EQ(again->savedAtMs, 1'700'000'001'000);

    // No token text in the plain defaults.
    EXPECT_EQ(h.file(QStringLiteral("defaults.json")).indexOf("tok"), -1);
    EXPECT_NE(h.file(QStringLiteral("credentials.json")).size(), 0);
}

TEST(ReplayIdentityStoreTest, Roles)
{
    // Case is ignored but spaces are not: "Host" becomes HOST, while " HOST" matches nothing and
    // falls back to PARTICIPANT like the unknown "teacher". Unlike the id and the token, the role
    // is not trimmed.
    const std::pair<const char *, const char *> cases[] = {
        {"host", "HOST"},
        {"HOST", "HOST"},
        {"Host", "HOST"},
        {"", "PARTICIPANT"},
        {"teacher", "PARTICIPANT"},
        {" HOST", "PARTICIPANT"},
        {"PARTICIPANT", "PARTICIPANT"},
    };
    Harness h;
    for (const auto &[role, stored] : cases)
        EXPECT_EQ(h.store.save(QStringLiteral("u"), QString::fromUtf8(role), QStringLiteral("t"), 0, QString())->role,
                  QString::fromUtf8(stored))
            << role;
}

TEST(ReplayIdentityStoreTest, EmptyAfterTrimmingSavesNothing)
{
    Harness h;
    ASSERT_TRUE(h.store.save(QStringLiteral("u"), QString(), QStringLiteral("t"), 1, QString()));
    const auto before = h.store.all();
    // " \n" as a token and "\t" as an id are both empty once trimmed. Either one makes save return
    // no value and leaves the list and the recent id as the first save left them.
    EXPECT_FALSE(h.store.save(QStringLiteral("u"), QString(), QStringLiteral(" \n"), 2, QString()));
    EXPECT_FALSE(h.store.save(QStringLiteral("\t"), QString(), QStringLiteral("t"), 2, QString()));
    EXPECT_EQ(h.store.all(), before);
    EXPECT_EQ(h.defaults.string(kRecent), QStringLiteral("u"));
}

TEST(ReplayIdentityStoreTest, OrderAndMostRecent)
{
    Harness h;
    EXPECT_FALSE(h.store.mostRecent());
    // Times 5, 9 and 5 sort newest first into b, a, c. With no recent id set, mostRecent falls
    // back to the head of that order.
    h.storeSecure({record("a", 5), record("b", 9), record("c", 5)});
    EXPECT_EQ(ids(h.store.all()), (QStringList {QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("c")}))
        << "equal times keep their stored order";
    EXPECT_EQ(h.store.mostRecent()->userId, QStringLiteral("b"));
    h.defaults.setString(kRecent, QStringLiteral("c"));
    EXPECT_EQ(h.store.mostRecent()->userId, QStringLiteral("c"));
    // The recent id is matched with its case, so "C" does not find c.
    h.defaults.setString(kRecent, QStringLiteral("C"));
    EXPECT_EQ(h.store.mostRecent()->userId, QStringLiteral("b")) << "no match: the newest";
    h.defaults.setString(kRecent, QString());
    EXPECT_EQ(h.store.mostRecent()->userId, QStringLiteral("b"));
}

TEST(ReplayIdentityStoreTest, Remove)
{
    Harness h;
    h.storeSecure({record("a", 5), record("b", 9)});
    h.defaults.setString(kRecent, QStringLiteral("b"));
    // The id is trimmed before the lookup. Because b was also the recent user, the recent id
    // passes to the remaining entry, a.
    h.store.remove(QStringLiteral(" b\n"));
    EXPECT_EQ(ids(h.store.all()), QStringList {QStringLiteral("a")});
    EXPECT_EQ(h.defaults.string(kRecent), QStringLiteral("a"));

    h.store.remove(QStringLiteral("zz"));
    EXPECT_EQ(ids(h.store.all()), QStringList {QStringLiteral("a")});
    EXPECT_EQ(h.defaults.string(kRecent), QStringLiteral("a"));

    // Removing the last identity erases the recent key itself, so no id of a removed user stays
    // behind.
    h.store.remove(QStringLiteral("a"));
    EXPECT_TRUE(h.store.all().empty());
    EXPECT_FALSE(h.defaults.contains(kRecent));

    // A recent id of another user is left alone.
    h.storeSecure({record("a", 5), record("b", 9)});
    h.defaults.setString(kRecent, QStringLiteral("b"));
    h.store.remove(QStringLiteral("a"));
    EXPECT_EQ(h.defaults.string(kRecent), QStringLiteral("b"));
}

TEST(ReplayIdentityStoreTest, UndecodableListsReadAsEmpty)
{
    Json lacking = record("a", 1);
    lacking.erase("name");
    Json textTime = record("a", 1);
    textTime["savedAtMs"] = "1";
    // In turn: a record without a name beside a good one, a time stored as text, a lone userId,
    // plain text and a number. One bad record voids the whole list, as b is valid in the first and
    // still not returned.
    const Json lists[] = {Json {record("b", 2), lacking}, Json {textTime}, Json {{"userId", "a"}}, Json("x"),
                          Json {Json(3)}};
    for (const Json &list : lists) {
        Harness h;
        h.storeSecure(list);
        EXPECT_TRUE(h.store.all().empty()) << list.dump();
        EXPECT_FALSE(h.store.mostRecent()) << list.dump();
        // The next save replaces it.
        ASSERT_TRUE(h.store.save(QStringLiteral("n"), QString(), QStringLiteral("t"), 0, QString()));
        EXPECT_EQ(ids(h.store.all()), QStringList {QStringLiteral("n")});
    }
}

// A list an older version kept in the plain defaults is read until the next write moves it.
TEST(ReplayIdentityStoreTest, MigratesAListFromTheDefaults)
{
    Harness h;
    h.defaults.setData(kList, QByteArray::fromStdString(Json {record("old", 3, "legacy-token")}.dump()));
    EXPECT_EQ(ids(h.store.all()), QStringList {QStringLiteral("old")});
    EXPECT_EQ(h.store.mostRecent()->token, QStringLiteral("legacy-token"));
    // The save merges the new identity into the old list, writes both to the credential store and
    // drops the plain key. "new" leads because its time is 1'700'000'000'000 against 3.
    ASSERT_TRUE(h.store.save(QStringLiteral("new"), QString(), QStringLiteral("t"), 0, QString()));
    EXPECT_EQ(ids(h.store.all()), (QStringList {QStringLiteral("new"), QStringLiteral("old")}));
    EXPECT_FALSE(h.defaults.contains(kList));
    EXPECT_EQ(h.file(QStringLiteral("defaults.json")).indexOf("legacy-token"), -1);

    // A secure item wins over a plain list.
    h.defaults.setData(kList, QByteArray::fromStdString(Json {record("stale", 99)}.dump()));
    // "stale" has a later time than "old", 99 against 3, and still does not appear: the lists are
    // not merged when both exist.
    EXPECT_EQ(ids(h.store.all()), (QStringList {QStringLiteral("new"), QStringLiteral("old")}));
}

// A store that refuses is not asked again: the identities stay in memory for the session, a
// credential file that cannot be read is never replaced, and one line says so without the token.
TEST(ReplayIdentityStoreTest, AStoreThatRefusesKeepsTheIdentitiesInMemory)
{
    Harness h;
    ASSERT_TRUE(h.store.save(QStringLiteral("u"), QString(), QStringLiteral("t"), 0, QString()));
    QFile file(h.dir.filePath(QStringLiteral("credentials.json")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("garbage");
    file.close();
    const qv::test::LogMark log;
    const auto kept = h.store.save(QStringLiteral("v"), QString(), QStringLiteral("secret-v"), 0, QString());
    ASSERT_TRUE(kept);
    EXPECT_FALSE(h.store.credentialsAvailable());
    // u is listed although the file no longer holds it, so it comes from memory. The clock has not
    // moved, so both times are equal and v leads because a new identity is put in front.
    EXPECT_EQ(ids(h.store.all()), (QStringList {QStringLiteral("v"), QStringLiteral("u")}));
    EXPECT_EQ(h.store.mostRecent(), kept);
    h.store.remove(QStringLiteral("u"));
    EXPECT_EQ(ids(h.store.all()), QStringList {QStringLiteral("v")});
    EXPECT_EQ(h.file(QStringLiteral("credentials.json")), QByteArray("garbage"));
    // Several calls ran after the refusal, yet they add up to a single line.
    EXPECT_EQ(log.count(QStringLiteral("replay-identity: ")), 1);
    EXPECT_EQ(log.count(QStringLiteral("secret-v")), 0);

    // Readable but not writable: the file would sit under a plain file.
    QFile blocker(h.dir.filePath(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const auto unwritable =
        qv::CredentialStore::create(QStringLiteral("QuorvaneTest"), h.dir.filePath(QStringLiteral("blocker/c.json")));
    // A second store has its own memory, so it lists w without v. The recent id still goes to the
    // shared defaults, even though the credential write failed.
    ReplayIdentityStore store {h.defaults, *unwritable, h.time, h.time};
    EXPECT_TRUE(store.save(QStringLiteral("w"), QString(), QStringLiteral("t"), 0, QString()));
    EXPECT_FALSE(store.credentialsAvailable());
    EXPECT_EQ(ids(store.all()), QStringList {QStringLiteral("w")});
    EXPECT_EQ(h.defaults.string(kRecent), QStringLiteral("w"));
}

} // namespace
