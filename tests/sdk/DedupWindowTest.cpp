/*
 * Drives a duplicate filter by handing accept() a key together with a time chosen by the test, so
 * a window can pass without sleeping. Each test builds its own window, of length 800, and reads
 * the filter's state only through the answers of later accept() calls. Because an accepted offer
 * is itself stored, the order of the checks is part of every test: asking about a forgotten key
 * puts it back and can push out another.
 */
#include "sdk/DedupWindow.h"

#include "tests/sdk/QtPrinters.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>
#include <vector>

using RoomSignaling::DedupWindow;

namespace {

QString keyNumber(int n)
{
    return QStringLiteral("k%1").arg(n);
}

} // namespace

TEST(DedupWindow, TimingOfOneKey)
{
    // The distance from kMin to kMax does not fit in a signed 64-bit integer, so a plain
    // subtraction of the two times would overflow. The offer at kMax must still count as past the
    // window.
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    const struct {
        const char *name;
        // Offers of one case build on each other. In the first, 1800 is 800 after 1000 and 2600 is
        // 800 after 1800, both duplicates, while 3401 is 801 after 2600 and so new. In the third,
        // 4000 becomes the new reference, which makes 4800 a duplicate.
        std::vector<std::pair<std::int64_t, bool>> offers; // (now, accepted)
    } cases[] = {
        // The window includes its end, and every duplicate extends it.
        {"duplicates extend the window", {{1000, true}, {1800, false}, {2600, false}, {3401, true}}},
        {"one past the window is new", {{1000, true}, {1801, true}, {2601, false}}},
        {"clock going back is never a duplicate", {{5000, true}, {4000, true}, {4800, false}}},
        {"extreme times do not overflow", {{kMin, true}, {kMax, true}, {kMax, false}}},
    };
    for (const auto &c : cases) {
        DedupWindow window(800, 256);
        for (const auto &[now, accepted] : c.offers)
            EXPECT_EQ(window.accept(QStringLiteral("K"), now), accepted) << c.name << " at " << now;
    }
}

TEST(DedupWindow, ForgetsTheOldestStoredKeyBeyondCapacity)
{
    DedupWindow window(800, 256);
    // The 257th key finds all 256 places taken and pushes out key 1.
    for (int n = 1; n <= 257; ++n)
        ASSERT_TRUE(window.accept(keyNumber(n), 1000));
    // The surviving keys are checked first because a refused offer evicts nothing. Offering key 1
    // earlier would store it again and push out key 2.
    for (int n = 2; n <= 257; ++n)
        EXPECT_FALSE(window.accept(keyNumber(n), 1000)) << n;
    EXPECT_TRUE(window.accept(keyNumber(1), 1000)) << "key 1 was evicted";
}

TEST(DedupWindow, EvictionFollowsFirstStorageNotRecentUse)
{
    DedupWindow window(800, 256);
    ASSERT_TRUE(window.accept(QStringLiteral("first"), 0));
    ASSERT_TRUE(window.accept(QStringLiteral("first"), 5000)); // stale: accepted again, keeps its place
    // These 255 keys and "first" fill the 256 places exactly, so nothing has been evicted yet.
    for (int n = 2; n <= 256; ++n)
        ASSERT_TRUE(window.accept(keyNumber(n), 5000));
    ASSERT_FALSE(window.accept(QStringLiteral("first"), 5001)); // in use: a duplicate, still first in line

    ASSERT_TRUE(window.accept(QStringLiteral("newcomer"), 5002));
    EXPECT_TRUE(window.accept(QStringLiteral("first"), 5003)) << "the oldest-stored key goes first";
    EXPECT_TRUE(window.accept(keyNumber(2), 5004)) << "storing first again evicted the next oldest";
    EXPECT_FALSE(window.accept(QStringLiteral("newcomer"), 5005));
}

TEST(DedupWindow, EmptyKeyIsAlwaysAcceptedAndNeverStored)
{
    // With two places, both taken by "a" and "b", a stored empty key would push one of them out
    // and the checks below would see it accepted again.
    DedupWindow window(800, 2);
    ASSERT_TRUE(window.accept(QStringLiteral("a"), 1000));
    ASSERT_TRUE(window.accept(QStringLiteral("b"), 1000));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(window.accept(QString(), 1000));
    EXPECT_FALSE(window.accept(QStringLiteral("a"), 1000)) << "the empty key took no place";
    EXPECT_FALSE(window.accept(QStringLiteral("b"), 1000));
}

TEST(DedupWindow, ClearForgetsEveryKey)
{
    DedupWindow window(800, 256);
    ASSERT_TRUE(window.accept(QStringLiteral("a"), 1000));
    window.clear();
    EXPECT_TRUE(window.accept(QStringLiteral("a"), 1000));
    EXPECT_FALSE(window.accept(QStringLiteral("a"), 1000));
}

TEST(DedupWindow, ThreadsOfferingTheSameKeysHandleEachOnce)
{
    // Four threads make 800 offers of 200 distinct keys at one time. The 200 keys fit into 256
    // places, so no eviction can make a key look new a second time.
    DedupWindow window(800, 256);
    std::atomic<int> accepted {0};
    std::vector<std::thread> receivers;
    for (int t = 0; t < 4; ++t)
        receivers.emplace_back([&] {
            for (int n = 0; n < 200; ++n)
                if (window.accept(keyNumber(n), 1000))
                    ++accepted;
        });
    for (auto &receiver : receivers)
        receiver.join();
    EXPECT_EQ(accepted.load(), 200);
}
