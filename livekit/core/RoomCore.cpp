#include "livekit/core/RoomCore.h"

#include "livekit/RemoteAudioTrack.h"
#include "livekit/RemoteVideoTrack.h"
#include "livekit/core/TransportFactory.h"

#include <QUuid>

#include <algorithm>

namespace livekit::detail {
namespace {

qv::Error cancelledError()
{
    return makeError(ErrorCode::Cancelled, QStringLiteral("the connection ended before the server answered"));
}

// Simulcast layers of a video publication, smallest first, the top (the track's own size) last.
std::vector<VideoDimensions> simulcastLayers(TrackSource source, VideoDimensions top, const VideoPublishOptions &options)
{
    std::vector<VideoDimensions> layers;
    if (options.simulcast) {
        const auto &lower = source == TrackSource::ScreenShareVideo ? options.screenShareSimulcastLayers
                                                                    : options.simulcastLayers;
        for (const auto &layer : lower) {
            const VideoDimensions size = layer.dimensions;
            if (!size.isEmpty() && size.width * size.height < top.width * top.height &&
                std::ranges::find(layers, size) == layers.end())
                layers.push_back(size);
        }
        std::ranges::sort(layers, {}, [](const VideoDimensions &d) { return d.width * d.height; });
    }
    layers.push_back(top);
    return layers;
}

Attributes changedAttributes(const Attributes &before, const Attributes &after)
{
    Attributes changed;
    for (const auto &[key, value] : after) {
        const auto it = before.find(key);
        if (it == before.end() || it->second != value)
            changed[key] = value;
    }
    for (const auto &[key, value] : before)
        if (!after.contains(key))
            changed[key] = QString();
    return changed;
}

void stopLocalTrack(const std::shared_ptr<Track> &track)
{
    if (const auto video = std::dynamic_pointer_cast<LocalVideoTrack>(track))
        video->stop();
    else if (const auto audio = std::dynamic_pointer_cast<LocalAudioTrack>(track))
        audio->stop();
}

} // namespace

// Server events of one connection, forwarded to the room's event thread. Once the room has
// moved on to another connection (or is gone), they fall away.
class RoomCore::SessionListener final : public TransportListener {
public:
    SessionListener(std::shared_ptr<CoreHandle> handle, std::uint64_t session)
        : handle_(std::move(handle))
        , session_(session)
    {
    }

    void onParticipantUpdate(const ParticipantInfo &info) override
    {
        post([info](RoomCore &core) { core.handleParticipantUpdate(info); });
    }
    void onParticipantLeft(const QString &sid) override
    {
        post([sid](RoomCore &core) { core.handleParticipantLeft(sid); });
    }
    void onLocalTrackUnpublished(const QString &sid) override
    {
        post([sid](RoomCore &core) { core.handleLocalTrackUnpublished(sid); });
    }
    void onTrackSubscribed(const QString &participantSid, const QString &trackSid) override
    {
        post([=](RoomCore &core) { core.handleTrackSubscribed(participantSid, trackSid); });
    }
    void onTrackUnsubscribed(const QString &participantSid, const QString &trackSid) override
    {
        post([=](RoomCore &core) { core.handleTrackUnsubscribed(participantSid, trackSid); });
    }
    void onVideoFrame(const QString &trackSid, const qv::VideoFrame &frame) override
    {
        handle_->with([&](RoomCore &core) { core.routeVideoFrame(trackSid, frame); });
    }
    void onData(const DataPacket &packet) override
    {
        post([packet](RoomCore &core) { core.handleData(packet); });
    }
    void onByteStreamOpened(const ByteStreamInfo &info, const QString &senderIdentity) override
    {
        post([=](RoomCore &core) { core.handleByteStreamOpened(info, senderIdentity); });
    }
    void onByteStreamChunk(const QString &streamId, const QByteArray &chunk) override
    {
        post([=](RoomCore &core) { core.handleByteStreamChunk(streamId, chunk); });
    }
    void onByteStreamClosed(const QString &streamId, const std::optional<QString> &reason) override
    {
        post([=](RoomCore &core) { core.handleByteStreamClosed(streamId, reason); });
    }
    void onActiveSpeakers(const std::vector<QString> &sids) override
    {
        post([sids](RoomCore &core) { core.handleActiveSpeakers(sids); });
    }
    void onConnectionQuality(const QString &sid, ConnectionQuality quality) override
    {
        post([=](RoomCore &core) { core.handleConnectionQuality(sid, quality); });
    }
    void onReconnecting() override
    {
        post([](RoomCore &core) { core.handleReconnecting(); });
    }
    void onReconnected() override
    {
        post([](RoomCore &core) { core.handleReconnected(); });
    }
    void onDisconnected(const qv::Error &reason) override
    {
        post([reason](RoomCore &core) { core.handleDisconnected(reason); });
    }

private:
    template <class F> void post(F handler)
    {
        handle_->with([&](RoomCore &core) { core.postForSession(session_, [&core, handler] { handler(core); }); });
    }

    const std::shared_ptr<CoreHandle> handle_;
    const std::uint64_t session_;
};

RoomCore::RoomCore(Room &room, RoomOptions options)
    : room_(room)
    , options_(std::move(options))
    , handle_(std::make_shared<CoreHandle>(*this))
    , local_(new LocalParticipant(handle_))
{
}

RoomCore::~RoomCore() = default;

void RoomCore::shutdown()
{
    {
        std::lock_guard guard(emitLock_);
        delegate_ = nullptr;
        streamHandlers_.clear();
    }
    qv::runSync(events_, [this] { leaveSilently(); });
    handle_->detach();
}

template <class F> void RoomCore::notify(F &&f)
{
    std::lock_guard guard(emitLock_);
    if (delegate_)
        f(*delegate_);
}

void RoomCore::setDelegate(RoomDelegate *delegate)
{
    std::lock_guard guard(emitLock_);
    delegate_ = delegate;
}

void RoomCore::postForSession(std::uint64_t session, std::function<void()> task)
{
    events_.post([this, session, task = std::move(task)] {
        if (session == session_)
            task();
    });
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

void RoomCore::enqueue(Operation operation)
{
    events_.post([this, operation = std::move(operation)] {
        operations_.push_back(operation);
        runNextOperation();
    });
}

void RoomCore::runNextOperation()
{
    if (operationRunning_ || operations_.empty())
        return;
    operationRunning_ = true;
    const Operation operation = std::move(operations_.front());
    operations_.pop_front();
    operation([this] {
        events_.post([this] {
            operationRunning_ = false;
            runNextOperation();
        });
    });
}

std::optional<qv::Error> RoomCore::notConnectedError() const
{
    if (state_ == ConnectionState::Connected)
        return std::nullopt;
    return makeError(ErrorCode::NotConnected, QStringLiteral("the room is not connected"));
}

// --- Connection -------------------------------------------------------------------------------

void RoomCore::setState(ConnectionState state)
{
    ConnectionState previous;
    {
        std::lock_guard guard(modelLock_);
        previous = state_;
        state_ = state;
    }
    if (previous != state)
        notify([&](RoomDelegate &d) { d.onConnectionStateChanged(room_, state, previous); });
}

void RoomCore::connect(const QString &url, const QString &token, const ConnectOptions &options, Done<void> done)
{
    events_.post([this, url, token, options, done] {
        if (state_ != ConnectionState::Disconnected) {
            done(makeError(ErrorCode::AlreadyConnected, QStringLiteral("the room is already connected")));
            return;
        }
        const QUrl parsed = parseRoomUrl(url);
        if (!parsed.isValid()) {
            done(makeError(ErrorCode::InvalidUrl, QStringLiteral("not a room URL: \"%1\"").arg(url)));
            return;
        }
        ++session_;
        setState(ConnectionState::Connecting);
        auto made = makeTransport(parsed);
        if (!made) {
            setState(ConnectionState::Disconnected);
            notify([&](RoomDelegate &d) { d.onFailedToConnect(room_, made.error()); });
            done(made.error());
            return;
        }
        const std::shared_ptr<RoomTransport> transport = made.value();
        {
            std::lock_guard guard(modelLock_);
            transport_ = transport;
        }
        pendingConnect_ = done;
        const JoinRequest request {parsed, token, options.autoSubscribe, options_.adaptiveStream, options_.dynacast};
        transport->join(request, std::make_shared<SessionListener>(handle_, session_),
                        onEvents<JoinInfo>([this, session = session_, transport](qv::Result<JoinInfo> result) {
                            finishJoin(session, std::move(result), transport);
                        }));
    });
}

void RoomCore::finishJoin(std::uint64_t session, qv::Result<JoinInfo> result,
                          const std::shared_ptr<RoomTransport> &transport)
{
    if (session != session_)
        return; // cancelled by disconnect(), which answered the caller
    const Done<void> done = std::exchange(pendingConnect_, {});
    if (!result) {
        transport->leave();
        {
            std::lock_guard guard(modelLock_);
            transport_.reset();
        }
        setState(ConnectionState::Disconnected);
        notify([&](RoomDelegate &d) { d.onFailedToConnect(room_, result.error()); });
        done(result.error());
        return;
    }
    const JoinInfo &join = result.value();
    applyParticipantInfo(local_, join.local, false);
    std::vector<std::shared_ptr<RemoteParticipant>> remotes;
    for (const auto &info : join.others)
        remotes.push_back(makeRemote(info));
    {
        std::lock_guard guard(modelLock_);
        roomSid_ = join.roomSid;
        roomName_ = join.roomName;
        remotes_ = std::move(remotes);
    }
    setState(ConnectionState::Connected);
    done({});
}

void RoomCore::disconnect(Done<void> done)
{
    events_.post([this, done] {
        const ConnectionState previous = state_;
        if (previous == ConnectionState::Disconnected) {
            done({});
            return;
        }
        std::optional<qv::Error> reason;
        if (previous == ConnectionState::Connecting) {
            reason = makeError(ErrorCode::Cancelled, QStringLiteral("disconnected while connecting"));
            if (const auto connect = std::exchange(pendingConnect_, {}))
                connect(*reason);
        } else {
            setState(ConnectionState::Disconnecting);
        }
        ++session_;
        endSession();
        setState(ConnectionState::Disconnected);
        notify([&](RoomDelegate &d) { d.onDisconnected(room_, reason); });
        done({});
    });
}

void RoomCore::leaveSilently()
{
    if (state_ == ConnectionState::Disconnected)
        return;
    ++session_;
    if (const auto connect = std::exchange(pendingConnect_, {}))
        connect(cancelledError());
    endSession();
    setState(ConnectionState::Disconnected);
}

// Drops everything of the connection that just ended, without announcing each piece.
void RoomCore::endSession()
{
    std::shared_ptr<RoomTransport> transport;
    std::vector<std::shared_ptr<RemoteParticipant>> remotes;
    {
        std::lock_guard guard(modelLock_);
        transport = std::exchange(transport_, {});
        remotes = std::exchange(remotes_, {});
        speakers_.clear();
    }
    if (transport)
        transport->leave();
    for (const auto &publication : local_->localTrackPublications()) {
        const auto track = publication->track();
        const auto managed = sourcePublications_.find(publication->source());
        const bool owned = managed != sourcePublications_.end() && managed->second == publication;
        {
            std::lock_guard guard(track->lock_);
            track->room_.reset();
            track->sid_.clear();
        }
        if (owned || options_.stopLocalTrackOnUnpublish)
            stopLocalTrack(track);
    }
    sourcePublications_.clear();
    {
        std::lock_guard guard(local_->lock_);
        local_->publications_.clear();
        local_->speaking_ = false;
    }
    for (const auto &remote : remotes) {
        for (const auto &publication : remote->remoteTrackPublications()) {
            std::lock_guard guard(publication->lock_);
            publication->track_.reset();
            publication->subscribed_ = false;
        }
    }
    {
        std::lock_guard guard(mediaLock_);
        videoTracks_.clear();
        pendingFrames_.clear();
    }
    for (const auto &[id, topic] : std::exchange(incomingStreams_, {})) {
        std::lock_guard guard(emitLock_);
        if (const auto it = streamHandlers_.find(topic); it != streamHandlers_.end())
            it->second->onByteStreamClosed(id, QStringLiteral("the connection ended"));
    }
}

void RoomCore::handleReconnecting()
{
    if (state_ != ConnectionState::Connected)
        return;
    setState(ConnectionState::Reconnecting);
    notify([&](RoomDelegate &d) { d.onReconnecting(room_); });
}

void RoomCore::handleReconnected()
{
    if (state_ != ConnectionState::Reconnecting)
        return;
    setState(ConnectionState::Connected);
    notify([&](RoomDelegate &d) { d.onReconnected(room_); });
}

void RoomCore::handleDisconnected(const qv::Error &reason)
{
    if (state_ == ConnectionState::Disconnected)
        return;
    ++session_;
    endSession();
    setState(ConnectionState::Disconnected);
    notify([&](RoomDelegate &d) { d.onDisconnected(room_, reason); });
}

// --- Participants -----------------------------------------------------------------------------

std::shared_ptr<RemoteTrackPublication> RoomCore::makeRemotePublication(const TrackInfo &info)
{
    std::shared_ptr<RemoteTrackPublication> publication(
        new RemoteTrackPublication(info.sid, info.name, info.kind, info.source, handle_, options_.adaptiveStream));
    publication->muted_ = info.muted;
    publication->dimensions_ = info.dimensions;
    publication->layers_ = info.layers;
    return publication;
}

std::shared_ptr<RemoteParticipant> RoomCore::makeRemote(const ParticipantInfo &info)
{
    std::shared_ptr<RemoteParticipant> participant(new RemoteParticipant);
    applyParticipantInfo(participant, info, false);
    for (const auto &track : info.tracks)
        participant->publications_.push_back(makeRemotePublication(track));
    return participant;
}

void RoomCore::applyParticipantInfo(const std::shared_ptr<Participant> &participant, const ParticipantInfo &info,
                                    bool announce)
{
    bool nameChanged, metadataChanged, permissionsChanged;
    Attributes attributesChanged;
    {
        std::lock_guard guard(participant->lock_);
        nameChanged = participant->name_ != info.name;
        metadataChanged = participant->metadata_ != info.metadata;
        permissionsChanged = participant->permissions_ != info.permissions;
        attributesChanged = changedAttributes(participant->attributes_, info.attributes);
        participant->sid_ = info.sid;
        participant->identity_ = info.identity;
        participant->name_ = info.name;
        participant->metadata_ = info.metadata;
        participant->attributes_ = info.attributes;
        participant->permissions_ = info.permissions;
        participant->joinedAtMs_ = info.joinedAtMs;
    }
    if (!announce)
        return;
    if (nameChanged)
        notify([&](RoomDelegate &d) { d.onParticipantNameChanged(room_, participant); });
    if (metadataChanged)
        notify([&](RoomDelegate &d) { d.onParticipantMetadataChanged(room_, participant); });
    if (!attributesChanged.empty())
        notify([&](RoomDelegate &d) { d.onParticipantAttributesChanged(room_, participant, attributesChanged); });
    if (permissionsChanged)
        notify([&](RoomDelegate &d) { d.onParticipantPermissionsChanged(room_, participant); });
}

void RoomCore::handleParticipantUpdate(const ParticipantInfo &info)
{
    if (info.sid == local_->sid()) {
        applyParticipantInfo(local_, info, true);
        return;
    }
    if (const auto participant = remoteBySid(info.sid)) {
        applyParticipantInfo(participant, info, true);
        applyRemoteTracks(participant, info);
        return;
    }
    const auto participant = makeRemote(info);
    {
        std::lock_guard guard(modelLock_);
        remotes_.push_back(participant);
    }
    notify([&](RoomDelegate &d) { d.onParticipantConnected(room_, participant); });
    for (const auto &publication : participant->remoteTrackPublications())
        notify([&](RoomDelegate &d) { d.onTrackPublished(room_, participant, publication); });
}

void RoomCore::applyRemoteTracks(const std::shared_ptr<RemoteParticipant> &participant, const ParticipantInfo &info)
{
    for (const auto &track : info.tracks) {
        const auto publications = participant->remoteTrackPublications();
        const auto it = std::ranges::find(publications, track.sid, &TrackPublication::sid);
        if (it == publications.end()) {
            const auto publication = makeRemotePublication(track);
            {
                std::lock_guard guard(participant->lock_);
                participant->publications_.push_back(publication);
            }
            notify([&](RoomDelegate &d) { d.onTrackPublished(room_, participant, publication); });
            continue;
        }
        const auto &publication = *it;
        bool mutedChanged;
        std::shared_ptr<Track> media;
        {
            std::lock_guard guard(publication->lock_);
            mutedChanged = publication->muted_ != track.muted;
            publication->muted_ = track.muted;
            publication->dimensions_ = track.dimensions;
            publication->layers_ = track.layers;
            media = publication->track_;
        }
        if (!mutedChanged)
            continue;
        if (media)
            media->setMuted(track.muted);
        notify([&](RoomDelegate &d) { d.onTrackMuted(room_, participant, publication, track.muted); });
    }
    for (const auto &publication : participant->remoteTrackPublications())
        if (std::ranges::find(info.tracks, publication->sid(), &TrackInfo::sid) == info.tracks.end())
            removeRemotePublication(participant, publication);
}

void RoomCore::unsubscribe(const std::shared_ptr<RemoteParticipant> &participant,
                           const std::shared_ptr<RemoteTrackPublication> &publication)
{
    std::shared_ptr<Track> track;
    {
        std::lock_guard guard(publication->lock_);
        if (!publication->subscribed_)
            return;
        publication->subscribed_ = false;
        track = std::exchange(publication->track_, {});
    }
    {
        std::lock_guard guard(mediaLock_);
        videoTracks_.erase(publication->sid());
        pendingFrames_.erase(publication->sid());
    }
    notify([&](RoomDelegate &d) { d.onTrackUnsubscribed(room_, participant, publication, track); });
}

void RoomCore::removeRemotePublication(const std::shared_ptr<RemoteParticipant> &participant,
                                       const std::shared_ptr<RemoteTrackPublication> &publication)
{
    unsubscribe(participant, publication);
    {
        std::lock_guard guard(participant->lock_);
        std::erase(participant->publications_, publication);
    }
    notify([&](RoomDelegate &d) { d.onTrackUnpublished(room_, participant, publication); });
}

void RoomCore::handleParticipantLeft(const QString &participantSid)
{
    const auto participant = remoteBySid(participantSid);
    if (!participant)
        return;
    for (const auto &publication : participant->remoteTrackPublications())
        removeRemotePublication(participant, publication);
    {
        std::lock_guard guard(modelLock_);
        std::erase(remotes_, participant);
        std::erase(speakers_, participant);
    }
    notify([&](RoomDelegate &d) { d.onParticipantDisconnected(room_, participant); });
}

void RoomCore::handleTrackSubscribed(const QString &participantSid, const QString &trackSid)
{
    const auto participant = remoteBySid(participantSid);
    const auto publication = participant ? remotePublication(trackSid) : nullptr;
    if (!publication || publication->isSubscribed())
        return;
    std::shared_ptr<Track> track;
    if (publication->kind() == TrackKind::Video) {
        std::shared_ptr<RemoteVideoTrack> video(new RemoteVideoTrack(publication->name(), TrackKind::Video,
                                                                     publication->source()));
        std::lock_guard guard(mediaLock_);
        videoTracks_[trackSid] = video;
        track = video;
    } else {
        track.reset(new RemoteAudioTrack(publication->name(), TrackKind::Audio, publication->source()));
    }
    {
        std::lock_guard guard(track->lock_);
        track->sid_ = trackSid;
        track->muted_ = publication->isMuted();
    }
    {
        std::lock_guard guard(publication->lock_);
        publication->track_ = track;
        publication->subscribed_ = true;
    }
    notify([&](RoomDelegate &d) { d.onTrackSubscribed(room_, participant, publication, track); });
}

void RoomCore::handleTrackUnsubscribed(const QString &participantSid, const QString &trackSid)
{
    const auto participant = remoteBySid(participantSid);
    if (const auto publication = participant ? remotePublication(trackSid) : nullptr)
        unsubscribe(participant, publication);
}

void RoomCore::handleActiveSpeakers(const std::vector<QString> &participantSids)
{
    std::vector<std::shared_ptr<Participant>> speakers;
    for (const auto &sid : participantSids)
        if (const auto participant = participantBySid(sid))
            speakers.push_back(participant);
    std::vector<std::shared_ptr<Participant>> everyone {local_};
    for (const auto &remote : remoteParticipants())
        everyone.push_back(remote);
    for (const auto &participant : everyone) {
        std::lock_guard guard(participant->lock_);
        participant->speaking_ = std::ranges::find(speakers, participant) != speakers.end();
    }
    {
        std::lock_guard guard(modelLock_);
        speakers_ = speakers;
    }
    notify([&](RoomDelegate &d) { d.onActiveSpeakersChanged(room_, speakers); });
}

void RoomCore::handleConnectionQuality(const QString &participantSid, ConnectionQuality quality)
{
    const auto participant = participantBySid(participantSid);
    if (!participant)
        return;
    {
        std::lock_guard guard(participant->lock_);
        participant->quality_ = quality;
    }
    notify([&](RoomDelegate &d) { d.onConnectionQualityChanged(room_, participant, quality); });
}

void RoomCore::handleData(const DataPacket &packet)
{
    const auto sender = packet.senderIdentity.isEmpty() ? nullptr : remoteParticipant(packet.senderIdentity);
    notify([&](RoomDelegate &d) { d.onDataReceived(room_, packet.payload, sender, packet.topic); });
}

void RoomCore::handleByteStreamOpened(const ByteStreamInfo &info, const QString &senderIdentity)
{
    incomingStreams_[info.id] = info.topic;
    std::lock_guard guard(emitLock_);
    if (const auto it = streamHandlers_.find(info.topic); it != streamHandlers_.end())
        it->second->onByteStreamOpened(info, senderIdentity);
}

void RoomCore::handleByteStreamChunk(const QString &streamId, const QByteArray &chunk)
{
    const auto stream = incomingStreams_.find(streamId);
    if (stream == incomingStreams_.end())
        return;
    std::lock_guard guard(emitLock_);
    if (const auto it = streamHandlers_.find(stream->second); it != streamHandlers_.end())
        it->second->onByteStreamChunk(streamId, chunk);
}

void RoomCore::handleByteStreamClosed(const QString &streamId, const std::optional<QString> &reason)
{
    const auto stream = incomingStreams_.find(streamId);
    if (stream == incomingStreams_.end())
        return;
    const QString topic = stream->second;
    incomingStreams_.erase(stream);
    std::lock_guard guard(emitLock_);
    if (const auto it = streamHandlers_.find(topic); it != streamHandlers_.end())
        it->second->onByteStreamClosed(streamId, reason);
}

qv::Result<void> RoomCore::registerByteStreamHandler(const QString &topic, std::shared_ptr<ByteStreamHandler> handler)
{
    if (topic.isEmpty() || !handler)
        return makeError(ErrorCode::InvalidArgument, QStringLiteral("a byte stream handler needs a topic and a handler"));
    std::lock_guard guard(emitLock_);
    if (streamHandlers_.contains(topic))
        return makeError(ErrorCode::InvalidState, QStringLiteral("the topic \"%1\" already has a handler").arg(topic));
    streamHandlers_[topic] = std::move(handler);
    return {};
}

void RoomCore::unregisterByteStreamHandler(const QString &topic)
{
    std::lock_guard guard(emitLock_);
    streamHandlers_.erase(topic);
}

void RoomCore::routeVideoFrame(const QString &trackSid, const qv::VideoFrame &frame)
{
    {
        std::lock_guard guard(mediaLock_);
        if (!videoTracks_.contains(trackSid))
            return;
        const bool deliveryPending = pendingFrames_.contains(trackSid);
        pendingFrames_[trackSid] = frame;
        if (deliveryPending)
            return; // the pending delivery takes the newest frame
    }
    media_.post([this, trackSid] {
        std::shared_ptr<RemoteVideoTrack> track;
        qv::VideoFrame newest;
        {
            std::lock_guard guard(mediaLock_);
            const auto pending = pendingFrames_.find(trackSid);
            if (pending == pendingFrames_.end())
                return;
            newest = std::move(pending->second);
            pendingFrames_.erase(pending);
            if (const auto it = videoTracks_.find(trackSid); it != videoTracks_.end())
                track = it->second.lock();
        }
        if (track)
            track->deliver(newest);
    });
}

// --- Lookups ----------------------------------------------------------------------------------

ConnectionState RoomCore::connectionState() const
{
    std::lock_guard guard(modelLock_);
    return state_;
}

QString RoomCore::sid() const
{
    std::lock_guard guard(modelLock_);
    return roomSid_;
}

QString RoomCore::name() const
{
    std::lock_guard guard(modelLock_);
    return roomName_;
}

std::vector<std::shared_ptr<RemoteParticipant>> RoomCore::remoteParticipants() const
{
    std::lock_guard guard(modelLock_);
    return remotes_;
}

std::shared_ptr<RemoteParticipant> RoomCore::remoteParticipant(const QString &identity) const
{
    for (const auto &participant : remoteParticipants())
        if (participant->identity() == identity)
            return participant;
    return nullptr;
}

std::vector<std::shared_ptr<Participant>> RoomCore::activeSpeakers() const
{
    std::lock_guard guard(modelLock_);
    return speakers_;
}

std::shared_ptr<RemoteParticipant> RoomCore::remoteBySid(const QString &sid) const
{
    for (const auto &participant : remoteParticipants())
        if (participant->sid() == sid)
            return participant;
    return nullptr;
}

std::shared_ptr<Participant> RoomCore::participantBySid(const QString &sid) const
{
    if (sid == local_->sid())
        return local_;
    return remoteBySid(sid);
}

std::shared_ptr<LocalTrackPublication> RoomCore::localPublication(const QString &trackSid) const
{
    for (const auto &publication : local_->localTrackPublications())
        if (publication->sid() == trackSid)
            return publication;
    return nullptr;
}

std::shared_ptr<RemoteTrackPublication> RoomCore::remotePublication(const QString &trackSid) const
{
    for (const auto &participant : remoteParticipants())
        for (const auto &publication : participant->remoteTrackPublications())
            if (publication->sid() == trackSid)
                return publication;
    return nullptr;
}

std::shared_ptr<RoomTransport> RoomCore::frameTransport() const
{
    std::lock_guard guard(modelLock_);
    const bool live = state_ == ConnectionState::Connected || state_ == ConnectionState::Reconnecting;
    return live ? transport_ : nullptr;
}

// --- Local operations -------------------------------------------------------------------------

void RoomCore::publishTrack(const std::shared_ptr<Track> &track, TrackInfo request,
                            std::optional<VideoPublishOptions> videoOptions,
                            std::optional<AudioPublishOptions> audioOptions, PublicationDone done)
{
    if (!track->link().sid.isEmpty()) {
        done(makeError(ErrorCode::InvalidState, QStringLiteral("the track is already published")));
        return;
    }
    transport_->publishTrack(
        request, onEvents<TrackInfo>([this, track, videoOptions, audioOptions, done](qv::Result<TrackInfo> answer) {
            if (!answer) {
                done(answer.error());
                return;
            }
            const TrackInfo &info = answer.value();
            std::shared_ptr<LocalTrackPublication> publication(
                new LocalTrackPublication(info.sid, info.name, info.kind, info.source));
            publication->videoOptions_ = videoOptions;
            publication->audioOptions_ = audioOptions;
            publication->muted_ = info.muted;
            publication->dimensions_ = info.dimensions;
            publication->track_ = track;
            {
                std::lock_guard guard(track->lock_);
                track->sid_ = info.sid;
                track->room_ = handle_;
            }
            {
                std::lock_guard guard(local_->lock_);
                local_->publications_.push_back(publication);
            }
            notify([&](RoomDelegate &d) { d.onLocalTrackPublished(room_, local_, publication); });
            done(publication);
        }));
}

namespace {

TrackInfo videoRequest(const LocalVideoTrack &track, const VideoPublishOptions &options)
{
    TrackInfo request;
    request.name = options.name.value_or(track.name());
    request.kind = TrackKind::Video;
    request.source = track.source();
    request.muted = track.isMuted();
    request.dimensions = track.dimensions();
    request.layers = simulcastLayers(track.source(), request.dimensions, options);
    return request;
}

TrackInfo audioRequest(const LocalAudioTrack &track, const AudioPublishOptions &options)
{
    TrackInfo request;
    request.name = options.name.value_or(track.name());
    request.kind = TrackKind::Audio;
    request.source = track.source();
    request.muted = track.isMuted();
    return request;
}

// Completes an operation's caller and then lets the next operation run.
template <class T> auto finishing(Done<T> done, std::function<void()> finished)
{
    return [done = std::move(done), finished = std::move(finished)](qv::Result<T> result) {
        if (done)
            done(std::move(result));
        finished();
    };
}

} // namespace

void RoomCore::publishVideoTrack(std::shared_ptr<LocalVideoTrack> track, std::optional<VideoPublishOptions> options,
                                 PublicationDone done)
{
    enqueue([this, track, options, done](std::function<void()> finished) {
        const auto complete = finishing(done, finished);
        if (const auto error = notConnectedError())
            return complete(*error);
        if (!track)
            return complete(makeError(ErrorCode::InvalidArgument, QStringLiteral("no track to publish")));
        if (auto started = track->start(); !started)
            return complete(started.error());
        const VideoPublishOptions chosen = options.value_or(options_.defaultVideoPublishOptions);
        publishTrack(track, videoRequest(*track, chosen), chosen, std::nullopt, complete);
    });
}

void RoomCore::publishAudioTrack(std::shared_ptr<LocalAudioTrack> track, std::optional<AudioPublishOptions> options,
                                 PublicationDone done)
{
    enqueue([this, track, options, done](std::function<void()> finished) {
        const auto complete = finishing(done, finished);
        if (const auto error = notConnectedError())
            return complete(*error);
        if (!track)
            return complete(makeError(ErrorCode::InvalidArgument, QStringLiteral("no track to publish")));
        if (auto started = track->start(); !started)
            return complete(started.error());
        const AudioPublishOptions chosen = options.value_or(options_.defaultAudioPublishOptions);
        publishTrack(track, audioRequest(*track, chosen), std::nullopt, chosen, complete);
    });
}

template <class TrackT, class CaptureT, class PublishT>
void RoomCore::setSourceEnabled(TrackSource source, bool enabled, std::optional<CaptureT> capture,
                                std::optional<PublishT> publish, PublicationDone done)
{
    enqueue([this, source, enabled, capture, publish, done](std::function<void()> finished) {
        const auto complete = finishing(done, finished);
        if (const auto error = notConnectedError())
            return complete(*error);
        const auto existing = sourcePublications_.find(source);
        const auto publication = existing == sourcePublications_.end() ? nullptr : existing->second;
        if (publication) {
            if constexpr (std::is_same_v<CaptureT, CameraCaptureOptions>) {
                // A muted camera only stores the options; the unmute starts it on them.
                const auto track = std::static_pointer_cast<LocalVideoTrack>(publication->track());
                if (enabled && capture)
                    if (auto moved = std::static_pointer_cast<CameraCapturer>(track->capturer())->setOptions(*capture);
                        !moved)
                        return complete(moved.error());
            }
            return applyLocalMute(publication, !enabled, [publication, complete](qv::Result<void> result) {
                if (result)
                    complete(publication);
                else
                    complete(result.error());
            });
        }
        if (!enabled)
            return complete(std::shared_ptr<LocalTrackPublication>());
        PublishT chosen;
        if constexpr (std::is_same_v<PublishT, VideoPublishOptions>)
            chosen = publish.value_or(options_.defaultVideoPublishOptions);
        else
            chosen = publish.value_or(options_.defaultAudioPublishOptions);
        std::shared_ptr<TrackT> track;
        TrackInfo request;
        if constexpr (std::is_same_v<TrackT, LocalVideoTrack>) {
            track = LocalVideoTrack::createCameraTrack(QStringLiteral("camera"),
                                                       capture.value_or(options_.defaultCameraCaptureOptions));
            if (auto started = track->start(); !started)
                return complete(started.error());
            request = videoRequest(*track, chosen);
        } else {
            track = LocalAudioTrack::create(QStringLiteral("microphone"), TrackSource::Microphone,
                                            capture.value_or(options_.defaultAudioCaptureOptions));
            if (auto started = track->start(); !started)
                return complete(started.error());
            request = audioRequest(*track, chosen);
        }
        std::optional<VideoPublishOptions> videoOptions;
        std::optional<AudioPublishOptions> audioOptions;
        if constexpr (std::is_same_v<PublishT, VideoPublishOptions>)
            videoOptions = chosen;
        else
            audioOptions = chosen;
        publishTrack(track, request, videoOptions, audioOptions,
                     [this, source, track, complete](qv::Result<std::shared_ptr<LocalTrackPublication>> result) {
                         if (result)
                             sourcePublications_[source] = result.value();
                         else
                             track->stop();
                         complete(std::move(result));
                     });
    });
}

void RoomCore::setCameraEnabled(bool enabled, std::optional<CameraCaptureOptions> capture,
                                std::optional<VideoPublishOptions> publish, PublicationDone done)
{
    setSourceEnabled<LocalVideoTrack>(TrackSource::Camera, enabled, std::move(capture), std::move(publish),
                                      std::move(done));
}

void RoomCore::setMicrophoneEnabled(bool enabled, std::optional<AudioCaptureOptions> capture,
                                    std::optional<AudioPublishOptions> publish, PublicationDone done)
{
    setSourceEnabled<LocalAudioTrack>(TrackSource::Microphone, enabled, std::move(capture), std::move(publish),
                                      std::move(done));
}

// Mutes locally first (a camera stops capturing), then tells the room; a refusal undoes it.
void RoomCore::applyLocalMute(const std::shared_ptr<LocalTrackPublication> &publication, bool muted, Done<void> done)
{
    const auto track = publication->track();
    if (publication->isMuted() == muted) {
        done({});
        return;
    }
    if (auto applied = track->applyMute(muted); !applied) {
        done(applied.error());
        return;
    }
    {
        std::lock_guard guard(publication->lock_);
        publication->muted_ = muted;
    }
    transport_->setTrackMuted(publication->sid(), muted,
                              onEvents<void>([this, publication, track, muted, done](qv::Result<void> result) {
                                  if (!result) {
                                      track->applyMute(!muted);
                                      std::lock_guard guard(publication->lock_);
                                      publication->muted_ = !muted;
                                  } else {
                                      notify([&](RoomDelegate &d) { d.onTrackMuted(room_, local_, publication, muted); });
                                  }
                                  done(result);
                              }));
}

void RoomCore::setTrackMuted(QString trackSid, bool muted, Done<void> done)
{
    enqueue([this, trackSid, muted, done](std::function<void()> finished) {
        const auto complete = finishing(done, finished);
        if (const auto error = notConnectedError())
            return complete(*error);
        const auto publication = localPublication(trackSid);
        if (!publication)
            return complete(makeError(ErrorCode::NotFound, QStringLiteral("the track is not published")));
        applyLocalMute(publication, muted, complete);
    });
}

void RoomCore::removeLocalPublication(const std::shared_ptr<LocalTrackPublication> &publication)
{
    const auto track = publication->track();
    {
        std::lock_guard guard(local_->lock_);
        std::erase(local_->publications_, std::static_pointer_cast<TrackPublication>(publication));
    }
    const auto managed = sourcePublications_.find(publication->source());
    const bool owned = managed != sourcePublications_.end() && managed->second == publication;
    if (owned)
        sourcePublications_.erase(managed);
    {
        std::lock_guard guard(track->lock_);
        track->room_.reset();
        track->sid_.clear();
    }
    if (owned || options_.stopLocalTrackOnUnpublish)
        stopLocalTrack(track);
    notify([&](RoomDelegate &d) { d.onLocalTrackUnpublished(room_, local_, publication); });
}

void RoomCore::unpublish(std::shared_ptr<LocalTrackPublication> publication, Done<void> done)
{
    enqueue([this, publication, done](std::function<void()> finished) {
        const auto complete = finishing(done, finished);
        if (const auto error = notConnectedError())
            return complete(*error);
        if (!publication || localPublication(publication->sid()) != publication)
            return complete(makeError(ErrorCode::NotFound, QStringLiteral("the track is not published")));
        transport_->unpublishTrack(publication->sid(),
                                   onEvents<void>([this, publication, complete](qv::Result<void> result) {
                                       if (result)
                                           removeLocalPublication(publication);
                                       complete(result);
                                   }));
    });
}

void RoomCore::handleLocalTrackUnpublished(const QString &trackSid)
{
    if (const auto publication = localPublication(trackSid))
        removeLocalPublication(publication);
}

void RoomCore::publishData(QByteArray data, std::optional<DataPublishOptions> options, Done<void> done)
{
    enqueue([this, data, options, done](std::function<void()> finished) {
        const auto complete = finishing(done, finished);
        if (const auto error = notConnectedError())
            return complete(*error);
        const DataPublishOptions chosen = options.value_or(options_.defaultDataPublishOptions);
        const DataPacket packet {data, chosen.topic.value_or(QString()), chosen.reliable, QString(),
                                 chosen.destinationIdentities};
        transport_->publishData(packet, onEvents<void>(complete));
    });
}

void RoomCore::streamBytes(StreamByteOptions options, Done<std::shared_ptr<ByteStreamWriter>> done)
{
    enqueue([this, options, done](std::function<void()> finished) {
        const auto complete = finishing(done, finished);
        if (const auto error = notConnectedError())
            return complete(*error);
        if (options.topic.isEmpty())
            return complete(makeError(ErrorCode::InvalidArgument, QStringLiteral("a byte stream needs a topic")));
        ByteStreamInfo info;
        info.id = options.id.value_or(QUuid::createUuid().toString(QUuid::WithoutBraces));
        info.topic = options.topic;
        info.mimeType = options.mimeType.value_or(QStringLiteral("application/octet-stream"));
        info.name = options.name;
        info.totalSize = options.totalSize;
        info.attributes = options.attributes;
        transport_->openByteStream(info, options.destinationIdentities,
                                   onEvents<void>([this, info, complete](qv::Result<void> result) {
                                       if (!result)
                                           return complete(result.error());
                                       complete(std::shared_ptr<ByteStreamWriter>(new ByteStreamWriter(info, handle_)));
                                   }));
    });
}

void RoomCore::writeByteStream(QString streamId, QByteArray chunk, Done<void> done)
{
    enqueue([this, streamId, chunk, done](std::function<void()> finished) {
        const auto complete = finishing(done, finished);
        if (const auto error = notConnectedError())
            return complete(*error);
        transport_->writeByteStream(streamId, chunk, onEvents<void>(complete));
    });
}

void RoomCore::closeByteStream(QString streamId, std::optional<QString> reason, Done<void> done)
{
    enqueue([this, streamId, reason, done](std::function<void()> finished) {
        const auto complete = finishing(done, finished);
        if (notConnectedError())
            return complete({}); // the stream ended with the connection
        transport_->closeByteStream(streamId, reason, onEvents<void>(complete));
    });
}

void RoomCore::updateLocalParticipant(std::optional<QString> metadata, std::optional<Attributes> attributes,
                                      Done<void> done)
{
    enqueue([this, metadata, attributes, done](std::function<void()> finished) {
        const auto complete = finishing(done, finished);
        if (const auto error = notConnectedError())
            return complete(*error);
        transport_->updateLocalParticipant(metadata, attributes, onEvents<void>(complete));
    });
}

void RoomCore::setSubscribed(QString trackSid, bool subscribed, Done<void> done)
{
    enqueue([this, trackSid, subscribed, done](std::function<void()> finished) {
        const auto complete = finishing(done, finished);
        if (const auto error = notConnectedError())
            return complete(*error);
        const auto publication = remotePublication(trackSid);
        if (!publication)
            return complete(makeError(ErrorCode::NotFound, QStringLiteral("the track is not published")));
        if (publication->isSubscribed() == subscribed)
            return complete({});
        transport_->setSubscribed(trackSid, subscribed, onEvents<void>(complete));
    });
}

void RoomCore::setVideoQuality(QString trackSid, VideoQuality quality, Done<void> done)
{
    enqueue([this, trackSid, quality, done](std::function<void()> finished) {
        const auto complete = finishing(done, finished);
        if (const auto error = notConnectedError())
            return complete(*error);
        const auto publication = remotePublication(trackSid);
        if (!publication || publication->kind() != TrackKind::Video)
            return complete(makeError(ErrorCode::NotFound, QStringLiteral("no such video track")));
        {
            std::lock_guard guard(publication->lock_);
            publication->requestedQuality_ = quality;
        }
        transport_->setVideoQuality(trackSid, quality, onEvents<void>(complete));
    });
}

} // namespace livekit::detail
