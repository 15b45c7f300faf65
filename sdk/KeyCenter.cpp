/*
 * Each getter passes its environment variable through a rule that falls back to the build's
 * default, then keeps the result in a function-local static, which C++ initialises once even when
 * several threads make the first call.
 */
#include "sdk/KeyCenter.h"

#include "sdk/BuildConfig.h"

#include <cstdlib>

namespace KeyCenter {
namespace {

// A variable that is set but empty gives an empty string, not nullopt; the three rules treat both
// as unset.
std::optional<QString> environment(const char *name)
{
    const char *value = std::getenv(name);
    return value ? std::optional<QString>(QString::fromUtf8(value)) : std::nullopt;
}

} // namespace

QString bizServerFrom(const std::optional<QString> &environmentValue)
{
    // Taken exactly as given: a deployment may rely on a trailing "/" or other spelling.
    if (environmentValue && !environmentValue->isEmpty())
        return *environmentValue;
    return QString::fromUtf8(BuildConfig::bizServerDefault);
}

QString meetingWebFrom(const std::optional<QString> &environmentValue)
{
    QString base = environmentValue.value_or(QString()).trimmed();
    if (base.isEmpty())
        base = QString::fromUtf8(BuildConfig::meetingWebDefault);
    // One slash goes at most, from the default too: "host/app/" becomes "host/app", but
    // "host/app//" becomes "host/app/".
    if (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

QString mediaRelayFrom(const std::optional<QString> &environmentValue)
{
    const QString endpoint = environmentValue.value_or(QString()).trimmed();
    return endpoint.isEmpty() ? QString::fromUtf8(BuildConfig::mediaRelayDefault) : endpoint;
}

QString BizServerURL()
{
    static const QString base = bizServerFrom(environment("QUORVANE_BIZ_SERVER"));
    return base;
}

QString MeetingWebURL()
{
    static const QString base = meetingWebFrom(environment("QUORVANE_MEETING_WEB"));
    return base;
}

QString MediaRelayURL()
{
    static const QString endpoint = mediaRelayFrom(environment("QUORVANE_MEDIA_RELAY"));
    return endpoint;
}

} // namespace KeyCenter
