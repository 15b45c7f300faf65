#include "sdk/ScreenShare/AdaptiveFrameRate.h"

#include "tests/fixtures/VirtualTime.h"
#include "tests/sdk/ScreenShare/LogTail.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace std::chrono_literals;

// A 160 x 96 BGRA picture: 4 x 4 pixels per grid cell.
constexpr int kWidth = 160;
constexpr int kHeight = 96;

struct Governor {
    qv::test::VirtualTime time;
    AdaptiveFrameRate fps;
    std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(kWidth * kHeight * 4, 0);
    std::vector<AdaptiveFpsSnapshot> reports;
    std::vector<std::int64_t> reportTimesMs;

    Governor(int minFps = 5, int maxFps = 25)
        : fps(time, minFps, maxFps)
    {
        fps.onReport = [this](const AdaptiveFpsSnapshot &s) {
            reports.push_back(s);
            reportTimesMs.push_back(time.nowMs());
        };
    }

    // Sets the first byte of every pixel of the first `cells` grid cells (row-major) to `value`.
    void paint(std::uint8_t value, int cells = AdaptiveFrameRate::kRows * AdaptiveFrameRate::kColumns)
    {
        for (int cell = 0; cell < cells; ++cell) {
            const int row = cell / AdaptiveFrameRate::kColumns;
            const int column = cell % AdaptiveFrameRate::kColumns;
            for (int y = row * 4; y < row * 4 + 4; ++y)
                for (int x = column * 4; x < column * 4 + 4; ++x)
                    pixels[(y * kWidth + x) * 4] = value;
        }
    }
    // One captured picture after `gap`: sampled, then gated.
    bool capture(std::chrono::milliseconds gap = 40ms)
    {
        time.advance(gap);
        fps.sampleRaw(pixels.data(), kWidth, kHeight, kWidth * 4, 4);
        return fps.shouldEmit();
    }
    // Pictures at 25 a second for `span`, each fully changed when `moving`.
    void run(std::chrono::milliseconds span, bool moving)
    {
        for (auto at = 0ms; at < span; at += 40ms) {
            if (moving)
                paint(std::uint8_t(pixels[0] + 50));
            capture();
        }
    }
};

TEST(AdaptiveFrameRate, BoundsAreClampedAndEqualBoundsBypassEverything)
{
    qv::test::VirtualTime time;
    EXPECT_EQ(AdaptiveFrameRate(time, 0, 0).minFps(), 1);
    EXPECT_EQ(AdaptiveFrameRate(time, 0, 0).maxFps(), 1);
    EXPECT_EQ(AdaptiveFrameRate(time, 10, 3).minFps(), 10);
    EXPECT_EQ(AdaptiveFrameRate(time, 10, 3).maxFps(), 10);

    Governor still(5, 5);
    still.fps.transportBacklogBytes = 5'000'000;
    for (int i = 0; i < 100; ++i) {
        still.paint(std::uint8_t(i * 7));
        EXPECT_TRUE(still.capture(1ms)) << i; // far faster than 5 a second, all let through
    }
    still.run(3s, true);
    EXPECT_TRUE(still.reports.empty());
    EXPECT_FALSE(still.fps.congestionHeld());
    EXPECT_EQ(still.fps.targetFps(), 5);
}

TEST(AdaptiveFrameRate, RisesByAtMostFourPerRetuneAndStillScreenFallsInOneStep)
{
    Governor g;
    EXPECT_EQ(g.fps.targetFps(), 5);
    std::vector<std::pair<std::int64_t, int>> changes; // (time, new target)
    int emitted = 0;
    for (int i = 0; i < 50; ++i) {
        g.paint(std::uint8_t(i * 50));
        const int before = g.fps.targetFps();
        emitted += g.capture();
        if (g.fps.targetFps() != before)
            changes.emplace_back(g.time.nowMs(), g.fps.targetFps());
    }
    // Changing pictures pass at the cap rate at once: all of 25 a second once a grid exists.
    EXPECT_GE(emitted, 49);
    ASSERT_EQ(changes.size(), 5u);
    int previous = 5;
    for (std::size_t i = 0; i < changes.size(); ++i) {
        EXPECT_LE(changes[i].second - previous, 4);
        if (i > 0) {
            EXPECT_GE(changes[i].first - changes[i - 1].first, 220);
        }
        previous = changes[i].second;
    }
    EXPECT_EQ(g.fps.targetFps(), 25);

    // Still for 0.75 s: the smoothed ratio is the still sample's own, and 0.7 s have passed since the
    // last active one, so the target goes straight to the lower bound.
    g.capture(750ms);
    EXPECT_EQ(g.fps.targetFps(), 5);
}

TEST(AdaptiveFrameRate, AStillScreenAtFullCaptureRateStepsDownByFour)
{
    Governor g;
    g.run(2s, true);
    ASSERT_EQ(g.fps.targetFps(), 25);
    std::vector<int> targets;
    for (int i = 0; i < 150; ++i) {
        g.capture();
        if (targets.empty() || targets.back() != g.fps.targetFps())
            targets.push_back(g.fps.targetFps());
    }
    // The ratio decays over seconds at 25 a second; below 0.02 the target falls by 4 per retune.
    EXPECT_EQ(targets, (std::vector<int> {25, 21, 17, 13, 9, 5}));
}

TEST(AdaptiveFrameRate, AHeldBackChangeIsDeliveredWithTheNextPicture)
{
    Governor g;                // target 5: one picture per 0.2 s on the cadence path
    EXPECT_TRUE(g.capture());  // the cadence clock is empty
    EXPECT_FALSE(g.capture()); // 40 ms later, unchanged
    g.paint(200, 1);           // one changed cell: a change, but not an active picture
    EXPECT_FALSE(g.capture());
    EXPECT_EQ(g.fps.rejectedChangeFrames(), 1);
    EXPECT_TRUE(g.capture()); // unchanged, yet let through for the change held back
    EXPECT_EQ(g.fps.forcedDeliveries(), 1);
    EXPECT_FALSE(g.capture()); // nothing pending any more
    EXPECT_EQ(g.fps.forcedDeliveries(), 1);
}

struct Backlog {
    std::int64_t bytes;
    std::int64_t delayMs;
    QString line;
};

TEST(AdaptiveFrameRate, ABacklogHoldsTheLowerBoundFor2500MsAndLogsOncePer1500Ms)
{
    const Backlog cases[] = {
        {1'000'000, 0, QStringLiteral("adpfps: 传输积压 976KB → 压制帧率至下限 5")},
        {0, 400, QStringLiteral("adpfps: 出站排队 400ms(低码率流下字节阈值够不着,靠这一维兜住) → 压制帧率至下限 5")},
    };
    for (const Backlog &backlog : cases) {
        SCOPED_TRACE(backlog.line.toStdString());
        Governor g;
        g.run(2s, true);
        ASSERT_EQ(g.fps.targetFps(), 25);
        qv::test::LogTail log(QStringLiteral("adpfps: "));
        g.fps.transportBacklogBytes = backlog.bytes;
        g.fps.transportBacklogDelayMs = backlog.delayMs;
        g.paint(std::uint8_t(g.pixels[0] + 50));
        g.capture();
        EXPECT_TRUE(g.fps.congestionHeld());
        // The target falls at the next retune, at most 0.22 s later.
        g.run(240ms, true);
        EXPECT_EQ(g.fps.targetFps(), 5);

        // Congested for 2 s more: changing pictures pass at 5 a second, each held-back one with
        // the picture after it.
        int emitted = 0;
        for (int i = 0; i < 50; ++i) {
            g.paint(std::uint8_t(g.pixels[0] + 50));
            emitted += g.capture();
        }
        EXPECT_EQ(emitted, 25);
        const auto congestionLines = log.lines().filter(QStringLiteral("压制帧率"));
        EXPECT_EQ(congestionLines.size(), 2); // 2.3 s of congested samples
        EXPECT_EQ(congestionLines.front(), backlog.line);

        // The queue empties: 2.5 s after the last congested sample the hold ends.
        g.fps.transportBacklogBytes = 0;
        g.fps.transportBacklogDelayMs = 0;
        g.run(2440ms, true);
        EXPECT_TRUE(g.fps.congestionHeld());
        g.run(80ms, true);
        EXPECT_FALSE(g.fps.congestionHeld());
        g.run(1s, true);
        EXPECT_EQ(g.fps.targetFps(), 25);
    }
}

TEST(AdaptiveFrameRate, TheFirstReportComesNoEarlierThanOneSecondWithTheUnsmoothedRate)
{
    Governor g;
    const std::int64_t start = g.time.nowMs();
    g.run(3s, true);
    ASSERT_GE(g.reports.size(), 2u);
    EXPECT_GE(g.reportTimesMs.front() - start, 1000);
    // 25 pictures in the first second of the grid, all let through.
    EXPECT_NEAR(g.reports.front().achievedFps, 25, 1.5);
    EXPECT_GE(g.reportTimesMs[1] - g.reportTimesMs[0], 1000);
}

TEST(AdaptiveFrameRate, PicturesTheEncoderNeverTookAreLeftOutOfTheAchievedRate)
{
    // A moving screen at 25 a second, every picture let through, and every other one replaced
    // by the next while the encoder was busy.
    Governor g;
    for (int i = 0; i < 100; ++i) {
        g.paint(std::uint8_t(g.pixels[0] + 50));
        if (g.capture() && i % 2)
            g.fps.pictureNotEncoded();
    }
    ASSERT_GE(g.reports.size(), 3u);
    for (const AdaptiveFpsSnapshot &report : g.reports)
        EXPECT_NEAR(report.achievedFps, 12.5, 1.0);

    // Equal bounds count nothing, so there is nothing to take back.
    Governor still(5, 5);
    still.fps.pictureNotEncoded();
    still.run(2s, true);
    EXPECT_TRUE(still.reports.empty());
}

TEST(AdaptiveFrameRate, ResetClearsBothBacklogValuesAndStartsAtTheLowerBound)
{
    Governor g;
    g.run(1s, true);
    g.fps.transportBacklogBytes = 2'000'000;
    g.fps.transportBacklogDelayMs = 900;
    g.capture();
    ASSERT_TRUE(g.fps.congestionHeld());
    g.fps.reset();
    EXPECT_EQ(g.fps.transportBacklogBytes, 0);
    EXPECT_EQ(g.fps.transportBacklogDelayMs, 0);
    EXPECT_FALSE(g.fps.congestionHeld());
    EXPECT_EQ(g.fps.targetFps(), 5);
    // The first sample after a reset only stores the grid: nothing counts as changed.
    g.paint(77);
    g.capture();
    EXPECT_EQ(g.fps.rejectedChangeFrames(), 0);
}

} // namespace
