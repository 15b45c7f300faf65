/*
 * Averages arrival spacing over windows and reserves release times from it. For each unit the
 * caller runs onArrival(), reads nextReleaseAtMs(), then calls markScheduled() to set the
 * following slot.
 */
#include "sdk/ScreenShare/ReceiveFramePacer.h"

#include <algorithm>

namespace Quorvane {

namespace {
constexpr double kMaxIntervalMs = 250;
}

ReceiveFramePacer::ReceiveFramePacer(double maxLeadMs, double windowMs)
    : maxLeadMs_(maxLeadMs)
    , windowMs_(windowMs)
{}

void ReceiveFramePacer::onArrival(double nowMs)
{
    if (winStartMs_ == 0) {
        winStartMs_ = nowMs;
        winFrames_ = 1;
    } else {
        ++winFrames_;
    }
    if (nowMs - winStartMs_ >= windowMs_ && winFrames_ > 0) {
        // The first window counts its opening arrival, later ones do not: arrivals every 20 ms
        // over 100 ms give 100/6, then 100/5.
        const double sample = std::min((nowMs - winStartMs_) / double(winFrames_), kMaxIntervalMs);
        {
            std::lock_guard guard(lock_);
            intervalMs_ = intervalMs_ == 0 ? sample : 0.5 * sample + 0.5 * intervalMs_;
        }
        winStartMs_ = nowMs;
        winFrames_ = 0;
    }
}

void ReceiveFramePacer::markScheduled(double nowMs, std::int64_t pending)
{
    const double previous = nextReleaseAtMs_;
    // The reserved slot passed before this unit came.
    if (previous != 0 && nowMs > previous)
        ++underruns_;
    const double base = std::max(previous, nowMs);
    const double interval = intervalMs();
    double step = interval;
    // A backlog shortens the step: with a lead of 100 ms, an interval of 20 and 10 pending, it is
    // 10 ms.
    if (interval > 0 && pending > 0)
        step = std::min(interval, maxLeadMs_ / double(pending));
    nextReleaseAtMs_ = std::min(nowMs + maxLeadMs_, base + step);
    ++pacedFrames_;
}

void ReceiveFramePacer::reset()
{
    {
        std::lock_guard guard(lock_);
        intervalMs_ = 0;
    }
    nextReleaseAtMs_ = 0;
    winStartMs_ = 0;
    winFrames_ = 0;
    pacedFrames_ = 0;
    underruns_ = 0;
}

double ReceiveFramePacer::intervalMs() const
{
    std::lock_guard guard(lock_);
    return intervalMs_;
}

} // namespace Quorvane
