#pragma once

#include "app/Replay/ReplayPayload.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// The runtime of one recorded segment; times are timeline positions (ms since the timeline zero).
struct SegRuntime {
    SegRuntime(ReplaySegment seg, std::int64_t zeroAtMs);

    ReplaySegment seg;
    std::int64_t zeroAtMs = 0;
    std::optional<std::int64_t> offsetMs;
    std::optional<std::int64_t> endMs;
    std::int64_t mediaMs = 0;
    std::int64_t audioMs = 0;
    std::optional<std::int64_t> startMs;
    bool headAligned = false;
    bool tailAligned = false;
    bool failed = false;
    QString failureReason;
    std::optional<QString> pickedKind;
    std::optional<std::int64_t> anchorRecStartMs;
    QString activeUrl;
    QString activeAudioUrl;

    bool playable() const;
};

// The runtime of one tile. Its segment list is fixed at construction, so pointers into it stay valid.
struct TileRuntime {
    TileRuntime(ReplayTile tile, std::int64_t zeroAtMs);

    ReplayTile tile;
    std::vector<SegRuntime> segments;
    int activeIndex = -1;

    bool hasPlayable() const;
};

struct SegmentPick {
    SegRuntime *segment = nullptr;
    int index = -1;
    SegRuntime *next = nullptr;
    SegRuntime *previous = nullptr;
};

namespace ReplayConst {
// Fastest first, as the rate menu lists them.
inline constexpr std::array<float, 7> rates {3.0F, 2.0F, 1.5F, 1.25F, 1.0F, 0.75F, 0.5F};
} // namespace ReplayConst

// The pure rules of the timeline; none of them fails.
namespace ReplayTimelineLogic {

// A variant that may be played: finalized and with an address.
bool isReady(const ReplayVariant &variant);
// Where a segment counts as starting when picking: the head-aligned start, else the declared offset.
std::optional<std::int64_t> pickStartMs(const SegRuntime &seg);

SegmentPick pickSegment(std::vector<SegRuntime> &segments, std::int64_t tMs);
void applyDuration(SegRuntime &seg, std::int64_t mediaMs);
std::optional<std::int64_t> mediaStartMs(SegRuntime &seg, const std::optional<ReplayVariant> &track);
std::optional<ReplayVariant> mainVariant(const SegRuntime &seg);
std::optional<ReplayVariant> companionAudio(const SegRuntime &seg, const std::optional<ReplayVariant> &main);
std::optional<ReplayVariant> partialVariant(const SegRuntime *seg, const std::optional<ReplayVariant> &main);

} // namespace ReplayTimelineLogic
