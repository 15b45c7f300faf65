/*
 * Keeps the time and the version of a privacy consent under two keys of the user defaults. No copy
 * is held here, so each query reads the defaults again. The time decides whether consent exists at
 * all; the version serves only to compare policies.
 */
#include "app/Diagnostics/PrivacyConsentStore.h"

#include "platform/base/UserDefaults.h"

PrivacyConsentStore::PrivacyConsentStore(qv::UserDefaults &defaults, qv::Clock &clock)
    : defaults_(defaults)
    , clock_(clock)
{}

PrivacyConsentStore &PrivacyConsentStore::shared()
{
    // Never deleted, so static destruction cannot end it while a late reader still holds the
    // reference.
    static PrivacyConsentStore *store = new PrivacyConsentStore(qv::UserDefaults::standard()); // read during exit
    return *store;
}

void PrivacyConsentStore::markAgreed(const QString &version)
{
    // Integer division drops the milliseconds: 1999 ms is stored as 1.
    defaults_.setInteger(QLatin1String(acceptedAtKey), clock_.nowMs() / 1000);
    defaults_.setString(QLatin1String(acceptedVersionKey), version.trimmed());
}

QString PrivacyConsentStore::agreedVersion() const
{
    return defaults_.string(QLatin1String(acceptedVersionKey)).value_or(QString()).trimmed();
}

void PrivacyConsentStore::fillVersionIfAbsent(const QString &version)
{
    const QString trimmed = version.trimmed();
    if (trimmed.isEmpty() || acceptedAt() <= 0 || !agreedVersion().isEmpty())
        return;
    defaults_.setString(QLatin1String(acceptedVersionKey), trimmed);
}

bool PrivacyConsentStore::needsReconsent(const QString &serverVersion) const
{
    const QString server = serverVersion.trimmed();
    const QString agreed = agreedVersion();
    return !server.isEmpty() && !agreed.isEmpty() && server != agreed;
}

std::int64_t PrivacyConsentStore::acceptedAt() const
{
    return defaults_.integer(QLatin1String(acceptedAtKey)).value_or(0);
}
