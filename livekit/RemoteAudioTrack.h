#pragma once

#include "livekit/Track.h"

namespace livekit {

// A subscribed audio track of another participant.
class RemoteAudioTrack final : public Track {
public:
    // Playback volume, 0 (silent) to 1 (as received); values outside are clamped, NaN counts as 0.
    void setVolume(double volume);
    double volume() const;

private:
    friend class detail::RoomCore;
    using Track::Track;

    mutable std::mutex volumeLock_;
    double volume_ = 1.0;
};

} // namespace livekit
