/*
 * Runs parallelFor on pools of several sizes and checks that its half-open ranges cover the
 * indices, first from one caller, then from four threads sharing a pool. The tallies are atomic
 * because ranges may run at the same time.
 */
#include "platform/base/KernelThreadPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using qv::KernelThreadPool;

// Every index once, for any count, from one caller or several at once.
TEST(KernelThreadPoolTest, EachIndexRunsExactlyOnce)
{
    for (const int workers : {0, 1, 3}) {
        KernelThreadPool pool(workers);
        for (const int count : {0, 1, 2, 7, 1000}) {
            std::vector<std::atomic<int>> seen(std::size_t(std::max(count, 1)));
            pool.parallelFor(count, [&](int begin, int end) {
                // No range may be empty, so a count of 0 must not call the body at all.
                EXPECT_LE(0, begin);
                EXPECT_LT(begin, end);
                EXPECT_LE(end, count);
                for (int i = begin; i < end; ++i)
                    ++seen[std::size_t(i)];
            });
            // Read straight after the call, so parallelFor must not return before its last range
            // is done.
            for (int i = 0; i < count; ++i)
                EXPECT_EQ(seen[std::size_t(i)], 1) << workers << " workers, " << count << " items, index " << i;
        }
    }
}

TEST(KernelThreadPoolTest, CallersTakeTurns)
{
    KernelThreadPool pool(3);
    std::atomic<long> total {0};
    std::vector<std::thread> callers;
    for (int c = 0; c < 4; ++c)
        callers.emplace_back([&] {
            for (int round = 0; round < 50; ++round)
                pool.parallelFor(100, [&](int begin, int end) { total += end - begin; });
        });
    for (std::thread &caller : callers)
        caller.join();
    EXPECT_EQ(total, 4L * 50 * 100);
}

} // namespace
