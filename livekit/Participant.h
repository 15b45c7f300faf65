#pragma once

#include "livekit/ConnectionState.h"
#include "livekit/PublishOptions.h"
#include "livekit/TrackPublication.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace livekit {

struct ParticipantPermissions {
    bool canSubscribe = true;
    bool canPublish = true;
    bool canPublishData = true;
    bool canUpdateMetadata = true;
    // The sources it may publish; empty means every source.
    std::vector<TrackSource> canPublishSources;
    bool hidden = false;

    // May publish a track of `source`: publishing is allowed and the source list is empty or names it.
    bool allowsPublishing(TrackSource source) const;

    bool operator==(const ParticipantPermissions &) const = default;
};

// A member of the room. Its state changes on the room's event thread and may be read anywhere.
class Participant {
public:
    virtual ~Participant();
    Participant(const Participant &) = delete;
    Participant &operator=(const Participant &) = delete;

    virtual bool isLocal() const = 0;

    // Empty until the room is connected (for the local participant).
    QString sid() const;
    QString identity() const;
    QString name() const;
    QString metadata() const;
    Attributes attributes() const;
    ParticipantPermissions permissions() const;
    ConnectionQuality connectionQuality() const;
    bool isSpeaking() const;
    // Milliseconds since 1970; none when the server did not say.
    std::optional<std::int64_t> joinedAtMs() const;
    // In the order the tracks were published.
    std::vector<std::shared_ptr<TrackPublication>> trackPublications() const;
    // The first publication of a source; none when there is none.
    std::shared_ptr<TrackPublication> trackPublication(TrackSource source) const;

protected:
    Participant() = default;

    mutable std::mutex lock_;

private:
    friend class detail::RoomCore;
    friend class detail::RoomRequests;

    QString sid_;
    QString identity_;
    QString name_;
    QString metadata_;
    Attributes attributes_;
    ParticipantPermissions permissions_;
    ConnectionQuality quality_ = ConnectionQuality::Unknown;
    bool speaking_ = false;
    std::optional<std::int64_t> joinedAtMs_;
    std::vector<std::shared_ptr<TrackPublication>> publications_;
};

} // namespace livekit
