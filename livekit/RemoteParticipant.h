/*
 * The remote kind of participant, which only RoomCore can create, with its publications offered
 * under their remote type.
 */
#pragma once

#include "livekit/Participant.h"

namespace livekit {

class RemoteParticipant final : public Participant {
public:
    bool isLocal() const override { return false; }

    std::vector<std::shared_ptr<RemoteTrackPublication>> remoteTrackPublications() const;

private:
    friend class detail::RoomCore;
    RemoteParticipant() = default;
};

} // namespace livekit
