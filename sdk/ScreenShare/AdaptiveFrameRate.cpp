/*
 * Chooses a frame rate for a captured picture from how much of it changes and how far the
 * transport lags, and decides frame by frame what to let through. sampleRaw() reduces a frame to a
 * grid of cell means, compares it with the previous grid, and feeds updateTarget() and
 * reportIfDue(). shouldEmit() relies on the result of the latest sample, so a frame must be
 * sampled before it is asked about. While active() is false, sampling does nothing and each frame
 * passes.
 */
#include "sdk/ScreenShare/AdaptiveFrameRate.h"

#include "platform/base/DebugLog.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr int kCells = AdaptiveFrameRate::kRows * AdaptiveFrameRate::kColumns;
// A cell whose mean moved by this much counts as changed; a sample with this share of changed
// cells counts as active.
constexpr int kCellChange = 2;
constexpr double kActiveRatio = 0.06;
// These intervals are in seconds, the unit now() returns.
constexpr double kRetuneInterval = 0.22;
constexpr double kLogInterval = 1.5;
constexpr double kReportWindow = 1.0;
constexpr double kCongestionHold = 2.5;
constexpr std::int64_t kCongestedBytes = 1'000'000;
constexpr std::int64_t kCongestedDelayMs = 400;

const char *yesNo(bool value)
{
    return value ? "yes" : "no";
}

} // namespace

// Bounds are forced into order: 0 and -5 become 1 and 1, and 10 and 5 become 10 and 10. Members
// are initialised in the order of their declaration, so minFps_ must be declared before those that
// read it.
AdaptiveFrameRate::AdaptiveFrameRate(qv::Clock &clock, int minFps, int maxFps)
    : clock_(clock)
    , minFps_(std::max(1, minFps))
    , maxFps_(std::max(minFps_, maxFps))
    , loFps_(minFps_)
    , hiFps_(maxFps_)
    , targetFps_(minFps_)
{}

double AdaptiveFrameRate::now() const
{
    return double(clock_.nowMs()) / 1000.0;
}

// Forgets the picture, the timing and the counters but keeps the bounds loFps_ and hiFps_. The
// next sample is then only a new baseline.
void AdaptiveFrameRate::reset()
{
    grid_.fill(0);
    hasGrid_ = congestionHeld_ = lastEmitted_ = lastFrameChanged_ = hasPendingChange_ = false;
    achievedFps_ = energy_ = blockRatio_ = lastRawBlockRatio_ = lastRawEnergy_ = 0;
    lastGridAt_ = lastRetuneAt_ = lastActiveAt_ = lastEmitAt_ = lastContentEmitAt_ = lastCongestionAt_ = lastLogAt_ =
        windowStart_ = congestionUntil_ = 0;
    windowFrames_ = windowActive_ = windowEmitted_ = rejectedChangeFrames_ = forcedDeliveries_ = 0;
    // Both backlog values: a new encoder starts from an unknown queue, not from a stale delay.
    transportBacklogBytes = 0;
    transportBacklogDelayMs = 0;
    targetFps_ = loFps_;
}

void AdaptiveFrameRate::sampleRaw(const std::uint8_t *pixels, int width, int height, int rowStride, int pixelStride)
{
    if (!pixels || rowStride <= 0 || height <= 0 || width <= 0 || !active())
        return;
    const double at = now();

    std::array<std::uint8_t, kCells> next {};
    for (int r = 0; r < kRows; ++r) {
        // The product is formed in 64 bits so that large sizes cannot overflow. Each cell spans at
        // least one row, even when the picture has fewer rows than the grid.
        const int y0 = int(std::int64_t(height) * r / kRows);
        const int y1 = std::min(height, std::max(y0 + 1, int(std::int64_t(height) * (r + 1) / kRows)));
        // Larger cells are thinned out: 60 rows give a step of 7 and so 9 sampled rows. Columns
        // work the same way.
        const int rowStep = y1 - y0 < 8 ? 1 : (y1 - y0) / 8;
        for (int c = 0; c < kColumns; ++c) {
            const int x0 = int(std::int64_t(width) * c / kColumns);
            const int x1 = std::min(width, std::max(x0 + 1, int(std::int64_t(width) * (c + 1) / kColumns)));
            const int columnStep = x1 - x0 < 9 ? 1 : (x1 - x0) / 8;
            std::int64_t sum = 0;
            std::int64_t count = 0;
            for (int y = y0; y < y1; y += rowStep) {
                const std::uint8_t *row = pixels + std::int64_t(rowStride) * y;
                for (int x = x0; x < x1; x += columnStep) {
                    // Only the first byte of each sampled pixel counts.
                    sum += row[std::int64_t(pixelStride) * x];
                    ++count;
                }
            }
            next[r * kColumns + c] = count ? std::uint8_t(sum / count) : 0;
        }
    }

    double rawEnergy = 0;
    double rawBlockRatio = 0;
    if (hasGrid_) {
        int total = 0;
        int changed = 0;
        for (int i = 0; i < kCells; ++i) {
            const int d = std::abs(int(next[i]) - int(grid_[i]));
            total += d;
            changed += d >= kCellChange;
        }
        rawEnergy = double(total) / kCells;
        rawBlockRatio = double(changed) / kCells;
    }
    const bool first = !hasGrid_;
    grid_ = next;
    // With nothing to compare against, the first frame only sets the baseline and starts the
    // timers.
    if (first) {
        hasGrid_ = true;
        lastGridAt_ = windowStart_ = lastActiveAt_ = at;
        lastRawBlockRatio_ = lastRawEnergy_ = 0;
        lastFrameChanged_ = false;
        return;
    }
    lastRawBlockRatio_ = rawBlockRatio;
    lastRawEnergy_ = rawEnergy;
    lastFrameChanged_ = rawEnergy > 0;

    // The smoothing weight follows elapsed time, not the number of frames: a gap of 0.35 s weighs
    // 0.5, one of 0.7 s or more replaces the old average, and very short gaps weigh 0.02.
    const double dt = at - lastGridAt_;
    double weight = 0.02;
    if (dt > 1.0) {
        weight = 1.0;
    } else if (dt > 0.001) {
        const double t = dt / 0.7;
        weight = t <= 0.02 ? 0.02 : std::min(1.0, t);
    }
    energy_ += weight * (rawEnergy - energy_);
    blockRatio_ += weight * (rawBlockRatio - blockRatio_);

    lastGridAt_ = at;
    ++windowFrames_;
    if (rawBlockRatio >= kActiveRatio) {
        ++windowActive_;
        lastActiveAt_ = at;
    }
    updateTarget(at);
    reportIfDue(at);
}

void AdaptiveFrameRate::updateTarget(double at)
{
    const std::int64_t bytes = transportBacklogBytes;
    const std::int64_t delayMs = transportBacklogDelayMs;
    QString reason;
    if (bytes >= kCongestedBytes)
        reason = QStringLiteral("传输积压 %1KB").arg(bytes / 1024);
    else if (delayMs >= kCongestedDelayMs)
        reason = QStringLiteral("出站排队 %1ms(低码率流下字节阈值够不着,靠这一维兜住)").arg(delayMs);
    if (!reason.isEmpty()) {
        // Each congested sample renews the hold, so congestion ends 2.5 s after the last one, not
        // as soon as the backlog dips.
        congestionUntil_ = at + kCongestionHold;
        if (at - lastCongestionAt_ > kLogInterval) {
            lastCongestionAt_ = at;
            quorvaneDebugLog(QStringLiteral("adpfps: ") + reason + QStringLiteral(" → 压制帧率至下限 %1").arg(loFps_));
        }
    }
    const bool congested = at < congestionUntil_;
    if (congested != congestionHeld_) {
        congestionHeld_ = congested;
        if (onCongestion)
            onCongestion(congested);
    }

    // This limit stands after the congestion check, so onCongestion is never delayed by it. It
    // counts from the last actual change of the target.
    if (at - lastRetuneAt_ < kRetuneInterval)
        return;
    int desired = targetFps_;
    int cap = hiFps_;
    if (congested) {
        desired = cap = loFps_;
    } else if (blockRatio_ >= kActiveRatio) {
        desired = hiFps_;
    } else if (blockRatio_ <= 0.005 && at - lastActiveAt_ >= 0.7) {
        desired = loFps_;
    } else if (blockRatio_ <= 0.02 && at - lastActiveAt_ >= 1.2) {
        desired = targetFps_ - 4;
    }
    int next = std::min(cap, std::max(loFps_, desired));
    if (next == targetFps_) {
        windowFrames_ = windowActive_ = 0;
        return;
    }
    // Only rises are limited: from 10 towards 30 the target goes 14, 18, 22, 26, 30, at least 0.22
    // s apart.
    if (next > targetFps_)
        next = std::min(next, targetFps_ + 4);
    targetFps_ = next;
    lastRetuneAt_ = at;
    if (at - lastLogAt_ >= kLogInterval) {
        lastLogAt_ = at;
        quorvaneDebugLog(QString::asprintf("adpfps: target=%d blockRatio=%.3f energy=%.1f active=%d/%d congestion=%s",
                                           targetFps_, blockRatio_, energy_, windowActive_, windowFrames_,
                                           yesNo(congested)));
    }
    windowFrames_ = windowActive_ = 0;
}

void AdaptiveFrameRate::reportIfDue(double at)
{
    if (windowStart_ == 0) {
        windowStart_ = at;
        return;
    }
    if (at - windowStart_ < kReportWindow)
        return;
    const double rate = windowEmitted_ / (at - windowStart_);
    // The first rate is taken as it is, later ones are averaged in by half: 10 followed by 20
    // reports 15.
    achievedFps_ = achievedFps_ == 0 ? rate : 0.5 * achievedFps_ + 0.5 * rate;
    windowEmitted_ = 0;
    windowStart_ = at;
    // The time of the last log line is shared with updateTarget(), so a line from either one
    // silences the other for 1.5 s. onReport is not affected.
    if (at - lastLogAt_ >= kLogInterval) {
        lastLogAt_ = at;
        quorvaneDebugLog(QString::asprintf(
            "adpfps: target=%d achieved=%.1f energy=%.1f congestion=%s rejected=%d forced=%d pending=%s", targetFps_,
            achievedFps_, energy_, yesNo(congestionHeld_), rejectedChangeFrames_, forcedDeliveries_,
            yesNo(hasPendingChange_)));
    }
    if (onReport)
        onReport(AdaptiveFpsSnapshot {targetFps_, achievedFps_, energy_, congestionHeld_});
}

bool AdaptiveFrameRate::shouldEmit()
{
    if (!active()) {
        lastEmitted_ = true;
        return true;
    }
    const double at = now();
    const int capRate = congestionHeld_ ? loFps_ : hiFps_;
    // The lower limit of 0.005 s caps the rate at 200 frames per second.
    const double targetInterval = std::max(0.005, 1.0 / std::max(1, targetFps_));
    const double capInterval = std::max(0.005, 1.0 / std::max(1, capRate));
    // Uses the latest unsmoothed ratio, so a sudden change can pass at the cap rate before the
    // target has climbed.
    const bool changing = lastRawBlockRatio_ >= kActiveRatio;

    const bool content = changing && at - lastContentEmitAt_ >= capInterval;
    const bool cadence = !changing && (lastEmitAt_ == 0 || at - lastEmitAt_ >= targetInterval);
    if (!content && !cadence) {
        // The first changed frame held back is only remembered. The next call then lets its frame
        // through even if neither interval has passed, so the last state of a change is not lost
        // when the picture goes still.
        if (!hasPendingChange_) {
            if (lastFrameChanged_) {
                hasPendingChange_ = true;
                ++rejectedChangeFrames_;
            }
            lastEmitted_ = false;
            return false;
        }
        ++forcedDeliveries_;
    }
    const bool forced = !content && !cadence;

    hasPendingChange_ = false;
    // A late frame moves the clock by exactly one interval, so lateness does not add up: with 0.1
    // s, a clock at 1.00 and a frame at 1.13 give 1.10, and the next is due at 1.20. An early
    // frame sets the clock to its own time.
    const auto advance = [at](double &clock, double interval) {
        const double next = clock + interval;
        clock = clock == 0 || at < next ? at : next;
    };
    advance(lastEmitAt_, targetInterval);
    if (content || (forced && changing))
        advance(lastContentEmitAt_, capInterval);

    // After a long pause the clock would lag and let a burst through to catch up, so it jumps to
    // now. The rate window restarts too, keeping the pause out of the measured rate.
    if (at - lastEmitAt_ > targetInterval) {
        lastEmitAt_ = at;
        windowStart_ = at;
        windowEmitted_ = 1;
    } else {
        ++windowEmitted_;
    }
    lastEmitted_ = true;
    return true;
}

// Takes back the count of a frame that shouldEmit() let through but that was not encoded. The test
// for zero matters because a report may have cleared the count in between.
void AdaptiveFrameRate::pictureNotEncoded()
{
    if (active() && windowEmitted_ > 0)
        --windowEmitted_;
}
