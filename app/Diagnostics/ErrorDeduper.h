#pragma once

#include <QString>

#include <cstdint>
#include <map>
#include <optional>

// The queued event that stands for every repeat of one fingerprint within the window.
struct ErrorDedupEntry {
    QString fingerprint;
    QString clientReportId; // the queued event carrying the count (its file name)
    int eventCount = 1;     // 1 to kCountCap
    std::int64_t lastSeenAtMs = 0;

    bool operator==(const ErrorDedupEntry &) const = default;
};

// Folds repeats of one error into a counter on the event already queued. Not thread-safe: the
// error reporter touches it only on its own queue. It is never saved; start-up seeds it again from
// the queued event files.
struct ErrorDeduper {
    static constexpr std::int64_t kWindowMs = 600000;
    static constexpr int kCountCap = 10000;

    std::map<QString, ErrorDedupEntry> entries; // by fingerprint

    // Removes the entries last seen `windowMs` or longer ago; entries from the future stay.
    void prune(std::int64_t nowMs, std::int64_t windowMs);
    void remove(const QString &clientReportId);
    // A new report: a repeat within the window raises the entry's count (up to the cap) and answers
    // the updated entry; otherwise the report becomes the fingerprint's entry and nothing is answered.
    std::optional<ErrorDedupEntry> record(const QString &fingerprint, const QString &clientReportId,
                                          std::int64_t nowMs);
    // Offers an entry read back from a queued event file. Too old: skipped. The most recently seen
    // file of a fingerprint wins; on equal times the first offered.
    void seed(const QString &fingerprint, const QString &clientReportId, std::optional<std::int64_t> eventCount,
              std::int64_t lastSeenAtMs, std::int64_t nowMs);
};
