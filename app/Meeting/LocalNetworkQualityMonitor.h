#pragma once

#include <cstdint>
#include <optional>

// The hysteresis of the weak-network banner: it shows after 5 s of poor quality and hides after
// 8 s of good quality, so a flickering link does not make it blink. The owner sets the two times.
struct LocalNetworkQualityMonitor {
    bool isWarningVisible = false;
    std::optional<std::int64_t> badSinceMs;  // ms since 1970
    std::optional<std::int64_t> goodSinceMs; // ms since 1970

    // Answers whether the banner shows at `nowMs`.
    bool tick(std::int64_t nowMs);
    // Banner hidden, both times absent.
    void reset() { *this = {}; }
};
