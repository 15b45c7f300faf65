/*
 * Acts as the server of one room for participants in the same process. A connection's requests
 * arrive by ticket, mostly through serve(); changes from the server's side arrive by identity,
 * mostly through withParticipant(). Both alter the members' state and call the listeners directly.
 * This happens under lock_, which gives the members one common order of events, so a listener or
 * completion must not wait for another thread that needs the hub. Helpers such as admit(),
 * remove() and dropTrack() expect the lock to be held. A separate registry with its own lock finds
 * hubs by name.
 */
#include "livekit/hub/Hub.h"

#include <QUuid>

#include <algorithm>

namespace livekit {

using detail::Done;
using detail::ParticipantInfo;
using detail::TrackInfo;

// One admitted connection, in members_ from admit() to remove(). A later connection of the same
// identity gets a Member of its own.
struct Hub::Member {
    // Must differ between connections. Requests are matched by it, so a replaced connection finds
    // no member and gets notJoined(), even while its identity is still in the room.
    std::uint64_t ticket = 0;
    // What the others are shown. A change here reaches nobody until broadcastUpdate() sends the
    // whole of it.
    ParticipantInfo info;
    std::shared_ptr<detail::TransportListener> listener;
    bool autoSubscribe = true;
    bool away = false;               // interrupted, its resume not yet served
    // Only tracks of other members that still exist: dropTrack() and remove() take a sid out when
    // its track goes.
    std::set<QString> subscriptions; // sids of the tracks it receives
    std::map<QString, VideoQuality> requestedQualities;
    std::map<QString, std::vector<QString>> outgoingStreams; // stream id -> destinations (empty: everyone)
};

// A join kept whole so that releaseJoins() can admit it later. Erasing it from held_ discards the
// completion uncalled, which leave() relies on.
struct Hub::PendingJoin {
    std::uint64_t ticket = 0;
    detail::JoinRequest request;
    std::shared_ptr<detail::TransportListener> listener;
    Done<detail::JoinInfo> done;
};

namespace {

// Guards registry() and is separate from a hub's own lock_. As a function-local static it is built
// on first use, so it is ready even for a hub created during static initialisation.
std::mutex &registryLock()
{
    static std::mutex lock;
    return lock;
}

// The pointers are weak, so being listed does not keep a hub alive. Callers hold registryLock()
// while they use the map.
std::map<QString, std::weak_ptr<Hub>> &registry()
{
    static std::map<QString, std::weak_ptr<Hub>> hubs;
    return hubs;
}

bool isValidName(const QString &name)
{
    // QUrl lower-cases a host, so a name with capitals could not be matched from its URL. For
    // example, room-1 passes and Room-1 fails at the R.
    return !name.isEmpty() && std::ranges::all_of(name, [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-';
    });
}

QString reasonText(ErrorCode reason)
{
    switch (reason) {
    case ErrorCode::DuplicateIdentity:
        return QStringLiteral("the same identity joined the room elsewhere");
    case ErrorCode::ParticipantRemoved:
        return QStringLiteral("removed from the room");
    case ErrorCode::RoomDeleted:
        return QStringLiteral("the room was deleted");
    case ErrorCode::ServerShutdown:
        return QStringLiteral("the server shut down");
    case ErrorCode::NetworkLost:
        return QStringLiteral("the connection to the server was lost");
    default:
        return QStringLiteral("the server ended the connection");
    }
}

// The pointer leads into info.tracks itself, so it is good only until a track is added or removed.
// Null when the sid is not there.
TrackInfo *findTrack(ParticipantInfo &info, const QString &sid)
{
    const auto it = std::ranges::find(info.tracks, sid, &TrackInfo::sid);
    return it == info.tracks.end() ? nullptr : &*it;
}

qv::Error noSuchTrack()
{
    return makeError(ErrorCode::NotFound, QStringLiteral("no such track in the room"));
}

qv::Error noSuchStream()
{
    return makeError(ErrorCode::NotFound, QStringLiteral("no such byte stream"));
}

qv::Error noSuchParticipant(const QString &identity)
{
    return makeError(ErrorCode::NotFound, QStringLiteral("no participant \"%1\" in the room").arg(identity));
}

qv::Error denied(const QString &what)
{
    return makeError(ErrorCode::PermissionDenied, QStringLiteral("the participant may not %1").arg(what));
}

} // namespace

qv::Result<std::shared_ptr<Hub>> Hub::create(const QString &name, qv::Clock &clock)
{
    if (!isValidName(name))
        return makeError(ErrorCode::InvalidArgument,
                         QStringLiteral("a hub name is lower-case letters, digits and '-': \"%1\"").arg(name));
    // One lock covers both the check and the new entry, so two threads cannot each create a hub of
    // the same name. An entry whose hub is gone locks to null, which frees its name for use again.
    std::lock_guard guard(registryLock());
    if (registry()[name].lock())
        return makeError(ErrorCode::InvalidState, QStringLiteral("a hub named \"%1\" exists").arg(name));
    std::shared_ptr<Hub> hub(new Hub(name, clock));
    registry()[name] = hub;
    return hub;
}

std::shared_ptr<Hub> Hub::find(const QString &name)
{
    std::lock_guard guard(registryLock());
    const auto it = registry().find(name);
    // Gives the caller either an owning pointer or null; an entry can still be listed after its
    // hub's last owner has let go.
    return it == registry().end() ? nullptr : it->second.lock();
}

Hub::Hub(QString name, qv::Clock &clock)
    : name_(std::move(name))
    , clock_(clock)
{}

Hub::~Hub()
{
    std::lock_guard guard(registryLock());
    // Before this lock was taken, create() may have put a new hub under the same name. That entry
    // has not expired and is left alone; only a dead one is erased.
    if (const auto it = registry().find(name_); it != registry().end() && it->second.expired())
        registry().erase(it);
}

QString Hub::url() const
{
    return QStringLiteral("hub://") + name_;
}

qv::Result<QString> Hub::issueToken(const HubGrant &grant)
{
    if (grant.identity.isEmpty())
        return makeError(ErrorCode::InvalidArgument, QStringLiteral("a token needs an identity"));
    // A random key under which the grant is stored. admit() does not use it up, so the same token
    // can join again.
    const QString token = QUuid::createUuid().toString(QUuid::WithoutBraces);
    std::lock_guard guard(lock_);
    tokens_[token] = grant;
    return token;
}

std::vector<QString> Hub::participantIdentities() const
{
    std::lock_guard guard(lock_);
    std::vector<QString> identities;
    for (const auto &member : members_)
        identities.push_back(member->info.identity);
    return identities;
}

// Empty both when the subscriber is not in the room and when it has asked for no quality on this
// track.
std::optional<VideoQuality> Hub::requestedQuality(const QString &subscriberIdentity, const QString &trackSid) const
{
    std::lock_guard guard(lock_);
    const auto member = memberByIdentity(subscriberIdentity);
    if (!member)
        return std::nullopt;
    const auto it = member->requestedQualities.find(trackSid);
    return it == member->requestedQualities.end() ? std::nullopt : std::optional(it->second);
}

// --- Membership -------------------------------------------------------------------------------

void Hub::join(std::uint64_t ticket, const detail::JoinRequest &request,
               std::shared_ptr<detail::TransportListener> listener, Done<detail::JoinInfo> done)
{
    std::lock_guard guard(lock_);
    PendingJoin pending {ticket, request, std::move(listener), std::move(done)};
    // While joins are held, the completion stays unanswered until releaseJoins() admits the join
    // or leave() discards it.
    if (holding_)
        held_.push_back(std::move(pending));
    else
        admit(std::move(pending));
}

void Hub::admit(PendingJoin pending)
{
    // Tested before the token and cleared before the completion runs, so the error hits one join
    // only, whether its token is good or not. If joins are held, the first one released takes it.
    if (failNextJoin_) {
        pending.done(*std::exchange(failNextJoin_, std::nullopt));
        return;
    }
    const auto grant = tokens_.find(pending.request.token);
    if (grant == tokens_.end()) {
        pending.done(makeError(ErrorCode::Unauthorized, QStringLiteral("the room does not accept this token")));
        return;
    }
    // Keeps identities unique, as memberByIdentity() relies on. The earlier connection goes before
    // the new one is listed, so the others see a departure and then an arrival, and the answer
    // below does not name it.
    if (const auto earlier = memberByIdentity(grant->second.identity))
        remove(earlier, makeError(ErrorCode::DuplicateIdentity, reasonText(ErrorCode::DuplicateIdentity)));

    auto member = std::make_shared<Member>();
    member->ticket = pending.ticket;
    member->listener = pending.listener;
    member->autoSubscribe = pending.request.autoSubscribe;
    ParticipantInfo &info = member->info;
    // Participants and tracks draw on one counter: if this join takes PA_7, a track published next
    // becomes TR_8.
    info.sid = QStringLiteral("PA_%1").arg(nextId_++);
    info.identity = grant->second.identity;
    info.name = grant->second.name;
    info.metadata = grant->second.metadata;
    info.attributes = grant->second.attributes;
    info.permissions = grant->second.permissions;
    info.joinedAtMs = clock_.nowMs();

    // Built before the newcomer enters members_, so the list of others leaves it out and follows
    // the order of joining.
    detail::JoinInfo answer {QStringLiteral("RM_") + name_, name_, info, {}};
    for (const auto &other : members_)
        answer.others.push_back(other->info);
    members_.push_back(member);
    // Goes out before any event to the newcomer, since its listener may hear nothing until the
    // join has completed.
    pending.done(answer);

    for (const auto &other : members_)
        if (other != member)
            other->listener->onParticipantUpdate(info);
    // These tracks were listed in the answer, so the newcomer already knows them when it hears of
    // the subscriptions. Without canSubscribe it gets none, whatever the request said.
    if (member->autoSubscribe && info.permissions.canSubscribe) {
        for (const auto &other : members_) {
            if (other == member)
                continue;
            for (const auto &track : other->info.tracks) {
                member->subscriptions.insert(track.sid);
                member->listener->onTrackSubscribed(other->info.sid, track.sid);
            }
        }
    }
}

void Hub::leave(std::uint64_t ticket)
{
    std::lock_guard guard(lock_);
    // A held join is dropped without an answer, since no completion may run after leaving. A
    // ticket found nowhere changes nothing.
    std::erase_if(held_, [&](const PendingJoin &pending) { return pending.ticket == ticket; });
    if (const auto member = memberByTicket(ticket))
        remove(member, std::nullopt);
}

// Takes the member out and tells the rest. Its own listener hears the reason, or nothing if there
// is none, as when it left by itself. Pass a pointer held outside members_: a reference to an
// element there would be changed by the erase while still in use.
void Hub::remove(const std::shared_ptr<Member> &member, const std::optional<qv::Error> &reason)
{
    std::erase(members_, member);
    if (reason)
        member->listener->onDisconnected(*reason);
    for (const auto &other : members_) {
        // Subscribers get no onTrackUnsubscribed; the departure stands for all of the member's
        // tracks.
        for (const auto &track : member->info.tracks)
            other->subscriptions.erase(track.sid);
        other->listener->onParticipantLeft(member->info.sid);
    }
    // Sent again only if the one leaving was speaking: with PA_1 and PA_2 as speakers, losing PA_1
    // sends a list of PA_2 alone.
    if (std::erase(speakerSids_, member->info.sid) > 0)
        for (const auto &other : members_)
            other->listener->onActiveSpeakers(speakerSids_);
}

std::shared_ptr<Hub::Member> Hub::memberByTicket(std::uint64_t ticket) const
{
    const auto it = std::ranges::find(members_, ticket, &Member::ticket);
    return it == members_.end() ? nullptr : *it;
}

std::shared_ptr<Hub::Member> Hub::memberByIdentity(const QString &identity) const
{
    const auto it = std::ranges::find_if(members_, [&](const auto &m) { return m->info.identity == identity; });
    return it == members_.end() ? nullptr : *it;
}

std::shared_ptr<Hub::Member> Hub::publisherOf(const QString &trackSid) const
{
    const auto it = std::ranges::find_if(members_, [&](const auto &m) {
        return std::ranges::find(m->info.tracks, trackSid, &TrackInfo::sid) != m->info.tracks.end();
    });
    return it == members_.end() ? nullptr : *it;
}

// The changed participant is told too, so its own room hears of changes made on the server's side,
// such as new permissions.
void Hub::broadcastUpdate(const Member &changed)
{
    for (const auto &member : members_)
        member->listener->onParticipantUpdate(changed.info);
}

// Destinations are identities. With a, b and c in the room, a sending to {a, b} reaches only b,
// and a sending to {} reaches b and c. Identities not in the room are passed over without an
// error, and a null sender leaves nobody out.
std::vector<std::shared_ptr<Hub::Member>> Hub::recipients(const Member *sender,
                                                          const std::vector<QString> &destinations) const
{
    std::vector<std::shared_ptr<Member>> chosen;
    for (const auto &member : members_) {
        if (member.get() == sender)
            continue;
        if (destinations.empty() || std::ranges::find(destinations, member->info.identity) != destinations.end())
            chosen.push_back(member);
    }
    return chosen;
}

// Runs a connection's request under the lock, or answers notJoined() when the ticket has no
// member, for instance after a removal. The request finishes before serve() returns, so the
// lambdas passed in may capture by reference. Each must call done once on every path.
template <class T, class F> void Hub::serve(std::uint64_t ticket, const Done<T> &done, F &&request)
{
    std::lock_guard guard(lock_);
    const auto member = memberByTicket(ticket);
    if (!member)
        return done(notJoined());
    request(member);
}

// The counterpart of serve() for the server's side: it finds the member by identity and returns
// the outcome instead of passing it to a completion.
template <class F> qv::Result<void> Hub::withParticipant(const QString &identity, F &&change)
{
    std::lock_guard guard(lock_);
    const auto member = memberByIdentity(identity);
    if (!member)
        return noSuchParticipant(identity);
    return change(member);
}

// Removes the track and the subscriptions to it but tells nobody; that is left to the caller.
// False when this publisher has no such track, so a member cannot drop another's.
bool Hub::dropTrack(Member &publisher, const QString &trackSid)
{
    if (std::erase_if(publisher.info.tracks, [&](const TrackInfo &t) { return t.sid == trackSid; }) == 0)
        return false;
    for (const auto &member : members_)
        member->subscriptions.erase(trackSid);
    return true;
}

qv::Error Hub::notJoined() const
{
    return makeError(ErrorCode::NotConnected, QStringLiteral("the participant is not in the room"));
}

// --- Tracks -----------------------------------------------------------------------------------

void Hub::publishTrack(std::uint64_t ticket, const TrackInfo &request, Done<TrackInfo> done)
{
    serve(ticket, done, [&](const std::shared_ptr<Member> &member) {
        if (!member->info.permissions.allowsPublishing(request.source))
            return done(denied(QStringLiteral("publish this track")));
        TrackInfo track = request;
        track.sid = QStringLiteral("TR_%1").arg(nextId_++);
        member->info.tracks.push_back(track);
        // The publisher learns the sid first, then everyone gets the new track list, then
        // subscribers hear of the subscription. Subscribing them earlier would name a track they
        // have not been told of.
        done(track);
        broadcastUpdate(*member);
        for (const auto &other : members_) {
            if (other == member || !other->autoSubscribe || !other->info.permissions.canSubscribe)
                continue;
            other->subscriptions.insert(track.sid);
            other->listener->onTrackSubscribed(member->info.sid, track.sid);
        }
    });
}

void Hub::unpublishOwnTrack(std::uint64_t ticket, const QString &trackSid, Done<void> done)
{
    serve(ticket, done, [&](const std::shared_ptr<Member> &member) {
        if (!dropTrack(*member, trackSid))
            return done(noSuchTrack());
        done({});
        // Subscribers learn of the loss from this update, whose track list no longer has the sid;
        // no onTrackUnsubscribed is sent.
        broadcastUpdate(*member);
    });
}

void Hub::setTrackMuted(std::uint64_t ticket, const QString &trackSid, bool muted, Done<void> done)
{
    serve(ticket, done, [&](const std::shared_ptr<Member> &member) {
        TrackInfo *track = findTrack(member->info, trackSid);
        if (!track)
            return done(noSuchTrack());
        // Subscriptions stay in place; sendVideoFrame() reads this flag and drops frames until the
        // track is unmuted.
        track->muted = muted;
        done({});
        broadcastUpdate(*member);
    });
}

void Hub::setSubscribed(std::uint64_t ticket, const QString &trackSid, bool subscribed, Done<void> done)
{
    serve(ticket, done, [&](const std::shared_ptr<Member> &member) {
        const auto publisher = publisherOf(trackSid);
        // A member's own track counts as not found, which keeps it out of its own subscriptions.
        if (!publisher || publisher == member)
            return done(noSuchTrack());
        if (subscribed && !member->info.permissions.canSubscribe)
            return done(denied(QStringLiteral("subscribe")));
        // Only a real change sends an event: subscribing twice gives one onTrackSubscribed, yet
        // both calls are answered with success.
        if (subscribed && member->subscriptions.insert(trackSid).second)
            member->listener->onTrackSubscribed(publisher->info.sid, trackSid);
        else if (!subscribed && member->subscriptions.erase(trackSid) > 0)
            member->listener->onTrackUnsubscribed(publisher->info.sid, trackSid);
        done({});
    });
}

void Hub::setVideoQuality(std::uint64_t ticket, const QString &trackSid, VideoQuality quality, Done<void> done)
{
    serve(ticket, done, [&](const std::shared_ptr<Member> &member) {
        if (!publisherOf(trackSid))
            return done(noSuchTrack());
        // Kept for requestedQuality() to read; sendVideoFrame() passes on the same frame whatever
        // was asked. A later request replaces the earlier one.
        member->requestedQualities[trackSid] = quality;
        done({});
    });
}

void Hub::sendVideoFrame(std::uint64_t ticket, const QString &trackSid, const qv::VideoFrame &frame)
{
    std::lock_guard guard(lock_);
    const auto member = memberByTicket(ticket);
    const TrackInfo *track = member ? findTrack(member->info, trackSid) : nullptr;
    // There is no completion to answer, so a frame without a member, without a track or for a
    // muted track is dropped silently.
    if (!track || track->muted)
        return;
    // The sender needs no exception, as it is never subscribed to its own tracks. Listeners run on
    // the caller's thread under the lock, so a slow one holds up the whole room.
    for (const auto &other : members_)
        if (other->subscriptions.contains(trackSid))
            other->listener->onVideoFrame(trackSid, frame);
}

// --- Participant state and data ---------------------------------------------------------------

void Hub::updateParticipant(std::uint64_t ticket, std::optional<QString> name, std::optional<QString> metadata,
                            std::optional<Attributes> attributes, Done<void> done)
{
    serve(ticket, done, [&](const std::shared_ptr<Member> &member) {
        if (!member->info.permissions.canUpdateMetadata)
            return done(denied(QStringLiteral("update its metadata")));
        if (name)
            member->info.name = *name;
        if (metadata)
            member->info.metadata = *metadata;
        // Attributes are merged, and an empty value deletes its key: {a: 1, b: 2} updated with an
        // empty a and c: 3 becomes {b: 2, c: 3}.
        if (attributes) {
            for (const auto &[key, value] : *attributes) {
                if (value.isEmpty())
                    member->info.attributes.erase(key);
                else
                    member->info.attributes[key] = value;
            }
        }
        done({});
        broadcastUpdate(*member);
    });
}

void Hub::publishData(std::uint64_t ticket, const detail::DataPacket &packet, Done<void> done)
{
    serve(ticket, done, [&](const std::shared_ptr<Member> &member) {
        if (!member->info.permissions.canPublishData)
            return done(denied(QStringLiteral("publish data")));
        detail::DataPacket relayed = packet;
        // Taken from the member's record, so an identity already in the packet is overwritten.
        relayed.senderIdentity = member->info.identity;
        for (const auto &recipient : recipients(member.get(), packet.destinations))
            recipient->listener->onData(relayed);
        done({});
    });
}

void Hub::openByteStream(std::uint64_t ticket, const ByteStreamInfo &info, const std::vector<QString> &destinations,
                         Done<void> done)
{
    serve(ticket, done, [&](const std::shared_ptr<Member> &member) {
        if (!member->info.permissions.canPublishData)
            return done(denied(QStringLiteral("publish data")));
        if (member->outgoingStreams.contains(info.id))
            return done(makeError(ErrorCode::InvalidState, QStringLiteral("a stream with this id is open")));
        // Remembered so that chunks and the close go by the same destinations without the sender
        // naming them again.
        member->outgoingStreams[info.id] = destinations;
        for (const auto &recipient : recipients(member.get(), destinations))
            recipient->listener->onByteStreamOpened(info, member->info.identity);
        done({});
    });
}

void Hub::writeByteStream(std::uint64_t ticket, const QString &streamId, const QByteArray &chunk, Done<void> done)
{
    serve(ticket, done, [&](const std::shared_ptr<Member> &member) {
        const auto stream = member->outgoingStreams.find(streamId);
        if (stream == member->outgoingStreams.end())
            return done(noSuchStream());
        // Worked out afresh for each chunk, so a recipient that has left is no longer in the list.
        for (const auto &recipient : recipients(member.get(), stream->second))
            recipient->listener->onByteStreamChunk(streamId, chunk);
        done({});
    });
}

void Hub::closeByteStream(std::uint64_t ticket, const QString &streamId, const std::optional<QString> &reason,
                          Done<void> done)
{
    serve(ticket, done, [&](const std::shared_ptr<Member> &member) {
        const auto stream = member->outgoingStreams.find(streamId);
        if (stream == member->outgoingStreams.end())
            return done(noSuchStream());
        for (const auto &recipient : recipients(member.get(), stream->second))
            recipient->listener->onByteStreamClosed(streamId, reason);
        // Comes after the loop because it destroys the destinations read there. From here on the
        // sender may open a stream with this id again.
        member->outgoingStreams.erase(stream);
        done({});
    });
}

// --- Faults and server-side changes -----------------------------------------------------------

void Hub::failNextJoin(qv::Error error)
{
    std::lock_guard guard(lock_);
    failNextJoin_ = std::move(error);
}

void Hub::holdJoins()
{
    std::lock_guard guard(lock_);
    holding_ = true;
}

void Hub::releaseJoins()
{
    std::lock_guard guard(lock_);
    holding_ = false;
    // Joins are admitted in the order they came. If two share an identity, both are answered, and
    // the later one then removes the earlier.
    for (auto &pending : std::exchange(held_, {}))
        admit(std::move(pending));
}

qv::Result<void> Hub::interrupt(const QString &identity)
{
    return withParticipant(identity, [&](const std::shared_ptr<Member> &member) -> qv::Result<void> {
        // The member keeps its place, tracks and subscriptions, and the others are not told. The
        // mark decides which way disconnect() goes.
        member->away = true;
        member->listener->onReconnecting();
        return {};
    });
}

qv::Result<void> Hub::resume(const QString &identity)
{
    return withParticipant(identity, [&](const std::shared_ptr<Member> &member) -> qv::Result<void> {
        member->away = false;
        member->listener->onReconnected();
        return {};
    });
}

qv::Result<void> Hub::disconnect(const QString &identity, ErrorCode reason)
{
    return withParticipant(identity, [&](const std::shared_ptr<Member> &member) -> qv::Result<void> {
        // A participant away finds no session when it comes back, and joins afresh.
        if (member->away)
            requireRejoin(member, QStringLiteral("the server lost the session"));
        else
            remove(member, makeError(reason, reasonText(reason)));
        return {};
    });
}

qv::Result<void> Hub::forceReconnect(const QString &identity)
{
    return withParticipant(identity, [&](const std::shared_ptr<Member> &member) -> qv::Result<void> {
        requireRejoin(member, QStringLiteral("the server asked for a fresh join"));
        return {};
    });
}

void Hub::requireRejoin(const std::shared_ptr<Member> &member, const QString &why)
{
    // No reason is given, because onDisconnected would end the room for this listener, while
    // onRejoinRequired lets it join again. The others simply see the participant leave.
    remove(member, std::nullopt);
    member->listener->onRejoinRequired(makeError(ErrorCode::NetworkLost, why));
}

void Hub::deleteRoom()
{
    std::lock_guard guard(lock_);
    // Walks a copy, since remove() erases from members_. Those still left hear of each removal:
    // with a, b and c, a hears only its own disconnect, while b hears a leave first.
    for (const auto &member : std::vector(members_))
        remove(member, makeError(ErrorCode::RoomDeleted, reasonText(ErrorCode::RoomDeleted)));
}

qv::Result<void> Hub::setActiveSpeakers(const std::vector<QString> &identities)
{
    std::lock_guard guard(lock_);
    // Every identity is looked up before anything is stored, so one unknown name leaves the old
    // speakers in place and sends nothing.
    std::vector<QString> sids;
    for (const auto &identity : identities) {
        const auto member = memberByIdentity(identity);
        if (!member)
            return noSuchParticipant(identity);
        sids.push_back(member->info.sid);
    }
    speakerSids_ = sids;
    for (const auto &member : members_)
        member->listener->onActiveSpeakers(sids);
    return {};
}

qv::Result<void> Hub::setConnectionQuality(const QString &identity, ConnectionQuality quality)
{
    return withParticipant(identity, [&](const std::shared_ptr<Member> &member) -> qv::Result<void> {
        // The member hears of its own quality too. The value is not stored, so someone who joins
        // later is not told of it.
        for (const auto &other : members_)
            other->listener->onConnectionQuality(member->info.sid, quality);
        return {};
    });
}

qv::Result<void> Hub::setPermissions(const QString &identity, const ParticipantPermissions &permissions)
{
    return withParticipant(identity, [&](const std::shared_ptr<Member> &member) -> qv::Result<void> {
        member->info.permissions = permissions;
        if (!permissions.canSubscribe) {
            // The set is emptied first, then each lost subscription is reported. Granting
            // canSubscribe again does not bring them back; they have to be asked for anew.
            for (const auto &trackSid : std::exchange(member->subscriptions, {}))
                if (const auto publisher = publisherOf(trackSid))
                    member->listener->onTrackUnsubscribed(publisher->info.sid, trackSid);
        }
        broadcastUpdate(*member);
        return {};
    });
}

qv::Result<void> Hub::unpublishTrack(const QString &identity, const QString &trackSid)
{
    return withParticipant(identity, [&](const std::shared_ptr<Member> &member) -> qv::Result<void> {
        if (!dropTrack(*member, trackSid))
            return noSuchTrack();
        // The publisher did not ask for this, so it is told by an event; unpublishOwnTrack()
        // answers a completion instead.
        member->listener->onLocalTrackUnpublished(trackSid);
        broadcastUpdate(*member);
        return {};
    });
}

void Hub::sendData(const QByteArray &payload, const QString &topic, const std::vector<QString> &destinations)
{
    std::lock_guard guard(lock_);
    // The empty sender marks data from the server, and the null given to recipients() means no
    // member is skipped as the sender.
    const detail::DataPacket packet {payload, topic, true, QString(), destinations};
    for (const auto &recipient : recipients(nullptr, destinations))
        recipient->listener->onData(packet);
}

} // namespace livekit
