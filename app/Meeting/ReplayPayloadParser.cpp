/*
 * Builds replay items from loosely typed JSON by passing each field through a small reader that
 * checks the type and supplies a default. parseList() reads the viewer fields and hands each
 * object in "items" to parseAvailability(), which also flattens the nested "rating" object into
 * the item. Nothing is kept between calls.
 */
#include "app/Meeting/ReplayPayloadParser.h"

#include "app/Meeting/MeetingNativeReaders.h"

namespace {

using MeetingNative::int64;
using MeetingNative::member;
using qv::json::Json;

QString text(const Json &object, std::string_view key)
{
    return MeetingNative::text(member(object, key));
}

std::optional<bool> truth(const Json &object, std::string_view key)
{
    const Json &value = member(object, key);
    // Only a real JSON boolean counts: 1 or "true" gives nothing, so the caller can tell "not
    // said" from false.
    return value.is_boolean() ? std::optional<bool>(value.get<bool>()) : std::nullopt;
}

// Tells an absent key from one that is present with a null or ill-typed value, which the other
// readers treat alike.
bool has(const Json &object, std::string_view key)
{
    return object.is_object() && object.contains(key);
}

// Absent and null give nothing; any other value its number (an unreadable one 0).
std::optional<std::int64_t> intOrNil(const Json &object, std::string_view key)
{
    if (member(object, key).is_null())
        return std::nullopt;
    return int64(member(object, key));
}

// As intOrNil, with 0 giving nothing too.
std::optional<std::int64_t> int64OrNil(const Json &object, std::string_view key)
{
    const std::optional<std::int64_t> value = intOrNil(object, key);
    // An empty optional never equals 0, so it passes through as empty. A value of 0 becomes empty,
    // while 90000 stays 90000.
    return value == 0 ? std::nullopt : value;
}

QStringList texts(const Json &value)
{
    QStringList result;
    // Elements that are not strings are skipped and the order is kept: ["a", 3, "b"] gives "a",
    // "b". Anything but an array gives an empty list.
    if (value.is_array())
        for (const Json &element : value)
            if (element.is_string())
                result.append(qv::json::toQString(element.get<std::string>()));
    return result;
}

} // namespace

namespace ReplayPayloadParser {

ReplayListResult parseList(const Json &data)
{
    ReplayListResult result {text(data, "mode"), text(data, "userId"), text(data, "role"), {}};
    if (const Json &items = member(data, "items"); items.is_array())
        for (const Json &item : items)
            if (item.is_object())
                result.items.push_back(parseAvailability(item));
    return result;
}

ReplayItem parseAvailability(const Json &item)
{
    ReplayItem r;
    r.roomId = text(item, "roomId");
    r.lessonId = text(item, "lessonId");
    // Only a missing key becomes "error"; a status that is present but ill-typed takes what text()
    // makes of it.
    r.status = has(item, "status") ? text(item, "status") : QStringLiteral("error");
    r.message = text(item, "message");
    r.playableTiles = int64(member(item, "playableTiles"));
    r.durationMs = int64OrNil(item, "durationMs");
    r.skuName = text(item, "skuName");
    r.role = text(item, "role");
    r.userId = text(item, "userId");
    r.uid = int64(member(item, "uid"));
    r.lastJoinAt = int64(member(item, "lastJoinAt"));
    r.startAt = int64(member(item, "startAt"));
    r.endAt = int64(member(item, "endAt"));
    // Stays empty when the server does not say, unlike canHide below, where silence means false.
    r.canRate = truth(item, "canRate");
    r.replayUrl = text(item, "replayUrl");
    r.shareText = text(item, "shareText");
    r.canHide = truth(item, "canHide").value_or(false);
    r.replaySource = text(item, "replaySource");
    r.conferenceNo = text(item, "conferenceNo");
    // Without a rating object the defaults of ReplayItem stand, so the score stays 0, which means
    // not rated.
    if (const Json &rating = member(item, "rating"); rating.is_object()) {
        r.score = intOrNil(rating, "score").value_or(0);
        r.scoreText = text(rating, "scoreText");
        r.ratingTags = texts(member(rating, "tags"));
        r.ratingComment = text(rating, "comment");
        r.hostName = text(rating, "hostName");
    }
    return r;
}

} // namespace ReplayPayloadParser
