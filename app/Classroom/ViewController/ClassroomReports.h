#pragma once

#include "app/Diagnostics/ErrorCategory.h"
#include "platform/base/Json.h"
#include "platform/base/Services.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

// Who a classroom's business calls speak for: the three members of every report body.
struct ClassroomSeat {
    QString roomId;
    std::uint64_t uid = 0;
    QString sessionId;
};

// What a heartbeat answer says. Members of another JSON type count as absent.
struct HeartbeatReply {
    std::optional<std::int64_t> classEndAt; // seconds since 1970
    std::optional<std::int64_t> maxEndAt;   // seconds since 1970
    std::optional<bool> autoEnd;
    bool ended = false;
    std::optional<QString> endedReason;
    bool kicked = false;

    // Absent unless the body is an object whose `code` is the integer 0 and whose `data` is an object.
    static std::optional<HeartbeatReply> parse(const QByteArray &body);
};

// The classroom's reports to the business server: JSON POSTs with a 60 s timeout and no
// authorisation, judged by the reply's `code` alone, never by the HTTP status. Main thread.
class ClassroomReports {
public:
    using ReportError = std::function<void(ErrorCategory, const QString &message, const QString &exceptionType,
                                           const qv::json::Json &context)>;

    static constexpr std::chrono::milliseconds kRequestTimeout {60000};
    static constexpr std::chrono::milliseconds kLeaveFlushWait {1500};
    static constexpr std::chrono::milliseconds kEndRetryDelay {400};
    static constexpr int kEndAttempts = 3;

    ClassroomReports(qv::Services services, QString bizServerUrl, ReportError reportError);

    // Absent when the base followed by `path` is not a valid URL: then nothing is sent.
    std::optional<qv::HttpRequest> request(const QString &path, const ClassroomSeat &seat) const;

    // The reply, whatever it is, is not read.
    void reportLeave(const ClassroomSeat &seat) const;
    // The same request, holding the calling thread at most kLeaveFlushWait (for the quit).
    void flushLeave(const ClassroomSeat &seat) const;
    // `applied` runs on the main thread with a reply that passed HeartbeatReply::parse; failures
    // of every kind are silent. The caller guards `applied` against its own end.
    void heartbeat(const ClassroomSeat &seat, std::function<void(const HeartbeatReply &)> applied) const;
    // Up to kEndAttempts attempts kEndRetryDelay apart after each failure. The report keeps its
    // own copies of the seat and services, so it runs to its last attempt whatever becomes of the
    // classroom that started it.
    void reportClassEnded(const ClassroomSeat &seat) const;

private:
    struct EndReport;

    qv::Services services_;
    QString base_;
    ReportError reportError_;
};
