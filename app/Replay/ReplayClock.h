#pragma once

#include <cstdint>
#include <functional>

namespace qv {
class Clock;
}

// The one playback clock of a player: a timeline position anchored at a wall-clock instant and
// running at `rate` while playing. The owner clamps the position.
class ReplayClock final {
public:
    explicit ReplayClock(std::function<std::int64_t()> nowMs);
    // Reads the wall clock of `clock` (whole milliseconds since 1970).
    static ReplayClock on(const qv::Clock &clock);

    float rate() const { return rate_; }
    bool playing() const { return playing_; }

    std::int64_t positionMs() const;
    void seek(std::int64_t ms);
    void start();
    void stop();
    // Re-anchors at the position reached at the old rate, so the position stays continuous.
    void changeRate(float rate);

private:
    std::function<std::int64_t()> nowMs_;
    float rate_ = 1;
    bool playing_ = false;
    std::int64_t anchorPositionMs_ = 0;
    std::int64_t anchorWallMs_ = 0;
};
