#pragma once

#include "livekit/LocalParticipant.h"
#include "livekit/core/RoomTransport.h"

#include <deque>
#include <functional>
#include <map>

namespace livekit::detail {

class RoomCore;

// The options a publication was made with: a video track's or an audio track's.
struct PublishedOptions {
    std::optional<VideoPublishOptions> video;
    std::optional<AudioPublishOptions> audio;
};

// What a room asks of its server for the local participant and its subscriptions: publishing,
// muting, data, byte streams, metadata, subscriptions and layers. The requests run on the room's
// event thread one at a time, in the order they were asked for, and each answers its caller once.
class RoomRequests final {
public:
    explicit RoomRequests(RoomCore &core);

    using PublicationDone = Done<std::shared_ptr<LocalTrackPublication>>;
    void setCameraEnabled(bool enabled, std::optional<CameraCaptureOptions> capture,
                          std::optional<VideoPublishOptions> publish, PublicationDone done);
    void setMicrophoneEnabled(bool enabled, std::optional<AudioCaptureOptions> capture,
                              std::optional<AudioPublishOptions> publish, PublicationDone done);
    void publishVideoTrack(std::shared_ptr<LocalVideoTrack> track, std::optional<VideoPublishOptions> options,
                           PublicationDone done);
    void publishAudioTrack(std::shared_ptr<LocalAudioTrack> track, std::optional<AudioPublishOptions> options,
                           PublicationDone done);
    void unpublish(std::shared_ptr<LocalTrackPublication> publication, Done<void> done);
    void setTrackMuted(QString trackSid, bool muted, Done<void> done);
    void publishData(QByteArray data, std::optional<DataPublishOptions> options, Done<void> done);
    void streamBytes(StreamByteOptions options, Done<std::shared_ptr<ByteStreamWriter>> done);
    void writeByteStream(QString streamId, QByteArray chunk, Done<void> done);
    void closeByteStream(QString streamId, std::optional<QString> reason, Done<void> done);
    void updateLocalParticipant(std::optional<QString> name, std::optional<QString> metadata,
                                std::optional<Attributes> attributes, Done<void> done);
    void setSubscribed(QString trackSid, bool subscribed, Done<void> done);
    void setVideoQuality(QString trackSid, VideoQuality quality, Done<void> done);

    // On the event thread: a local publication left the room (unpublished, or withdrawn by the
    // server), and the connection ended with every local track still published.
    void withdraw(const std::shared_ptr<LocalTrackPublication> &publication);
    void releaseLocalTracks();
    // After a full reconnect: announces every local track to the fresh connection, then `finished`.
    void republishLocalTracks(std::function<void()> finished);

private:
    using Operation = std::function<void(std::function<void()> finished)>;

    void enqueue(Operation operation);
    void runNextOperation();
    void publishTrack(const std::shared_ptr<Track> &track, const PublishRequest &request,
                      const PublishedOptions &options, PublicationDone done);
    // Starts a track's capture and publishes it with the options given, else the room's defaults.
    template <class TrackT, class OptionsT>
    void startAndPublish(const std::shared_ptr<TrackT> &track, const std::optional<OptionsT> &options,
                         PublicationDone done);
    template <class TrackT, class OptionsT>
    void publishQueued(std::shared_ptr<TrackT> track, std::optional<OptionsT> options, PublicationDone done);
    template <class CaptureT, class PublishT>
    void setSourceEnabled(TrackSource source, bool enabled, std::optional<CaptureT> capture,
                          std::optional<PublishT> publish, PublicationDone done);
    void applyLocalMute(const std::shared_ptr<LocalTrackPublication> &publication, bool muted, Done<void> done);
    void release(const std::shared_ptr<LocalTrackPublication> &publication);
    std::shared_ptr<LocalTrackPublication> makePublication(const std::shared_ptr<Track> &track, const TrackInfo &info,
                                                           const PublishedOptions &options);
    void republish(std::vector<std::shared_ptr<LocalTrackPublication>> pending, std::function<void()> finished);

    RoomCore &core_;
    // The event thread's.
    std::deque<Operation> operations_;
    bool operationRunning_ = false;
    // The camera and microphone publications that setCameraEnabled/setMicrophoneEnabled manage.
    std::map<TrackSource, std::shared_ptr<LocalTrackPublication>> sourcePublications_;
};

} // namespace livekit::detail
