/*
 * Checks a video renderer that calls back for the first frame after it is armed and ignores later
 * frames until it is armed again, even when several threads deliver frames at once.
 */
#include "sdk/FirstFrameVideoRenderer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(FirstFrameVideoRendererTest, FiresOncePerArmingWhateverThreadsDeliverFrames)
{
    std::atomic<int> fired {0};
    FirstFrameVideoRenderer watcher([&] { ++fired; });
    EXPECT_TRUE(watcher.isArmed());
    EXPECT_FALSE(watcher.isAdaptiveStreamEnabled());
    EXPECT_EQ(watcher.adaptiveStreamSize().width, 0);
    EXPECT_EQ(watcher.adaptiveStreamSize().height, 0);

    // Each round delivers 800 frames from four threads but may add only one call, so the total
    // equals the round number.
    for (int round = 1; round <= 3; ++round) {
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i)
            threads.emplace_back([&] {
                for (int frame = 0; frame < 200; ++frame)
                    watcher.renderFrame({});
            });
        for (auto &thread : threads)
            thread.join();
        EXPECT_EQ(fired.load(), round);
        EXPECT_FALSE(watcher.isArmed());
        // The last round leaves the watcher armed too, so the silence checked after the loop comes
        // from disarm() alone.
        watcher.arm();
    }
    watcher.disarm();
    watcher.renderFrame({});
    EXPECT_EQ(fired.load(), 3) << "a disarmed watcher stays silent";
}

TEST(FirstFrameVideoRendererTest, MayBeCreatedDisarmed)
{
    int fired = 0;
    FirstFrameVideoRenderer watcher([&] { ++fired; }, false);
    watcher.renderFrame({});
    EXPECT_EQ(fired, 0);
}

} // namespace
