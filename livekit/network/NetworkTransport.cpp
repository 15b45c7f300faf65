/*
 * Passes each call of the room's transport interface on to the one NetworkSession it owns, adding
 * no state, checks or thread hops of its own. Sinks such as the listener and the completions are
 * moved through, while requests, packets and frames go on by reference. Results come back through
 * the `done` callbacks or the listener, not as return values. Moving to the right queue and
 * refusing calls made outside a joined phase are left to the session.
 */
#include "livekit/network/NetworkTransport.h"

#include "livekit/network/NetworkSession.h"

namespace livekit::network {

// The session exists from construction and the const pointer is never reseated, so the forwards
// below need no null check.
NetworkTransport::NetworkTransport(qv::Services services)
    : session_(std::make_unique<NetworkSession>(services))
{}

// Defaulted here because unique_ptr's deleter needs the complete NetworkSession, which the header
// only forward-declares.
NetworkTransport::~NetworkTransport() = default;

void NetworkTransport::join(const detail::JoinRequest &request, std::shared_ptr<detail::TransportListener> listener,
                            detail::Done<detail::JoinInfo> done)
{
    session_->join(request, std::move(listener), std::move(done));
}

void NetworkTransport::leave()
{
    session_->leave();
}

void NetworkTransport::publishTrack(const detail::PublishRequest &request, detail::Done<detail::TrackInfo> done)
{
    session_->publishTrack(request, std::move(done));
}

void NetworkTransport::unpublishTrack(const QString &trackSid, detail::Done<void> done)
{
    session_->unpublishTrack(trackSid, std::move(done));
}

void NetworkTransport::setTrackMuted(const QString &trackSid, bool muted, detail::Done<void> done)
{
    session_->setTrackMuted(trackSid, muted, std::move(done));
}

void NetworkTransport::updateLocalParticipant(std::optional<QString> name, std::optional<QString> metadata,
                                              std::optional<Attributes> attributes, detail::Done<void> done)
{
    session_->updateLocalParticipant(std::move(name), std::move(metadata), std::move(attributes), std::move(done));
}

void NetworkTransport::publishData(const detail::DataPacket &packet, detail::Done<void> done)
{
    session_->publishData(packet, std::move(done));
}

void NetworkTransport::openByteStream(const ByteStreamInfo &info, const std::vector<QString> &destinations,
                                      detail::Done<void> done)
{
    session_->openByteStream(info, destinations, std::move(done));
}

void NetworkTransport::writeByteStream(const QString &streamId, const QByteArray &chunk, detail::Done<void> done)
{
    session_->writeByteStream(streamId, chunk, std::move(done));
}

void NetworkTransport::closeByteStream(const QString &streamId, const std::optional<QString> &reason,
                                       detail::Done<void> done)
{
    session_->closeByteStream(streamId, reason, std::move(done));
}

void NetworkTransport::setSubscribed(const QString &trackSid, bool subscribed, detail::Done<void> done)
{
    session_->setSubscribed(trackSid, subscribed, std::move(done));
}

void NetworkTransport::setVideoQuality(const QString &trackSid, VideoQuality quality, detail::Done<void> done)
{
    session_->setVideoQuality(trackSid, quality, std::move(done));
}

void NetworkTransport::setRemoteAudioVolume(const QString &trackSid, double volume)
{
    session_->setRemoteAudioVolume(trackSid, volume);
}

// Called for every captured frame from its capture thread, so it hands on the reference without
// copying the frame.
void NetworkTransport::sendVideoFrame(const QString &trackSid, const qv::VideoFrame &frame)
{
    session_->sendVideoFrame(trackSid, frame);
}

} // namespace livekit::network
