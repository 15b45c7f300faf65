/*
 * Checks how a pacer spaces out the release of received units, with times passed in as plain
 * millisecond numbers. onArrival() feeds an average interval measured over windows;
 * markScheduled() uses that average to reserve the next slot, which nextReleaseAtMs() returns. A
 * test therefore measures an interval first and schedules afterwards. Of the constructor
 * arguments, 150 bounds how far a slot may lie after the arrival, and 1000 is the least length of
 * a window, both in ms.
 */
#include "sdk/ScreenShare/ReceiveFramePacer.h"

#include <gtest/gtest.h>

namespace {

using Quorvane::ReceiveFramePacer;

// A receiver's pacer whose first window closed with an average of exactly `intervalMs`: 31
// arrivals spanning 31 x `intervalMs` ms (at least one window), the last at `endMs`.
void measureInterval(ReceiveFramePacer &pacer, double intervalMs, double endMs)
{
    // The 30 arrivals before `endMs` lie within 29 ms, so only the last one reaches 1000 ms and
    // closes the window: for 33, 1000 to 2023 is 1023 ms / 31. Below about 32.3 the window would
    // stay open, and above 250 the cap would apply.
    const double start = endMs - 31 * intervalMs;
    pacer.onArrival(start);
    for (int i = 1; i < 30; ++i)
        pacer.onArrival(start + i);
    pacer.onArrival(endMs);
    ASSERT_DOUBLE_EQ(pacer.intervalMs(), intervalMs);
}

TEST(ReceiveFramePacerTest, ANewPacerReleasesTheFirstUnitAtOnce)
{
    ReceiveFramePacer pacer(150, 1000);
    pacer.onArrival(1000);
    const double release = pacer.nextReleaseAtMs();
    pacer.markScheduled(1000, 1);
    EXPECT_EQ(release, 0) << "nothing reserved yet: released at once";
    EXPECT_EQ(pacer.nextReleaseAtMs(), 1000) << "no interval yet: the next slot is the arrival itself";
    EXPECT_EQ(pacer.underruns(), 0);
    EXPECT_EQ(pacer.pacedFrames(), 1);
}

TEST(ReceiveFramePacerTest, TheWindowSampleIsBlendedHalfAndHalfWithTheEstimate)
{
    ReceiveFramePacer pacer(150, 1000);
    for (int i = 0; i <= 25; ++i)
        pacer.onArrival(1000 + 40 * i);
    EXPECT_DOUBLE_EQ(pacer.intervalMs(), 1000.0 / 26) << "26 arrivals over the first 1000 ms";
    EXPECT_EQ(pacer.winStartMs(), 2000);
    EXPECT_EQ(pacer.winFrames(), 0) << "the next arrival is the first of the new window";
    // The arrival at 2000 closed the first window and is not counted again: 25 arrivals in 1000 ms
    // give a sample of 40.
    for (int i = 1; i <= 25; ++i)
        pacer.onArrival(2000 + 40 * i);
    EXPECT_DOUBLE_EQ(pacer.intervalMs(), 0.5 * 40 + 0.5 * (1000.0 / 26));
}

TEST(ReceiveFramePacerTest, AWindowSampleIsCappedAt250)
{
    ReceiveFramePacer pacer(150, 1000);
    pacer.onArrival(1000);
    pacer.onArrival(3000);
    EXPECT_DOUBLE_EQ(pacer.intervalMs(), 250) << "2000 ms / 2 arrivals is above the cap";
}

struct ScheduleCase {
    const char *name;
    double arrivalMs;
    std::int64_t backlog;
    double expectedNextMs;
    std::int64_t expectedUnderruns;
};

class ReceiveFramePacerScheduleTest : public ::testing::TestWithParam<ScheduleCase> {};

TEST_P(ReceiveFramePacerScheduleTest, ReservesTheNextSlot)
{
    const ScheduleCase &c = GetParam();
    ReceiveFramePacer pacer(150, 1000);
    measureInterval(pacer, 33, 2023);
    pacer.markScheduled(4967, 1); // reserves 5000
    ASSERT_EQ(pacer.nextReleaseAtMs(), 5000);
    const std::int64_t underrunsBefore = pacer.underruns();
    pacer.markScheduled(c.arrivalMs, c.backlog);
    EXPECT_DOUBLE_EQ(pacer.nextReleaseAtMs(), c.expectedNextMs);
    EXPECT_EQ(pacer.underruns() - underrunsBefore, c.expectedUnderruns);
    EXPECT_EQ(pacer.pacedFrames(), 2);
}

// The slot held is 5000. An arrival at 4990 is in time, so the step starts from the slot: 5000 +
// 33, or 5000 + 15 with a backlog of 10 (150 / 10). 5100 is past it, so the step starts from the
// arrival.
INSTANTIATE_TEST_SUITE_P(Interval33, ReceiveFramePacerScheduleTest,
                         ::testing::Values(ScheduleCase {"EarlyArrivalOneInterval", 4990, 1, 5033, 0},
                                           ScheduleCase {"BacklogShortensTheStep", 4990, 10, 5015, 0},
                                           ScheduleCase {"LateArrivalIsAnUnderrun", 5100, 1, 5133, 1},
                                           ScheduleCase {"NoBacklogCountKeepsTheInterval", 4990, 0, 5033, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ReceiveFramePacerTest, ABurstAdvancesByTheIntervalButStopsAtTheLead)
{
    ReceiveFramePacer hundred(150, 1000);
    measureInterval(hundred, 100, 5100);
    std::vector<double> releases;
    for (int i = 0; i < 4; ++i) {
        hundred.markScheduled(10000, 1);
        releases.push_back(hundred.nextReleaseAtMs());
    }
    // 10000 + 100 first; the next would be 10200 but is held to 10000 + 150.
    EXPECT_EQ(releases, (std::vector<double> {10100, 10150, 10150, 10150}));
    EXPECT_EQ(hundred.underruns(), 0);
}

TEST(ReceiveFramePacerTest, ResetForgetsEverything)
{
    ReceiveFramePacer pacer(150, 1000);
    measureInterval(pacer, 33, 2023);
    pacer.markScheduled(3000, 1);
    // Later than the slot at 3033, so the underrun count is not zero before the reset.
    pacer.markScheduled(4000, 1);
    pacer.reset();
    EXPECT_EQ(pacer.intervalMs(), 0);
    EXPECT_EQ(pacer.nextReleaseAtMs(), 0);
    EXPECT_EQ(pacer.winStartMs(), 0);
    EXPECT_EQ(pacer.winFrames(), 0);
    EXPECT_EQ(pacer.pacedFrames(), 0);
    EXPECT_EQ(pacer.underruns(), 0);
}

} // namespace
