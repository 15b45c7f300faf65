#pragma once

#include "livekit/core/RoomTransport.h"
#include "livekit/network/DataMessages.h"
#include "livekit/network/RtcDataChannel.h"
#include "livekit/network/RtcPeer.h"
#include "livekit/network/RtcRuntime.h"
#include "livekit/network/SignalClient.h"
#include "livekit/network/media/LocalTracks.h"
#include "livekit/network/media/RemoteTracks.h"
#include "platform/base/GatedExecutor.h"
#include "platform/base/Services.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace livekit::network {

// The state of one network connection to a room, on the signalling client's queue: the join,
// both PeerConnections and their data channels, the server's events in its order, resumes, and
// the requests waiting for an answer. NetworkTransport forwards to it.
class NetworkSession final : private SignalClientDelegate, private IncomingData::Sink {
public:
    explicit NetworkSession(qv::Services services);
    ~NetworkSession() override;

    // Everything below may be called from any thread; it runs on the session's queue.
    void join(const detail::JoinRequest &request, std::shared_ptr<detail::TransportListener> listener,
              detail::Done<detail::JoinInfo> done);
    // Once it returns, no event or completion follows; open requests were answered.
    void leave();
    void publishTrack(const detail::PublishRequest &request, detail::Done<detail::TrackInfo> done);
    void unpublishTrack(const QString &trackSid, detail::Done<void> done);
    void setTrackMuted(const QString &trackSid, bool muted, detail::Done<void> done);
    void updateLocalParticipant(std::optional<QString> name, std::optional<QString> metadata,
                                std::optional<Attributes> attributes, detail::Done<void> done);
    void publishData(const detail::DataPacket &packet, detail::Done<void> done);
    void openByteStream(const ByteStreamInfo &info, const std::vector<QString> &destinations, detail::Done<void> done);
    void writeByteStream(const QString &streamId, const QByteArray &chunk, detail::Done<void> done);
    void closeByteStream(const QString &streamId, const std::optional<QString> &reason, detail::Done<void> done);
    void setSubscribed(const QString &trackSid, bool subscribed, detail::Done<void> done);
    void setVideoQuality(const QString &trackSid, VideoQuality quality, detail::Done<void> done);
    void setRemoteAudioVolume(const QString &trackSid, double volume);
    // A captured frame of a published local track, from its capture thread.
    void sendVideoFrame(const QString &trackSid, const qv::VideoFrame &frame);

private:
    enum class Phase { idle, joining, joined, reconnecting, ended };

    // SignalClientDelegate
    void onParticipantUpdate(const proto::ParticipantUpdate &update) override;
    void onOffer(const proto::SessionDescription &offer) override;
    void onAnswer(const proto::SessionDescription &answer) override;
    void onTrickle(const QString &candidateInit, proto::SignalTarget target) override;
    void onTrackPublished(const proto::TrackPublishedResponse &published) override;
    void onTrackUnpublished(const proto::TrackUnpublishedResponse &unpublished) override;
    void onRequestResponse(const proto::RequestResponse &response) override;
    void onSpeakersChanged(const proto::SpeakersChanged &speakers) override;
    void onConnectionQuality(const proto::ConnectionQualityUpdate &update) override;
    void onLeave(const proto::LeaveRequest &leave) override;
    void onConnectionLost(const qv::Error &error) override;

    // IncomingData::Sink
    void data(const detail::DataPacket &packet) override;
    void streamOpened(const ByteStreamInfo &info, const QString &senderIdentity) override;
    void streamChunk(const QString &streamId, const QByteArray &content) override;
    void streamClosed(const QString &streamId, const std::optional<QString> &reason) override;

    void joined(qv::Result<proto::JoinResponse> response);
    qv::Result<void> startPeers();
    void peerConnectionChanged(proto::SignalTarget peer, bool connected);
    void adoptDownstreamChannel(std::unique_ptr<RtcDataChannel> channel);
    // Offers the publisher PeerConnection anew; `done` hears when the answer is applied.
    void negotiate(detail::Done<void> done = {});
    void offerPublisher();
    void negotiated(const qv::Result<void> &result);
    void remoteTrackArrived(const rtc::scoped_refptr<webrtc::RtpTransceiverInterface> &transceiver);
    void remoteTrackRemoved(const rtc::scoped_refptr<webrtc::RtpReceiverInterface> &receiver);
    // Subscriptions the room hears of once the participant's tracks list them.
    void reportKnownArrivals();
    void completeJoinWhenReady();
    // What the join still waits for, in words for its error; empty once it may complete.
    QStringList joinWaitsFor() const;
    void failJoin(const qv::Error &error);
    void resume();
    void resumed(qv::Result<proto::ReconnectResponse> response);
    // The server or the network ended the session: the listener hears `reason`, then nothing.
    void end(const qv::Error &reason);
    // The session is over but the room joins again: the listener hears why, then nothing.
    void handOver(const qv::Error &why);
    void close(const qv::Error &reason, const std::function<void(detail::TransportListener &)> &last);
    void teardown();
    // Runs `request` once joined, else answers NotConnected.
    template <class T> void whenJoined(const detail::Done<T> &done, std::function<void()> request);
    // Sends on the data channel of the packet's kind and answers `done`.
    void sendData(const proto::DataPacket &packet, const detail::Done<void> &done);
    qv::Result<void> mayPublishData() const;
    void report(std::function<void(detail::TransportListener &)> event);

    qv::Services services_;
    SignalClient signal_; // its queue runs everything below
    std::shared_ptr<qv::GatedExecutor> gate_;
    Phase phase_ = Phase::idle;
    std::shared_ptr<detail::TransportListener> listener_;
    std::vector<std::function<void(detail::TransportListener &)>> heldEvents_; // until the join completes
    detail::Done<detail::JoinInfo> pendingJoin_;
    detail::JoinInfo joinInfo_;
    qv::TimerHandle joinTimer_;
    QString localSid_;
    ParticipantPermissions permissions_;
    std::map<QString, std::uint32_t> versions_; // participant sid -> newest update seen

    std::unique_ptr<RtcRuntime> runtime_;
    std::unique_ptr<RtcPeer> publisher_;
    std::unique_ptr<RtcPeer> subscriber_;
    std::unique_ptr<RtcDataChannel> reliable_; // outgoing (and incoming with the publisher primary)
    std::unique_ptr<RtcDataChannel> lossy_;
    std::vector<std::unique_ptr<RtcDataChannel>> downstream_; // the server's, on the subscriber
    bool subscriberPrimary_ = true;                           // as the join answer says
    bool publisherConnected_ = false;
    bool subscriberConnected_ = false;
    std::int32_t nextOfferId_ = 1;

    std::optional<OutgoingData> outgoing_;
    IncomingData incoming_;
    std::map<QString, float> speakers_; // sid -> level
    struct PendingPublish {
        detail::PublishRequest request;
        detail::Done<detail::TrackInfo> done;
    };
    std::map<QString, PendingPublish> pendingPublishes_; // by cid
    VideoSources videoSources_; // outlives every LocalTracks: capture threads reach it any time
    std::unique_ptr<LocalTracks> localTracks_;
    std::unique_ptr<RemoteTracks> remoteTracks_;
    std::set<QString> remoteTrackSids_;                   // of the others, from their updates
    std::vector<RemoteTracks::Arrival> unlistedArrivals_; // arrived before their update
    bool offerInFlight_ = false;
    bool offerWanted_ = false;
    std::vector<detail::Done<void>> waitingForOffer_;            // answered by the next offer's answer
    std::vector<detail::Done<void>> waitingForAnswer_;           // answered by the current offer's answer
    std::map<std::uint32_t, detail::Done<void>> pendingUpdates_; // by request id
    std::uint32_t nextRequestId_ = 1;
    int resumeAttempts_ = 0;
    qv::TimerHandle resumeTimer_;
};

} // namespace livekit::network
