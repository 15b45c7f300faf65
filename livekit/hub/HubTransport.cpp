/*
 * Passes each transport request to the matching Hub method, adding the ticket that tells the hub
 * which connection is asking. The ticket is drawn once, at construction, and answers come back
 * through the `done` callback handed on with the request. Nothing about the session is kept here,
 * so the hub alone decides whether a request is valid for that ticket.
 */
#include "livekit/hub/HubTransport.h"

#include <atomic>

namespace livekit::detail {
namespace {

std::uint64_t nextTicket()
{
    // Shared by the transports of all hubs in the process, and atomic because they may be built on
    // different threads. The post-increment gives 1 to the first transport and 2 to the second.
    static std::atomic<std::uint64_t> counter {1};
    return counter++;
}

} // namespace

HubTransport::HubTransport(std::shared_ptr<Hub> hub)
    : hub_(std::move(hub))
    , ticket_(nextTicket())
{}

HubTransport::~HubTransport()
{
    // Ends the session when the owner just drops the transport. After an explicit leave() the hub
    // gets a second leave for the same ticket, and one that never joined sends a leave too.
    leave();
}

void HubTransport::join(const JoinRequest &request, std::shared_ptr<TransportListener> listener, Done<JoinInfo> done)
{
    hub_->join(ticket_, request, std::move(listener), std::move(done));
}

void HubTransport::leave()
{
    hub_->leave(ticket_);
}

void HubTransport::publishTrack(const PublishRequest &request, Done<TrackInfo> done)
{
    // Only the track description reaches the hub; nothing else in the request is passed on.
    hub_->publishTrack(ticket_, request.track, std::move(done));
}

void HubTransport::unpublishTrack(const QString &trackSid, Done<void> done)
{
    // Hub::unpublishTrack is the server-side withdrawal by identity; this one acts for the
    // ticket's own member.
    hub_->unpublishOwnTrack(ticket_, trackSid, std::move(done));
}

void HubTransport::setTrackMuted(const QString &trackSid, bool muted, Done<void> done)
{
    hub_->setTrackMuted(ticket_, trackSid, muted, std::move(done));
}

void HubTransport::updateLocalParticipant(std::optional<QString> name, std::optional<QString> metadata,
                                          std::optional<Attributes> attributes, Done<void> done)
{
    hub_->updateParticipant(ticket_, std::move(name), std::move(metadata), std::move(attributes), std::move(done));
}

void HubTransport::publishData(const DataPacket &packet, Done<void> done)
{
    hub_->publishData(ticket_, packet, std::move(done));
}

void HubTransport::openByteStream(const ByteStreamInfo &info, const std::vector<QString> &destinations, Done<void> done)
{
    hub_->openByteStream(ticket_, info, destinations, std::move(done));
}

void HubTransport::writeByteStream(const QString &streamId, const QByteArray &chunk, Done<void> done)
{
    hub_->writeByteStream(ticket_, streamId, chunk, std::move(done));
}

void HubTransport::closeByteStream(const QString &streamId, const std::optional<QString> &reason, Done<void> done)
{
    hub_->closeByteStream(ticket_, streamId, reason, std::move(done));
}

void HubTransport::setSubscribed(const QString &trackSid, bool subscribed, Done<void> done)
{
    hub_->setSubscribed(ticket_, trackSid, subscribed, std::move(done));
}

void HubTransport::setVideoQuality(const QString &trackSid, VideoQuality quality, Done<void> done)
{
    hub_->setVideoQuality(ticket_, trackSid, quality, std::move(done));
}

void HubTransport::sendVideoFrame(const QString &trackSid, const qv::VideoFrame &frame)
{
    // Has no `done`, so the sender gets no answer for a frame.
    hub_->sendVideoFrame(ticket_, trackSid, frame);
}

} // namespace livekit::detail
