/*
 * Holds the updater's decisions as functions without state. One group builds the check's address,
 * opens the reply's envelope and reads loosely typed JSON values, leaving the payload's fields to
 * AppUpdatePayload. Another words sizes and progress for display. The package rules build on each
 * other: a server-given name is cleaned first, its extension is then matched to the platform, and
 * that joins address, digest form and size in the decision to download early. Refusals come back
 * as nothing, false or a reason text.
 */
#include "app/Update/AppUpdateLogic.h"

#include "platform/base/SignedManifest.h"
#include "platform/base/Text.h"
#include "platform/base/TransportSecurity.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <limits>

namespace AppUpdateLogic {
namespace {

// A JSON number as a whole 64-bit value; nothing for a fraction or a number beyond 64 bits.
std::optional<bool> wholeNumberIsNonZero(const qv::json::Json &value)
{
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>() != 0;
    if (value.is_number_integer())
        return value.get<std::int64_t>() != 0;
    const double number = value.get<double>();
    constexpr double kLimit = 9223372036854775808.0; // 2^63
    // 2.0 counts as whole and gives true, while 0.5 gives nothing. The upper bound is exclusive
    // because 2^63 is one past the largest signed value, whereas -2^63 still fits.
    if (!std::isfinite(number) || std::trunc(number) != number || number >= kLimit || number < -kLimit)
        return std::nullopt;
    return number != 0;
}

} // namespace

std::optional<QUrl> requestURL(const QString &baseURL, const QString &platform, const QString &version)
{
    QString base = baseURL.trimmed();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    if (base.isEmpty())
        return std::nullopt;
    QUrl url(base + QStringLiteral("/api/v1/app/update"), QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    // Both values are encoded before they are joined, so a reserved character cannot split the
    // query: version "1.0+5" is sent as "1.0%2B5".
    url.setQuery(QStringLiteral("platform=") + QString::fromLatin1(QUrl::toPercentEncoding(platform)) +
                     QStringLiteral("&version=") + QString::fromLatin1(QUrl::toPercentEncoding(version)),
                 QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

std::optional<AppUpdatePayload> parseResponse(const QByteArray &body)
{
    const auto document = qv::json::parse(body);
    if (!document || !document->is_object())
        return std::nullopt;
    const auto code = document->find("code");
    // A code that cannot be read as an integer is an empty optional, which compares unequal to 0
    // and is refused like a non-zero code. JSON false reads as 0 and passes.
    if (code == document->end() || int64Value(&*code) != 0)
        return std::nullopt;
    const auto data = document->find("data");
    if (data == document->end() || !data->is_object())
        return std::nullopt;
    return AppUpdatePayload::parse(*data);
}

bool shouldSkipRealCheck(const QStringList &arguments, const std::map<QString, QString> &environment)
{
    // The value must be exactly "1"; "true" or "0" leaves the check on.
    const auto disabled = environment.find(QStringLiteral("QUORVANE_DISABLE_UPDATE_CHECK"));
    if (disabled != environment.end() && disabled->second == QLatin1String("1"))
        return true;
    return std::any_of(arguments.begin(), arguments.end(), [](const QString &argument) {
        // The whole argument must equal a flag, so "-link" matches but "-link=x" does not.
        return std::any_of(selfCheckArguments.begin(), selfCheckArguments.end(),
                           [&](const char *flag) { return argument == QLatin1String(flag); });
    });
}

QString displayReleaseNotes(const QString &text, qsizetype limit)
{
    const QString trimmed = text.trimmed();
    // A limit below 1 means no clipping. Counting user-perceived characters keeps a combined emoji
    // whole. With limit 3, "abcde" becomes "abc…", so the result can be one character longer than
    // the limit.
    if (limit < 1 || qv::text::graphemeCount(trimmed) <= limit)
        return trimmed;
    return qv::text::clipGraphemes(trimmed, limit) + QStringLiteral("…");
}

std::optional<bool> boolValue(const qv::json::Json *value)
{
    if (!value || value->is_null())
        return std::nullopt;
    if (value->is_boolean())
        return value->get<bool>();
    // Here a whole number other than 0 is true, so 2 gives true; strictBoolValue gives nothing for
    // it.
    if (value->is_number())
        return wholeNumberIsNonZero(*value);
    if (value->is_string()) {
        // Case is ignored but spaces are not trimmed: "TRUE" is true, while " true" and "yes" give
        // nothing.
        const QString text = qv::json::toQString(value->get<std::string>()).toLower();
        if (text == QLatin1String("true") || text == QLatin1String("1"))
            return true;
        if (text == QLatin1String("false") || text == QLatin1String("0"))
            return false;
    }
    return std::nullopt;
}

std::optional<bool> strictBoolValue(const qv::json::Json *value)
{
    if (!value || value->is_null())
        return std::nullopt;
    if (value->is_boolean())
        return value->get<bool>();
    // Numbers other than 1 and 0 fall through to nothing, as do strings, including "true" and "1".
    // Callers can thus tell a clear answer from a doubtful one.
    if (value->is_number()) {
        const double number = value->get<double>();
        if (number == 1)
            return true;
        if (number == 0)
            return false;
    }
    return std::nullopt;
}

std::optional<std::int64_t> int64Value(const qv::json::Json *value)
{
    if (!value || value->is_null())
        return std::nullopt;
    // Booleans are read as 1 and 0, so a flag sent in place of a number still has a value.
    if (value->is_boolean())
        return value->get<bool>() ? 1 : 0;
    if (value->is_number())
        return qv::json::toInt64(*value);
    if (value->is_string())
        return qv::json::parseDecimalInt64(value->get<std::string>());
    return std::nullopt;
}

QString formatBytes(std::int64_t bytes)
{
    // Negative counts are shown as 0 B. The unit is chosen before rounding, so 1048575 bytes stay
    // below the megabyte step and print as "1024 KB", while 1048576 print as "1.0 MB".
    const std::int64_t n = std::max<std::int64_t>(0, bytes);
    const double megabytes = double(n) / 1048576.0;
    if (megabytes >= 100)
        return QString::asprintf("%.0f MB", megabytes);
    if (megabytes >= 1)
        return QString::asprintf("%.1f MB", megabytes);
    const double kilobytes = double(n) / 1024.0;
    if (kilobytes >= 1)
        return QString::asprintf("%.0f KB", kilobytes);
    return QString::number(n) + QStringLiteral(" B");
}

QString downloadStatusText(std::int64_t downloadedBytes, std::int64_t totalBytes)
{
    // A total below 1 means the size is unknown. Leaving here also keeps the division below from
    // meeting a zero.
    if (totalBytes < 1) {
        if (downloadedBytes < 1)
            return QStringLiteral("正在下载更新包…");
        return QStringLiteral("正在下载更新包（已下载 ") + formatBytes(downloadedBytes) + QStringLiteral("）");
    }
    const std::int64_t downloaded = std::max<std::int64_t>(0, downloadedBytes);
    // The share is capped at 1, so receiving more than announced still shows 100%. For example,
    // 524288 of 1048576 bytes reads 50%, with 512 KB / 1.0 MB in the brackets.
    const double percent = std::min(1.0, double(downloaded) / double(totalBytes)) * 100.0;
    return QStringLiteral("正在下载更新包 ") + QString::number(std::llround(percent)) + QStringLiteral("%（") +
           formatBytes(downloaded) + QStringLiteral(" / ") + formatBytes(totalBytes) + QStringLiteral("）");
}

std::optional<QString> sanitizedFileName(const QString &name)
{
    QString text = name.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    // Backslashes count as separators too, so "..\..\a.tgz" is cut down to "a.tgz" rather than
    // kept as one odd name.
    text.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QStringList pieces = text.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return std::nullopt;
    QString last;
    const QString piece = pieces.last();
    for (qsizetype i = 0; i < piece.size(); ++i) {
        // A surrogate pair is judged as one code point and kept or dropped whole; the step at the
        // loop's end skips its second unit. Looking at single units would miss format characters
        // beyond U+FFFF.
        const char32_t code = piece.at(i).isHighSurrogate() && i + 1 < piece.size()
                                  ? QChar::surrogateToUcs4(piece.at(i), piece.at(i + 1))
                                  : piece.at(i).unicode();
        const qsizetype width = code > 0xFFFF ? 2 : 1;
        const auto category = QChar::category(code);
        if (category != QChar::Other_Control && category != QChar::Other_Format)
            last += piece.mid(i, width);
        i += width - 1;
    }
    // Trimming and the dot tests come after the removal because it can expose such a name: two
    // dots with a zero-width character between them become "..".
    last = last.trimmed();
    if (last.isEmpty() || last == QLatin1String(".") || last == QLatin1String(".."))
        return std::nullopt;
    return last;
}

QStringList allowedExtensions(const QString &platform)
{
    const QString name = platform.toLower();
    if (name == QLatin1String("android"))
        return {QStringLiteral("apk")};
    if (name == QLatin1String("ios"))
        return {QStringLiteral("ipa")};
    if (name == QLatin1String("macos"))
        return {QStringLiteral("dmg"), QStringLiteral("zip"), QStringLiteral("pkg")};
    if (name == QLatin1String("windows"))
        return {QStringLiteral("exe"), QStringLiteral("msi")};
    if (name == QLatin1String("linux"))
        return {QStringLiteral("tgz")};
    // An unknown platform gets an empty list, so no file name matches it and early download is
    // refused.
    return {};
}

bool fileExtensionMatchesPlatform(const QString &fileName, const QString &platform)
{
    // suffix() takes what follows the last dot, so "a.tar.gz" yields "gz" and does not pass as
    // "tgz". A name without a dot has no suffix and is refused.
    const QString extension = QFileInfo(fileName).suffix().toLower();
    return !extension.isEmpty() && allowedExtensions(platform).contains(extension);
}

bool shouldPreDownload(const AppUpdatePayload &payload, const QString &platform)
{
    if (!payload.hasUpdate || payload.inAppUpdateBlocked || platform.toLower() == QLatin1String("ios"))
        return false;
    const QString address = payload.packageUrl.toLower();
    const bool https = address.startsWith(QLatin1String("https://"));
    const bool loopbackHttp =
        address.startsWith(QLatin1String("http://")) && quorvaneTransportIsSecure(payload.packageUrl);
    if (!https && !loopbackHttp)
        return false;
    // Digest and size must be announced before the download starts; a size of 0 or less counts as
    // not announced.
    if (!isSHA256Hex(payload.sha256) || payload.sizeBytes <= 0)
        return false;
    const auto name = sanitizedFileName(payload.fileName);
    return name && fileExtensionMatchesPlatform(*name, platform);
}

bool isSHA256Hex(const QString &text)
{
    // Length and alphabet together leave exactly 64 ASCII hex digits. Upper case is allowed, which
    // is why verifySHA256 compares without regard to case.
    if (text.toUtf8().size() != 64)
        return false;
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
               (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
    });
}

std::optional<QString> sha256Hex(const QString &filePath)
{
    return SignedManifest::fileDigest(filePath);
}

bool verifySHA256(const QString &filePath, const QString &expected)
{
    // A malformed expected value is refused before the file is read; an unreadable file also gives
    // false.
    if (!isSHA256Hex(expected))
        return false;
    const auto digest = sha256Hex(filePath);
    return digest && digest->compare(expected, Qt::CaseInsensitive) == 0;
}

std::optional<QString> inPlaceInstallBlocker(const QString &appPath)
{
    const QString path = appPath.trimmed();
    if (path.isEmpty())
        return QStringLiteral("当前程序的安装目录为空");
    // Where Linux mounts removable media: the program runs from a stick or disc there.
    if (path.startsWith(QLatin1String("/media/")) || path.startsWith(QLatin1String("/run/media/")))
        return QStringLiteral("当前程序正在移动存储设备上运行");
    // The ending is compared as text and by case, so "/opt/X.app/" with its trailing slash would
    // be refused. Pass a cleaned path, as prepare does.
    if (!path.endsWith(QLatin1String(".app")))
        return QStringLiteral("当前程序不在安装包的程序文件夹中运行");
    return std::nullopt;
}

} // namespace AppUpdateLogic
