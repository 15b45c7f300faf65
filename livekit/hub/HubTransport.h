/*
 * Lets a room use an in-process Hub through the same RoomTransport interface as any other backend.
 * Each object pairs a shared hub with a ticket of its own, and both stay fixed for its lifetime.
 * Requests carry that ticket, and the hub reports back through the listener given to join() and
 * the callback given with each request.
 */
#pragma once

#include "livekit/core/RoomTransport.h"
#include "livekit/hub/Hub.h"

namespace livekit::detail {

// A room's connection to an in-process hub: every request goes straight to the hub, which
// answers before returning.
class HubTransport final : public RoomTransport {
public:
    // `hub` must not be null: the calls dereference it unchecked, the destructor's included.
    explicit HubTransport(std::shared_ptr<Hub> hub);
    ~HubTransport() override;

    void join(const JoinRequest &request, std::shared_ptr<TransportListener> listener, Done<JoinInfo> done) override;
    void leave() override;
    void publishTrack(const PublishRequest &request, Done<TrackInfo> done) override;
    void unpublishTrack(const QString &trackSid, Done<void> done) override;
    void setTrackMuted(const QString &trackSid, bool muted, Done<void> done) override;
    void updateLocalParticipant(std::optional<QString> name, std::optional<QString> metadata,
                                std::optional<Attributes> attributes, Done<void> done) override;
    void publishData(const DataPacket &packet, Done<void> done) override;
    void openByteStream(const ByteStreamInfo &info, const std::vector<QString> &destinations, Done<void> done) override;
    void writeByteStream(const QString &streamId, const QByteArray &chunk, Done<void> done) override;
    void closeByteStream(const QString &streamId, const std::optional<QString> &reason, Done<void> done) override;
    void setSubscribed(const QString &trackSid, bool subscribed, Done<void> done) override;
    void setVideoQuality(const QString &trackSid, VideoQuality quality, Done<void> done) override;
    void sendVideoFrame(const QString &trackSid, const qv::VideoFrame &frame) override;
    // The hub carries no sound.
    void setRemoteAudioVolume(const QString &, double) override {}

private:
    // Shared ownership keeps the hub alive while a transport still refers to it, so the leave() in
    // the destructor has a hub to reach.
    const std::shared_ptr<Hub> hub_;
    // Identifies the connection rather than the participant, so two transports joining with the
    // same identity stay distinct to the hub.
    const std::uint64_t ticket_;
};

} // namespace livekit::detail
