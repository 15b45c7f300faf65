/*
 * Places recorded segments on a shared timeline, finds the one that covers a given moment and
 * chooses which of its variants to play. The constructors rebase declared times on the timeline
 * zero. Until applyDuration() learns the media length, picking relies on the declared offset and
 * end; afterwards a segment with an anchor is judged by its real start and length. Callers get
 * pointers into the tile's own segment vector, so that vector must not be resized.
 */
#include "app/Replay/ReplayTimelineLogic.h"

#include <algorithm>

namespace {

std::optional<std::int64_t> minus(const std::optional<std::int64_t> &instant, std::int64_t zeroAtMs)
{
    return instant ? std::optional<std::int64_t>(*instant - zeroAtMs) : std::nullopt;
}

} // namespace

// The member seg is declared before offsetMs and endMs, so it is already filled when they are
// derived from it. A missing instant stays missing instead of becoming 0.
SegRuntime::SegRuntime(ReplaySegment segment, std::int64_t zero)
    : seg(std::move(segment))
    , zeroAtMs(zero)
    , offsetMs(minus(seg.offsetMs, zero))
    , endMs(minus(seg.endMs, zero))
{}

bool SegRuntime::playable() const
{
    return seg.playable || std::any_of(seg.variants.begin(), seg.variants.end(), ReplayTimelineLogic::isReady);
}

TileRuntime::TileRuntime(ReplayTile t, std::int64_t zeroAtMs)
    : tile(std::move(t))
{
    segments.reserve(tile.segments.size());
    for (const ReplaySegment &seg : tile.segments)
        segments.emplace_back(seg, zeroAtMs);
}

bool TileRuntime::hasPlayable() const
{
    return std::any_of(segments.begin(), segments.end(), [](const SegRuntime &s) { return s.playable(); });
}

namespace ReplayTimelineLogic {

bool isReady(const ReplayVariant &variant)
{
    return variant.finalized && !variant.viewUrl.isEmpty();
}

std::optional<std::int64_t> pickStartMs(const SegRuntime &seg)
{
    if (seg.headAligned && seg.startMs)
        return seg.startMs;
    return seg.offsetMs;
}

// Expects segments in start order, because the first one starting after tMs ends the search. With
// spans 0–1000 and 5000–9000, tMs 3000 gives no segment, the second as next and the first as
// previous. On a hit, previous is the hit itself.
SegmentPick pickSegment(std::vector<SegRuntime> &segments, std::int64_t tMs)
{
    SegRuntime *previous = nullptr;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        SegRuntime &s = segments[i];
        const std::optional<std::int64_t> start = pickStartMs(s);
        if (s.failed || !start)
            continue;
        if (tMs < *start)
            return {nullptr, -1, &s, previous};
        std::optional<std::int64_t> end;
        if (s.headAligned && s.startMs && s.mediaMs > 0)
            end = *s.startMs + s.mediaMs;
        else if (s.endMs && *s.endMs > *start)
            end = s.endMs;
        if (s.headAligned) {
            // The next later-starting segment caps a head-aligned one, failed or not.
            for (std::size_t j = i + 1; j < segments.size(); ++j) {
                const std::optional<std::int64_t> next = pickStartMs(segments[j]);
                // Strictly later, since a segment with an equal start would cut this one to zero
                // length.
                if (next && *next > *start) {
                    end = end ? std::min(*end, *next) : *next;
                    break;
                }
            }
        }
        // The end is exclusive. Without a known end the segment covers every later time, and those
        // after it are not reached.
        if (!end || tMs < *end)
            return {&s, static_cast<int>(i), nullptr, &s};
        previous = &s;
    }
    return {nullptr, -1, nullptr, previous};
}

void applyDuration(SegRuntime &seg, std::int64_t mediaMs)
{
    seg.mediaMs = mediaMs;
    // Without a declared offset the length is stored but the alignment is left as it was.
    if (!seg.offsetMs)
        return;
    // The anchor is taken without subtracting zeroAtMs, so it must already be a timeline position.
    if (seg.anchorRecStartMs) {
        seg.startMs = seg.anchorRecStartMs;
        seg.headAligned = true;
        seg.tailAligned = false;
        return;
    }
    seg.headAligned = false;
    // For example offset 0, end 60000 and media 45000 leave 15000 over, so the media starts at
    // 15000.
    if (seg.endMs && mediaMs > 0 && (*seg.endMs - *seg.offsetMs) - mediaMs > 10000) {
        // The declared span exceeds the media by more than 10 s: the recording ended at the declared end.
        seg.startMs = *seg.endMs - mediaMs;
        seg.tailAligned = true;
        return;
    }
    seg.startMs = seg.offsetMs;
    seg.tailAligned = false;
}

std::optional<std::int64_t> mediaStartMs(SegRuntime &seg, const std::optional<ReplayVariant> &track)
{
    const QString &source = seg.seg.source;
    if ((source == QLatin1String("presence") || source == QLatin1String("recStart")) && track && track->recStartMs)
        return *track->recStartMs - seg.zeroAtMs;
    if (seg.startMs)
        return seg.startMs;
    // Remembers the fallback in the segment, which is why seg is not const.
    if (seg.offsetMs)
        seg.startMs = seg.offsetMs;
    return seg.offsetMs;
}

std::optional<ReplayVariant> mainVariant(const SegRuntime &seg)
{
    // The picked kind replaces the primary one. If the wanted kind is not ready, the first ready
    // variant in list order is used.
    const QString wanted = seg.pickedKind.value_or(seg.seg.primary);
    const ReplayVariant *first = nullptr;
    for (const ReplayVariant &v : seg.seg.variants) {
        if (!isReady(v))
            continue;
        if (v.kind == wanted)
            return v;
        if (!first)
            first = &v;
    }
    return first ? std::optional<ReplayVariant>(*first) : std::nullopt;
}

std::optional<ReplayVariant> companionAudio(const SegRuntime &seg, const std::optional<ReplayVariant> &main)
{
    if (!main || main->kind != QLatin1String("video") || seg.seg.participant == QLatin1String("screen"))
        return std::nullopt;
    for (const ReplayVariant &v : seg.seg.variants) {
        if (v.kind == QLatin1String("audio") && isReady(v))
            return v;
    }
    return std::nullopt;
}

std::optional<ReplayVariant> partialVariant(const SegRuntime *, const std::optional<ReplayVariant> &main)
{
    if (main && !main->uploadState.isEmpty() && main->uploadState != QLatin1String("complete"))
        return main;
    return std::nullopt;
}

} // namespace ReplayTimelineLogic
