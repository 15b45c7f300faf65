/*
 * Gives read access to a participant's state from any thread. Each getter takes lock_ and returns
 * a copy, so callers hold no lock while they use the result. Two getters called in a row may see
 * different moments, because the lock is released in between.
 */
#include "livekit/Participant.h"

#include "livekit/RemoteParticipant.h"

#include <algorithm>

namespace livekit {

// With canPublish true and canPublishSources holding only Camera, Camera passes and
// ScreenShareVideo does not; with canPublish false the list is not looked at.
bool ParticipantPermissions::allowsPublishing(TrackSource source) const
{
    return canPublish &&
           (canPublishSources.empty() || std::ranges::find(canPublishSources, source) != canPublishSources.end());
}

Participant::~Participant() = default;

QString Participant::sid() const
{
    std::lock_guard guard(lock_);
    return sid_;
}

QString Participant::identity() const
{
    std::lock_guard guard(lock_);
    return identity_;
}

QString Participant::name() const
{
    std::lock_guard guard(lock_);
    return name_;
}

QString Participant::metadata() const
{
    std::lock_guard guard(lock_);
    return metadata_;
}

Attributes Participant::attributes() const
{
    std::lock_guard guard(lock_);
    return attributes_;
}

ParticipantPermissions Participant::permissions() const
{
    std::lock_guard guard(lock_);
    return permissions_;
}

ConnectionQuality Participant::connectionQuality() const
{
    std::lock_guard guard(lock_);
    return quality_;
}

bool Participant::isSpeaking() const
{
    std::lock_guard guard(lock_);
    return speaking_;
}

std::optional<std::int64_t> Participant::joinedAtMs() const
{
    std::lock_guard guard(lock_);
    return joinedAtMs_;
}

// The list is a copy, but the publications in it are shared with the participant.
std::vector<std::shared_ptr<TrackPublication>> Participant::trackPublications() const
{
    std::lock_guard guard(lock_);
    return publications_;
}

std::shared_ptr<TrackPublication> Participant::trackPublication(TrackSource source) const
{
    std::lock_guard guard(lock_);
    const auto it = std::ranges::find_if(publications_, [&](const auto &p) { return p->source() == source; });
    return it == publications_.end() ? nullptr : *it;
}

std::vector<std::shared_ptr<RemoteTrackPublication>> RemoteParticipant::remoteTrackPublications() const
{
    std::vector<std::shared_ptr<RemoteTrackPublication>> publications;
    // Loops over a copy, so lock_ is already free. The cast is unchecked: a remote participant's
    // list must hold nothing but RemoteTrackPublication objects.
    for (const auto &publication : trackPublications())
        publications.push_back(std::static_pointer_cast<RemoteTrackPublication>(publication));
    return publications;
}

} // namespace livekit
