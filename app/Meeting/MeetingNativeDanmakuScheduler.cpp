/*
 * Keeps one free time per lane and turns the time of a new comment into a lane and a wait.
 */
#include "app/Meeting/MeetingNativeDanmakuScheduler.h"

#include <algorithm>

MeetingNativeDanmakuScheduler::MeetingNativeDanmakuScheduler(int lanes, std::int64_t occupancyMs,
                                                             std::int64_t maxDelayMs)
    : readyAt(static_cast<std::size_t>(std::max(0, lanes)), 0)
    , occupancyMs(occupancyMs)
    , maxDelayMs(maxDelayMs)
{}

std::optional<MeetingNativeDanmakuScheduler::Slot> MeetingNativeDanmakuScheduler::allocate(std::int64_t nowMs)
{
    if (readyAt.empty())
        return std::nullopt;
    // min_element returns the first of equal minimums, which gives ties to the lowest lane.
    const auto earliest = std::min_element(readyAt.begin(), readyAt.end());
    // With occupancy 1400, a lane free at 5000 and asked at 4000 gives a wait of 1000 and is then
    // free from 6400.
    const std::int64_t delay = std::max<std::int64_t>(0, *earliest - nowMs);
    if (delay > maxDelayMs)
        return std::nullopt;
    *earliest = nowMs + delay + occupancyMs;
    return Slot {static_cast<int>(earliest - readyAt.begin()), delay};
}
