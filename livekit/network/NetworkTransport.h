#pragma once

#include "livekit/core/RoomTransport.h"
#include "platform/base/Services.h"

#include <memory>

namespace livekit::network {

class NetworkSession;

// A room's connection to a LiveKit server: v0 signalling over a WebSocket, and a publisher and a
// subscriber PeerConnection (the subscriber one primary) carrying the room's data and media: the
// local tracks go out on the publisher one, the others' tracks come in on the subscriber one.
class NetworkTransport final : public detail::RoomTransport {
public:
    explicit NetworkTransport(qv::Services services);
    ~NetworkTransport() override;

    void join(const detail::JoinRequest &request, std::shared_ptr<detail::TransportListener> listener,
              detail::Done<detail::JoinInfo> done) override;
    void leave() override;
    void publishTrack(const detail::PublishRequest &request, detail::Done<detail::TrackInfo> done) override;
    void unpublishTrack(const QString &trackSid, detail::Done<void> done) override;
    void setTrackMuted(const QString &trackSid, bool muted, detail::Done<void> done) override;
    void updateLocalParticipant(std::optional<QString> name, std::optional<QString> metadata,
                                std::optional<Attributes> attributes, detail::Done<void> done) override;
    void publishData(const detail::DataPacket &packet, detail::Done<void> done) override;
    void openByteStream(const ByteStreamInfo &info, const std::vector<QString> &destinations,
                        detail::Done<void> done) override;
    void writeByteStream(const QString &streamId, const QByteArray &chunk, detail::Done<void> done) override;
    void closeByteStream(const QString &streamId, const std::optional<QString> &reason,
                         detail::Done<void> done) override;
    void setSubscribed(const QString &trackSid, bool subscribed, detail::Done<void> done) override;
    void setVideoQuality(const QString &trackSid, VideoQuality quality, detail::Done<void> done) override;
    void setRemoteAudioVolume(const QString &trackSid, double volume) override;
    void sendVideoFrame(const QString &trackSid, const qv::VideoFrame &frame) override;

private:
    const std::unique_ptr<NetworkSession> session_;
};

} // namespace livekit::network
