/*
 * Keeps the account's three texts in the user defaults and signals when they really change.
 * Nothing is cached here: each getter reads the defaults again, so slots run by the signal see the
 * values just written or removed.
 */
#include "app/Meeting/MeetingAccountStore.h"

#include "platform/base/UserDefaults.h"

#include <optional>

MeetingAccountStore::MeetingAccountStore(qv::UserDefaults &defaults, QObject *parent)
    : QObject(parent)
    , defaults_(defaults)
{}

MeetingAccountStore &MeetingAccountStore::shared()
{
    // Created on first use and never deleted, so it stays valid while other statics are destroyed
    // at exit.
    static MeetingAccountStore *store = new MeetingAccountStore(qv::UserDefaults::standard());
    return *store;
}

void MeetingAccountStore::save(const QString &token, const QString &phone, const QString &displayName)
{
    if (token.isEmpty())
        return;
    const auto differs = [this](const char *key, const QString &value) {
        const std::optional<QString> stored = defaults_.string(QLatin1String(key));
        return !stored || *stored != value;
    };
    // Must be worked out before the writes below, which would make every value equal. A missing
    // key counts as different even from an empty text.
    const bool changed = differs(kTokenKey, token) || differs(kPhoneKey, phone) || differs(kNameKey, displayName);
    defaults_.setString(QLatin1String(kTokenKey), token);
    defaults_.setString(QLatin1String(kPhoneKey), phone);
    defaults_.setString(QLatin1String(kNameKey), displayName);
    if (changed)
        emit changedNotification();
}

void MeetingAccountStore::clear()
{
    // Read before the keys go; afterwards all three would be empty and no signal would follow.
    const bool wasSet = !token().isEmpty() || !phone().isEmpty() || !displayName().isEmpty();
    for (const char *key : {kTokenKey, kPhoneKey, kNameKey})
        defaults_.remove(QLatin1String(key));
    if (wasSet)
        emit changedNotification();
}

QString MeetingAccountStore::token() const
{
    return read(kTokenKey);
}
QString MeetingAccountStore::phone() const
{
    return read(kPhoneKey);
}
QString MeetingAccountStore::displayName() const
{
    return read(kNameKey);
}

QString MeetingAccountStore::read(const char *key) const
{
    return defaults_.string(QLatin1String(key)).value_or(QString());
}
