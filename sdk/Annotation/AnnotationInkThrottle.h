#pragma once

#include <cstdint>
#include <functional>

// State of the live pen-ink throttle: the first send of a stroke at 8 points, later ones once 8
// more points exist and 120 ms have passed since the previous send.
struct AnnotationInkThrottle {
    // Monotonic clock, milliseconds.
    std::function<double()> nowMs;
    double lastSentAtMs = 0;
    std::int64_t lastSentPoints = 0;
    // A pen stroke is in progress.
    bool active = false;
};
