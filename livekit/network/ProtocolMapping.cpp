/*
 * Converts values between the LiveKit protobuf messages and the room model, and turns server and
 * signalling failures into the library's errors. The functions keep no state, so they may be
 * called in any order. Participants are built from the inside out: toParticipantInfo uses
 * toPermissions and toTrackInfo, which in turn uses toSource. Enum values without a counterpart
 * fall back to a fixed value instead of failing, so no conversion reports an error.
 */
#include "livekit/network/ProtocolMapping.h"

#include "livekit/network/SignalClient.h"

#include <algorithm>

namespace livekit::network {
namespace {

// Protobuf strings hold UTF-8, which fromStdString decodes; toStdString encodes it again on the
// way out.
QString text(const std::string &value)
{
    return QString::fromStdString(value);
}

TrackSource toSource(proto::TrackSource source)
{
    switch (source) {
    case proto::CAMERA:
        return TrackSource::Camera;
    case proto::MICROPHONE:
        return TrackSource::Microphone;
    case proto::SCREEN_SHARE:
        return TrackSource::ScreenShareVideo;
    case proto::SCREEN_SHARE_AUDIO:
        return TrackSource::ScreenShareAudio;
    // Also takes numbers this build has no name for, since a proto3 enum field keeps unrecognised
    // values.
    default:
        return TrackSource::Unknown;
    }
}

proto::TrackSource toProtoSource(TrackSource source)
{
    switch (source) {
    case TrackSource::Camera:
        return proto::CAMERA;
    case TrackSource::Microphone:
        return proto::MICROPHONE;
    case TrackSource::ScreenShareVideo:
        return proto::SCREEN_SHARE;
    case TrackSource::ScreenShareAudio:
        return proto::SCREEN_SHARE_AUDIO;
    // There is no default label, so the compiler can warn when a new TrackSource is not handled
    // here.
    case TrackSource::Unknown:
        break;
    }
    return proto::UNKNOWN;
}

ParticipantPermissions toPermissions(const proto::ParticipantPermission &permission)
{
    ParticipantPermissions permissions;
    permissions.canSubscribe = permission.can_subscribe();
    permissions.canPublish = permission.can_publish();
    permissions.canPublishData = permission.can_publish_data();
    permissions.canUpdateMetadata = permission.can_update_metadata();
    permissions.hidden = permission.hidden();
    // A repeated enum field iterates as plain ints, hence the cast. An unrecognised source stays
    // in the list as Unknown, so the list keeps its length.
    for (const int source : permission.can_publish_sources())
        permissions.canPublishSources.push_back(toSource(static_cast<proto::TrackSource>(source)));
    return permissions;
}

} // namespace

detail::TrackInfo toTrackInfo(const proto::TrackInfo &info)
{
    detail::TrackInfo track;
    track.sid = text(info.sid());
    track.name = text(info.name());
    // Any type other than AUDIO counts as video.
    track.kind = info.type() == proto::AUDIO ? TrackKind::Audio : TrackKind::Video;
    track.source = toSource(info.source());
    track.muted = info.muted();
    track.dimensions = {static_cast<int>(info.width()), static_cast<int>(info.height())};
    for (const auto &layer : info.layers())
        track.layers.push_back({static_cast<int>(layer.width()), static_cast<int>(layer.height())});
    // Orders layers by area, smallest first, whatever order the server sent: 320x180 (57600) comes
    // before 1280x720 (921600). Layers of equal area may end up in either order.
    std::sort(track.layers.begin(), track.layers.end(), [](const VideoDimensions &a, const VideoDimensions &b) {
        return a.width * a.height < b.width * b.height;
    });
    return track;
}

detail::ParticipantInfo toParticipantInfo(const proto::ParticipantInfo &info)
{
    detail::ParticipantInfo participant;
    participant.sid = text(info.sid());
    participant.identity = text(info.identity());
    participant.name = text(info.name());
    participant.metadata = text(info.metadata());
    for (const auto &[key, value] : info.attributes())
        participant.attributes[text(key)] = text(value);
    // If the message carries no permission, protobuf returns its default instance, so every flag
    // becomes false and the source list stays empty.
    participant.permissions = toPermissions(info.permission());
    // The millisecond field wins when it is set; otherwise whole seconds are scaled, so 1700
    // becomes 1700000. With neither above zero, joinedAtMs keeps its default.
    if (info.joined_at_ms() > 0)
        participant.joinedAtMs = info.joined_at_ms();
    else if (info.joined_at() > 0)
        participant.joinedAtMs = info.joined_at() * 1000;
    for (const auto &track : info.tracks())
        participant.tracks.push_back(toTrackInfo(track));
    return participant;
}

// The track's sid is not sent, as the request identifies the track by `cid`, the key under which
// the session holds its pending publishes.
proto::AddTrackRequest toAddTrackRequest(const detail::TrackInfo &track, const QString &cid)
{
    proto::AddTrackRequest request;
    request.set_cid(cid.toStdString());
    request.set_name(track.name.toStdString());
    request.set_type(track.kind == TrackKind::Audio ? proto::AUDIO : proto::VIDEO);
    request.set_source(toProtoSource(track.source));
    request.set_muted(track.muted);
    // Clamped before the cast because a negative int would wrap: -1 would be sent as 4294967295
    // instead of 0.
    request.set_width(static_cast<std::uint32_t>(std::max(0, track.dimensions.width)));
    request.set_height(static_cast<std::uint32_t>(std::max(0, track.dimensions.height)));
    return request; // the media (layers, codec, DTX, RED) is described by the track's plan
}

ConnectionQuality toConnectionQuality(proto::ConnectionQuality quality)
{
    switch (quality) {
    case proto::EXCELLENT:
        return ConnectionQuality::Excellent;
    case proto::GOOD:
        return ConnectionQuality::Good;
    case proto::POOR:
        return ConnectionQuality::Poor;
    case proto::LOST:
        return ConnectionQuality::Lost;
    default:
        return ConnectionQuality::Unknown;
    }
}

proto::VideoQuality toProtoQuality(VideoQuality quality)
{
    switch (quality) {
    case VideoQuality::Low:
        return proto::LOW;
    case VideoQuality::Medium:
        return proto::MEDIUM;
    // High shares the return after the switch, so a value outside the enum also asks for HIGH.
    case VideoQuality::High:
        break;
    }
    return proto::HIGH;
}

qv::Error disconnectError(proto::DisconnectReason reason)
{
    // The reason's protocol name goes into the message, so reasons that share the Unknown code
    // below can still be told apart. For a number without a name, protobuf gives an empty string
    // and the brackets stay empty.
    const QString why =
        QStringLiteral("the server ended the session (%1)").arg(text(proto::DisconnectReason_Name(reason)));
    switch (reason) {
    case proto::DUPLICATE_IDENTITY:
        return makeError(ErrorCode::DuplicateIdentity, why);
    case proto::SERVER_SHUTDOWN:
        return makeError(ErrorCode::ServerShutdown, why);
    case proto::PARTICIPANT_REMOVED:
        return makeError(ErrorCode::ParticipantRemoved, why);
    case proto::ROOM_DELETED:
        return makeError(ErrorCode::RoomDeleted, why);
    case proto::STATE_MISMATCH:
        return makeError(ErrorCode::StateMismatch, why);
    case proto::JOIN_FAILURE:
        return makeError(ErrorCode::JoinFailure, why);
    case proto::MIGRATION:
        return makeError(ErrorCode::Migration, why);
    // Reported as NetworkLost, the same code as a lost connection, not as a decision of the
    // server.
    case proto::SIGNAL_CLOSE:
        return makeError(ErrorCode::NetworkLost, why);
    case proto::ROOM_CLOSED:
        return makeError(ErrorCode::RoomClosed, why);
    case proto::USER_UNAVAILABLE:
        return makeError(ErrorCode::UserUnavailable, why);
    case proto::USER_REJECTED:
        return makeError(ErrorCode::UserRejected, why);
    case proto::CONNECTION_TIMEOUT:
        return makeError(ErrorCode::ConnectionTimeout, why);
    case proto::MEDIA_FAILURE:
        return makeError(ErrorCode::MediaFailure, why);
    default:
        return makeError(ErrorCode::Unknown, why);
    }
}

qv::Error joinError(const qv::Error &signal)
{
    // Stays in place for any failure that matches none of the signalling errors tested below.
    ErrorCode code = ErrorCode::ServerUnreachable;
    if (isSignalError(signal, SignalError::insecureUrl))
        code = ErrorCode::InvalidUrl;
    else if (isSignalError(signal, SignalError::unauthorized))
        code = ErrorCode::Unauthorized;
    else if (isSignalError(signal, SignalError::joinTimedOut))
        code = ErrorCode::ConnectionTimeout;
    else if (isSignalError(signal, SignalError::refused) || isSignalError(signal, SignalError::unexpectedResponse))
        code = ErrorCode::JoinFailure;
    // Only the code is translated; the signalling client's message is kept for the reader.
    return makeError(code, signal.message);
}

} // namespace livekit::network
