#pragma once

#include "livekit/RemoteVideoTrack.h"
#include "livekit/Room.h"
#include "livekit/core/CoreHandle.h"
#include "livekit/core/RoomTransport.h"
#include "platform/base/SerialQueue.h"

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>

namespace livekit::detail {

// The room model behind Room: connection state, participants and publications, local
// publishing and the delegate. It turns a backend's server facts (RoomTransport) into the
// delegate's events, so every backend reports the same events in the same order.
//
// Threads: model changes, local operations and delegate calls run on `events_`; frames of remote
// tracks are delivered on `media_`. The model may be read from any thread under `modelLock_`
// and the objects' own locks.
class RoomCore final {
public:
    RoomCore(Room &room, RoomOptions options);
    ~RoomCore();

    // Leaves silently and cuts every handle; the first thing Room's destructor does.
    void shutdown();

    // Room's operations.
    void setDelegate(RoomDelegate *delegate);
    const RoomOptions &options() const { return options_; }
    void connect(const QString &url, const QString &token, const ConnectOptions &options, Done<void> done);
    void disconnect(Done<void> done);
    ConnectionState connectionState() const;
    QString sid() const;
    QString name() const;
    std::shared_ptr<LocalParticipant> localParticipant() const { return local_; }
    std::vector<std::shared_ptr<RemoteParticipant>> remoteParticipants() const;
    std::shared_ptr<RemoteParticipant> remoteParticipant(const QString &identity) const;
    std::vector<std::shared_ptr<Participant>> activeSpeakers() const;
    qv::Result<void> registerByteStreamHandler(const QString &topic, std::shared_ptr<ByteStreamHandler> handler);
    void unregisterByteStreamHandler(const QString &topic);
    bool isOwnThread() const { return events_.isCurrent() || media_.isCurrent(); }

    // Operations of the local participant, its tracks and publications, reached through a
    // CoreHandle. Each is queued and runs after the ones before it.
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
    void updateLocalParticipant(std::optional<QString> metadata, std::optional<Attributes> attributes,
                                Done<void> done);
    void setSubscribed(QString trackSid, bool subscribed, Done<void> done);
    void setVideoQuality(QString trackSid, VideoQuality quality, Done<void> done);
    // The transport that frames of published local tracks go to; none while not connected.
    std::shared_ptr<RoomTransport> frameTransport() const;

    // Server events of the current connection (see SessionListener), already on `events_`.
    void handleParticipantUpdate(const ParticipantInfo &info);
    void handleParticipantLeft(const QString &participantSid);
    void handleLocalTrackUnpublished(const QString &trackSid);
    void handleTrackSubscribed(const QString &participantSid, const QString &trackSid);
    void handleTrackUnsubscribed(const QString &participantSid, const QString &trackSid);
    void handleData(const DataPacket &packet);
    void handleByteStreamOpened(const ByteStreamInfo &info, const QString &senderIdentity);
    void handleByteStreamChunk(const QString &streamId, const QByteArray &chunk);
    void handleByteStreamClosed(const QString &streamId, const std::optional<QString> &reason);
    void handleActiveSpeakers(const std::vector<QString> &participantSids);
    void handleConnectionQuality(const QString &participantSid, ConnectionQuality quality);
    void handleReconnecting();
    void handleReconnected();
    void handleDisconnected(const qv::Error &reason);
    // Any thread: hands a remote frame to the media thread, newest frame per track.
    void routeVideoFrame(const QString &trackSid, const qv::VideoFrame &frame);

    // Runs `task` on the event thread for connection `session`; dropped once that connection ended.
    void postForSession(std::uint64_t session, std::function<void()> task);

private:
    class SessionListener;
    using Operation = std::function<void(std::function<void()> finished)>;

    template <class F> void notify(F &&f);
    void enqueue(Operation operation);
    void runNextOperation();
    // Wraps a transport callback so it runs on `events_`; a reply of an ended connection becomes Cancelled.
    template <class T> Done<T> onEvents(std::function<void(qv::Result<T>)> handler);
    std::optional<qv::Error> notConnectedError() const;

    void setState(ConnectionState state);
    void finishJoin(std::uint64_t session, qv::Result<JoinInfo> result, const std::shared_ptr<RoomTransport> &transport);
    void endSession();
    void leaveSilently();

    void publishTrack(const std::shared_ptr<Track> &track, TrackInfo request,
                      std::optional<VideoPublishOptions> videoOptions,
                      std::optional<AudioPublishOptions> audioOptions, PublicationDone done);
    template <class TrackT, class CaptureT, class PublishT>
    void setSourceEnabled(TrackSource source, bool enabled, std::optional<CaptureT> capture,
                          std::optional<PublishT> publish, PublicationDone done);
    void applyLocalMute(const std::shared_ptr<LocalTrackPublication> &publication, bool muted, Done<void> done);
    void removeLocalPublication(const std::shared_ptr<LocalTrackPublication> &publication);

    std::shared_ptr<RemoteParticipant> makeRemote(const ParticipantInfo &info);
    std::shared_ptr<RemoteTrackPublication> makeRemotePublication(const TrackInfo &info);
    void applyParticipantInfo(const std::shared_ptr<Participant> &participant, const ParticipantInfo &info,
                              bool announce);
    void applyRemoteTracks(const std::shared_ptr<RemoteParticipant> &participant, const ParticipantInfo &info);
    void removeRemotePublication(const std::shared_ptr<RemoteParticipant> &participant,
                                 const std::shared_ptr<RemoteTrackPublication> &publication);
    void unsubscribe(const std::shared_ptr<RemoteParticipant> &participant,
                     const std::shared_ptr<RemoteTrackPublication> &publication);
    std::shared_ptr<RemoteParticipant> remoteBySid(const QString &sid) const;
    std::shared_ptr<Participant> participantBySid(const QString &sid) const;
    std::shared_ptr<LocalTrackPublication> localPublication(const QString &trackSid) const;
    std::shared_ptr<RemoteTrackPublication> remotePublication(const QString &trackSid) const;

    Room &room_;
    const RoomOptions options_;
    const std::shared_ptr<CoreHandle> handle_;
    const std::shared_ptr<LocalParticipant> local_;

    // The delegate and byte-stream handlers; held while they are called.
    std::recursive_mutex emitLock_;
    RoomDelegate *delegate_ = nullptr;
    std::map<QString, std::shared_ptr<ByteStreamHandler>> streamHandlers_;

    // Readable from any thread; written on events_.
    mutable std::mutex modelLock_;
    ConnectionState state_ = ConnectionState::Disconnected;
    QString roomSid_;
    QString roomName_;
    std::vector<std::shared_ptr<RemoteParticipant>> remotes_;
    std::vector<std::shared_ptr<Participant>> speakers_;
    std::shared_ptr<RoomTransport> transport_;

    // events_ only.
    std::uint64_t session_ = 0;
    Done<void> pendingConnect_;
    std::deque<Operation> operations_;
    bool operationRunning_ = false;
    // The camera and microphone publications that setCameraEnabled/setMicrophoneEnabled manage.
    std::map<TrackSource, std::shared_ptr<LocalTrackPublication>> sourcePublications_;
    std::map<QString, QString> incomingStreams_; // stream id -> topic

    // Remote video tracks by sid and their newest undelivered frame; any thread.
    std::mutex mediaLock_;
    std::map<QString, std::weak_ptr<RemoteVideoTrack>> videoTracks_;
    std::map<QString, qv::VideoFrame> pendingFrames_;

    qv::SerialQueue media_ {QStringLiteral("livekit.room.media")};
    qv::SerialQueue events_ {QStringLiteral("livekit.room.events")};
};

} // namespace livekit::detail
