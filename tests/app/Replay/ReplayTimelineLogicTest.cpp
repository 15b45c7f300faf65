/*
 * Checks how recorded segments are placed on a shared timeline and which of them plays at a given
 * moment. Payload times are absolute milliseconds; the runtimes built from them subtract a zero
 * point, and the expectations are written in the resulting relative times. The helpers build
 * segments in known states, then tables of cases run segment picking, duration and start
 * placement, and the choice of video and audio files. The last test drives the playback clock on
 * virtual time, so each expected position is exact arithmetic and nothing sleeps.
 */
#include "app/Replay/ReplayTimelineLogic.h"

#include "app/Replay/ReplayClock.h"
#include "tests/fixtures/VirtualTime.h"

#include <gtest/gtest.h>

namespace {

using namespace ReplayTimelineLogic;
using std::nullopt;
using std::optional;

// The timeline's zero point as an absolute millisecond time. The helpers add it to every declared
// offset and end, and SegRuntime gets it to take off again, so a case can say 1500 and mean 1500
// ms after zero.
constexpr std::int64_t zero = 1'789'000'000'000;

// The defaults give a finalized file with an address, which is what the choosing functions accept.
// A case makes it unusable by passing false or an empty url.
ReplayVariant variant(const char *kind, bool finalized = true, const char *url = "https://m/a.mp4")
{
    ReplayVariant v;
    v.kind = QString::fromUtf8(kind);
    v.finalized = finalized;
    v.viewUrl = QString::fromUtf8(url);
    return v;
}

// A segment declared from `offset` to `end` (timeline positions), with one finalized video.
SegRuntime segment(optional<std::int64_t> offset, optional<std::int64_t> end = nullopt)
{
    ReplaySegment s;
    s.key = QStringLiteral("k");
    // A missing offset has to stay missing. Adding the zero point to a default of 0 would turn
    // "not placed" into "starts at zero", which is a different case for the picker.
    s.offsetMs = offset ? optional<std::int64_t>(*offset + zero) : nullopt;
    s.endMs = end ? optional<std::int64_t>(*end + zero) : nullopt;
    s.variants = {variant("video")};
    return SegRuntime(s, zero);
}

// Sets by hand the state of a segment whose place comes from its recording start. The declared end
// is left open, so its end can only be start plus media: 10000 with 60000 of media ends at 70000.
SegRuntime headAligned(std::int64_t start, std::int64_t media)
{
    SegRuntime s = segment(start);
    s.startMs = start;
    s.headAligned = true;
    s.mediaMs = media;
    return s;
}

// Turns a picked pointer back into its position by pointer arithmetic, with -1 for null. The
// result has meaning only when the list is the very vector that was searched, not a copy of it.
int indexOf(const std::vector<SegRuntime> &list, const SegRuntime *s)
{
    return s ? static_cast<int>(s - list.data()) : -1;
}

// Picking returns the segment covering t, with the neighbours around it. A segment covers its
// start but not its end, and it is cut short where a later one starts.
TEST(ReplayTimelineLogicTest, pickSegmentFollowsStartsEndsAndCaps)
{
    // It has a start, so it still cuts off the segment before it, although it can never be picked
    // itself.
    SegRuntime failed = segment(40000);
    failed.failed = true;
    SegRuntime noStart = segment(nullopt, 50000);
    struct Case {
        const char *name;
        std::vector<SegRuntime> list;
        std::int64_t t;
        int segment, next, previous;
    };
    // When a segment covers t, previous is that same segment and next stays empty; next is filled
    // only while nothing plays. For 2500 between 1000–2000 and 3000–4000 the answer is none, next
    // 1, previous 0. The head-aligned segment would run to 70000, but a start at 40000 ends it
    // there, so 39999 still plays it and 40000 does not, even when the later segment has failed.
    const std::vector<Case> cases = {
        {"empty", {}, 0, -1, -1, -1},
        {"all unusable", {failed, noStart}, 45000, -1, -1, -1},
        {"before the first", {segment(1000, 2000), segment(3000, 4000)}, 500, -1, 0, -1},
        {"in a gap", {segment(1000, 2000), segment(3000, 4000)}, 2500, -1, 1, 0},
        {"after the last", {segment(1000, 2000), segment(3000, 4000)}, 5000, -1, -1, 1},
        {"start is inclusive", {segment(1000, 2000), segment(2000, 4000)}, 1000, 0, -1, 0},
        {"end is exclusive", {segment(1000, 2000), segment(2000, 4000)}, 2000, 1, -1, 1},
        {"head-aligned runs its media", {headAligned(10000, 60000)}, 69999, 0, -1, 0},
        {"head-aligned ends with its media", {headAligned(10000, 60000)}, 70000, -1, -1, 0},
        {"capped by the next start", {headAligned(10000, 60000), segment(40000, 90000)}, 40000, 1, -1, 1},
        {"capped by a failed segment", {headAligned(10000, 60000), failed}, 40000, -1, -1, 0},
        {"uncapped before the cap", {headAligned(10000, 60000), failed}, 39999, 0, -1, 0},
        {"open segment hides later ones", {segment(1000), segment(5000, 9000)}, 6000, 0, -1, 0},
        {"end before start counts as open", {segment(1000, 500), segment(5000, 9000)}, 6000, 0, -1, 0},
    };
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        // The pointers in the pick lead into c.list, so the lookups below must use this same loop
        // variable and not the entry in cases.
        const SegmentPick pick = pickSegment(c.list, c.t);
        EXPECT_EQ(indexOf(c.list, pick.segment), c.segment);
        EXPECT_EQ(pick.index, c.segment);
        EXPECT_EQ(indexOf(c.list, pick.next), c.next);
        EXPECT_EQ(indexOf(c.list, pick.previous), c.previous);
    }
}

// Learning the real media length may move a segment. A recording anchor decides first; without
// one, media much shorter than the declared span is pushed to the span's end.
TEST(ReplayTimelineLogicTest, applyDurationPlacesTheMedia)
{
    struct Case {
        const char *name;
        optional<std::int64_t> offset, end, anchor;
        std::int64_t media;
        optional<std::int64_t> start;
        bool head, tail;
    };
    // For a span of 0 to 100000, media of 89999 leaves 10001 unfilled, more than 10000, so it
    // starts at 100000 - 89999 = 10001. Media of 90000 leaves exactly 10000 and keeps the offset.
    // The anchor at 2500 wins although 99000 would be unfilled, and without an offset not even an
    // anchor gives a start.
    const std::vector<Case> cases = {
        {"short media ends at the declared end", 0, 100000, nullopt, 89999, 10001, false, true},
        {"a surplus of exactly 10 s keeps the offset", 0, 100000, nullopt, 90000, 0, false, false},
        {"no media yet", 0, 100000, nullopt, 0, 0, false, false},
        {"no declared end", 5000, nullopt, nullopt, 1000, 5000, false, false},
        {"the recording anchor wins", 0, 100000, 2500, 1000, 2500, true, false},
        {"no offset: only the duration", nullopt, 100000, 2500, 1000, nullopt, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SegRuntime s = segment(c.offset, c.end);
        s.anchorRecStartMs = c.anchor;
        applyDuration(s, c.media);
        EXPECT_EQ(s.mediaMs, c.media);
        EXPECT_EQ(s.startMs, c.start);
        EXPECT_EQ(s.headAligned, c.head);
        EXPECT_EQ(s.tailAligned, c.tail);
    }
}

// The track's own recording start is used for two sources only and is not written back to startMs.
// The fallback to the offset is written back, which is why cached is checked apart from the
// result.
TEST(ReplayTimelineLogicTest, mediaStartMsPrefersTheRecordingStartThenCaches)
{
    ReplayVariant anchored = variant("video");
    // An absolute time, so the expected result on the timeline is 7000.
    anchored.recStartMs = zero + 7000;
    struct Case {
        const char *name;
        const char *source;
        optional<std::int64_t> startMs;
        optional<ReplayVariant> track;
        optional<std::int64_t> want, cached;
    };
    const std::vector<Case> cases = {
        {"presence uses the track", "presence", 100, anchored, 7000, 100},
        {"recStart uses the track", "recStart", nullopt, anchored, 7000, nullopt},
        {"other sources use startMs", "declared", 100, anchored, 100, 100},
        {"presence without a track anchor", "presence", nullopt, variant("video"), 3000, 3000},
        {"no track falls back to the offset", "presence", nullopt, nullopt, 3000, 3000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SegRuntime s = segment(3000, 9000);
        s.seg.source = QString::fromUtf8(c.source);
        s.startMs = c.startMs;
        EXPECT_EQ(mediaStartMs(s, c.track), c.want);
        EXPECT_EQ(s.startMs, c.cached);
        // Looking up a start must not mark the segment as aligned; only applying a duration does
        // that in these tests.
        EXPECT_FALSE(s.headAligned || s.tailAligned);
    }
    SegRuntime unplaced = segment(nullopt);
    EXPECT_EQ(mediaStartMs(unplaced, nullopt), nullopt);
    EXPECT_EQ(unplaced.startMs, nullopt);
}

// The main file is the picked kind if it is ready, and the primary kind when nothing was picked.
// Audio is added only beside a main file that is not audio itself, and not for the screen.
TEST(ReplayTimelineLogicTest, variantsChooseReadyFilesOfTheWantedKind)
{
    ReplayVariant uploading = variant("video");
    uploading.uploadState = QStringLiteral("uploading");
    ReplayVariant complete = variant("video");
    complete.uploadState = QStringLiteral("complete");
    struct Case {
        const char *name;
        const char *participant;
        std::vector<ReplayVariant> variants;
        const char *primary;
        optional<QString> picked;
        const char *mainKind;  // "" = none
        const char *audioKind; // "" = none
    };
    // A pick that matches nothing does not return to the primary kind: with raw and video ready
    // and video as primary, picking x gives raw, the first ready entry.
    const std::vector<Case> cases = {
        {"primary kind",
         "cam",
         {variant("raw"), variant("video"), variant("audio")},
         "video",
         nullopt,
         "video",
         "audio"},
        {"picked kind", "cam", {variant("raw"), variant("video")}, "video", QStringLiteral("raw"), "raw", ""},
        {"unknown pick falls back", "cam", {variant("raw"), variant("video")}, "video", QStringLiteral("x"), "raw", ""},
        {"all unfinished", "cam", {variant("video", false), variant("raw", false)}, "video", nullopt, "", ""},
        {"all without address", "cam", {variant("video", true, "")}, "video", nullopt, "", ""},
        {"screen has no companion", "screen", {variant("video"), variant("audio")}, "video", nullopt, "video", ""},
        {"unfinished audio", "cam", {variant("video"), variant("audio", false)}, "video", nullopt, "video", ""},
        {"audio main has no companion", "cam", {variant("audio"), variant("audio")}, "audio", nullopt, "audio", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SegRuntime s = segment(0, 1000);
        s.seg.participant = QString::fromUtf8(c.participant);
        s.seg.variants = c.variants;
        s.seg.primary = QString::fromUtf8(c.primary);
        s.pickedKind = c.picked;
        const optional<ReplayVariant> main = mainVariant(s);
        // A null QString equals an empty one in Qt, so an empty expected kind matches the absent
        // variant.
        EXPECT_EQ(main ? main->kind : QString(), QString::fromUtf8(c.mainKind));
        const optional<ReplayVariant> audio = companionAudio(s, main);
        EXPECT_EQ(audio ? audio->kind : QString(), QString::fromUtf8(c.audioKind));
    }
    // All of these are finalized, so the upload state alone decides. A variant with no upload
    // state set does not count as partial.
    EXPECT_TRUE(partialVariant(nullptr, uploading));
    EXPECT_FALSE(partialVariant(nullptr, complete));
    EXPECT_FALSE(partialVariant(nullptr, variant("video")));
    EXPECT_FALSE(partialVariant(nullptr, nullopt));
}

TEST(ReplayTimelineLogicTest, runtimesPlaceSegmentsOnTheTimeline)
{
    ReplayTile tile;
    tile.segments.resize(2);
    tile.segments[0].offsetMs = zero + 1500;
    tile.segments[0].endMs = zero + 9000;
    // The only variant in the tile is unfinished, so nothing is playable yet. The first segment
    // has times but no files at all.
    tile.segments[1].variants = {variant("video", false)};
    const TileRuntime runtime(tile, zero);
    ASSERT_EQ(runtime.segments.size(), 2U);
    EXPECT_EQ(runtime.segments[0].offsetMs, 1500);
    EXPECT_EQ(runtime.segments[0].endMs, 9000);
    EXPECT_EQ(runtime.segments[1].offsetMs, nullopt);
    EXPECT_EQ(runtime.activeIndex, -1);
    EXPECT_FALSE(runtime.hasPlayable());
    tile.segments[1].variants = {variant("video")};
    // A new runtime is built from the changed tile, because the earlier one was made while the
    // variant was unfinished.
    EXPECT_TRUE(TileRuntime(tile, zero).hasPlayable());
}

// Position grows by elapsed time multiplied by the rate, and only while running. From 10000, two
// seconds at 1.5 give 13000; the five stopped seconds add nothing, and one more second gives
// 14500.
TEST(ReplayClockTest, runsAtItsRateAndStaysContinuous)
{
    qv::test::VirtualTime time;
    ReplayClock clock = ReplayClock::on(time);
    clock.changeRate(1.5F);
    clock.seek(10000);
    clock.start();
    time.advance(std::chrono::milliseconds(2000));
    EXPECT_EQ(clock.positionMs(), 13000);
    clock.stop();
    time.advance(std::chrono::milliseconds(5000));
    EXPECT_EQ(clock.positionMs(), 13000);

    clock.start();
    time.advance(std::chrono::milliseconds(1000));
    EXPECT_EQ(clock.positionMs(), 14500);
    // The time already played keeps its old rate: the position stays at 14500 at the change, and
    // the next second adds only 500.
    clock.changeRate(0.5F);
    EXPECT_EQ(clock.positionMs(), 14500);
    time.advance(std::chrono::milliseconds(1000));
    EXPECT_EQ(clock.positionMs(), 15000);

    // A negative target is clamped to 0, and a seek changes neither the running state nor the
    // rate.
    clock.seek(-20);
    EXPECT_EQ(clock.positionMs(), 0);
    EXPECT_TRUE(clock.playing());
    EXPECT_FLOAT_EQ(clock.rate(), 0.5F);
    EXPECT_EQ(ReplayConst::rates.front(), 3.0F);
    EXPECT_EQ(ReplayConst::rates.back(), 0.5F);
}

} // namespace
