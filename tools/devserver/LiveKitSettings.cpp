/*
 * Settles the room server's address and key pair from flags, environment and defaults, refusing a
 * set that could not work, and derives the HTTP base from the signalling URL.
 */
#include "tools/devserver/LiveKitSettings.h"

#include <QUrl>

namespace qv::devserver {
namespace {

Error settingsError(const QString &message)
{
    return Error {QStringLiteral("DevServerSettings"), 2, message};
}

} // namespace

Result<LiveKitSettings> LiveKitSettings::read(const FlagLookup &flag, const QProcessEnvironment &environment)
{
    const auto value = [&](const char *flagName, const char *variable, const char *fallback) {
        // A flag given with an empty value still wins, so an empty key flag ends in the error
        // below instead of the default. An empty environment variable counts as not set.
        if (auto given = flag(flagName))
            return *given;
        const QString fromEnvironment = environment.value(QString::fromLatin1(variable));
        return fromEnvironment.isEmpty() ? QString::fromLatin1(fallback) : fromEnvironment;
    };
    LiveKitSettings settings;
    settings.url = value("livekit-url", kUrlVariable, kDefaultUrl);
    settings.apiKey = value("livekit-api-key", kApiKeyVariable, kDefaultApiKey);
    settings.apiSecret = value("livekit-api-secret", kApiSecretVariable, kDefaultApiSecret).toUtf8();

    // Strict mode reports a malformed address instead of repairing it.
    const QUrl url(settings.url, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("ws") && scheme != QLatin1String("wss")))
        return settingsError(
            QStringLiteral("the LiveKit URL must be a ws:// or wss:// address, got \"%1\"").arg(settings.url));
    if (settings.apiKey.isEmpty() || settings.apiSecret.isEmpty())
        return settingsError(QStringLiteral("the LiveKit API key and secret must not be empty"));
    return settings;
}

QString LiveKitSettings::httpUrl() const
{
    QUrl url(this->url);
    url.setScheme(url.scheme().toLower() == QLatin1String("wss") ? QStringLiteral("https") : QStringLiteral("http"));
    return url.toString(QUrl::StripTrailingSlash);
}

} // namespace qv::devserver
