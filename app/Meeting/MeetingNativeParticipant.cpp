/*
 * Copies a LiveKit participant into a plain value and answers questions about it from its metadata
 * and attributes. snapshot goes through the publications once, chooses the camera, microphone and
 * screen share, and stores the metadata already parsed. The getters then read only the stored
 * fields, so a later change on the library side shows up only in a new snapshot.
 */
#include "app/Meeting/MeetingNativeParticipant.h"

#include "app/Meeting/MeetingNativeReaders.h"

namespace {

using Json = qv::json::Json;

bool isMainCamera(const livekit::TrackPublication &publication)
{
    return publication.source() == livekit::TrackSource::Camera &&
           publication.name() != MeetingNativeParticipant::secondaryCameraName;
}

std::shared_ptr<livekit::VideoTrack> videoTrackOf(const std::shared_ptr<livekit::TrackPublication> &publication)
{
    // Null in three cases: no publication, a publication without a track, or a track that is not
    // video.
    return publication ? std::dynamic_pointer_cast<livekit::VideoTrack>(publication->track()) : nullptr;
}

} // namespace

std::int64_t MeetingNativeParticipant::userId() const
{
    return MeetingNative::int64(MeetingNative::member(metadata, "userId"));
}

bool MeetingNativeParticipant::camOn() const
{
    return MeetingNative::boolean(MeetingNative::member(metadata, "camOn"), false);
}

bool MeetingNativeParticipant::standby() const
{
    return MeetingNative::boolean(MeetingNative::member(metadata, "standby"), false);
}

std::int64_t MeetingNativeParticipant::cameraOnAt() const
{
    return MeetingNative::int64(MeetingNative::member(metadata, "camAt"));
}

bool MeetingNativeParticipant::handRaised() const
{
    // Only "1" settles it here. Any other attribute value, "0" included, falls through to the
    // metadata, which can still report a raised hand.
    if (const auto it = attributes.find(QStringLiteral("hand")); it != attributes.end() && it->second == u"1")
        return true;
    const Json &hand = MeetingNative::member(metadata, "hand");
    if (hand.is_string()) {
        const auto &text = hand.get_ref<const std::string &>();
        return text == "1" || text == "true";
    }
    return MeetingNative::boolean(hand, false);
}

std::int64_t MeetingNativeParticipant::uid() const
{
    return qv::json::parseDecimalInt64(identity.toStdString()).value_or(0);
}

Json MeetingNativeParticipant::metadataObject(const QString &metadata)
{
    if (metadata.isEmpty())
        return Json::object();
    auto parsed = qv::json::parse(metadata.toUtf8());
    return parsed && parsed->is_object() ? std::move(parsed).value() : Json::object();
}

MeetingNativeParticipant MeetingNativeParticipant::snapshot(const livekit::Participant &participant, bool isLocal)
{
    std::shared_ptr<livekit::TrackPublication> camera, microphone, screen;
    for (const auto &publication : participant.trackPublications()) {
        // A secondary camera matches none of the three branches and so is skipped.
        if (isMainCamera(*publication))
            camera = publication;
        else if (publication->source() == livekit::TrackSource::Microphone)
            microphone = publication;
        else if (publication->source() == livekit::TrackSource::ScreenShareVideo)
            screen = publication;
    }
    const livekit::ParticipantPermissions permissions = participant.permissions();
    // The values go by position and must follow the field order of the struct. Neighbouring
    // booleans such as cameraMuted and micMuted would swap without a compile error.
    return {
        participant.identity(),
        participant.sid(),
        participant.name(),
        isLocal,
        metadataObject(participant.metadata()),
        participant.attributes(),
        videoTrackOf(camera),
        videoTrackOf(screen),
        camera != nullptr,
        camera ? camera->isMuted() : true,
        microphone ? microphone->isMuted() : true,
        microphone != nullptr,
        participant.isSpeaking(),
        permissions.allowsPublishing(livekit::TrackSource::Microphone),
        participant.joinedAtMs(),
        permissions,
        participant.connectionQuality(),
    };
}
