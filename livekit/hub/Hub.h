#pragma once

#include "livekit/ErrorCode.h"
#include "livekit/Participant.h"
#include "livekit/core/RoomTransport.h"
#include "platform/base/Clock.h"

#include <QString>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace livekit {

namespace detail {
class HubTransport;
} // namespace detail

// Who a hub token admits, and as what.
struct HubGrant {
    QString identity;
    QString name;
    QString metadata;
    Attributes attributes;
    ParticipantPermissions permissions;
};

// An in-process LiveKit room: every Room connected to "hub://<name>" joins it and sees the
// others' participants, tracks (frames included), data, byte streams, attributes, speaking state
// and quality. It does what a server decides (tokens, permissions, routing, duplicate
// identities) and, for tests, the faults a network and a server produce. It simulates no
// bandwidth: a subscriber's chosen quality is recorded, every frame is forwarded.
//
// Every method may be called from any thread.
class Hub final : public std::enable_shared_from_this<Hub> {
public:
    // `name` is lower-case letters, digits and '-'; it must not name a live hub.
    static qv::Result<std::shared_ptr<Hub>> create(const QString &name, qv::Clock &clock = qv::SystemClock::shared());
    // The live hub of that name, for Room's backend choice.
    static std::shared_ptr<Hub> find(const QString &name);
    ~Hub();

    QString name() const { return name_; }
    // "hub://<name>", the URL rooms connect to.
    QString url() const;

    // A token for Room::connect. Fails for an empty identity.
    qv::Result<QString> issueToken(const HubGrant &grant);
    // Identities in the room, in the order they joined.
    std::vector<QString> participantIdentities() const;
    // What a subscriber last asked for a track; none when it never asked.
    std::optional<VideoQuality> requestedQuality(const QString &subscriberIdentity, const QString &trackSid) const;

    // Faults. A participant given by identity must be in the room (else NotFound).
    void failNextJoin(qv::Error error);
    // Joins wait until released: rooms stay Connecting.
    void holdJoins();
    void releaseJoins();
    // The participant's signal connection drops (Reconnecting) and comes back (Reconnected).
    qv::Result<void> interrupt(const QString &identity);
    qv::Result<void> resume(const QString &identity);
    // The server ends the participant's connection for `reason` (ParticipantRemoved,
    // DuplicateIdentity, ServerShutdown, NetworkLost ...); the others see it leave. A participant
    // interrupted finds no session when it comes back and joins afresh.
    qv::Result<void> disconnect(const QString &identity, ErrorCode reason);
    // The server asks the participant to join afresh: its session ends (the others see it leave)
    // and its room joins again with the same token.
    qv::Result<void> forceReconnect(const QString &identity);
    // Everyone is disconnected with RoomDeleted.
    void deleteRoom();

    // Server-side changes.
    qv::Result<void> setActiveSpeakers(const std::vector<QString> &identities);
    qv::Result<void> setConnectionQuality(const QString &identity, ConnectionQuality quality);
    qv::Result<void> setPermissions(const QString &identity, const ParticipantPermissions &permissions);
    // Withdraws a track as a server would, e.g. after a permission change.
    qv::Result<void> unpublishTrack(const QString &identity, const QString &trackSid);
    // Data from the server itself; no destinations means everyone.
    void sendData(const QByteArray &payload, const QString &topic, const std::vector<QString> &destinations = {});

private:
    friend class detail::HubTransport;
    struct Member;
    struct PendingJoin;

    Hub(QString name, qv::Clock &clock);

    // The server side of HubTransport; `ticket` tells one connection from another.
    void join(std::uint64_t ticket, const detail::JoinRequest &request,
              std::shared_ptr<detail::TransportListener> listener, detail::Done<detail::JoinInfo> done);
    void leave(std::uint64_t ticket);
    void publishTrack(std::uint64_t ticket, const detail::TrackInfo &request, detail::Done<detail::TrackInfo> done);
    void unpublishOwnTrack(std::uint64_t ticket, const QString &trackSid, detail::Done<void> done);
    void setTrackMuted(std::uint64_t ticket, const QString &trackSid, bool muted, detail::Done<void> done);
    void updateParticipant(std::uint64_t ticket, std::optional<QString> name, std::optional<QString> metadata,
                           std::optional<Attributes> attributes, detail::Done<void> done);
    void publishData(std::uint64_t ticket, const detail::DataPacket &packet, detail::Done<void> done);
    void openByteStream(std::uint64_t ticket, const ByteStreamInfo &info, const std::vector<QString> &destinations,
                        detail::Done<void> done);
    void writeByteStream(std::uint64_t ticket, const QString &streamId, const QByteArray &chunk,
                         detail::Done<void> done);
    void closeByteStream(std::uint64_t ticket, const QString &streamId, const std::optional<QString> &reason,
                         detail::Done<void> done);
    void setSubscribed(std::uint64_t ticket, const QString &trackSid, bool subscribed, detail::Done<void> done);
    void setVideoQuality(std::uint64_t ticket, const QString &trackSid, VideoQuality quality, detail::Done<void> done);
    void sendVideoFrame(std::uint64_t ticket, const QString &trackSid, const qv::VideoFrame &frame);

    // Runs `request` with the lock held for the member of connection `ticket`, else answers NotConnected.
    template <class T, class F> void serve(std::uint64_t ticket, const detail::Done<T> &done, F &&request);
    // Runs `change` with the lock held for the participant `identity`, else gives NotFound.
    template <class F> qv::Result<void> withParticipant(const QString &identity, F &&change);

    // All below run with lock_ held.
    void admit(PendingJoin pending);
    // Removes a published track and every subscription to it; false when there was none.
    bool dropTrack(Member &publisher, const QString &trackSid);
    std::shared_ptr<Member> memberByTicket(std::uint64_t ticket) const;
    std::shared_ptr<Member> memberByIdentity(const QString &identity) const;
    std::shared_ptr<Member> publisherOf(const QString &trackSid) const;
    void broadcastUpdate(const Member &changed);
    void remove(const std::shared_ptr<Member> &member, const std::optional<qv::Error> &reason);
    // Ends the member's session; its room joins again.
    void requireRejoin(const std::shared_ptr<Member> &member, const QString &why);
    std::vector<std::shared_ptr<Member>> recipients(const Member *sender,
                                                    const std::vector<QString> &destinations) const;
    qv::Error notJoined() const;

    const QString name_;
    qv::Clock &clock_;
    mutable std::mutex lock_;
    std::vector<std::shared_ptr<Member>> members_; // in join order
    std::map<QString, HubGrant> tokens_;
    std::vector<PendingJoin> held_;
    bool holding_ = false;
    std::optional<qv::Error> failNextJoin_;
    std::vector<QString> speakerSids_;
    std::uint64_t nextId_ = 1;
};

} // namespace livekit
