/*
 * Converts the reply's JSON into a payload value. parse() rejects the whole answer only over its
 * three required strings; the other keys go through converters that yield an empty optional,
 * replaced on the spot by a default, so one bad value does not lose the offer.
 */
#include "app/Update/AppUpdatePayload.h"

#include "app/Update/AppUpdateLogic.h"

namespace {

// Null for an absent key. The pointer refers into the object and is valid only as long as that is
// unchanged.
const qv::json::Json *member(const qv::json::Json &object, const char *key)
{
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

QString stringOr(const qv::json::Json &object, const char *key, const QString &fallback = {})
{
    return qv::json::qstring(object, key).value_or(fallback);
}

} // namespace

QString AppUpdatePayload::blockedNoticeText() const
{
    const QString notice = blockedNotice.trimmed();
    return notice.isEmpty() ? QStringLiteral("当前版本无法在应用内更新,请到网页重新下载安装包") : notice;
}

std::optional<AppUpdatePayload> AppUpdatePayload::parse(const qv::json::Json &data)
{
    if (!data.is_object())
        return std::nullopt;
    const auto platform = qv::json::qstring(data, "platform");
    const auto currentVersion = qv::json::qstring(data, "currentVersion");
    const auto latestVersion = qv::json::qstring(data, "latestVersion");
    if (!platform || !currentVersion || !latestVersion)
        return std::nullopt;

    AppUpdatePayload payload;
    payload.platform = *platform;
    payload.currentVersion = *currentVersion;
    payload.latestVersion = *latestVersion;
    payload.hasUpdate = AppUpdateLogic::boolValue(member(data, "hasUpdate")).value_or(false);
    payload.updateType = stringOr(data, "updateType", QStringLiteral("optional")).toLower();
    // Needs hasUpdate and updateType, so both are read first. With hasUpdate true, updateType
    // "FORCE" and no "force" key, the result is true; a readable "force" value takes precedence
    // over the type.
    payload.force = AppUpdateLogic::boolValue(member(data, "force"))
                        .value_or(payload.hasUpdate && payload.updateType == QLatin1String("force"));
    // Read with the strict converter, unlike the other flags; what it does not accept counts as
    // not blocked.
    payload.inAppUpdateBlocked = AppUpdateLogic::strictBoolValue(member(data, "inAppUpdateBlocked")).value_or(false);
    payload.downloadUrl = stringOr(data, "downloadUrl");
    payload.packageUrl = stringOr(data, "packageUrl");
    payload.fileName = stringOr(data, "fileName");
    payload.sizeBytes = AppUpdateLogic::int64Value(member(data, "sizeBytes")).value_or(0);
    payload.sha256 = stringOr(data, "sha256");
    payload.releaseNotes = stringOr(data, "releaseNotes");
    payload.publishedAt = AppUpdateLogic::int64Value(member(data, "publishedAt")).value_or(0);
    payload.source = stringOr(data, "source");
    payload.blockedNotice = stringOr(data, "blockedNotice");
    return payload;
}
