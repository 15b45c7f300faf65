/*
 * Forwards a payload to the room's local participant with its topic and reliability, then reduces
 * the asynchronous result to a single bool, so a failed send reaches the completion without its
 * error detail.
 */
#include "sdk/LocalParticipantDataPublisher.h"

LocalParticipantDataPublisher::LocalParticipantDataPublisher(std::shared_ptr<livekit::LocalParticipant> participant)
    : participant_(std::move(participant))
{}

void LocalParticipantDataPublisher::publishData(QByteArray payload, QString topic, bool reliable, Completion completion)
{
    livekit::DataPublishOptions options;
    options.topic = topic;
    options.reliable = reliable;
    participant_->publishData(std::move(payload), options,
                              [completion = std::move(completion)](qv::Result<void> sent) { completion(sent.ok()); });
}
