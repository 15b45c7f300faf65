#pragma once

#include <cstdint>
#include <mutex>

namespace Quorvane {

// Spreads the release of access units that arrive in bursts: each unit is released one measured
// arrival interval after the previous one, never more than `maxLeadMs` after its own arrival, and
// faster while a backlog waits. Times are milliseconds of one monotonic clock chosen by the caller;
// 0 means unset. The caller drives it from one thread; only the interval is locked, so reset()
// may come from another.
class ReceiveFramePacer {
public:
    ReceiveFramePacer(double maxLeadMs, double windowMs);

    // Counts an arrival; closes the measuring window once it spans `windowMs`.
    void onArrival(double nowMs);
    // Reserves the release slot after the one that `nextReleaseAtMs` held; `pending` counts the
    // units waiting for decode, this one included.
    void markScheduled(double nowMs, std::int64_t pending);
    void reset();

    double maxLeadMs() const { return maxLeadMs_; }
    double windowMs() const { return windowMs_; }
    double intervalMs() const;
    // The release time of the unit that just arrived, read between the two calls; 0: at once.
    double nextReleaseAtMs() const { return nextReleaseAtMs_; }
    double winStartMs() const { return winStartMs_; }
    std::int64_t winFrames() const { return winFrames_; }
    std::int64_t pacedFrames() const { return pacedFrames_; }
    std::int64_t underruns() const { return underruns_; }

private:
    const double maxLeadMs_;
    const double windowMs_;
    mutable std::mutex lock_;
    double intervalMs_ = 0; // guarded by lock_
    double nextReleaseAtMs_ = 0;
    double winStartMs_ = 0;
    std::int64_t winFrames_ = 0;
    std::int64_t pacedFrames_ = 0;
    std::int64_t underruns_ = 0;
};

} // namespace Quorvane
