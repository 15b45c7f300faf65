#pragma once

#include "livekit/ErrorCode.h"
#include "livekit/core/RoomTransport.h"
#include "livekit_rtc.pb.h"

namespace livekit::network {

// Translations between the LiveKit protocol messages and the room model's terms.
detail::ParticipantInfo toParticipantInfo(const proto::ParticipantInfo &info);
detail::TrackInfo toTrackInfo(const proto::TrackInfo &info);
proto::AddTrackRequest toAddTrackRequest(const detail::TrackInfo &track, const QString &cid);
ConnectionQuality toConnectionQuality(proto::ConnectionQuality quality);
proto::VideoQuality toProtoQuality(VideoQuality quality);
// The library's error for a server's reason to end a session.
qv::Error disconnectError(proto::DisconnectReason reason);
// The library's error for a failure of the signalling client while joining.
qv::Error joinError(const qv::Error &signal);

} // namespace livekit::network
