#pragma once

#include "livekit/ByteStream.h"
#include "livekit/CaptureOptions.h"
#include "livekit/ConnectionState.h"
#include "livekit/MediaParameters.h"
#include "livekit/Participant.h"
#include "livekit/PublishOptions.h"
#include "livekit/TrackSource.h"
#include "livekit/core/PublishPlan.h"
#include "platform/base/Result.h"
#include "platform/codec/VideoFrame.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// What a backend of the room client library implements, and what it reports back. The room
// model (RoomCore) is written once over this interface, so the in-process hub and the network
// backend produce the same events from the same server facts.
namespace livekit::detail {

template <class T> using Done = std::function<void(qv::Result<T>)>;

// A track as the server describes it.
struct TrackInfo {
    QString sid;
    QString name;
    TrackKind kind = TrackKind::Video;
    TrackSource source = TrackSource::Unknown;
    bool muted = false;
    VideoDimensions dimensions;
    std::vector<VideoDimensions> layers; // simulcast layers, smallest first, the top one last

    bool operator==(const TrackInfo &) const = default;
};

// A local track to publish: as the server is told of it (no sid yet) and how its media goes out.
struct PublishRequest {
    TrackInfo track;
    VideoPublishPlan video;      // for video tracks; its layers are the track's
    AudioPublishPlan audio;      // for audio tracks
    AudioCaptureOptions capture; // the microphone's processing, for audio tracks
};

// A participant as the server describes it; every update carries the whole state.
struct ParticipantInfo {
    QString sid;
    QString identity;
    QString name;
    QString metadata;
    Attributes attributes;
    ParticipantPermissions permissions;
    std::optional<std::int64_t> joinedAtMs;
    std::vector<TrackInfo> tracks;
};

struct JoinInfo {
    QString roomSid;
    QString roomName;
    ParticipantInfo local;
    std::vector<ParticipantInfo> others; // in the order they joined
};

struct JoinRequest {
    QUrl url;
    QString token;
    bool autoSubscribe = true;
    bool adaptiveStream = false;
    bool dynacast = false;
};

struct DataPacket {
    QByteArray payload;
    QString topic;
    bool reliable = false;
    QString senderIdentity;            // empty for data the server sent
    std::vector<QString> destinations; // empty: everyone else
};

// Server events of one connection. Calls may come from any thread but arrive in the server's
// order; none arrives before the join completed or after RoomTransport::leave() returned.
class TransportListener {
public:
    virtual ~TransportListener() = default;

    // A participant joined or changed, the local participant included.
    virtual void onParticipantUpdate(const ParticipantInfo &info) = 0;
    virtual void onParticipantLeft(const QString &participantSid) = 0;
    // The server withdrew one of the local tracks.
    virtual void onLocalTrackUnpublished(const QString &trackSid) = 0;
    virtual void onTrackSubscribed(const QString &participantSid, const QString &trackSid) = 0;
    virtual void onTrackUnsubscribed(const QString &participantSid, const QString &trackSid) = 0;
    virtual void onVideoFrame(const QString &trackSid, const qv::VideoFrame &frame) = 0;
    virtual void onData(const DataPacket &packet) = 0;
    virtual void onByteStreamOpened(const ByteStreamInfo &info, const QString &senderIdentity) = 0;
    virtual void onByteStreamChunk(const QString &streamId, const QByteArray &chunk) = 0;
    virtual void onByteStreamClosed(const QString &streamId, const std::optional<QString> &reason) = 0;
    // Participant sids, loudest first.
    virtual void onActiveSpeakers(const std::vector<QString> &participantSids) = 0;
    virtual void onConnectionQuality(const QString &participantSid, ConnectionQuality quality) = 0;
    virtual void onReconnecting() = 0;
    virtual void onReconnected() = 0;
    // The server or the network ended the connection; no event follows.
    virtual void onDisconnected(const qv::Error &reason) = 0;
    // The connection is over but the room goes on: the server asked for a fresh join, or lost the
    // session. `why` says what happened; no event follows and the room joins again.
    virtual void onRejoinRequired(const qv::Error &why) = 0;
};

// One connection to a room. Completions may run on any thread; after leave() none runs.
class RoomTransport {
public:
    virtual ~RoomTransport() = default;

    virtual void join(const JoinRequest &request, std::shared_ptr<TransportListener> listener, Done<JoinInfo> done) = 0;
    virtual void leave() = 0;

    // The answer carries the server's sid.
    virtual void publishTrack(const PublishRequest &request, Done<TrackInfo> done) = 0;
    virtual void unpublishTrack(const QString &trackSid, Done<void> done) = 0;
    virtual void setTrackMuted(const QString &trackSid, bool muted, Done<void> done) = 0;
    // Only the given fields change.
    virtual void updateLocalParticipant(std::optional<QString> name, std::optional<QString> metadata,
                                        std::optional<Attributes> attributes, Done<void> done) = 0;
    virtual void publishData(const DataPacket &packet, Done<void> done) = 0;
    virtual void openByteStream(const ByteStreamInfo &info, const std::vector<QString> &destinations,
                                Done<void> done) = 0;
    virtual void writeByteStream(const QString &streamId, const QByteArray &chunk, Done<void> done) = 0;
    virtual void closeByteStream(const QString &streamId, const std::optional<QString> &reason, Done<void> done) = 0;
    virtual void setSubscribed(const QString &trackSid, bool subscribed, Done<void> done) = 0;
    virtual void setVideoQuality(const QString &trackSid, VideoQuality quality, Done<void> done) = 0;
    // Playback volume of a subscribed audio track, 0 to 1.
    virtual void setRemoteAudioVolume(const QString &trackSid, double volume) = 0;
    // A captured frame of a published local track, from the capture thread.
    virtual void sendVideoFrame(const QString &trackSid, const qv::VideoFrame &frame) = 0;
};

} // namespace livekit::detail
