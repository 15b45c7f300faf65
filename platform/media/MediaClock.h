#pragma once

#include "platform/base/Clock.h"

#include <cstdint>

namespace qv::media {

// The one time base of an engine's players: each player's position is its anchor plus the shared
// time elapsed since, times its rate, so players at one rate never drift apart.
class MediaClock final {
public:
    explicit MediaClock(const Clock &clock)
        : clock_(clock)
    {}

    std::int64_t nowMs() const { return clock_.monotonicMs(); }

private:
    const Clock &clock_;
};

} // namespace qv::media
