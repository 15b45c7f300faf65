/*
 * Checks how a privacy consent is kept in the user defaults and read back: when it was given,
 * which policy version it covered, whether uploads may run and whether the user must be asked
 * again. Every test has its own temporary directory, defaults file and virtual clock, so no
 * consent carries over. Some tests read or write the defaults directly, past the store, to pin the
 * stored form.
 */
#include "app/Diagnostics/PrivacyConsentStore.h"

#include "platform/base/UserDefaults.h"
#include "tests/fixtures/VirtualTime.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class PrivacyConsentStoreTest : public ::testing::Test {
protected:
    // Members are built in this order: the defaults need the directory's path, and the store needs
    // the defaults and the clock.
    QTemporaryDir dir;
    // The 999 milliseconds tell cutting from rounding: the stored time must be 1'700'000'000
    // seconds, not one more.
    qv::test::VirtualTime time {1'700'000'000'999};
    qv::UserDefaults defaults {dir.filePath(QStringLiteral("defaults.json"))};
    PrivacyConsentStore store {defaults, time};
};

TEST_F(PrivacyConsentStoreTest, AFreshInstallationHasNoConsent)
{
    EXPECT_EQ(store.acceptedAt(), 0);
    EXPECT_EQ(store.agreedVersion(), QString());
    EXPECT_FALSE(store.uploadsAllowed());
}

TEST_F(PrivacyConsentStoreTest, MarkAgreedStoresWholeSecondsAndTheTrimmedVersion)
{
    store.markAgreed(QStringLiteral("  2.0\n"));
    EXPECT_EQ(defaults.integer(QLatin1String(PrivacyConsentStore::acceptedAtKey)), 1'700'000'000);
    EXPECT_EQ(defaults.string(QLatin1String(PrivacyConsentStore::acceptedVersionKey)), QStringLiteral("2.0"));
    EXPECT_TRUE(store.uploadsAllowed());

    // A stale policy blocks uploads without erasing the consent, so clearing the flag is enough to
    // allow them again.
    store.setPolicyStale(true);
    EXPECT_FALSE(store.uploadsAllowed());
    store.setPolicyStale(false);
    EXPECT_TRUE(store.uploadsAllowed());
}

TEST_F(PrivacyConsentStoreTest, AFirstLaunchConsentIsBackFilledAndNotAskedAgain)
{
    store.fillVersionIfAbsent(QStringLiteral("3.1"));
    EXPECT_EQ(store.agreedVersion(), QString()); // never agreed: nothing to fill

    // Agreeing without a version records the time only, which is the state the back-fill
    // completes.
    store.markAgreed(QString());
    store.fillVersionIfAbsent(QStringLiteral("   "));
    EXPECT_EQ(store.agreedVersion(), QString());
    store.fillVersionIfAbsent(QStringLiteral(" 3.1 "));
    EXPECT_EQ(store.agreedVersion(), QStringLiteral("3.1"));
    EXPECT_FALSE(store.needsReconsent(QStringLiteral("3.1")));
    store.fillVersionIfAbsent(QStringLiteral("3.2"));
    EXPECT_EQ(store.agreedVersion(), QStringLiteral("3.1"));
}

TEST_F(PrivacyConsentStoreTest, ReconsentComparesTrimmedTextsExactly)
{
    EXPECT_FALSE(store.needsReconsent(QStringLiteral("2.0"))); // nothing accepted yet
    store.markAgreed(QStringLiteral("2.0"));
    struct Case {
        const char *server;
        bool again;
    };
    for (const Case c :
         {Case {" 2.0 ", false}, Case {"2.0.0", true}, Case {"1.9", true}, Case {"", false}, Case {"  ", false}})
        EXPECT_EQ(store.needsReconsent(QString::fromUtf8(c.server)), c.again) << c.server;
    // A stored version of nothing but blanks counts as none, so there is nothing to compare with
    // "9".
    defaults.setString(QLatin1String(PrivacyConsentStore::acceptedVersionKey), QStringLiteral(" \t"));
    EXPECT_FALSE(store.needsReconsent(QStringLiteral("9")));
}

TEST_F(PrivacyConsentStoreTest, AnAcceptanceTimeOfAnotherTypeCountsAsMissing)
{
    defaults.setString(QLatin1String(PrivacyConsentStore::acceptedAtKey), QStringLiteral("1700000000"));
    EXPECT_EQ(store.acceptedAt(), 0);
    EXPECT_FALSE(store.uploadsAllowed());
}

} // namespace
