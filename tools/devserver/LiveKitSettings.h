#pragma once

#include "platform/base/Result.h"

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>

#include <functional>
#include <optional>

namespace qv::devserver {

// Where the room server is and the key pair both sides sign with. A flag wins over its
// environment variable, which wins over the default; the defaults are tools/roomserver's own
// development pair, so the two servers agree out of the box on one machine.
struct LiveKitSettings {
    static constexpr const char *kDefaultUrl = "ws://127.0.0.1:7880";
    static constexpr const char *kDefaultApiKey = "devkey";
    static constexpr const char *kDefaultApiSecret = "quorvane-roomserver-loopback-dev-secret";

    static constexpr const char *kUrlVariable = "QUORVANE_DEVSERVER_LIVEKIT_URL";
    static constexpr const char *kApiKeyVariable = "QUORVANE_DEVSERVER_LIVEKIT_API_KEY";
    static constexpr const char *kApiSecretVariable = "QUORVANE_DEVSERVER_LIVEKIT_API_SECRET";

    QString url = QString::fromLatin1(kDefaultUrl);
    QString apiKey = QString::fromLatin1(kDefaultApiKey);
    QByteArray apiSecret = kDefaultApiSecret;

    // `flag` answers a flag's value when it was given. Fails on a URL that is not ws or wss and on an
    // empty key or secret; the message never contains the secret.
    using FlagLookup = std::function<std::optional<QString>(const char *flagName)>;
    static Result<LiveKitSettings> read(const FlagLookup &flag, const QProcessEnvironment &environment);

    // The room server's HTTP base (its room service), from the signalling URL.
    QString httpUrl() const;
};

} // namespace qv::devserver
