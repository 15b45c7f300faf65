/*
 * Works out a playback position on demand from an anchor: a timeline position paired with the wall
 * time at which it held. While playing, the result is the anchor plus the elapsed wall time times
 * the rate; while stopped, it is the anchor alone.
 */
#include "app/Replay/ReplayClock.h"

#include "platform/base/Clock.h"

#include <algorithm>

ReplayClock::ReplayClock(std::function<std::int64_t()> nowMs)
    : nowMs_(std::move(nowMs))
{}

ReplayClock ReplayClock::on(const qv::Clock &clock)
{
    // The clock is captured by reference, so it must outlive the ReplayClock and its copies.
    return ReplayClock([&clock] { return clock.nowMs(); });
}

std::int64_t ReplayClock::positionMs() const
{
    if (!playing_)
        return anchorPositionMs_;
    // The elapsed time is scaled in single precision and truncated toward zero.
    const float scaled = static_cast<float>(nowMs_() - anchorWallMs_) * rate_;
    return anchorPositionMs_ + static_cast<std::int64_t>(scaled);
}

void ReplayClock::seek(std::int64_t ms)
{
    anchorPositionMs_ = std::max<std::int64_t>(ms, 0);
    anchorWallMs_ = nowMs_();
}

void ReplayClock::start()
{
    if (playing_)
        return;
    anchorWallMs_ = nowMs_();
    playing_ = true;
}

void ReplayClock::stop()
{
    if (!playing_)
        return;
    anchorPositionMs_ = positionMs();
    playing_ = false;
}

void ReplayClock::changeRate(float rate)
{
    // The position is read before the other two fields change: 10000 ms after an anchor of 0 at
    // rate 1, a switch to rate 2 anchors at 10000. With the new rate set first it would jump to
    // 20000.
    anchorPositionMs_ = positionMs();
    anchorWallMs_ = nowMs_();
    rate_ = rate;
}
