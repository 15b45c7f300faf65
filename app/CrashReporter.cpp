/*
 * Keeps a JSON description of the running session and a lock file with its process id in one crash
 * directory. install writes both and markCleanExit removes the lock, so a lock left by a process
 * that has ended normally means it never got that far. The session's identity is fixed at
 * construction.
 */
#include "app/CrashReporter.h"

#include "platform/base/Paths.h"

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QUuid>

#include <limits>

namespace {

using qv::json::Json;

CrashReporter::Session newSession(qv::Clock &clock)
{
    CrashReporter::Session session;
    session.reportId = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    session.pid = std::int32_t(::getpid());
    session.startedAtMs = clock.nowMs();
    return session;
}

} // namespace

Json CrashReporter::Session::json() const
{
    return Json {
        {"reportId", reportId.toStdString()},
        {"pid", pid},
        {"startedAt", startedAtMs},
        {"duringClass", duringClass},
        {"classStartedAt", classStartedAtMs},
        {"roomId", roomId.toStdString()},
        {"sessionId", sessionId.toStdString()},
        {"uid", uid},
        {"role", role.toStdString()},
    };
}

// Reads back what json writes, tolerating missing or unusable fields: texts become empty, numbers
// 0 and flags false, so a damaged object still gives a session.
CrashReporter::Session CrashReporter::Session::from(const Json &object)
{
    const auto text = [&](std::string_view key) { return qv::json::qstring(object, key).value_or(QString()); };
    const auto int64 = [&](std::string_view key) { return qv::json::int64(object, key).value_or(0); };
    Session session;
    session.reportId = text("reportId");
    const std::int64_t pid = int64("pid");
    // An id outside 32 bits becomes 0 instead of being cut down to some other process's number.
    session.pid = pid >= std::numeric_limits<std::int32_t>::min() && pid <= std::numeric_limits<std::int32_t>::max() ? std::int32_t(pid) : 0;
    session.startedAtMs = int64("startedAt");
    session.duringClass = qv::json::boolean(object, "duringClass").value_or(false);
    session.classStartedAtMs = int64("classStartedAt");
    session.roomId = text("roomId");
    session.sessionId = text("sessionId");
    // A negative uid is raised to 0.
    session.uid = std::max<std::int64_t>(0, int64("uid"));
    session.role = text("role");
    return session;
}

CrashReporter::CrashReporter(QString root, qv::Clock &clock)
    : root_(std::move(root))
    , session_(newSession(clock))
{
}

CrashReporter &CrashReporter::shared()
{
    // The object is never deleted, so it stays usable while other static objects are destroyed at
    // process exit.
    static CrashReporter *reporter = new CrashReporter(rootFrom(DiagnosticOverrides::live(), diagnosticsApplicationDirectory()));
    return *reporter;
}

QString CrashReporter::rootFrom(const DiagnosticOverrides &inputs, const QString &applicationDirectory)
{
    // An override from the inputs wins; otherwise the "crash" folder inside the application
    // directory is used.
    return inputs.directoryValue(QStringLiteral("-crashRoot"), QStringLiteral("QUORVANE_CRASH_ROOT"))
        .value_or(QDir(applicationDirectory).filePath(QStringLiteral("crash")));
}

QString CrashReporter::path(const char *fileName) const { return QDir(root_).filePath(QLatin1String(fileName)); }

void CrashReporter::install()
{
    // The directory has to exist before either file can be written into it.
    qv::paths::ensureDirectory(root_);
    qv::json::writeFileAtomic(path(kSessionFileName), session_.json());
    QSaveFile lock(path(kLockFileName));
    // QSaveFile replaces the target only on commit, so a failed open or write leaves an existing
    // lock as it was.
    if (lock.open(QIODevice::WriteOnly) && lock.write(QByteArray::number(session_.pid)) > 0)
        lock.commit();
}

void CrashReporter::markCleanExit()
{
    const auto owner = readLockOwnerPid();
    // A lock naming another process is left alone, because it stands for that process's run. A
    // lock whose owner can't be read is removed.
    if (!owner || *owner == session_.pid)
        QFile::remove(path(kLockFileName));
}

std::optional<std::int32_t> CrashReporter::readLockOwnerPid() const
{
    QFile lock(path(kLockFileName));
    if (!lock.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Trimming lets "1234" followed by a newline read as 1234. The bytes are held in a local
    // because the parser gets only a view of them.
    const QByteArray text = QString::fromUtf8(lock.readAll()).trimmed().toUtf8();
    const auto pid = qv::json::parseDecimalInt64(std::string_view(text.constData(), size_t(text.size())));
    if (!pid || *pid < std::numeric_limits<std::int32_t>::min() || *pid > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return std::int32_t(*pid);
}
