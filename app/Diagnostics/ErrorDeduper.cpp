/*
 * Keeps at most one entry per fingerprint and renews it with each repeat. Recording prunes first,
 * so an entry it finds is still within the window, while seeding rejects stale entries itself.
 * Callers pass in the current time; no clock is read here.
 */
#include "app/Diagnostics/ErrorDeduper.h"

#include <algorithm>

// Times come from files and the wall clock, so differences are taken as comparisons against
// `nowMs - window` to stay clear of overflow.
void ErrorDeduper::prune(std::int64_t nowMs, std::int64_t windowMs)
{
    // With now 1000000 and window 600000, an entry seen at 400000 goes and one at 400001 stays.
    std::erase_if(entries, [&](const auto &item) { return item.second.lastSeenAtMs <= nowMs - windowMs; });
}

void ErrorDeduper::remove(const QString &clientReportId)
{
    std::erase_if(entries, [&](const auto &item) { return item.second.clientReportId == clientReportId; });
}

std::optional<ErrorDedupEntry> ErrorDeduper::record(const QString &fingerprint, const QString &clientReportId,
                                                    std::int64_t nowMs)
{
    prune(nowMs, kWindowMs);
    if (auto it = entries.find(fingerprint); it != entries.end()) {
        ErrorDedupEntry &entry = it->second;
        entry.eventCount = std::min(entry.eventCount + 1, kCountCap);
        // Renewing the time makes the window slide, so steady repeats keep folding into the first
        // event, whose id stays in the entry.
        entry.lastSeenAtMs = nowMs;
        return entry;
    }
    entries[fingerprint] = ErrorDedupEntry {fingerprint, clientReportId, 1, nowMs};
    return std::nullopt;
}

void ErrorDeduper::seed(const QString &fingerprint, const QString &clientReportId,
                        std::optional<std::int64_t> eventCount, std::int64_t lastSeenAtMs, std::int64_t nowMs)
{
    // The same boundary as in prune, written with "<": exactly kWindowMs old is already too old.
    if (lastSeenAtMs < nowMs - (kWindowMs - 1))
        return;
    if (auto it = entries.find(fingerprint); it != entries.end() && it->second.lastSeenAtMs >= lastSeenAtMs)
        return;
    // Clamped in 64 bits before narrowing: a missing count or 0 becomes 1, and 20000 becomes
    // 10000.
    const int count = int(std::clamp<std::int64_t>(eventCount.value_or(1), 1, kCountCap));
    entries[fingerprint] = ErrorDedupEntry {fingerprint, clientReportId, count, lastSeenAtMs};
}
