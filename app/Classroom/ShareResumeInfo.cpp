/*
 * Converts a share resume record to a JSON object and back. Writing puts down the required fields
 * first and adds an optional key only when it has a value. Reading goes in stages, the uid, then
 * the seven required texts, then the five optionals, and refuses the whole record rather than
 * return a partly filled one.
 */
#include "app/Classroom/ShareResumeInfo.h"

namespace {

using qv::json::Json;

// Null means the key is absent. Otherwise the pointer leads into `object` and is good only while
// that object lives unchanged.
const Json *member(const Json &object, const char *key)
{
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// An absent key, a null or another type gives nothing, but an empty string counts as a value.
std::optional<QString> requiredText(const Json &object, const char *key)
{
    const Json *value = member(object, key);
    if (!value || !value->is_string())
        return std::nullopt;
    return qv::json::toQString(value->get<std::string>());
}

// A present optional of the wrong type spoils the record: `ok` turns false.
std::optional<std::int64_t> optionalInteger(const Json &object, const char *key, bool &ok)
{
    const Json *value = member(object, key);
    // Absent and null both mean "no value" and leave `ok` alone.
    if (!value || value->is_null())
        return std::nullopt;
    // A value such as 1.5 is no integer and never reaches toInt64. It ends like a failed
    // conversion, with `ok` false. `ok` is never set back to true here, so one bad key is enough
    // among several.
    const auto integer = value->is_number_integer() ? qv::json::toInt64(*value) : std::nullopt;
    if (!integer)
        ok = false;
    return integer;
}

std::optional<QString> optionalText(const Json &object, const char *key, bool &ok)
{
    const Json *value = member(object, key);
    if (!value || value->is_null())
        return std::nullopt;
    if (!value->is_string()) {
        ok = false;
        return std::nullopt;
    }
    return qv::json::toQString(value->get<std::string>());
}

} // namespace

Json ShareResumeInfo::toJson() const
{
    Json object = {
        {"roomId", qv::json::toStd(roomId)},
        {"uid", uid},
        {"role", qv::json::toStd(role)},
        {"hostName", qv::json::toStd(hostName)},
        {"participantName", qv::json::toStd(participantName)},
        {"participantId", qv::json::toStd(participantId)},
        {"roomName", qv::json::toStd(roomName)},
        {"shareSelection", qv::json::toStd(shareSelection)},
    };
    if (classEndAt)
        object["classEndAt"] = *classEndAt;
    if (joinDeadline)
        object["joinDeadline"] = *joinDeadline;
    if (lessonId)
        object["lessonId"] = qv::json::toStd(*lessonId);
    if (classStartAt)
        object["classStartAt"] = *classStartAt;
    if (classEndScheduledAt)
        object["classEndScheduledAt"] = *classEndScheduledAt;
    return object;
}

std::optional<ShareResumeInfo> ShareResumeInfo::fromJson(const Json &object)
{
    if (!object.is_object())
        return std::nullopt;
    ShareResumeInfo info;
    // Only a JSON integer is a uid: a fraction or a number beyond 64 bits (read as floating point)
    // is refused like any other wrong type.
    const Json *uid = member(object, "uid");
    if (!uid || !uid->is_number_integer())
        return std::nullopt;
    const auto uidValue = qv::json::toUInt64(*uid);
    if (!uidValue)
        return std::nullopt;
    info.uid = *uidValue;
    // Pairs each key with the field it fills. Only the type is checked, not the content, so role
    // and shareSelection may hold any text and their users must check it.
    const struct {
        const char *key;
        QString ShareResumeInfo::*field;
    } texts[] = {
        {"roomId", &ShareResumeInfo::roomId},
        {"role", &ShareResumeInfo::role},
        {"hostName", &ShareResumeInfo::hostName},
        {"participantName", &ShareResumeInfo::participantName},
        {"participantId", &ShareResumeInfo::participantId},
        {"roomName", &ShareResumeInfo::roomName},
        {"shareSelection", &ShareResumeInfo::shareSelection},
    };
    for (const auto &text : texts) {
        auto value = requiredText(object, text.key);
        if (!value)
            return std::nullopt;
        info.*text.field = std::move(*value);
    }
    // One flag gathers the result of all five reads and is tested once after them: {"classEndAt":
    // "x"} turns it false, and good values in the other four do not save the record.
    bool ok = true;
    info.classEndAt = optionalInteger(object, "classEndAt", ok);
    info.joinDeadline = optionalInteger(object, "joinDeadline", ok);
    info.lessonId = optionalText(object, "lessonId", ok);
    info.classStartAt = optionalInteger(object, "classStartAt", ok);
    info.classEndScheduledAt = optionalInteger(object, "classEndScheduledAt", ok);
    if (!ok)
        return std::nullopt;
    return info;
}
