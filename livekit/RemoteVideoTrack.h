#pragma once

#include "livekit/VideoTrack.h"

namespace livekit {

// A subscribed video track of another participant; its frames reach the renderers on the
// room's media thread.
class RemoteVideoTrack final : public VideoTrack {
private:
    friend class detail::RoomCore;
    using VideoTrack::VideoTrack;
};

} // namespace livekit
