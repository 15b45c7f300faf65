#pragma once

#include "platform/base/HttpClient.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

// The crash reports waiting in the crash root: every direct subdirectory with a readable
// "report.json", oldest "occurredAt" first. Kept within 20 reports and 64 MiB by dropping the
// oldest. Used on the crash reporter's queue only.
class CrashReportQueue final {
public:
    static constexpr std::size_t kMaxPendingReports = 20;
    static constexpr std::int64_t kMaxPendingBytes = 67108864;
    static constexpr std::int64_t kMaxUploadAttempts = 5;

    // The server's answer to one upload.
    struct Verdict {
        enum class Kind { delivered, failed, refused };
        Kind kind = Kind::failed;
        int status = 0; // 0 without an HTTP answer
        std::optional<std::int64_t> code;
        QString reason; // of a refusal
        QString error;  // of a transport failure
    };

    explicit CrashReportQueue(QString root);

    // The queued report directories in upload order (stable by listing order for equal times).
    QStringList pendingReportDirs() const;
    // Drops the oldest reports while more than the limits remain; logs each with `reason`.
    void enforceLimits(const QString &reason) const;
    // The self-check's lines: root and base, the directory count, then one line per directory.
    QStringList summary(const QString &uploadBase) const;

    // Writes the "uploaded" marker, then deletes the directory.
    static void markUploaded(const QString &dir);
    // Refused whenever "data.stored" is false; delivered for a 2xx answer whose integer "code" is
    // absent (a body that is no JSON object included), 0 or 10001; failed otherwise.
    static Verdict classify(const qv::Result<qv::HttpResponse> &reply);

private:
    QStringList subdirectories() const;
    const QString root_;
};
