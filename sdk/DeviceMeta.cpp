/*
 * Gathers the version, machine, system and identity values that describe an installation, each
 * with a fallback when its source is missing. The values are worked out independently, and only
 * deviceId() writes anything, under a lock that covers both the lookup and the store.
 */
#include "sdk/DeviceMeta.h"

#include "platform/base/Json.h"
#include "platform/base/UserDefaults.h"
#include "sdk/BuildConfig.h"

#include <sys/utsname.h>

#include <QCoreApplication>
#include <QFile>
#include <QHostInfo>
#include <QRegularExpression>
#include <QUuid>

#include <mutex>

namespace DeviceMeta {

QString appVersion()
{
    // An installed bundle names its version in bundle.json beside bin/; a build tree has none.
    if (QCoreApplication::instance()) {
        // The path starts from the executable's directory, which Qt knows only once the
        // application object exists. A missing file, or a missing or empty "version", falls
        // through to the compiled value.
        const auto info =
            qv::json::readFile(QCoreApplication::applicationDirPath() + QStringLiteral("/../bundle.json"));
        if (info && info->is_object())
            if (const auto version = qv::json::qstring(*info, "version"); version && !version->isEmpty())
                return *version;
    }
    return QString::fromUtf8(BuildConfig::appVersion);
}

std::optional<QString> hardwareModel(const QString &dmiDirectory)
{
    QFile file(dmiDirectory + QStringLiteral("/product_name"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.read(256);
    // Cuts at the first NUL so that padding does not end up in the name; trimming then drops a
    // line end, and a blank name counts as none.
    if (const qsizetype nul = bytes.indexOf('\0'); nul >= 0)
        bytes.truncate(nul);
    const QString model = QString::fromUtf8(bytes).trimmed();
    if (model.isEmpty())
        return std::nullopt;
    return model;
}

QString deviceModel()
{
    if (const auto model = hardwareModel())
        return *model;
    return QHostInfo::localHostName();
}

QString osVersionFromRelease(const QString &release)
{
    // "6.1.0-18-amd64" -> 6.1.0; missing parts count as 0.
    static const QRegularExpression leading(QStringLiteral("^(\\d+)(?:\\.(\\d+))?(?:\\.(\\d+))?"));
    const auto match = leading.match(release);
    QStringList parts;
    for (int i = 1; i <= 3; ++i) {
        const QString part = match.hasMatch() ? match.captured(i) : QString();
        // Going through a number drops leading zeros, so "5.04-rc1" gives 5.4.0; a part too large
        // for 64 bits becomes 0.
        parts << (part.isEmpty() ? QStringLiteral("0") : QString::number(part.toULongLong()));
    }
    return parts.join(QLatin1Char('.'));
}

QString osVersion()
{
    utsname name {};
    // The empty text matches nothing, so a failed call reports "0.0.0".
    if (::uname(&name) != 0)
        return osVersionFromRelease(QString());
    return osVersionFromRelease(QString::fromUtf8(name.release));
}

QString deviceId(qv::UserDefaults &defaults)
{
    // Two threads asking at once on a fresh install must agree on one identifier.
    static std::mutex lock;
    std::lock_guard guard(lock);
    const QString key = QString::fromLatin1(kDeviceIdKey);
    if (const auto stored = defaults.string(key)) {
        const QString trimmed = stored->trimmed();
        // A blank stored value counts as missing and is replaced below; otherwise the trimmed text
        // is returned and the stored one left as it is.
        if (!trimmed.isEmpty())
            return trimmed;
    }
    // The 36 characters of a UUID without braces lose their four hyphens, which leaves 32.
    const QString fresh = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().remove(QLatin1Char('-'));
    defaults.setString(key, fresh);
    return fresh;
}

QString userName(Quorvane::Role role, const QString &hostName, const QString &participantName)
{
    return (role == Quorvane::Role::host ? hostName : participantName).trimmed();
}

QString deviceId()
{
    return deviceId(qv::UserDefaults::standard());
}

} // namespace DeviceMeta
