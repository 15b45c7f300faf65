/*
 * Cuts the account's gecos field at its first comma and passes the result, empty when there is no
 * entry, to the overload that supplies the fallback.
 */
#include "app/Home/HomeMeetingName.h"

#include <pwd.h>
#include <unistd.h>

QString quorvaneDefaultMeetingName()
{
    QString name;
    if (const passwd *entry = getpwuid(getuid()); entry && entry->pw_gecos)
        name = QString::fromLocal8Bit(entry->pw_gecos).section(QLatin1Char(','), 0, 0);
    return quorvaneDefaultMeetingName(name);
}

QString quorvaneDefaultMeetingName(const QString &fullName)
{
    const QString name = fullName.trimmed();
    return name.isEmpty() ? QStringLiteral("参会人") : name;
}
