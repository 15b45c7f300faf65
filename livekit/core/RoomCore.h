#pragma once

#include "livekit/RemoteVideoTrack.h"
#include "livekit/Room.h"
#include "livekit/core/CoreHandle.h"
#include "livekit/core/RoomRequests.h"
#include "livekit/core/RoomTransport.h"
#include "platform/base/Scheduler.h"
#include "platform/base/SerialQueue.h"

#include <cstdint>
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
    RoomCore(Room &room, RoomOptions options, qv::Scheduler &scheduler);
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

    // Requests of the local participant, its tracks and publications, and subscriptions,
    // reached through a CoreHandle.
    RoomRequests &requests() { return requests_; }
    // The transport local frames go to and remote audio is played by; none while not connected.
    std::shared_ptr<RoomTransport> mediaTransport() const;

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
    void handleRejoinRequired(const qv::Error &why);
    // Any thread: hands a remote frame to the media thread, newest frame per track.
    void routeVideoFrame(const QString &trackSid, const qv::VideoFrame &frame);

    // Runs `task` on the event thread for connection `session`; dropped once that connection ended.
    void postForSession(std::uint64_t session, std::function<void()> task);

private:
    friend class RoomRequests;

    // Calls the delegate, unless there is none.
    template <class F> void notify(F &&f);
    // Calls the byte-stream handler of `topic`, unless there is none.
    template <class F> void notifyStreamHandler(const QString &topic, F &&f);
    // Wraps a transport callback so it runs on `events_`; a reply of an ended connection becomes Cancelled.
    template <class T> Done<T> onEvents(std::function<void(qv::Result<T>)> handler);
    std::optional<qv::Error> notConnectedError() const;

    void setState(ConnectionState state);
    // Joins through a fresh transport of request_'s URL; its answer completes the connect.
    void startJoin();
    void finishJoin(std::uint64_t session, qv::Result<JoinInfo> result,
                    const std::shared_ptr<RoomTransport> &transport);
    void endSession();
    void leaveSilently();
    // A full reconnect: the old connection goes, a fresh join with the same URL and token
    // replaces it; the model stays and is brought up to date from the fresh join.
    void rejoin();
    void finishRejoin(std::uint64_t session, qv::Result<JoinInfo> result,
                      const std::shared_ptr<RoomTransport> &transport);
    void adoptFreshJoin(const JoinInfo &join);
    // Drops the connection's transport and what lives only as long as its media and streams.
    std::shared_ptr<RoomTransport> dropConnection();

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
    qv::Scheduler &scheduler_; // the back-off of a rejoin
    const std::shared_ptr<CoreHandle> handle_;
    const std::shared_ptr<LocalParticipant> local_;
    RoomRequests requests_;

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
    JoinRequest request_;  // of the current connection, for a rejoin
    int joinAttempts_ = 0; // of the connect in progress
    int rejoinAttempts_ = 0;
    qv::TimerHandle rejoinTimer_;
    std::map<QString, QString> incomingStreams_; // stream id -> topic

    // Remote video tracks by sid and their newest undelivered frame; any thread.
    std::mutex mediaLock_;
    std::map<QString, std::weak_ptr<RemoteVideoTrack>> videoTracks_;
    std::map<QString, qv::VideoFrame> pendingFrames_;

    qv::SerialQueue media_ {QStringLiteral("livekit.room.media")};
    qv::SerialQueue events_ {QStringLiteral("livekit.room.events")};
};

qv::Error cancelledError();

template <class F> void RoomCore::notify(F &&f)
{
    std::lock_guard guard(emitLock_);
    if (delegate_)
        f(*delegate_);
}

template <class T> Done<T> RoomCore::onEvents(std::function<void(qv::Result<T>)> handler)
{
    return [handle = handle_, session = session_, handler = std::move(handler)](qv::Result<T> result) {
        handle->with([&](RoomCore &core) {
            core.events_.post([&core, session, handler, result]() mutable {
                if (session != core.session_)
                    result = cancelledError();
                handler(std::move(result));
            });
        });
    };
}

} // namespace livekit::detail
