/*
 * Checks the rules that keep the error queue small: repeats are folded into one entry, events and
 * batches are capped per hour, and the oldest files are dropped when the queue grows too large.
 * ErrorDeduper and ErrorRateLimiter get the current time as an argument and expose their state, so
 * the tests plant entries and times directly and never wait. The queue limit is a function over
 * plain metadata. Many cases sit one millisecond or one byte apart, since the exact edges are part
 * of the rules.
 */
#include "app/Diagnostics/ErrorDeduper.h"
#include "app/Diagnostics/ErrorRateLimiter.h"
#include "app/Diagnostics/ErrorReporterLogic.h"

#include <gtest/gtest.h>

namespace {

// One fixed instant in milliseconds; the tests state times as offsets from it, so results do not
// depend on when they run.
constexpr std::int64_t kNow = 1'700'000'000'000;

TEST(ErrorDeduperTest, FoldsRepeatsWithinTenMinutesOfTheLastSighting)
{
    struct Case {
        std::int64_t later;
        bool folded;
    };
    // The window is open at its end: 599999 ms after the last sighting still folds, 600000 does
    // not. A repeat stamped 5 seconds earlier, as after a clock change, folds too.
    for (const Case c : {Case {0, true}, Case {599999, true}, Case {600000, false}, Case {-5000, true}}) {
        ErrorDeduper deduper;
        EXPECT_FALSE(deduper.record(QStringLiteral("fp"), QStringLiteral("first"), kNow));
        const auto repeat = deduper.record(QStringLiteral("fp"), QStringLiteral("second"), kNow + c.later);
        EXPECT_EQ(repeat.has_value(), c.folded) << c.later;
        const ErrorDedupEntry &entry = deduper.entries.at(QStringLiteral("fp"));
        if (c.folded) {
            // A fold keeps the first report id, raises the count to 2 and takes the new time as
            // last seen, even when that time is earlier.
            EXPECT_EQ(*repeat, (ErrorDedupEntry {QStringLiteral("fp"), QStringLiteral("first"), 2, kNow + c.later}));
            EXPECT_EQ(entry, *repeat);
        } else {
            // Past the window the new report replaces the entry and counting restarts at 1.
            EXPECT_EQ(entry, (ErrorDedupEntry {QStringLiteral("fp"), QStringLiteral("second"), 1, kNow + c.later}));
        }
    }
}

TEST(ErrorDeduperTest, EachFoldMovesTheWindowAndTheCountStopsAtTheCap)
{
    ErrorDeduper deduper;
    deduper.record(QStringLiteral("fp"), QStringLiteral("id"), kNow);
    // Every five minutes for an hour: always the same entry, because each fold moves lastSeen.
    for (int i = 1; i <= 12; ++i)
        ASSERT_TRUE(deduper.record(QStringLiteral("fp"), QStringLiteral("other"), kNow + i * 300000));
    // One first sighting plus twelve folds.
    EXPECT_EQ(deduper.entries.at(QStringLiteral("fp")).eventCount, 13);

    // Planting the count just below the cap avoids thousands of calls. The first record reaches
    // the cap, the second must leave the count there and still move the last sighting. Both fall 1
    // and 2 ms after the loop's final time, kNow + 12 * 300000, so they fold.
    deduper.entries.at(QStringLiteral("fp")).eventCount = ErrorDeduper::kCountCap - 1;
    deduper.record(QStringLiteral("fp"), QStringLiteral("x"), kNow + 3600001);
    const auto capped = deduper.record(QStringLiteral("fp"), QStringLiteral("x"), kNow + 3600002);
    EXPECT_EQ(capped->eventCount, ErrorDeduper::kCountCap);
    EXPECT_EQ(capped->lastSeenAtMs, kNow + 3600002);
}

TEST(ErrorDeduperTest, PruneAndRemove)
{
    ErrorDeduper deduper;
    for (const ErrorDedupEntry &entry :
         {ErrorDedupEntry {QStringLiteral("old"), QStringLiteral("a"), 1, kNow - 600000},
          ErrorDedupEntry {QStringLiteral("recent"), QStringLiteral("b"), 1, kNow - 599999},
          ErrorDedupEntry {QStringLiteral("future"), QStringLiteral("c"), 1, kNow + 10'000'000}})
        deduper.entries[entry.fingerprint] = entry;
    // Pruning uses the same edge as folding: an age of 600000 goes, 599999 stays. An entry from
    // the future has a negative age and stays.
    deduper.prune(kNow, ErrorDeduper::kWindowMs);
    EXPECT_FALSE(deduper.entries.contains(QStringLiteral("old")));
    EXPECT_TRUE(deduper.entries.contains(QStringLiteral("recent")));
    EXPECT_TRUE(deduper.entries.contains(QStringLiteral("future")));

    const auto before = deduper.entries;
    deduper.remove(QStringLiteral("nobody"));
    EXPECT_EQ(deduper.entries, before);
    // Removal goes by client report id, not by fingerprint: "b" is the id held by the entry
    // "recent".
    deduper.remove(QStringLiteral("b"));
    EXPECT_FALSE(deduper.entries.contains(QStringLiteral("recent")));
}

TEST(ErrorDeduperTest, SeedingClampsCountsAndKeepsTheMostRecentFile)
{
    struct Case {
        std::optional<std::int64_t> stored;
        int seeded;
    };
    // A stored count is brought into the range 1 to 10000, and a missing one becomes 1. The
    // largest 64-bit value must also end at 10000, so it has to be clamped before it is narrowed
    // to int.
    for (const Case c : {Case {0, 1}, Case {-3, 1}, Case {std::nullopt, 1}, Case {7, 7}, Case {20000, 10000},
                         Case {std::numeric_limits<std::int64_t>::max(), 10000}}) {
        ErrorDeduper deduper;
        deduper.seed(QStringLiteral("fp"), QStringLiteral("id"), c.stored, kNow, kNow);
        EXPECT_EQ(deduper.entries.at(QStringLiteral("fp")).eventCount, c.seeded);
    }

    ErrorDeduper deduper;
    deduper.seed(QStringLiteral("stale"), QStringLiteral("s"), 1, kNow - 600000, kNow);
    deduper.seed(QStringLiteral("edge"), QStringLiteral("e"), 1, kNow - 599999, kNow);
    // kNow minus the smallest 64-bit value does not fit into 64 bits, so the age check must cope
    // with a stored time for which a plain subtraction would overflow.
    deduper.seed(QStringLiteral("ancient"), QStringLiteral("z"), 1, std::numeric_limits<std::int64_t>::min(), kNow);
    EXPECT_FALSE(deduper.entries.contains(QStringLiteral("stale")));
    EXPECT_FALSE(deduper.entries.contains(QStringLiteral("ancient")));
    EXPECT_TRUE(deduper.entries.contains(QStringLiteral("edge")));

    // Seeding must not depend on the order in which files are read: the latest sighting wins,
    // whether it comes before or after older ones. On equal times the entry already present stays.
    deduper.seed(QStringLiteral("fp"), QStringLiteral("older"), 1, kNow - 1000, kNow);
    deduper.seed(QStringLiteral("fp"), QStringLiteral("newer"), 1, kNow - 10, kNow);
    deduper.seed(QStringLiteral("fp"), QStringLiteral("oldest"), 1, kNow - 2000, kNow);
    deduper.seed(QStringLiteral("fp"), QStringLiteral("tie"), 1, kNow - 10, kNow);
    EXPECT_EQ(deduper.entries.at(QStringLiteral("fp")).clientReportId, QStringLiteral("newer"));
}

TEST(ErrorRateLimiterTest, AdmitsSixtyEventsAndThirtyBatchesPerHour)
{
    struct Case {
        std::size_t already;
        std::int64_t oldestAge;
        std::size_t cap;
        bool admitted;
    };
    const Case cases[] = {
        {59, 0, ErrorRateLimiter::kEventCap, true},        {60, 0, ErrorRateLimiter::kEventCap, false},
        {60, 3600000, ErrorRateLimiter::kEventCap, false}, // exactly an hour old still counts
        {60, 3600001, ErrorRateLimiter::kEventCap, true},  // a millisecond older is forgotten
        {29, 0, ErrorRateLimiter::kBatchCap, true},        {30, 0, ErrorRateLimiter::kBatchCap, false},
        {30, 3600001, ErrorRateLimiter::kBatchCap, true},
    };
    for (const Case &c : cases) {
        std::vector<std::int64_t> times(c.already, kNow - 1000);
        // Only the first time gets the age under test, the others are one second old. At 60 times
        // with the first aged 3600001 ms, 59 remain and one more fits. The list must not be empty
        // here, so each case needs at least one earlier time.
        times.front() = kNow - c.oldestAge;
        ErrorRateLimiter limiter;
        // The cap doubles as the selector of the list, which works only while the two caps differ.
        const bool events = c.cap == ErrorRateLimiter::kEventCap;
        (events ? limiter.eventTimesMs : limiter.batchTimesMs) = times;
        EXPECT_EQ(events ? limiter.admitEvent(kNow) : limiter.admitBatch(kNow), c.admitted)
            << c.already << " " << c.oldestAge;
        // A reference, read after the call, so it shows what the limiter itself stored. The
        // planted list ends with kNow - 1000; a last entry of kNow therefore means the admission
        // was recorded, and a refused one must leave no trace.
        const auto &after = events ? limiter.eventTimesMs : limiter.batchTimesMs;
        EXPECT_EQ(after.back() == kNow, c.admitted);
    }
}

TEST(ErrorRateLimiterTest, PruneKeepsOrderAndFutureTimes)
{
    ErrorRateLimiter limiter;
    // The times are deliberately unsorted: pruning must look at every element, not stop at the
    // first recent one, and must leave the survivors in their given order.
    limiter.eventTimesMs = {kNow - 4000000, kNow - 10, kNow + 99999999, kNow - 3600000};
    limiter.batchTimesMs = {kNow - 3600001, kNow};
    limiter.prune(kNow);
    EXPECT_EQ(limiter.eventTimesMs, (std::vector<std::int64_t> {kNow - 10, kNow + 99999999, kNow - 3600000}));
    EXPECT_EQ(limiter.batchTimesMs, (std::vector<std::int64_t> {kNow}));
}

TEST(ErrorQueueLimitsTest, DropsTheOldestUntilBothLimitsHold)
{
    using Meta = ErrorQueueEntryMeta;
    const auto entries = [](int count, std::int64_t bytes) {
        std::vector<Meta> list;
        for (int i = 0; i < count; ++i) // given newest first, so sorting matters
            list.push_back({QStringLiteral("e%1").arg(i), bytes, kNow - i});
        return list;
    };
    using ErrorReporterLogic::queueEntriesToDrop;
    EXPECT_TRUE(queueEntriesToDrop(entries(50, 1024), 50, 2097152).empty());
    EXPECT_EQ(queueEntriesToDrop(entries(51, 1024), 50, 2097152), (std::vector<QString> {QStringLiteral("e50")}));
    // Three entries of 1 MiB make 3145728 bytes. Dropping e2, the oldest, leaves exactly 2097152,
    // which is allowed, so nothing more goes.
    EXPECT_EQ(queueEntriesToDrop(entries(3, 1048576), 50, 2097152), (std::vector<QString> {QStringLiteral("e2")}));
    EXPECT_TRUE(queueEntriesToDrop({}, 50, 2097152).empty());
    // With equal times the given order decides: b and a are dropped from the front, c stays. An
    // unstable sort could break this.
    const std::vector<Meta> tied {
        {QStringLiteral("b"), 1, kNow}, {QStringLiteral("a"), 1, kNow}, {QStringLiteral("c"), 1, kNow}};
    EXPECT_EQ(queueEntriesToDrop(tied, 1, 2097152), (std::vector<QString> {QStringLiteral("b"), QStringLiteral("a")}));
    // A single entry larger than the byte limit goes too; the list may end empty.
    EXPECT_EQ(queueEntriesToDrop({{QStringLiteral("huge"), 3000000, kNow}}, 50, 2097152),
              (std::vector<QString> {QStringLiteral("huge")}));
}

} // namespace
