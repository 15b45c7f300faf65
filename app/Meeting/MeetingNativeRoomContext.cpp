/*
 * Reads the server's JSON into plain value structs, leniently: a missing member takes a default,
 * and an unusable container gives nullopt or the caller's fallback instead of an error.
 * RoomContext::parse reads the room's kind first, because the kind picks the feature preset that
 * RoomFeatures::parse then overlays with the members sent. RoomCapabilities::parse overlays a
 * preset in the same way, but its caller chooses which one. The presets are function-local
 * statics, built on first use and handed out by const reference, so a parser works on its own copy
 * and leaves them unchanged.
 */
#include "app/Meeting/MeetingNativeRoomContext.h"

#include <algorithm>

namespace MeetingNative {
namespace {

// The non-empty strings of an array, full-trimmed, that are still non-empty.
QStringList trimmedTexts(const Json &value)
{
    QStringList texts;
    if (!value.is_array())
        return texts;
    for (const Json &element : value) {
        // Order and duplicates are kept: [" a ", "  ", "b"] gives ["a", "b"].
        const QString trimmed = fullTrimmed(text(element));
        if (!trimmed.isEmpty())
            texts.append(trimmed);
    }
    return texts;
}

} // namespace

std::optional<LiveKitJoin> LiveKitJoin::parse(const Json &value)
{
    if (!value.is_object())
        return std::nullopt;
    // Trimming comes before the emptiness test, so a token made only of blanks rejects the whole
    // join, and the struct carries the trimmed strings. `room` is required here although
    // isUsable() does not look at it.
    LiveKitJoin join {blankTrimmed(text(member(value, "url"))), blankTrimmed(text(member(value, "room"))),
                      blankTrimmed(text(member(value, "token")))};
    if (join.url.isEmpty() || join.room.isEmpty() || join.token.isEmpty())
        return std::nullopt;
    return join;
}

const RoomFeatures &RoomFeatures::meetingSet()
{
    // The struct's own member defaults are the meeting preset, so editing a default there also
    // changes what a meeting falls back to.
    static const RoomFeatures set;
    return set;
}

const RoomFeatures &RoomFeatures::classSet()
{
    // Values go by position in the struct's declaration order: the first six features are on and
    // the last, videoDemand, is off. Since each member is a bool, reordering them would still
    // compile and silently shift these values.
    static const RoomFeatures set {true, true, true, true, true, true, false};
    return set;
}

RoomFeatures RoomFeatures::parse(const Json &value, const RoomFeatures &fallback)
{
    if (!isNonEmptyObject(value))
        return fallback;
    // Positional too, so the entries must follow the declaration order. With the class preset as
    // fallback, {"hand": false} turns off hand and keeps the preset's other six values.
    return {
        boolean(member(value, "dualCamera"), fallback.dualCamera),
        boolean(member(value, "annotationRelay"), fallback.annotationRelay),
        boolean(member(value, "singleSharePublisher"), fallback.singleSharePublisher),
        boolean(member(value, "away"), fallback.away),
        boolean(member(value, "screenShare"), fallback.screenShare),
        boolean(member(value, "hand"), fallback.hand),
        boolean(member(value, "videoDemand"), fallback.videoDemand),
    };
}

std::optional<RoomContext> RoomContext::parse(const Json &value, const QString &defaultKind)
{
    if (!isNonEmptyObject(value))
        return std::nullopt;
    RoomContext room;
    room.id = text(member(value, "id"));
    room.kind = text(member(value, "kind"), defaultKind);
    // Zero and negative numbers become 1, so the version is at least 1.
    room.protocolVersion = std::max<std::int64_t>(1, int64(member(value, "protocol")));
    room.userId = int64(member(value, "userId"));
    room.identity = text(member(value, "identity"));
    room.role = fullTrimmed(text(member(value, "role"))).toLower();
    room.name = text(member(value, "name"));
    const Json &features = member(value, "features");
    // Needs room.kind, so it must come after the kind is read, which may itself be defaultKind.
    // The match is exact and case-sensitive, and kind is not normalised as role is: "Class" would
    // get the meeting set.
    room.features = RoomFeatures::parse(features, room.kind == QLatin1String("class") ? RoomFeatures::classSet()
                                                                                      : RoomFeatures::meetingSet());
    return room;
}

const RoomCapabilities &RoomCapabilities::meeting()
{
    static const RoomCapabilities preset = [] {
        RoomCapabilities c;
        c.roles = {QStringLiteral("host"), QStringLiteral("admin"), QStringLiteral("participant")};
        return c;
    }();
    return preset;
}

const RoomCapabilities &RoomCapabilities::classroom()
{
    static const RoomCapabilities preset = [] {
        RoomCapabilities c;
        // Only the differences from the struct's defaults are listed; memberWall, shareZoom,
        // classEndReminder and annotation stay on and rating stays off. A capability added to the
        // struct therefore reaches classes with its default unless it is named here.
        c.memberManagement = c.mediaPolicy = c.transcript = c.danmaku = c.subtitles = c.videoDemand = false;
        c.autoMicOn = c.classSession = c.shortLinkInvite = c.hud = c.away = c.claimHost = c.offlineDialog = true;
        c.roles = {QStringLiteral("HOST"), QStringLiteral("PARTICIPANT")};
        return c;
    }();
    return preset;
}

RoomCapabilities RoomCapabilities::parse(const Json &value, const RoomCapabilities &fallback)
{
    if (!isNonEmptyObject(value))
        return fallback;
    RoomCapabilities c = fallback;
    // Maps each JSON key to the bool member it sets, so a new flag needs a row here to be read
    // from the server. The first row spells out std::pair because the element type is deduced from
    // it; the braced rows after it cannot supply one.
    for (auto [key, field] : {std::pair {"memberManagement", &RoomCapabilities::memberManagement},
                              {"mediaPolicy", &RoomCapabilities::mediaPolicy},
                              {"transcript", &RoomCapabilities::transcript},
                              {"danmaku", &RoomCapabilities::danmaku},
                              {"subtitles", &RoomCapabilities::subtitles},
                              {"videoDemand", &RoomCapabilities::videoDemand},
                              {"memberWall", &RoomCapabilities::memberWall},
                              {"shareZoom", &RoomCapabilities::shareZoom},
                              {"classEndReminder", &RoomCapabilities::classEndReminder},
                              {"rating", &RoomCapabilities::rating},
                              {"annotation", &RoomCapabilities::annotation},
                              {"autoMicOn", &RoomCapabilities::autoMicOn},
                              {"classSession", &RoomCapabilities::classSession},
                              {"shortLinkInvite", &RoomCapabilities::shortLinkInvite},
                              {"hud", &RoomCapabilities::hud},
                              {"away", &RoomCapabilities::away},
                              {"claimHost", &RoomCapabilities::claimHost},
                              {"offlineDialog", &RoomCapabilities::offlineDialog}})
        c.*field = boolean(member(value, key), fallback.*field);
    c.videoAspect = text(member(value, "videoAspect"), fallback.videoAspect);
    c.maxVideoTiles = int64(member(value, "maxVideoTiles"));
    const Json &roles = member(value, "roles");
    // The roles are replaced as a whole or not at all: ["HOST", 3] keeps the fallback's list,
    // since one element is no string. An empty array passes the test and leaves no roles. The
    // check also ensures that get<std::string>() below meets strings only.
    if (roles.is_array() && std::all_of(roles.begin(), roles.end(), [](const Json &r) { return r.is_string(); })) {
        c.roles.clear();
        for (const Json &role : roles)
            c.roles.append(qv::json::toQString(role.get<std::string>()));
    }
    return c;
}

QString RolePolicy::roleOf(std::int64_t userId) const
{
    // An unset host is 0, so without the > 0 test user 0 would count as the host. The host is
    // tested before the admins: with host 7 and admins {7, 9}, user 7 is "host" and user 9 is
    // "admin".
    if (userId > 0 && userId == hostUserId)
        return QStringLiteral("host");
    if (userId > 0 && std::find(admins.begin(), admins.end(), userId) != admins.end())
        return QStringLiteral("admin");
    return QStringLiteral("participant");
}

std::optional<RolePolicy> RolePolicy::parse(const Json &value)
{
    if (!value.is_object())
        return std::nullopt;
    RolePolicy policy;
    policy.hostUserId = int64(member(value, "hostUserId"));
    policy.creatorUserId = int64(member(value, "creatorUserId"));
    const Json &admins = member(value, "admins");
    // Ids of 0 or less are dropped, which keeps the list's rule; duplicates stay. Something other
    // than an array leaves the list empty.
    if (admins.is_array())
        for (const Json &admin : admins)
            if (const std::int64_t id = int64(admin); id > 0)
                policy.admins.push_back(id);
    policy.maxAdmins = std::max<std::int64_t>(0, int64(member(value, "maxAdmins")));
    policy.selfRole = text(member(value, "selfRole"), QStringLiteral("participant"));
    policy.canReclaim = boolean(member(value, "canReclaim"), false);
    const Json &media = member(value, "media");
    // These three switches sit in the nested "media" object and count as on unless the server says
    // otherwise.
    policy.recording = boolean(member(media, "recording"), true);
    policy.captions = boolean(member(media, "captions"), true);
    policy.allowMultiDevice = boolean(member(media, "allowMultiDevice"), true);
    policy.version = int64(member(value, "version"));
    return policy;
}

MicPolicy MicPolicy::parse(const Json &object)
{
    return {
        boolean(member(object, "locked"), false), boolean(member(object, "canSpeak"), true),
        boolean(member(object, "isHost"), false), trimmedTexts(member(object, "affected")),
        trimmedTexts(member(object, "failed")),
    };
}

VideoPolicy VideoPolicy::parse(const Json &object)
{
    // The clamp keeps the poll interval within bounds whatever the server sends: 200 becomes 500,
    // 3000 stays and 60000 becomes 10000.
    return {
        boolean(member(object, "enabled"), true), boolean(member(object, "gate"), false),
        boolean(member(object, "publish"), true), boolean(member(object, "standby"), false),
        int64(member(object, "version")),         std::clamp<std::int64_t>(int64(member(object, "pollMs")), 500, 10000),
    };
}

} // namespace MeetingNative
