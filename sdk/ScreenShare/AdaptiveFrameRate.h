#pragma once

#include "platform/base/Clock.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>

// One periodic report of the frame-rate governor.
struct AdaptiveFpsSnapshot {
    int targetFps = 0;
    double achievedFps = 0;
    double motionEnergy = 0;
    bool congestionHeld = false;
};

// The H.265 sender's frame-rate governor: samples each captured picture on a coarse grid and lets
// pictures through at up to the upper bound while the screen moves, at the lower bound while it is
// still or the relay link is congested. Everything runs on the capture queue except the two
// backlog values, which any thread may store. Times are wall-clock seconds of the injected clock;
// 0 stands for no event yet.
class AdaptiveFrameRate {
public:
    static constexpr int kRows = 24;
    static constexpr int kColumns = 40;

    AdaptiveFrameRate(qv::Clock &clock, int minFps, int maxFps);

    // Back to the state of construction; bounds and callbacks stay.
    void reset();
    // `pixels` is the first byte of the picture; one byte per sampled pixel is read.
    void sampleRaw(const std::uint8_t *pixels, int width, int height, int rowStride, int pixelStride);
    bool shouldEmit();
    // A picture it let through that the encoder never took (a newer one took its place while the
    // encoder was busy): it leaves the measuring window's count, so that the achieved rate counts
    // the pictures encoded.
    void pictureNotEncoded();

    // Unequal bounds: the governor samples, gates and reports.
    bool active() const { return loFps_ < hiFps_; }
    int minFps() const { return minFps_; }
    int maxFps() const { return maxFps_; }
    int targetFps() const { return targetFps_; }
    bool congestionHeld() const { return congestionHeld_; }
    int rejectedChangeFrames() const { return rejectedChangeFrames_; }
    int forcedDeliveries() const { return forcedDeliveries_; }

    std::function<void(bool)> onCongestion;
    std::function<void(const AdaptiveFpsSnapshot &)> onReport;

    // The sender's last view of its transport's send queue.
    std::atomic<std::int64_t> transportBacklogBytes {0};
    std::atomic<std::int64_t> transportBacklogDelayMs {0};

private:
    double now() const;
    void updateTarget(double now);
    void reportIfDue(double now);

    qv::Clock &clock_;
    const int minFps_;
    const int maxFps_;
    const int loFps_;
    const int hiFps_;
    int targetFps_;
    double energy_ = 0;
    double blockRatio_ = 0;
    bool congestionHeld_ = false;
    double achievedFps_ = 0;
    bool lastEmitted_ = false;
    double lastRawBlockRatio_ = 0;
    double lastRawEnergy_ = 0;
    bool lastFrameChanged_ = false;
    bool hasPendingChange_ = false;
    int rejectedChangeFrames_ = 0;
    int forcedDeliveries_ = 0;
    std::array<std::uint8_t, kRows * kColumns> grid_ {};
    bool hasGrid_ = false;
    double lastGridAt_ = 0;
    double lastRetuneAt_ = 0;
    double lastActiveAt_ = 0;
    double lastEmitAt_ = 0;
    double lastContentEmitAt_ = 0;
    double lastCongestionAt_ = 0;
    double lastLogAt_ = 0;
    double windowStart_ = 0;
    int windowFrames_ = 0;
    int windowActive_ = 0;
    int windowEmitted_ = 0;
    double congestionUntil_ = 0;
};
