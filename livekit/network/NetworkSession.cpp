/*
 * Runs one room session from join to end, as a state machine in phase_: idle, joining, joined,
 * reconnecting, ended. Requests, server messages and PeerConnection callbacks meet on the
 * signalling queue, which guards the state in place of a lock. Joining takes the server's
 * response, then two PeerConnections and their data channels; what arrives meanwhile is held and
 * replayed once the join is answered. Requests wait in maps and lists until the server's reply,
 * and teardown() answers those still open. An ended session is not restarted: another join needs a
 * new object.
 */
#include "livekit/network/NetworkSession.h"

#include "livekit/ErrorCode.h"
#include "livekit/network/ProtocolMapping.h"
#include "livekit/network/media/PublishDescription.h"
#include "platform/base/DebugLog.h"

#include <QHostAddress>
#include <QUuid>

#include <algorithm>

namespace livekit::network {
namespace {

// How long the PeerConnections and their data channels may take once the server accepted the join.
constexpr std::chrono::seconds kPeerConnectTimeout {20};
constexpr int kResumeAttempts = 5;
constexpr std::chrono::milliseconds kFirstResumeDelay {500};

// These labels name the channels made here and also pick out the server's own in joinWaitsFor().
// If they differed from the server's, a join with the subscriber primary would wait until it timed
// out.
const QString kReliableLabel = QStringLiteral("_reliable");
const QString kLossyLabel = QStringLiteral("_lossy");

qv::Error notConnected()
{
    return makeError(ErrorCode::NotConnected, QStringLiteral("the room is not connected"));
}

// The signalling URL of a room URL: http and https name the same server as ws and wss.
QString signalUrl(QUrl url)
{
    if (url.scheme() == QLatin1String("http"))
        url.setScheme(QStringLiteral("ws"));
    else if (url.scheme() == QLatin1String("https"))
        url.setScheme(QStringLiteral("wss"));
    return url.toString();
}

bool isLoopback(const QUrl &url)
{
    const QString host = url.host();
    return host == QLatin1String("localhost") || QHostAddress(host).isLoopback();
}

proto::SessionDescription description(const char *type, const QString &sdp, std::int32_t id)
{
    proto::SessionDescription description;
    description.set_type(type);
    description.set_sdp(sdp.toStdString());
    description.set_id(id);
    return description;
}

} // namespace

NetworkSession::NetworkSession(qv::Services services)
    : services_(services)
    , signal_(services)
{
    gate_ = qv::GatedExecutor::create(signal_.queue());
    signal_.setDelegate(this);
}

// leave() blocks until the queue has torn the session down, so the delegate is removed after the
// last work that may still need signal_.
NetworkSession::~NetworkSession()
{
    leave();
    signal_.setDelegate(nullptr);
}

// Hands an event to the listener, or keeps it while joining so the room hears nothing before its
// join is answered. In the idle and ended phases the event is dropped. Since it may run much
// later, an event must capture its data by value.
void NetworkSession::report(std::function<void(detail::TransportListener &)> event)
{
    Q_ASSERT(signal_.queue().isCurrent());
    if (phase_ == Phase::joining)
        heldEvents_.push_back(std::move(event));
    else if ((phase_ == Phase::joined || phase_ == Phase::reconnecting) && listener_)
        event(*listener_);
}

// --- joining ---------------------------------------------------------------------------------

void NetworkSession::join(const detail::JoinRequest &request, std::shared_ptr<detail::TransportListener> listener,
                          detail::Done<detail::JoinInfo> done)
{
    signal_.queue().post([this, request, listener = std::move(listener), done = std::move(done)] {
        // No path sets phase_ back to idle, so a second join is refused even after the session
        // ended or the first join failed.
        if (phase_ != Phase::idle) {
            done(makeError(ErrorCode::AlreadyConnected, QStringLiteral("this connection was used already")));
            return;
        }
        phase_ = Phase::joining;
        listener_ = listener;
        // Stored before the first step that can fail, because failJoin() answers the caller
        // through it.
        pendingJoin_ = done;
        auto runtime = RtcRuntime::create(isLoopback(request.url));
        if (!runtime) {
            failJoin(makeError(ErrorCode::MediaFailure, runtime.error().message));
            return;
        }
        runtime_ = std::move(runtime.value());
        SignalOptions options;
        options.autoSubscribe = request.autoSubscribe;
        signal_.join(signalUrl(request.url), request.token, options,
                     [this](qv::Result<proto::JoinResponse> response) { joined(std::move(response)); });
    });
}

void NetworkSession::joined(qv::Result<proto::JoinResponse> response)
{
    // The room may have left while the request was under way; the join was answered as cancelled
    // then, and this response is ignored.
    if (phase_ != Phase::joining)
        return;
    if (!response) {
        failJoin(joinError(response.error()));
        return;
    }
    const proto::JoinResponse &join = response.value();
    joinInfo_.roomSid = QString::fromStdString(join.room().sid());
    joinInfo_.roomName = QString::fromStdString(join.room().name());
    joinInfo_.local = toParticipantInfo(join.participant());
    // Seeds what later messages are compared with. The versions let onParticipantUpdate() skip
    // news already contained in the response, and the track sids let media of these tracks be
    // reported without waiting for an update.
    for (const auto &other : join.other_participants()) {
        versions_[QString::fromStdString(other.sid())] = other.version();
        joinInfo_.others.push_back(toParticipantInfo(other));
        for (const auto &track : joinInfo_.others.back().tracks)
            remoteTrackSids_.insert(track.sid);
    }
    localSid_ = joinInfo_.local.sid;
    versions_[localSid_] = join.participant().version();
    permissions_ = joinInfo_.local.permissions;
    subscriberPrimary_ = join.subscriber_primary();
    // The sender's identity and sid are known from the server's response, so the packet builder
    // cannot exist earlier. It must be there before a request passes whenJoined().
    outgoing_.emplace(DataSender {joinInfo_.local.identity, localSid_});
    if (const auto started = startPeers(); !started) {
        failJoin(makeError(ErrorCode::MediaFailure, started.error().message));
        return;
    }
    // The timer starts after the server's response, so the time signalling took does not count
    // towards the 20 seconds. The phase is checked again because the join may have ended in the
    // meantime.
    joinTimer_ = services_.scheduler.after(kPeerConnectTimeout, *gate_, [this, gate = gate_] {
        if (phase_ == Phase::joining)
            failJoin(makeError(ErrorCode::ConnectionTimeout,
                               QStringLiteral("could not establish the peer connections (waiting for %1)")
                                   .arg(joinWaitsFor().join(QStringLiteral(", ")))));
    });
}

// Builds both PeerConnections and what hangs on them, then sends the first offer. On an error it
// returns with the members half filled; the caller goes through failJoin(), whose teardown()
// releases them. The publisher carries what is sent, the subscriber what the server offers, so the
// handlers for tracks and server channels are on the subscriber alone.
qv::Result<void> NetworkSession::startPeers()
{
    RtcPeer::Handlers publisher;
    publisher.candidate = [this](const QString &init) { signal_.sendTrickle(init, proto::PUBLISHER); };
    publisher.connection = [this](bool connected) { peerConnectionChanged(proto::PUBLISHER, connected); };
    auto made = RtcPeer::create(*runtime_, signal_.queue(), std::move(publisher));
    if (!made)
        return made.error();
    publisher_ = std::move(made.value());

    RtcPeer::Handlers subscriber;
    subscriber.candidate = [this](const QString &init) { signal_.sendTrickle(init, proto::SUBSCRIBER); };
    subscriber.connection = [this](bool connected) { peerConnectionChanged(proto::SUBSCRIBER, connected); };
    subscriber.dataChannel = [this](std::unique_ptr<RtcDataChannel> channel) {
        adoptDownstreamChannel(std::move(channel));
    };
    subscriber.track = [this](const auto &transceiver) { remoteTrackArrived(transceiver); };
    subscriber.trackRemoved = [this](const auto &receiver) { remoteTrackRemoved(receiver); };
    made = RtcPeer::create(*runtime_, signal_.queue(), std::move(subscriber));
    if (!made)
        return made.error();
    subscriber_ = std::move(made.value());

    localTracks_ = std::make_unique<LocalTracks>(runtime_->factory(), *publisher_, videoSources_);
    // Frames go straight from the decoder to the room; teardown stops them before the listener goes.
    remoteTracks_ = std::make_unique<RemoteTracks>(
        runtime_->signalingThread(), [listener = listener_](const QString &trackSid, const qv::VideoFrame &frame) {
            listener->onVideoFrame(trackSid, frame);
        });

    // The channels must exist before the first offer: WebRTC describes data transport in an offer
    // only if a channel was created by then, and the join waits for these two to open.
    reliable_ = publisher_->createDataChannel(kReliableLabel, true, std::nullopt);
    lossy_ = publisher_->createDataChannel(kLossyLabel, false, 0);
    if (!reliable_ || !lossy_)
        return makeError(ErrorCode::MediaFailure, QStringLiteral("cannot create the data channels"));
    // A server that makes the publisher primary sends its data back on these channels.
    for (RtcDataChannel *channel : {reliable_.get(), lossy_.get()})
        channel->setHandlers({[this](const QByteArray &bytes) { incoming_.receive(bytes, *this); },
                              [this] { completeJoinWhenReady(); }});

    // This offer goes out even though no track is published yet, because the publisher cannot
    // connect without one and the join waits for that connection.
    negotiate();
    return {};
}

// One offer at a time: changes made while one waits for its answer go into the next.
void NetworkSession::negotiate(detail::Done<void> done)
{
    // Say a first change is on its way to the server when two more come in. Both callbacks gather
    // in waitingForOffer_, and when the first answer arrives a single second offer carries both
    // changes.
    offerWanted_ = true;
    if (done)
        waitingForOffer_.push_back(std::move(done));
    if (!offerInFlight_)
        offerPublisher();
}

void NetworkSession::offerPublisher()
{
    // Cleared before the offer is made, so a change that comes in while it is being created sets
    // the flag again and gets a further offer.
    offerWanted_ = false;
    offerInFlight_ = true;
    // From here on these callbacks belong to this very offer; later ones collect in the emptied
    // waitingForOffer_ and are not answered by mistake with this offer's result.
    waitingForAnswer_ = std::exchange(waitingForOffer_, {});
    publisher_->offer([this](qv::Result<QString> offer) {
        if (!offer) {
            quorvaneDebugLog(QStringLiteral("room: publisher offer failed: %1").arg(offer.error().message));
            // A failed offer has no answer to wait for, so the round is closed here. Otherwise
            // offerInFlight_ would stay set and block later offers.
            negotiated(makeError(ErrorCode::MediaFailure, offer.error().message));
            return;
        }
        signal_.sendOffer(description("offer", offer.value(), nextOfferId_++));
    });
}

// Ends a round of negotiation, answering those whose changes it carried. The in-flight flag is
// cleared first, so a callback that calls negotiate() starts the next offer itself; that clears
// offerWanted_, and the last check does not start another. The publisher is tested because a
// callback may also have ended the session.
void NetworkSession::negotiated(const qv::Result<void> &result)
{
    offerInFlight_ = false;
    for (const auto &done : std::exchange(waitingForAnswer_, {}))
        done(result);
    if (offerWanted_ && publisher_)
        offerPublisher();
}

void NetworkSession::adoptDownstreamChannel(std::unique_ptr<RtcDataChannel> channel)
{
    // Channels with other labels are kept, but their messages get no handler and they do not count
    // for the join.
    const bool carriesData = channel->label() == kReliableLabel || channel->label() == kLossyLabel;
    RtcDataChannel::Handlers handlers;
    if (carriesData)
        handlers.received = [this](const QByteArray &bytes) { incoming_.receive(bytes, *this); };
    handlers.opened = [this] { completeJoinWhenReady(); };
    // A channel the server opened is open already when it arrives, and setHandlers() reports it
    // at once: it must be among the downstream channels by then for the join to count it.
    downstream_.push_back(std::move(channel));
    downstream_.back()->setHandlers(std::move(handlers));
}

// Either peer's failure is final: it fails a running join and ends a running session without
// trying to resume. Resuming is for a lost signalling connection and leaves the PeerConnections as
// they are.
void NetworkSession::peerConnectionChanged(proto::SignalTarget peer, bool connected)
{
    if (connected) {
        (peer == proto::PUBLISHER ? publisherConnected_ : subscriberConnected_) = true;
        completeJoinWhenReady();
        return;
    }
    const qv::Error lost = makeError(ErrorCode::NetworkLost, QStringLiteral("a peer connection to the server failed"));
    if (phase_ == Phase::joining)
        failJoin(lost);
    else
        end(lost);
}

// The join completes once the PeerConnections that carry data are up and their data channels
// are open, so data sent and received right after it is not lost to a channel still opening.
// With the subscriber primary that is both, with the server's channels on the subscriber; with
// the publisher primary (a server's choice for a participant that may not subscribe) the
// publisher alone, whose channels carry data both ways, and the subscriber waits for an offer.
void NetworkSession::completeJoinWhenReady()
{
    // Called from several callbacks whose order is not fixed, so each call checks the whole list
    // and the one that finds nothing left to wait for completes the join. Calls after that stop at
    // the phase.
    if (phase_ != Phase::joining || !joinWaitsFor().isEmpty())
        return;
    if (joinTimer_)
        joinTimer_->cancel();
    // The phase changes before the held events are replayed, or report() would just store them
    // again. The join is answered first, so the room knows its participants when the events about
    // them arrive, in their original order.
    phase_ = Phase::joined;
    std::exchange(pendingJoin_, {})(joinInfo_);
    for (const auto &event : std::exchange(heldEvents_, {}))
        report(event);
}

// Lists what the join still lacks; an empty list means ready, and the names appear in the timeout
// message. It needs reliable_ and lossy_ to exist, which holds from startPeers() until teardown().
QStringList NetworkSession::joinWaitsFor() const
{
    QStringList waits;
    if (!publisherConnected_)
        waits << QStringLiteral("publisher connection");
    if (!reliable_->isOpen() || !lossy_->isOpen())
        waits << QStringLiteral("publisher data channels");
    // With the publisher primary the list ends here, and neither the subscriber's connection nor
    // the server's channels can delay the join.
    if (!subscriberPrimary_)
        return waits;
    const auto open = [this](const QString &label) {
        return std::any_of(downstream_.begin(), downstream_.end(),
                           [&](const auto &channel) { return channel->label() == label && channel->isOpen(); });
    };
    if (!subscriberConnected_)
        waits << QStringLiteral("subscriber connection");
    if (!open(kReliableLabel) || !open(kLossyLabel))
        waits << QStringLiteral("server data channels");
    return waits;
}

// The callback is taken out first and called last, so the caller hears of the failure when the
// session is already released and in the ended phase.
void NetworkSession::failJoin(const qv::Error &error)
{
    quorvaneDebugLog(QStringLiteral("room: join failed: %1").arg(error.message));
    const auto done = std::exchange(pendingJoin_, {});
    teardown();
    if (done)
        done(error);
}

// --- server events ---------------------------------------------------------------------------

void NetworkSession::onParticipantUpdate(const proto::ParticipantUpdate &update)
{
    for (const auto &info : update.participants()) {
        const QString sid = QString::fromStdString(info.sid());
        // A participant not seen before starts at 0, so its first versioned update passes. With
        // version 4 known, updates 3 and 4 are skipped and 5 is applied. An update with version 0
        // is not compared at all.
        std::uint32_t &version = versions_[sid];
        if (info.version() != 0 && info.version() <= version)
            continue; // older than what this client has seen
        version = info.version();
        // The version of a participant who left is kept, so an older update that arrives late
        // cannot bring them back.
        if (info.state() == proto::ParticipantInfo::DISCONNECTED) {
            if (sid != localSid_) // the local session's end comes as a leave
                report([sid](auto &listener) { listener.onParticipantLeft(sid); });
            continue;
        }
        // Permissions of the local participant are stored before the event is reported, so a
        // request made in reaction to it is judged by the new ones.
        const detail::ParticipantInfo participant = toParticipantInfo(info);
        if (sid == localSid_)
            permissions_ = participant.permissions;
        else
            for (const auto &track : participant.tracks)
                remoteTrackSids_.insert(track.sid);
        report([participant](auto &listener) { listener.onParticipantUpdate(participant); });
    }
    // Media can arrive before the update that names its track. Such arrivals are looked at again
    // after the participants were reported, so the listener knows a track before it hears that it
    // is subscribed.
    reportKnownArrivals();
}

void NetworkSession::onOffer(const proto::SessionDescription &offer)
{
    if (!subscriber_)
        return;
    // The server makes the offers for the subscriber, and the answer returns the offer's id to
    // show which one it belongs to. A failed answer is logged and the session goes on.
    subscriber_->answer(QString::fromStdString(offer.sdp()), [this, id = offer.id()](qv::Result<QString> answer) {
        if (!answer) {
            quorvaneDebugLog(
                QStringLiteral("room: cannot answer the subscriber offer: %1").arg(answer.error().message));
            return;
        }
        signal_.sendAnswer(description("answer", answer.value(), id));
    });
}

void NetworkSession::onAnswer(const proto::SessionDescription &answer)
{
    if (!publisher_)
        return;
    const auto edit = [this](webrtc::SessionDescriptionInterface &description) { localTracks_->applyTo(description); };
    publisher_->acceptAnswer(QString::fromStdString(answer.sdp()), edit, [this](qv::Result<void> accepted) {
        if (!accepted)
            quorvaneDebugLog(QStringLiteral("room: publisher answer refused: %1").arg(accepted.error().message));
        // A refused answer closes the round as well: its callbacks get the error, and changes that
        // waited meanwhile can go into the next offer.
        negotiated(accepted ? qv::Result<void> {}
                            : qv::Result<void> {makeError(ErrorCode::MediaFailure, accepted.error().message)});
    });
}

void NetworkSession::onTrickle(const QString &candidateInit, proto::SignalTarget target)
{
    // The peers are missing before startPeers() and after teardown(); a candidate that arrives
    // then is dropped.
    RtcPeer *peer = target == proto::PUBLISHER ? publisher_.get() : subscriber_.get();
    if (peer)
        peer->addRemoteCandidate(candidateInit);
}

// The server accepted a track: its media goes on the publisher PeerConnection, and the
// publication completes once the server has answered the offer that carries it.
void NetworkSession::onTrackPublished(const proto::TrackPublishedResponse &published)
{
    // The cid is the id publishTrack() made up, the one name both sides share until the server
    // assigns a sid. A response without a waiting publication is ignored.
    const QString cid = QString::fromStdString(published.cid());
    const auto pending = pendingPublishes_.find(cid);
    if (pending == pendingPublishes_.end())
        return;
    // Moved out and erased before a callback runs, so the callback may change the map and the
    // request is not answered a second time by teardown().
    const PendingPublish publish = std::move(pending->second);
    pendingPublishes_.erase(pending);
    const detail::TrackInfo info = toTrackInfo(published.track());
    if (const auto added = localTracks_->add(info.sid, cid, publish.request); !added) {
        publish.done(added.error());
        return;
    }
    negotiate([this, done = publish.done, info](qv::Result<void> carried) {
        if (carried) {
            done(info);
            return;
        }
        if (localTracks_)
            localTracks_->remove(info.sid); // not published: nothing may keep sending it
        done(carried.error());
    });
}

void NetworkSession::onTrackUnpublished(const proto::TrackUnpublishedResponse &unpublished)
{
    // After the client's own unpublishTrack() the track is gone already, and no further offer is
    // made for it. The listener is told in both cases.
    const QString sid = QString::fromStdString(unpublished.track_sid());
    if (localTracks_ && localTracks_->remove(sid))
        negotiate();
    report([sid](auto &listener) { listener.onLocalTrackUnpublished(sid); });
}

// --- remote media ----------------------------------------------------------------------------

void NetworkSession::remoteTrackArrived(const rtc::scoped_refptr<webrtc::RtpTransceiverInterface> &transceiver)
{
    // An arrival is queued first and reported once its sid is known from a participant's track
    // list, which may be at once or after a later update.
    if (!remoteTracks_)
        return;
    const auto arrival = remoteTracks_->arrived(transceiver);
    if (!arrival) {
        quorvaneDebugLog(QStringLiteral("room: a track the server did not name was ignored"));
        return;
    }
    unlistedArrivals_.push_back(*arrival);
    reportKnownArrivals();
}

void NetworkSession::reportKnownArrivals()
{
    // Reporting and removing happen in one pass, so an arrival is reported once. Those without a
    // known track stay in the list for the next call.
    std::erase_if(unlistedArrivals_, [this](const RemoteTracks::Arrival &arrival) {
        if (!remoteTrackSids_.contains(arrival.trackSid))
            return false;
        report([arrival](auto &listener) { listener.onTrackSubscribed(arrival.participantSid, arrival.trackSid); });
        return true;
    });
}

void NetworkSession::remoteTrackRemoved(const rtc::scoped_refptr<webrtc::RtpReceiverInterface> &receiver)
{
    if (!remoteTracks_)
        return;
    const auto arrival = remoteTracks_->removed(receiver);
    if (!arrival)
        return;
    // An arrival still in this list was not reported as subscribed, so it is removed silently. The
    // listener therefore gets an unsubscribed event just for tracks it was told about.
    const auto unlisted = std::ranges::find(unlistedArrivals_, arrival->trackSid, &RemoteTracks::Arrival::trackSid);
    if (unlisted != unlistedArrivals_.end()) {
        unlistedArrivals_.erase(unlisted); // the room never heard of it
        return;
    }
    report([arrival](auto &listener) { listener.onTrackUnsubscribed(arrival->participantSid, arrival->trackSid); });
}

void NetworkSession::onRequestResponse(const proto::RequestResponse &response)
{
    const bool ok = response.reason() == proto::RequestResponse::OK;
    const qv::Error refused =
        makeError(response.reason() == proto::RequestResponse::NOT_ALLOWED ? ErrorCode::PermissionDenied
                                                                           : ErrorCode::InvalidState,
                  QStringLiteral("the server refused the request: %1").arg(QString::fromStdString(response.message())));
    // A refused publication is found by its cid, since pendingPublishes_ is keyed that way;
    // metadata updates are found by the request id. Responses that match nothing are ignored.
    if (response.has_add_track() && !ok) {
        const auto pending = pendingPublishes_.find(QString::fromStdString(response.add_track().cid()));
        if (pending != pendingPublishes_.end()) {
            const auto done = std::move(pending->second.done);
            pendingPublishes_.erase(pending);
            done(refused);
        }
        return;
    }
    const auto pending = pendingUpdates_.find(response.request_id());
    if (pending == pendingUpdates_.end())
        return;
    const auto done = std::move(pending->second);
    pendingUpdates_.erase(pending);
    if (ok)
        done({});
    else
        done(refused);
}

void NetworkSession::onSpeakersChanged(const proto::SpeakersChanged &changed)
{
    // The message tells changes, not the full list, so speakers_ keeps the levels between
    // messages. With A at 0.2 and B at 0.9 known, news of C at 0.5 reports B, C, A; when B then
    // turns inactive, C, A is left.
    for (const auto &speaker : changed.speakers()) {
        const QString sid = QString::fromStdString(speaker.sid());
        if (speaker.active())
            speakers_[sid] = speaker.level();
        else
            speakers_.erase(sid);
    }
    std::vector<std::pair<QString, float>> loudest(speakers_.begin(), speakers_.end());
    std::stable_sort(loudest.begin(), loudest.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
    std::vector<QString> sids;
    for (const auto &[sid, level] : loudest)
        sids.push_back(sid);
    report([sids](auto &listener) { listener.onActiveSpeakers(sids); });
}

void NetworkSession::onConnectionQuality(const proto::ConnectionQualityUpdate &update)
{
    for (const auto &info : update.updates()) {
        const QString sid = QString::fromStdString(info.participant_sid());
        const ConnectionQuality quality = toConnectionQuality(info.quality());
        report([sid, quality](auto &listener) { listener.onConnectionQuality(sid, quality); });
    }
}

// This and the three stream methods receive what IncomingData parsed. They copy their arguments
// into the event because it may have to wait for the join to complete.
void NetworkSession::data(const detail::DataPacket &packet)
{
    report([packet](auto &listener) { listener.onData(packet); });
}

void NetworkSession::streamOpened(const ByteStreamInfo &info, const QString &senderIdentity)
{
    report([info, senderIdentity](auto &listener) { listener.onByteStreamOpened(info, senderIdentity); });
}

void NetworkSession::streamChunk(const QString &streamId, const QByteArray &content)
{
    report([streamId, content](auto &listener) { listener.onByteStreamChunk(streamId, content); });
}

void NetworkSession::streamClosed(const QString &streamId, const std::optional<QString> &reason)
{
    report([streamId, reason](auto &listener) { listener.onByteStreamClosed(streamId, reason); });
}

// --- leaving, losing and resuming --------------------------------------------------------------

void NetworkSession::onLeave(const proto::LeaveRequest &leave)
{
    // Resuming is possible from the joined phase alone. While joining, any leave fails the join;
    // otherwise a request to reconnect asks the room for a fresh join, and what remains ends the
    // session with the server's reason.
    if (leave.action() == proto::LeaveRequest::RESUME && phase_ == Phase::joined) {
        phase_ = Phase::reconnecting;
        listener_->onReconnecting();
        resume();
        return;
    }
    const qv::Error reason = disconnectError(leave.reason());
    if (phase_ == Phase::joining)
        failJoin(reason);
    else if (leave.action() == proto::LeaveRequest::RECONNECT)
        handOver(makeError(ErrorCode::NetworkLost, QStringLiteral("the server asked for a fresh join")));
    else
        end(reason);
}

void NetworkSession::onConnectionLost(const qv::Error &error)
{
    // During a join there is no session to resume, so the loss fails it. While reconnecting the
    // call is ignored, as the attempt under way reports its result to resumed().
    if (phase_ == Phase::joining) {
        failJoin(makeError(ErrorCode::ServerUnreachable, error.message));
        return;
    }
    if (phase_ != Phase::joined)
        return;
    phase_ = Phase::reconnecting;
    resumeAttempts_ = 0;
    listener_->onReconnecting();
    resume();
}

void NetworkSession::resume()
{
    ++resumeAttempts_;
    signal_.resume([this](qv::Result<proto::ReconnectResponse> response) { resumed(std::move(response)); });
}

void NetworkSession::resumed(qv::Result<proto::ReconnectResponse> response)
{
    if (phase_ != Phase::reconnecting)
        return;
    // Peers, tracks and data channels were kept, so a successful resume just has to reopen the
    // phase for requests. Until then whenJoined() refuses them, while incoming events still reach
    // the listener.
    if (response) {
        phase_ = Phase::joined;
        listener_->onReconnected();
        return;
    }
    // A server that no longer knows the session refuses at once; only a fresh join can help.
    if (isSignalError(response.error(), SignalError::refused)) {
        handOver(makeError(ErrorCode::NetworkLost,
                           QStringLiteral("the server lost the session: %1").arg(response.error().message)));
        return;
    }
    if (resumeAttempts_ >= kResumeAttempts) {
        end(makeError(ErrorCode::NetworkLost,
                      QStringLiteral("the connection could not be resumed: %1").arg(response.error().message)));
        return;
    }
    // Each failure doubles the wait: after attempts 1 to 4 it is 500, 1000, 2000 and 4000 ms, and
    // a failed fifth attempt ends the session above. The timer checks the phase, since the room
    // may have left during the wait.
    const auto delay = kFirstResumeDelay * (1 << (resumeAttempts_ - 1));
    resumeTimer_ = services_.scheduler.after(delay, *gate_, [this, gate = gate_] {
        if (phase_ == Phase::reconnecting)
            resume();
    });
}

// Differs from handOver() in the last event alone: this one tells the room that the session is
// over, the other that it should join afresh.
void NetworkSession::end(const qv::Error &reason)
{
    close(reason, [reason](detail::TransportListener &listener) { listener.onDisconnected(reason); });
}

void NetworkSession::handOver(const qv::Error &why)
{
    close(why, [why](detail::TransportListener &listener) { listener.onRejoinRequired(why); });
}

void NetworkSession::close(const qv::Error &reason, const std::function<void(detail::TransportListener &)> &last)
{
    // After teardown() the phase is ended, so a second reason to close finds nothing to do and the
    // listener gets one last event.
    if (phase_ != Phase::joined && phase_ != Phase::reconnecting)
        return;
    quorvaneDebugLog(QStringLiteral("room: session ended: %1").arg(reason.message));
    // The copy keeps the listener reachable, as teardown() resets listener_. The last event is
    // sent after it, when no other event can follow.
    const auto listener = listener_;
    teardown();
    last(*listener);
}

void NetworkSession::leave()
{
    // Blocks the caller until the session is torn down, so no listener event is delivered through
    // report() once it returns. The listener gets no disconnected event, because the room itself
    // chose to leave; a join still running is answered as cancelled.
    qv::runSync(signal_.queue(), [this] {
        if (phase_ == Phase::idle || phase_ == Phase::ended)
            return;
        signal_.leave();
        if (const auto done = std::exchange(pendingJoin_, {}))
            done(makeError(ErrorCode::Cancelled, QStringLiteral("the room left while joining")));
        teardown();
    });
}

// Everything of the session goes; open requests are answered; no event follows.
void NetworkSession::teardown()
{
    Q_ASSERT(signal_.queue().isCurrent());
    // Set before any callback below runs: a callback that makes a new request is then refused by
    // whenJoined(), and report() drops what it would have delivered.
    phase_ = Phase::ended;
    listener_.reset();
    heldEvents_.clear();
    for (qv::TimerHandle *timer : {&joinTimer_, &resumeTimer_})
        if (*timer)
            (*timer)->cancel();
    // No frame reaches the listener once the remote tracks are cleared.
    if (remoteTracks_)
        remoteTracks_->clear();
    // Each container is emptied before its callbacks run, so none is answered twice or changes the
    // container being walked. The local tracks still exist here, which the callbacks of unfinished
    // publications use to remove theirs.
    for (auto &[cid, publish] : std::exchange(pendingPublishes_, {}))
        publish.done(notConnected());
    for (auto &[id, done] : std::exchange(pendingUpdates_, {}))
        done(notConnected());
    for (auto *waiting : {&waitingForOffer_, &waitingForAnswer_})
        for (const auto &done : std::exchange(*waiting, {}))
            done(notConnected());
    offerInFlight_ = false;
    offerWanted_ = false;
    unlistedArrivals_.clear();
    // Users go before what they use: channels and tracks first, then the PeerConnections they were
    // made on, and last the runtime that both were created from.
    downstream_.clear();
    reliable_.reset();
    lossy_.reset();
    localTracks_.reset();
    remoteTracks_.reset();
    publisher_.reset();
    subscriber_.reset();
    runtime_.reset();
}

// --- requests --------------------------------------------------------------------------------

template <class T> void NetworkSession::whenJoined(const detail::Done<T> &done, std::function<void()> request)
{
    // The phase is checked when the task runs on the queue, not when the request was made, so the
    // request body can rely on peers, tracks and channels being there. While reconnecting,
    // requests are refused rather than kept for later.
    signal_.queue().post([this, done, request = std::move(request)] {
        if (phase_ != Phase::joined)
            done(notConnected());
        else
            request();
    });
}

void NetworkSession::publishTrack(const detail::PublishRequest &request, detail::Done<detail::TrackInfo> done)
{
    whenJoined(done, [this, request, done] {
        if (!permissions_.allowsPublishing(request.track.source)) {
            done(
                makeError(ErrorCode::PermissionDenied, QStringLiteral("this participant may not publish that source")));
            return;
        }
        // The audio device module records the microphone only: any other sound would go out as it.
        if (request.track.kind == TrackKind::Audio && request.track.source != TrackSource::Microphone) {
            done(makeError(ErrorCode::Unsupported,
                           QStringLiteral("only a microphone's sound is carried over the network")));
            return;
        }
        // The entry is stored before the announcement is sent, so the response finds it. Its
        // callback stays open through onTrackPublished() and the negotiation that follows.
        const QString cid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        pendingPublishes_[cid] = {request, done};
        proto::AddTrackRequest announce = toAddTrackRequest(request.track, cid);
        if (request.track.kind == TrackKind::Video)
            describePublication(request.video, announce);
        else
            describePublication(request.audio, announce);
        signal_.sendAddTrack(announce);
    });
}

// v0 has no message to withdraw a track: the server learns it from the offer that stops sending it.
void NetworkSession::unpublishTrack(const QString &trackSid, detail::Done<void> done)
{
    whenJoined(done, [this, trackSid, done] {
        // A track that is not there counts as unpublished already and is answered with success,
        // without an offer.
        if (localTracks_->remove(trackSid))
            negotiate(done);
        else
            done({});
    });
}

void NetworkSession::setTrackMuted(const QString &trackSid, bool muted, detail::Done<void> done)
{
    whenJoined(done, [this, trackSid, muted, done] {
        // Muting needs no new offer. The request is answered as soon as the message is handed
        // over, without waiting for the server.
        localTracks_->setMuted(trackSid, muted);
        signal_.sendMute(trackSid, muted);
        done({});
    });
}

void NetworkSession::setRemoteAudioVolume(const QString &trackSid, double volume)
{
    // Checks for the remote tracks instead of the phase, so the volume can also be changed while
    // reconnecting. Without a session the call has no effect.
    signal_.queue().post([this, trackSid, volume] {
        if (remoteTracks_)
            remoteTracks_->setVolume(trackSid, volume);
    });
}

void NetworkSession::sendVideoFrame(const QString &trackSid, const qv::VideoFrame &frame)
{
    // Skips the signalling queue and delivers on the caller's thread. videoSources_ is not reset
    // by teardown(), so it is still there for a frame that comes after the session ended.
    videoSources_.deliver(trackSid, frame);
}

void NetworkSession::updateLocalParticipant(std::optional<QString> name, std::optional<QString> metadata,
                                            std::optional<Attributes> attributes, detail::Done<void> done)
{
    whenJoined(done, [this, name, metadata, attributes, done] {
        if (!permissions_.canUpdateMetadata) {
            done(
                makeError(ErrorCode::PermissionDenied, QStringLiteral("this participant may not change its metadata")));
            return;
        }
        proto::UpdateParticipantMetadata update;
        update.set_request_id(nextRequestId_++);
        // A value that is not given leaves its field unset, which differs from an empty string
        // that was given. The callback waits under the request id until onRequestResponse() or
        // teardown() answers it.
        if (name)
            update.set_name(name->toStdString());
        if (metadata)
            update.set_metadata(metadata->toStdString());
        for (const auto &[key, value] : attributes.value_or(Attributes {}))
            (*update.mutable_attributes())[key.toStdString()] = value.toStdString();
        pendingUpdates_[update.request_id()] = done;
        signal_.sendUpdateMetadata(update);
    });
}

qv::Result<void> NetworkSession::mayPublishData() const
{
    if (!permissions_.canPublishData)
        return makeError(ErrorCode::PermissionDenied, QStringLiteral("this participant may not publish data"));
    return {};
}

// Must run in the joined phase, where both channels exist; the packet's kind chooses between them.
// An empty callback is allowed, for pieces whose result is not reported on their own.
void NetworkSession::sendData(const proto::DataPacket &packet, const detail::Done<void> &done)
{
    RtcDataChannel *channel = packet.kind() == proto::DataPacket::RELIABLE ? reliable_.get() : lossy_.get();
    const std::string bytes = packet.SerializeAsString();
    const auto sent = channel->send(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (done)
        done(sent ? qv::Result<void> {} : qv::Result<void> {makeError(ErrorCode::NotConnected, sent.error().message)});
}

void NetworkSession::publishData(const detail::DataPacket &packet, detail::Done<void> done)
{
    whenJoined(done, [this, packet, done] {
        // The permission is checked before the packet is built, so a refused request does not use
        // up a sequence number.
        if (const auto allowed = mayPublishData(); !allowed)
            done(allowed);
        else
            sendData(outgoing_->user(packet), done);
    });
}

void NetworkSession::openByteStream(const ByteStreamInfo &info, const std::vector<QString> &destinations,
                                    detail::Done<void> done)
{
    whenJoined(done, [this, info, destinations, done] {
        if (const auto allowed = mayPublishData(); !allowed)
            done(allowed);
        else
            sendData(outgoing_->streamHeader(info, destinations, services_.clock.nowMs()), done);
    });
}

void NetworkSession::writeByteStream(const QString &streamId, const QByteArray &chunk, detail::Done<void> done)
{
    whenJoined(done, [this, streamId, chunk, done] {
        const auto packets = outgoing_->streamChunks(streamId, chunk);
        // For 40000 bytes three packets are sent, and the callback goes with the third so that it
        // is answered once. The bound is written as i + 1 because the size is unsigned; back() is
        // valid since streamChunks() returns at least one packet.
        for (std::size_t i = 0; i + 1 < packets.size(); ++i)
            sendData(packets[i], {});
        sendData(packets.back(), done);
    });
}

void NetworkSession::closeByteStream(const QString &streamId, const std::optional<QString> &reason,
                                     detail::Done<void> done)
{
    // There is no permission check here, so a stream opened earlier can still be closed after the
    // right to publish was withdrawn.
    whenJoined(done, [this, streamId, reason, done] { sendData(outgoing_->streamTrailer(streamId, reason), done); });
}

void NetworkSession::setSubscribed(const QString &trackSid, bool subscribed, detail::Done<void> done)
{
    whenJoined(done, [this, trackSid, subscribed, done] {
        // Success means the wish was sent. Whether the track comes is told later by the subscribed
        // event, once its media has arrived.
        signal_.sendSubscription(trackSid, subscribed);
        done({});
    });
}

void NetworkSession::setVideoQuality(const QString &trackSid, VideoQuality quality, detail::Done<void> done)
{
    whenJoined(done, [this, trackSid, quality, done] {
        proto::UpdateTrackSettings settings;
        settings.add_track_sids(trackSid.toStdString());
        settings.set_quality(toProtoQuality(quality));
        signal_.sendTrackSettings(settings);
        done({});
    });
}

} // namespace livekit::network
