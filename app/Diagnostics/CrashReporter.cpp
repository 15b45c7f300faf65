/*
 * Leaves traces of the running process under a crash root and, at the next start, turns those of a
 * lost process into report.json files and uploads them. install reads the previous lock and
 * session files, replaces them with its own and arms the handlers. Recovery then runs on ioQueue_
 * and needs the previous session that install recorded. Uploads walk the same root on that queue,
 * one report at a time. stateLock_ guards the session, the previous session and the recovery flag;
 * file work is done outside it.
 */
#include "app/Diagnostics/CrashReporter.h"

#include "app/Diagnostics/CrashHandlers.h"
#include "app/Diagnostics/CrashReportFile.h"
#include "app/Diagnostics/CrashReportQueue.h"
#include "app/Diagnostics/CrashSystemReport.h"
#include "app/Diagnostics/ErrorReporterLogic.h"
#include "app/Diagnostics/PlainFileName.h"
#include "app/Diagnostics/PrivacyConsentStore.h"
#include "platform/base/DebugLog.h"
#include "platform/base/Executor.h"
#include "platform/base/Paths.h"
#include "platform/base/StandardStreams.h"
#include "platform/base/TransportSecurity.h"
#include "sdk/DeviceMeta.h"
#include "sdk/KeyCenter.h"

#include <execinfo.h>
#include <signal.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <limits>
#include <semaphore>
#include <stdexcept>

// The exception the "managed" crash test throws; its type name is what the report shows.
class QuorvaneCrashTest final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace {

using qv::json::Json;
using Verdict = CrashReportQueue::Verdict;

// The id doubles as the name of the report's directory, so it has to remain a plain file name: 36
// characters of lower-case hex digits and hyphens.
QString newReportId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

CrashReporter::Session newSession(qv::Clock &clock)
{
    CrashReporter::Session session;
    session.reportId = newReportId();
    session.pid = std::int32_t(::getpid());
    session.startedAtMs = clock.nowMs();
    return session;
}

// Describes up to 128 frames of the calling thread. backtrace_symbols returns one allocated block,
// so only the outer pointer is freed, and null on failure, which gives an empty list.
QStringList currentStack()
{
    void *frames[128];
    const int count = ::backtrace(frames, 128);
    QStringList lines;
    if (char **symbols = ::backtrace_symbols(frames, count)) {
        for (int i = 0; i < count; ++i)
            lines << QString::fromUtf8(symbols[i]);
        std::free(symbols);
    }
    return lines;
}

// The callback handed to CrashHandlers::rearm. It has no object of its own, so it goes through the
// shared reporter.
void captureUncaught(const CrashHandlers::ManagedException &exception)
{
    CrashReporter::shared().captureManagedException(exception.name, exception.reason);
}

// Copies through QSaveFile, so the target is replaced only by the commit at the end. A failure to
// read or write returns silently, and callers keep the text they have already put into the report.
void copyFile(const QString &from, const QString &to)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly))
        return;
    QSaveFile target(to);
    if (target.open(QIODevice::WriteOnly) && target.write(source.readAll()) >= 0)
        target.commit();
}

QString yesNo(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

// The session file's format. The keys must match those read by from, because the next process
// start rebuilds the session from them.
Json CrashReporter::Session::json() const
{
    return Json {
        {"reportId", reportId.toStdString()},
        {"pid", pid},
        {"startedAt", startedAtMs},
        {"duringClass", classContext.duringClass},
        {"classStartedAt", classContext.classStartedAtMs},
        {"roomId", classContext.roomId.toStdString()},
        {"sessionId", classContext.sessionId.toStdString()},
        {"uid", classContext.uid},
        {"role", classContext.role.toStdString()},
    };
}

// Tolerates missing or mistyped fields: text becomes empty, numbers 0 and duringClass false. A
// negative uid becomes 0.
CrashReporter::Session CrashReporter::Session::from(const Json &object)
{
    const auto text = [&](std::string_view key) { return qv::json::qstring(object, key).value_or(QString()); };
    const auto int64 = [&](std::string_view key) { return qv::json::int64(object, key).value_or(0); };
    Session session;
    session.reportId = text("reportId");
    const std::int64_t pid = int64("pid");
    // Checked before narrowing, since a cast could turn an oversized number into some other
    // process's pid. 4294967297 becomes 0 here, which guardedSessionWrite reads as no owner and
    // claim as no match.
    session.pid = pid >= std::numeric_limits<std::int32_t>::min() && pid <= std::numeric_limits<std::int32_t>::max()
                      ? std::int32_t(pid)
                      : 0;
    session.startedAtMs = int64("startedAt");
    session.classContext.duringClass = qv::json::boolean(object, "duringClass").value_or(false);
    session.classContext.classStartedAtMs = int64("classStartedAt");
    session.classContext.roomId = text("roomId");
    session.classContext.sessionId = text("sessionId");
    session.classContext.uid = std::max<std::int64_t>(0, int64("uid"));
    session.classContext.role = text("role");
    return session;
}

// The -crashRoot and QUORVANE_CRASH_ROOT inputs choose the root; without a value it is "crash" in
// the application directory. The upload base falls back to defaultUploadBase in the same way.
CrashReporter::Settings CrashReporter::Settings::resolve(const DiagnosticOverrides &inputs,
                                                         const QString &applicationDirectory,
                                                         const QString &defaultUploadBase)
{
    Settings settings;
    settings.root = inputs.directoryValue(QStringLiteral("-crashRoot"), QStringLiteral("QUORVANE_CRASH_ROOT"))
                        .value_or(QDir(applicationDirectory).filePath(QStringLiteral("crash")));
    settings.uploadBase = inputs.value(QStringLiteral("-crashUploadBase"), QStringLiteral("QUORVANE_CRASH_UPLOAD_BASE"))
                              .value_or(defaultUploadBase);
    return settings;
}

// Members are initialised in declaration order, so services_ has to be declared ahead of session_,
// which reads its clock, and ioQueue_ ahead of replies_.
CrashReporter::CrashReporter(qv::Services services, Settings settings, PrivacyConsentStore &consent,
                             std::function<bool()> isDevChannel)
    : services_(services)
    , settings_(std::move(settings))
    , consent_(consent)
    , isDevChannel_(std::move(isDevChannel))
    , session_(newSession(services_.clock))
    , replies_(qv::GatedExecutor::create(ioQueue_))
{}

// Upload callbacks hold a bare this, so the executor that delivers them is closed before the
// members go away.
CrashReporter::~CrashReporter()
{
    replies_->close();
}

CrashReporter &CrashReporter::shared()
{
    // Never destroyed: the handlers may call into it until the process ends.
    static CrashReporter *reporter = new CrashReporter(
        qv::Services::live(),
        Settings::resolve(DiagnosticOverrides::live(), diagnosticsApplicationDirectory(), KeyCenter::BizServerURL()),
        PrivacyConsentStore::shared());
    return *reporter;
}

CrashReporter::Session CrashReporter::session() const
{
    std::lock_guard guard(stateLock_);
    return session_;
}

// Empty until install has run; recovery then has no dirty session to settle.
std::optional<CrashReporter::PreviousSession> CrashReporter::previous() const
{
    std::lock_guard guard(stateLock_);
    return previous_;
}

QString CrashReporter::path(const char *fileName) const
{
    return QDir(settings_.root).filePath(QLatin1String(fileName));
}
// The id may have been read from the session file, so it is joined to the root only after the name
// check. Null means there is no directory for it, and the caller has to fall back or skip.
std::optional<QString> CrashReporter::reportDir(const QString &reportId) const
{
    if (!isPlainFileName(reportId))
        return std::nullopt;
    return QDir(settings_.root).filePath(reportId);
}

// ---- capture ----

void CrashReporter::install(bool crashDuringClass)
{
    // The old lock and session files are read before they are overwritten further down; the other
    // way round, the previous session would be lost. The device id is fetched now so that a later
    // crash capture finds it ready.
    qv::paths::ensureDirectory(settings_.root);
    const Session current = session();
    deviceId_ = DeviceMeta::deviceId();

    PreviousSession previous;
    std::optional<std::int32_t> runningPid;
    // A lock that is still there means the last owner never reached markCleanExit. If it holds
    // 4242 and that process runs the same executable, the session is stillRunning; if the process
    // is gone or the pid is unreadable, it is dirty. No lock at all means a clean exit.
    if (QFile::exists(path(kLockFileName))) {
        const auto owner = readLockOwnerPid();
        if (owner && isSameAppAlive(*owner))
            runningPid = owner;
        previous.dirty = !runningPid;
        previous.stillRunning = runningPid.has_value();
    }
    const auto stored = CrashReportFile::readObject(path(kSessionFileName));
    // Without a readable session file the current session stands in, so info is filled either way.
    previous.info = stored ? Session::from(*stored) : current;
    {
        std::lock_guard guard(stateLock_);
        previous_ = previous;
    }

    CrashReportFile::write(current.json(), path(kSessionFileName));
    // Holds the pid as decimal text, the form readLockOwnerPid parses. It stays on disk until
    // markCleanExit, and its survival is what marks a dirty exit.
    QSaveFile lock(path(kLockFileName));
    if (lock.open(QIODevice::WriteOnly) && lock.write(QByteArray::number(current.pid)) > 0)
        lock.commit();

    const QString dir = *reportDir(current.reportId); // a fresh UUID
    // The directory has to exist before the sink puts raw.txt in it, and the sink is prepared
    // before the handlers are armed, so that a crash straight afterwards has somewhere to write.
    QDir().mkpath(dir);
    if (!CrashHandlers::prepareSink(QDir(dir).filePath(QLatin1String(CrashReportFile::kRawFileName)), current.pid,
                                    current.reportId))
        quorvaneDebugLog(QStringLiteral("crash: ⚠ raw.txt 预打开失败(errno=%1),原生崩溃这一路本次不可用").arg(errno));
    CrashHandlers::prepareThread();
    rearmCrashHandlers(QStringLiteral("install"));

    // Comes after the session file has been written, because enterClass rewrites that file and
    // arms the handlers again.
    if (crashDuringClass) {
        enterClass(QStringLiteral("CRASH-TEST"), QStringLiteral("CRASH-TEST"), 1, QStringLiteral("HOST"));
        quorvaneDebugLog(QStringLiteral("crash: -crashDuringClass 已把会话标记为在课堂(仅自检)"));
    }
    const QString state = runningPid ? QStringLiteral("会话仍在运行(pid=%1,交接不判脏退出)").arg(*runningPid)
                          : previous.dirty ? QStringLiteral("脏退出(将转正/补报)")
                                           : QStringLiteral("干净退出");
    quorvaneDebugLog(QStringLiteral("crash: 崩溃采集已就绪 pid=%1 root=%2 上次%3 uploadBase=%4")
                         .arg(QString::number(current.pid), settings_.root, state, settings_.uploadBase));
}

// May be called repeatedly. rearm returns the names of the handlers it had to take back, and only
// a non-empty list is logged.
void CrashReporter::rearmCrashHandlers(const QString &reason)
{
    const QStringList replaced = CrashHandlers::rearm(captureUncaught);
    if (!replaced.isEmpty())
        quorvaneDebugLog(QStringLiteral("crash: 崩溃处理器原本被他人更换,已重新接管(%1):%2")
                             .arg(reason, replaced.join(QLatin1Char(','))));
}

// Writes the session file unless it names a different pid. If the file says 500 and this process
// is 400, nothing is written; a missing file, pid 0 or pid 400 lets the write through. This keeps
// an older instance from overwriting the marker of a newer one.
void CrashReporter::guardedSessionWrite(const Session &session) const
{
    if (const auto stored = CrashReportFile::readObject(path(kSessionFileName))) {
        const std::int32_t owner = Session::from(*stored).pid;
        if (owner != 0 && owner != session.pid)
            return; // another live process owns the marker now
    }
    CrashReportFile::write(session.json(), path(kSessionFileName));
}

void CrashReporter::enterClass(const QString &roomId, const QString &sessionId, std::int64_t uid, const QString &role)
{
    Session copy;
    {
        // Changed and copied under the lock, written after its release, so readers of session() do
        // not wait for the disk.
        std::lock_guard guard(stateLock_);
        session_.classContext = ClassContext::entered(roomId, sessionId, uid, role, services_.clock.nowMs());
        copy = session_;
    }
    guardedSessionWrite(copy);
    rearmCrashHandlers(QStringLiteral("入室"));
    quorvaneDebugLog(QStringLiteral("crash: 会话标记置为在课堂 room=%1 uid=%2 role=%3").arg(roomId).arg(uid).arg(role));
}

// Does nothing outside a class, so a repeated call causes no file write. Clearing the marker
// matters: with duringClass still set, a later dirty exit would be reported as lost in class.
void CrashReporter::leaveClass()
{
    Session copy;
    {
        std::lock_guard guard(stateLock_);
        if (!session_.classContext.duringClass)
            return;
        session_.classContext = ClassContext {};
        copy = session_;
    }
    guardedSessionWrite(copy);
}

// Removes the lock if it is this process's or has no readable pid. A lock with another pid stays,
// since another instance has written its own since then.
void CrashReporter::markCleanExit()
{
    const auto owner = readLockOwnerPid();
    if (!owner || *owner == std::int32_t(::getpid()))
        QFile::remove(path(kLockFileName));
}

// Surrounding whitespace is ignored, so "4242" with a line break reads as 4242. A missing file,
// other text or a number outside 32 bits, such as 99999999999, gives null.
std::optional<std::int32_t> CrashReporter::readLockOwnerPid() const
{
    QFile lock(path(kLockFileName));
    if (!lock.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray text = QString::fromUtf8(lock.readAll()).trimmed().toUtf8();
    const auto pid = qv::json::parseDecimalInt64(std::string_view(text.constData(), size_t(text.size())));
    if (!pid || *pid < std::numeric_limits<std::int32_t>::min() || *pid > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return std::int32_t(*pid);
}

// Pids below 1 are turned away because kill treats 0 and negative numbers as process groups. The
// own pid also gives false: a lock with that number was left by an earlier process whose pid has
// been reused.
bool CrashReporter::isSameAppAlive(std::int32_t pid) const
{
    if (pid < 1 || pid == std::int32_t(::getpid()))
        return false;
    // Signal 0 delivers nothing and only tests whether the process exists. EPERM means that it
    // exists but may not be signalled, so the check goes on.
    if (::kill(pid, 0) != 0 && errno != EPERM)
        return false;
    // The same application is the same executable; one we may not inspect counts as ours.
    const QFileInfo theirs(QStringLiteral("/proc/%1/exe").arg(pid));
    const QString target = theirs.symLinkTarget();
    if (target.isEmpty())
        return true;
    return target == QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
}

// Returns the redacted end of the debug log, or an empty string if there is no log or it cannot be
// opened.
QString CrashReporter::logTail() const
{
    const auto logPath = qv::debugLogPath();
    if (!logPath)
        return QString();
    QFile log(*logPath);
    if (!log.open(QIODevice::ReadOnly))
        return QString();
    // Only the last kTextMaxBytes are read; a shorter log starts at 0. The cut can fall inside a
    // UTF-8 character, and both decoding and redaction can change the length, so the limit is
    // applied again afterwards.
    log.seek(std::max<qint64>(0, log.size() - CrashReportFile::kTextMaxBytes));
    // Tokens and query strings of logged URLs stay on this machine.
    return CrashReportFile::truncateUtf8(ErrorReporterLogic::redact(QString::fromUtf8(log.readAll())),
                                         CrashReportFile::kTextMaxBytes);
}

// Writes report.json straight from the dying process. Its presence makes finalizeDirtySession keep
// this report at the next start instead of building one from raw.txt, and the lock is left in
// place so that the exit still counts as dirty.
void CrashReporter::captureManagedException(const QString &name, const QString &reason)
{
    const auto stored = CrashReportFile::readObject(path(kSessionFileName));
    Session session = stored ? Session::from(*stored) : this->session();
    auto reportDirectory = reportDir(session.reportId);
    // The own id is a fresh UUID, so the second lookup yields a directory and the dereference
    // below holds.
    if (!reportDirectory) { // the file names no directory of the root
        session = this->session();
        reportDirectory = reportDir(session.reportId);
    }
    const QString &dir = *reportDirectory;
    QDir().mkpath(dir);
    const std::int64_t nowMs = services_.clock.nowMs();
    Json report =
        CrashReportFile::base(session.reportId, QStringLiteral("managed"), nowMs, QStringLiteral("exception"), session,
                              CrashReportFile::Device::current(isDevChannel_(), deviceId_), services_.clock.nowMs());
    report["exceptionType"] = name.toStdString();
    report["exceptionMessage"] = reason.toStdString();
    report["thread"] = qv::mainExecutor().isCurrent() ? "main" : "background";
    report["stack"] = currentStack().join(QLatin1Char('\n')).toStdString();
    report["logTail"] = logTail().toStdString();
    // Uses the directory named after the session, which is where the next start looks for it.
    CrashReportFile::write(report, QDir(dir).filePath(QLatin1String(CrashReportFile::kFileName)));
    qv::writeStandardError(
        QStringLiteral("Quorvane: 捕获到未捕获的 Obj-C 异常(%1),已留档 %2(下次启动补传)\n").arg(name, dir));
}

// ---- recovery ----

void CrashReporter::startRecovery(std::function<void()> completion)
{
    std::optional<PreviousSession> previous;
    {
        std::unique_lock guard(stateLock_);
        // Recovery is started once per process. A later call runs its completion at once on the
        // calling thread, without waiting for a recovery still in progress. The lock is released
        // first because the completion may call session(), which takes it too.
        if (recoveryStarted_) {
            guard.unlock();
            if (completion)
                completion();
            return;
        }
        recoveryStarted_ = true;
        previous = previous_;
    }
    ioQueue_.post([this, previous, completion = std::move(completion)] {
        recover(previous);
        if (completion)
            completion();
    });
}

// Blocks the caller until the upload pass has finished or the timeout expires, then returns the
// summary or a timeout line. It must not be called on ioQueue_, where it would wait for work
// queued behind itself.
QString CrashReporter::runRecoverySynchronously(std::chrono::seconds timeout)
{
    // Shared with the posted work, because after a timeout this function has returned while a late
    // upload pass may still write the result and release the semaphore.
    auto done = std::make_shared<std::binary_semaphore>(0);
    auto result = std::make_shared<QString>();
    std::optional<PreviousSession> previous;
    bool started = false;
    {
        std::lock_guard guard(stateLock_);
        previous = previous_;
        started = recoveryStarted_;
        recoveryStarted_ = true;
    }
    // If recovery was started earlier, its task is already posted and only the uploads are added.
    // The summary is written before the release, so the waiting thread reads it complete.
    ioQueue_.post([this, previous, started, done, result] {
        if (!started)
            recover(previous);
        uploadPending([this, done, result] {
            *result = CrashReportQueue(settings_.root).summary(settings_.uploadBase).join(QLatin1Char('\n'));
            done->release();
        });
    });
    if (!done->try_acquire_for(timeout))
        return QStringLiteral("Quorvane: crashSelfCheck 超时(%1s):上传未回包").arg(timeout.count());
    return *result;
}

// The order matters. A dirty session claims its system report first, so the loop below does not
// file it a second time. Cleaning comes after that, because a session lost in class can leave a
// directory with an empty raw.txt, which would be deleted before it got its report.json. The
// limits are applied again at the end to cover the new reports.
void CrashReporter::recover(const std::optional<PreviousSession> &previous)
{
    Q_ASSERT(ioQueue_.isCurrent());
    const CrashReportQueue queue(settings_.root);
    queue.enforceLimits(QStringLiteral("启动收敛"));
    std::vector<CrashSystemReport> hits = scanSystemReports();
    if (previous && previous->dirty)
        hits = finalizeDirtySession(*previous, std::move(hits));
    for (const CrashSystemReport &hit : hits)
        createReport(hit);
    cleanGarbageDirs();
    queue.enforceLimits(QStringLiteral("新建报告后收敛"));
}

// Returns the system reports changed since the last scan, using a time stored in the root as the
// watermark.
std::vector<CrashSystemReport> CrashReporter::scanSystemReports()
{
    const std::int64_t nowMs = services_.clock.nowMs();
    const auto state = CrashReportFile::readObject(path(kLastScanFileName));
    const auto stored = state ? state->find("lastScanMs") : Json::const_iterator();
    // The missing state is tested first, so the default iterator is never compared. With no usable
    // watermark the scan only records the present time and returns nothing, which keeps old system
    // reports out of the queue.
    if (!state || stored == state->end() || !stored->is_number_integer() || !qv::json::toInt64(*stored)) {
        CrashReportFile::write(Json {{"lastScanMs", nowMs}}, path(kLastScanFileName));
        quorvaneDebugLog(QStringLiteral("crash: 首次运行,建立系统崩溃报告扫描水位线(不回溯历史 .ips)"));
        return {};
    }
    const std::int64_t watermark = *qv::json::toInt64(*stored);
    const QDir diag(settings_.diagDir);
    if (settings_.diagDir.isEmpty() || !diag.exists())
        return {};
    std::vector<CrashSystemReport> hits;
    std::int64_t newest = watermark;
    for (const QFileInfo &entry : diag.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        if (!CrashSystemReport::isCandidateName(entry.fileName()))
            continue;
        const std::int64_t m = CrashReportFile::mtimeMs(entry.absoluteFilePath(), nowMs);
        // newest follows every candidate, including those with empty or unreadable text, so these
        // are not tried again. With a watermark of 1000 and files at 900 and 1500, only the second
        // is parsed and 1501 is stored.
        newest = std::max(newest, m);
        if (m <= watermark)
            continue;
        const auto text = CrashReportFile::readText(entry.absoluteFilePath(), CrashReportFile::kReadMaxBytes);
        if (text && !text->isEmpty())
            hits.push_back(CrashSystemReport::parse(entry.absoluteFilePath(), *text, m));
    }
    CrashReportFile::write(Json {{"lastScanMs", newest + 1}}, path(kLastScanFileName));
    return hits;
}

namespace {

// Takes the first hit with this pid out of the list, so that one system report ends up in one
// crash report. A pid of 0 or less means unknown and matches nothing.
std::optional<CrashSystemReport> claim(std::vector<CrashSystemReport> &hits, std::int32_t pid)
{
    if (pid <= 0)
        return std::nullopt;
    const auto it =
        std::find_if(hits.begin(), hits.end(), [pid](const CrashSystemReport &hit) { return hit.pid == pid; });
    if (it == hits.end())
        return std::nullopt;
    CrashSystemReport hit = std::move(*it);
    hits.erase(it);
    return hit;
}

} // namespace

// Merges a system report into a report still being built and copies its file into dir. Only the
// JSON object changes here; the caller has to write it to disk.
void CrashReporter::attach(const CrashSystemReport &hit, Json &report, const QString &existingStack,
                           const QString &dir) const
{
    using CrashReportFile::kTextMaxBytes;
    using CrashReportFile::truncateUtf8;
    report["systemReport"] = truncateUtf8(hit.text, kTextMaxBytes).toStdString();
    if (!hit.thread.isEmpty())
        report["thread"] = hit.thread.toStdString();
    // The process's own trace comes first and the system's follows after a separator line. The
    // size limit applies to the joined text, not to each part.
    const QString merged =
        existingStack.isEmpty()
            ? hit.stackText
            : existingStack + QStringLiteral("\n--- system report faulting thread ---\n") + hit.stackText;
    if (!merged.isEmpty())
        report["stack"] = truncateUtf8(merged, kTextMaxBytes).toStdString();
    const QString existing = qv::json::qstring(report, "exceptionMessage").value_or(QString());
    // A message already contained in the existing one is not repeated. "SIGSEGV" and "invalid
    // address" become "SIGSEGV / invalid address".
    if (!hit.exceptionMessage.isEmpty() && !existing.contains(hit.exceptionMessage))
        report["exceptionMessage"] =
            (existing.isEmpty() ? hit.exceptionMessage : existing + QStringLiteral(" / ") + hit.exceptionMessage)
                .toStdString();
    QDir().mkpath(dir);
    copyFile(hit.path, QDir(dir).filePath(QLatin1String(CrashReportFile::kSystemReportFileName)));
}

// Completes a report already on disk and, unlike attach, leaves its stack, thread and message as
// captured.
void CrashReporter::attachSystemReport(std::vector<CrashSystemReport> &hits, std::int32_t pid,
                                       const QString &reportPath) const
{
    auto report = CrashReportFile::readObject(reportPath);
    // Tested before claim, so a report that already has its system text does not take a hit off
    // the list.
    if (!report || report->contains("systemReport"))
        return;
    const auto hit = claim(hits, pid);
    if (!hit)
        return;
    (*report)["systemReport"] = CrashReportFile::truncateUtf8(hit->text, CrashReportFile::kTextMaxBytes).toStdString();
    CrashReportFile::write(*report, reportPath);
    const QString dir = QFileInfo(reportPath).absolutePath();
    copyFile(hit->path, QDir(dir).filePath(QLatin1String(CrashReportFile::kSystemReportFileName)));
}

// Settles the previous session with the best evidence there is: a finished report.json, then the
// text of raw.txt, then the bare fact that it vanished during a class. Returns the hits it did not
// use, which recover files as separate reports.
std::vector<CrashSystemReport> CrashReporter::finalizeDirtySession(const PreviousSession &previous,
                                                                   std::vector<CrashSystemReport> hits)
{
    const Session &info = previous.info;
    if (info.reportId.isEmpty())
        return hits;
    const auto reportDirectory = reportDir(info.reportId);
    if (!reportDirectory) {
        quorvaneDebugLog(QStringLiteral("crash: 上次会话的 reportId 不是单纯的目录名,不入库 ") + info.reportId);
        return hits;
    }
    const QString &dir = *reportDirectory;
    const QString reportPath = QDir(dir).filePath(QLatin1String(CrashReportFile::kFileName));
    // Tested before raw.txt, so a captured exception is not replaced by the signal that may have
    // followed it.
    if (QFile::exists(reportPath)) {
        attachSystemReport(hits, info.pid, reportPath);
        quorvaneDebugLog(QStringLiteral("crash: 上次崩溃(managed)已有正式报告,直接进补传队列 ") + info.reportId);
        return hits;
    }
    const std::int64_t nowMs = services_.clock.nowMs();
    const auto device = CrashReportFile::Device::current(isDevChannel_(), deviceId_);
    const QString rawPath = QDir(dir).filePath(QLatin1String(CrashReportFile::kRawFileName));
    const auto raw = CrashReportFile::readText(rawPath, CrashReportFile::kReadMaxBytes);
    if (raw && !raw->isEmpty()) {
        // The crash time is the modification time of raw.txt, since the crash belongs to the
        // earlier run; nowMs goes in separately as the last argument.
        Json report =
            CrashReportFile::base(info.reportId, QStringLiteral("native"), CrashReportFile::mtimeMs(rawPath, nowMs),
                                  QStringLiteral("signal"), info, device, nowMs);
        const QString signal = CrashReportFile::nativeSignalName(*raw);
        report["exceptionType"] = signal.toStdString();
        report["exceptionMessage"] = signal.toStdString();
        report["stack"] = CrashReportFile::truncateUtf8(*raw, CrashReportFile::kTextMaxBytes).toStdString();
        report["logTail"] = logTail().toStdString();
        if (const auto hit = claim(hits, info.pid))
            attach(*hit, report, *raw, dir);
        CrashReportFile::write(report, reportPath);
        quorvaneDebugLog(QStringLiteral("crash: 上次原生崩溃 raw.txt 已转正为 report.json %1(signal=%2, 课堂=%3)")
                             .arg(info.reportId,
                                  qv::json::qstring(report, "exceptionType").value_or(QStringLiteral("?")),
                                  yesNo(info.classContext.duringClass)));
        return hits;
    }
    // Outside a class a dirty exit without crash text is not reported. Its hits stay unclaimed,
    // though, so a system report with the same pid is still filed by createReport.
    if (!info.classContext.duringClass) {
        quorvaneDebugLog(QStringLiteral("crash: 上次为课堂外的脏退出,不入库(契约 §1.4)"));
        return hits;
    }
    Json report = CrashReportFile::base(info.reportId, QStringLiteral("unknown"), nowMs, QStringLiteral("dirty-exit"),
                                        info, device, nowMs);
    report["exceptionType"] = "dirty exit";
    report["exceptionMessage"] = "进程在课堂中异常消失:没有本地崩溃痕迹(强杀/被杀软干掉/断电/系统崩溃)";
    report["logTail"] = logTail().toStdString();
    // There is no stack of its own here, so attach takes over the system report's stack alone.
    if (const auto hit = claim(hits, info.pid))
        attach(*hit, report, QString(), dir);
    CrashReportFile::write(report, reportPath);
    quorvaneDebugLog(QStringLiteral("crash: 上次在课堂脏退出,已补 kind=unknown 报告 ") + info.reportId);
    return hits;
}

// Files a system report that no session claimed as a report of its own, under a new id.
void CrashReporter::createReport(const CrashSystemReport &hit)
{
    const QString id = newReportId();
    const QString dir = *reportDir(id); // a fresh UUID
    QDir().mkpath(dir);
    const auto previous = this->previous();
    // The test for a positive pid keeps an unknown pid from matching a previous session whose pid
    // was stored as 0.
    const bool matched = previous && hit.pid && *hit.pid > 0 && *hit.pid == previous->info.pid;
    Session session;
    if (matched) {
        session = previous->info;
    } else {
        // Without a match only the pid and the crash time are known; the class fields keep their
        // defaults.
        session.pid = hit.pid.value_or(0);
        session.startedAtMs = hit.occurredAtMs;
    }
    auto device = CrashReportFile::Device::current(isDevChannel_(), deviceId_);
    // The versions named in the system report win, because the application or the system may have
    // been updated between the crash and this start.
    device.appVersion = hit.appVersion.value_or(device.appVersion);
    device.osVersion = hit.osVersion.value_or(device.osVersion);
    Json report = CrashReportFile::base(id, QStringLiteral("native"), hit.occurredAtMs, QStringLiteral("system-report"),
                                        session, device, services_.clock.nowMs());
    report["exceptionType"] = hit.exceptionType.toStdString();
    report["exceptionMessage"] = hit.exceptionMessage.toStdString();
    report["thread"] = hit.thread.toStdString();
    report["stack"] = CrashReportFile::truncateUtf8(hit.stackText, CrashReportFile::kTextMaxBytes).toStdString();
    report["systemReport"] = CrashReportFile::truncateUtf8(hit.text, CrashReportFile::kTextMaxBytes).toStdString();
    // The log tail goes only into reports tied to the previous session; beside an unrelated crash
    // it would mislead.
    if (matched)
        report["logTail"] = logTail().toStdString();
    copyFile(hit.path, QDir(dir).filePath(QLatin1String(CrashReportFile::kSystemReportFileName)));
    CrashReportFile::write(report, QDir(dir).filePath(QLatin1String(CrashReportFile::kFileName)));
    quorvaneDebugLog(QStringLiteral("crash: 系统崩溃报告入库 %1 → %2(异常=%3)")
                         .arg(QFileInfo(hit.path).fileName(), id, hit.exceptionType));
}

// Deletes directories that have neither a report.json nor any crash text. The current session's
// directory is kept by name, because it looks just like that while the process is healthy.
void CrashReporter::cleanGarbageDirs()
{
    QStringList keep {session().reportId};
    // A previous instance that still runs owns its directory, empty crash text and all.
    if (const auto previous = this->previous(); previous && previous->stillRunning)
        keep << previous->info.reportId;
    for (const QFileInfo &entry : QDir(settings_.root).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (keep.contains(entry.fileName()))
            continue;
        const QDir dir(entry.absoluteFilePath());
        if (QFile::exists(dir.filePath(QLatin1String(CrashReportFile::kFileName))))
            continue;
        const auto raw = CrashReportFile::readText(dir.filePath(QLatin1String(CrashReportFile::kRawFileName)),
                                                   CrashReportFile::kReadMaxBytes);
        // A non-empty raw.txt without a report keeps its directory.
        if (!raw || raw->isEmpty())
            QDir(entry.absoluteFilePath()).removeRecursively();
    }
}

// ---- upload ----

void CrashReporter::uploadPendingIfAllowed(std::function<void()> completion)
{
    // Checked here so that nothing is posted without consent, and again in uploadPending, which
    // runs later and is also reached directly by the self-check.
    if (!consent_.uploadsAllowed()) {
        quorvaneDebugLog(QStringLiteral("crash: uploadsAllowed=false,暂不补传(等待隐私同意)"));
        if (completion)
            completion();
        return;
    }
    ioQueue_.post([this, completion = std::move(completion)]() mutable { uploadPending(std::move(completion)); });
}

// Runs one pass over a snapshot of the queue; reports added meanwhile wait for the next pass. The
// completion is called on every path, even when nothing is sent.
void CrashReporter::uploadPending(std::function<void()> completion)
{
    Q_ASSERT(ioQueue_.isCurrent());
    // Refers to the parameter itself, so it may be used only before completion is moved into
    // uploadNext.
    const auto finish = [&completion] {
        if (completion)
            completion();
    };
    if (!consent_.uploadsAllowed() && !bypassConsentForSelfCheck_) {
        quorvaneDebugLog(QStringLiteral("crash: 隐私同意未完成,跳过崩溃报告补传(本地留档保留)"));
        finish();
        return;
    }
    // Set by the first pass and cleared when its queue is empty, here or at the end of uploadNext.
    // A second caller's completion therefore runs before the running pass has ended.
    if (uploadInFlight_.exchange(true)) {
        finish(); // the running pass walks the queue already
        return;
    }
    const QStringList queue = CrashReportQueue(settings_.root).pendingReportDirs();
    if (queue.isEmpty()) {
        uploadInFlight_ = false;
        finish();
        return;
    }
    quorvaneDebugLog(
        QStringLiteral("crash: 待传崩溃报告 %1 份,开始后台上传(base=%2)").arg(queue.size()).arg(settings_.uploadBase));
    uploadNext(queue, std::move(completion));
}

// Sends the front report and continues with the rest from its callback, so at most one request is
// out at a time.
void CrashReporter::uploadNext(QStringList queue, std::function<void()> completion)
{
    Q_ASSERT(ioQueue_.isCurrent());
    if (queue.isEmpty()) {
        uploadInFlight_ = false;
        if (completion)
            completion();
        return;
    }
    const QString dir = queue.takeFirst();
    // The result is ignored: a failed report does not hold up those behind it.
    uploadOne(dir, [this, queue = std::move(queue), completion = std::move(completion)](bool) mutable {
        uploadNext(std::move(queue), std::move(completion));
    });
}

// Sends one report. Every way out has to call done exactly once, because otherwise the pass stops
// and uploadInFlight_ stays set, which would block all later passes.
void CrashReporter::uploadOne(const QString &dir, std::function<void(bool)> done)
{
    const QString name = QFileInfo(dir).fileName();
    const QString reportPath = QDir(dir).filePath(QLatin1String(CrashReportFile::kFileName));
    auto report = CrashReportFile::readObject(reportPath);
    if (!report) {
        done(false);
        return;
    }
    // The counter lives in report.json and so survives restarts. At kMaxUploadAttempts the report
    // stays on disk but is no longer sent.
    const std::int64_t attempts = qv::json::int64(*report, "attempts").value_or(0);
    if (attempts >= CrashReportQueue::kMaxUploadAttempts) {
        quorvaneDebugLog(QStringLiteral("crash: %1 已重试 %2 次,不再自动重试(本地留档)").arg(name).arg(attempts));
        done(false);
        return;
    }
    // One trailing slash is dropped, so a base with it and one without it give the same URL. The
    // checks below return without raising attempts, so a bad address uses up no retry.
    QString base = settings_.uploadBase;
    if (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const QUrl url(base + QLatin1String(kUploadPath), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) {
        done(false);
        return;
    }
    if (!quorvaneTransportIsSecure(url.toString(QUrl::FullyEncoded))) {
        quorvaneDebugLog(
            QStringLiteral("crash: 上传地址不是 https 且非回环,拒绝上传(%1)").arg(url.toString(QUrl::FullyEncoded)));
        done(false);
        return;
    }
    // The counter is local bookkeeping and is not sent. The copy has to be made before *report is
    // moved into the callback, which still needs the counter for the file.
    Json wire = *report;
    wire.erase("attempts");
    services_.http.send(
        qv::HttpRequest::jsonPost(url, wire, kUploadTimeout), *replies_,
        [this, gate = replies_, report = std::move(*report), reportPath, name, dir, attempts,
         done = std::move(done)](qv::Result<qv::HttpResponse> reply) mutable {
            const Verdict verdict = CrashReportQueue::classify(reply);
            switch (verdict.kind) {
            case Verdict::Kind::refused:
                // Jumps straight to the limit, so the attempts check above skips this report from
                // now on.
                report["attempts"] = CrashReportQueue::kMaxUploadAttempts;
                CrashReportFile::write(report, reportPath);
                quorvaneDebugLog(
                    QStringLiteral("crash: 服务端未接收(%1),留本地不再重试 %2")
                        .arg(verdict.reason.isEmpty() ? QStringLiteral("stored=false") : verdict.reason, name));
                done(false);
                return;
            case Verdict::Kind::delivered:
                CrashReportQueue::markUploaded(dir);
                quorvaneDebugLog(QStringLiteral("crash: 报告已上传并出队 ") + name);
                done(true);
                return;
            case Verdict::Kind::failed:
                // An attempt is counted only once its answer or transport error is in. A report at
                // 4 is written back as 5 and not sent again.
                report["attempts"] = attempts + 1;
                CrashReportFile::write(report, reportPath);
                quorvaneDebugLog(
                    QStringLiteral("crash: 报告上传失败 %1 http=%2 code=%3 err=%4 → 第 %5/%6 次,留待下次启动")
                        .arg(name)
                        .arg(verdict.status)
                        .arg(verdict.code ? QString::number(*verdict.code) : QStringLiteral("-"),
                             verdict.error.isEmpty() ? QStringLiteral("-") : verdict.error)
                        .arg(attempts + 1)
                        .arg(CrashReportQueue::kMaxUploadAttempts));
                done(false);
                return;
            }
        });
}

// ---- self-test ----

bool CrashReporter::runCrashTest(const QString &mode)
{
    // Both crash modes first put the session on disk, since the next start rebuilds the report
    // from it, and take the handlers back just before the crash.
    if (mode == QLatin1String("managed") || mode == QLatin1String("signal")) {
        const Session copy = session();
        guardedSessionWrite(copy);
        quorvaneDebugLog(QStringLiteral("crashTest: mode=%1 会话标记已落盘 pid=%2 reportId=%3 duringClass=%4")
                             .arg(mode)
                             .arg(::getpid())
                             .arg(copy.reportId, yesNo(copy.classContext.duringClass)));
        rearmCrashHandlers(QStringLiteral("crashTest 触发前"));
        if (mode == QLatin1String("signal")) {
            ::raise(SIGSEGV);
            return true;
        }
        CrashHandlers::exitAfterCapture();
        // Has to leave the process uncaught; a caller that catches it would keep captureUncaught
        // from running.
        throw QuorvaneCrashTest("-crashTest managed:未捕获的 Obj-C 异常(自检)");
    }
    if (mode == QLatin1String("check")) {
        // Lifts only the consent check inside uploadPending and stays set for the rest of the
        // process. The lock is removed after the check, so the next start does not take this run
        // for a dirty exit.
        bypassConsentForSelfCheck_ = true;
        qv::writeStandardOutput(runRecoverySynchronously(std::chrono::seconds(60)) + QLatin1Char('\n'));
        markCleanExit();
        return true;
    }
    // The system log.
    qv::writeStandardError(
        QStringLiteral("Quorvane: 未知的 -crashTest 模式 %1(支持 managed|signal|check)\n").arg(mode));
    return false;
}
