/*
 * Limits events and batches independently by remembering when each was admitted. Every admission
 * first prunes expired times, then compares the remaining count with the cap.
 */
#include "app/Diagnostics/ErrorRateLimiter.h"

#include <algorithm>

namespace {

bool admit(std::vector<std::int64_t> &times, std::size_t cap, std::int64_t nowMs)
{
    // A refused attempt is not recorded, so retrying does not prolong the refusal.
    if (times.size() >= cap)
        return false;
    times.push_back(nowMs);
    return true;
}

} // namespace

void ErrorRateLimiter::prune(std::int64_t nowMs)
{
    // A time exactly kWindowMs old still counts against the cap.
    const auto expired = [cutoff = nowMs - kWindowMs](std::int64_t t) { return t < cutoff; };
    std::erase_if(eventTimesMs, expired);
    std::erase_if(batchTimesMs, expired);
}

bool ErrorRateLimiter::admitEvent(std::int64_t nowMs)
{
    prune(nowMs);
    return admit(eventTimesMs, kEventCap, nowMs);
}

bool ErrorRateLimiter::admitBatch(std::int64_t nowMs)
{
    prune(nowMs);
    return admit(batchTimesMs, kBatchCap, nowMs);
}
