/*
 * Carries server events from whatever thread a transport calls on to the room's event thread.
 * Apart from video frames, each event becomes a closure with copies of its arguments, and post()
 * hands it to the core through the shared handle, along with the number of the session it came
 * from. Frames skip that queue. Nothing in the listener changes after construction, so it needs no
 * lock of its own.
 */
#pragma once

#include "livekit/core/CoreHandle.h"
#include "livekit/core/RoomCore.h"
#include "livekit/core/RoomTransport.h"

namespace livekit::detail {

// Server events of one connection, forwarded to the room's event thread. Once the room has
// moved on to another connection (or is gone), they fall away.
class SessionListener final : public TransportListener {
public:
    SessionListener(std::shared_ptr<CoreHandle> handle, std::uint64_t session)
        : handle_(std::move(handle))
        , session_(session)
    {}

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
        // The [=] copies the strings behind the reference parameters. As no member is named, the
        // listener itself is not captured, and a queued handler does not depend on it.
        post([=](RoomCore &core) { core.handleTrackSubscribed(participantSid, trackSid); });
    }
    void onTrackUnsubscribed(const QString &participantSid, const QString &trackSid) override
    {
        post([=](RoomCore &core) { core.handleTrackUnsubscribed(participantSid, trackSid); });
    }
    void onVideoFrame(const QString &trackSid, const qv::VideoFrame &frame) override
    {
        // A frame skips post() and carries no session number, so routeVideoFrame has only the
        // track sid to go by. Both arguments are held by reference, so the lambda must not be kept
        // after this call returns.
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
    void onRejoinRequired(const qv::Error &why) override
    {
        post([why](RoomCore &core) { core.handleRejoinRequired(why); });
    }

private:
    template <class F> void post(F handler)
    {
        // The outer lambda borrows handler for the length of this call; the inner one is queued,
        // so it owns a copy. It still refers to core, which must outlive it.
        handle_->with([&](RoomCore &core) { core.postForSession(session_, [&core, handler] { handler(core); }); });
    }

    const std::shared_ptr<CoreHandle> handle_;
    const std::uint64_t session_;
};

} // namespace livekit::detail
