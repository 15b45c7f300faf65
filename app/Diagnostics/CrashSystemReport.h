#pragma once

#include <QString>

#include <cstdint>
#include <optional>

// One crash report of the operating system: a one-line JSON header followed by a JSON body, or a
// single JSON document. Parsing never fails; every field has a fallback.
struct CrashSystemReport {
    QString path;
    std::int64_t occurredAtMs = 0; // the file's modification time
    std::optional<std::int32_t> pid;
    QString text;
    QString stackText; // the faulting thread's first 80 frames, one per line
    QString exceptionType;
    QString exceptionMessage;
    QString thread;
    std::optional<QString> appVersion;
    std::optional<QString> osVersion;

    static CrashSystemReport parse(const QString &path, const QString &text, std::int64_t mtimeMs);
    // Whether a file of that name may be one of this application's reports.
    static bool isCandidateName(const QString &fileName);
};
