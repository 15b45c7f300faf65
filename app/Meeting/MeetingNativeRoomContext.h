#pragma once

#include "app/Meeting/MeetingNativeReaders.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

// What a room says about itself, what the client may do in it, and the policies the server hands
// out with a join, by role-policy calls and in room data messages.
namespace MeetingNative {

// The media server's credentials of a join.
struct LiveKitJoin {
    QString url;
    QString room;
    QString token;

    bool isUsable() const { return !url.isEmpty() && !token.isEmpty(); }
    // The "livekit" member of a join answer: set only when url, room and token are all non-empty
    // once blank-trimmed.
    static std::optional<LiveKitJoin> parse(const Json &value);

    bool operator==(const LiveKitJoin &) const = default;
};

struct RoomFeatures {
    bool dualCamera = false;
    bool annotationRelay = false;
    bool singleSharePublisher = false;
    bool away = false;
    bool screenShare = true;
    bool hand = true;
    bool videoDemand = true;

    static const RoomFeatures &meetingSet();
    static const RoomFeatures &classSet();
    // An absent or empty object gives the fallback; each member defaults to the fallback's value.
    static RoomFeatures parse(const Json &value, const RoomFeatures &fallback);

    bool operator==(const RoomFeatures &) const = default;
};

struct RoomContext {
    QString id;
    QString kind;
    std::int64_t protocolVersion = 1;
    std::int64_t userId = 0;
    QString identity;
    QString role; // full-trimmed, lower-cased
    QString name;
    RoomFeatures features;

    // Absent for an absent or empty object.
    static std::optional<RoomContext> parse(const Json &value, const QString &defaultKind);

    bool operator==(const RoomContext &) const = default;
};

struct RoomCapabilities {
    bool memberManagement = true;
    bool mediaPolicy = true;
    bool transcript = true;
    bool danmaku = true;
    bool subtitles = true;
    bool videoDemand = true;
    bool memberWall = true;
    bool shareZoom = true;
    bool classEndReminder = true;
    bool rating = false;
    bool annotation = true;
    bool autoMicOn = false;
    QString videoAspect = QStringLiteral("4:3");
    std::int64_t maxVideoTiles = 0;
    QStringList roles;
    bool classSession = false;
    bool shortLinkInvite = false;
    bool hud = false;
    bool away = false;
    bool claimHost = false;
    bool offlineDialog = false;

    // The fallback of a meeting join and of a class join.
    static const RoomCapabilities &meeting();
    static const RoomCapabilities &classroom();
    static RoomCapabilities parse(const Json &value, const RoomCapabilities &fallback);

    bool operator==(const RoomCapabilities &) const = default;
};

struct RolePolicy {
    std::int64_t hostUserId = 0;
    std::int64_t creatorUserId = 0;
    std::vector<std::int64_t> admins; // each > 0, in server order
    std::int64_t maxAdmins = 0;
    QString selfRole = QStringLiteral("participant");
    bool canReclaim = false;
    bool recording = true;
    bool captions = true;
    bool allowMultiDevice = true;
    std::int64_t version = 0;

    // "host", "admin" or "participant".
    QString roleOf(std::int64_t userId) const;
    // Absent only when `value` is no object; an empty object gives the defaults.
    static std::optional<RolePolicy> parse(const Json &value);

    bool operator==(const RolePolicy &) const = default;
};

struct MicPolicy {
    bool locked = false;
    bool canSpeak = true;
    bool isHost = false;
    QStringList affected;
    QStringList failed;

    static MicPolicy parse(const Json &object);

    bool operator==(const MicPolicy &) const = default;
};

struct VideoPolicy {
    bool enabled = true;
    bool gate = false;
    bool publish = true;
    bool standby = false;
    std::int64_t version = 0;
    std::int64_t pollMs = 500; // always within 500...10000

    static VideoPolicy parse(const Json &object);

    bool operator==(const VideoPolicy &) const = default;
};

} // namespace MeetingNative
