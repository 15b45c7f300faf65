/*
 * Keeps one room's connection and the model of its participants, publications and tracks.
 * connect(), disconnect() and the join and rejoin steps move state_ along, while session_ goes up
 * with a new connect, a rejoin or an ending, so that late answers and queued tasks of an older
 * connection are recognised and dropped. The handlers take news into the model first and then tell
 * the delegate. Separate locks guard the room's state and lists (modelLock_), video routing
 * (mediaLock_), and the delegate and stream handlers (emitLock_). Remote video frames go their own
 * way, over media_.
 */
#include "livekit/core/RoomCore.h"

#include "livekit/RemoteAudioTrack.h"
#include "livekit/RemoteVideoTrack.h"
#include "livekit/core/SessionListener.h"
#include "livekit/core/TransportFactory.h"
#include "platform/base/DebugLog.h"

#include <algorithm>

namespace livekit::detail {

qv::Error cancelledError()
{
    return makeError(ErrorCode::Cancelled, QStringLiteral("the connection ended before the server answered"));
}

namespace {

// Gives the differences alone: new or altered keys with their new value, removed keys with an
// empty string. From {a:1, b:2} to {a:1, c:3} the result is {b:"", c:3}. A removed key therefore
// looks the same as one whose value became empty.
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

// A first try at once, then four retries after doubling waits.
constexpr int kRejoinAttempts = 5;
// Also the wait before the one extra try of a first join.
constexpr std::chrono::milliseconds kFirstRejoinDelay {500};

// A first join tries once more after these failures, which come after the server took it.
constexpr int kJoinAttempts = 2;
// A first join is repeated for these codes alone; ServerUnreachable is added by isTransient(),
// which rejoins use, so a caller of connect() hears of an unreachable server without a second try.
bool isMediaFailure(const qv::Error &error)
{
    return error.code == static_cast<int>(ErrorCode::ConnectionTimeout) ||
           error.code == static_cast<int>(ErrorCode::NetworkLost);
}

// Failures a later try may not meet; a server's refusal would only be repeated.
bool isTransient(const qv::Error &error)
{
    return error.code == static_cast<int>(ErrorCode::ServerUnreachable) || isMediaFailure(error);
}

} // namespace

// Members are initialised in the order the class declares them, not the order written here, so
// handle_ must be declared before local_, which takes it.
RoomCore::RoomCore(Room &room, RoomOptions options, qv::Scheduler &scheduler)
    : room_(room)
    , options_(std::move(options))
    , scheduler_(scheduler)
    , handle_(std::make_shared<CoreHandle>(*this))
    , local_(new LocalParticipant(handle_))
    , requests_(*this)
{}

RoomCore::~RoomCore() = default;

// The order matters. Delegate and stream handlers go first, so the leaving that follows reaches
// neither. The connection is then ended on events_, where the other state changes run, and the
// handle is detached last, after which listeners and timers that still hold it find no room.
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

void RoomCore::setDelegate(RoomDelegate *delegate)
{
    std::lock_guard guard(emitLock_);
    delegate_ = delegate;
}

// The number is compared when the task runs, not when it is posted, so a task queued just before a
// disconnect() does nothing after it.
void RoomCore::postForSession(std::uint64_t session, std::function<void()> task)
{
    events_.post([this, session, task = std::move(task)] {
        if (session == session_)
            task();
    });
}

// Reads state_ without modelLock_, so it has to be called on the queue that writes it; other
// threads go through connectionState(). Reconnecting counts as not connected here.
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
    // Told after the lock is released, because a delegate may call connectionState() and other
    // lookups that take modelLock_. Setting the state it already has announces nothing.
    if (previous != state)
        notify([&](RoomDelegate &d) { d.onConnectionStateChanged(room_, state, previous); });
}

// `done` is called from the task for a refusal. Otherwise it waits in pendingConnect_, through a
// second try if there is one, until the join's outcome or a disconnect() takes it out.
void RoomCore::connect(const QString &url, const QString &token, const ConnectOptions &options, Done<void> done)
{
    events_.post([this, url, token, options, done] {
        if (state_ != ConnectionState::Disconnected) {
            done(makeError(ErrorCode::AlreadyConnected, QStringLiteral("the room is already connected")));
            return;
        }
        // Checked before anything changes, so a bad URL leaves the room Disconnected without
        // announcing a state.
        const QUrl parsed = parseRoomUrl(url);
        if (!parsed.isValid()) {
            done(
                makeError(ErrorCode::InvalidUrl,
                          QStringLiteral("not a room URL: \"%1\" (hub, wss or https; ws and http only to this machine)")
                              .arg(url)));
            return;
        }
        // Must come before startJoin(), which hands the new number to the listener and the
        // callback.
        ++session_;
        setState(ConnectionState::Connecting);
        pendingConnect_ = done;
        // Kept as a member because the second try and later rejoins send the same request again.
        request_ = JoinRequest {parsed, token, options.autoSubscribe, options_.adaptiveStream, options_.dynacast};
        joinAttempts_ = 0;
        startJoin();
    });
}

// One try of a first join, made by connect() and again by the timer that finishJoin() sets.
void RoomCore::startJoin()
{
    ++joinAttempts_;
    auto made = makeTransport(request_.url);
    if (!made) {
        // The state goes back first, so the delegate and the waiting caller both find the room
        // Disconnected and may start a new connect() from there.
        setState(ConnectionState::Disconnected);
        notify([&](RoomDelegate &d) { d.onFailedToConnect(room_, made.error()); });
        // Taking the completion out before calling it keeps it from being answered a second time.
        std::exchange(pendingConnect_, {})(made.error());
        return;
    }
    const std::shared_ptr<RoomTransport> transport = made.value();
    {
        // Stored before join() is called, because a backend may answer at once.
        std::lock_guard guard(modelLock_);
        transport_ = transport;
    }
    // The callback carries the number and the transport of this try: the first tells finishJoin()
    // whether the answer still counts, the second lets it leave the very transport that failed.
    transport->join(request_, std::make_shared<SessionListener>(handle_, session_),
                    onEvents<JoinInfo>([this, session = session_, transport](qv::Result<JoinInfo> result) {
                        finishJoin(session, std::move(result), transport);
                    }));
}

void RoomCore::finishJoin(std::uint64_t session, qv::Result<JoinInfo> result,
                          const std::shared_ptr<RoomTransport> &transport)
{
    if (session != session_)
        return; // cancelled by disconnect(), which answered the caller
    if (!result) {
        transport->leave();
        {
            std::lock_guard guard(modelLock_);
            transport_.reset();
        }
        // The server took the join but the media connections to it failed or never came up (a
        // DTLS handshake lost on a poor network, say): one fresh join usually gets through.
        if (isMediaFailure(result.error()) && joinAttempts_ < kJoinAttempts) {
            quorvaneDebugLog(QStringLiteral("room: join failed, trying once more: %1").arg(result.error().message));
            // The second try keeps the session number, the Connecting state and the unanswered
            // pendingConnect_, so the caller sees one long attempt. A disconnect() during the wait
            // raises session_, and postForSession() then drops the try. joinAttempts_ is 1 after
            // the first failure and 2 after the second, which ends it.
            rejoinTimer_ = scheduler_.after(kFirstRejoinDelay, events_, [handle = handle_, session] {
                handle->with([&](RoomCore &core) { core.postForSession(session, [&core] { core.startJoin(); }); });
            });
            return;
        }
        setState(ConnectionState::Disconnected);
        notify([&](RoomDelegate &d) { d.onFailedToConnect(room_, result.error()); });
        std::exchange(pendingConnect_, {})(result.error());
        return;
    }
    // Taken out now but called at the very end, when the model is filled and the state is
    // Connected, so the caller can use the room straight away.
    const Done<void> done = std::exchange(pendingConnect_, {});
    const JoinInfo &join = result.value();
    // Those already in the room are filled in without announcements, here and in makeRemote(). The
    // delegate learns of them by the Connected state and finds them in the lists, not through
    // onParticipantConnected.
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

// Does the whole ending in one task. A room still Connecting answers the waiting connect() with
// Cancelled and passes the same error to onDisconnected; an established one goes through
// Disconnecting and gives no reason. A room already Disconnected just answers `done`.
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
        // Raised before endSession(), so whatever leaving the transport sets off already finds a
        // different session number.
        ++session_;
        endSession();
        setState(ConnectionState::Disconnected);
        notify([&](RoomDelegate &d) { d.onDisconnected(room_, reason); });
        done({});
    });
}

// The ending for shutdown(): it skips onDisconnected but still answers a waiting connect(), whose
// caller would otherwise hear nothing.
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
    // dropConnection() has emptied transport_ by the time leave() is called, so mediaTransport()
    // cannot hand out a transport that is on its way out.
    if (const auto transport = dropConnection())
        transport->leave();
    std::vector<std::shared_ptr<RemoteParticipant>> remotes;
    {
        std::lock_guard guard(modelLock_);
        // Moved out under the lock and walked without it. Callers may still hold these
        // participants, so their publications are marked unsubscribed below and release their
        // tracks.
        remotes = std::exchange(remotes_, {});
    }
    requests_.releaseLocalTracks();
    for (const auto &remote : remotes) {
        for (const auto &publication : remote->remoteTrackPublications()) {
            std::lock_guard guard(publication->lock_);
            publication->track_.reset();
            publication->subscribed_ = false;
        }
    }
}

// Clears what belongs to a single connection, for endSession() and rejoin() alike. remotes_ stays,
// because a rejoin still has to match the participants by identity. The transport is returned
// rather than left here, so the caller can do that with no lock held.
std::shared_ptr<RoomTransport> RoomCore::dropConnection()
{
    // A waiting retry belongs to the connection being dropped.
    if (rejoinTimer_)
        rejoinTimer_->cancel();
    std::shared_ptr<RoomTransport> transport;
    {
        std::lock_guard guard(modelLock_);
        transport = std::exchange(transport_, {});
        speakers_.clear();
    }
    {
        std::lock_guard guard(local_->lock_);
        local_->speaking_ = false;
        local_->quality_ = ConnectionQuality::Unknown;
    }
    {
        // A delivery already posted to media_ finds its pending frame gone and ends without
        // touching a track.
        std::lock_guard guard(mediaLock_);
        videoTracks_.clear();
        pendingFrames_.clear();
    }
    // The map is emptied before any handler runs. Streams cut off midway get a closing call with a
    // reason, so handlers need not wait for chunks that will not come.
    for (const auto &[id, topic] : std::exchange(incomingStreams_, {}))
        notifyStreamHandler(
            topic, [&](ByteStreamHandler &h) { h.onByteStreamClosed(id, QStringLiteral("the connection ended")); });
    return transport;
}

// Acts from Connected alone, so repeated news of the same outage is not announced twice.
void RoomCore::handleReconnecting()
{
    if (state_ != ConnectionState::Connected)
        return;
    setState(ConnectionState::Reconnecting);
    notify([&](RoomDelegate &d) { d.onReconnecting(room_); });
}

// Also the last step of a full rejoin. The state test drops a report that comes when no reconnect
// is under way.
void RoomCore::handleReconnected()
{
    if (state_ != ConnectionState::Reconnecting)
        return;
    setState(ConnectionState::Connected);
    notify([&](RoomDelegate &d) { d.onReconnected(room_); });
}

// The ending that the room did not ask for, used too when rejoining fails. Unlike disconnect() it
// skips the Disconnecting state, and the delegate gets a reason.
void RoomCore::handleDisconnected(const qv::Error &reason)
{
    if (state_ == ConnectionState::Disconnected)
        return;
    ++session_;
    endSession();
    setState(ConnectionState::Disconnected);
    notify([&](RoomDelegate &d) { d.onDisconnected(room_, reason); });
}

// --- Full reconnect ----------------------------------------------------------------------------

void RoomCore::handleRejoinRequired(const qv::Error &why)
{
    // A first join has its own second try, and a room that is ending has nothing to restore, so
    // the other states are left alone.
    if (state_ != ConnectionState::Connected && state_ != ConnectionState::Reconnecting)
        return;
    quorvaneDebugLog(QStringLiteral("room: joining again: %1").arg(why.message));
    handleReconnecting();
    // Reset for each outage, so an earlier one does not use up the tries of this one.
    rejoinAttempts_ = 0;
    rejoin();
}

// One try of a full reconnect. The raised session shuts out the previous transport, including that
// of a failed earlier try. Participants stay in the model while their subscriptions are undone;
// who has left is settled in adoptFreshJoin(), once the server has said who is there.
void RoomCore::rejoin()
{
    ++session_;
    if (const auto old = dropConnection())
        old->leave();
    // The media of the old connection is gone; the fresh join subscribes anew.
    for (const auto &remote : remoteParticipants())
        for (const auto &publication : remote->remoteTrackPublications())
            unsubscribe(remote, publication);
    // Counted before the try starts, so finishRejoin() sees 1 after the first failure.
    ++rejoinAttempts_;
    auto made = makeTransport(request_.url);
    if (!made) {
        // Failing to make a transport ends the room at once; the waits in finishRejoin() are for
        // joins that were tried.
        handleDisconnected(makeError(ErrorCode::NetworkLost, made.error().message));
        return;
    }
    const std::shared_ptr<RoomTransport> transport = made.value();
    {
        std::lock_guard guard(modelLock_);
        transport_ = transport;
    }
    transport->join(request_, std::make_shared<SessionListener>(handle_, session_),
                    onEvents<JoinInfo>([this, session = session_, transport](qv::Result<JoinInfo> result) {
                        finishRejoin(session, std::move(result), transport);
                    }));
}

void RoomCore::finishRejoin(std::uint64_t session, qv::Result<JoinInfo> result,
                            const std::shared_ptr<RoomTransport> &transport)
{
    if (session != session_)
        return;
    if (!result) {
        transport->leave();
        {
            std::lock_guard guard(modelLock_);
            transport_.reset();
        }
        // A refusal by the server, or the fifth failed try, skips this branch and ends the room
        // with NetworkLost.
        if (isTransient(result.error()) && rejoinAttempts_ < kRejoinAttempts) {
            // The shift doubles the wait after each failure: 500, 1000, 2000 and 4000 ms, 7.5
            // seconds of waiting in all.
            const auto delay = kFirstRejoinDelay * (1 << (rejoinAttempts_ - 1));
            // The try runs as a task of its own: work under the handle must not call into a
            // backend, which may answer at once (the hub does) and so call back in.
            rejoinTimer_ = scheduler_.after(delay, events_, [handle = handle_, session] {
                handle->with([&](RoomCore &core) { core.postForSession(session, [&core] { core.rejoin(); }); });
            });
            return;
        }
        handleDisconnected(makeError(ErrorCode::NetworkLost,
                                     QStringLiteral("could not join the room again: %1").arg(result.error().message)));
        return;
    }
    adoptFreshJoin(result.value());
    // The state stays Reconnecting until this callback, so onReconnected follows the republishing
    // of the local tracks. The number is compared again because another rejoin or an ending may
    // have come in between.
    requests_.republishLocalTracks([this, session] {
        if (session == session_)
            handleReconnected();
    });
}

// The fresh join's state replaces the old one's, participants matched by identity: the server
// gives the local participant, and may give the others, new sids.
void RoomCore::adoptFreshJoin(const JoinInfo &join)
{
    // A copy, because the join may report other values than the room last had for the local
    // participant. The known name, metadata and attributes are sent to the server again and
    // written into the copy, so applyParticipantInfo() sees no change in them and announces none;
    // the new sid and permissions are taken over.
    ParticipantInfo local = join.local;
    const QString name = local_->name();
    const QString metadata = local_->metadata();
    const Attributes attributes = local_->attributes();
    if (local.name != name || local.metadata != metadata || local.attributes != attributes) {
        local.name = name;
        local.metadata = metadata;
        local.attributes = attributes;
        transport_->updateLocalParticipant(name, metadata, attributes, [](qv::Result<void> restored) {
            if (!restored)
                quorvaneDebugLog(QStringLiteral("room: cannot restore the metadata after a rejoin: %1")
                                     .arg(restored.error().message));
        });
    }
    applyParticipantInfo(local_, local, true);
    {
        std::lock_guard guard(modelLock_);
        roomSid_ = join.roomSid;
        roomName_ = join.roomName;
    }
    // Has to run before the loop below replaces sids, since handleParticipantLeft() looks
    // participants up by sid. The loop walks a copy of the list, so removing entries on the way
    // does not disturb it.
    for (const auto &remote : remoteParticipants())
        if (std::ranges::find(join.others, remote->identity(), &ParticipantInfo::identity) == join.others.end())
            handleParticipantLeft(remote->sid());
    std::vector<std::shared_ptr<RemoteParticipant>> order;
    for (const auto &info : join.others) {
        // The existing object is kept and given its new sid, so pointers held by callers stay
        // valid. Tracks that come back under new sids are then published anew, and the old ones
        // are removed.
        if (const auto known = remoteParticipant(info.identity)) {
            applyParticipantInfo(known, info, true);
            applyRemoteTracks(known, info);
            order.push_back(known);
            continue;
        }
        // A newcomer takes the ordinary path, which adds it to remotes_ and announces it; the
        // lookup after it fetches the object made there.
        handleParticipantUpdate(info);
        if (const auto added = remoteBySid(info.sid))
            order.push_back(added);
    }
    // The list is replaced as a whole so that it follows the order of the fresh join instead of
    // the old one with newcomers at the end.
    std::lock_guard guard(modelLock_);
    remotes_ = std::move(order);
}

// --- Participants -----------------------------------------------------------------------------

std::shared_ptr<RemoteTrackPublication> RoomCore::makeRemotePublication(const TrackInfo &info)
{
    std::shared_ptr<RemoteTrackPublication> publication(
        new RemoteTrackPublication(info.sid, info.name, info.kind, info.source, handle_, options_.adaptiveStream));
    // Written without the publication's lock, since nobody else has the pointer yet.
    publication->muted_ = info.muted;
    publication->dimensions_ = info.dimensions;
    publication->layers_ = info.layers;
    return publication;
}

// Builds the participant complete with its publications before anyone else can reach it, which is
// why publications_ is filled without a lock. Adding it to remotes_ and announcing it are left to
// the caller.
std::shared_ptr<RemoteParticipant> RoomCore::makeRemote(const ParticipantInfo &info)
{
    std::shared_ptr<RemoteParticipant> participant(new RemoteParticipant);
    applyParticipantInfo(participant, info, false);
    for (const auto &track : info.tracks)
        participant->publications_.push_back(makeRemotePublication(track));
    return participant;
}

// The differences are worked out before the fields are overwritten, and announced after the lock
// is released, so a delegate that reads the participant finds the new values. With `announce`
// false the fields are set silently, as for a participant that is just being built.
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

// The sid tells three cases apart: the local participant, a known remote one, and otherwise a
// newcomer. The newcomer enters remotes_ before it is announced, so lookups made by the delegate
// find it, and its publications are announced after the participant itself.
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

// Takes info.tracks as the complete list: unknown sids are added, known ones updated, and
// publications missing from it removed at the end. A partial list would therefore unpublish the
// rest.
void RoomCore::applyRemoteTracks(const std::shared_ptr<RemoteParticipant> &participant, const ParticipantInfo &info)
{
    for (const auto &track : info.tracks) {
        // Read again for each track, so a sid listed twice finds the publication added the first
        // time.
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
            // Copied under the lock and used after it, so setMuted() runs without the
            // publication's lock held.
            media = publication->track_;
        }
        // New dimensions and layers are stored without an announcement; a change of muting is the
        // one thing reported.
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

// Does nothing for a publication that is not subscribed, so rejoin() can call it again on later
// tries. Routing entries go before the announcement: by the time the delegate hears of it,
// routeVideoFrame() accepts no more frames for this sid, though a delivery already under way may
// still finish.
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
    // Goes first, so the delegate hears that the track is unsubscribed before it hears that the
    // publication is gone.
    unsubscribe(participant, publication);
    {
        std::lock_guard guard(participant->lock_);
        std::erase(participant->publications_, publication);
    }
    notify([&](RoomDelegate &d) { d.onTrackUnpublished(room_, participant, publication); });
}

// Works from the inside out: publications are removed and announced first, then the participant
// leaves the lists, then its departure is announced. It must leave speakers_ as well, or
// activeSpeakers() would go on returning it.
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

// Creates the track object for a publication already known. An unknown sid, or a second report for
// a subscribed publication, is ignored. The track gets its sid and mute state before the
// publication points to it, so others do not meet a half-filled one.
void RoomCore::handleTrackSubscribed(const QString &participantSid, const QString &trackSid)
{
    const auto participant = remoteBySid(participantSid);
    const auto publication = participant ? remotePublication(trackSid) : nullptr;
    if (!publication || publication->isSubscribed())
        return;
    std::shared_ptr<Track> track;
    if (publication->kind() == TrackKind::Video) {
        std::shared_ptr<RemoteVideoTrack> video(
            new RemoteVideoTrack(publication->name(), TrackKind::Video, publication->source()));
        std::lock_guard guard(mediaLock_);
        // The map does not keep the track alive, which is why routeVideoFrame() has to lock() its
        // entry; the publication holds the owning pointer set below. Frames for this sid are
        // accepted from here on.
        videoTracks_[trackSid] = video;
        track = video;
    } else {
        track.reset(new RemoteAudioTrack(publication->name(), TrackKind::Audio, publication->source()));
    }
    {
        std::lock_guard guard(track->lock_);
        track->sid_ = trackSid;
        track->muted_ = publication->isMuted();
        if (track->kind() == TrackKind::Audio)
            track->room_ = handle_; // its volume is set through the room
    }
    {
        std::lock_guard guard(publication->lock_);
        // Both fields change under one lock, so a reader holding it does not find subscribed_ set
        // without a track.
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

// The list stands for all who speak now: anyone not in it is marked silent, and an empty list
// silences everybody. Unknown sids are skipped, and the given order is kept for the delegate.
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
        // The server repeats unchanged qualities now and then; only a change is news.
        if (participant->quality_ == quality)
            return;
        participant->quality_ = quality;
    }
    notify([&](RoomDelegate &d) { d.onConnectionQualityChanged(room_, participant, quality); });
}

// A packet is passed on even when its sender is unknown. The delegate then gets a null
// participant, as it does for a packet without an identity.
void RoomCore::handleData(const DataPacket &packet)
{
    const auto sender = packet.senderIdentity.isEmpty() ? nullptr : remoteParticipant(packet.senderIdentity);
    notify([&](RoomDelegate &d) { d.onDataReceived(room_, packet.payload, sender, packet.topic); });
}

// The handler runs while emitLock_ is held, so once unregisterByteStreamHandler() has returned, no
// other thread is still inside it. A handler that blocks holds up setDelegate() and registration
// too. Topics without a handler are passed over.
template <class F> void RoomCore::notifyStreamHandler(const QString &topic, F &&f)
{
    std::lock_guard guard(emitLock_);
    if (const auto it = streamHandlers_.find(topic); it != streamHandlers_.end())
        f(*it->second);
}

void RoomCore::handleByteStreamOpened(const ByteStreamInfo &info, const QString &senderIdentity)
{
    // Remembered even when the topic has no handler, because chunks and the closing carry just the
    // stream's id. A handler registered midway gets the remaining chunks without having seen the
    // opening.
    incomingStreams_[info.id] = info.topic;
    notifyStreamHandler(info.topic, [&](ByteStreamHandler &h) { h.onByteStreamOpened(info, senderIdentity); });
}

void RoomCore::handleByteStreamChunk(const QString &streamId, const QByteArray &chunk)
{
    if (const auto stream = incomingStreams_.find(streamId); stream != incomingStreams_.end())
        notifyStreamHandler(stream->second, [&](ByteStreamHandler &h) { h.onByteStreamChunk(streamId, chunk); });
}

void RoomCore::handleByteStreamClosed(const QString &streamId, const std::optional<QString> &reason)
{
    const auto stream = incomingStreams_.find(streamId);
    if (stream == incomingStreams_.end())
        return;
    // Copied because erasing the entry destroys the string. The entry goes before the handler is
    // called, and a second closing of the same stream is ignored.
    const QString topic = stream->second;
    incomingStreams_.erase(stream);
    notifyStreamHandler(topic, [&](ByteStreamHandler &h) { h.onByteStreamClosed(streamId, reason); });
}

// A topic has one handler at a time. A second registration is refused rather than replacing the
// first, so a change of handler needs unregisterByteStreamHandler() before it.
qv::Result<void> RoomCore::registerByteStreamHandler(const QString &topic, std::shared_ptr<ByteStreamHandler> handler)
{
    if (topic.isEmpty() || !handler)
        return makeError(ErrorCode::InvalidArgument,
                         QStringLiteral("a byte stream handler needs a topic and a handler"));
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

// Keeps at most one waiting frame per track, so a slow receiver loses frames instead of building
// up a queue. If A, B and C arrive before the posted task runs, that one task delivers C, and A
// and B are dropped.
void RoomCore::routeVideoFrame(const QString &trackSid, const qv::VideoFrame &frame)
{
    {
        std::lock_guard guard(mediaLock_);
        if (!videoTracks_.contains(trackSid))
            return;
        // Must be read before the store below, which creates the entry it looks for.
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
            // Taking the entry out before delivering lets a frame that arrives during deliver()
            // post a task of its own.
            newest = std::move(pending->second);
            pendingFrames_.erase(pending);
            if (const auto it = videoTracks_.find(trackSid); it != videoTracks_.end())
                track = it->second.lock();
        }
        // Runs without mediaLock_, so a slow receiver does not hold up incoming frames. The shared
        // pointer keeps the track alive during the call; it is null when the track was
        // unsubscribed or released meanwhile, and the frame is then dropped.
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

// Returns a copy, so callers can walk it without the lock while handlers change remotes_.
std::vector<std::shared_ptr<RemoteParticipant>> RoomCore::remoteParticipants() const
{
    std::lock_guard guard(modelLock_);
    return remotes_;
}

// Identities outlast a rejoin while sids may not, which is why adoptFreshJoin() matches this way.
// Gives null when nobody has the identity.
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

// The lookup for news that may concern the local participant too, such as speakers and connection
// quality; null for an unknown sid.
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

// Searches the publications of all remote participants and returns the first match, so it relies
// on track sids being unique within the room.
std::shared_ptr<RemoteTrackPublication> RoomCore::remotePublication(const QString &trackSid) const
{
    for (const auto &participant : remoteParticipants())
        for (const auto &publication : participant->remoteTrackPublications())
            if (publication->sid() == trackSid)
                return publication;
    return nullptr;
}

std::shared_ptr<RoomTransport> RoomCore::mediaTransport() const
{
    // State and pointer are read under one lock so that they belong together. Reconnecting counts
    // as live, but between two rejoin tries transport_ is empty, so callers must expect null in
    // that state as well.
    std::lock_guard guard(modelLock_);
    const bool live = state_ == ConnectionState::Connected || state_ == ConnectionState::Reconnecting;
    return live ? transport_ : nullptr;
}

// Looks the sid up among the local participant's publications and leaves the rest to requests_; a
// sid not found there is ignored.
void RoomCore::handleLocalTrackUnpublished(const QString &trackSid)
{
    if (const auto publication = localPublication(trackSid))
        requests_.withdraw(publication);
}

} // namespace livekit::detail
