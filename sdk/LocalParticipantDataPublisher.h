#pragma once

#include "livekit/LocalParticipant.h"
#include "sdk/RoomDataPublisher.h"

#include <memory>

// Publishes room data through a room's local participant, for RoomSignaling::send.
class LocalParticipantDataPublisher final : public RoomDataPublisher {
public:
    explicit LocalParticipantDataPublisher(std::shared_ptr<livekit::LocalParticipant> participant);

    void publishData(QByteArray payload, QString topic, bool reliable, Completion completion) override;

private:
    const std::shared_ptr<livekit::LocalParticipant> participant_;
};
