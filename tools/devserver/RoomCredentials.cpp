/*
 * Builds signed JSON Web Tokens for the room server, for participants and for the server's own
 * admin calls. Both kinds start from the same base claims, which carry issuer, subject, lifetime
 * and grant, and end in sign(), which turns claims and secret into the token text. Nothing is
 * stored per token, so each call mints a new one from the current clock.
 */
#include "tools/devserver/RoomCredentials.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace qv::devserver {
namespace {

QByteArray base64url(const QByteArray &bytes)
{
    // JWT segments use the URL alphabet without "=" padding; the signature also covers this exact
    // text.
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QByteArray hmacSha256(const QByteArray &key, const QByteArray &message)
{
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.constData(), int(key.size()), reinterpret_cast<const unsigned char *>(message.constData()),
         std::size_t(message.size()), mac, &length);
    return QByteArray(reinterpret_cast<const char *>(mac), int(length));
}

// Compact JSON; every text here comes from a QString, so it is valid UTF-8.
QByteArray compact(const json::Json &value)
{
    // With the replace handler, a stray invalid byte becomes a replacement character instead of
    // making dump() throw.
    return QByteArray::fromStdString(value.dump(-1, ' ', false, json::Json::error_handler_t::replace));
}

} // namespace

RoomCredentials::RoomCredentials(LiveKitSettings settings, Clock &clock)
    : settings_(std::move(settings))
    , clock_(clock)
{}

QString RoomCredentials::sign(const json::Json &claims, const QByteArray &secret)
{
    static const QByteArray header = base64url(R"({"alg":"HS256","typ":"JWT"})");
    // The MAC is taken over the encoded header and claims, dot included, so the same bytes must go
    // into the token unchanged.
    const QByteArray input = header + '.' + base64url(compact(claims));
    return QString::fromLatin1(input + '.' + base64url(hmacSha256(secret, input)));
}

json::Json RoomCredentials::claims(const QString &subject, std::int64_t ttlSeconds, json::Json grant) const
{
    // JWT times are in whole seconds while the clock gives milliseconds: 1500999 ms becomes 1500,
    // and a 600 s token then expires at 2100.
    const std::int64_t now = clock_.nowMs() / 1000;
    return {{"iss", settings_.apiKey.toStdString()},
            {"sub", subject.toStdString()},
            {"nbf", now},
            {"exp", now + ttlSeconds},
            {"video", std::move(grant)}};
}

json::Json RoomCredentials::joinCredentials(const RoomSeat &seat) const
{
    // The local variable hides the method of the same name, so the call needs this->.
    json::Json claims = this->claims(seat.identity, kJoinTtlSeconds,
                                     {{"room", seat.room.toStdString()},
                                      {"roomJoin", true},
                                      {"canPublish", true},
                                      {"canSubscribe", true},
                                      {"canPublishData", true},
                                      {"canUpdateOwnMetadata", true}});
    // Without this list the grant allows every source, so a locked microphone is expressed by
    // naming all the others.
    if (!seat.microphone)
        claims["video"]["canPublishSources"] = {"camera", "screen_share", "screen_share_audio"};
    claims["name"] = seat.name.toStdString();
    // Peers read the account number from the metadata a participant joins with.
    claims["metadata"] = compact({{"userId", seat.userId}}).toStdString();
    return {{"url", settings_.url.toStdString()},
            {"room", seat.room.toStdString()},
            {"token", sign(claims, settings_.apiSecret).toStdString()}};
}

// Short-lived, so it is meant to be minted for each request, as RoomService::call does, rather
// than kept.
QString RoomCredentials::adminToken(const QString &room) const
{
    return sign(claims(QStringLiteral("quorvane-devserver"), kAdminTtlSeconds,
                       {{"room", room.toStdString()}, {"roomAdmin", true}}),
                settings_.apiSecret);
}

} // namespace qv::devserver
