#pragma once

#include "app/Diagnostics/CrashReporter.h"
#include "platform/base/Json.h"

#include <QString>

#include <cstdint>
#include <optional>

// The report file "report.json" of one crash and the file helpers its writers share.
namespace CrashReportFile {

inline constexpr const char *kFileName = "report.json";
inline constexpr const char *kRawFileName = "raw.txt";
inline constexpr const char *kSystemReportFileName = "system.ips";
inline constexpr const char *kUploadedFileName = "uploaded";
inline constexpr qsizetype kTextMaxBytes = 262144;  // stored texts: stack, logTail, systemReport
inline constexpr qsizetype kReadMaxBytes = 4194304; // crash texts and system reports as read

// What every report carries about the device and build, read when a report is built.
struct Device {
    QString appVersion;
    QString osVersion;
    QString deviceModel;
    QString deviceId;
    QString osBuild;
    bool isDev = false;

    // `deviceId` is the one the reporter read at install: the crash path must not wait for the
    // user defaults' lock, which the failing code may hold.
    static Device current(bool isDev, const QString &deviceId);
};

// The 23-key report with empty texts: identity, device, context and the session fields computed
// from `occurredAtMs` (class fields only when the session was in class).
qv::json::Json base(const QString &reportId, const QString &kind, std::int64_t occurredAtMs, const QString &source,
                    const CrashReporter::Session &session, const Device &device, std::int64_t collectedAtMs);

// Compact, sorted keys, owner-only, replaced atomically, parent created; failures are ignored.
void write(const qv::json::Json &object, const QString &path);
// The object in the file, or nothing when it is missing, unreadable or not an object.
std::optional<qv::json::Json> readObject(const QString &path);

// The first `maxBytes` UTF-8 bytes; a character cut in two becomes U+FFFD.
QString truncateUtf8(const QString &text, qsizetype maxBytes);
// The file's first `maxBytes` bytes decoded with repair; nothing when it cannot be read.
std::optional<QString> readText(const QString &path, qsizetype maxBytes);
// The modification time in ms since 1970, else `fallbackMs`.
std::int64_t mtimeMs(const QString &path, std::int64_t fallbackMs);
// The signal name on the "signal:" line of a native crash text, else "native crash".
QString nativeSignalName(const QString &raw);

} // namespace CrashReportFile
