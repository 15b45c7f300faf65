/*
 * Keeps what a room lists about a published track and turns subscription and quality choices into
 * room requests. Identity is fixed at construction, while muting, picture size and the track
 * itself are read under lock_. Requests go through the room handle's call(), which hands them a
 * RoomCore; videoQuality() instead works out its answer from local state.
 */
#include "livekit/TrackPublication.h"

#include "livekit/VideoTrack.h"
#include "livekit/core/RoomCore.h"

namespace livekit {

TrackPublication::TrackPublication(QString sid, QString name, TrackKind kind, TrackSource source)
    : sid_(std::move(sid))
    , name_(std::move(name))
    , kind_(kind)
    , source_(source)
{}

TrackPublication::~TrackPublication() = default;

bool TrackPublication::isMuted() const
{
    std::lock_guard guard(lock_);
    return muted_;
}

VideoDimensions TrackPublication::dimensions() const
{
    std::lock_guard guard(lock_);
    return dimensions_;
}

// The caller gets shared ownership, so the track stays alive for it even if the publication lets
// go.
std::shared_ptr<Track> TrackPublication::track() const
{
    std::lock_guard guard(lock_);
    return track_;
}

RemoteTrackPublication::RemoteTrackPublication(QString sid, QString name, TrackKind kind, TrackSource source,
                                               std::shared_ptr<detail::CoreHandle> room, bool adaptiveStream)
    : TrackPublication(std::move(sid), std::move(name), kind, source)
    , room_(std::move(room))
    , adaptiveStream_(adaptiveStream)
{}

bool RemoteTrackPublication::isSubscribed() const
{
    std::lock_guard guard(lock_);
    return subscribed_;
}

// This does not set subscribed_ itself. The bound completion goes both to call() and to the
// request.
void RemoteTrackPublication::setSubscribed(bool subscribed, Completion<void> done, qv::Executor &where)
{
    auto finish = detail::bindCompletion(std::move(done), where);
    room_->call(finish, [&](detail::RoomCore &core) { core.requests().setSubscribed(sid(), subscribed, finish); });
}

void RemoteTrackPublication::setVideoQuality(VideoQuality quality, Completion<void> done, qv::Executor &where)
{
    auto finish = detail::bindCompletion(std::move(done), where);
    room_->call(finish, [&](detail::RoomCore &core) { core.requests().setVideoQuality(sid(), quality, finish); });
}

VideoQuality RemoteTrackPublication::videoQuality() const
{
    // The layers are copied and the lock released first, because track() below takes the same
    // non-recursive lock_.
    std::vector<VideoDimensions> layers;
    {
        std::lock_guard guard(lock_);
        if (requestedQuality_)
            return *requestedQuality_;
        layers = layers_;
    }
    const auto track = std::dynamic_pointer_cast<VideoTrack>(this->track());
    if (!adaptiveStream_ || !track || layers.size() < 2)
        return VideoQuality::High;
    const VideoDimensions wanted = track->adaptiveStreamSize();
    if (wanted.isEmpty())
        return VideoQuality::High;
    // Both sides must cover the wanted size. With layers 320x180, 640x360 and 1280x720, a wanted
    // 480x270 picks index 1, so Medium; when none is large enough the top layer stays chosen.
    std::size_t chosen = layers.size() - 1;
    for (std::size_t i = 0; i < layers.size(); ++i) {
        if (layers[i].width >= wanted.width && layers[i].height >= wanted.height) {
            chosen = i;
            break;
        }
    }
    // Two layers are low and high; three or more are low, medium and high from the bottom.
    if (chosen == layers.size() - 1)
        return VideoQuality::High;
    return chosen == 0 ? VideoQuality::Low : VideoQuality::Medium;
}

} // namespace livekit
