/*
 * Builds the JSON of a crash report and holds the file and text helpers around it. base() gives
 * the common skeleton, whose empty texts are left for the caller to fill, and write() stores it.
 * The readers answer a file that cannot be opened with nothing or a fallback instead of an error,
 * so a damaged crash folder does not stop the caller.
 */
#include "app/Diagnostics/CrashReportFile.h"

#include "app/Diagnostics/BuildChannel.h"
#include "sdk/DeviceMeta.h"

#include <sys/utsname.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace CrashReportFile {

using qv::json::Json;

namespace {

// Whole seconds, rounded down: from 1000 to 3999 ms gives 2. A clock that went back gives 0.
std::int64_t secondsSince(std::int64_t sinceMs, std::int64_t nowMs)
{
    return nowMs <= sinceMs ? 0 : (nowMs - sinceMs) / 1000;
}

QString kernelBuild()
{
    struct utsname name {};
    if (::uname(&name) != 0)
        return QString();
    // The three values are filled in together, so a percent sign inside one is not taken for a
    // placeholder.
    return QStringLiteral("%1 %2 %3")
        .arg(QString::fromUtf8(name.sysname), QString::fromUtf8(name.release), QString::fromUtf8(name.version));
}

} // namespace

Device Device::current(bool isDev, const QString &deviceId)
{
    // Filled by position: swapping two of the QString members of Device would still compile but
    // mislabel the report.
    return {
        DeviceMeta::appVersion(), DeviceMeta::osVersion(), DeviceMeta::deviceModel(), deviceId, kernelBuild(), isDev};
}

// Uptime and class time run up to occurredAtMs, not collectedAtMs, so a report built at a later
// launch still describes the moment of the crash.
Json base(const QString &reportId, const QString &kind, std::int64_t occurredAtMs, const QString &source,
          const CrashReporter::Session &session, const Device &device, std::int64_t collectedAtMs)
{
    const ClassContext &cls = session.classContext;
    // Outside a class the room, session, uid and role are blanked even if the session still holds
    // values.
    const bool inClass = cls.duringClass;
    return Json {
        {"clientReportId", reportId.toStdString()},
        {"occurredAt", occurredAtMs},
        {"platform", "macos"},
        {"kind", kind.toStdString()},
        {"appVersion", device.appVersion.toStdString()},
        {"osVersion", device.osVersion.toStdString()},
        {"deviceModel", device.deviceModel.toStdString()},
        {"deviceId", device.deviceId.toStdString()},
        {"buildChannel", BuildChannel::name(device.isDev).toStdString()},
        {"exceptionType", ""},
        {"exceptionMessage", ""},
        {"thread", ""},
        {"stack", ""},
        {"logTail", ""},
        {"context",
         {{"pid", session.pid},
          {"source", source.toStdString()},
          {"sessionStartedAt", session.startedAtMs},
          {"collectedAt", collectedAtMs},
          {"osBuild", device.osBuild.toStdString()}}},
        {"sessionUptimeSecs", secondsSince(session.startedAtMs, occurredAtMs)},
        {"duringClass", inClass},
        {"classElapsedSecs", cls.elapsedSecs(occurredAtMs)},
        {"roomId", inClass ? cls.roomId.toStdString() : std::string()},
        {"sessionId", inClass ? cls.sessionId.toStdString() : std::string()},
        {"uid", inClass ? cls.uid : 0},
        {"role", inClass ? cls.role.toStdString() : std::string()},
        {"attempts", 0},
    };
}

void write(const Json &object, const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    qv::json::writeFileAtomic(path, object);
}

std::optional<Json> readObject(const QString &path)
{
    auto object = qv::json::readFile(path);
    if (!object || !object->is_object())
        return std::nullopt;
    return std::move(*object);
}

QString truncateUtf8(const QString &text, qsizetype maxBytes)
{
    const QByteArray bytes = text.toUtf8();
    // The limit applies to the bytes kept, not to the result. With maxBytes 4, "abcé" (5 bytes) is
    // cut inside its last character and becomes "abc" plus U+FFFD, which takes 6 bytes when
    // encoded again.
    return bytes.size() <= maxBytes ? text : QString::fromUtf8(bytes.left(maxBytes));
}

std::optional<QString> readText(const QString &path, qsizetype maxBytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Reads no more than maxBytes, so a huge file is not loaded whole.
    return QString::fromUtf8(file.read(maxBytes));
}

std::int64_t mtimeMs(const QString &path, std::int64_t fallbackMs)
{
    const QFileInfo info(path);
    const QDateTime modified = info.lastModified();
    return info.exists() && modified.isValid() ? modified.toMSecsSinceEpoch() : fallbackMs;
}

// Reads back the header that prepareSink() in CrashHandlers writes; the first "signal:" line
// decides. From "signal: SIGSEGV(11)" the prefix of 7 characters goes, then the blanks, and the
// part before the bracket is "SIGSEGV".
QString nativeSignalName(const QString &raw)
{
    const QString fallback = QStringLiteral("native crash");
    for (const QString &line : raw.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (!line.startsWith(QLatin1String("signal:")))
            continue;
        QString rest = line.mid(7);
        while (!rest.isEmpty() && (rest.front() == u' ' || rest.front() == u'\t'))
            rest.remove(0, 1);
        while (!rest.isEmpty() && (rest.back() == u' ' || rest.back() == u'\t'))
            rest.chop(1);
        const QStringList pieces = rest.split(QLatin1Char('('), Qt::SkipEmptyParts);
        if (!pieces.isEmpty())
            return pieces.first();
        // Reached when the split leaves no piece: nothing after the prefix gives the fallback,
        // while a rest made only of opening brackets is returned as it is.
        return rest.isEmpty() ? fallback : rest;
    }
    return fallback;
}

} // namespace CrashReportFile
