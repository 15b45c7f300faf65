#pragma once

#include "app/Update/AppUpdatePayload.h"
#include "platform/base/Json.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <array>
#include <cstdint>
#include <map>
#include <optional>

// The updater's pure rules: the check's address and reply, the value readers, the skip rule, the
// texts of the download and the package rules. No state; any thread.
namespace AppUpdateLogic {

// The platform this client asks for and installs: its packages are .tgz images of the bundle
// directory. (The macOS rows of the rules stay, for the self-check.)
inline constexpr const char *kPlatform = "linux";

// Launch arguments of self-checks, snapshots and automation; any of them skips the automatic check.
inline constexpr std::array<const char *, 22> selfCheckArguments {
    "-uiShot",
    "-crashTest",
    "-centerCheck",
    "-replayWindowSmoke",
    "-endChoicePresentCheck",
    "-shareStaleClearCheck",
    "-shareVideosDragCheck",
    "-classroomUICheck",
    "-appUpdateSelfCheck",
    "-appUpdateInstallSelfCheck",
    "-appUpdateManualSelfCheck",
    "-virtualBgSelfCheck",
    "-meetingSelfCheck",
    "-meetingSelfCheckView",
    "-meetingSelfCheckCam",
    "-liveKitCheck",
    "-autoJoin",
    "-autoShare",
    "-autoReceive",
    "-autoAnnot",
    "-noCamera",
    "-link",
};

// base (trimmed, every trailing "/" removed) + "/api/v1/app/update?platform=…&version=…".
std::optional<QUrl> requestURL(const QString &baseURL, const QString &platform, const QString &version);
// A JSON object with "code" 0 (integer rule) and an object "data" that parses as a payload.
std::optional<AppUpdatePayload> parseResponse(const QByteArray &body);

bool shouldSkipRealCheck(const QStringList &arguments, const std::map<QString, QString> &environment);
// Trimmed; beyond `limit` user-perceived characters (when limit >= 1), the first `limit` and "…".
QString displayReleaseNotes(const QString &text, qsizetype limit);

// Value readers. Absent and JSON null give nothing; so does a number beyond 64 bits.
std::optional<bool> boolValue(const qv::json::Json *value);
std::optional<bool> strictBoolValue(const qv::json::Json *value);
std::optional<std::int64_t> int64Value(const qv::json::Json *value);

// "1.0 MB", "2 KB", "1023 B".
QString formatBytes(std::int64_t bytes);
// The manual window's status line for a running download.
QString downloadStatusText(std::int64_t downloadedBytes, std::int64_t totalBytes);

// The last path component of a server-given name, without control or format characters; nothing
// for a blank name, "." or "..".
std::optional<QString> sanitizedFileName(const QString &name);
QStringList allowedExtensions(const QString &platform);
bool fileExtensionMatchesPlatform(const QString &fileName, const QString &platform);
// Whether the package may be fetched before the user agrees. Plain http only to a loopback host.
bool shouldPreDownload(const AppUpdatePayload &payload, const QString &platform);
bool isSHA256Hex(const QString &text);
// Streams the file in 1 MiB reads; nothing when it cannot be opened or read.
std::optional<QString> sha256Hex(const QString &filePath);
bool verifySHA256(const QString &filePath, const QString &expected);
// Why the running application must not be replaced in place; nothing when it may.
std::optional<QString> inPlaceInstallBlocker(const QString &appPath);

} // namespace AppUpdateLogic
