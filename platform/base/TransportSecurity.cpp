/*
 * Judges an endpoint from its URL text alone, without resolving or contacting the host.
 */
#include "platform/base/TransportSecurity.h"

#include <QUrl>

bool quorvaneTransportIsSecure(const QString &url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid())
        return false;
    const QString scheme = parsed.scheme().toLower();
    if (scheme.isEmpty())
        return false;
    if (scheme == QLatin1String("https") || scheme == QLatin1String("wss"))
        return true;
    if (scheme != QLatin1String("http") && scheme != QLatin1String("ws"))
        return false;
    const QString host = parsed.host().toLower();
    return host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost") || host == QLatin1String("::1");
}
