#pragma once

#include "app/Replay/ReplayTimelineLogic.h"
#include "platform/base/WeakRef.h"
#include "platform/media/MediaPlayer.h"

#include <memory>

// What one tile of the replay player shows and plays; made by the engine, read by the views.
// A player here stands for both the media item and its player.
class ReplayTileState final : public qv::Trackable {
public:
    ReplayTileState(ReplayTile tile, std::int64_t zeroAtMs);

    bool isAttached(const SegRuntime &seg, const std::optional<ReplayVariant> &main,
                    const std::optional<ReplayVariant> &audio) const;

    TileRuntime runtime;
    bool active = false;
    QString statusText;
    QString placeholder;
    QString shortNote;
    QString offsetNote;
    QString errorNote;
    std::int64_t localPositionMs = 0;
    bool playing = false;
    std::unique_ptr<qv::media::MediaPlayer> mainPlayer;
    std::unique_ptr<qv::media::MediaPlayer> audioPlayer;
    qv::WeakRef<qv::media::VideoLayer> mainLayer;
    QString attachedKey;
    QString attachedMainUrl;
    QString attachedAudioUrl;
    bool prepared = false;
    bool audioPrepared = false;
    bool seeking = false;
    std::optional<std::int64_t> pendingSeekMs;
    std::optional<std::int64_t> audioPendingSeekMs;
    std::int64_t wantMs = -1;
    std::int64_t audioWantMs = -1;
    // The picture waits (before its start or past its end) while the companion sound plays on.
    bool mainHeld = false;
};
