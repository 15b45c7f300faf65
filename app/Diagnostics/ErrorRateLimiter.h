#pragma once

#include <cstdint>
#include <vector>

// Caps new error events and upload batches per hour. The two lists are what the reporter saves as
// "eventTimes" and "batchTimes". Not thread-safe: used only on the error reporter's queue.
struct ErrorRateLimiter {
    static constexpr std::int64_t kWindowMs = 3600000;
    static constexpr std::size_t kEventCap = 60;
    static constexpr std::size_t kBatchCap = 30;

    std::vector<std::int64_t> eventTimesMs; // admission times, in order
    std::vector<std::int64_t> batchTimesMs; // batch start times, in order

    // Forgets times earlier than an hour before `nowMs`; times in the future stay.
    void prune(std::int64_t nowMs);
    // Prunes, then records `nowMs` when fewer than the cap remain; false when the cap is reached.
    bool admitEvent(std::int64_t nowMs);
    bool admitBatch(std::int64_t nowMs);
};
