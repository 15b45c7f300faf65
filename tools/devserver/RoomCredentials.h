#pragma once

#include "platform/base/Clock.h"
#include "platform/base/Json.h"
#include "tools/devserver/LiveKitSettings.h"

#include <QByteArray>
#include <QString>

namespace qv::devserver {

// Who joins a room, as the access token names them.
struct RoomSeat {
    QString room;     // LiveKit room name
    QString identity; // LiveKit identity
    QString name;     // display name
    std::int64_t userId = 0;
    bool microphone = true; // false while the meeting's microphones are locked for this seat
};

// Mints the room server's HS256 access tokens in LiveKit's claim layout (`iss` the API key, `sub`
// the identity, `nbf`/`exp`, a `video` grant) and hands them out as a join answer's "livekit" member.
class RoomCredentials {
public:
    static constexpr std::int64_t kJoinTtlSeconds = 6 * 3600;
    static constexpr std::int64_t kAdminTtlSeconds = 600;

    RoomCredentials(LiveKitSettings settings, Clock &clock);

    const LiveKitSettings &settings() const { return settings_; }

    // {"url", "room", "token"} for a participant who may publish, subscribe, send data and set
    // its own metadata and attributes (the clients publish their role, camera and hand there).
    json::Json joinCredentials(const RoomSeat &seat) const;
    // A token for the room service, limited to one room.
    QString adminToken(const QString &room) const;

    // HS256 over `claims` with `secret`: base64url(header).base64url(claims).base64url(mac).
    static QString sign(const json::Json &claims, const QByteArray &secret);

private:
    json::Json claims(const QString &subject, std::int64_t ttlSeconds, json::Json grant) const;

    LiveKitSettings settings_;
    Clock &clock_;
};

} // namespace qv::devserver
