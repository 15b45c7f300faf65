#pragma once

#include "app/DiagnosticOverrides.h"
#include "platform/base/Clock.h"
#include "platform/base/Json.h"

#include <QString>

#include <cstdint>
#include <optional>

// The process-wide crash reporter. Its session marker files in the crash root let the next launch
// tell a clean exit from a crash: "session.json" describes the running session and "session.lock"
// holds its pid until the clean exit removes it.
class CrashReporter final {
public:
    // The session marker of one process.
    struct Session {
        QString reportId; // lower-case UUID; also the name of the session's report directory
        std::int32_t pid = 0;
        std::int64_t startedAtMs = 0;
        bool duringClass = false;
        std::int64_t classStartedAtMs = 0;
        QString roomId;
        QString sessionId;
        std::int64_t uid = 0;
        QString role;

        bool operator==(const Session &) const = default;

        qv::json::Json json() const;
        // Lenient: a missing or ill-typed key reads as the empty text, 0 or false; a pid that does
        // not fit 32 bits and a time out of the 64-bit range read as 0.
        static Session from(const qv::json::Json &object);
    };

    static constexpr const char *kLockFileName = "session.lock";
    static constexpr const char *kSessionFileName = "session.json";

    // A new session of this process (new report id, own pid, started now) over `root`.
    CrashReporter(QString root, qv::Clock &clock = qv::SystemClock::shared());
    static CrashReporter &shared();

    // -crashRoot / QUORVANE_CRASH_ROOT, else "crash" in the application directory.
    static QString rootFrom(const DiagnosticOverrides &inputs, const QString &applicationDirectory);

    const QString &root() const { return root_; }
    const Session &session() const { return session_; }

    // Creates the root and writes this session's markers: session.json, then session.lock.
    // File errors are ignored: a missing marker only costs the next launch its crash verdict.
    void install();
    // Removes session.lock unless another process has taken it over since.
    void markCleanExit();
    // The pid in session.lock; nothing when the file is missing, empty or not a 32-bit decimal.
    std::optional<std::int32_t> readLockOwnerPid() const;

private:
    QString path(const char *fileName) const;

    const QString root_;
    const Session session_;
};
