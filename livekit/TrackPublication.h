#pragma once

#include "livekit/MediaParameters.h"
#include "livekit/PublishOptions.h"
#include "livekit/Track.h"

#include <QString>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace livekit {

// A track as the room lists it for a participant: present from its publication until it is
// unpublished, whether or not its media is received.
class TrackPublication {
public:
    virtual ~TrackPublication();
    TrackPublication(const TrackPublication &) = delete;
    TrackPublication &operator=(const TrackPublication &) = delete;

    QString sid() const { return sid_; }
    QString name() const { return name_; }
    TrackKind kind() const { return kind_; }
    TrackSource source() const { return source_; }
    bool isMuted() const;
    // The published picture size of a video track; empty for audio.
    VideoDimensions dimensions() const;
    // The track; none while a remote track is not subscribed.
    std::shared_ptr<Track> track() const;
    virtual bool isSubscribed() const = 0;

protected:
    TrackPublication(QString sid, QString name, TrackKind kind, TrackSource source);

    mutable std::mutex lock_;

private:
    friend class detail::RoomCore;
    friend class detail::RoomRequests;

    const QString sid_;
    const QString name_;
    const TrackKind kind_;
    const TrackSource source_;
    bool muted_ = false;
    VideoDimensions dimensions_;
    std::shared_ptr<Track> track_;
};

// A track this participant publishes, with the options it was published with.
class LocalTrackPublication final : public TrackPublication {
public:
    bool isSubscribed() const override { return true; }
    std::optional<VideoPublishOptions> videoPublishOptions() const { return videoOptions_; }
    std::optional<AudioPublishOptions> audioPublishOptions() const { return audioOptions_; }

private:
    friend class detail::RoomCore;
    friend class detail::RoomRequests;
    using TrackPublication::TrackPublication;

    std::optional<VideoPublishOptions> videoOptions_;
    std::optional<AudioPublishOptions> audioOptions_;
};

// A track another participant publishes.
class RemoteTrackPublication final : public TrackPublication {
public:
    bool isSubscribed() const override;
    // Asks to receive (or stop receiving) the track; the track arrives with onTrackSubscribed.
    void setSubscribed(bool subscribed, Completion<void> done = {}, qv::Executor &where = qv::mainExecutor());
    // Asks for a simulcast layer of a video track; it holds until asked again.
    void setVideoQuality(VideoQuality quality, Completion<void> done = {}, qv::Executor &where = qv::mainExecutor());
    // The layer received: the one asked for, else with adaptive stream the smallest layer that
    // covers the track's renderers, else the top layer.
    VideoQuality videoQuality() const;

private:
    friend class detail::RoomCore;
    friend class detail::RoomRequests;
    RemoteTrackPublication(QString sid, QString name, TrackKind kind, TrackSource source,
                           std::shared_ptr<detail::CoreHandle> room, bool adaptiveStream);

    const std::shared_ptr<detail::CoreHandle> room_;
    const bool adaptiveStream_;
    bool subscribed_ = false;
    std::optional<VideoQuality> requestedQuality_;
    std::vector<VideoDimensions> layers_; // smallest first; the last is the top layer
};

} // namespace livekit
