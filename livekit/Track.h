#pragma once

#include "livekit/ErrorCode.h"
#include "livekit/TrackSource.h"

#include <QString>

#include <memory>
#include <mutex>

namespace livekit {

namespace detail {
class CoreHandle;
class RoomCore;
class RoomRequests;
} // namespace detail

// A media track: a local one that this process captures, or a remote one it receives.
class Track {
public:
    virtual ~Track();
    Track(const Track &) = delete;
    Track &operator=(const Track &) = delete;

    // The server's id of the track; empty while a local track is not published.
    QString sid() const;
    QString name() const { return name_; }
    TrackKind kind() const { return kind_; }
    TrackSource source() const { return source_; }
    bool isMuted() const;

protected:
    Track(QString name, TrackKind kind, TrackSource source);

    // Mutes or unmutes a local track, in its room when it is published.
    void requestMute(bool muted, Completion<void> done, qv::Executor &where);
    // What muting does to the track itself; a camera stops or restarts its capture.
    virtual qv::Result<void> applyMute(bool muted);
    void setMuted(bool muted);

    // Where a published local track sends its frames.
    struct Link {
        std::shared_ptr<detail::CoreHandle> room;
        QString sid;
        bool muted = false;
    };
    Link link() const;

private:
    friend class detail::RoomCore;
    friend class detail::RoomRequests;

    const QString name_;
    const TrackKind kind_;
    const TrackSource source_;
    mutable std::mutex lock_;
    QString sid_;
    bool muted_ = false;
    std::shared_ptr<detail::CoreHandle> room_; // a published local track's, a subscribed audio track's
};

} // namespace livekit
