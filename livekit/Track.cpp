/*
 * Holds the state tracks share and routes mute requests. An unpublished track is muted on the spot
 * through applyMute(), while a published one hands the request to its room. Remote audio volume is
 * stored first and then passed to the transport.
 */
#include "livekit/Track.h"

#include "livekit/RemoteAudioTrack.h"
#include "livekit/core/RoomCore.h"

#include <algorithm>
#include <cmath>

namespace livekit {

Track::Track(QString name, TrackKind kind, TrackSource source)
    : name_(std::move(name))
    , kind_(kind)
    , source_(source)
{}

Track::~Track() = default;

QString Track::sid() const
{
    std::lock_guard guard(lock_);
    return sid_;
}

bool Track::isMuted() const
{
    std::lock_guard guard(lock_);
    return muted_;
}

// Room, sid and mute state are read under one lock, so they belong to the same moment.
Track::Link Track::link() const
{
    std::lock_guard guard(lock_);
    return {room_, sid_, muted_};
}

void Track::setMuted(bool muted)
{
    std::lock_guard guard(lock_);
    muted_ = muted;
}

qv::Result<void> Track::applyMute(bool muted)
{
    setMuted(muted);
    return {};
}

void Track::requestMute(bool muted, Completion<void> done, qv::Executor &where)
{
    auto finish = detail::bindCompletion(std::move(done), where);
    const Link published = link();
    if (!published.room) {
        finish(applyMute(muted));
        return;
    }
    published.room->call(finish,
                         [&](detail::RoomCore &core) { core.requests().setTrackMuted(published.sid, muted, finish); });
}

void RemoteAudioTrack::setVolume(double volume)
{
    // NaN is tested first because std::clamp would let it through; 1.5 becomes 1.0 and -0.2
    // becomes 0.0.
    const double kept = std::isnan(volume) ? 0.0 : std::clamp(volume, 0.0, 1.0);
    {
        std::lock_guard guard(volumeLock_);
        volume_ = kept;
    }
    // Without a room the volume is just kept for volume() to return.
    const Link subscribed = link();
    if (!subscribed.room)
        return;
    std::shared_ptr<detail::RoomTransport> transport;
    subscribed.room->with([&](detail::RoomCore &core) { transport = core.mediaTransport(); });
    if (transport)
        transport->setRemoteAudioVolume(subscribed.sid, kept);
}

double RemoteAudioTrack::volume() const
{
    std::lock_guard guard(volumeLock_);
    return volume_;
}

} // namespace livekit
