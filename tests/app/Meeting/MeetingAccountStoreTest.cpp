/*
 * Drives an account store that keeps a token, a phone and a name as texts in a UserDefaults file,
 * and checks both what is written and how often the change signal fires. A test builds its own
 * harness, calls save() and clear(), then reads back through the store or straight from the
 * defaults. The signal count is not reset within a test, so an expected count includes the earlier
 * changes and the order of the steps matters.
 */
#include "app/Meeting/MeetingAccountStore.h"

#include "platform/base/UserDefaults.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Declaration order matters: the directory exists before the file in it, the defaults before the
// store that uses them, and the store before the spy. Destruction runs in reverse, so the
// directory goes last.
struct StoreHarness {
    QTemporaryDir dir;
    qv::UserDefaults defaults {dir.filePath(QStringLiteral("defaults.json"))};
    MeetingAccountStore store {defaults};
    QSignalSpy changes {&store, &MeetingAccountStore::changedNotification};

    std::optional<QString> stored(const char *key) const { return defaults.string(QLatin1String(key)); }
};

TEST(MeetingAccountStoreTest, SaveWritesAndAnnouncesOnlyChanges)
{
    StoreHarness h;
    h.store.save(QString(), QStringLiteral("138"), QStringLiteral("Ann"));
    EXPECT_EQ(h.changes.count(), 0);
    EXPECT_FALSE(h.defaults.contains(QLatin1String(MeetingAccountStore::kPhoneKey)));

    h.store.save(QStringLiteral("tk"), QStringLiteral("138"), QString());
    EXPECT_EQ(h.changes.count(), 1); // a fresh installation counts as a change
    EXPECT_EQ(h.stored(MeetingAccountStore::kTokenKey), QStringLiteral("tk"));
    EXPECT_EQ(h.stored(MeetingAccountStore::kNameKey), QString()); // written as an empty text
    EXPECT_EQ(h.store.token(), QStringLiteral("tk"));

    h.store.save(QStringLiteral("tk"), QStringLiteral("138"), QString());
    EXPECT_EQ(h.changes.count(), 1);
    h.store.save(QStringLiteral("tk"), QStringLiteral("138"), QStringLiteral("Ann"));
    EXPECT_EQ(h.changes.count(), 2);
    EXPECT_EQ(h.store.displayName(), QStringLiteral("Ann"));

    // An empty token leaves the stored account alone even when the rest differs.
    h.store.save(QString(), QStringLiteral("139"), QStringLiteral("Bo"));
    EXPECT_EQ(h.changes.count(), 2);
    EXPECT_EQ(h.store.phone(), QStringLiteral("138"));

    // A key of another type counts as different, and the text replaces it.
    h.defaults.setInteger(QLatin1String(MeetingAccountStore::kPhoneKey), 138);
    h.store.save(QStringLiteral("tk"), QStringLiteral("138"), QStringLiteral("Ann"));
    EXPECT_EQ(h.changes.count(), 3);
    EXPECT_EQ(h.stored(MeetingAccountStore::kPhoneKey), QStringLiteral("138"));

    // The login survives a restart.
    qv::UserDefaults reopened(h.defaults.filePath());
    // The first defaults object is still alive here, so the token has to be in the file without
    // waiting for its destructor.
    EXPECT_EQ(MeetingAccountStore(reopened).token(), QStringLiteral("tk"));
}

TEST(MeetingAccountStoreTest, ClearAnnouncesOnlyWhenSomethingWasSet)
{
    StoreHarness h;
    h.store.clear();
    EXPECT_EQ(h.changes.count(), 0);

    for (const char *key :
         {MeetingAccountStore::kTokenKey, MeetingAccountStore::kPhoneKey, MeetingAccountStore::kNameKey})
        h.defaults.setString(QLatin1String(key), QString());
    // The three keys exist but hold empty texts: the key is removed, yet the signal stays silent,
    // because it depends on text being there and not on the key.
    h.store.clear();
    EXPECT_EQ(h.changes.count(), 0);
    EXPECT_FALSE(h.defaults.contains(QLatin1String(MeetingAccountStore::kTokenKey)));

    h.defaults.setString(QLatin1String(MeetingAccountStore::kNameKey), QStringLiteral("Ann"));
    h.store.clear();
    EXPECT_EQ(h.changes.count(), 1);
    EXPECT_FALSE(h.defaults.contains(QLatin1String(MeetingAccountStore::kNameKey)));

    h.store.save(QStringLiteral("tk"), QStringLiteral("138"), QStringLiteral("Ann"));
    h.store.clear();
    // Three in total: one for clearing the lone name, one for this save and one for this clear.
    EXPECT_EQ(h.changes.count(), 3);
    EXPECT_EQ(h.store.token(), QString());
}

} // namespace
