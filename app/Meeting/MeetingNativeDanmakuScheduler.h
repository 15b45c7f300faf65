#pragma once

#include <cstdint>
#include <optional>
#include <vector>

// Decides on which lane a bullet comment flies and how long it waits: a lane takes the next
// comment only once the previous one has cleared its start, and a comment that would wait longer
// than the limit is dropped rather than queued.
struct MeetingNativeDanmakuScheduler {
    struct Slot {
        int lane = 0;
        std::int64_t delayMs = 0;

        bool operator==(const Slot &) const = default;
    };

    std::vector<std::int64_t> readyAt; // per lane, ms since 1970 from which it is free
    std::int64_t occupancyMs = 0;
    std::int64_t maxDelayMs = 0;

    MeetingNativeDanmakuScheduler(int lanes, std::int64_t occupancyMs, std::int64_t maxDelayMs);

    // The earliest free lane (lowest index on ties) and the wait until then; nothing, and no
    // change, when there is no lane or the wait is over the limit.
    std::optional<Slot> allocate(std::int64_t nowMs);
};
