/*
 * Sets the network warning's state by hand, passes a time in milliseconds to tick() and checks
 * whether the warning shows, so no real time passes.
 */
#include "app/Meeting/LocalNetworkQualityMonitor.h"

#include <gtest/gtest.h>

namespace {

TEST(LocalNetworkQualityMonitorTest, ShowsAfterFiveBadSecondsAndHidesAfterEightGoodOnes)
{
    // Both limits are inclusive: bad since 100'000 is 4'999 ms at 104'999 and stays hidden, 5'000
    // ms at 105'000 and shows. In the last row the good run is 105'000 - 97'001 = 7'999 ms, one
    // short of hiding it again.
    const struct {
        bool visible;
        std::optional<std::int64_t> badSince, goodSince;
        std::int64_t now;
        bool expected;
    } cases[] = {
        {false, std::nullopt, std::nullopt, 100'000, false},
        {false, 100'000, std::nullopt, 104'999, false},
        {false, 100'000, std::nullopt, 105'000, true},
        {true, std::nullopt, std::nullopt, 900'000, true},
        {true, std::nullopt, 100'000, 107'999, true},
        {true, std::nullopt, 100'000, 108'000, false},
        // Shown and hidden again in one tick when the good run is already long enough.
        {false, 100'000, 90'000, 105'000, false},
        {false, 100'000, 97'001, 105'000, true},
    };
    for (const auto &c : cases) {
        LocalNetworkQualityMonitor monitor {c.visible, c.badSince, c.goodSince};
        EXPECT_EQ(monitor.tick(c.now), c.expected) << c.now;
        EXPECT_EQ(monitor.isWarningVisible, c.expected);
    }
    LocalNetworkQualityMonitor shown {true, 1, 2};
    shown.reset();
    EXPECT_FALSE(shown.isWarningVisible);
    // Tests whether the stamps are set at all, not whether they are zero.
    EXPECT_FALSE(shown.badSinceMs || shown.goodSinceMs);
}

} // namespace
