#pragma once

#include "app/Diagnostics/BuildChannel.h"
#include "app/Diagnostics/ClassContext.h"
#include "app/Diagnostics/DiagnosticOverrides.h"
#include "platform/base/GatedExecutor.h"
#include "platform/base/Json.h"
#include "platform/base/SerialQueue.h"
#include "platform/base/Services.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class PrivacyConsentStore;
struct CrashSystemReport;

// The process-wide crash reporter. Its session marker files in the crash root let the next launch
// tell a clean exit from a crash: "session.json" describes the running session and "session.lock"
// holds its pid until the clean exit removes it. Fatal signals and uncaught C++ exceptions leave
// their traces in the session's report directory; the next launch turns them into report files
// on the reporter's queue and, once the user consented, uploads them one at a time.
class CrashReporter final {
public:
    // The session marker of one process.
    struct Session {
        QString reportId; // lower-case UUID; also the name of the session's report directory
        std::int32_t pid = 0;
        std::int64_t startedAtMs = 0;
        ClassContext classContext;

        bool operator==(const Session &) const = default;

        qv::json::Json json() const;
        // Lenient: a missing or ill-typed key reads as the empty text, 0 or false; a pid that does
        // not fit 32 bits and a time out of the 64-bit range read as 0.
        static Session from(const qv::json::Json &object);
    };

    // What install found of the process before this one.
    struct PreviousSession {
        bool dirty = false;
        bool stillRunning = false; // its lock names a live instance of this application
        Session info;
    };

    // Where reports live, where they go, and where the system's own crash reports are looked for
    // (none by default: this platform keeps no per-application crash reports).
    struct Settings {
        QString root;
        QString uploadBase;
        QString diagDir;

        // -crashRoot / QUORVANE_CRASH_ROOT, else "crash" in `applicationDirectory`;
        // -crashUploadBase / QUORVANE_CRASH_UPLOAD_BASE, else `defaultUploadBase`.
        static Settings resolve(const DiagnosticOverrides &inputs, const QString &applicationDirectory,
                                const QString &defaultUploadBase);
    };

    static constexpr const char *kLockFileName = "session.lock";
    static constexpr const char *kSessionFileName = "session.json";
    static constexpr const char *kLastScanFileName = "lastScan.json";
    static constexpr const char *kUploadPath = "/api/v1/crash/report";
    static constexpr std::chrono::seconds kUploadTimeout {15};

    // A new session of this process (new report id, own pid, started now).
    CrashReporter(
        qv::Services services, Settings settings, PrivacyConsentStore &consent,
        std::function<bool()> isDevChannel = [] { return BuildChannel::isDev(); });
    ~CrashReporter();
    CrashReporter(const CrashReporter &) = delete;
    CrashReporter &operator=(const CrashReporter &) = delete;
    static CrashReporter &shared();

    const QString &root() const { return settings_.root; }
    const Settings &settings() const { return settings_; }
    Session session() const;
    std::optional<PreviousSession> previous() const;

    // Classifies the previous session, writes this session's markers (session.json, then
    // session.lock), opens the native sink and arms the handlers. File errors are ignored.
    void install(bool crashDuringClass = false);
    void rearmCrashHandlers(const QString &reason);
    void enterClass(const QString &roomId, const QString &sessionId, std::int64_t uid, const QString &role);
    void leaveClass();
    // Removes session.lock unless another process has taken it over since.
    void markCleanExit();
    // The pid in session.lock; nothing when the file is missing, empty or not a 32-bit decimal.
    std::optional<std::int32_t> readLockOwnerPid() const;

    // Writes this session's report.json for an uncaught exception, with the current stack.
    void captureManagedException(const QString &name, const QString &reason);

    // Recovery of the previous session's traces, once per process, on the queue.
    void startRecovery(std::function<void()> completion = {});
    // Recovery (unless started already) and one upload pass; the queue summary, or a time-out text.
    QString runRecoverySynchronously(std::chrono::seconds timeout);
    // One upload pass when consent allows; `completion` runs once, also when refused or skipped.
    void uploadPendingIfAllowed(std::function<void()> completion = {});
    // "managed" and "signal" crash the process; "check" recovers, uploads and prints the queue.
    bool runCrashTest(const QString &mode);

private:
    QString path(const char *fileName) const;
    // The report directory of `reportId`; nothing for an id that is not a plain file name, so an id
    // read from session.json never leads outside the root.
    std::optional<QString> reportDir(const QString &reportId) const;
    void guardedSessionWrite(const Session &session) const;
    bool isSameAppAlive(std::int32_t pid) const;
    QString logTail() const;

    // Only on ioQueue_ (the upload's later steps on its replies):
    void recover(const std::optional<PreviousSession> &previous);
    std::vector<CrashSystemReport> scanSystemReports();
    std::vector<CrashSystemReport> finalizeDirtySession(const PreviousSession &previous,
                                                        std::vector<CrashSystemReport> hits);
    void createReport(const CrashSystemReport &hit);
    void attach(const CrashSystemReport &hit, qv::json::Json &report, const QString &existingStack,
                const QString &dir) const;
    void attachSystemReport(std::vector<CrashSystemReport> &hits, std::int32_t pid, const QString &reportPath) const;
    void cleanGarbageDirs();
    void uploadPending(std::function<void()> completion);
    void uploadNext(QStringList queue, std::function<void()> completion);
    void uploadOne(const QString &dir, std::function<void(bool)> done);

    qv::Services services_;
    const Settings settings_;
    PrivacyConsentStore &consent_;
    const std::function<bool()> isDevChannel_;
    std::atomic<bool> bypassConsentForSelfCheck_ {false};
    std::atomic<bool> uploadInFlight_ {false}; // one pass at a time; a later request is skipped
    // Read once by install, before anything reads it: the crash path takes no lock for it.
    QString deviceId_;

    mutable std::mutex stateLock_;
    Session session_;                         // guarded by stateLock_
    std::optional<PreviousSession> previous_; // guarded by stateLock_
    bool recoveryStarted_ = false;            // guarded by stateLock_

    std::shared_ptr<qv::GatedExecutor> replies_; // HTTP replies reach ioQueue_ through it
    qv::SerialQueue ioQueue_ {QStringLiteral("com.quorvane.mac.crash.io")};
};
