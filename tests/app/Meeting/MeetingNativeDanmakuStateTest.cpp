/*
 * Checks a lane scheduler on its own, then the comment state that uses one, on a virtual clock so
 * that delays and expiries are exact to the millisecond. A push cleans its text, asks the
 * scheduler for a lane and a delay, stores an item and plans its removal; a refused push leaves no
 * trace. The fixture counts change reports, and some tests reset the counter so that only later
 * reports matter.
 */
#include "app/Meeting/MeetingNativeDanmakuState.h"

#include "tests/fixtures/VirtualTime.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace Qt::StringLiterals;

using namespace std::chrono_literals;

TEST(MeetingNativeDanmakuSchedulerTest, AllocatesEarliestLaneAndDropsLongWaits)
{
    MeetingNativeDanmakuScheduler lanes(3, 1000, 1500);
    using Slot = MeetingNativeDanmakuScheduler::Slot;
    EXPECT_EQ(lanes.allocate(10'000), (Slot {0, 0}));
    EXPECT_EQ(lanes.allocate(10'000), (Slot {1, 0}));
    EXPECT_EQ(lanes.allocate(10'100), (Slot {2, 0}));
    // All three lanes are busy, so the one free soonest is booked. Lane 0 frees at 11 000, which
    // gives a wait of 800, and its next free time becomes 11 000 + 1000 = 12 000.
    EXPECT_EQ(lanes.allocate(10'200), (Slot {0, 800}));
    EXPECT_EQ(lanes.readyAt, (std::vector<std::int64_t> {12'000, 11'000, 11'100}));
    EXPECT_EQ(lanes.allocate(10'200), (Slot {1, 800}));
    EXPECT_EQ(lanes.allocate(10'200), (Slot {2, 900}));
    // Lane 0 is free at 12 000: a wait of exactly the limit is allowed, one more millisecond is not.
    EXPECT_EQ(lanes.allocate(10'499), std::nullopt);
    // A refused request books nothing: these are the times left by the two calls before it.
    EXPECT_EQ(lanes.readyAt, (std::vector<std::int64_t> {12'000, 12'000, 12'100}));
    EXPECT_EQ(lanes.allocate(10'500), (Slot {0, 1500}));

    // With no lanes there is nothing to book, so even a request that would not have to wait is
    // refused.
    MeetingNativeDanmakuScheduler none(0, 1000, 1000);
    EXPECT_EQ(none.allocate(0), std::nullopt);
}

class MeetingNativeDanmakuStateTest : public testing::Test {
protected:
    MeetingNativeDanmakuStateTest()
    {
        state->onChange = [this] { ++changes; };
    }

    std::int64_t now() const { return time.nowMs(); }
    void push(const QString &text) { state->push("发送者", text, false, false, now()); }
    std::vector<int> ids() const
    {
        std::vector<int> shown;
        for (const MeetingNativeDanmakuItem &item : state->items())
            shown.push_back(item.id);
        return shown;
    }

    // Must stay declared before state: members are initialised in declaration order, and state is
    // built from this clock.
    qv::test::VirtualTime time;
    std::unique_ptr<MeetingNativeDanmakuState> state = std::make_unique<MeetingNativeDanmakuState>(time);
    int changes = 0;
};

TEST_F(MeetingNativeDanmakuStateTest, NewStateHasFiveFreeLanes)
{
    EXPECT_TRUE(state->items().empty());
    EXPECT_EQ(state->nextId(), 0);
    EXPECT_EQ(state->scheduler().readyAt, std::vector<std::int64_t>(5, 0));
    EXPECT_EQ(state->scheduler().occupancyMs, 1400);
    EXPECT_EQ(state->scheduler().maxDelayMs, 2500);
}

TEST_F(MeetingNativeDanmakuStateTest, PushCleansNameAndText)
{
    // Text that is blank after trimming is refused before a lane, a timer or a change report is
    // spent on it.
    state->push(" \n", " \t\n ", true, false, now());
    EXPECT_TRUE(state->items().empty());
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(state->scheduler().readyAt, std::vector<std::int64_t>(5, 0));
    EXPECT_EQ(time.pendingTasks(), 0u);

    state->push("", "  你好\n", true, false, now());
    state->push(QString(30, u'名'), QString(200, u'字'), false, true, now());
    // The limit of 140 counts visible characters, not UTF-16 units: the thumb with its skin tone
    // is one, the letters bring it to 140, and the flag is cut off whole.
    state->push("  小明  ", QStringLiteral(u"👍🏽") + QString(139, u'a') + QStringLiteral(u"🇨🇳"), false, false,
                now());
    ASSERT_EQ(state->items().size(), 3u);
    EXPECT_EQ(state->items()[0], (MeetingNativeDanmakuItem {0, u"参会人"_qs, u"你好"_qs, true, false, 0, 0}));
    EXPECT_EQ(state->items()[1],
              (MeetingNativeDanmakuItem {1, QString(24, u'名'), QString(140, u'字'), false, true, 1, 0}));
    EXPECT_EQ(state->items()[2].name, QStringLiteral(u"小明"));
    EXPECT_EQ(state->items()[2].text, QStringLiteral(u"👍🏽") + QString(139, u'a'));
    EXPECT_EQ(changes, 3);
}

TEST_F(MeetingNativeDanmakuStateTest, BurstFillsLanesThenWaitsThenDrops)
{
    // Five start at once and five wait 1 400 ms, which books each lane until 2 800. The eleventh
    // would wait 2 800 ms, over the limit of 2 500, and is dropped.
    for (int i = 0; i < 11; ++i)
        push(QString::number(i));
    ASSERT_EQ(state->items().size(), 10u);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(state->items()[i].lane, i % 5) << i;
        EXPECT_EQ(state->items()[i].delayMs, i < 5 ? 0 : 1400) << i;
    }
    EXPECT_EQ(changes, 10);
    EXPECT_EQ(state->nextId(), 10); // the dropped comment took no id
    EXPECT_EQ(time.pendingTasks(), 10u);

    // Lane 0 frees at 2 800 ms; 500 ms after that a comment starts at once.
    time.advance(3300ms);
    push("late");
    EXPECT_EQ(state->items().back().lane, 0);
    EXPECT_EQ(state->items().back().delayMs, 0);
}

TEST_F(MeetingNativeDanmakuStateTest, ItemsExpireAfterTheirDelayAndFlight)
{
    for (int i = 0; i < 6; ++i)
        push(QString::number(i)); // ids 0-4 wait 0 ms, id 5 waits 1 400 ms
    changes = 0;
    // A flight lasts 7 200 ms, so ids 0-4 leave at 7 200 and id 5 at 1 400 + 7 200 = 8 600.
    time.advance(7199ms);
    EXPECT_EQ(state->items().size(), 6u);
    EXPECT_EQ(changes, 0);
    time.advance(1ms);
    EXPECT_EQ(ids(), std::vector<int> {5});
    EXPECT_EQ(changes, 5);
    time.advance(1399ms);
    EXPECT_EQ(ids(), std::vector<int> {5});
    time.advance(1ms);
    EXPECT_TRUE(state->items().empty());
    EXPECT_EQ(changes, 6);
    EXPECT_EQ(time.pendingTasks(), 0u);
}

TEST_F(MeetingNativeDanmakuStateTest, ScreenHoldsTheNewestTwentyFour)
{
    for (int burst = 0; burst < 5; ++burst) {
        // Each burst meets lanes that have just come free, so no push waits or is dropped.
        for (int i = 0; i < 5; ++i)
            push("x");
        time.advance(1400ms);
    }
    // 25 accepted, pushed 1 400 ms apart in bursts of five; the first left at once.
    ASSERT_EQ(state->items().size(), 24u);
    EXPECT_EQ(state->items().front().id, 1);
    EXPECT_EQ(state->items().back().id, 24);

    // Its removal task still runs on time, finds nothing and reports a change anyway.
    changes = 0;
    // The clock stands at 7 000, so this moves it 200 ms, to the end of the first burst's flight.
    // Ids 1-4 leave, and the task of id 0 adds the fifth report.
    time.advance(7200ms - 5 * 1400ms);
    EXPECT_EQ(changes, 5);
    EXPECT_EQ(state->items().front().id, 5);
}

TEST_F(MeetingNativeDanmakuStateTest, ClearCancelsRemovalsAndFreesLanes)
{
    for (int i = 0; i < 7; ++i)
        push("x");
    changes = 0;
    state->clear();
    EXPECT_TRUE(state->items().empty());
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(state->scheduler().readyAt, std::vector<std::int64_t>(5, 0));

    // Goes past the latest planned removal, 1 400 + 7 200 = 8 600 ms, so a task that survived the
    // clear would show in the counter.
    time.advance(20s);
    EXPECT_EQ(changes, 1);

    push("again");
    ASSERT_EQ(state->items().size(), 1u);
    EXPECT_EQ(state->items()[0].id, 7); // ids are not reused
    EXPECT_EQ(state->items()[0].lane, 0);
    EXPECT_EQ(state->items()[0].delayMs, 0);
}

TEST_F(MeetingNativeDanmakuStateTest, ReleasedStateIgnoresItsPendingRemovals)
{
    push("x");
    state.reset();
    // Goes past the 7 200 ms flight; the one counted change is the push itself.
    time.advance(10s);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(time.pendingTasks(), 0u);
}

} // namespace
