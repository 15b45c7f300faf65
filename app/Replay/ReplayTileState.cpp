/*
 * Keeps one tile's segments on the timeline and tells whether its players already hold a given
 * segment and pair of tracks.
 */
#include "app/Replay/ReplayTileState.h"

ReplayTileState::ReplayTileState(ReplayTile tile, std::int64_t zeroAtMs)
    : runtime(std::move(tile), zeroAtMs)
{}

bool ReplayTileState::isAttached(const SegRuntime &seg, const std::optional<ReplayVariant> &main,
                                 const std::optional<ReplayVariant> &audio) const
{
    // An absent track compares as an empty URL, so losing or gaining the companion sound also
    // counts as a change.
    return attachedKey == seg.seg.key && attachedMainUrl == (main ? main->viewUrl : QString()) &&
           attachedAudioUrl == (audio ? audio->viewUrl : QString());
}
